// Session host operations of the statistics windows (values, segments, distribution, boxplot).
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "buildValuesWindowPayload": ValuesWindowRequest text -> BrightwakeValuesWindowPayload text.
HostResult<std::string> build_values_window_payload(ResidentSlot& slot, std::string_view request_json);
// The segments, distribution and boxplot windows split their logs' work into parts of the executor.
// "buildSegmentsWindowPayload": SegmentsWindowRequest text -> BrightwakeSegmentsWindowPayload text.
HostResult<std::string> build_segments_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                      Executor& executor = sequential_executor());
// "buildDistributionWindowPayload": DistributionWindowRequest text -> BrightwakeDistributionWindowPayload
// text; the session keeps the samples it read for the next request.
HostResult<std::string> build_distribution_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                          Executor& executor = sequential_executor());
// "buildBoxplotWindowPayload": BoxplotWindowRequest text -> BrightwakeBoxplotWindowPayload text.
HostResult<std::string> build_boxplot_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                     Executor& executor = sequential_executor());

}  // namespace bw::host

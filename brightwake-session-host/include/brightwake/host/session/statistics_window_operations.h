// Session host operations of the statistics windows (values, segments, distribution, boxplot).
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "buildValuesWindowPayload": ValuesWindowRequest text -> BrightwakeValuesWindowPayload text.
HostResult<std::string> build_values_window_payload(ResidentSlot& slot, std::string_view request_json);
// "buildSegmentsWindowPayload": SegmentsWindowRequest text -> BrightwakeSegmentsWindowPayload text.
HostResult<std::string> build_segments_window_payload(ResidentSlot& slot, std::string_view request_json);
// "buildDistributionWindowPayload": DistributionWindowRequest text -> BrightwakeDistributionWindowPayload
// text; the session keeps the samples it read for the next request.
HostResult<std::string> build_distribution_window_payload(ResidentSlot& slot, std::string_view request_json);
// "buildBoxplotWindowPayload": BoxplotWindowRequest text -> BrightwakeBoxplotWindowPayload text.
HostResult<std::string> build_boxplot_window_payload(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host

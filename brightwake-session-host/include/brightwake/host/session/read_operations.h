// The read operations of the resident session beyond the metric read: metric aggregates and the
// value registry read. Each refuses an empty slot.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/host/session/session_json_operation.h"

namespace bw::host {

// Answers written as they are sent: a batch of many queries answers tens of megabytes.
// Their work runs in parts on `executor`.
HostResult<RecordText> aggregate_metrics(ResidentSlot& slot, std::string_view request_json,
                                         Executor& executor = sequential_executor());
HostResult<RecordText> read_value_registry(ResidentSlot& slot, std::string_view request_json,
                                           Executor& executor = sequential_executor());

}  // namespace bw::host

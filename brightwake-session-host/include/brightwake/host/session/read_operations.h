// The read operations of the resident session beyond the metric read: metric aggregates and the
// value registry read. Each refuses an empty slot.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

HostResult<std::string> aggregate_metrics(ResidentSlot& slot, std::string_view request_json);
HostResult<std::string> read_value_registry(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host

// Static session host operations of the sailing class registry: they need no resident session.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"

namespace bw::host {

// "sailingClassRegistry": the built-in registry as JSON text; a registry that cannot be produced is
// "session_unavailable" with its message.
HostResult<std::string> sailing_class_registry_json();
// "resolveSailingClasses": BrightwakeSailingClassResolveBatchRequest text -> BrightwakeSailingClassResolveBatchResult
// text; any refusal is "invalid_json" with its message.
HostResult<std::string> resolve_sailing_classes_json(std::string_view request_json);

}  // namespace bw::host

// "core_session_recompute_wind" and "core_session_compute_auto_derived": the request text goes
// unread to the host operation under the resident-session lock.
#include "app/core_session/wind_commands.h"

#include "app/core_session/session_bridge.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/wind_operations.h"

namespace bw::app {

void register_core_session_wind_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_recompute_wind",
            json_text_command<&host::recompute_wind>(host::op::kRecomputeWind, "requestJson"));
  table.add("core_session_compute_auto_derived",
            json_text_command<&host::compute_auto_derived>(host::op::kComputeAutoDerived, "requestJson"));
}

}  // namespace bw::app

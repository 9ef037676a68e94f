// The aggregate and value registry commands: argument, resident-session lock, one host read, reply.
#include "app/core_session/read_commands.h"

#include "app/core_session/session_bridge.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/read_operations.h"

namespace bw::app {

void register_core_session_read_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_aggregate_metrics",
            json_text_command<&host::aggregate_metrics>(host::op::kAggregateMetrics, "requestJson"));
  table.add("core_session_read_value_registry",
            json_text_command<&host::read_value_registry>(host::op::kReadValueRegistry, "requestJson"));
}

}  // namespace bw::app

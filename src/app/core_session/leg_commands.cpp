// "core_session_calculate_legs" and "core_session_detect_offset_marks": the request text goes
// unread to the host operation under the resident-session lock.
#include "app/core_session/leg_commands.h"

#include "app/core_session/session_bridge.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/leg_operations.h"

namespace bw::app {

void register_core_session_leg_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_calculate_legs",
            json_text_command<&host::calculate_legs>(host::op::kCalculateLegs, "requestJson"));
  table.add("core_session_detect_offset_marks",
            json_text_command<&host::detect_offset_marks>(host::op::kDetectOffsetMarks, "requestJson"));
}

}  // namespace bw::app

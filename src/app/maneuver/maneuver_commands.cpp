// The packed kernels read their request, run and answer the kernel's record or its message without
// the resident session; the recompute goes to its host operation under the session lock.
#include "app/maneuver/maneuver_commands.h"

#include "app/core_session/packed_kernel_command.h"
#include "app/core_session/session_bridge.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/core/maneuver/maneuver_roundings.h"
#include "brightwake/core/maneuver/sailgp_invert_timing.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/maneuver_operations.h"
#include "brightwake/host/session/projection_operations.h"
#include "brightwake/json/record.h"

namespace bw::app {

void register_maneuver_commands(CommandTable& table) {
  // The host function is a template argument, so the adapter is bound to it at compile time; the
  // operation name and the name of the argument holding the request are passed as values.
  table.add("core_session_recompute_maneuvers_v1_json",
            session_bridge::json_text_command<&host::recompute_maneuvers_v1>(host::op::kRecomputeManeuversV1,
                                                                             "requestJson"));
  table.add("core_session_build_maneuvers_window_payload",
            session_bridge::json_text_command<&host::build_maneuvers_window_payload>(
                host::op::kBuildManeuversWindowPayload, "requestJson"));
  // Written out because it reads two arguments. The state is checked first, so when both are
  // missing the reply is about stateJson. Either error returns before the bridge is called, and no
  // host operation runs.
  table.add("core_session_reduce_maneuver_selection", [](App& app, const CommandCall& call) {
    const Args args(call);
    auto state = args.string("stateJson");
    if (!state) return Reply::error(state.error());
    auto action = args.string("actionJson");
    if (!action) return Reply::error(action.error());
    // The inner function captures state and action by reference. They are locals of this handler,
    // so it has to run before the handler returns and must not be kept for later.
    return session_bridge::bridge(app, host::op::kReduceManeuverSelection, [&](host::ResidentSlot& slot) {
      return host::reduce_maneuver_selection(slot, *state, *action);
    });
  });
  // This adapter takes no argument name, unlike the JSON text commands above.
  table.add("core_session_read_maneuver_detail_v1_packed",
            session_bridge::packed_body_command<&host::read_maneuver_detail_v1_packed>(
                host::op::kReadManeuverDetailV1Packed));
  // Each of the four kernel commands pairs a request type with the kernel that takes it. A new
  // kernel needs only such a pair and a name; neither the app nor a session slot appears here.
  table.add("compute_maneuver_side_change_candidates_packed",
            packed_kernel_command<core::ManeuverPackedRequest, core::compute_packed_side_change_candidates>);
  table.add("compute_maneuver_roundings_packed",
            packed_kernel_command<core::ManeuverRoundingPackedRequest, core::compute_packed_maneuver_roundings>);
  table.add("compute_maneuver_sailgp_transitions_packed",
            packed_kernel_command<core::SailGpTransitionPackedRequest, core::compute_packed_sailgp_transitions>);
  table.add("compute_maneuver_sailgp_invert_timing_packed",
            packed_kernel_command<core::SailGpInvertTimingPackedRequest, core::compute_packed_sailgp_invert_timing>);
}

}  // namespace bw::app

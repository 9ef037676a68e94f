// Reads each packed maneuver request, hands it to its kernel and answers the kernel's record or
// its message; nothing here touches the resident session.
#include "app/maneuver/maneuver_commands.h"

#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/core/maneuver/sailgp_invert_timing.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/json/record.h"

namespace bw::app {
namespace {

template <class Request, auto Kernel>
Reply packed_kernel_command(App&, const CommandCall& call) {
  const Args args(call);
  auto request = args.read<Request>("request");
  if (!request) return Reply::error(request.error());
  auto result = Kernel(std::move(*request));
  if (!result) return Reply::error(result.error());
  return Reply::json_text(json::write_contract_compact(*result));
}

}  // namespace

void register_maneuver_commands(CommandTable& table) {
  table.add("compute_maneuver_side_change_candidates_packed",
            packed_kernel_command<core::ManeuverPackedRequest, core::compute_packed_side_change_candidates>);
  table.add("compute_maneuver_sailgp_transitions_packed",
            packed_kernel_command<core::SailGpTransitionPackedRequest, core::compute_packed_sailgp_transitions>);
  table.add("compute_maneuver_sailgp_invert_timing_packed",
            packed_kernel_command<core::SailGpInvertTimingPackedRequest, core::compute_packed_sailgp_invert_timing>);
}

}  // namespace bw::app

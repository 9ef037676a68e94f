// The two maneuver window commands: the request text goes to a task on the blocking pool, which
// prepares the payload under the session lock and packs it into its envelope before releasing it.
#include "app/maneuver/maneuver_window_commands.h"

#include <string>
#include <string_view>
#include <utility>

#include "app/core_session/session_bridge.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/maneuver_visual_operations.h"

namespace bw::app {
namespace {

constexpr std::string_view kGraphTaskFailed = "Maneuver Graph payload task failed: ";
constexpr std::string_view kTrackTaskFailed = "Maneuver Track payload task failed: ";

template <auto Prepare, auto Pack>
CommandHandler packed_window_command(std::string_view operation, std::string_view task_failed) {
  return [operation, task_failed](App& app, const CommandCall& call) {
    auto text = Args(call).string("requestJson");
    if (!text) return Reply::error(text.error());
    return session_bridge::bridge_async(app, operation, task_failed, [&](auto with_slot) {
      return with_slot([&](host::ResidentSlot& slot) -> host::HostResult<Bytes> {
        auto prepared = Prepare(slot, *text);
        if (!prepared) return prepared.failure();
        return Pack(std::move(*prepared));
      });
    });
  };
}

}  // namespace

void register_maneuver_window_commands(CommandTable& table) {
  table.add("core_session_prepare_maneuver_graph_window_payload_packed",
            packed_window_command<&host::prepare_maneuver_graph_window_payload, &host::pack_maneuver_graph_window_payload>(
                host::op::kPrepareManeuverGraphWindowPayload, kGraphTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareManeuverGraphWindowPayload, kGraphTaskFailed));
  table.add("core_session_prepare_maneuver_track_window_payload_packed",
            packed_window_command<&host::prepare_maneuver_track_window_payload, &host::pack_maneuver_track_window_payload>(
                host::op::kPrepareManeuverTrackWindowPayload, kTrackTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareManeuverTrackWindowPayload, kTrackTaskFailed));
}

}  // namespace bw::app

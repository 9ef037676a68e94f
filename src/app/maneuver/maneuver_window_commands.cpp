// The two maneuver window commands, each an async packed window command of the session bridge.
#include "app/maneuver/maneuver_window_commands.h"

#include <string_view>

#include "app/core_session/session_bridge.h"
#include "app/shell/app.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/maneuver_visual_operations.h"

namespace bw::app {
namespace {

// The text ends in a colon and a space, ready for a reason to follow. Each prefix is used twice in
// the registration below, for the handler and for the abnormal end.
constexpr std::string_view kGraphTaskFailed = "Maneuver Graph payload task failed: ";
constexpr std::string_view kTrackTaskFailed = "Maneuver Track payload task failed: ";

// The bridge functions: each locks the resident session, runs its one host operation and gives the
// task's result.
host::HostResult<Bytes> bridge_prepare_maneuver_graph_window_payload(App& app, std::string_view request) {
  // Two host functions make up the work: the first prepares the payload, the second packs it into
  // the Bytes that are returned. Prepare, pack and operation name must all belong to the same
  // window.
  return session_bridge::bridge_packed_window<&host::prepare_maneuver_graph_window_payload,
                                              &host::pack_maneuver_graph_window_payload>(
      app, host::op::kPrepareManeuverGraphWindowPayload, request);
}
host::HostResult<Bytes> bridge_prepare_maneuver_track_window_payload(App& app, std::string_view request) {
  return session_bridge::bridge_packed_window<&host::prepare_maneuver_track_window_payload,
                                              &host::pack_maneuver_track_window_payload>(
      app, host::op::kPrepareManeuverTrackWindowPayload, request);
}

}  // namespace

// Each command passes three things to the table: its name, the async handler, and what to answer
// when the task ends abnormally. The last two get the same operation name and prefix, so that both
// kinds of failure are reported under one heading; change them together.
void register_maneuver_window_commands(CommandTable& table) {
  table.add("core_session_prepare_maneuver_graph_window_payload_packed",
            session_bridge::async_session_command<&bridge_prepare_maneuver_graph_window_payload>(
                host::op::kPrepareManeuverGraphWindowPayload, kGraphTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareManeuverGraphWindowPayload, kGraphTaskFailed));
  // Same shape as the graph command, with the track's bridge function, operation and prefix
  // throughout.
  table.add("core_session_prepare_maneuver_track_window_payload_packed",
            session_bridge::async_session_command<&bridge_prepare_maneuver_track_window_payload>(
                host::op::kPrepareManeuverTrackWindowPayload, kTrackTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareManeuverTrackWindowPayload, kTrackTaskFailed));
}

}  // namespace bw::app

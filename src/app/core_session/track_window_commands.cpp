// The two track window commands, each an async packed window command of the session bridge.
#include "app/core_session/track_window_commands.h"

#include <string_view>

#include "app/core_session/session_bridge.h"
#include "app/shell/app.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/track_window_operations.h"

namespace bw::app {
namespace {

// Both commands lock under their packed operation names but fail their task under the plain ones.
constexpr std::string_view kPayloadTaskFailed = "Track window task failed: ";
constexpr std::string_view kSceneTaskFailed = "Track window scene-source task failed: ";

// The bridge functions: each locks the resident session, runs its one host operation and gives the
// task's result.
auto bridge_prepare_track_window_payload_packed(App& app, std::string_view request) {
  return session_bridge::bridge_text_operation<&host::prepare_track_window_payload_packed>(
      app, host::op::kPrepareTrackWindowPayloadPacked, request);
}
auto bridge_prepare_track_window_scene_source_packed(App& app, std::string_view request) {
  return session_bridge::bridge_text_operation<&host::prepare_track_window_scene_source_packed>(
      app, host::op::kPrepareTrackWindowSceneSourcePacked, request);
}

}  // namespace

void register_track_window_commands(CommandTable& table) {
  table.add("core_session_prepare_track_window_payload_packed",
            session_bridge::async_session_command<&bridge_prepare_track_window_payload_packed>(
                host::op::kPrepareTrackWindowPayload, kPayloadTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareTrackWindowPayload, kPayloadTaskFailed));
  table.add("core_session_prepare_track_window_scene_source_packed",
            session_bridge::async_session_command<&bridge_prepare_track_window_scene_source_packed>(
                host::op::kPrepareTrackWindowSceneSource, kSceneTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareTrackWindowSceneSource, kSceneTaskFailed));
}

}  // namespace bw::app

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

}  // namespace

void register_track_window_commands(CommandTable& table) {
  table.add("core_session_prepare_track_window_payload_packed",
            session_bridge::async_json_text_command<&host::prepare_track_window_payload_packed>(
                host::op::kPrepareTrackWindowPayloadPacked, "requestJson", kPayloadTaskFailed,
                host::op::kPrepareTrackWindowPayload),
            session_bridge::task_abnormal_end(host::op::kPrepareTrackWindowPayload, kPayloadTaskFailed));
  table.add("core_session_prepare_track_window_scene_source_packed",
            session_bridge::async_json_text_command<&host::prepare_track_window_scene_source_packed>(
                host::op::kPrepareTrackWindowSceneSourcePacked, "requestJson", kSceneTaskFailed,
                host::op::kPrepareTrackWindowSceneSource),
            session_bridge::task_abnormal_end(host::op::kPrepareTrackWindowSceneSource, kSceneTaskFailed));
}

}  // namespace bw::app

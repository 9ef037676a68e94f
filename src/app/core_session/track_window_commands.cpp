// The two track window commands, each an async packed window command of the session bridge.
#include "app/core_session/track_window_commands.h"

#include <string_view>

#include "app/core_session/session_bridge.h"
#include "app/shell/app.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/track_window_operations.h"

namespace bw::app {
namespace {

constexpr std::string_view kPayloadTaskFailed = "Track payload task failed: ";
constexpr std::string_view kSceneTaskFailed = "Track scene source task failed: ";

}  // namespace

void register_track_window_commands(CommandTable& table) {
  table.add("core_session_prepare_track_window_payload_packed",
            session_bridge::async_json_text_command<&host::prepare_track_window_payload_packed>(
                host::op::kPrepareTrackWindowPayloadPacked, "requestJson", kPayloadTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareTrackWindowPayloadPacked, kPayloadTaskFailed));
  table.add("core_session_prepare_track_window_scene_source_packed",
            session_bridge::async_json_text_command<&host::prepare_track_window_scene_source_packed>(
                host::op::kPrepareTrackWindowSceneSourcePacked, "requestJson", kSceneTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareTrackWindowSceneSourcePacked, kSceneTaskFailed));
}

}  // namespace bw::app

// The video window's media workspace form: the lane form's payload over every open log, narrowed to
// the boats the workspace ticks, with the media workspace the player lays out.
#pragma once

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/video/video_window_records.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Loads deferred columns to learn which value keys hold data; the session's model stays as it was.
Result<BrightwakeVideoWindowPayload, CoreError> build_media_workspace_payload(ResidentSession& session,
                                                                              const VideoWindowRequest& request);

}  // namespace bw::core

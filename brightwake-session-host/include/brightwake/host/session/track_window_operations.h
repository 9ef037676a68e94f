// Session host operations of the track window: its payload and its scene source, each the record's
// text beside the packed bytes its columns point into.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "brightwake/core/windows/track/request/track_session_context.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "prepareTrackWindowPayload" in its envelope "BWTRW002" (payload section aligned to 8 bytes), or
// {"cancelBefore":...,"generation":...,"status":"superseded"} with no bytes when a newer generation
// has been asked for. The logs' tracks are built, and their columns written straight into the
// envelope, as parts of the executor; the envelope is kept and written over like the scene source's.
HostResult<std::shared_ptr<const Bytes>> prepare_track_window_payload_packed(
    ResidentSlot& slot, std::string_view request_json, Executor& executor = sequential_executor());
// "prepareTrackWindowSceneSource" in its envelope "BWTRS001" (payload section aligned to 8 bytes),
// the packed bytes written into it on the executor's parts. The envelope stays with the slot's
// track memory and is written over by a later call once no one else holds it.
HostResult<std::shared_ptr<const Bytes>> prepare_track_window_scene_source_packed(
    ResidentSlot& slot, std::string_view request_json, Executor& executor = sequential_executor());

// The scene's identity text: "<source key>|session:<R>|selection:<Q>|value:<key>|along:<shown>:
// <key>:<density>|color:<key>|speed:<unit>|bearing:<reference>|wind:<angle, six decimals>|
// workspace:<FNV-1a of the workspace overlays' text, 16 hex digits>", R and Q the context's.
std::string track_scene_identity(std::string_view source_key, const core::TrackSessionContext& context,
                                 const core::TrackWindowRequest& request);

}  // namespace bw::host

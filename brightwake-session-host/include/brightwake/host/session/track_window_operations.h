// Session host operations of the track window: its payload and its scene source, each the record's
// text beside the packed bytes its columns point into.
#pragma once

#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "prepareTrackWindowPayload": the payload, or {"status": "superseded", ...} with no bytes when a
// newer generation has been asked for. The logs' tracks are built as parts of the executor.
HostResult<PreparedPayload> prepare_track_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                         Executor& executor = sequential_executor());
// "prepareTrackWindowSceneSource".
HostResult<PreparedPayload> prepare_track_window_scene_source(ResidentSlot& slot, std::string_view request_json);

// The envelopes "BWTRW002" and "BWTRS001", payload sections aligned to 8 bytes.
HostResult<Bytes> pack_track_window_payload(PreparedPayload prepared);
HostResult<Bytes> pack_track_window_scene_source(PreparedPayload prepared);

}  // namespace bw::host

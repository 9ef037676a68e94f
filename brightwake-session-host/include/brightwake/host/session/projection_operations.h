// The binary projection operations of the resident session: the read projection, its incremental
// form (portable binary in and out) and the packed projection source batch.
#pragma once

#include "brightwake/foundation/bytes.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// `BrightwakeCoreSessionReadProjection` in portable binary.
HostResult<Bytes> read_session_projection_packed(ResidentSlot& slot);
// `IncrementalReadProjectionRequest` in portable binary -> the incremental projection in portable binary.
HostResult<Bytes> read_incremental_projection_packed(ResidentSlot& slot, ByteSpan request_bytes);
// `ProjectionSourceBatchReadRequest` in portable binary -> the core's packed batch, unchanged.
HostResult<Bytes> read_projection_sources_packed(ResidentSlot& slot, ByteSpan request_bytes);
// "readManeuverDetailV1Packed": ManeuverDetailReadRequest -> BrightwakeManeuverDetailReadResult, both portable binary.
HostResult<Bytes> read_maneuver_detail_v1_packed(ResidentSlot& slot, ByteSpan request_bytes);

}  // namespace bw::host

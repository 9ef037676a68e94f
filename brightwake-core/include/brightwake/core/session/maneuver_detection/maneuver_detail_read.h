// Pages of a log's committed maneuver data: its events, its maneuver intervals or its candidate
// diagnostics, for a request that names the log's current identity and maneuver revision.
#pragma once

#include "brightwake/core/maneuver/maneuver_detail_read_request.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `BrightwakeManeuverDetailReadResult` as a document value, or exactly one error diagnostic.
Result<json::Value, CoreError> read_maneuver_detail_v1(const ResidentSession& session,
                                                       const ManeuverDetailReadRequest& request);

}  // namespace bw::core

// Sailing areas of a fleet: logs of one fleet key that start more than 10 km from an area's first
// fix sail in another area, and every log's fleet key gains the name of its area.
#pragma once

#include <vector>

#include "brightwake/core/legs/leg_outputs.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// Rewrites each log's fleet key into "<fleet key>:area:<first log id of its area>".
void split_fleet_keys_by_area(std::vector<PreparedLegLog>& logs, const ResidentSession& session);

}  // namespace bw::core

// Where the windward mark was a gate, an upwind leg ends at the boat's passage through the gate
// rather than at its turn: the boundary of every member moves back to its one clean inbound crossing
// of the line between the two marks.
#pragma once

#include <vector>

#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/legs/leg_outputs.h"
#include "brightwake/core/legs/windward_visit.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// Changes the members' leg kinds and upwind flags, the visits' pivots, boundaries and notes.
void locate_gate_marks(std::vector<PreparedLegLog>& logs, std::vector<WindwardVisit>& visits,
                       const LegCalculationRequest& request, const ResidentSession& session);

}  // namespace bw::core

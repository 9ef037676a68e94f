// The leg calculation: every selected log divided into legs between marks, the windward side of
// each race's course arranged, and everything written back in one atomic mutation batch.
#pragma once

#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/legs/leg_calculation_result.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// On any refusal the diagnostics list every failure and nothing is committed (columns loaded for
// reading stay loaded).
Result<BrightwakeLegCalculationResult, CoreError> calculate_legs(ResidentSession& session,
                                                                 const LegCalculationRequest& request);

}  // namespace bw::core

// The first phase of the leg calculation with shared-day legs: the logs without race structure
// cut into physical legs (reused while their sources are unchanged), matched across boats into
// episodes and laid out for the chooser.
#pragma once

#include <cstdint>
#include <vector>

#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Race logs and SailGP CSV logs take no part. A taking-part log without one of its five canonical
// columns ends the calculation ("day_leg_detection_failed").
Result<SharedDayLegState, CoreError> prepare_shared_day_legs(const ResidentSession& session,
                                                             const LegCalculationRequest& request,
                                                             const std::vector<std::uint64_t>& handles,
                                                             const SharedDayLegState& stored);

}  // namespace bw::core

// The leg calculation's leeward gate step: the analysis over the outputs whose legs are their own,
// and one "gateDetection" annotation for each of them.
#pragma once

#include <vector>

#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/legs/leg_calculation_result.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// Appends the annotations to `batch` and answers the report of the whole run.
GateDetectionReport plan_leeward_gate_annotations(const std::vector<LegCalculationOutput>& outputs,
                                                  const ResidentSession& session,
                                                  const LegCalculationRequest& request,
                                                  AtomicMutationBatchRequest& batch);

}  // namespace bw::core

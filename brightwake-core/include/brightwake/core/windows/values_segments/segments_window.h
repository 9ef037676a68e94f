// The segments window: per visible boat the best stretch of each requested duration of one metric
// inside the selected rows, in the requested order.
#pragma once

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/values_segments/values_segments_payloads.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Reads the session; changes it only by loading the metric's columns. The logs' searches run as
// parts of the executor.
Result<SegmentsWindowPayload, CoreError> build_segments_window_payload(ResidentSession& session,
                                                                       const SegmentsWindowRequest& request,
                                                                       Executor& executor = sequential_executor());

}  // namespace bw::core

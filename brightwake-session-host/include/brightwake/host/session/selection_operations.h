// Session host operations of the selection and the analysis control.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "getSelectionResult": BrightwakeSelectionRequest text -> BrightwakeSelectionResult text; with the
// top-level member "detached": true the session's committed selection is left as it was.
HostResult<std::string> get_selection_result(ResidentSlot& slot, std::string_view request_json);
// "applyAnalysisControlIntent": AnalysisControlIntent text -> BrightwakeAnalysisControlResult text.
// With "applySwd": true a recommendation probe runs first and its direction (or, repeating the last
// action, the opposite one) becomes the run's wind; "resetSwdAction": true forgets the last action.
// The cross-log step's work on the boats splits into parts on `executor`.
HostResult<std::string> apply_analysis_control_intent(ResidentSlot& slot, std::string_view request_json,
                                                      Executor& executor = sequential_executor());

}  // namespace bw::host

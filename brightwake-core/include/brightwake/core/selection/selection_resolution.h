// Resolving a selection request into the committed selection of every requested log: checked first,
// answered from the session's cache when nothing changed, the row filtering reused when only the
// common polar settings changed.
#pragma once

#include "brightwake/core/selection/selection_result.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/selection/selection_filter_settings.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

inline constexpr std::string_view kSelectionRequestContractName = "BrightwakeSelectionRequest";
inline constexpr std::uint32_t kSelectionRequestContractVersion = 1;

// Every finding of the request against the contract and the resident logs, in check order.
CoreError check_selection_request(const ResidentSession& session, const SelectionRequest& request);

// The columns a resolution loads before filtering: for each resident request log the fixed keys,
// the leg keys, the polar and maneuver source keys, then every value filter's key (as many times as
// filters name it).
std::vector<ValueColumnRequest> selection_hydration_list(const ResidentSession& session,
                                                         const SelectionRequest& request,
                                                         const SelectionFilterSettings& settings);

Result<BrightwakeSelectionResult, CoreError> resolve_selection(ResidentSession& session, const SelectionRequest& request);
// The same, with the session's committed selection and selection revision put back afterwards.
Result<BrightwakeSelectionResult, CoreError> resolve_selection_detached(ResidentSession& session,
                                                                        const SelectionRequest& request);

}  // namespace bw::core

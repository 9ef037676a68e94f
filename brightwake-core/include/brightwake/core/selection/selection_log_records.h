// Records other subsystems build over their own lists: the analysis control's per-log selection
// request records and the polar filter reducer's entry keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brightwake/core/polar/polar_filter_entry.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// The log's current length and derived revision, its boat key and its tack and gybe windows; none
// for a handle that no resident log has.
std::optional<SelectionRequestLog> selection_request_log_for_handle(const ResidentSession& session,
                                                                    std::uint64_t handle);

// "{type}:{mode}:{threshold}", "atw:{mode}:{threshold}" or "circle:{radius}:{centre angle}:{centre
// speed}" of the normalised entry; none for an entry that does not normalise.
std::optional<std::string> polar_filter_entry_key(const PolarFilterEntry& entry);

}  // namespace bw::core

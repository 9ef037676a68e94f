// Carrying out a location cleanup on one resident log: the planned rows are removed and everything
// indexed by row is rewritten or dropped, all built aside so that a refusal leaves the log as it was.
#pragma once

#include <cstdint>
#include <span>

#include "brightwake/core/session/mutation_apply.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// The changed keys, or "stale_log_length", "invalid_location_cleanup_replacement",
// "auxiliary_maneuver_revision_overflow" or "auxiliary_annotation_revision_overflow".
LocationCleanupOutcome apply_location_cleanup(ResidentLog& log, std::uint64_t expected_length,
                                              std::span<const std::int32_t> removed_indexes);

}  // namespace bw::core

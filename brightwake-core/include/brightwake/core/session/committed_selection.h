// What windows and aggregates read of the session's committed selection: whether there is one, its
// identity and each log's selected rows. The selection itself is resolved by the selection code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

bool has_committed_selection(const ResidentSession& session);
// The committed selection's key ("<selected key>|intervals_only"); none before the first commit.
std::optional<std::string> committed_selection_identity(const ResidentSession& session);
// The committed intervals of a log as row spans; none for a log the selection does not cover.
std::vector<MetricRowSpan> committed_selection_spans(const ResidentSession& session, std::uint64_t log_handle);
// Half-open sample ranges of a log: the whole log without a committed selection; else its intervals
// cut to the sample count, sorted and merged (none for a log the selection does not cover).
std::vector<std::pair<std::uint64_t, std::uint64_t>> selected_row_ranges(const ResidentSession& session,
                                                                            std::uint64_t log_handle,
                                                                            std::uint64_t sample_count);
// Drops the committed selection (its inputs changed) and raises the selection revision.
void clear_committed_selection(ResidentSession& session);

}  // namespace bw::core

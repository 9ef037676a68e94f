// Reads of the committed selection for windows and aggregates.
#include "brightwake/core/session/committed_selection.h"

#include <algorithm>

namespace bw::core {

namespace {

// Reads row intervals per log handle from the session's selection cache, where an empty
// selection_key means nothing is committed. Spans are returned as stored, while row ranges are
// clipped, sorted and merged so that no row appears twice. Clearing resets the selection and the
// cross-log cache together and bumps the selection revision.
const std::vector<SelectionInterval>* committed_intervals(const ResidentSession& session, std::uint64_t handle) {
  const auto& by_log = session.selection_cache.intervals_by_log;
  const auto found = by_log.find(handle);
  return found == by_log.end() ? nullptr : &found->second;
}

}  // namespace

bool has_committed_selection(const ResidentSession& session) { return !session.selection_cache.selection_key.empty(); }

std::optional<std::string> committed_selection_identity(const ResidentSession& session) {
  if (!has_committed_selection(session)) return std::nullopt;
  return session.selection_cache.selection_key;
}

std::vector<MetricRowSpan> committed_selection_spans(const ResidentSession& session, std::uint64_t log_handle) {
  std::vector<MetricRowSpan> out;
  if (const auto* intervals = committed_intervals(session, log_handle)) {
    out.reserve(intervals->size());
    for (const SelectionInterval& i : *intervals) out.push_back({i.start_index, i.end_index_exclusive});
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> selected_row_ranges(const ResidentSession& session,
                                                                            std::uint64_t log_handle,
                                                                            std::uint64_t sample_count) {
  if (sample_count == 0) return {};
  // Without a committed selection the whole log counts as selected; with one, a log that has no
  // intervals yields no ranges.
  if (!has_committed_selection(session)) return {{0, sample_count}};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  if (const auto* intervals = committed_intervals(session, log_handle)) {
    for (const SelectionInterval& i : *intervals) {
      const std::uint64_t end = std::min(i.end_index_exclusive, sample_count);
      // Drops intervals that are empty or start at or past the end of the log.
      if (i.start_index < end) ranges.emplace_back(i.start_index, end);
    }
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& r : ranges) {
    // Touching ranges join as well as overlapping ones, which relies on the sort above: with 100
    // samples, [40,60), [10,40) and [90,120) become [10,60) and [90,100).
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

void clear_committed_selection(ResidentSession& session) {
  session.selection_cache = SelectionCache{};
  session.cross_log_cache.reset();
  bump_revision(session.revisions.selection_revision);
}

}  // namespace bw::core

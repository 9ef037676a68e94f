// Checkpoint ranks of the race window.
#include "brightwake/core/windows/race/race_window_ranking.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace bw::core {

namespace {

struct RankedValue {
  std::string_view key;
  double value = 0;
};

// Numbers ascending, then NaN; equal numbers and NaN among themselves by key. A NaN must sort to
// one place: compared as "unordered" it would break the sort's strict weak ordering.
bool ranks_before(const RankedValue& a, const RankedValue& b) {
  const bool a_nan = std::isnan(a.value), b_nan = std::isnan(b.value);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.value != b.value) return a.value < b.value;
  return a.key < b.key;
}

}  // namespace

std::map<std::string, std::uint64_t> rank_boats_at_checkpoint(std::span<const BoatCheckpointProgress> boats,
                                                              std::size_t checkpoint,
                                                              const std::set<std::string>& participants) {
  std::vector<RankedValue> ranked;
  ranked.reserve(boats.size());
  for (const BoatCheckpointProgress& boat : boats) {
    if (!participants.contains(boat.key) || checkpoint >= boat.checkpoints.size()) continue;
    if (const std::optional<double>& value = boat.checkpoints[checkpoint]) ranked.push_back({boat.key, *value});
  }
  std::stable_sort(ranked.begin(), ranked.end(), ranks_before);
  std::map<std::string, std::uint64_t> ranks;
  std::uint64_t rank = 0;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    // NaN never equals the previous value, so each NaN takes its own position.
    if (i == 0 || ranked[i].value != ranked[i - 1].value) rank = i + 1;
    ranks.emplace(std::string(ranked[i].key), rank);
  }
  return ranks;
}

}  // namespace bw::core

// Ranking of the race window's boats at one checkpoint: ascending values, ties sharing a rank.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace bw::core {

struct BoatCheckpointProgress {
  std::string key;
  std::vector<std::optional<double>> checkpoints;  // the same checkpoints for every boat
};

// Rank of every boat in the set with a value at the checkpoint: 1 for the smallest value, equal
// values one rank (1, 2, 2, 4), ties and NaN values ordered by key, NaN values after all numbers.
std::map<std::string, std::uint64_t> rank_boats_at_checkpoint(std::span<const BoatCheckpointProgress> boats,
                                                              std::size_t checkpoint,
                                                              const std::set<std::string>& participants);

}  // namespace bw::core

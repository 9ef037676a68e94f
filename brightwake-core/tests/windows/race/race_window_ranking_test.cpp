// Checkpoint ranks of the race window, NaN values included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "brightwake/core/windows/race/race_window_ranking.h"

namespace bw::core {
namespace {

using Ranks = std::map<std::string, std::uint64_t>;

TEST(RaceWindowRanking, equal_values_share_a_rank_and_keys_break_ties) {
  const std::vector<BoatCheckpointProgress> boats = {
      {"Bravo", {1, 10}}, {"Alpha", {1, 10}}, {"Charlie", {1, 5}}, {"Delta", {1, std::nullopt}}, {"Echo", {1, 30}}};
  EXPECT_EQ(rank_boats_at_checkpoint(boats, 1, {"Alpha", "Bravo", "Charlie", "Delta"}),
            (Ranks{{"Charlie", 1}, {"Alpha", 2}, {"Bravo", 2}}));
  EXPECT_EQ(rank_boats_at_checkpoint(boats, 1, {"Alpha", "Bravo", "Charlie", "Echo"}),
            (Ranks{{"Charlie", 1}, {"Alpha", 2}, {"Bravo", 2}, {"Echo", 4}}));
  EXPECT_TRUE(rank_boats_at_checkpoint(boats, 5, {"Alpha"}).empty());
}

// NaN compared as unordered breaks the sort's ordering (undefined behaviour in std::sort); NaN
// values must take fixed places after every number, each with its own rank.
TEST(RaceWindowRanking, nan_values_rank_last_each_on_its_own) {
  const double nan = std::nan("");
  std::vector<BoatCheckpointProgress> boats;
  std::set<std::string> all;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "boat" + std::to_string(100 + i);
    boats.push_back({key, {i % 3 == 0 ? std::optional<double>(nan) : std::optional<double>(40 - i)}});
    all.insert(key);
  }
  const Ranks ranks = rank_boats_at_checkpoint(boats, 0, all);
  ASSERT_EQ(ranks.size(), 40u);
  // 26 numbers take ranks 1 to 26; the 14 NaN boats follow in key order with ranks 27 to 40.
  std::uint64_t next_nan_rank = 27;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "boat" + std::to_string(100 + i);
    if (i % 3 == 0) EXPECT_EQ(ranks.at(key), next_nan_rank++) << key;
    else EXPECT_LE(ranks.at(key), 26u) << key;
  }
  EXPECT_EQ(ranks.at("boat138"), 1u);  // value 2, the smallest
}

}  // namespace
}  // namespace bw::core

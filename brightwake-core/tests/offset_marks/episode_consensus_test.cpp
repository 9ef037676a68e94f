// Consensus score of a corridor candidate over an episode's members: each member's best capped
// agreement, averaged, with a member without candidates counting as +infinity.
#include "brightwake/core/offset_marks/episode_grouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace bw::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

CorridorCandidate candidate(double cost, FramePoint ww, FramePoint off) { return {ww, off, cost, 0, 0}; }

PivotWindow member(std::vector<CorridorCandidate> candidates) {
  PivotWindow w;
  w.candidates = std::move(candidates);
  return w;
}

TEST(EpisodeConsensus, averages_each_members_best_capped_agreement) {
  const CorridorCandidate q = candidate(9, {0, 0}, {0, 10});
  // Best 1.5 (the second candidate sits on q).
  const PivotWindow near = member({candidate(1.0, {3, 4}, {0, 10}), candidate(1.5, {0, 0}, {0, 10}),
                                   candidate(3.0, {0, 0}, {0, 10})});
  // Both distances capped at 100 m: 0.5 + 0.25 * 200.
  const PivotWindow far = member({candidate(0.5, {0, 200}, {0, 310})});
  // An odd count of candidates; best 0.2 + 0.25 * 6.
  const PivotWindow odd = member({candidate(0.1, {6, 8}, {0, 10}), candidate(0.2, {0, 0}, {0, 16}),
                                  candidate(0.3, {kNaN, 0}, {0, 10})});
  // A distance that is not a number counts as the cap.
  const PivotWindow unplaced = member({candidate(0, {kNaN, 0}, {0, 10})});
  const PivotWindow empty = member({});
  const struct {
    EpisodeGroup members;
    double score;
  } cases[] = {
      {{near}, 1.5},
      {{near, far}, 26.0},
      {{near, far, odd}, (1.5 + 50.5 + 1.7) / 3},
      {{unplaced}, 25.0},
      {{near, empty}, kInfinity},
      {{empty}, kInfinity},
      {{empty, empty, odd}, kInfinity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members.size());
    EXPECT_DOUBLE_EQ(consensus_score(q, c.members), c.score);
  }
}

}  // namespace
}  // namespace bw::core

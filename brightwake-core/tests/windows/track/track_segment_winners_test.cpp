// Segment winners: the clamped segment count, one sign for every boat, the coverage a boat needs
// to take part in an end segment and the trimmed band, ties by log id, and the three modes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/overlays/track_segment_winners.h"

namespace bw::core {
namespace {

// Samples every second from t = 0; progress y = start + speed * t up to `seconds`.
TrackLevelPoints boat_level(double start, double speed, int seconds) {
  TrackLevelPoints level;
  // The bound is inclusive, so there are seconds + 1 samples: 240 gives 241, with t from 0 to
  // 240000 ms.
  for (int i = 0; i <= seconds; ++i) {
    level.x.push_back(0);
    level.y.push_back(static_cast<float>(start + speed * i));
    level.ts.push_back(1000.0 * i);
    level.seq.push_back(i);
    level.source_index.push_back(i);
  }
  return level;
}

// Covers the whole of a boat_level made with the same number: source_end is one past the last
// index, so 240 rows give 0 to 241. The sign of direction alone chooses the leg kind.
TrackPhaseSpan leg_span(double direction, int rows, std::string leg = "1") {
  TrackPhaseSpan span;
  span.direction = direction;
  span.start_ts_ms = 0;
  span.end_ts_ms = 1000.0 * rows;
  span.leg_kind = direction > 0 ? "upwind" : "downwind";
  span.race_id = "r1";
  span.leg_id = std::move(leg);
  span.source_start = 0;
  span.source_end = rows + 1;
  return span;
}

// A passage of race r1's leg 1 at the mark `y` along the frame.
TrackGateTransition leg_gate(std::string event, double y, bool incoming) {
  TrackGateTransition gate;
  gate.event_id = std::move(event);
  gate.race_id = "r1";
  gate.leg_id = "1";
  gate.incoming = incoming;
  gate.y = y;
  return gate;
}

// Each candidate points into levels, so the levels must neither move nor go away while the
// candidates are in use; a copied fleet would still point at the levels of the first.
struct WinnerFleet {
  std::vector<TrackLevelPoints> levels;
  std::vector<SegmentWinnerCandidate> candidates;
  // Boats listed as (log id, start, speed); each samples 240 s.
  WinnerFleet(std::vector<std::tuple<std::string, double, double>> boats, double direction = 1) {
    // Without the reserve a later push_back could reallocate levels and leave the earlier
    // candidates' pointers dangling.
    levels.reserve(boats.size());
    for (const auto& [id, start, speed] : boats) {
      // The direction mirrors both start and speed, so a boat listed with start 0 and speed 1 runs
      // from 0 to -240 downwind.
      levels.push_back(boat_level(start * direction, speed * direction, 240));
      candidates.push_back({id, candidates.size(), &levels.back(), leg_span(direction, 240)});
    }
  }
};

TEST(SegmentWinners, the_segment_count_is_clamped_and_the_faster_boat_wins_each_segment) {
  WinnerFleet fleet({{"slow", 0, 1}, {"fast", 0, 2}});
  const TrackLabelMap labels = {{"fast", "FST"}};
  for (const auto& [count, expected] : std::vector<std::pair<std::uint64_t, std::size_t>>{{1, 2}, {10, 10}, {50, 30}}) {
    const auto winners = phase_segment_winners(fleet.candidates, count, 0, 120, "leg", NAN, labels);
    ASSERT_EQ(winners.size(), expected) << count;
    for (const TrackSegmentWinner& w : winners) {
      EXPECT_EQ(w.log_id, "fast");
      EXPECT_EQ(w.label, "FST");
      EXPECT_EQ(w.log_index, 1u);
      EXPECT_EQ(w.competitors.size(), 2u);
      EXPECT_FALSE(w.trimmed);
    }
  }
  const auto two = phase_segment_winners(fleet.candidates, 1, 0, 120, "leg", NAN, labels);
  EXPECT_EQ(two[1].segment_index, 1u);
  EXPECT_EQ(two[1].lower_y, 60);
  EXPECT_EQ(two[1].upper_y, 120);
  // Over 60 to 120 m the fast boat at 2 m/s passes from 30 s to 60 s, which is 30000 ms.
  EXPECT_EQ(two[1].elapsed_ms, 30000);
  EXPECT_EQ(two[1].elapsed_label, "30.0 s");
  EXPECT_EQ(two[1].edge, "trailing");
  // Competitors come fastest first, not as listed: slow enters at 60 s, leaves at 120 s and needs
  // 60000 ms.
  EXPECT_EQ(two[1].competitors[1], (TrackSegmentCompetitor{"slow", 60000, 120000, 60000, 0, 240, 1}));
}

TEST(SegmentWinners, boats_sailing_opposite_ways_have_no_winners) {
  WinnerFleet fleet({{"a", 0, 1}, {"b", 0, 2}});
  // Only the sign in the span changes; both boats' y still rises, so the differing signs alone
  // take the winners away.
  fleet.candidates[1].span.direction = -1;
  EXPECT_TRUE(phase_segment_winners(fleet.candidates, 4, 0, 100, "leg", NAN, {}).empty());
}

TEST(SegmentWinners, a_boat_takes_part_in_an_end_segment_only_with_nine_tenths_of_it) {
  // Ten segments of 10 m over [0, 100]; the late boat starts 1.5 m or 0.8 m into the first one.
  const struct {
    double late_start;
    std::size_t competitors;
    double lower;
    bool trimmed;
  } cases[] = {{1.5, 2, 0, false}, {0.8, 3, 0.8, true}};
  for (const auto& c : cases) {
    WinnerFleet fleet({{"a", 0, 1}, {"b", 0, 2}, {"late", c.late_start, 3}});
    // From 1.5 the late boat covers 8.5 m of the first segment, short of the 9 m needed, so it is
    // left out and the band stays whole. From 0.8 it covers 9.2 m and takes part, and the band is
    // cut to start at 0.8 for all three.
    const auto winners = phase_segment_winners(fleet.candidates, 10, 0, 100, "leg", NAN, {});
    ASSERT_EQ(winners.size(), 10u) << c.late_start;
    EXPECT_EQ(winners[0].competitors.size(), c.competitors) << c.late_start;
    EXPECT_NEAR(winners[0].lower_y, c.lower, 1e-6) << c.late_start;
    EXPECT_EQ(winners[0].nominal_lower_y, 0) << c.late_start;
    EXPECT_EQ(winners[0].trimmed, c.trimmed) << c.late_start;
    EXPECT_EQ(winners[1].competitors.size(), 3u) << c.late_start;
  }
}

TEST(SegmentWinners, equal_times_go_to_the_smaller_log_id_and_downwind_bands_are_negative) {
  // B is listed first, so a win for A comes from the id and not from the order of the candidates.
  WinnerFleet fleet({{"B", 0, 1}, {"A", 0, 1}}, -1);
  const auto winners = phase_segment_winners(fleet.candidates, 2, -100, 0, "leg", NAN, {});
  ASSERT_EQ(winners.size(), 2u);
  EXPECT_EQ(winners[0].log_id, "A");
  EXPECT_EQ(winners[0].direction, -1);
  // Lower is the end a boat reaches first, so downwind it is the greater number: the first band
  // runs from 0 to -50.
  EXPECT_EQ(winners[0].lower_y, 0);
  EXPECT_EQ(winners[0].upper_y, -50);
  EXPECT_EQ(winners[0].competitors[1].log_id, "B");
}

TEST(SegmentWinners, a_rounding_cuts_the_band_of_its_phase) {
  WinnerFleet fleet({{"a", 0, 1}, {"b", 0, 2}});
  // The rounding at 40 ends the arrival band, 0 to 40 in two segments of 20 m, and starts the
  // departure band, 40 to 100.
  const auto arrival = phase_segment_winners(fleet.candidates, 2, 0, 100, "arrival", 40, {});
  ASSERT_EQ(arrival.size(), 2u);
  EXPECT_EQ(arrival[1].upper_y, 40);
  EXPECT_EQ(arrival[1].edge, "leading");
  const auto departure = phase_segment_winners(fleet.candidates, 2, 0, 100, "departure", 40, {});
  ASSERT_EQ(departure.size(), 2u);
  EXPECT_EQ(departure[0].lower_y, 40);
  // A rounding at -5 lies before the band's start, which leaves the arrival no length to split.
  EXPECT_TRUE(phase_segment_winners(fleet.candidates, 2, 0, 100, "arrival", -5, {}).empty());
}

TEST(SegmentWinners, modes_pick_the_shared_leg_or_the_first_shared_rounding) {
  WinnerFleet fleet({{"a", 0, 1}, {"b", 0, 2}});
  const std::vector<TrackPhaseSpan> spans_a = {leg_span(1, 240, "1")}, spans_b = {leg_span(1, 240, "1")};
  // Only a passes solo, so it cannot be the shared rounding though it comes first; picking it
  // would end the arrival at 10 instead of 50.
  const std::vector<TrackGateTransition> gates_a = {leg_gate("solo", 10, true), leg_gate("g", 50, true)};
  const std::vector<TrackGateTransition> gates_b = {leg_gate("g", 50, true), leg_gate("g", 52, false)};
  const std::vector<SegmentWinnerBoat> boats = {{"a", 0, &fleet.levels[0], spans_a, gates_a},
                                                {"b", 1, &fleet.levels[1], spans_b, gates_b}};
  const auto leg = segment_winners("leg", true, boats, 4, 0, 100, {});
  ASSERT_EQ(leg.size(), 4u);
  EXPECT_EQ(leg[0].phase, "leg");
  EXPECT_EQ(leg, segment_winners("auto", true, boats, 4, 0, 100, {}));
  // The mark lies at the lower median of 50, 50 and 52; only b departs, so no departure winners.
  const auto rounding = segment_winners("rounding", true, boats, 2, 0, 100, {});
  ASSERT_EQ(rounding.size(), 2u);
  EXPECT_EQ(rounding[0].phase, "arrival");
  EXPECT_EQ(rounding[1].upper_y, 50);
  for (const char* off : {"none", "", "Leg"}) EXPECT_TRUE(segment_winners(off, true, boats, 4, 0, 100, {}).empty()) << off;
  EXPECT_TRUE(segment_winners("leg", false, boats, 4, 0, 100, {}).empty());
  // One boat has nobody to be compared with, so even a valid mode yields nothing.
  EXPECT_TRUE(segment_winners("leg", true, std::span(boats).first(1), 4, 0, 100, {}).empty());
}

}  // namespace
}  // namespace bw::core

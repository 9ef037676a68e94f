// Progress phases: the start segments (their number, one course factor and start time, passages,
// breaks), rounding entries that must be unique and their leg run, the leg window, podium candidates
// by metric and selected paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/overlays/track_progress_phases.h"

namespace bw::core {
namespace {

// One point a second for 100 s at y = speed * t; points from `break_at` on come a minute later.
TrackLevelPoints phase_level(double speed, int break_at = 1000) {
  TrackLevelPoints level;
  // Both ends are included, which gives 101 points; this is why the selection windows below end at
  // row 101.
  for (int i = 0; i <= 100; ++i) {
    level.x.push_back(0);
    level.y.push_back(static_cast<float>(speed * i));
    // The default break_at lies past the last row, so there is no break. With 80, row 79 is at 79
    // s and row 80 at 140 s, a step of 61 s, while y goes on evenly.
    level.ts.push_back(1000.0 * i + (i >= break_at ? 60000 : 0));
    level.seq.push_back(i);
    level.source_index.push_back(i);
  }
  return level;
}

// Builds a fleet whose parts point at each other: fleet entries point into boats, and boats into
// levels. A copy would still point into the original's vectors, so pass it by reference.
struct StartFleet {
  std::vector<TrackLevelPoints> levels;
  std::vector<TrackBoatContext> boats;
  std::vector<StartFleetBoat> fleet;
  StartFleet(std::vector<std::pair<std::string, TrackLevelPoints>> list) {
    // The reserves are needed: without them a later push_back could reallocate and leave the
    // addresses already taken dangling.
    levels.reserve(list.size());
    boats.reserve(list.size());
    for (auto& [id, level] : list) {
      levels.push_back(std::move(level));
      boats.push_back({id, boats.size(), &levels.back(), {0, 101, std::nullopt, std::nullopt}});
      // Each boat starts with course factor 1 and a signal at 10 s; tests overwrite these
      // afterwards.
      fleet.push_back({&boats.back(), 1, 10000});
    }
  }
};

TEST(StartSegments, two_or_three_segments_from_the_leading_start_to_the_shortest_reach) {
  StartFleet f({{"slow", phase_level(1)}, {"fast", phase_level(2)}});
  // v = 20 (fast at the signal), w = 100 (slow's furthest): segments of 40 m, or 26.7 m for three.
  const auto two = start_segment_winners(f.fleet, 2, {{"fast", "F"}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].phase, "start");
  EXPECT_EQ(two[0].label, "F");
  EXPECT_EQ(two[0].lower_y, 20);
  EXPECT_EQ(two[0].upper_y, 60);
  EXPECT_EQ(two[0].elapsed_ms, 20000);  // from the signal at 10 s to 60 m at 30 s
  // At the signal slow is at 10 m, still below the lower edge of 20 m, yet its first passage
  // counts from the signal at 10 s. It reaches 60 m at 60 s, which makes 50 s.
  EXPECT_EQ(two[0].competitors[1], (TrackSegmentCompetitor{"slow", 10000, 60000, 50000, 0, 100, 1}));
  // At 2 m/s fast passes 60 m at 30 s and 100 m at 50 s.
  EXPECT_EQ(two[1].entry_ts_ms, 30000);
  EXPECT_EQ(two[1].exit_ts_ms, 50000);
  // Slow's furthest point is exactly the upper edge of 100 m, and reaching it is enough to count.
  EXPECT_EQ(two[1].candidate_count, 2u);
  // The requested number is held between two and three: 1 gives two segments and 10 gives three.
  EXPECT_EQ(start_segment_winners(f.fleet, 1, {}).size(), 2u);
  EXPECT_EQ(start_segment_winners(f.fleet, 3, {}).size(), 3u);
  const auto ten = start_segment_winners(f.fleet, 10, {});
  ASSERT_EQ(ten.size(), 3u);
  EXPECT_NEAR(ten[0].distance_m, 80.0 / 3, 1e-9);
  // Segments are numbered from one, so the third of two does not exist.
  EXPECT_FALSE(build_start_segment_winner(f.fleet, 2, {}, 3).has_value());
}

TEST(StartSegments, the_fleet_needs_one_course_factor_and_one_start_time) {
  // One boat that disagrees leaves the whole fleet without winners. Start times may differ
  // slightly: 0.01 ms passes, 0.05 ms does not.
  const struct {
    double g, start;
    bool winners;
  } cases[] = {{1, 10000, true}, {-1, 10000, false}, {1, 10000.01, true}, {1, 10000.05, false}};
  for (const auto& c : cases) {
    StartFleet f({{"a", phase_level(1)}, {"b", phase_level(2)}});
    f.fleet[1].g = c.g;
    f.fleet[1].start_ms = c.start;
    EXPECT_EQ(!start_segment_winners(f.fleet, 2, {}).empty(), c.winners) << c.g << " " << c.start;
  }
}

TEST(StartSegments, a_break_or_a_level_never_reached_leaves_a_boat_out) {
  StartFleet f({{"a", phase_level(2)}, {"broken", phase_level(1, 80)}, {"c", phase_level(1.5)}});
  // The segments run from 20 to 60 m and from 60 to 100 m. The long step of broken falls between
  // 79 and 80 m, inside the second, so only a and c compete there although broken does reach 100
  // m.
  const auto second = build_start_segment_winner(f.fleet, 2, {}, 2);
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ(second->competitors.size(), 2u);
  EXPECT_EQ(second->competitors[1].log_id, "c");
  const auto reference = start_reference_of_boat(10000, 1, f.boats[0]);
  ASSERT_TRUE(reference.has_value());
  // Boat a gets no further than 200 m, so an upper edge at 250 m yields no passage.
  EXPECT_FALSE(segment_passage_of_boat(1, 10000, 20, 250, 1, *reference).has_value());
  StartFleet pair({{"a", phase_level(2)}, {"broken", phase_level(1, 80)}});
  // Without broken only one boat is left, and one boat alone makes no winner.
  EXPECT_FALSE(build_start_segment_winner(pair.fleet, 2, {}, 2).has_value());
}

TEST(RoundingEntries, a_side_must_be_unique_and_match_one_usable_run) {
  const TrackLegRun run{1.0, 0.0, 1000.0, std::nullopt, "upwind", "1", "1|1", 0, 10};
  const TrackRoundingSide entry{5.0, 900.0, "g", "windward", "1", "1|1", 9, true, 2};
  TrackBoatContext boat{"a", 0, nullptr, {}};
  TrackRoundingsByLog roundings = {{"a", {entry}}};
  const TrackLegRunsByLog runs = {{"a", {run}}};
  EXPECT_TRUE(has_unique_rounding_side(roundings, true, run, boat));
  // The flag picks the side. The only side stored is an entry, so asking for the other one finds
  // nothing.
  EXPECT_FALSE(has_unique_rounding_side(roundings, false, run, boat));
  const auto match = match_rounding_entry(roundings, runs, true, {"1", "g", "windward"}, boat);
  ASSERT_TRUE(match.has_value());
  // The match holds a pointer to the run stored in the map, not a copy, so the map must outlive
  // it.
  EXPECT_EQ(match->run, &runs.at("a")[0]);
  // A missing race matches nothing; it does not stand for any race.
  EXPECT_FALSE(match_rounding_entry(roundings, runs, true, {std::nullopt, "g", "windward"}, boat).has_value());
  // With two equal entries the answer is ambiguous, and both functions refuse instead of taking
  // the first.
  roundings["a"].push_back(entry);
  EXPECT_FALSE(has_unique_rounding_side(roundings, true, run, boat));
  EXPECT_FALSE(match_rounding_entry(roundings, runs, true, {"1", "g", "windward"}, boat).has_value());
  roundings["a"] = {entry};
  // The entry is unique again, but a mark value that is not finite makes it unusable.
  roundings["a"][0].mark_value = NAN;
  EXPECT_FALSE(has_unique_rounding_side(roundings, true, run, boat));
}

TEST(RoundingEntries, the_leg_run_search_resumes_after_each_fitting_run) {
  const TrackRoundingSide entry{5.0, 900.0, "g", "windward", "1", "1|1", 9, true, 2};
  const auto leg_run = [](std::optional<double> direction, const char* kind, std::optional<std::string> race,
                          std::optional<std::string> label) {
    return TrackLegRun{direction, 0.0, 1000.0, std::nullopt, kind, std::move(race), std::move(label), 0, 10};
  };
  // Only indexes 5 and 7 fit. The others fail on one point each: a prestart kind, a direction of
  // just 0.5, no direction, no race, another label, and a capitalised kind. The direction counts
  // by size, so -1 fits, and 0.6 is enough where 0.5 is not.
  const std::vector<TrackLegRun> runs = {
      leg_run(1.0, "prestart", "1", "1|1"),     leg_run(0.5, "upwind", "1", "1|1"),
      leg_run(std::nullopt, "upwind", "1", "1|1"), leg_run(1.0, "upwind", std::nullopt, "1|1"),
      leg_run(1.0, "upwind", "1", "1|2"),       leg_run(-1.0, "downwind", "1", "1|1"),
      leg_run(1.0, "Upwind", "1", "1|1"),       leg_run(0.6, "reach", "1", "1|1"),
  };
  // The search takes the span by reference and cuts off everything up to and including its find,
  // so repeated calls walk through the fitting runs. After index 5, two of the eight remain.
  std::span<const TrackLegRun> rest = runs;
  EXPECT_EQ(find_leg_run_for_entry(rest, entry), &runs[5]);
  EXPECT_EQ(rest.size(), 2u);
  EXPECT_EQ(find_leg_run_for_entry(rest, entry), &runs[7]);
  EXPECT_EQ(find_leg_run_for_entry(rest, entry), nullptr);
  EXPECT_TRUE(rest.empty());

  // Two fitting runs leave the rounding without a leg.
  TrackBoatContext boat{"a", 0, nullptr, {}};
  const TrackRoundingsByLog roundings = {{"a", {entry}}};
  EXPECT_FALSE(match_rounding_entry(roundings, {{"a", runs}}, true, {"1", "g", "windward"}, boat).has_value());
  const TrackLegRunsByLog first_six = {{"a", {runs.begin(), runs.begin() + 6}}};  // the match points into it
  const auto one = match_rounding_entry(roundings, first_six, true, {"1", "g", "windward"}, boat);
  ASSERT_TRUE(one.has_value());
  // Among the first six runs only index 5 fits, and its direction of -1 shows that it was the one
  // chosen.
  EXPECT_EQ(one->run->direction_sign, -1.0);
}

TEST(LegReferences, the_leg_window_starts_at_the_first_usable_run_of_the_leg) {
  const TrackLevelPoints level = phase_level(1);  // progress t / 1000 m at g = 1
  const auto leg_run = [](std::optional<double> direction, const char* kind, double start,
                          std::optional<double> end) {
    return TrackLegRun{direction, start, end, std::nullopt, kind, "1", "1|2", 0, 10};
  };
  // The leg being looked for; the runs built by the lambda share its race and label, so the cases
  // differ only in direction, kind and times.
  const TrackLegRun leg = leg_run(1.0, "upwind", 0, std::nullopt);
  // The first usable run decides: prestart is passed over, and the run at 60 s is ignored. A
  // course factor of -1 turns 20 and 50 m into -20 and -50. An end that is missing, past the track
  // or past the window leaves only the end progress empty, while a start that cannot be placed
  // leaves no window at all.
  const struct {
    const char* name;
    std::vector<TrackLegRun> runs;
    double g;
    std::optional<double> upper_ts;
    std::optional<LegProgressWindow> expected;
  } cases[] = {
      {"first usable run", {leg_run(1.0, "prestart", 5000, 8000), leg_run(1.0, "upwind", 20000, 50000),
                            leg_run(1.0, "upwind", 60000, 70000)}, 1, std::nullopt,
       LegProgressWindow{20000, 20, 50}},
      {"reversed course", {leg_run(-1.0, "downwind", 20000, 50000)}, -1, std::nullopt,
       LegProgressWindow{20000, -20, -50}},
      {"end past the track", {leg_run(1.0, "reach", 20000, 500000)}, 1, std::nullopt,
       LegProgressWindow{20000, 20, std::nullopt}},
      {"end past the window", {leg_run(1.0, "upwind", 20000, 50000)}, 1, 40000.0,
       LegProgressWindow{20000, 20, std::nullopt}},
      {"no end time", {leg_run(1.0, "upwind", 20000, std::nullopt)}, 1, std::nullopt,
       LegProgressWindow{20000, 20, std::nullopt}},
      {"unknown direction", {leg_run(std::nullopt, "upwind", 20000, 50000)}, 1, std::nullopt, std::nullopt},
      {"start past the track", {leg_run(1.0, "upwind", 200000, 300000)}, 1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const TrackSelectionWindow window{0, 101, std::nullopt, c.upper_ts};
    const auto got = leg_progress_window(level, window, c.runs, leg, c.g);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    // Both sides are empty here, so there is nothing to dereference.
    if (!got) continue;
    EXPECT_EQ(got->leg_start_ms, c.expected->leg_start_ms) << c.name;
    EXPECT_EQ(got->start_progress, c.expected->start_progress) << c.name;
    EXPECT_EQ(got->end_progress, c.expected->end_progress) << c.name;
  }
  const TrackBoatContext boat{"a", 0, &level, {0, 101, std::nullopt, std::nullopt}};
  const auto reference = leg_reference_of_boat({{"a", {leg_run(1.0, "upwind", 20000, 50000)}}}, leg, 1, boat);
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(reference->leg_start_ms, 20000);
  EXPECT_EQ(reference->lowest, 20);
  // The highest progress is the furthest the track gets, 100 m, not the 50 m at which the leg's
  // run ends; the lowest is the progress at the leg start.
  EXPECT_EQ(reference->highest, 100);
}

TEST(PodiumCandidates, the_metric_takes_only_its_own_kind_of_coverage) {
  const TrackLevelPoints level = phase_level(1);
  const TrackBoatContext boat{"a", 3, &level, {0, 101, std::nullopt, std::nullopt}};
  const TrackElapsedCoverage leg{true, 5000, 1.5, "complete_leg", "1", "1|2", std::nullopt, 1};
  const TrackElapsedCoverage race{true, 9000, 1.2, "complete_race", "1", std::nullopt, std::nullopt, 3};
  const TrackElapsedCoverage rounding{false, NAN, std::nullopt, "rounding_distance", std::nullopt, std::nullopt,
                                      "rounding_cut_coverage_unavailable", 0};
  const PodiumBasis basis{"1", "1|2", 3};
  // An elapsed metric accepts only coverage of its own kind, so a race result never stands in for
  // a leg. The vmg metric reads the second number, 1.2 for the race, and yields nothing when the
  // coverage has none.
  const struct {
    TrackElapsedCoverage coverage;
    const char* metric;
    std::optional<double> value;
  } cases[] = {{leg, "leg_elapsed", 5000},  {race, "leg_elapsed", {}},   {race, "race_elapsed", 9000},
               {leg, "race_elapsed", {}},   {rounding, "rounding_elapsed", {}}, {race, "vmg", 1.2},
               {rounding, "vmg", {}}};
  for (const auto& c : cases) {
    const auto candidate = build_podium_candidate({{"a", c.coverage}}, c.metric, basis, boat);
    EXPECT_EQ(candidate.has_value(), c.value.has_value()) << c.metric << " " << c.coverage.kind;
    // Both are checked again because EXPECT goes on after a mismatch, and reading an empty
    // optional would be undefined.
    if (candidate && c.value) {
      EXPECT_EQ(candidate->value, *c.value) << c.metric;
    }
  }
  // The basis must agree with the coverage's own count: 2 against 3 is refused.
  EXPECT_FALSE(build_podium_candidate({{"a", race}}, "race_elapsed", {"1", std::nullopt, 2}, boat).has_value());
  // The coverage is filed under log b, so boat a has none.
  EXPECT_FALSE(build_podium_candidate({{"b", race}}, "race_elapsed", basis, boat).has_value());
}

TEST(SelectedPaths, runs_are_clipped_to_the_time_bounds_and_badges_fall_along_the_distance) {
  TrackLevelPoints level = phase_level(1);
  // One NaN coordinate splits the track into rows 0 to 49 and 51 to 100; row 50 belongs to
  // neither.
  level.x[50] = NAN;
  const std::vector<ValidPointRun> runs = valid_point_runs(level);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].first, 51u);
  EXPECT_EQ(runs[1].first_source, 51);
  EXPECT_EQ(runs[1].last_source, 100);
  const auto path = build_selected_path(level, 10500.0, 20000.0, runs[0]);
  ASSERT_TRUE(path.has_value());
  // 10.5 s falls between rows 10 and 11, so the start is interpolated to 10.5 m instead of
  // snapping to a row.
  EXPECT_EQ(path->start, (TrackPointState{0, 10.5, 10500}));
  EXPECT_EQ(path->end, (TrackPointState{0, 20, 20000}));
  // The first run ends at 49 s, so a lower bound of 60 s leaves nothing of it.
  EXPECT_FALSE(build_selected_path(level, 60000.0, std::nullopt, runs[0]).has_value());
  const std::vector<double> fractions = {0.5, -1};
  const auto points = track_points_at_distance_fractions(level, fractions);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].y, 49, 1e-9);  // 49 m in each run: half way is the end of the first
  // A fraction below zero is held at the start of the track.
  EXPECT_EQ(points[1], (TrackPointState{0, 0, 0}));
  // A boat that never moves has no distance to divide, so the result is empty instead of one point
  // per fraction.
  EXPECT_TRUE(track_points_at_distance_fractions(phase_level(0), fractions).empty());
}

}  // namespace
}  // namespace bw::core

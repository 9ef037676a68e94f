// Phase spans: the gap threshold, which spans are usable and found, clipped steps, progress, and
// the passage through a band of progress.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "brightwake/core/windows/track/overlays/track_phase_spans.h"
#include "brightwake/core/windows/track/geometry/track_ranges.h"

namespace bw::core {
namespace {

// Rows 0..n-1 one second apart, advancing 10 m of y each.
TrackLevelPoints upwind(std::size_t n) {
  TrackLevelPoints level;
  for (std::size_t i = 0; i < n; ++i) {
    level.x.push_back(0);
    level.y.push_back(10.0f * static_cast<float>(i));
    level.ts.push_back(1000.0 * static_cast<double>(i));
    level.seq.push_back(static_cast<std::int32_t>(i));
    level.source_index.push_back(static_cast<std::int32_t>(i));
  }
  return level;
}

TrackPhaseSpan leg(double start, double end) {
  return {1.0, start, end, std::nullopt, "upwind", std::nullopt, std::string("L1"), 0, 100};
}

TEST(TrackPhaseSpans, the_gap_threshold_and_usable_spans) {
  std::vector<double> seconds(100), fifths(100), twelve(1200);
  for (std::size_t i = 0; i < 100; ++i) seconds[i] = 1000.0 * i, fifths[i] = 200.0 * i;
  // Steps alternating 50 and 750 ms: a neighbour's median would give 4500, two rows at a time 2400.
  for (std::size_t i = 1; i < 1200; ++i) twelve[i] = twelve[i - 1] + (i % 2 ? 50.0 : 750.0);
  EXPECT_EQ(gap_threshold(seconds), 6000);
  EXPECT_EQ(gap_threshold(fifths), 2000);
  EXPECT_EQ(gap_threshold(std::vector<double>{5}), 6000);
  EXPECT_EQ(gap_threshold(twelve), 2400);

  TrackPhaseSpan capital = leg(0, 9000);
  capital.leg_kind = "Upwind";
  EXPECT_FALSE(span_usable(capital));
  const TrackPhaseSpan spans[] = {capital, leg(0, 9000)};
  EXPECT_EQ(find_span(spans, {std::nullopt, "L1"}), &spans[1]);
  EXPECT_EQ(find_span(spans, {std::string_view("r1"), "L1"}), nullptr);
  EXPECT_EQ(find_span(spans, {std::nullopt, std::nullopt}), nullptr);
}

TEST(TrackPhaseSpans, steps_clip_to_the_span_and_break_on_row_jumps) {
  TrackLevelPoints level = upwind(10);
  const auto usable = std::get<StepUsable>(clip_step(level, 2, 1, leg(2500, 9000), 6000, std::nullopt));
  EXPECT_EQ(usable.t0, 2500);
  EXPECT_EQ(usable.p0, 25);
  EXPECT_EQ(usable.p1, 30);
  // A step ending exactly at the start is one instant, still usable.
  const auto instant = std::get<StepUsable>(clip_step(level, 2, 1, leg(3000, 9000), 6000, std::nullopt));
  EXPECT_EQ(instant.t0, instant.t1);
  EXPECT_TRUE(std::holds_alternative<StepOutside>(clip_step(level, 2, 1, leg(3001, 9000), 6000, std::nullopt)));
  level.source_index[5] = 6;
  level.source_index[6] = 7;
  EXPECT_TRUE(std::holds_alternative<StepBroken>(clip_step(level, 4, 1, leg(0, 9000), 6000, std::nullopt)));
  EXPECT_TRUE(span_has_progress(leg(0, 9000), upwind(10)));
}

// The span's source rows bound it however far its times reach: rows 2 to 4 (end 5 exclusive) with
// times to 9 s take the steps touching those rows and no step from row 5 on.
TEST(TrackPhaseSpans, a_span_ending_before_its_time_does_takes_no_step_past_its_source_rows) {
  const TrackLevelPoints level = upwind(10);
  TrackPhaseSpan rows_two_to_four = leg(0, 9000);
  rows_two_to_four.source_start = 2;
  rows_two_to_four.source_end = 5;
  const struct {
    std::size_t k;
    bool usable;
  } cases[] = {{0, false}, {1, true}, {2, true}, {4, true}, {5, false}, {6, false}, {8, false}};
  for (const auto& c : cases) {
    const ClippedStep step = clip_step(level, c.k, 1, rows_two_to_four, 6000, std::nullopt);
    EXPECT_EQ(std::holds_alternative<StepUsable>(step), c.usable) << c.k;
    if (!c.usable) {
      EXPECT_TRUE(std::holds_alternative<StepOutside>(step)) << c.k;
    }
  }
}

TEST(TrackPhaseSpans, a_band_is_crossed_unless_the_boat_stops_sampling_inside_it) {
  const auto through = band_traversal(upwind(10), 15, 45, 1, leg(0, 9000), std::nullopt);
  ASSERT_TRUE(through.has_value());
  EXPECT_DOUBLE_EQ(through->entry_ts, 1500);
  EXPECT_DOUBLE_EQ(through->exit_ts, 4500);
  EXPECT_DOUBLE_EQ(through->elapsed, 3000);
  TrackLevelPoints stopped = upwind(10);
  stopped.ts[3] = stopped.ts[2] + 7000;  // a pause beyond the gap inside the band
  for (std::size_t i = 4; i < 10; ++i) stopped.ts[i] = stopped.ts[3] + 1000.0 * (i - 3);
  EXPECT_FALSE(band_traversal(stopped, 15, 45, 1, leg(0, 99000), std::nullopt).has_value());
  EXPECT_FALSE(band_traversal(upwind(10), 15, 15, 1, leg(0, 9000), std::nullopt).has_value());
}


ResidentColumn values_column(std::vector<double> values) {
  ResidentColumn c;
  c.row_count = c.sample_count = values.size();
  c.values = make_typed_buffer(std::move(values));
  return c;
}

TEST(TrackPhaseSpans, a_threshold_is_crossed_only_forward_inside_the_ranges_and_bounds) {
  const ResidentColumn speed = values_column({5, 6, 20}), x = values_column({0, 0, 0}), y = values_column({0, 10, 20}),
                       time = values_column({0, 1000, 2000});
  const ThresholdColumns columns{&speed, &x, &y, &time};
  const ThresholdLeg windward{0, 1, "windward"}, leeward{0, 1, "leeward"};
  const std::int32_t all[] = {-4, 3}, first_only[] = {0, 1, 1, 3};
  const ThresholdBounds any;
  EXPECT_TRUE(crosses_threshold(1, all, all, any, columns, windward, true, 5));
  EXPECT_FALSE(crosses_threshold(1, all, all, any, columns, windward, false, 5));
  EXPECT_TRUE(crosses_threshold(1, all, all, any, columns, leeward, false, 5));
  EXPECT_FALSE(crosses_threshold(1, all, all, any, columns, windward, true, 15));   // beyond the step
  EXPECT_FALSE(crosses_threshold(1, first_only, all, any, columns, windward, true, 5));  // rows in two ranges
  const ThresholdBounds slow{true, std::nullopt, 10};
  EXPECT_TRUE(crosses_threshold(1, all, all, slow, columns, windward, true, 5));
  EXPECT_FALSE(crosses_threshold(2, all, all, slow, columns, windward, true, 15));
  EXPECT_TRUE(crosses_threshold(2, all, all, ThresholdBounds{false, std::nullopt, 10}, columns, windward, true, 15));
}

}  // namespace
}  // namespace bw::core

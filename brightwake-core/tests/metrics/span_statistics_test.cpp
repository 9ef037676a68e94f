// Span statistics kernel: span merging, time-weighted and circular averages, medians, modes and deviations.
#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace bw::core {
namespace {

// Spans are half-open, and clipping comes with merging: {5, 15} is cut at 12 rows and joins {0,
// 10} to make {0, 12}. Empty, reversed and out-of-range spans vanish.
TEST(SpanStatistics, normalizes_spans_by_clipping_sorting_and_merging) {
  struct Case {
    std::vector<MetricRowSpan> spans;
    std::uint64_t rows;
    std::vector<MetricRowSpan> expected;
  } cases[] = {
      {{{0, 10}, {5, 15}}, 12, {{0, 12}}},
      {{{20, 30}}, 12, {}},
      {{{0, 5}, {5, 8}}, 12, {{0, 8}}},        // touching
      {{{6, 8}, {0, 2}, {3, 3}}, 12, {{0, 2}, {6, 8}}},
      {{{0, 5}}, 0, {}},
      {{{4, 2}}, 12, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_spans(c.spans, c.rows), c.expected);
}

// One row of the table below. The expected outcome holds an optional value and a flag for
// directions that cancel, so "no data" and "no meaningful direction" stay distinct.
struct StatCase {
  const char* name;
  std::vector<double> values;
  std::vector<double> ts;  // empty: no timestamp column
  std::vector<MetricRowSpan> spans;
  MetricAggregateMode mode;
  bool circular = false;
  bool absolute = false;
  std::optional<double> bucket;
  AggregateOutcome expected;
};

// Turns a case into a kernel call. An empty time vector becomes a null pointer, meaning no time
// column, instead of a column of length zero. The row count comes from the values, so spans
// reaching further are clipped to it.
AggregateOutcome run_case(const StatCase& c) {
  const TypedColumn values = c.values;
  const TypedColumn ts = c.ts;
  SpanStatisticRequest req;
  req.spans = c.spans;
  req.row_count = c.values.size();
  req.mode = c.mode;
  req.mode_bucket_size = c.bucket;
  req.absolute = c.absolute;
  req.circular = c.circular;
  return aggregate_column_spans(values, c.ts.empty() ? nullptr : &ts, req);
}

TEST(SpanStatistics, computes_each_statistic_over_the_spans) {
  using M = MetricAggregateMode;
  const std::optional<double> none;
  // An average weighs each row by the time to the next one: (10 * 1000 + 20 * 2000) / 3000 is
  // about 16.67, and the 30 has no weight. Mode buckets are centred on multiples of their size:
  // with 5, the values 1 and 2 fall to 0, 7 to 5, 8 and 9 to 10, and the tie goes to 0. The
  // histogram mode gives 1.5, the middle of 0 to 3, not the commonest sample 1. The deviation
  // divides by the count: 32 / 8 = 4, root 2.
  const StatCase cases[] = {
      {"time weighted, last row carries no weight", {10, 20, 30}, {0, 1000, 3000}, {{0, 3}}, M::avg, false, false, none,
       {(10.0 * 1000 + 20.0 * 2000) / 3000, false}},
      {"touching spans weigh the joint row", {10, 20, 30}, {0, 1000, 3000}, {{0, 1}, {1, 3}}, M::avg, false, false,
       none, {(10.0 * 1000 + 20.0 * 2000) / 3000, false}},
      {"equal times fall back to the plain mean", {10, 20, 30}, {0, 0, 0}, {{0, 3}}, M::avg, false, false, none,
       {20, false}},
      {"no time column: plain mean", {10, 20, 30}, {}, {{0, 3}}, M::avg, false, false, none, {20, false}},
      {"single-row spans: plain mean", {10, 20, 30}, {0, 1000, 3000}, {{0, 1}, {2, 3}}, M::avg, false, false, none,
       {20, false}},
      {"absolute average", {-3, 3}, {}, {{0, 2}}, M::avg, false, true, none, {3, false}},
      {"non-finite rows are missing", {kNan, 4, std::numeric_limits<double>::infinity(), 8}, {}, {{0, 4}}, M::avg,
       false, false, none, {6, false}},
      {"nothing in range", {1, 2}, {}, {{5, 9}}, M::avg, false, false, none, {none, false}},
      {"circular mean across north is exactly 0", {350, 10}, {}, {{0, 2}}, M::avg, true, false, none, {0, false}},
      {"opposite directions cancel", {0, 180}, {}, {{0, 2}}, M::avg, true, false, none, {none, true}},
      {"circular time-weighted", {350, 10, 90}, {0, 1000, 2000}, {{0, 3}}, M::avg, true, false, none, {0, false}},
      {"median odd", {1, 5, 3}, {}, {{0, 3}}, M::median, false, false, none, {3, false}},
      {"median even", {1, 2, 3, 4}, {}, {{0, 4}}, M::median, false, false, none, {2.5, false}},
      {"circular median across north", {350, 10}, {}, {{0, 2}}, M::median, true, false, none, {0, false}},
      {"bucketed mode", {1, 2, 7, 8, 9}, {}, {{0, 5}}, M::mode, false, false, 5.0, {0, false}},
      {"bucket size 0", {1, 2}, {}, {{0, 2}}, M::mode, false, false, 0.0, {none, false}},
      {"histogram mode", {0, 1, 1, 6}, {}, {{0, 4}}, M::mode, false, false, none, {1.5, false}},
      {"circular mode wraps", {355, 356, 4}, {}, {{0, 3}}, M::mode, true, false, 10.0, {0, false}},
      {"population deviation", {2, 4, 4, 4, 5, 5, 7, 9}, {}, {{0, 8}}, M::stdev, false, false, none, {2, false}},
      {"deviation of nothing", {}, {}, {{0, 3}}, M::stdev, false, false, none, {none, false}},
      {"circular deviation of equal directions", {40, 40, 40}, {}, {{0, 3}}, M::stdev, true, false, none, {0, false}},
      {"circular deviation cancels", {90, 270}, {}, {{0, 2}}, M::stdev, true, false, none, {none, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AggregateOutcome got = run_case(c);
    EXPECT_EQ(got.circular_undefined, c.expected.circular_undefined);
    // Once both sides agree on having a value, checking one of them is enough to dereference both.
    ASSERT_EQ(got.value.has_value(), c.expected.value.has_value());
    if (got.value) {
      EXPECT_NEAR(*got.value, *c.expected.value, 1e-12);
    }
  }
}

// The circular deviation is close to the ordinary one but not equal: the mean vector of 350 and 10
// has length cos 10° = 0.9848, and sqrt(-2 ln 0.9848) is 0.17498 radians, or 10.0255 degrees,
// against a plain 10.
TEST(SpanStatistics, circular_deviation_of_a_twenty_degree_spread) {
  const StatCase c{"", {350, 10}, {}, {{0, 2}}, MetricAggregateMode::stdev, true, false, std::nullopt, {}};
  EXPECT_NEAR(*run_case(c).value, 10.0255, 1e-4);
  // The circular mean is snapped to exactly 0, not a hair below 360.
  const StatCase mean{"", {350, 10}, {}, {{0, 2}}, MetricAggregateMode::avg, true, false, std::nullopt, {}};
  EXPECT_EQ(*run_case(mean).value, 0.0);
}

// Compares the kernel with a longer route: unwrap the angles around their origin, take the
// ordinary median, wrap the result. The fixed seed makes each run use the same 200 samples.
TEST(SpanStatistics, circular_median_is_the_median_of_the_unwrapped_angles) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    std::uniform_int_distribution<int> count(1, 9);
    std::uniform_real_distribution<double> angle(-400, 400);
    // At least one value is drawn, so the origin and the median exist and can be dereferenced.
    std::vector<double> values(static_cast<std::size_t>(count(rng)));
    // Each third round rounds down to multiples of 45, which produces equal and opposite angles
    // that random reals would hardly ever hit.
    for (auto& v : values) v = round % 3 == 0 ? std::floor(angle(rng) / 45) * 45 : angle(rng);  // ties too
    const auto origin = circular_origin(values);
    const double expected = wrap_degrees(*finite_median(unwrap_around_origin(values, *origin)));
    const StatCase c{"", values, {}, {{0, values.size()}}, MetricAggregateMode::median, true, false, std::nullopt, {}};
    // Exact equality is required, so the kernel has to match this route to the last bit.
    EXPECT_EQ(*run_case(c).value, expected);
  }
}

TEST(SpanStatistics, sample_members_read_floats_and_any_time_column) {
  const std::vector<float> samples = {10, 20, 30, std::numeric_limits<float>::quiet_NaN()};
  const TypedColumn ts = std::vector<float>{0, 1000, 3000, 7000};  // not f64: read element by element
  const MetricRowSpan spans[] = {{0, 4}};
  SpanStatisticRequest req;
  req.spans = spans;
  req.row_count = 4;
  // The weights are 1000, 2000 and 4000 ms: 10000 + 40000 + 120000 = 170000 over 7000. The NaN in
  // the last row does no harm because that row has no weight.
  EXPECT_NEAR(*aggregate_sample_spans(samples, &ts, req).value, 170000.0 / 7000, 1e-12);
  // Without times the NaN is skipped as missing, leaving (10 + 20 + 30) / 3 = 20.
  EXPECT_NEAR(*aggregate_sample_spans(samples, nullptr, req).value, 20.0, 1e-12);
  // The last value, 40, has no weight either, so integer input gives the same average as the
  // floats above.
  const TypedColumn values = std::vector<std::int32_t>{10, 20, 30, 40};
  EXPECT_NEAR(*aggregate_column_spans_with_time(values, ts, req).value, 170000.0 / 7000, 1e-12);
}

// Each name must lead back to its own mode, so two modes cannot share one. Matching is case
// sensitive: "Avg" is refused.
TEST(SpanStatistics, aggregate_modes_have_wire_names) {
  for (auto mode : {MetricAggregateMode::avg, MetricAggregateMode::median, MetricAggregateMode::mode,
                    MetricAggregateMode::stdev}) {
    EXPECT_EQ(parse_metric_aggregate_mode(metric_aggregate_mode_name(mode)), mode);
  }
  EXPECT_FALSE(parse_metric_aggregate_mode("Avg").has_value());
}

// The fused sweep answers every series exactly as the single kernel does: float and double
// values, gaps, absolute and circular series, a time step that goes back, and a series with no
// weighted row (its plain average).
TEST(SpanStatistics, fused_averages_equal_the_kernel_per_series) {
  constexpr std::size_t kRows = 3000;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-400, 400);
  std::vector<double> ts(kRows), speed(kRows);
  std::vector<float> heading(kRows), heel(kRows), lone(kRows, std::numeric_limits<float>::quiet_NaN());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < kRows; ++i) {
    // Every 97th row is set back by 250 ms against a step of 100 ms, so it lies 150 ms before its
    // predecessor and the time step there is negative.
    ts[i] = 1000.0 + 100.0 * i + (i % 97 == 0 ? -250.0 : 0.0);
    speed[i] = i % 31 == 0 ? nan : uniform(random) / 40;
    heading[i] = static_cast<float>(i % 50 < 25 ? 10.0 * (i % 5) : uniform(random));  // repeats and spread
    heel[i] = static_cast<float>(i % 13 == 0 ? nan : uniform(random) / 20);
  }
  ts[1500] = nan;
  lone[2999] = 4.0f;  // only a span's last row: no weighted row
  // The series below hold pointers to these columns, so they are named locals that live until the
  // last comparison. Two of them are used twice with different settings.
  const TypedColumn times = ts, speeds = speed, headings = heading, heels = heel, lones = lone;
  // The spans are unsorted, two overlap at rows 650 to 699, and one has a single row, so the sweep
  // must normalize them as the kernel does.
  const std::vector<MetricRowSpan> spans = {{2900, 3000}, {0, 700}, {650, 1600}, {1800, 1801}, {2000, 2500}};
  const std::vector<AverageSeries> series = {
      {&speeds, false, false}, {&headings, false, true}, {&heels, true, false},
      {&heels, false, false},  {&headings, true, true},  {&lones, false, false}};
  const std::vector<AggregateOutcome> fused = average_column_series(series, times, spans, kRows);
  ASSERT_EQ(fused.size(), series.size());
  for (std::size_t n = 0; n < series.size(); ++n) {
    SpanStatisticRequest request;
    request.spans = spans;
    request.row_count = kRows;
    request.absolute = series[n].absolute;
    request.circular = series[n].circular;
    // Outcomes are compared whole and exactly, the cancelled-direction flag included. A change in
    // how either path sums can break this even if the averages stay close.
    EXPECT_EQ(fused[n], aggregate_column_spans(*series[n].values, &times, request)) << n;
  }
  EXPECT_EQ(fused[5].value, 4.0);
  // Columns shorter than the rows or of other types are left to the kernel.
  const TypedColumn counts = std::vector<std::int32_t>(kRows, 1);
  // An empty result means the fused sweep declined the request, and the caller has to use the
  // kernel per series. Integer values cause this, as does a row count one beyond the columns'
  // length.
  EXPECT_TRUE(average_column_series(std::vector<AverageSeries>{{&counts}}, times, spans, kRows).empty());
  EXPECT_TRUE(average_column_series(series, times, spans, kRows + 1).empty());
}

}  // namespace
}  // namespace bw::core

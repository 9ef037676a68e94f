// Small routines of windows and analyses: runs, labels, segment offsets, orders, the boat window's
// candidate value, the listing sort numbers and the wind class.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/windows/window_routines.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

// Checks the small window routines on inputs short enough to work out by hand, mostly as tables of
// cases run through one loop. `session_with_times` serves the run tests: it takes a one-log
// session through snapshot text and loading, then swaps the core "ts" buffer for the given times.
// The log is created with as many rows as there are times, so the new column fits its length. The
// candidate value test loads its own session and adds a registry, because the definitions there
// change how a column is chosen and averaged.
ResidentSession session_with_times(const std::vector<double>& times) {
  std::string text = testing::session_snapshot({testing::session_log("a", times.size())});
  auto snapshot = deserialize_core_state_snapshot(text);
  EXPECT_TRUE(snapshot.ok());
  auto session = load_core_state_snapshot(std::move(snapshot).value());
  EXPECT_TRUE(session.ok());
  ResidentSession s = std::move(session).value();
  ResidentLog& log = *s.mutable_log_for_handle(1);
  for (ResidentColumn& c : log.columns) {
    if (c.kind == ColumnKind::core && c.key == "ts") c.values = make_typed_buffer(TypedColumn(times));
  }
  return s;
}

TEST(WindowRoutines, timestamped_runs_break_at_gaps_reversals_and_missing_times) {
  const double nan = std::nan("");
  const struct {
    std::vector<double> times;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  } cases[] = {
      {{0, 5000, 15001, 16000}, {{0, 2}, {2, 4}}},
      {{0, 5000, 15000, 16000}, {{0, 4}}},  // a step of exactly 10 s still extends the run
      {{0, 5000, nan, 16000}, {{0, 2}, {3, 4}}},
      {{0, 10000, 10000, 9000}, {{0, 2}, {2, 3}, {3, 4}}},
  };
  for (const auto& c : cases) {
    const ResidentSession s = session_with_times(c.times);
    // In the first case the step from 5000 to 15001 is 10001 ms, just over the limit, so row 2
    // opens a new run. A row without a time belongs to no run, and a repeated time splits as a
    // reversal does.
    const auto runs = timestamped_runs(*resident_log_by_handle(s, 1), 0, c.times.size());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const auto& r : runs) got.emplace_back(r.start_row, r.end_row_exclusive);
    EXPECT_EQ(got, c.runs);
  }
  const ResidentSession s = session_with_times({0, 5000, 15001, 16000});
  // Starting at row 2, the run still reports rows counted from the start of the log, with the
  // times of its first and last row.
  EXPECT_EQ(timestamped_runs(*resident_log_by_handle(s, 1), 2, 4)[0],
            (TimestampedRun{"a", 2, 4, 15001, 16000, false}));
  EXPECT_EQ(resident_log_by_handle(s, 7), nullptr);
}

TEST(WindowRoutines, segment_offset_projects_and_clamps) {
  const PlanePoint a{0, 0}, b{10, 0};
  // The point projects to t = 0.2 on the segment, and (0.5 - 0.2) * 100 = 30; its distance of 5
  // from the line plays no part.
  EXPECT_DOUBLE_EQ(*segment_offset_along(0.5, a, b, PlanePoint{2, 5}, 0, 100), 30.0);
  EXPECT_DOUBLE_EQ(*segment_offset_along(0.5, a, b, PlanePoint{-5, 0}, 0, 100), 50.0);  // t clamped to 0
  EXPECT_FALSE(segment_offset_along(0.5, a, b, std::nullopt, 0, 100));
  // A segment this short has no usable direction, so there is no offset rather than a huge or
  // undefined one.
  EXPECT_FALSE(segment_offset_along(0.5, a, PlanePoint{0.0005, 0}, PlanePoint{1, 1}, 0, 100));
  // The geometry is valid here; the line kind alone rules the offset out.
  EXPECT_FALSE(segment_offset_along(0.5, a, b, PlanePoint{1, 1}, kSegmentOffsetExcludedLineKind, 100));
}

TEST(WindowRoutines, orders_markers_and_shared_day_candidates) {
  const double nan = std::nan("");
  // Each pair sets the later fields against the deciding one: 1 before 2 wins although 5 > 0 and
  // "b" > "a".
  EXPECT_TRUE(timed_marker_before({1, 5, "b"}, {2, 0, "a"}));
  EXPECT_TRUE(timed_marker_before({1, 2, "z"}, {1, 3, "a"}));
  EXPECT_TRUE(timed_marker_before({1, 2, "a"}, {1, 2, "ab"}));
  EXPECT_TRUE(timed_marker_before({1e300, 0, ""}, {nan, 0, ""}));
  // NaN has a fixed place by its sign, negative before all numbers and positive after them. With
  // plain `<` it would compare false both ways and break the ordering a sort needs.
  EXPECT_TRUE(timed_marker_before({-nan, 0, ""}, {-1e300, 0, ""}));
  // Equal markers are not before each other, as a strict ordering requires.
  EXPECT_FALSE(timed_marker_before({nan, 0, ""}, {nan, 0, ""}));
  // The last text is compared before the middle one: "a" before "b" decides although "z" > "a".
  // The middle text only breaks ties, as in the next line.
  EXPECT_TRUE(labelled_marker_before({1, "z", "a"}, {1, "a", "b"}));
  EXPECT_TRUE(labelled_marker_before({1, "a", "b"}, {1, "b", "b"}));

  // The first two numbers sort descending, so 2 comes before 1 and, on a tie, 3 before 2.
  EXPECT_TRUE(shared_day_candidate_before({2, 0, 0, 100, "z"}, {1, 9, 0, 1, "a"}));
  EXPECT_TRUE(shared_day_candidate_before({1, 3, 0, 100, "z"}, {1, 2, 0, 1, "a"}));
  // With the first three numbers equal the smaller fourth goes first, 10 before 20, and the text
  // is not reached.
  EXPECT_TRUE(shared_day_candidate_before({1, 2, 0, 10, "z"}, {1, 2, 0, 20, "a"}));
  EXPECT_TRUE(shared_day_candidate_before({1, 2, 0, 10, "a"}, {1, 2, 5, 15, "b"}));
}

TEST(WindowRoutines, the_first_resolving_candidate_gives_the_window_value) {
  // Rows 1 s apart; the last row of a span carries no time, so it weighs nothing.
  ResidentSession session = testing::load_session({testing::session_log(
      "a", 3,
      {{"roll", "value", "f32", {10, 20, 90}, {}},
       {"hdg", "value", "f32", {350, 10, 0}, {}},
       {"drift", "value", "f32", {-4, -2, 0}, {}},
       {"vmg", "value", "f32", {1, 1, 1}, {}},
       {"vmg_windward", "value", "f32", {3, 3, 3}, {}},
       {"pitch", "value", "f32", {NAN, NAN, NAN}, {}}})});
  auto registry = std::make_shared<ValueRegistry>();
  const auto define = [&](std::string key, bool circular, bool absolute, std::string point_mode) {
    ValueDefinition d;
    d.key = std::move(key);
    d.is360_degrees = circular;
    d.absolute = absolute;
    d.point_mode = std::move(point_mode);
    // The index is stored before the row is added, so the old size is the new row's position;
    // `d.key` is also read before `d` is moved from.
    registry->key_index[d.key] = registry->rows.size();
    registry->rows.push_back(std::move(d));
  };
  define("hdg", true, false, "");
  define("drift", false, true, "");
  define("vmg", false, false, "windward");
  session.value_registry = registry;
  const ResidentLog& log = *session.log_for_handle(1);
  const MetricRowSpan whole[] = {{0, 3}};
  const WindowValueInputs inputs{whole, resolve_value_column(log, "ts", std::nullopt)};
  const auto value = [&](std::vector<std::string> keys, const WindowValueInputs& in) {
    return first_available_window_value(session, log, keys, in);
  };
  // No "heel" column exists, so "roll" is used: (10 * 1 s + 20 * 1 s) / 2 s = 15. The 90 in the
  // last row has no weight.
  EXPECT_EQ(value({"heel", "roll"}, inputs), 15.0);
  // (4 + 2) / 2 = 3; the signed mean would be -3.
  EXPECT_EQ(value({"drift"}, inputs), 3.0);  // absolute values
  EXPECT_EQ(value({"vmg"}, inputs), 3.0);    // the windward variant its point mode asks for
  const std::optional<double> heading = value({"hdg"}, inputs);
  ASSERT_TRUE(heading.has_value());
  // The remainder folds whole turns away, so a heading of 0 or of nearly 360 passes alike.
  EXPECT_NEAR(std::remainder(*heading, 360.0), 0.0, 1e-9);  // across north, not 180
  // The first key that resolves decides, even without a finite value.
  EXPECT_EQ(value({"pitch", "roll"}, inputs), std::nullopt);
  EXPECT_EQ(value({"heel", "nothing"}, inputs), std::nullopt);
  EXPECT_EQ(value({}, inputs), std::nullopt);

  const MetricRowSpan tail[] = {{1, 3}};
  // Rows 1 and 2 only: 20 holds for one second and 90 for none.
  EXPECT_EQ(value({"roll"}, {tail, inputs.timestamps}), 20.0);
  // (10 + 20 + 90) / 3 = 40: without weights the last row counts like the others.
  EXPECT_EQ(value({"roll"}, {whole, nullptr}), 40.0);  // without times, the plain mean
  const WindowMetricColumn unresolved{"roll", nullptr};
  // A column that did not resolve gives the empty aggregate and is not read.
  EXPECT_EQ(aggregate_window_values(unresolved, inputs, log.length, false, false), WindowValueAggregate{});
}

TEST(WindowRoutines, inventory_rows_sort_by_their_numbers) {
  const json::Value row = json::Value(json::make_object(
      {{"points", nullptr}, {"storedCount", std::uint64_t{12}}, {"memoryBytes", -4.5}, {"logCount", "3"}}));
  // Numeric text is not parsed. For "stored" anything but a finite number becomes -1, while the
  // other keys give no value.
  const json::Value text_stored = json::Value(json::make_object({{"storedCount", "12"}}));
  const json::Value nan_counts = json::Value(json::make_object(
      {{"storedCount", std::numeric_limits<double>::quiet_NaN()}, {"points", std::numeric_limits<double>::infinity()}}));
  struct Case {
    const json::Value* row;
    const char* key;
    std::optional<double> expected;
  } cases[] = {
      {&row, "points", std::nullopt}, {&row, "stored", 12},          {&row, "memory", -4.5},
      {&row, "logs", std::nullopt},   {&row, "key", std::nullopt},    {&row, "Points", std::nullopt},
      {&text_stored, "stored", -1},   {&text_stored, "display", std::nullopt},
      {&nan_counts, "stored", -1},    {&nan_counts, "points", std::nullopt},  // a count that is not finite
  };
  for (const auto& c : cases) EXPECT_EQ(listing_sort_value(*c.row, c.key), c.expected) << c.key;
  // A row that is not an object is accepted and treated like one without the field.
  EXPECT_EQ(listing_sort_value(json::Value(json::Array{}), "stored"), -1);
}

TEST(WindowRoutines, wind_band_class_table) {
  const struct {
    double a, b, expected;
  } cases[] = {{4, 100, NAN}, {16, 800, 2}, {16, 950, 3}, {10, 800, 3}, {3, 100, 1},
               {5, 399, 2},   {10, 650, 2}, {4, 400, 3},  {NAN, 1, NAN}, {1, INFINITY, NAN}};
  for (const auto& c : cases) {
    // Both numbers decide together: with 800 as the second, a first of 16 gives class 2 but 10
    // gives 3. Input that is not finite gives NaN.
    const double got = wind_band_class(c.a, c.b);
    // NaN never equals itself, so the cases without a class need their own test.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.a << "," << c.b;
    } else {
      EXPECT_EQ(got, c.expected) << c.a << "," << c.b;
    }
  }
}

TEST(WindowRoutines, lowercase_prefixed_text_and_known_key_count) {
  // Blanks are trimmed and case is folded before the prefix is compared, and the prefix stays in
  // the result.
  EXPECT_EQ(lowercase_prefixed_text(json::Value("  Metric:SOG "), std::string_view("metric:")), "metric:sog");
  EXPECT_FALSE(lowercase_prefixed_text(json::Value("sog"), std::string_view("metric:")));
  EXPECT_FALSE(lowercase_prefixed_text(json::Value("   "), std::nullopt));
  EXPECT_FALSE(lowercase_prefixed_text(json::Value(3.0), std::nullopt));

  struct Entry {
    std::string key;
  };
  const std::vector<Entry> entries = {{"ts"}, {"lat"}, {"lon"}, {"sog"}, {"cog"}, {"sog"}};
  const std::set<std::string> keys = {"sog", "ts"};
  // The first three entries are skipped by position, so "ts" does not count although the set holds
  // it. Both "sog" entries count, as repeats are not merged.
  EXPECT_EQ(count_known_keys_after_core<Entry>(entries, &keys), 2u);
  EXPECT_EQ(count_known_keys_after_core<Entry>(std::span(entries).first(3), &keys), 0u);
  // A null set means no known keys, so nothing counts.
  EXPECT_EQ(count_known_keys_after_core<Entry>(entries, nullptr), 0u);
}

}  // namespace
}  // namespace bw::core

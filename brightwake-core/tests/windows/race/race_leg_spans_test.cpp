// How the race window cuts logs into legs, finds each log's race and the fleet's legs.
#include <gtest/gtest.h>

#include "brightwake/core/windows/race/race_leg_spans.h"
#include "race_fixtures.h"

namespace bw::core {
namespace {

using testing::kNoValue;
using testing::race_entry;
using testing::race_log;
using testing::runs;

// RaceColumn must give the same answer as value_at for f64, f32 and i32 buffers. Optionals are
// compared with ==, so a NaN row passes only when both readers report no value: a returned NaN
// would not equal itself.
TEST(RaceLegSpans, columns_read_in_place_as_the_store_reads_them) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<TypedColumn> buffers = {std::vector<double>{1.5, kNoValue, inf, -2},
                                            std::vector<float>{1.5f, std::nanf(""), -2.0f},
                                            std::vector<std::int32_t>{3, 4, 5, 6}};
  for (const TypedColumn& buffer : buffers) {
    ResidentColumn column = testing::resident_column("v", ColumnKind::value, buffer);
    column.row_count = 4;  // one row more than the f32 buffer holds
    const RaceColumn reader(&column);
    // Rows 4 and 5 lie past the column's end, and row 3 past the end of the f32 buffer, so reading
    // out of range is compared too.
    for (std::uint64_t row = 0; row < 6; ++row) EXPECT_EQ(reader(row), value_at(column, row)) << row;
  }
  EXPECT_FALSE(RaceColumn());
  EXPECT_EQ(RaceColumn()(0), std::nullopt);
}

TEST(RaceLegSpans, runs_of_one_leg_number_keep_the_longest_span) {
  struct Case {
    const char* name;
    std::vector<double> leg;
    std::vector<double> kind;
    std::int32_t number;
    std::uint64_t first, last;
    std::string expected_kind;
  };
  // In the first case the runs cover rows 0-1 (1000 ms) and 3-5 (2000 ms), split by the row
  // without a leg, and the longer wins. In the second both last 1000 ms and the earlier stays.
  // Halves round upwards: -0.5 gives leg 0, where std::round would give -1.
  const Case cases[] = {
      {"the longer of two runs", {1, 1, kNoValue, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 1, 3, 5, "Upwind"},
      {"equal runs: the earlier", {1, 1, kNoValue, 1, 1}, {-1, -1, -1, -1, -1}, 1, 0, 1, "Downwind"},
      {"0.6 and 1.4 round to one run", {0.6, 1.4, 1.0}, {2, 2, 2}, 1, 0, 2, "Reach"},
      {"an unknown kind code", {2, 2}, {4, 4}, 2, 0, 1, ""},
      {"-0.5 rounds to leg 0", {-0.5, -0.5}, {0, 0}, 0, 0, 1, "Prestart"},
  };
  for (const Case& c : cases) {
    const auto log = race_log("a", c.leg.size(), {{"leg", c.leg}, {"leg_kind", c.kind}});
    const LegSpanMap spans = race_entry(*log).leg_spans;
    ASSERT_EQ(spans.size(), 1u) << c.name;
    const LegSpan& span = spans.begin()->second;
    EXPECT_EQ(span.number, c.number) << c.name;
    EXPECT_EQ(span.first_sample, c.first) << c.name;
    EXPECT_EQ(span.last_sample, c.last) << c.name;
    EXPECT_EQ(span.kind, c.expected_kind) << c.name;
    // Rows are a second apart and the duration runs from the first sample to the last, so rows 3-5
    // make 2000 ms, not 3000.
    EXPECT_EQ(span.duration, 1000.0 * static_cast<double>(c.last - c.first)) << c.name;
  }
}

// Leg 1 ends on the row without a time. It is dropped whole, not shortened to row 0, and leg 2 is
// unaffected.
TEST(RaceLegSpans, a_run_without_a_time_at_its_end_gives_no_span) {
  const auto log = race_log("a", 4, {{"leg", {1, 1, 2, 2}}, {"ts", {1000, kNoValue, 3000, 4000}}});
  const LegSpanMap spans = race_entry(*log).leg_spans;
  EXPECT_FALSE(spans.contains(1));
  EXPECT_TRUE(spans.contains(2));
}

TEST(RaceLegSpans, the_sailgp_race_filter_reads_the_first_usable_race_number) {
  struct Case {
    std::vector<testing::RaceColumn> races;
    std::string filter;
    bool kept;
  };
  // The race is read from the last two digits: 1212 is race 12, and -1202.5 becomes 1203, race 3.
  // 1288 is not usable, so the second case falls through to the "race" column. With a filter set,
  // a log without any race number keeps no legs.
  const Case cases[] = {
      {{{"sailgp_race", {1212, 1212}}}, "12", true},
      {{{"sailgp_race", {1288, 1288}}, {"race", {1212, 1212}}}, "12", true},
      {{{"sailgp_race", {1213, 1213}}}, "12", false},
      {{{"sailgp_race", {-1202.5, -1202.5}}}, "3", true},  // the magnitude is rounded
      {{{"sailgp_race", {1213, 1213}}}, "  ", true},  // blanks are "all"
      {{}, "12", false},
  };
  for (const Case& c : cases) {
    std::vector<testing::RaceColumn> columns = c.races;
    columns.push_back({"leg", {1, 1}});
    auto log = race_log("a", 2, columns);
    // Set before race_entry, which cuts the legs and applies the filter at once.
    log->metadata.is_sail_gp_csv = true;
    EXPECT_EQ(race_entry(*log, c.filter).leg_spans.contains(1), c.kept) << c.filter;
  }
}

TEST(RaceLegSpans, the_race_starts_at_the_first_racing_leg) {
  // Prestart, then legs 1 and 2, then samples without a leg.
  const auto log = race_log("a", 8, {{"leg", {0, 0, 1, 1, 2, 2, kNoValue, kNoValue}}, {"leg_kind", {0, 0, 1, 1, -1, -1, 0, 0}}});
  const RaceWindowLogEntry all = race_entry(*log);
  ASSERT_TRUE(all.race_span);
  EXPECT_EQ(all.race_span->kind, "Race");
  EXPECT_FALSE(all.race_span->has_number);
  EXPECT_EQ(all.race_span->first_sample, 2u);
  EXPECT_EQ(all.race_span->last_sample, 7u);  // "all" runs to the log's end
  // This log has no race number and is not marked as SailGP data, and its legs pass the filter.
  // What the filter changes here is the end of the race: row 5, the last with a leg.
  const RaceWindowLogEntry filtered = race_entry(*log, "3");
  ASSERT_TRUE(filtered.race_span);
  EXPECT_EQ(filtered.race_span->last_sample, 5u);  // a filter ends at the last leg

  // Without a racing leg the race starts at the log's first row. A log with no legs at all still
  // has a race under "all", but none under a filter.
  const auto prestart_only = race_log("b", 3, {{"leg", {0, 0, 0}}, {"leg_kind", {0, 0, 0}}});
  EXPECT_EQ(race_entry(*prestart_only).race_span->first_sample, 0u);
  const auto no_legs = race_log("c", 3, {});
  EXPECT_EQ(race_entry(*no_legs).race_span->first_sample, 0u);
  EXPECT_FALSE(race_entry(*no_legs, "3").race_span);
}

TEST(RaceLegSpans, the_dominant_kind_counts_logs_and_breaks_ties_by_kind_order) {
  using Counts = std::map<std::string, std::uint64_t>;
  // The tie goes to Upwind although a std::map visits "Reach" first, so the order of kinds decides
  // and not the alphabet. Offset before Custom shows the same.
  EXPECT_EQ(dominant_leg_kind(Counts{{"Upwind", 2}, {"Reach", 2}}), "Upwind");
  EXPECT_EQ(dominant_leg_kind(Counts{{"Upwind", 1}, {"Downwind", 3}}), "Downwind");
  EXPECT_EQ(dominant_leg_kind(Counts{{"Offset", 1}, {"Custom", 1}}), "Offset");
  EXPECT_EQ(dominant_leg_kind(Counts{}), std::nullopt);

  const auto a = race_log("a", 6, {{"leg", runs({{1, 2}, {2, 2}, {3, 2}})}, {"leg_kind", runs({{1, 2}, {-1, 2}, {5, 2}})}});
  // Leg 1 is Upwind in log a and Reach in log b, a tie of one each that Upwind wins. Leg 3 exists
  // only in a, with a kind code that has no name.
  const auto b = race_log("b", 4, {{"leg", runs({{1, 2}, {2, 2}})}, {"leg_kind", runs({{2, 2}, {-1, 2}})}});
  const std::vector<RaceWindowLogEntry> entries = {race_entry(*a), race_entry(*b)};
  const FleetLegs fleet = fleet_legs(entries);
  EXPECT_EQ(fleet.legs, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(fleet.dominant_kind.at(1), "Upwind");
  EXPECT_EQ(fleet.dominant_kind.at(2), "Downwind");
  EXPECT_FALSE(fleet.dominant_kind.contains(3));  // an unknown kind counts in the legs only
  EXPECT_FALSE(fleet.has_prestart);
  EXPECT_EQ(fleet.lowest_leg, 1);
}

TEST(RaceLegSpans, the_next_mark_is_where_the_first_boat_left_the_leg) {
  // Boat a leaves leg 1 at row 2 (x 20) and reaches leg 2 at 3 s; b leaves it later.
  const auto a = race_log("a", 4, {{"leg", {1, 1, 1, 2}}, {"leg_kind", {1, 1, 1, -1}}, {"x", {0, 10, 20, 30}}, {"y", {0, 0, 0, 0}}});
  // Boat b is last on leg 1 at row 3 (x 21) and reaches leg 2 at 4 s, one second after a.
  const auto b = race_log("b", 5, {{"leg", {1, 1, 1, 1, 2}}, {"leg_kind", {1, 1, 1, 1, -1}}, {"x", {0, 5, 9, 21, 40}}, {"y", {1, 1, 1, 1, 1}}});
  // The later boat is listed first, so taking the first entry would give the wrong mark.
  const std::vector<RaceWindowLogEntry> entries = {race_entry(*b), race_entry(*a)};
  const auto targets = next_mark_targets(entries);
  ASSERT_EQ(targets.size(), 1u);  // leg 2 has no following leg
  // The mark is the last position on the old leg, x 20, and not the first on the new one, x 30.
  EXPECT_EQ(targets.at(1).x, 20);
  EXPECT_EQ(targets.at(1).y, 0);
}

}  // namespace
}  // namespace bw::core

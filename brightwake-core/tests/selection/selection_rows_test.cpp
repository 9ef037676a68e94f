// Row routines of the selection: range list arithmetic, sequence gaps, race numbers, leg kind labels,
// filter string lists and the small utilities they lean on.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/selection/selection_utilities.h"
#include "selection_test_support.h"

namespace bw::core {
namespace {

using testing::json_of;
using testing::session_log;
using testing::value_column;

// Ranges are half-open, from start up to but not including end. The merge sorts its input first,
// joins ranges that overlap (5 to 8 with 7 to 10) and ranges that only touch (0 to 3 with 3 to 4),
// and keeps 0 to 4 apart from 5 to 10 because row 4 is in neither.
TEST(SelectionRows, range_lists_merge_subtract_and_intersect) {
  EXPECT_EQ(merge_row_ranges({{5, 8}, {0, 3}, {3, 4}, {7, 10}}), (RowRanges{{0, 4}, {5, 10}}));
  EXPECT_EQ(subtract_row_ranges({{0, 10}}, {{2, 4}, {8, 12}}), (RowRanges{{0, 2}, {4, 8}}));
  // One cut may span several ranges: 0 to 25 removes the first range whole and leaves 25 to 30 of
  // the second.
  EXPECT_EQ(subtract_row_ranges({{0, 10}, {20, 30}}, {{0, 25}}), (RowRanges{{25, 30}}));
  EXPECT_TRUE(subtract_row_ranges({{3, 5}}, {{0, 10}}).empty());
  EXPECT_EQ(intersect_row_ranges({{0, 10}, {20, 30}}, {{5, 25}, {28, 40}}), (RowRanges{{5, 10}, {20, 25}, {28, 30}}));
  // Ranges that meet at 5 share no row, so the result has no entry at all rather than an empty
  // range at 5.
  EXPECT_TRUE(intersect_row_ranges({{0, 5}}, {{5, 9}}).empty());
}

TEST(SelectionRows, runs_split_where_the_sequence_does_not_step_by_one) {
  ResidentSession session = testing::load_session({session_log("a", 5)});
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  auto& seq = log->columns[log->column_index.at({ColumnKind::core, "seq"})];
  // The sequence goes 1, 2, then 4, 5, 6, so the one break lies between row 1 and row 2.
  store_hydrated_buffers(seq, make_typed_buffer(std::vector<std::int32_t>{1, 2, 4, 5, 6}), nullptr, nullptr);
  // Each input range is split on its own: 0 to 5 gives 0 to 2 and 2 to 5, and the overlapping 4 to
  // 5 stays a third run instead of being merged into the second.
  const auto runs = split_ranges_at_sequence_gaps({{0, 5}, {4, 5}}, *log);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ((std::array{runs[0].start, runs[0].end, runs[0].count}), (std::array<std::uint64_t, 3>{0, 2, 2}));
  EXPECT_EQ((std::array{runs[1].start, runs[1].end, runs[1].count}), (std::array<std::uint64_t, 3>{2, 5, 3}));
  EXPECT_EQ((std::array{runs[2].start, runs[2].end, runs[2].count}), (std::array<std::uint64_t, 3>{4, 5, 1}));
}

// The first eligible column decides even when its value means no race: 87.6 rounds to 88 and gives
// nothing, although trk_race_num holds 3. The sailgp_race column counts only when the log is
// flagged as such a CSV. The sign is dropped, and the larger numbers agree with keeping the last
// two digits: 1203 gives 3, and 288 gives 88, which again is no race.
TEST(SelectionRows, race_numbers_come_from_the_first_column_that_has_one) {
  const struct {
    std::vector<testing::FixtureColumn> columns;
    bool sailgp_csv;
    std::optional<double> expected;
  } cases[] = {
      {{value_column("sailgp_race", {5}), value_column("race", {7})}, true, 5},
      {{value_column("sailgp_race", {5}), value_column("race", {7})}, false, 7},
      {{value_column("race", {87.6}), value_column("trk_race_num", {3})}, false, std::nullopt},  // 88: no race
      {{value_column("trk_race_num", {288})}, false, std::nullopt},
      {{value_column("trk_race_num", {-3})}, false, 3},
      {{value_column("trk_race_num_unk", {1203}), value_column("trk_race_num", {4})}, false, 3},
      {{}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ResidentSession session = testing::load_session({session_log("a", 1, c.columns)});
    ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
    log->metadata.is_sail_gp_csv = c.sailgp_csv;
    EXPECT_EQ(race_key_at_row(*log, 0), c.expected) << c.columns.size() << " " << c.sailgp_csv;
  }
}

// The second argument of at is the leg number, used to look up a label when the row's kind value
// settles nothing. Kinds 1, -1 and 3 answer directly. Row 3 holds 2, so its answer follows the
// leg: leg 4 reads "reach" and gives offset, leg 5 gives upwind from a longer label, and leg 7 has
// no label.
TEST(SelectionRows, leg_kinds_come_from_the_kind_column_then_the_page_labels) {
  ResidentSession session =
      testing::load_session({session_log("a", 4, {value_column("leg_kind", {1, -1, 3, 2}), value_column("sailgp_leg_kind", {-1, -1, -1, -1})})});
  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  const LegTypeLabelMap labels = {{"4", "reach"}, {"5", "upwind beat"}, {"6", "Reach"}};
  const LegKindReader kinds(log, "leg_kind", labels);
  EXPECT_EQ(kinds.at(0, 1), "upwind");
  EXPECT_EQ(kinds.at(1, 1), "downwind");
  EXPECT_EQ(kinds.at(2, 1), "offset");
  EXPECT_EQ(kinds.at(3, 4), "offset");
  EXPECT_EQ(kinds.at(3, 5), "upwind");
  EXPECT_EQ(kinds.at(3, 6), std::nullopt);  // labels are matched case-sensitively
  EXPECT_EQ(kinds.at(3, 7), std::nullopt);
  // The key picks the column: row 0 is upwind in leg_kind but downwind here.
  EXPECT_EQ(LegKindReader(log, "sailgp_leg_kind", labels).at(0, 1), "downwind");
  SelectionRequestLog request_log;
  request_log.active_leg_kind_key = "sailgp_leg_kind";
  EXPECT_EQ(leg_kind_label_at_row(request_log, log, 0, 1, labels), "downwind");
  // With "leg" as the active key, row 3 still gets its answer from the label of leg 5.
  request_log.active_leg_kind_key = "leg";
  EXPECT_EQ(leg_kind_label_at_row(request_log, log, 3, 5, labels), "upwind");
}

TEST(SelectionRows, filter_string_lists_are_trimmed_lowered_sorted_and_distinct) {
  const json::Value object = json_of(R"({"m":[" moment:B ","moment:b","","x",3,"moment:a"],"t":"h1f"})");
  // Duplicates must be dropped after trimming and lowering, since " moment:B " and "moment:b"
  // become equal only then. The prefix filters out "x" but stays on the entries kept; the empty
  // string and the number 3 are dropped with or without a prefix.
  EXPECT_EQ(read_filter_string_list(object, "m", "moment:"), (std::vector<std::string>{"moment:a", "moment:b"}));
  EXPECT_EQ(read_filter_string_list(object, "m"), (std::vector<std::string>{"moment:a", "moment:b", "x"}));
  // A member that is a string and not an array gives an empty list.
  EXPECT_TRUE(read_filter_string_list(object, "t").empty());
  // Lower case is Unicode's, and the white space trimmed too.
  const json::Value unicode = json_of("{\"m\":[\"MOMENT:\u00c9T\u00c9\",\"\u2003moment:\u00e9t\u00e9\u00a0\",\"MOMENT:STRA\u00dfE\"]}");
  // The accented pair becomes one entry, the sharp s is not expanded to "ss", and the order is by
  // UTF-8 bytes, so "s" comes before the accented e.
  EXPECT_EQ(read_filter_string_list(unicode, "m", "moment:"),
            (std::vector<std::string>{"moment:stra\u00dfe", "moment:\u00e9t\u00e9"}));
}

TEST(SelectionUtilities, leg_reads_angle_sources_and_number_texts) {
  ResidentSession session = testing::load_session(
      {session_log("a", 2, {value_column("leg", {9, 9}), value_column("trk_leg_num", {4, 4}), value_column("my_leg", {NAN, 2})})});
  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  EXPECT_EQ(selection_value_at_row(log, "", "Leg", 0), 4);  // never the column named "leg"
  // The named column wins only where it has a value: row 0 of my_leg is NaN and falls back to the
  // leg number 4, while row 1 gives its own 2.
  EXPECT_EQ(selection_value_at_row(log, "My Leg", "leg", 0), 4);
  EXPECT_EQ(selection_value_at_row(log, "My Leg", "leg", 1), 2);

  // A text without a prefix is a metric unless it is a known heading alias: HDG_WIND turns into
  // heading_deg, whereas the explicit "heading:hdg" keeps its key. An empty key after a prefix
  // gives the default source, as does "atw".
  const struct {
    std::string_view text;
    AngleSource expected;
  } sources[] = {{"", {}},
                 {" ATW ", {}},
                 {"metric:", {}},
                 {"heading:", {}},
                 {"metric:TWA Deg", {AngleSource::Kind::metric, "twa_deg"}},
                 {"HDG_WIND", {AngleSource::Kind::heading, "heading_deg"}},
                 {"heading:hdg", {AngleSource::Kind::heading, "hdg"}},
                 {"boat speed", {AngleSource::Kind::metric, "boat_speed"}},
                 // Lower case is Unicode's: the Kelvin sign becomes an ASCII k.
                 {"metric:\u212Anots", {AngleSource::Kind::metric, "knots"}}};
  for (const auto& s : sources) EXPECT_EQ(parse_angle_source(s.text), s.expected) << s.text;

  // Negative zero must print without its sign.
  EXPECT_EQ(number_text(-0.0), "0");
  EXPECT_EQ(number_text(3.0), "3");
  EXPECT_EQ(number_text(2.5), "2.5");
  EXPECT_EQ(number_text(-2), "-2");
  EXPECT_TRUE(leg_texts_match(std::nullopt, "3.0", "3"));
  EXPECT_TRUE(leg_texts_match("03", std::nullopt, "3"));
  // The first text is preferred and is rounded before comparing: 2.6 becomes 3 and matches, so the
  // 9 beside it does not count.
  EXPECT_TRUE(leg_texts_match("2.6", "9", "3"));
  EXPECT_FALSE(leg_texts_match("A", std::nullopt, "a"));
  EXPECT_FALSE(leg_texts_match(std::nullopt, std::nullopt, "3"));
  // Texts that differ are read as decimal numbers: one sign, an exponent, an underflow to 0.
  const struct {
    std::string_view text;
    std::string_view target;
    bool matches;
  } numbers[] = {{"+3", "3", true},      {"1e-400", "0", true},  {"-1e-400", "0", true}, {"3e0", "3", true},
                 {"+-3", "-3", false},   {"-+3", "3", false},    {"++3", "3", false},    {"3,0", "3", false},
                 {" 3", "3", false},     {"inf", "Infinity", false}, {"1e400", "1e401", false}};
  // Numbers too large for a double do not match each other, or 1e400 and 1e401 would both count as
  // infinity and be equal. Spaces are not trimmed here.
  for (const auto& n : numbers) EXPECT_EQ(leg_texts_match(n.text, std::nullopt, n.target), n.matches) << n.text;
  EXPECT_EQ(normalize_signed_angle(190), -170);
  EXPECT_EQ(normalize_signed_angle(-190), 170);
  // The result lies above -180 and up to 180, so -180 itself turns into 180.
  EXPECT_EQ(normalize_signed_angle(-180), 180);
}

TEST(SelectionUtilities, time_windows_match_a_scan_whether_or_not_times_ascend) {
  // Times with a gap and a step back: the binary search must give what a full scan gives.
  const std::vector<std::vector<double>> logs = {{0, 1000, NAN, 3000, 4000, 5000}, {0, 1000, 5000, 2000, 3000, NAN}};
  for (const auto& times : logs) {
    ResidentSession session = testing::load_session({session_log("a", times.size())});
    ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
    auto& ts = log->columns[log->column_index.at({ColumnKind::core, "ts"})];
    store_hydrated_buffers(ts, make_typed_buffer(std::vector<double>(times)), nullptr, nullptr);
    const TimeRangeRows rows(*log);
    for (double from = -500; from <= 5500; from += 500) {
      // The upper bound starts below the lower one, so inverted windows are tried too, and steps
      // of 500 put bounds both on the times and between them.
      for (double to = from - 1000; to <= 5500; to += 500) {
        const RowRanges expected = scan_rows(times.size(), [&](std::uint64_t r) {
          // Both bounds are inclusive and NaN rows never match. For 1000 to 3000 the second log
          // gives rows 1, 3 and 4, hence two ranges, because row 2 holds 5000.
          return std::isfinite(times[r]) && from <= times[r] && times[r] <= to;
        });
        EXPECT_EQ(rows.rows(from, to), expected) << from << " " << to;
      }
    }
  }
}

}  // namespace
}  // namespace bw::core

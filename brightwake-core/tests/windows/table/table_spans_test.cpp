// Table spans: the selection-log checks, each log's merged spans, their tack split and the leg the
// spans cover.
#include "brightwake/core/windows/table/table_spans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

using Spans = std::vector<MetricRowSpan>;

// The reference points into the session, so the session must outlive it. The position follows load
// order and is not checked: 0 is the first log given to load_session.
const ResidentLog& log_at(const ResidentSession& session, std::size_t position) {
  return *session.log_for_handle(session.log_order[position]);
}

// The order of the diagnostics is fixed too: an entry's unknown-log failure comes before its span
// failure, and entries follow request order.
TEST(TableSpans, selection_log_checks_name_each_unknown_log_and_each_log_with_a_bad_span_once) {
  const ResidentSession session = load_session({session_log("log-a", 10), session_log("log-b", 10)});
  // A span needs its start below its end. {3, 3} and {4, 4} are empty and {7, 2} runs backwards,
  // while log-b's good first span {1, 2} does not hide its bad second one.
  const std::vector<TableWindowSelectionLog> logs = {
      {"  log-a  ", {{0, 5}}},            // known once trimmed
      {"ghost", {{3, 3}, {7, 2}}},        // unknown, and two bad spans give one diagnostic
      {"log-b", {{1, 2}, {4, 4}}},
  };
  const CoreError failures = check_selection_logs(session, logs, "table_window", "Table");
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].code, "table_window_selection_log");
  EXPECT_EQ(failures[0].message, "Unknown Table selection log ghost");
  EXPECT_EQ(failures[0].query_id, "ghost");
  EXPECT_EQ(failures[0].level, "error");
  EXPECT_EQ(failures[1].code, "table_window_selection_span");
  EXPECT_EQ(failures[1].message, "Table selection spans must have a positive row range");
  EXPECT_EQ(failures[1].query_id, "ghost");
  EXPECT_EQ(failures[2].code, "table_window_selection_span");
  EXPECT_EQ(failures[2].query_id, "log-b");

  // The code prefix and the noun in the message come from the last two arguments, so other windows
  // can share the check. An entry with no spans gives no span failure, which leaves only the
  // unknown log.
  const CoreError segments = check_selection_logs(session, std::vector<TableWindowSelectionLog>{{"x", {}}},
                                                  "segments_window", "Segments");
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].code, "segments_window_selection_log");
  EXPECT_EQ(segments[0].message, "Unknown Segments selection log x");
}

TEST(TableSpans, log_spans_merge_the_log_entries_clipped_to_its_rows) {
  ResidentSession session = load_session({session_log("log-a", 40), session_log("log-b", 40)});
  const ResidentLog& a = log_at(session, 0);
  // The log has 40 rows, so {35, 90} is cut to {35, 40} and {40, 50} keeps nothing. The last case
  // differs from check_selection_logs, which does trim: an id with spaces passes that check but
  // matches no log here unless the caller trims it first.
  struct Case {
    const char* name;
    std::vector<TableWindowSelectionLog> logs;
    Spans expected;
  } cases[] = {
      {"listed twice overlapping", {{"log-a", {{10, 20}}}, {"log-a", {{15, 30}}}}, {{10, 30}}},
      {"touching spans merge", {{"log-a", {{10, 12}, {5, 10}}}}, {{5, 12}}},
      {"clipped and dropped at the end", {{"log-a", {{35, 90}, {40, 50}}}}, {{35, 40}}},
      {"other logs only", {{"log-b", {{0, 5}}}}, {}},
      {"ids are not trimmed here", {{"  log-a  ", {{0, 5}}}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_row_spans(session, c.logs, a.handle, a), c.expected) << c.name;
  }

  EXPECT_EQ(log_row_spans(session, {}, a.handle, a), (Spans{{0, 40}})) << "no selection: the whole log";
  session.selection_cache.selection_key = "range|filter|intervals_only";
  // The intervals are out of order on purpose. {0, 10} and {10, 20} touch and become {0, 20}, and
  // {30, 90} is clipped to the 40 rows.
  session.selection_cache.intervals_by_log[a.handle] = {{30, 90, 60}, {0, 10, 10}, {10, 20, 10}};
  EXPECT_EQ(log_row_spans(session, {}, a.handle, a), (Spans{{0, 20}, {30, 40}})) << "the session's selection";
  // Once a selection is in force, a log without intervals has no rows. Falling back to the whole
  // log, as happens with no selection at all, would bring back rows the user had filtered out.
  const ResidentLog& b = log_at(session, 1);
  EXPECT_TRUE(log_row_spans(session, {}, b.handle, b).empty()) << "a log the selection leaves out";
}

TEST(TableSpans, tack_split_cuts_each_span_into_runs_of_one_side) {
  const double nan = std::nan("");
  const ResidentSession session =
      load_session({session_log("a", 8, {FixtureColumn{"starboard", "value", "f32", {1, 1, nan, 0, 1, 1, 0, 1}, {}}}),
                    session_log("b", 4)});
  // Row 2 holds NaN and counts as port, so it joins row 3 in {2, 4}. Rows 4 and 5 are both
  // starboard but lie in different input spans, so they stay two runs. {7, 30} is clipped to the
  // log's 8 rows.
  const SideSpans sides = split_spans_by_side(log_at(session, 0), Spans{{0, 5}, {5, 7}, {7, 30}});
  EXPECT_EQ(sides.port, (Spans{{2, 4}, {6, 7}}));
  EXPECT_EQ(sides.starboard, (Spans{{0, 2}, {4, 5}, {5, 6}, {7, 8}}));

  // Without a starboard column every row kept is port. {9, 12} lies wholly past the 4 rows and is
  // dropped.
  const SideSpans no_column = split_spans_by_side(log_at(session, 1), Spans{{0, 3}, {9, 12}});
  EXPECT_EQ(no_column.port, (Spans{{0, 3}}));
  EXPECT_TRUE(no_column.starboard.empty());
}

TEST(TableSpans, leg_summary_reports_a_whole_leg_only_for_one_span_covering_it) {
  // Rows 1 s apart; legs 1 (rows 0-3), 2 (4-11), 3 (12-19); leg kind 0 on rows 6-7, -1 from row 12.
  std::vector<double> legs, kinds;
  for (int r = 0; r < 20; ++r) {
    legs.push_back(r < 4 ? 1 : r < 12 ? 2 : 3);
    kinds.push_back(r >= 12 ? -1 : (r == 6 || r == 7) ? 0 : 1);
  }
  // The first two logs hold the same legs in two layouts. The subset columns list a value only at
  // the row where it starts, and it holds until the next entry: leg 2 starts at row 4 and lasts to
  // row 11. Each case must give the same summary for both.
  const ResidentSession session = load_session(
      {session_log("dense", 20, {FixtureColumn{"leg", "value", "f32", legs, {}},
                                 FixtureColumn{"leg_kind", "value", "f32", kinds, {}}}),
       session_log("runs", 20, {FixtureColumn{"leg", "subset", "f32", {1, 2, 3}, {0, 4, 12}},
                                FixtureColumn{"leg_kind", "subset", "f32", {1, 0, 1, -1}, {0, 6, 8, 12}}}),
       session_log("plain", 20)});
  // Time is summed over steps between neighbouring rows of a span. {4, 12} has 8 rows and 7 steps,
  // less the 2 steps ending on rows 6 and 7, where the kind is 0: 5000 ms. The last number is the
  // time of steps of kind -1. The two-span case loses the step from row 7 to 8, so it has 6 steps,
  // not 7.
  struct Case {
    const char* name;
    Spans spans;
    SpanLegSummary expected;
  } cases[] = {
      {"leg 2 exactly", {{4, 12}}, {true, 2, 7000 - 2000, 0}},
      {"leg 3 to the end, clipped", {{12, 50}}, {true, 3, 7000, 7000}},
      {"starts inside leg 2", {{5, 12}}, {false, 0, 6000 - 2000, 0}},
      {"ends inside leg 2", {{4, 11}}, {false, 0, 6000 - 2000, 0}},
      {"two spans never", {{4, 8}, {8, 12}}, {false, 0, 3000 + 3000 - 2000, 0}},
      {"crosses legs", {{0, 12}}, {false, 0, 11000 - 2000, 0}},
      {"one row", {{4, 5}}, {false, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(span_leg_summary(log_at(session, 0), c.spans), c.expected) << "dense: " << c.name;
    EXPECT_EQ(span_leg_summary(log_at(session, 1), c.spans), c.expected) << "runs: " << c.name;
  }
  // {2, 9} gives 6 steps and {12, 14} gives 1; the gap between the spans adds nothing.
  EXPECT_EQ(span_leg_summary(log_at(session, 2), Spans{{2, 9}, {12, 14}}), (SpanLegSummary{false, 0, 7000, 0}))
      << "no leg columns: the plain duration";
}

TEST(TableSpans, leg_kinds_count_only_when_they_are_exactly_0_or_minus_1) {
  // Four rows make 3 steps, 3000 ms. Converting the kind to an integer would misread the last
  // three cases: 0.4 truncates to 0, -0.6 rounds to -1, and -1.4 becomes -1 either way.
  struct Case {
    const char* name;
    double kind;
    SpanLegSummary expected;
  } cases[] = {
      {"0 subtracts", 0.0, {false, 0, 0, 0}},
      {"-1 adds", -1.0, {false, 0, 3000, 3000}},
      {"0.4 is not 0", 0.4, {false, 0, 3000, 0}},
      {"-0.6 is not -1", -0.6, {false, 0, 3000, 0}},
      {"-1.4 is not -1", -1.4, {false, 0, 3000, 0}},
  };
  for (const Case& c : cases) {
    const ResidentSession session =
        load_session({session_log("dense", 4, {FixtureColumn{"leg_kind", "value", "f64", {c.kind, c.kind, c.kind, c.kind}, {}}}),
                      session_log("runs", 4, {FixtureColumn{"leg_kind", "subset", "f64", {c.kind}, {0}}})});
    EXPECT_EQ(span_leg_summary(log_at(session, 0), Spans{{0, 4}}), c.expected) << "dense: " << c.name;
    EXPECT_EQ(span_leg_summary(log_at(session, 1), Spans{{0, 4}}), c.expected) << "runs: " << c.name;
  }
}

}  // namespace
}  // namespace bw::core

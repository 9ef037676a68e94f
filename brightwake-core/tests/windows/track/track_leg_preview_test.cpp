// Leg previews: the checks in their order, the leg's window from the merged time pairs, the
// request rewritten to [start, end) row pairs, shared all-day legs, and a committed selection that
// no preview ever changes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/core/windows/track/request/track_day_leg_preview.h"
#include "brightwake/core/windows/track/request/track_diagnostics.h"
#include "brightwake/core/windows/track/request/track_leg_preview.h"
#include "brightwake/json/record.h"
#include "selection/selection_test_support.h"

namespace bw::core {
namespace {

using testing::session_log;
using testing::value_column;

// Rows of 1 s from ts 0; the leg number of each row.
std::string leg_log(const std::string& id, const std::vector<double>& legs) {
  // The length of legs sets the row count, and leg_kind is 1 throughout, so the legs differ by
  // number alone.
  return session_log(id, legs.size(), {value_column("leg", legs), value_column("leg_kind", std::vector<double>(legs.size(), 1))});
}

// Rows before from are on leg 1, rows [from, to) on the given leg and the rest on the next number:
// legs_of(12, 3, 7, 2) gives three rows of leg 1, four of leg 2 and five of leg 3. Needs to <=
// rows, because the writes are not bounds-checked.
std::vector<double> legs_of(std::size_t rows, std::size_t from, std::size_t to, double leg) {
  std::vector<double> v(rows, 1);
  for (std::size_t i = from; i < to; ++i) v[i] = leg;
  for (std::size_t i = to; i < rows; ++i) v[i] = leg + 1;
  return v;
}

// A session plus a request that previews leg 2 as an ordinary leg. Tests edit single parts of it,
// so that a changed result can be put down to that edit.
struct Preview {
  ResidentSession session;
  TrackWindowRequest request;

  // The leg argument reaches only the embedded selection; leg_preview_value stays "2" until a test
  // changes it. The session is loaded first because the neutral selection is built from it.
  explicit Preview(std::vector<std::string> logs, std::string leg = "2") : session(testing::load_session(logs)) {
    SelectionRequest selection = testing::neutral_selection_request(session);
    selection.filters.selected_leg = std::move(leg);
    request.purpose = "leg-preview";
    request.leg_preview_value = "2";
    request.leg_preview_kind = "ordinary";
    request.leg_preview_selection_json = json::write_contract_compact(selection);
  }
};

std::string message_of(const CoreError& error) { return error.empty() ? "" : error.front().code + ": " + error.front().message; }

// The purpose is compared exactly, so one trailing space is enough for a refusal. A missing kind
// counts as day, which is why plain "2" without a kind fails the identity check.
TEST(TrackLegPreview, refusals_come_in_check_order_and_leave_the_request_alone) {
  struct Case {
    const char* name;
    void (*edit)(TrackWindowRequest&);
    std::string message;
    std::string selected_leg = "2";
  };
  const std::string leg = "leg_preview_invalid: ";
  const Case cases[] = {
      {"purpose", [](auto& r) { r.purpose = "settled"; }, leg + "Leg preview requires a detached preview purpose"},
      {"purpose bytes", [](auto& r) { r.purpose = "leg-preview "; }, leg + "Leg preview requires a detached preview purpose"},
      {"kind defaults to day", [](auto& r) { r.leg_preview_kind.reset(); },
       leg + "Preview identity kind does not match its Selection value"},
      {"ordinary needs the leg purpose", [](auto& r) { r.purpose = "day-leg-preview"; },
       leg + "Preview identity kind does not match its Selection value"},
      {"day value, ordinary kind", [](auto& r) { r.leg_preview_value = "day:1"; },
       leg + "Preview identity kind does not match its Selection value"},
      {"day value passes under the leg purpose",
       [](auto& r) {
         // Value and kind agree here, so a day value passes the identity check under leg-preview
         // too. The refusal then comes from the day preview, as this session holds no episode
         // day:1.
         r.leg_preview_value = "day:1";
         r.leg_preview_kind = "day";
       },
       "day_leg_preview_invalid: Episode no longer exists"},
      {"NaN", [](auto& r) { r.leg_preview_value = "NaN"; }, leg + "Ordinary preview requires an existing numeric leg"},
      {"text", [](auto& r) { r.leg_preview_value = "abc"; }, leg + "Ordinary preview requires an existing numeric leg"},
      {"two signs", [](auto& r) { r.leg_preview_value = "+-2"; }, leg + "Ordinary preview requires an existing numeric leg"},
      {"decimal comma", [](auto& r) { r.leg_preview_value = "2,0"; }, leg + "Ordinary preview requires an existing numeric leg"},
      {"too large for a double", [](auto& r) { r.leg_preview_value = "1e400"; },
       leg + "Ordinary preview requires an existing numeric leg"},
      // Numbers all: a leading plus, and a finite number too small for a double.
      {"plus sign", [](auto& r) { r.leg_preview_value = "+7"; },
       leg + "This leg has no samples in the current race and filters", "+7"},
      {"underflow", [](auto& r) { r.leg_preview_value = "1e-400"; },
       leg + "This leg has no samples in the current race and filters", "1e-400"},
      {"no selection", [](auto& r) { r.leg_preview_selection_json.reset(); }, leg + "Preview requires a fresh Selection request"},
      {"bad selection", [](auto& r) { r.leg_preview_selection_json = "{\"contractName\":3}"; },
       leg + "Invalid preview Selection request"},
      {"only visible log hidden",
       [](auto& r) {
         // b is the one visible log and its role hides it, which leaves no log to preview although
         // a has rows on leg 2.
         r.visible_log_ids = {"b"};
         r.fleet_role_scope.assignments.push_back({"b", FleetRole::hidden});
       },
       leg + "No visible eligible logs for this leg"},
      {"leg without rows", [](auto& r) { r.leg_preview_value = "7"; },
       leg + "This leg has no samples in the current race and filters", "7"},
  };
  for (const Case& c : cases) {
    // Both logs hold only legs 1, 2 and 3, so 7 is a valid leg number that matches no row.
    Preview p({leg_log("a", legs_of(12, 3, 7, 2)), leg_log("b", legs_of(12, 4, 8, 2))}, c.selected_leg);
    c.edit(p.request);
    // Copied after the case's own edit, so the comparison below sees only what build_leg_preview
    // changed.
    const TrackWindowRequest before = p.request;
    const auto preview = build_leg_preview(p.session, p.request);
    ASSERT_FALSE(preview.ok()) << c.name;
    EXPECT_EQ(message_of(preview.error()), c.message) << c.name;
    EXPECT_EQ(p.request.visible_log_ids, before.visible_log_ids) << c.name;
    EXPECT_EQ(p.request.segment_winner_mode, before.segment_winner_mode) << c.name;
  }
}

// A missing value is not an error: the result is ok and holds an empty optional. Callers have to
// test both layers before they read a preview.
TEST(TrackLegPreview, no_preview_value_draws_the_normal_window_whatever_the_purpose) {
  Preview p({leg_log("a", legs_of(12, 3, 7, 2))});
  p.request.leg_preview_value.reset();
  const auto preview = build_leg_preview(p.session, p.request);
  ASSERT_TRUE(preview.ok());
  EXPECT_FALSE(preview->has_value());
  EXPECT_EQ(p.request.segment_winner_mode, "auto");
  EXPECT_FALSE(p.request.time_window.has_value());
  EXPECT_FALSE(p.request.whole_log_preview);
}

TEST(TrackLegPreview, rewrites_the_request_to_the_leg_with_row_pairs_and_keeps_the_committed_selection) {
  // Leg 2 spans ts [3, 6] s in a and [5, 9] s in b: one merged window [3, 9].
  Preview p({leg_log("a", legs_of(12, 3, 7, 2)), leg_log("b", legs_of(12, 5, 10, 2)), leg_log("c", legs_of(12, 1, 2, 2))});
  p.session.mutable_log_for_handle(p.session.log_order[0])->metadata.team_name = "";
  // c is on leg 2 at ts 1 s. If it were not hidden, the window would start at 1000 instead of
  // 3000.
  p.request.fleet_role_scope.assignments.push_back({"c", FleetRole::hidden});
  // Commits a neutral selection first, so the cache compared at the end holds a resolved result
  // and a preview that wrote leg 2 into it would show up.
  ASSERT_TRUE(resolve_selection(p.session, testing::neutral_selection_request(p.session)).ok());
  const SelectionCache committed = p.session.selection_cache;
  const std::uint64_t revision = p.session.revisions.selection_revision;

  const auto preview = build_leg_preview(p.session, p.request);
  ASSERT_TRUE(preview.ok()) << message_of(preview.error());
  ASSERT_TRUE(preview->has_value());
  const TrackLegPreview& leg = **preview;
  EXPECT_EQ(leg.value, "2");
  EXPECT_EQ(leg.label, "All races");
  EXPECT_EQ(leg.from_ts_ms, 3000);
  EXPECT_EQ(leg.to_ts_ms, 9000);
  ASSERT_EQ(leg.spans.size(), 2u);
  // Rows are half-open but times are inclusive: rows [3, 7) end with row 6, whose ts is 6000. A
  // span follows the log's own rows on the leg, not the merged window.
  EXPECT_EQ(leg.spans[0], (TrackLegPreviewSpan{"a", 3, 7, 3000, 6000, false}));
  EXPECT_EQ(leg.spans[1], (TrackLegPreviewSpan{"b", 5, 10, 5000, 9000, false}));
  ASSERT_EQ(leg.boats.size(), 2u);
  EXPECT_EQ(leg.boats[0].name, "a");
  EXPECT_EQ(leg.boats[1].name, "GBR");
  // The context is the merged window, so a's reaches 9000 although its own leg ends at 6000.
  ASSERT_EQ(leg.boats[0].context.size(), 1u);
  EXPECT_EQ(leg.boats[0].context[0].from_ts_ms, 3000);
  EXPECT_EQ(leg.boats[0].context[0].to_ts_ms, 9000);

  EXPECT_EQ(p.request.visible_log_ids, (std::vector<std::string>{"a", "b"}));
  // Ts 3000 to 9000 covers rows 3 to 9, hence [3, 10) in both logs. The window picks the rows, not
  // the leg number: a's rows 7 to 9 are on leg 3 and still stay in.
  EXPECT_EQ(p.request.selection_source_ranges_by_log,
            (std::map<std::string, std::vector<std::int32_t>>{{"a", {3, 10}}, {"b", {3, 10}}}));
  ASSERT_TRUE(p.request.time_window.has_value());
  EXPECT_EQ(p.request.time_window->from_ts_ms, 3000);
  EXPECT_EQ(p.request.time_window->to_ts_ms, 9000);
  EXPECT_EQ(p.request.segment_winner_mode, "none");
  EXPECT_TRUE(p.request.whole_log_preview);
  EXPECT_EQ(p.session.selection_cache, committed);
  EXPECT_EQ(p.session.revisions.selection_revision, revision);
}

TEST(TrackLegPreview, separate_time_pairs_keep_the_rows_between_them_out) {
  // Leg 2 at ts [3, 5] s in a and [8, 9] s in b: rows 6 and 7 lie between the pairs.
  Preview p({leg_log("a", legs_of(12, 3, 6, 2)), leg_log("b", legs_of(12, 8, 10, 2))});
  // A blank race type on the logs changes the label to "All logs"; the fixture's own race type
  // gives "All races" in the test above.
  for (std::uint64_t handle : p.session.log_order) p.session.mutable_log_for_handle(handle)->metadata.race_type = " ";
  const auto preview = build_leg_preview(p.session, p.request);
  ASSERT_TRUE(preview.ok()) << message_of(preview.error());
  EXPECT_EQ((*preview)->label, "All logs");
  // The outer window runs from the first pair's start to the last pair's end and so spans the
  // hole. Only the row pairs and the context leave it out.
  EXPECT_EQ((*preview)->from_ts_ms, 3000);
  EXPECT_EQ((*preview)->to_ts_ms, 9000);
  // A flat list of half-open pairs: rows [3, 6) and [8, 10). The second pair comes from b's leg
  // but applies to a as well.
  EXPECT_EQ(p.request.selection_source_ranges_by_log.at("a"), (std::vector<std::int32_t>{3, 6, 8, 10}));
  ASSERT_EQ((*preview)->boats.size(), 2u);
  EXPECT_EQ((*preview)->boats[0].context.size(), 2u);
}

// Row 2 has no time and is passed over, so 2000 is compared with 12000: a step of exactly 10000 ms
// stays in the span, while 12000 to 22001 is one millisecond more and breaks it. A repeated time
// (row 5) and a step back (row 7) break it too.
TEST(TrackLegPreview, time_spans_break_at_gaps_and_steps_back_and_skip_rows_without_time) {
  ResidentLog log;
  log.log_id = "a";
  const std::vector<double> ts = {1000, 2000, NAN, 12000, 22001, 22001, 23000, 20000};
  log.length = ts.size();
  log.columns.push_back(testing::resident_column("ts", ColumnKind::core, ts));
  rebuild_column_index(log);
  EXPECT_EQ(row_range_time_spans(log, 0, 8),
            (std::vector<TrackLegPreviewSpan>{{"a", 0, 4, 1000, 12000, false},
                                              {"a", 4, 5, 22001, 22001, false},
                                              {"a", 5, 7, 22001, 23000, false},
                                              {"a", 7, 8, 20000, 20000, false}}));
  // The end is clamped to the log's 8 rows. From row 3 the spans are [3, 4), [4, 5), [5, 7) and
  // [7, 8).
  EXPECT_EQ(row_range_time_spans(log, 3, 100).size(), 4u);
  EXPECT_TRUE(row_range_time_spans(ResidentLog{}, 0, 5).empty());
}

struct DayPreview : Preview {
  DayPreview() : Preview({leg_log("a", legs_of(20, 3, 7, 2)), leg_log("b", legs_of(20, 3, 7, 2)), leg_log("c", legs_of(20, 3, 7, 2))}) {
    auto state = std::make_shared<SharedDayLegState>();
    state->built_with_shared_day_legs = true;
    SharedDayEpisode episode;
    episode.id = "day:ep";
    // The margin is 120 s on each side: 60 - 120 = -60 and 70 + 120 = 190.
    episode.start_ts_ms = 60000;  // the window is [-60 s, 190 s], on day 0
    episode.end_ts_ms = 70000;
    // b's entry ends at row 30 of a 20-row log, which forces the cut. c has an entry too, so
    // membership alone does not keep a boat in the preview.
    episode.memberships = {{"a", "", 2, 6, 2000, 5000, false}, {"b", "", 4, 30, 4000, 29000, true}, {"c", "", 0, 5, 0, 4000, false}};
    state->projection.episodes.push_back(episode);
    state->projection.detections["a"].recording = {{0, 19000}};
    state->projection.detections["b"].recording = {{15000, 300000}};
    // Ends on the day before the episode, yet within its margin.
    state->projection.detections["c"].recording = {{-200000, -1}};
    session.leg_cache.shared_day = state;
    request.purpose = "day-leg-preview";
    request.leg_preview_value = "day:ep";
    // With no kind given the request counts as day, which fits the value day:ep.
    request.leg_preview_kind.reset();
  }
};

TEST(TrackDayLegPreview, keeps_the_boats_of_the_episode_day_and_cuts_each_entry_to_the_selected_rows) {
  DayPreview p;
  const std::uint64_t revision = p.session.revisions.selection_revision;
  const auto preview = build_leg_preview(p.session, p.request);
  ASSERT_TRUE(preview.ok()) << message_of(preview.error());
  const TrackLegPreview& leg = **preview;
  EXPECT_EQ(leg.label, "Shared all-day leg");
  EXPECT_EQ(leg.from_ts_ms, -60000);
  EXPECT_EQ(leg.to_ts_ms, 190000);
  EXPECT_TRUE(leg.boats.empty());
  EXPECT_EQ(p.request.visible_log_ids, (std::vector<std::string>{"a", "b"}));
  // The 20 rows run from 0 to 19 s, all inside the window, so both logs keep their full range and
  // not just the rows of their episode entries.
  EXPECT_EQ(p.request.selection_source_ranges_by_log,
            (std::map<std::string, std::vector<std::int32_t>>{{"a", {0, 20}}, {"b", {0, 20}}}));
  EXPECT_EQ(p.request.segment_winner_mode, "none");
  // a's entry lies within its rows and keeps its own flag; b's entry is cut at the log's end.
  EXPECT_EQ(leg.spans, (std::vector<TrackLegPreviewSpan>{{"a", 2, 6, 2000, 5000, false}, {"b", 4, 20, 4000, 19000, true}}));
  EXPECT_EQ(p.session.revisions.selection_revision, revision);
}

TEST(TrackDayLegPreview, refuses_missing_episodes_and_boats) {
  {
    DayPreview p;
    // Missing shared state gives the same refusal as an unknown episode id.
    p.session.leg_cache.shared_day.reset();
    const auto preview = build_leg_preview(p.session, p.request);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(message_of(preview.error()), "day_leg_preview_invalid: Episode no longer exists");
  }
  {
    DayPreview p;
    // c's recording ends on the previous day, so no boat is left even though its log has rows
    // inside the window.
    p.request.visible_log_ids = {"c"};
    const auto preview = build_leg_preview(p.session, p.request);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(message_of(preview.error()), "day_leg_preview_invalid: No visible eligible day boats in preview context");
  }
  {
    DayPreview p;
    p.request.leg_preview_selection_json.reset();
    // Called directly, the day builder checks for the selection itself and answers with its own
    // code; an ordinary preview reports the same gap as leg_preview_invalid.
    const auto spans = build_day_leg_preview(p.session, p.request);
    ASSERT_FALSE(spans.ok());
    EXPECT_EQ(message_of(spans.error()), "day_leg_preview_invalid: Preview requires a fresh Selection request");
  }
}

// The leading space and the newline must survive, so the message may not be trimmed or normalised
// on the way.
TEST(TrackDiagnostics, keep_code_and_message_exactly_as_given) {
  EXPECT_EQ(track_error_diagnostic("track_window_revision_stale", " composed 3 \n"),
            (SessionDiagnostic{"error", "track_window_revision_stale", " composed 3 \n", std::nullopt}));
  EXPECT_EQ(track_error_diagnostic_fixed("track_window_viewport_invalid", "Track viewport must have finite positive dimensions"),
            (SessionDiagnostic{"error", "track_window_viewport_invalid", "Track viewport must have finite positive dimensions",
                               std::nullopt}));
}

}  // namespace
}  // namespace bw::core

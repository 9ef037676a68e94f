// The segments window's payload: a row per visible boat with its best stretch per duration in the
// display unit, the selection logs, the order, the empty reasons and the JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/windows/values_segments/segments_window.h"
#include "brightwake/json/record.h"
#include "windows/statistics_window_fixture.h"

namespace bw::core {
namespace {

using testing::define_value;
using testing::load_session;
using testing::value_definition;
using testing::value_log;

// The sort names duration 0, so a list without 0 needs another sort or the request is refused.
SegmentsWindowRequest segments_window_request(std::vector<double> seconds) {
  SegmentsWindowRequest r;
  r.contract_name = "BrightwakeSegmentsWindowRequest";
  r.contract_version = 1;
  r.metric_key = "sog";
  r.mode = "max";
  r.duration_seconds = std::move(seconds);
  r.sort = {"duration", 0, "desc"};
  return r;
}

// For requests that must succeed. On a refusal it records the failure with the first message and
// returns an empty payload, so the test runs on and callers should ASSERT before indexing where
// that matters.
SegmentsWindowPayload build_ok(ResidentSession& session, const SegmentsWindowRequest& request) {
  auto payload = build_segments_window_payload(session, request);
  EXPECT_TRUE(payload.ok()) << (payload ? "" : payload.error().front().message);
  return payload ? std::move(*payload) : SegmentsWindowPayload{};
}

std::vector<std::string> row_ids(const SegmentsWindowPayload& p) {
  std::vector<std::string> out;
  for (const SegmentsWindowRow& row : p.rows) out.push_back(row.log_id);
  return out;
}

TEST(SegmentsWindow, best_stretches_per_boat_in_the_display_unit) {
  // Rows one second apart (the fixture's ts is 1000 ms x row).
  ResidentSession session = load_session({value_log("a", "sog", {1, 2, 9, 4, 5}), value_log("b", "sog", {3, 3, 3, 3, 3}),
                                          value_log("c", "heel", {1, 2})});
  ValueDefinition sog = value_definition("sog", "kn");
  // One decimal in the display text only: 9 kn is 16.668 km/h, shown as "16.7" while the value
  // keeps its full precision.
  sog.digits_show = 1;
  define_value(session, sog);
  SegmentsWindowRequest request = segments_window_request({0, 2});
  request.speed_unit = "kmh";
  const SegmentsWindowPayload p = build_ok(session, request);
  EXPECT_EQ(p.empty_reason, "");
  EXPECT_EQ(p.metric.units, "km/h");
  // Logs a and b each give a stretch for both durations, 2 x 2; c has no sog and is counted as
  // unavailable instead.
  EXPECT_EQ(p.selected_segment_count, 4u);
  EXPECT_EQ(p.unavailable_metric_log_count, 1u);
  ASSERT_EQ(p.durations.size(), 2u);
  EXPECT_EQ(p.durations[1].duration_ms, 2000u);
  EXPECT_EQ(p.durations[1].label, "2s");
  // By the best single sample, largest first; c has none and comes last.
  EXPECT_EQ(row_ids(p), (std::vector<std::string>{"a", "b", "c"}));
  // Cells follow the order of the requested durations, so cell 0 is the single sample and cell 1
  // the 2 s stretch.
  const SegmentsWindowSegment& peak = *p.rows[0].cells[0].segment;
  EXPECT_NEAR(peak.value, 9 * 1.852, 1e-9);
  EXPECT_EQ(peak.display_value, "16.7");
  EXPECT_EQ(peak.start_index, 2u);
  EXPECT_EQ(peak.sample_count, 1u);
  const SegmentsWindowSegment& two = *p.rows[0].cells[1].segment;
  // The other starts give less: (1 + 2) / 2 and (2 + 9) / 2 against (9 + 4) / 2 = 6.5 kn.
  EXPECT_NEAR(two.value, (9 + 4) / 2.0 * 1.852, 1e-9);  // rows 2 and 3 hold for a second each
  EXPECT_EQ(two.start_ts, 2000.0);
  // Ends on the time of the last row, whose value 5 therefore adds nothing to the mean.
  EXPECT_EQ(two.end_ts, 4000.0);
  EXPECT_FALSE(p.rows[2].cells[0].segment);
  // A missing segment is written as null and an empty reason as an empty string; neither key is
  // left out.
  const std::string text = json::write_contract_compact(p);
  EXPECT_NE(text.find(R"("cells":[{"durationMs":0,"segment":null},{"durationMs":2000,"segment":null}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("emptyReason":"")"), std::string::npos);
}

TEST(SegmentsWindow, selection_logs_narrow_the_rows_and_are_checked) {
  ResidentSession session = load_session({value_log("a", "sog", {1, 2, 9, 4, 5}), value_log("b", "sog", {6, 6, 6})});
  SegmentsWindowRequest request = segments_window_request({0});
  // Rows 3 and 4, with the end left out, so the peak of 9 in row 2 must not be found.
  request.selection_logs = {{"a", {{3, 5}}}};
  const SegmentsWindowPayload p = build_ok(session, request);
  // Log b would win with 6 if logs missing from the selection were searched whole.
  EXPECT_EQ(p.rows[0].log_id, "a");  // b has no spans of its own: no segment
  EXPECT_EQ(p.rows[0].cells[0].segment->value, 5.0);
  EXPECT_FALSE(p.rows[1].cells[0].segment);

  // Log zz is not open, and {3, 3} holds no row.
  request.selection_logs = {{"zz", {{0, 1}}}, {"a", {{3, 3}}}};
  request.mode = "avg";
  auto refused = build_segments_window_payload(session, request);
  ASSERT_FALSE(refused.ok());
  std::vector<std::string> codes;
  for (const SessionDiagnostic& d : refused.error()) codes.push_back(d.code);
  // The bad mode does not hide the selection faults: one refusal carries them all, the request's
  // own check first.
  EXPECT_EQ(codes, (std::vector<std::string>{"segments_window_mode", "segments_window_selection_log",
                                             "segments_window_selection_span"}));
}

TEST(SegmentsWindow, an_unconvertible_direction_warns_once_per_failed_conversion) {
  // A magnetic heading in 1970 (the fixture's times): no declination, so no true bearing. Log a has
  // a stretch for each of the three durations, b (two rows) for the first two.
  ResidentSession session = load_session({value_log("a", "hdg_mag", {10, 20, 30, 40}), value_log("b", "hdg_mag", {1, 2})});
  define_value(session, value_definition("hdg_mag", "deg", true));
  // Rows lie a second apart, so two rows fill 1 s but not 2 s; that makes 3 + 2 = 5 attempted
  // conversions.
  SegmentsWindowRequest request = segments_window_request({0, 1, 2});
  request.metric_key = "hdg_mag";
  const SegmentsWindowPayload p = build_ok(session, request);
  std::vector<std::string> warned;
  for (const SessionDiagnostic& d : p.diagnostics) {
    EXPECT_EQ(d.code, "bearing_conversion_unavailable");
    // The warning names its log in query_id; a missing id becomes an empty string and fails the
    // comparison below.
    warned.push_back(d.query_id.value_or(""));
  }
  EXPECT_EQ(warned, (std::vector<std::string>{"a", "a", "a", "b", "b"}));
  // A stretch that was found but could not be converted does not count as selected.
  EXPECT_EQ(p.selected_segment_count, 0u);
  EXPECT_EQ(p.empty_reason, "no_selected_segments");
}

TEST(SegmentsWindow, empty_reasons_in_order) {
  struct Case {
    const char* name;
    std::vector<std::string> logs;
    std::string key;
    bool hide_a = false;
    std::string reason;
  };
  // Several cases would also fail a later test, which shows the order: the hidden log and the one
  // without heel are too short for 30 s as well, yet report the earlier reason.
  const Case cases[] = {
      {"no open logs", {}, "sog", false, "no_open_logs"},
      {"hidden", {value_log("a", "sog", {1})}, "sog", true, "no_visible_logs"},
      {"no metric", {value_log("a", "sog", {1})}, "heel", false, "value_unavailable"},
      {"too short for the duration", {value_log("a", "sog", {1, 2})}, "sog", false, "no_selected_segments"},
  };
  for (const Case& c : cases) {
    ResidentSession session = load_session(c.logs);
    SegmentsWindowRequest request = segments_window_request({30});
    // The default sort on duration 0 does not fit a list holding only 30 s; sorting by boat needs
    // no duration.
    request.sort = {"boat", std::nullopt, "asc"};
    request.metric_key = c.key;
    if (c.hide_a) request.fleet_role_scope.assignments.push_back({"a", FleetRole::hidden});
    // Having nothing to show is not a refusal: build_ok expects a payload that carries the reason.
    EXPECT_EQ(build_ok(session, request).empty_reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace bw::core

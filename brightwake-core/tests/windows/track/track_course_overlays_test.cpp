// Course overlays from annotations: line keys to three decimals, gate ids by position, offset
// episodes by algorithm, time window and id, and the reach-start mark.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/offset_marks/offset_mark_records.h"
#include "brightwake/core/windows/track/overlays/track_course_overlays.h"
#include "brightwake/json/record.h"
#include "selection/selection_test_support.h"

namespace bw::core {
namespace {

using testing::json_of;

// The log id matters to the gate test, where a gate without a usable id is keyed by log id and
// position.
ResidentLog annotated_log(std::string key, std::string_view value) {
  ResidentLog log;
  log.log_id = "L7";
  log.annotations.push_back({std::move(key), json_of(value)});
  return log;
}

std::vector<std::string> keys_and_labels(const std::vector<TrackSceneLine>& overlays) {
  std::vector<std::string> out;
  for (const TrackSceneLine& o : overlays) out.push_back(o.kind + "|" + o.label);
  return out;
}

TEST(TrackCourseOverlays, lines_need_four_finite_coordinates_and_repeat_only_once) {
  // Points are latitude and longitude around 50, 10, with 1000 m per degree of longitude and 2000
  // m per degree of latitude. Longitude 10.0125 thus becomes x = 12.5, and latitude 50.001 becomes
  // y = 2.
  const TrackLocalPlane projection{50, 10, 1000, 2000};
  std::vector<TrackSceneLine> overlays;
  TrackOverlayKeys keys;
  push_line_overlay(overlays, keys, "start", "Start line", {50.0, std::nullopt}, {50.001, 10.001}, 5.0, projection);
  EXPECT_TRUE(overlays.empty());
  push_line_overlay(overlays, keys, "start", "Start line", {50.0, 10.0125}, {50.001, 10.001}, 5.0, projection);
  // The tiny shift moves x to 12.50001, which still rounds to 12.500 in the key. The line counts
  // as a repeat, and the first one keeps its timestamp of 5 rather than 6.
  push_line_overlay(overlays, keys, "start", "Start line", {50.0, 10.01250001}, {50.001, 10.001}, 6.0, projection);
  // The kind is part of the key, so a finish line on the same coordinates is kept.
  push_line_overlay(overlays, keys, "finish", "Finish line", {50.0, 10.0125}, {50.001, 10.001}, std::nullopt, projection);
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(keys.count("start:12.500:0.000:1.000:2.000"), 1u);
  EXPECT_EQ(overlays[0].timestamp_ms, 5.0);
  EXPECT_NEAR(overlays[0].a_x, 12.5, 1e-9);
  EXPECT_NEAR(overlays[0].b_y, 2, 1e-9);
  EXPECT_EQ(overlays[1].kind, "finish");
}

TEST(TrackCourseOverlays, gates_are_keyed_by_their_id_or_their_position) {
  // Of the five entries two survive. The second has a text coordinate, the fourth repeats the id g
  // although its marks differ, and the last is not an object.
  const ResidentLog log = annotated_log("gateDetection", R"({"events":[
      {"eventId":"g","portMark":{"x":0,"y":1},"starboardMark":{"x":2,"y":3},"clusterTs":70,"biasMeters":-4.5},
      {"portMark":{"x":0,"y":1},"starboardMark":{"x":2,"y":"3"}},
      {"eventId":"  ","portMark":{"x":5,"y":1},"starboardMark":{"x":6,"y":3}},
      {"eventId":"g","portMark":{"x":9,"y":9},"starboardMark":{"x":9,"y":9}},
      7]})");
  std::vector<TrackSceneLine> overlays;
  TrackOverlayKeys keys;
  collect_gate_bias_overlays(overlays, keys, log);
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(overlays[0].bias_meters, -4.5);
  EXPECT_EQ(overlays[0].timestamp_ms, 70);
  EXPECT_EQ(overlays[0].label, "Gate bias");
  EXPECT_EQ(overlays[1].a_x, 5);
  EXPECT_FALSE(overlays[1].timestamp_ms);
  // The blank id falls back to the position in the whole events list. The rejected entry before it
  // still counts, which makes it 2 and not 1.
  EXPECT_EQ(keys, (TrackOverlayKeys{"gate:g", "gate:L7:2"}));
  // Events that are not a list add nothing and leave the overlays already collected in place.
  collect_gate_bias_overlays(overlays, keys, annotated_log("gateDetection", R"({"events":{}})"));
  EXPECT_EQ(overlays.size(), 2u);
}

// Builds one stored search: an episode written through its contract with the algorithm name added
// to the object. The centre is the midpoint of start and end, and the applied flag also picks the
// status of the first mark, Manual or Detected.
std::string search_text(const std::string& id, bool applied, double start, double end, const char* algorithm,
                        double wind_deg = 90) {
  Episode e;
  e.id = id;
  e.center_ts = (start + end) / 2;
  e.start_ts = start;
  e.end_ts = end;
  e.wind_deg = wind_deg;
  e.ww_mark = {10, 20, applied ? "Manual" : "Detected", 1};
  e.offset_mark = {30, 40, "Guessed", 1};
  e.applied = applied;
  json::Value value = json::contract_to_value(e);
  value.as_object().insert("algorithm", json::Value(algorithm));
  return json::write_contract_compact(value);
}

TEST(TrackCourseOverlays, offset_episodes_in_the_window_give_two_marks_and_a_connector) {
  // Only e1 and e2 can be drawn: the second e1 repeats an id, e3 has another algorithm, and the
  // last entry lacks the rest of an episode's fields.
  const std::string searches = "[" + search_text("e1", false, 100, 200, "joint_offset_v1") + "," +
                               search_text("e1", false, 100, 200, "joint_offset_v1") + "," +
                               search_text("e2", true, 300, 400, "joint_offset_v1", 0) + "," +
                               search_text("e3", true, 500, 600, "other") + "," +
                               R"({"algorithm":"joint_offset_v1","id":"broken"})" + "]";
  const ResidentLog log = annotated_log("offsetLegOverlay", R"({"searches":)" + searches + "}");
  const struct {
    std::optional<double> from, to;
    std::vector<std::string> overlays;
  } cases[] = {
      {{},
       {},
       {"offset_detected|Suggestion \xC2\xB7 WW \xC2\xB7 Detected", "offset_guessed|Suggestion \xC2\xB7 OFFSET \xC2\xB7 Guessed",
        "offset_connector|", "offset_manual|WW \xC2\xB7 Manual", "offset_guessed|OFFSET \xC2\xB7 Guessed", "offset_connector|"}},
      {{}, 300.0, {"offset_detected|Suggestion \xC2\xB7 WW \xC2\xB7 Detected",
                   "offset_guessed|Suggestion \xC2\xB7 OFFSET \xC2\xB7 Guessed", "offset_connector|",
                   "offset_manual|WW \xC2\xB7 Manual", "offset_guessed|OFFSET \xC2\xB7 Guessed", "offset_connector|"}},
      {201.0, {}, {"offset_manual|WW \xC2\xB7 Manual", "offset_guessed|OFFSET \xC2\xB7 Guessed", "offset_connector|"}},
      {{}, 299.0, {"offset_detected|Suggestion \xC2\xB7 WW \xC2\xB7 Detected",
                   "offset_guessed|Suggestion \xC2\xB7 OFFSET \xC2\xB7 Guessed", "offset_connector|"}},
  };
  for (const auto& c : cases) {
    TrackWindowRequest request;
    // The window stays unset when a case has no bounds, so the first case covers a request without
    // any time window.
    if (c.from || c.to) request.time_window = TrackWindowTimeWindow{c.from, c.to};
    std::vector<TrackSceneLine> overlays;
    // The keys must start empty for each case, since ids left from an earlier one would suppress
    // the same episodes here.
    TrackOverlayKeys keys;
    push_offset_suggestion_overlays(log, request, keys, overlays);
    EXPECT_EQ(keys_and_labels(overlays), c.overlays);
  }
  std::vector<TrackSceneLine> overlays;
  TrackOverlayKeys keys;
  push_offset_suggestion_overlays(log, {}, keys, overlays);
  // Wind from 90 degrees: the stroke points one metre east; from 0, one metre north.
  EXPECT_NEAR(overlays[0].b_x, 11, 1e-9);
  EXPECT_NEAR(overlays[0].b_y, 20, 1e-9);
  EXPECT_NEAR(overlays[3].b_x, 10, 1e-9);
  EXPECT_NEAR(overlays[3].b_y, 21, 1e-9);
  // Each episode gives its two marks and then the connector, so index 2 joins (10, 20) to (30, 40)
  // for e1 and index 3 starts e2. The timestamp is the episode's centre, (100 + 200) / 2 = 150.
  EXPECT_EQ(overlays[2].a_x, 10);
  EXPECT_EQ(overlays[2].b_y, 40);
  EXPECT_EQ(overlays[2].timestamp_ms, 150);
}

// A status read back from an annotation is lower-cased whole, letters beyond ASCII included.
TEST(TrackCourseOverlays, offset_mark_kinds_lower_case_the_whole_status) {
  Episode e;
  e.id = "e1";
  e.applied = true;
  // The status holds É as the bytes C3 89, which must become C3 A9 in the kind. Lower-casing ASCII
  // letters alone would leave those bytes as they are. The label keeps the status as written.
  e.ww_mark = {10, 20, "D\xC3\x89TECT\xC3\x89", 1};
  e.offset_mark = {30, 40, "Guessed", 1};
  json::Value value = json::contract_to_value(e);
  value.as_object().insert("algorithm", json::Value("joint_offset_v1"));
  const ResidentLog log =
      annotated_log("offsetLegOverlay", R"({"searches":[)" + json::write_contract_compact(value) + "]}");
  std::vector<TrackSceneLine> overlays;
  TrackOverlayKeys keys;
  push_offset_suggestion_overlays(log, {}, keys, overlays);
  // Stops the test here on a wrong count, because the lines below index into the list.
  ASSERT_EQ(overlays.size(), 3u);
  EXPECT_EQ(overlays[0].kind, "offset_d\xC3\xA9tect\xC3\xA9");
  EXPECT_EQ(overlays[0].label, "WW \xC2\xB7 D\xC3\x89TECT\xC3\x89");
  EXPECT_EQ(overlays[1].kind, "offset_guessed");
}

TEST(TrackCourseOverlays, the_reach_start_mark_needs_a_finite_point) {
  const struct {
    const char* text;
    std::optional<ReachStartM1> mark;
  } cases[] = {
      {R"({"x":1,"y":2.5,"source":"  ","manual":"true"})", ReachStartM1{"auto", 1, 2.5, false}},
      {R"({"x":1,"y":2,"source":" user ","manual":true})", ReachStartM1{" user ", 1, 2, true}},
      {R"({"x":1})", std::nullopt},
      {R"({"x":1,"y":"2"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_reach_start_m1(annotated_log("reachStartM1", c.text)), c.mark) << c.text;
  EXPECT_FALSE(read_reach_start_m1(ResidentLog{}).has_value());
}

}  // namespace
}  // namespace bw::core

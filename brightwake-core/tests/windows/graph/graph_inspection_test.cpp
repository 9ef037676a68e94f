// The graph cursor: request checks, values between samples (bearings the short way round), held
// values for the video window, positions, summaries, stepping and the prepared-data cache.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/graph/graph_inspection.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::load_session;
using testing::session_log;

// Fills in a request whose contract fields are valid, so a test controls the outcome through the
// times and keys it passes. The speed unit and bearing reference have to be set here because the
// request has no defaults for them. The id 7 is echoed in the result and compared later.
GraphInspectionRequest inspection_request(std::vector<double> times, std::vector<std::string> keys) {
  GraphInspectionRequest r;
  r.contract_name = std::string(kGraphInspectionRequestContract);
  r.contract_version = 1;
  r.request_id = 7;
  r.timestamps_ms = std::move(times);
  r.metric_keys = std::move(keys);
  r.speed_unit = "kn";
  r.bearing_reference = "true";
  return r;
}

// Keeps the order of the diagnostics, so comparing the returned list checks their sequence as well
// as which checks failed.
std::vector<std::string> inspection_codes(const CoreError& e) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : e) out.push_back(d.code);
  return out;
}

TEST(GraphInspection, request_checks_collect_every_failure_in_table_order) {
  // 65 timestamps are one more than the limit of 64. They are all finite, so the count alone trips
  // the check.
  GraphInspectionRequest r = inspection_request(std::vector<double>(65, 1.0), {"sog"});
  // The reference is compared with case: "True" is refused where "true" passes.
  r.bearing_reference = "True";
  // Three scales go in, a zero, an infinity and 2e9, yet the expected codes hold the display scale
  // code once: the map gets a single diagnostic, not one per entry.
  r.metric_display_scales = {{"a", 0}, {"b", std::numeric_limits<double>::infinity()}, {"c", 2e9}};
  auto refused = validate_graph_inspection_request(r);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(inspection_codes(refused.error()),
            (std::vector<std::string>{"graph_inspection_timestamps", "graph_inspection_display_scale",
                                      "graph_inspection_bearing"}));
  EXPECT_EQ(refused.error()[0].message, "Graph inspection requires 1 to 64 finite timestamps");

  // The list has two keys, but keys made of punctuation alone normalise to nothing, so it counts
  // as empty. The NaN window is reported first, again in table order.
  GraphInspectionRequest punctuation = inspection_request({1.0}, {"--", "??"});
  punctuation.smoothing.window_seconds = std::nan("");
  auto empty = validate_graph_inspection_request(punctuation);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(inspection_codes(empty.error()),
            (std::vector<std::string>{"graph_inspection_smoothing", "graph_inspection_metrics"}));
  EXPECT_EQ(empty.error()[1].message, "Graph inspection metrics must contain at least one non-empty key");

  // A NaN time is refused even though the keys are good. With a finite time the same three
  // spellings pass and fold into the single key "sog", which is what the check returns on success.
  auto keys = validate_graph_inspection_request(inspection_request({std::nan("")}, {"SOG", "sog", "Sog"}));
  ASSERT_FALSE(keys.ok());
  keys = validate_graph_inspection_request(inspection_request({1.0}, {"SOG", "sog", "Sog"}));
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(*keys, (std::vector<std::string>{"sog"}));

}

TEST(GraphInspection, reader_requires_the_speed_unit_and_bearing_reference) {
  // Unlike the other window requests, neither has a default: the array form needs nine elements.
  struct Case {
    const char* text;
    const char* error;  // empty: read
  };
  // The column in each expected error is the length of the whole text, closing bracket included:
  // the array of eight elements is 32 characters long and fails at column 32. Changing a text
  // therefore means changing its column. The 12 in the length message is the full number of
  // fields, not the nine that suffice.
  const Case cases[] = {
      {R"({"contractName":"c","contractVersion":1,"requestId":1,"timestampsMs":[1],"metricKeys":["sog"],"smoothing":{},"speedUnit":"kmh","bearingReference":"true"})",
       ""},
      {R"({"contractName":"c","contractVersion":1,"requestId":1,"timestampsMs":[1],"metricKeys":["sog"],"smoothing":{},"bearingReference":"true"})",
       "missing field `speedUnit` at line 1 column 135"},
      {R"({"contractName":"c","contractVersion":1,"requestId":1,"timestampsMs":[1],"metricKeys":["sog"],"bearingReference":"true"})",
       "missing field `smoothing` at line 1 column 120"},
      {R"({"contractName":"c","contractVersion":1,"requestId":1,"timestampsMs":[1],"metricKeys":["sog"],"smoothing":{},"speedUnit":"kn"})",
       "missing field `bearingReference` at line 1 column 126"},
      {R"(["c",1,1,[1],["sog"],{},{},"ms","magnetic"])", ""},
      {R"(["c",1,1,[1],["sog"],{},{},"ms"])",
       "invalid length 8, expected struct GraphInspectionRequest with 12 elements at line 1 column 32"},
      {R"(["c",1,1,[1],["sog"],{},{}])",
       "invalid length 7, expected struct GraphInspectionRequest with 12 elements at line 1 column 27"},
  };
  for (const Case& c : cases) {
    auto read = deserialize_graph_inspection_request(c.text);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
      EXPECT_FALSE(read->speed_unit.empty()) << c.text;
      // Fields left out of the text must come back unset rather than fail the read, in the object
      // form and in the array form alike.
      EXPECT_FALSE(read->focus_log_id.has_value()) << c.text;
      EXPECT_TRUE(read->metric_display_scales.empty()) << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

TEST(GraphInspection, values_between_samples_bearings_and_held_values) {
  // The second segment crosses north, from 350 to 10 degrees, and starts 19 s after the first one
  // ends.
  const std::vector<std::vector<GraphPoint>> segments = {{{0, 1}, {1000, 3}}, {{20000, 350}, {21000, 10}}};
  EXPECT_EQ(interpolated_value_at_time(segments, 500, false), 2.0);
  // A time exactly on a segment's last sample still has a value; 1500 lies between the two
  // segments and has none.
  EXPECT_EQ(interpolated_value_at_time(segments, 1000, false), 3.0);
  EXPECT_FALSE(interpolated_value_at_time(segments, 1500, false));
  // Halfway from 350 to 10 the short way round is 0. Plain interpolation would give 180, the
  // opposite direction.
  EXPECT_NEAR(*interpolated_value_at_time(segments, 20500, true), 0.0, 1e-9);

  // 6 s after a segment's last sample with the next 12 s later: nothing to interpolate, but held.
  const std::vector<std::vector<GraphPoint>> gap = {{{0, 1}, {1000, 4}}, {{19000, 9}, {20000, 9}}};
  const std::vector<GraphTimeDomain> ranges = {{0, 20000}};
  EXPECT_FALSE(interpolated_value_at_time(gap, 7000, false));
  // The sample at 1000 is 6 s old here and its value 4 still stands. At 12000 it is 11 s old and
  // is no longer held.
  EXPECT_EQ(held_value_at_time(gap, ranges, 7000), 4.0);
  EXPECT_FALSE(held_value_at_time(gap, ranges, 12000));
  EXPECT_FALSE(held_value_at_time(gap, ranges, 25000));  // outside every range
}

TEST(GraphInspection, answers_values_positions_summaries_and_stepping_and_reuses_the_prepared_data) {
  // Logs a and b carry sog and c does not, so one result shows both present and missing values.
  ResidentSession session = load_session({session_log("a", 4, {{"sog", "value", "f32", {1, 2, 3, 4}, {}}}),
                                          session_log("b", 4, {{"sog", "value", "f32", {5, 6, 7, 8}, {}}}),
                                          session_log("c", 4)});
  auto registry = std::make_shared<ValueRegistry>();
  ValueDefinition sog;
  sog.key = "sog";
  sog.abbreviation = "SOG";
  sog.units = "kn";
  sog.digits_show = 2;
  // The index holds the row's position in rows, so the 0 has to match the row pushed next.
  registry->key_index["sog"] = 0;
  registry->rows.push_back(sog);
  session.value_registry = std::move(registry);

  // The times fall between two samples, exactly on one, half a microsecond past it, and between
  // the first two. No log has a heel column.
  GraphInspectionRequest r = inspection_request({1500, 2000, 2000.0005, 500}, {"sog", "heel"});
  r.focus_log_id = "b";
  r.speed_unit = "kmh";
  auto result = build_graph_inspection_result(session, r);
  ASSERT_TRUE(result.ok()) << result.error().front().message;
  EXPECT_EQ(result->request_id, 7u);
  ASSERT_EQ(result->timestamps.size(), 4u);
  const GraphInspectionTimestampResult& at = result->timestamps[0];
  // Log c is listed although it has no value to show.
  ASSERT_EQ(at.logs.size(), 3u);
  const GraphInspectionMetricValue& a_sog = at.logs[0].values[0];
  // Halfway between 2 and 3 kn is 2.5 kn, which is 4.63 km/h.
  EXPECT_DOUBLE_EQ(*a_sog.value, 2.5 * 1.852);
  EXPECT_EQ(a_sog.formatted_value, "4.63");
  EXPECT_EQ(a_sog.label, "SOG");
  EXPECT_EQ(a_sog.unit, "km/h");
  EXPECT_EQ(at.logs[2].values[0].formatted_value, "-");  // no column
  ASSERT_TRUE(at.logs[0].position);
  // Positions are interpolated too, not snapped to the nearest sample.
  EXPECT_DOUBLE_EQ(at.logs[0].position->x, 1.5);
  EXPECT_NEAR(*at.logs[0].position->latitude, 10.0015, 1e-12);
  // Only sog has values in two logs; heel has none.
  ASSERT_EQ(at.summaries.size(), 1u);
  // The mean of 2.5 and 6.5 kn is 4.5 kn, or 8.334 km/h. The divisor is 2, so log c without a
  // value does not pull it down.
  EXPECT_DOUBLE_EQ(at.summaries[0].average, (2.5 + 6.5) / 2 * 1.852);
  EXPECT_EQ(at.navigation_log_id, "b");
  EXPECT_EQ(at.previous_valid_timestamp_ms, 1000.0);
  // On a sample, stepping leaves that sample out: from 2000 it goes to 1000 and 3000. From
  // 2000.0005 the sample at 2000 is already behind, so such a small offset is not rounded away.
  EXPECT_EQ(result->timestamps[1].previous_valid_timestamp_ms, 1000.0);
  EXPECT_EQ(result->timestamps[1].next_valid_timestamp_ms, 3000.0);
  EXPECT_EQ(result->timestamps[2].previous_valid_timestamp_ms, 2000.0);
  EXPECT_EQ(result->timestamps[2].next_valid_timestamp_ms, 3000.0);
  EXPECT_EQ(result->timestamps[3].previous_valid_timestamp_ms, 0.0);
  EXPECT_EQ(result->timestamps[3].next_valid_timestamp_ms, 1000.0);

  // Other timestamps and request id reuse the prepared data; another smoothing prepares it again.
  const auto prepared = session.graph_inspection_cache;
  r.timestamps_ms = {2500};
  r.request_id = 8;
  ASSERT_TRUE(build_graph_inspection_result(session, r).ok());
  EXPECT_EQ(session.graph_inspection_cache, prepared);
  // Smoothing changes the prepared values themselves, so keeping the old data here would answer
  // with the previous window's values.
  r.smoothing.window_seconds = 2;
  ASSERT_TRUE(build_graph_inspection_result(session, r).ok());
  EXPECT_NE(session.graph_inspection_cache, prepared);

  // The video window's logs: only those named, with held values.
  GraphInspectionRequest video = inspection_request({1500}, {"sog"});
  video.video_log_ids = std::vector<std::string>{"b"};
  auto held = build_graph_inspection_result(session, video);
  ASSERT_TRUE(held.ok());
  ASSERT_EQ(held->timestamps[0].logs.size(), 1u);
  // Log b has 6 at 1000 and 7 at 2000. Interpolation would give 6.5 at 1500; the held value stays
  // at 6.
  EXPECT_EQ(held->timestamps[0].logs[0].values[0].value, 6.0);
  EXPECT_TRUE(held->timestamps[0].summaries.empty());
}

}  // namespace
}  // namespace bw::core

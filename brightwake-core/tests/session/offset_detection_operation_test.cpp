// The offset detection operation on a resident session: its refusals, an empty query list, and a
// log without positions that is left out.
#include "brightwake/core/session/offset_detection_operation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../session/session_fixtures.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Runs offset detection on a small fixture session and checks which requests it refuses, what an
// accepted one answers, and how a request is read from JSON. Most tests take a valid request from
// this helper, change a few fields and pass it to run_offset_detection. The wind direction of 725
// degrees is deliberately outside one turn, being two turns plus 5, and the window of 15000 ms is
// the smallest accepted. The reading test leaves the session out and compares parsed requests with
// each other.
OffsetDetectionRequest detection_request(std::vector<OffsetDetectionQuery> queries) {
  OffsetDetectionRequest r;
  r.contract_name = std::string(kOffsetDetectionRequestContractName);
  r.contract_version = kOffsetDetectionRequestContractVersion;
  r.wind_deg = 725;
  r.window_ms = 15000;
  r.queries = std::move(queries);
  return r;
}

TEST(OffsetDetectionOperation, refuses_settings_duplicates_and_closed_logs) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  struct Case {
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*set)(OffsetDetectionRequest&);
    const char* message;
  };
  // The first two cases lie just outside the window limits: 14999.9 is refused where 15000 passes,
  // and 3600000.1 where 3600000 passes. The distance of -1e-300 shows that there is no tolerance
  // below zero. Only a is open in this session, so a query for b is refused.
  const std::vector<Case> cases = {
      {[](OffsetDetectionRequest& r) { r.window_ms = 14999.9; }, "Invalid offset detection contract or settings"},
      {[](OffsetDetectionRequest& r) { r.window_ms = 3600000.1; }, "Invalid offset detection contract or settings"},
      {[](OffsetDetectionRequest& r) { r.min_distance_m = -1e-300; }, "Invalid offset detection contract or settings"},
      {[](OffsetDetectionRequest& r) { r.contract_version = 2; }, "Invalid offset detection contract or settings"},
      {[](OffsetDetectionRequest& r) { r.wind_deg = NAN; }, "Invalid offset detection contract or settings"},
      {[](OffsetDetectionRequest& r) { r.queries = {{"a", "1", {}}, {"a", "1", {}}}; }, "Duplicate offset detection log"},
      {[](OffsetDetectionRequest& r) { r.queries = {{"b", "1", {}}}; }, "Offset detection log is not open"},
  };
  for (const Case& c : cases) {
    // Starts again from a valid request for each case, so the setter's change is the only fault.
    OffsetDetectionRequest r = detection_request({});
    c.set(r);
    auto refused = run_offset_detection(session, r);
    ASSERT_FALSE(refused.ok()) << c.message;
    // The count is fatal because the next lines read the first entry. All refusals share one code
    // and differ in message.
    ASSERT_EQ(refused.error().size(), 1u);
    EXPECT_EQ(refused.error()[0].code, "offset_detection_request");
    EXPECT_EQ(refused.error()[0].message, c.message);
  }
}

TEST(OffsetDetectionOperation, answers_the_algorithm_and_model_revision) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  OffsetDetectionRequest r = detection_request({});
  // The upper window limit is itself valid. Negative zero passes too, because it compares equal to
  // zero and so isn't below it.
  r.window_ms = 3600000;
  r.min_distance_m = -0.0;
  auto empty = run_offset_detection(session, r);
  ASSERT_TRUE(empty.ok()) << empty.error()[0].message;
  EXPECT_EQ(empty->revision, "joint_offset_v1");
  // The answer carries the session's model revision, so the expected number is taken from the
  // session and not written out.
  EXPECT_EQ(empty->model_revision, session.revisions.model_revision);
  EXPECT_TRUE(empty->episodes.empty());

  auto one = run_offset_detection(session, detection_request({{"a", "1", {3}}}));
  ASSERT_TRUE(one.ok());
  EXPECT_TRUE(one->episodes.empty());  // a straight track has no rounding
  const std::string text = json::write_contract_compact(*one);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
  // name, version and revision must open the text in that order.
  EXPECT_EQ(text.rfind(R"({"contractName":"BrightwakeOffsetDetectionResult","contractVersion":1,"revision":"joint_offset_v1")", 0), 0u)
      << text;
}

TEST(OffsetDetectionOperation, request_reads_its_fields_in_order_and_either_override_time_key) {
  // The same request in positional form, where the place of an element decides its field: wind 45,
  // window 60000, distance 50, applied, queries, overrides. Queries and overrides are arrays in
  // turn, so the pivot 4 sits two levels down.
  auto array = json::read_contract_from_text<OffsetDetectionRequest>(
      R"(["BrightwakeOffsetDetectionRequest",1,45,60000,50,true,[["a","r",[4]]],[["r","W",1,2,9]]])");
  ASSERT_TRUE(array.ok()) << array.error();
  ASSERT_EQ(array->queries.size(), 1u);
  EXPECT_EQ(array->queries[0].pivots, std::vector<std::uint64_t>{4});
  EXPECT_EQ(array->wind_deg, 45);
  EXPECT_TRUE(array->applied);
  // Members are matched by name here, so queries may come before windDeg. The result must equal
  // the positional one, with clusterTs filling the same field as the fifth element of an override.
  auto object = json::read_contract_from_text<OffsetDetectionRequest>(
      R"({"contractName":"BrightwakeOffsetDetectionRequest","contractVersion":1,"queries":[{"logId":"a","raceKey":"r","pivots":[4]}],)"
      R"("windDeg":45,"windowMs":60000,"minDistanceM":50,"applied":true,"overrides":[{"raceKey":"r","markType":"W","x":1,"y":2,"clusterTs":9}]})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(*object, *array);
  // Seven elements leave the overrides empty; the first field missing in the record's order is the
  // one named.
  auto seven = json::read_contract_from_text<OffsetDetectionRequest>(
      R"(["BrightwakeOffsetDetectionRequest",1,45.0,60000.0,0.0,false,[]])");
  ASSERT_TRUE(seven.ok()) << seven.error();
  EXPECT_TRUE(seven->overrides.empty());
  // The object lacks several fields but is refused for windDeg, the first of them. The array with
  // six elements stops one short of the seven accepted above, and its message still speaks of
  // eight.
  const char* refused[][2] = {
      {R"({"contractName":"BrightwakeOffsetDetectionRequest","contractVersion":1})", "missing field `windDeg`"},
      {R"(["BrightwakeOffsetDetectionRequest",1,45.0,60000.0,0.0,false])",
       "invalid length 6, expected struct OffsetDetectionRequest with 8 elements"},
  };
  for (const auto& [text, message] : refused) {
    auto r = json::read_contract_from_text<OffsetDetectionRequest>(text);
    ASSERT_FALSE(r.ok()) << text;
    // Cuts off the position that follows the message, so the expected text doesn't depend on line
    // and column. Without such a suffix the whole message is compared.
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line ")), message) << text;
  }
}

TEST(OffsetDetectionOperation, passes_an_override_at_any_time_to_the_detection) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  OffsetDetectionRequest r = detection_request({{"a", "1", {3}}});
  // Both times lie far beyond the 8.64e15 ms that bounds the times of a mutation request. This
  // operation sets no such limit on an override: the request is accepted and the straight track
  // still yields no episode.
  r.overrides = {{"1", "W", 0, 0, 1e17}, {"1", "O", 0, 0, -1e300}};
  auto answered = run_offset_detection(session, r);
  ASSERT_TRUE(answered.ok()) << answered.error()[0].message;
  EXPECT_TRUE(answered->episodes.empty());
}

}  // namespace
}  // namespace bw::core

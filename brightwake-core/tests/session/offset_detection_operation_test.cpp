// The offset detection operation on a resident session: its refusals, an empty query list, and a
// log without positions that is left out.
#include "brightwake/core/session/offset_detection_operation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../session/session_fixtures.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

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
    void (*set)(OffsetDetectionRequest&);
    const char* message;
  };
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
    OffsetDetectionRequest r = detection_request({});
    c.set(r);
    auto refused = run_offset_detection(session, r);
    ASSERT_FALSE(refused.ok()) << c.message;
    ASSERT_EQ(refused.error().size(), 1u);
    EXPECT_EQ(refused.error()[0].code, "offset_detection_request");
    EXPECT_EQ(refused.error()[0].message, c.message);
  }
}

TEST(OffsetDetectionOperation, answers_the_algorithm_and_model_revision) {
  ResidentSession session = testing::load_session({testing::session_log("a", 10)});
  OffsetDetectionRequest r = detection_request({});
  r.window_ms = 3600000;
  r.min_distance_m = -0.0;
  auto empty = run_offset_detection(session, r);
  ASSERT_TRUE(empty.ok()) << empty.error()[0].message;
  EXPECT_EQ(empty->revision, "joint_offset_v1");
  EXPECT_EQ(empty->model_revision, session.revisions.model_revision);
  EXPECT_TRUE(empty->episodes.empty());

  auto one = run_offset_detection(session, detection_request({{"a", "1", {3}}}));
  ASSERT_TRUE(one.ok());
  EXPECT_TRUE(one->episodes.empty());  // a straight track has no rounding
  const std::string text = json::write_contract_compact(*one);
  EXPECT_EQ(text.rfind(R"({"contractName":"BrightwakeOffsetDetectionResult","contractVersion":1,"revision":"joint_offset_v1")", 0), 0u)
      << text;
}

}  // namespace
}  // namespace bw::core

// The statistics window operations: each refusal under its host code, and a payload on a session.
#include "brightwake/host/session/statistics_window_operations.h"

#include <gtest/gtest.h>

#include "../../../brightwake-core/tests/session/session_fixtures.h"

namespace bw::host {
namespace {

using Operation = HostResult<std::string> (*)(ResidentSlot&, std::string_view, Executor&);

// One table drives the three operations through the same four calls, which works because they
// share the signature that Operation names. Each case must meet the refusals in turn, no session,
// unreadable text, wrong version, before its valid request is answered.
TEST(StatisticsWindowOperations, refusals_and_payloads_of_segments_distribution_and_boxplot) {
  struct Case {
    const char* name;
    Operation operation;
    const char* request;
    const char* wrong_version;
    const char* answer_part;
  };
  // The distribution request is at contract version 2 and the other two at 1, so its refused text
  // carries 1 where theirs carry 2. Apart from that number, request and wrong_version are the same
  // text.
  const Case cases[] = {
      {"segments", &build_segments_window_payload,
       R"({"contractName":"BrightwakeSegmentsWindowRequest","contractVersion":1,"metricKey":"sog","mode":"max","durationSeconds":[0],"sort":{"kind":"boat","direction":"asc"}})",
       R"({"contractName":"BrightwakeSegmentsWindowRequest","contractVersion":2,"metricKey":"sog","mode":"max","durationSeconds":[0],"sort":{"kind":"boat","direction":"asc"}})",
       R"("contractName":"BrightwakeSegmentsWindowPayload")"},
      {"distribution", &build_distribution_window_payload,
       R"({"contractName":"BrightwakeDistributionWindowRequest","contractVersion":2,"metricKey":"sog","resolutionMode":"auto"})",
       R"({"contractName":"BrightwakeDistributionWindowRequest","contractVersion":1,"metricKey":"sog","resolutionMode":"auto"})",
       R"("contractName":"BrightwakeDistributionWindowPayload")"},
      {"boxplot", &build_boxplot_window_payload,
       R"({"contractName":"BrightwakeBoxplotWindowRequest","contractVersion":1,"metricKeys":["sog"]})",
       R"({"contractName":"BrightwakeBoxplotWindowRequest","contractVersion":2,"metricKeys":["sog"]})",
       R"("contractName":"BrightwakeBoxplotWindowPayload")"},
  };
  for (const Case& c : cases) {
    // The request is the valid one, so the empty slot is the only ground for refusal.
    ResidentSlot empty;
    auto not_loaded = c.operation(empty, c.request, sequential_executor());
    ASSERT_FALSE(not_loaded.ok()) << c.name;
    EXPECT_EQ(not_loaded.error().code, "session_not_loaded") << c.name;

    // A fresh slot for each case keeps one operation's state from reaching the next.
    ResidentSlot slot;
    ASSERT_TRUE(load_snapshot(slot, core::testing::session_snapshot({core::testing::session_log("a", 3)})).ok());
    auto broken = c.operation(slot, "{", sequential_executor());
    ASSERT_FALSE(broken.ok()) << c.name;
    EXPECT_EQ(broken.error().code, "invalid_json") << c.name;
    // This text is well-formed JSON, so the refusal comes as core_rejected and not as
    // invalid_json.
    auto rejected = c.operation(slot, c.wrong_version, sequential_executor());
    ASSERT_FALSE(rejected.ok()) << c.name;
    EXPECT_EQ(rejected.error().code, "core_rejected") << c.name;
    auto answered = c.operation(slot, c.request, sequential_executor());
    ASSERT_TRUE(answered.ok()) << c.name;
    EXPECT_NE(answered->find(c.answer_part), std::string::npos) << c.name;
    // Having no values to show is still a success: the reason travels inside the payload.
    EXPECT_NE(answered->find(R"("emptyReason":"value_unavailable")"), std::string::npos) << c.name << *answered;
  }
}

}  // namespace
}  // namespace bw::host

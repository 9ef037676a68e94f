// Calculation timing profile: accounting kinds, the remainder and the exact profile text.
#include "brightwake/core/calculation_timing/calculation_timing.h"

#include <gtest/gtest.h>

#include <limits>

namespace bw::core {
namespace {

// Checks that timed stages become one debug diagnostic whose message is a JSON profile, and that
// durations convert to milliseconds. Stages keep their order while the keys in each object are
// sorted. Only some accounting kinds count towards accountedMs: here the inclusive 10 ms is listed
// but not added, so 4 - 2.5 leaves 1.5 unattributed.
TEST(CalculationTiming, writes_the_profile_with_sorted_keys) {
  std::vector<CalculationTimingEntry> stages;
  stages.push_back(new_calculation_timing_entry("derived_value", {"sog_travel"}, "log-1", 1200, 2.5, "exclusive"));
  stages.push_back(new_calculation_timing_entry("kernel", {}, std::nullopt, 0, 10, "inclusive"));
  const SessionDiagnostic d = record_wind_operation_timing("computeAutoDerived", 4, std::move(stages));
  EXPECT_EQ(d.level, "debug");
  EXPECT_EQ(d.code, "wind_calculation_profile");
  EXPECT_FALSE(d.query_id.has_value());
  EXPECT_EQ(d.message,
            "{\"accountedMs\":2.5,\"contractName\":\"BrightwakeWindOperationTiming\",\"contractVersion\":1,"
            "\"operation\":\"computeAutoDerived\",\"stages\":["
            "{\"accounting\":\"exclusive\",\"durationMs\":2.5,\"logId\":\"log-1\",\"rows\":1200,"
            "\"stage\":\"derived_value\",\"values\":[\"sog_travel\"]},"
            "{\"accounting\":\"inclusive\",\"durationMs\":10.0,\"logId\":null,\"rows\":0,\"stage\":\"kernel\","
            "\"values\":[]}],\"totalMs\":4.0,\"unattributedMs\":1.5}");
}

TEST(CalculationTiming, counts_only_exact_counted_kinds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> stages;  // accounting, duration
    double total;
    const char* accounted;
    // The remainder is total minus accounted, held at zero or above: 7 - 6 = 1, while 7 - 9 gives
    // 0.0. A NaN sum is written as null and also leaves 0.0. With nothing counted the sum is -0.0,
    // which keeps its sign in the text. Kinds match by exact spelling, so "Exclusive" is not
    // counted.
    const char* unattributed;
  } cases[] = {
      {"empty", {}, 7, "-0.0", "7.0"},
      {"uncounted kinds", {{"inclusive", 1}, {"cached", 2}, {"skipped", 3}, {"Exclusive", 4}}, 7, "-0.0", "7.0"},
      {"counted kinds", {{"step", 1}, {"shared", 2}, {"exclusive", 3}}, 7, "6.0", "1.0"},
      {"over the total", {{"exclusive", 9}}, 7, "9.0", "0.0"},
      {"not finite", {{"exclusive", nan}}, 7, "null", "0.0"},
      {"negative total", {}, -1, "-0.0", "0.0"},
  };
  for (const auto& c : cases) {
    std::vector<CalculationTimingEntry> stages;
    for (auto [kind, ms] : c.stages) stages.push_back(new_calculation_timing_entry("s", {}, std::nullopt, 0, ms, kind));
    const std::string m = record_wind_operation_timing("op", c.total, std::move(stages)).message;
    SCOPED_TRACE(c.name);
    EXPECT_NE(m.find(std::string("\"accountedMs\":") + c.accounted + ","), std::string::npos) << m;
    // The closing brace ends the number, so a longer value cannot match by its prefix. It also
    // relies on unattributedMs sorting last among the keys.
    EXPECT_NE(m.find(std::string("\"unattributedMs\":") + c.unattributed + "}"), std::string::npos) << m;
  }
}

TEST(CalculationTiming, converts_monotonic_durations_to_milliseconds) {
  using namespace std::chrono;
  // 500000 ns is half a millisecond, so the fraction must survive: 2000 + 0.5.
  EXPECT_DOUBLE_EQ(duration_ms(seconds(2) + nanoseconds(500000)), 2000.5);
  EXPECT_EQ(duration_ms(steady_clock::duration::zero()), 0.0);
}

}  // namespace
}  // namespace bw::core

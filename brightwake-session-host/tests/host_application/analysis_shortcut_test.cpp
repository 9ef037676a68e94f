// The analysis shortcuts: which keys apply, what each plans, and the plan as an effect.
#include "brightwake/host/host_application/analysis_shortcut.h"

#include <gtest/gtest.h>

#include "brightwake/json/writer.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::dispatched_effects;
using testing::loaded_with_open_logs;

TEST(AnalysisShortcut, keys_and_what_they_plan) {
  for (const char* key : {"R", "rr", ""}) {
    auto refused = plan_analysis_shortcut(key, false, false, false, false);
    ASSERT_FALSE(refused.ok()) << key;
    EXPECT_EQ(refused.error(), "unsupported analysis shortcut");
  }
  EXPECT_EQ(*plan_analysis_shortcut("r", false, true, true, true), AnalysisShortcutPlan{});

  auto clear = plan_analysis_shortcut("c", true, true, true, true);
  EXPECT_TRUE(clear->handled && clear->dismiss_filters && !clear->recompute_wind);
  EXPECT_FALSE(clear->percentile_coloring_enabled);
  EXPECT_EQ(json::to_compact(clear->filter_patch), R"({"maneuvers":"nofilter","roundings":"nofilter"})");

  EXPECT_EQ(plan_analysis_shortcut("c", true, false, true, true)->percentile_coloring_enabled, false);
  EXPECT_EQ(plan_analysis_shortcut("c", true, false, true, false)->percentile_coloring_enabled, true);
  EXPECT_FALSE(plan_analysis_shortcut("c", true, false, false, true)->handled);
}

TEST(AnalysisShortcutCommands, reset_plan_as_written) {
  HostApplication host = loaded_with_open_logs({"a"});
  EXPECT_EQ(dispatched_effects(host, {{"type", "plan-analysis-shortcut"},
                                      {"key", "r"},
                                      {"hasOpenLogs", true},
                                      {"filtersForeground", false},
                                      {"trackVisible", true},
                                      {"percentileColoringEnabled", false}}),
            R"([{"type":"analysis-shortcut-planned","plan":{"contractName":"BrightwakeAnalysisShortcutPlan",)"
            R"("contractVersion":1,"handled":true,"filterPatch":{"commonPolarEnabled":false,)"
            R"("commonPolarSliderPct":25.0,"legs":"both","logMoments":[],"maneuvers":"nofilter",)"
            R"("polarSpeedFilters":[],"polarStat":"off","raceLegsOnly":false,"roundingSide":"both",)"
            R"("roundings":"nofilter","sailGpInRaceOnly":false,"sailGpMode":"none","selectedRace":"all",)"
            R"("tacks":"both","valueFilters":[]},"percentileColoringEnabled":null,"recomputeWind":true,)"
            R"("dismissFilters":true}}])");
}

}  // namespace
}  // namespace bw::host

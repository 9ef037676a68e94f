// The handlers' shared operations: stacking order and the phone split's ratio and bounds.
#include "brightwake/host/host_application/host_command_operations.h"

#include <gtest/gtest.h>

#include <limits>

#include "brightwake/json/reader.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::loaded_with_open_logs;

// Pins down the helpers that command handlers share: ratio normalization, the phone split's
// bounds, stacking order, pane checks and the catalog revision reader. The ratio and bounds tests
// copy the loaded registry and overwrite the ranges they need, so their numbers do not depend on
// the registry's defaults. Recomputing a presentation works in place on the runtime state and
// needs one seeded there first.
TEST(HostCommandOperations, snaps_clamps_and_rounds_split_ratios) {
  HostApplication host = loaded_with_open_logs({});
  WorkspaceRegistry registry = *host.registry;
  registry.phone_two_view_workspace.ratio_range = {0.2, 0.8};
  registry.phone_two_view_workspace.snap_ratios = {0.5, 0.33};
  // In order: 0.52 and 0.31 lie 0.02 from a snap ratio and take it, 0.3 lies 0.03 from 0.33 and
  // stays, 0.123456 is raised to the range's 0.2, and 0.61234 is rounded to four decimals.
  const std::pair<double, double> cases[] = {{0.52, 0.5}, {0.31, 0.33}, {0.3, 0.3}, {0.123456, 0.2}, {0.61234, 0.6123}};
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    auto ratio = normalize_phone_split_ratio(registry, given);
    ASSERT_TRUE(ratio.ok());
    EXPECT_EQ(*ratio, expected);
  }
  // Infinity is refused outright instead of being clamped to 0.8.
  EXPECT_EQ(normalize_phone_split_ratio(registry, std::numeric_limits<double>::infinity()).error(),
            "phone split ratio must be finite");
}

TEST(HostCommandOperations, phone_split_bounds_follow_the_usable_extent) {
  HostApplication host = loaded_with_open_logs({});
  WorkspaceRegistry registry = *host.registry;
  registry.phone_two_view_workspace.minimum_pane_extent = 200;
  registry.phone_two_view_workspace.ratio_range = {0.2, 0.8};
  host.state.snapshot.workspace.phone_two_view.portrait_ratio = 0.7;
  struct Case {
    double usable_extent;
    PhoneTwoViewPresentation expected;
  };
  // Two panes of 200 need 400, so 399 falls back to 0.5 throughout with the last flag set. At 400
  // the bounds 200/400 and 1 - 200/400 meet at 0.5, and at 1000 they are 0.2 and 0.8, which leave
  // the stored 0.7 alone.
  const Case cases[] = {
      {399, {"phone-portrait", 399, 0.5, 0.5, 0.5, true}},
      {400, {"phone-portrait", 400, 0.5, 0.5, 0.5, false}},
      {1000, {"phone-portrait", 1000, 0.7, 0.2, 0.8, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usable_extent);
    HostRuntimeState runtime;
    // Without a presentation the recompute must not create one.
    recompute_phone_split_presentation(registry, host.state.snapshot, runtime);
    EXPECT_FALSE(runtime.phone_two_view_presentation.has_value());
    runtime.phone_two_view_presentation = PhoneTwoViewPresentation{"phone-portrait", c.usable_extent};
    recompute_phone_split_presentation(registry, host.state.snapshot, runtime);
    EXPECT_EQ(*runtime.phone_two_view_presentation, c.expected);
  }
  // A registry range beyond what two panes allow: the bounds meet instead of crossing.
  registry.phone_two_view_workspace.ratio_range = {0.7, 0.75};
  HostRuntimeState runtime;
  // Here the panes allow 0.4 to 0.6, wholly below the registry's 0.7 to 0.75.
  runtime.phone_two_view_presentation = PhoneTwoViewPresentation{"phone-landscape", 500};
  recompute_phone_split_presentation(registry, host.state.snapshot, runtime);
  const PhoneTwoViewPresentation& p = *runtime.phone_two_view_presentation;
  EXPECT_EQ(p.minimum_ratio, p.maximum_ratio);
  EXPECT_EQ(p.effective_ratio, p.minimum_ratio);
}

TEST(HostCommandOperations, stacking_panes_and_readers) {
  HostApplication host = loaded_with_open_logs({});
  EXPECT_EQ(next_panel_z_index(host.state.snapshot), 5u);
  auto& profiles = host.state.snapshot.workspace.profiles;
  profiles["tablet-landscape"].panels["graph"].z_index = std::numeric_limits<std::uint32_t>::max();
  // The next index stays at the 32-bit maximum instead of wrapping to 0, which would send the
  // panel to the back.
  EXPECT_EQ(next_panel_z_index(host.state.snapshot), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(next_profile_z_index(profiles, "nowhere"), 1u);

  EXPECT_TRUE(require_phone_analysis_pane(*host.registry, "graph").ok());
  // A known surface that is no pane and an unknown surface get different refusals.
  EXPECT_EQ(require_phone_analysis_pane(*host.registry, "file_info").error(), "file_info is not a phone analysis pane");
  EXPECT_EQ(require_phone_analysis_pane(*host.registry, "time").error(), "unknown workspace surface time");

  struct Case {
    std::string text;
    std::optional<std::uint64_t> revision;
  };
  // Only a non-negative integer counts; 7.0 is not taken as 7.
  const Case cases[] = {{R"({"catalogRevision":7})", 7}, {R"({"catalogRevision":-1})", std::nullopt},
                        {R"({"catalogRevision":7.0})", std::nullopt}, {"{}", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(read_catalog_revision(*json::parse(c.text)), c.revision) << c.text;
}

}  // namespace
}  // namespace bw::host

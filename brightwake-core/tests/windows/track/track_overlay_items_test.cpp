// Overlay items: workspace marks and boundaries in the local plane, rounding cut labels and podium
// badges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/overlays/track_overlay_items.h"

namespace bw::core {
namespace {

// The origin is (50, 10). x is the second coordinate's offset times 1000 and y the first one's
// offset times 2000, so (50.5, 10.25) lands at x 250, y 1000.
const TrackLocalPlane kProjection{50, 10, 1000, 2000};

TEST(TrackOverlayItems, marks_take_label_or_name_and_a_trimmed_colour) {
  TrackWindowWorkspaceOverlays overlays;
  // A blank label falls back to the name, but a label with text keeps its spaces, as " RC " does.
  // Colours are trimmed, and an empty one gets the default. The NaN position drops Lost alone; the
  // rest keep their order.
  overlays.xml_marks = {{"Pin", "   ", "", 50.5, 10.25},
                        {"Boat", " RC ", " #123456 ", 51, 11},
                        {"Lost", "x", "", NAN, 10},
                        {"Last", "", "red", 50, 10}};
  const TrackWorkspaceItems items = build_workspace_items(kProjection, overlays);
  EXPECT_EQ(items.marks, (std::vector<TrackSceneMark>{{"xml-mark", "Pin", "#ffe16e", 250, 1000},
                                                      {"xml-mark", " RC ", "#123456", 1000, 2000},
                                                      {"xml-mark", "Last", "red", 0, 0}}));
}

TEST(TrackOverlayItems, boundaries_need_two_placed_points_and_a_valid_projection) {
  TrackWindowWorkspaceOverlays overlays;
  // Points that are not finite are dropped before the count: Zone keeps two of three and stays,
  // Thin keeps one and goes.
  overlays.xml_boundaries = {{"Zone", "", {{50, 10}, {NAN, 10}, {50.001, 10.002}}},
                             {"Thin", "blue", {{50, 10}, {50, INFINITY}, {NAN, 10}}}};
  overlays.xml_marks = {{"Pin", "", "", 50, 10}};
  const TrackWorkspaceItems items = build_workspace_items(kProjection, overlays);
  ASSERT_EQ(items.boundaries.size(), 1u);
  EXPECT_EQ(items.boundaries[0].label, "Zone");
  EXPECT_EQ(items.boundaries[0].color, "rgba(28,68,102,0.95)");
  ASSERT_EQ(items.boundaries[0].points.size(), 2u);
  EXPECT_EQ(items.boundaries[0].points[1].kind, "xml-boundary-point");
  EXPECT_NEAR(items.boundaries[0].points[1].x, 2, 1e-9);
  EXPECT_NEAR(items.boundaries[0].points[1].y, 2, 1e-9);
  // A zero or NaN scale empties the result, including Pin, whose own position is finite.
  for (const TrackLocalPlane bad : {TrackLocalPlane{50, 10, 0, 2000}, TrackLocalPlane{50, 10, 1000, NAN}}) {
    const TrackWorkspaceItems none = build_workspace_items(bad, overlays);
    EXPECT_TRUE(none.marks.empty());
    EXPECT_TRUE(none.boundaries.empty());
  }
}

TEST(TrackOverlayItems, rounding_cuts_name_the_zone_and_merge_close_cuts) {
  // The entry is at 120 in each case. An exit 0.0000005 away merges into the entry cut, while one
  // 0.00001 away keeps its own. Kinds match by exact case, so "Leeward" gets the "Overall"
  // wording.
  const struct {
    std::string kind;
    double exit;
    std::vector<TrackRoundingCut> cuts;
  } cases[] = {
      {"windward", 120.0000005, {{120, "windward", "WW rounding entry cut"}}},
      {"leeward", 120.00001, {{120, "leeward", "LW rounding entry cut"}, {120.00001, "leeward", "LW rounding exit cut"}}},
      {"Leeward", 80, {{120, "Leeward", "Overall rounding entry cut"}, {80, "Leeward", "Overall rounding exit cut"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_rounding_cut_labels(TrackRoundingZone{c.kind, 0, 1, 120, c.exit}), c.cuts) << c.kind;
  }
}

TEST(TrackOverlayItems, podium_badges_rank_from_one_and_saturate_only_the_number) {
  const TrackBadgePoint point{3, 4, 5000};
  // The last input counts from zero, so 0 becomes rank 1. The text prefers the trimmed "GBR" to
  // the title, which serves only when the former is blank.
  EXPECT_EQ(build_podium_label({"a", "Title", " GBR ", 7, 0}, point),
            (TrackPodiumBadge{1, 7, "a", 5000, 3, 4, "Rank 1: GBR"}));
  EXPECT_EQ(build_podium_label({"b", " ", "", 1, 2}, point).accessibility_label, "Rank 3: Unnamed");
  EXPECT_EQ(build_podium_label({"c", "Boat 9", "  ", 1, 2}, point).accessibility_label, "Rank 3: Boat 9");
  // Index 299 is rank 300: the number stops at 255, but the spoken text keeps the real rank.
  const TrackPodiumBadge late = build_podium_label({"d", "", "NZL", 299, 299}, point);
  EXPECT_EQ(late.rank, 255);
  EXPECT_EQ(late.accessibility_label, "Rank 300: NZL");
}

}  // namespace
}  // namespace bw::core

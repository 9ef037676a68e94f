// The surfaces a settings change redraws: compared member by member, as a whole, by picker slot,
// or, for the maneuver windows, by what each of them draws.
#include "brightwake/host/host_application/feature_settings_refresh.h"

#include <array>
#include <set>
#include <span>
#include <utility>

namespace bw::host {

namespace {

// The full set handed back when a change to display, filters, race_setup or maneuver_detection
// redraws everything. A surface left out of this list is not redrawn by those families, and the
// result keeps this order, whereas the picker and maneuvers paths return their surfaces sorted.
constexpr auto kAllRefreshableSurfaces = std::to_array<std::string_view>({
    "track", "table", "xy", "graph", "start", "polar", "boat", "boxplot", "distribution", "values",
    "maneuvers-list", "maneuvers-summary", "maneuvers-track", "maneuvers-graph", "segments", "race",
});

// One family and the members whose change calls for a redraw. Changes to its other members are
// ignored.
struct MemberCompared {
  std::string_view family;
  std::vector<std::string_view> members;
};

// Except for display, each family key here is also the id of the surface it redraws, because the
// caller returns the key itself. A new row must therefore name a surface or get its own case
// there.
const std::vector<MemberCompared>& member_compared_families() {
  static const std::vector<MemberCompared> families = {
      {"xy", {"displayMode"}},
      {"table", {"aggregateMode", "modeBucketSize", "sortMetricKey", "sortDescending", "portStarboardSplit"}},
      {"graph", {"smoothingSeconds", "showLegChangeLines", "showManeuverLines", "showManeuverNumbers",
                 "maneuverNumberMetricMode"}},
      {"polar", {"displayMode", "lowSpeedCutoffPercent", "targetDotsEnabled"}},
      {"boxplot", {"boxLowPct", "boxHighPct", "whiskerLowPct", "whiskerHighPct", "zoomMode", "sortMode",
                   "sortStatistic", "sortDirection"}},
      {"segments", {"mode", "durationSeconds", "sort"}},
      {"distribution", {"cropLowPct", "cropHighPct", "bandwidthMultiplier", "resolutionMode", "manualGridPoints"}},
      {"display", {"speedUnit", "bearingReference"}},
  };
  return families;
}

// Maps a picker slot to the surfaces that show it. Slots may share a surface, and one slot may
// feed several, as maneuverValues does with all four maneuver windows.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& picker_surfaces() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> pickers = {
      {"tableValues", {"table"}},
      {"graphValues", {"graph"}},
      {"raceValues", {"race"}},
      {"maneuverValues", {"maneuvers-list", "maneuvers-summary", "maneuvers-track", "maneuvers-graph"}},
      {"maneuverTrackBoat", {"maneuvers-track"}},
      {"maneuverGraphBoat", {"maneuvers-graph"}},
      {"boxplotValues", {"boxplot"}},
      {"boxplotSortValueKey", {"boxplot"}},
      {"xyXValueKey", {"xy"}},
      {"xyYValueKey", {"xy"}},
      {"polarAngleSource", {"polar"}},
      {"startValueMetricKey", {"start"}},
      {"distributionValueKey", {"distribution"}},
      {"segmentsValueKey", {"segments"}},
      {"boatLabelValueKey", {"track"}},
      {"trackColorValueKey", {"track"}},
  };
  return pickers;
}

// Passes null through, so a missing parent reads the same as a missing member.
const json::Value* member(const json::Value* value, std::string_view key) {
  return value != nullptr ? value->find(key) : nullptr;
}

// Present on one side only, or present on both and unequal.
bool member_changed(const json::Value* old_value, const json::Value* new_value, std::string_view key) {
  const json::Value* before = member(old_value, key);
  const json::Value* after = member(new_value, key);
  if (before == nullptr || after == nullptr) return (before == nullptr) != (after == nullptr);
  return !(*before == *after);
}

// A copy of the member without the draw style members, which never need a redraw.
json::Value strip_draw_style_members(std::string_view key, const json::Value* value) {
  const json::Value* found = member(value, key);
  // A missing member becomes a JSON null, so here absent and null compare equal, while
  // member_changed tells them apart.
  json::Value copy = found != nullptr ? *found : json::Value();
  if (copy.is_object()) {
    copy.as_object().erase("thinOpacity");
    copy.as_object().erase("lineThicknessPx");
  }
  return copy;
}

std::vector<std::string> texts(std::span<const std::string_view> ids) { return {ids.begin(), ids.end()}; }

}  // namespace

// Tries the member table first, then the families compared as a whole, then picker and maneuvers.
// A null old_value means nothing was stored, so whatever the new value holds counts as changed. A
// family known to none of these steps yields an empty list.
std::vector<std::string> surfaces_to_refresh_for_feature_settings(std::string_view family_key, const json::Value* old_value,
                                                           const json::Value& new_value) {
  for (const MemberCompared& family : member_compared_families()) {
    if (family.family != family_key) continue;
    for (std::string_view key : family.members) {
      if (!member_changed(old_value, &new_value, key)) continue;
      // display is not a surface itself, so a change of unit or bearing reference maps to all of
      // them.
      if (family_key == "display") return texts(kAllRefreshableSurfaces);
      return {std::string(family_key)};
    }
    // The family was found but none of its listed members changed, so differences elsewhere in the
    // value end here with no redraw.
    return {};
  }
  const bool whole_changed = old_value == nullptr || !(*old_value == new_value);
  if (family_key == "track" || family_key == "start") {
    return whole_changed ? std::vector<std::string>{std::string(family_key)} : std::vector<std::string>{};
  }
  if (family_key == "filters" || family_key == "race_setup" || family_key == "maneuver_detection") {
    return whole_changed ? texts(kAllRefreshableSurfaces) : std::vector<std::string>{};
  }
  // The set merges repeats: when both xyXValueKey and xyYValueKey change, xy is returned once.
  std::set<std::string> surfaces;
  if (family_key == "picker") {
    const json::Value* old_pickers = member(old_value, "pickers");
    const json::Value null_pickers;
    const json::Value* new_pickers = member(&new_value, "pickers");
    // Without new pickers, a null value stands in, and each slot the old pickers held counts as
    // removed. It is declared outside the if because the pointer is used in the loop below.
    if (new_pickers == nullptr) new_pickers = &null_pickers;
    for (const auto& [key, shown_by] : picker_surfaces()) {
      const bool changed =
          old_pickers == nullptr ? member(new_pickers, key) != nullptr : member_changed(old_pickers, new_pickers, key);
      if (changed) surfaces.insert(shown_by.begin(), shown_by.end());
    }
  } else if (family_key == "maneuvers") {
    if (member_changed(old_value, &new_value, "activeType") || member_changed(old_value, &new_value, "aggregateMode")) {
      surfaces.insert({"maneuvers-list", "maneuvers-summary", "maneuvers-track", "maneuvers-graph"});
    }
    // The sort order touches only the list and the summary; the track and graph windows are left
    // alone.
    if (member_changed(old_value, &new_value, "sortKey") || member_changed(old_value, &new_value, "sortDirection")) {
      surfaces.insert({"maneuvers-list", "maneuvers-summary"});
    }
    for (const auto& [key, surface] : {std::pair<std::string_view, std::string_view>{"track", "maneuvers-track"},
                                       std::pair<std::string_view, std::string_view>{"graph", "maneuvers-graph"}}) {
      // Each of the two windows looks at the shared draw mode and at its own member only. A change
      // of just track.thinOpacity redraws neither, while any other change inside track redraws
      // maneuvers-track alone.
      if (member_changed(old_value, &new_value, "selectedDrawMode") ||
          !(strip_draw_style_members(key, old_value) == strip_draw_style_members(key, &new_value))) {
        surfaces.insert(std::string(surface));
      }
    }
  }
  return {surfaces.begin(), surfaces.end()};
}

}  // namespace bw::host

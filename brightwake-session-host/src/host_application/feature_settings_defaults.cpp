// Defaults of the feature settings families, as the built-in window and settings documents hold
// them (numbers keep their stored form: 14 is an integer, 12.5 a fraction).
#include "brightwake/host/host_application/feature_settings_defaults.h"

#include <utility>

#include "brightwake/core/windows/video/media_workspace.h"
#include "brightwake/host/host_application/feature_settings_values.h"
#include "brightwake/host/host_application/help_guidance.h"
#include "brightwake/json/reader.h"

namespace bw::host {

namespace {

struct FamilyDefaults {
  std::string_view key;
  std::string_view members;
};

// The windows' "defaults" after the members that belong to the value pickers are taken out.
constexpr FamilyDefaults kDocumentDefaults[] = {
    {"table", R"({"aggregateMode":"avg","modeBucketSize":null,"colorBestWorst":true,"showFleetRank":true,
      "portStarboardSplit":false,"fontSizePx":14,"numberWeight":520,"textColorMode":"boat","autoFit":true,
      "surfaceAutoFit":{"race":true,"maneuvers-list":true,"maneuvers-summary":true,"segments":true,"values":false,
      "lines":false,"xy":false},"sortMetricKey":null,"sortDescending":true})"},
    {"graph", R"({"smoothingSeconds":0,"lineThickness":1,"hoverDisplayMode":"time_data","showLegChangeLines":true,
      "showManeuverLines":true,"showManeuverNumbers":true,"maneuverNumberMetricMode":"updist"})"},
    {"race", R"({"fontSize":14,"numberWeight":520,"textColorMode":"boat"})"},
    {"maneuvers", R"({"activeType":"tack","viewMode":"detail","aggregateMode":"median","sortKey":"time",
      "sortDirection":"asc","selectedDrawMode":"emphasize","fontSizePx":12,"track":{"showThinTracks":true,
      "showTypicalTrack":true,"showPerBoatTypical":true,"showFleetTypical":true,"showCheckedTypical":true,
      "sameSide":false,"thinSmoothingSeconds":0,"typicalSmoothingSeconds":2,"thinOpacity":0.45,"lineThicknessPx":1},
      "graph":{"showThinTracks":true,"showTypicalTrack":true,"clipTravelSpan":false,"thinSmoothingSeconds":0,
      "typicalSmoothingSeconds":2,"thinOpacity":0.45,"lineThicknessPx":1}})"},
    {"boxplot", R"({"gridColumns":2,"boatLayoutMode":"fit","boxLowPct":12.5,"boxHighPct":87.5,"whiskerLowPct":5,
      "whiskerHighPct":95,"medianPct":50,"zoomMode":"whiskers","sortEnabled":true,"sortMode":"each_section",
      "sortStatistic":"median","sortDirection":"desc"})"},
    {"segments", R"({"mode":"max","textColorMode":"boat","durationSeconds":[0,5,10,20,30,60],
      "sort":{"kind":"duration","durationMs":0,"direction":"desc"}})"},
    {"distribution", R"({"cropLowPct":1,"cropHighPct":99,"bandwidthMultiplier":1,"resolutionMode":"auto",
      "manualGridPoints":200})"},
    {"values", R"({"query":"","logId":"all","storage":"all","derived":"all","definedOnly":false,"sortKey":"key",
      "sortDirection":"asc"})"},
    {"xy", R"({"displayMode":"dots","dotSizePx":4,"dotAlpha":0.4,"trendThicknessPx":1.8,"showBoatTrendLines":true,
      "showOverallTrendLine":true,"showBoatCorrelation":true,"showOverallCorrelation":true})"},
    {"polar", R"({"displayMode":"dots","dotSizePx":3.2,"dotAlpha":0.32,"lowSpeedCutoffPercent":5,
      "targetDotsEnabled":false,"circleRadiusKn":1.5})"},
    {"boat", R"({"showHeel":true,"showPitch":true,"showVmg":true})"},
    {"start", R"({"fontSizePx":14,"showTeamNames":true,"showValues":true,"fitTableToArea":false,
      "showDistanceLines":false,"showHeadingHull":false,"sortKey":"dtlAt30sTimeSec","sortDirection":"asc",
      "view":{"contractName":"BrightwakeStartWindowViewState","contractVersion":1,"autoFit":true,"zoom":1.0,
      "panX":0.0,"panY":0.0}})"},
    {"track", R"({"showBoatShapes":true,"boatRotationMode":"cog","teamNameMode":"abbreviation",
      "teamNameAbbreviationMinChars":3,"teamNameAbbreviationMaxChars":3,"teamNameFullMaxChars":6,"showValues":true,
      "boatLabelStyle":"boat_color","showDistanceLines":true,"distanceLineScope":"all","showMap":true,
      "showManeuverNumbers":true,"showSegmentWinners":false,"segmentWinnersSegmentCount":10,"showLegPodium":false,
      "showPodiumBadges":true,"podiumHaloStyle":"subtle","gateBiasMode":"auto","maneuverNumberMetricMode":"updist",
      "lineThickness":2,"overlayTextScale":1,"percentileColoringEnabled":false,"percentilePalette":"white_black",
      "percentileScope":"fleet","percentileRankDirection":"higher_better","percentileShades":10,
      "percentileSmoothing":40,"percentileIdentityMode":"dots","mapProvider":"openstreetmap","mapStyle":"land_sea",
      "showStartLineDistance":false,"showValuesAlongTrack":false,"valuesAlongTrackMetricKey":"",
      "valuesAlongTrackDensity":"balanced","valuesAlongTrackDensityPercent":100})"},
    {"filters", R"({"polar":{"filters":[]},"commonPolar":{"enabled":false,"mode":"top_percentage","grouping":"boat",
      "sliderPct":25},"commonPolarDefaults":{"mode":"top_percentage","grouping":"boat"}})"},
    {"display", R"({"speedUnit":"kn","bearingReference":"true","appLightMode":false,"screenshotLightMode":false,
      "screenshotImageFormat":"png","includeExportDataContext":true})"},
    {"race_setup", R"({"windAngleSource":"atw","minLegDistM":200,"minLegChangeMs":12000,"offsetLegMode":"auto",
      "markSearchWindowMs":120000,"minOffsetLengthBL":3,"minLoopReachLengthM":100,"sharedDayLegs":true})"},
    {"maneuver_detection", R"({"minTimeBetweenTacksSec":5,"minTimeBetweenGybesSec":5,"gybeEnabled":true,
      "tack":{"minAngleDeg":45,"minLateralDistBL":1,"preSec":5,"postSec":15,"sailBeforeSec":20,"sailAfterSec":20},
      "gybe":{"minAngleDeg":20,"minLateralDistBL":1,"preSec":5,"postSec":15,"sailBeforeSec":20,"sailAfterSec":20},
      "roundingPreSec":10,"roundingPostSec":10,"sailGpTransitionsEnabled":true,"sailGpTransitionPreSec":5,
      "sailGpTransitionPostSec":5,"sailGpTransitionPreStableSec":5,"sailGpTransitionPreHiccupMaxSec":3,
      "specialMoments":[]})"},
    {"compass", R"({"minimumSpeedKn":4.0})"},
    {"appearance", R"({"lightMode":false})"},
    {"boat_identity", R"({"boats":[]})"},
    {"csv_import_profiles", R"({"profiles":[]})"},
};

json::Value default_members(std::string_view key) {
  if (key == "help") return normalize_help_progress(json::Value());
  if (key == "video") return core::default_media_workspace();
  for (const FamilyDefaults& defaults : kDocumentDefaults) {
    if (defaults.key != key) continue;
    auto parsed = json::parse(defaults.members);
    if (parsed) return std::move(parsed).value();
  }
  return json::Value(json::Object{});
}

}  // namespace

json::Value feature_settings_family_default(const FeatureSettingsFamily& family) {
  json::Value value = default_members(family.key);
  if (!value.is_object()) value = json::Value(json::Object{});
  value.as_object().insert("contractName", json::Value(family.contract_name));
  value.as_object().insert("contractVersion", json::Value(std::uint64_t{family.contract_version}));
  return value;
}

Result<std::uint64_t> restore_feature_settings_defaults(FeatureSettingsState& state, std::string_view family_key) {
  const auto family = feature_settings_family_keys(family_key);
  if (!family) return fail("unknown feature settings family " + std::string(family_key));
  const json::Value defaults = feature_settings_family_default(*family);
  const auto existing = state.entries.find(std::string(family_key));
  if (existing != state.entries.end()) {
    const FeatureSettingsEntry& entry = existing->second;
    if (entry.applied && entry.settings_contract_name == family->contract_name &&
        entry.settings_contract_version == family->contract_version &&
        normalize_feature_settings_value(*family, entry.settings_contract_version, entry.value) ==
            normalize_feature_settings_value(*family, family->contract_version, defaults)) {
      return entry.revision;
    }
  }
  const std::uint64_t revision =
      existing == state.entries.end() ? 1 : next_feature_settings_revision(existing->second.revision);
  state.entries.insert_or_assign(std::string(family_key),
                                 FeatureSettingsEntry{std::string(family->contract_name), family->contract_version,
                                                      revision, true, defaults});
  std::erase_if(state.diagnostics, [&](const FeatureSettingsDiagnostic& d) { return d.feature_id == family_key; });
  return revision;
}

}  // namespace bw::host

// Feature settings and picker state as the load keeps them.
#include "brightwake/host/host_application/settings_normalization.h"

#include <string_view>
#include <utility>

#include "brightwake/json/record.h"

namespace bw::host {

namespace {

json::Value texts(std::initializer_list<std::string_view> items) {
  json::Array a;
  a.reserve(items.size());
  for (std::string_view item : items) a.emplace_back(item);
  return json::Value(std::move(a));
}

// The seventeen picker slots with their defaults.
json::Value default_pickers() {
  return json::Value(json::make_object({
      {"tableValues", texts({"!Time", "!StartRank", "!NetRank", "!Dist", "!Progress", "!Mans", "sog", "vmg", "atw",
                             "heel", "heeltravel", "pitch", "pitchtravel"})},
      {"graphValues", texts({"sog"})},
      {"raceValues", texts({"sog", "vmg", "atw"})},
      {"maneuverValues", texts({"sog", "vmg", "heel", "pitch"})},
      {"boxplotValues", texts({"sog", "vmg", "atw", "heel"})},
      {"xyXValueKey", "sog"},
      {"xyYValueKey", "vmg"},
      {"polarAngleSource", "atw"},
      {"startValueMetricKey", "sog"},
      {"boxplotSortValueKey", "vmg"},
      {"distributionValueKey", "heel"},
      {"segmentsValueKey", "sog"},
      {"boatLabelValueKey", "sog"},
      {"trackColorValueKey", "vmg"},
      {"maneuverTrackBoat", "__all"},
      {"maneuverGraphBoat", "__all"},
      {"raceCutSailingClass", "__source__"},
  }));
}

}  // namespace

FeatureSettingsState empty_feature_settings_state() {
  FeatureSettingsState state;
  state.contract_name = std::string(kFeatureSettingsContractName);
  state.contract_version = kFeatureSettingsContractVersion;
  return state;
}

json::Value normalize_picker_state(std::optional<json::Value> value) {
  if (value && value->is_object()) return std::move(*value);
  return json::Value(json::make_object({
      {"v", std::uint64_t{1}},
      {"revision", std::uint64_t{0}},
      {"pickers", default_pickers()},
  }));
}

}  // namespace bw::host

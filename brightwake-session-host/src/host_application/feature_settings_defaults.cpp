// Defaults of the feature settings families, as the built-in window and settings documents hold
// them (numbers keep their stored form: 14 is an integer, 12.5 a fraction).
#include "brightwake/host/host_application/feature_settings_defaults.h"

#include <utility>

#include "brightwake/core/windows/video/media_workspace.h"
#include "brightwake/host/host_application/feature_settings_values.h"
#include "brightwake/host/host_application/help_guidance.h"
#include "brightwake/host/host_application/window_host_projections.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Builds the default value of each feature settings family and puts a family back to it. Some
// defaults are written out here, while others start from the built-in documents and have members
// removed or added; the family's contract name and version are then stamped on. A restore compares
// the stored entry with that default in normalized form and, if they differ, replaces it under a
// new revision. It edits the given state in place and leaves saving to the caller.
json::Value without(json::Value value, std::initializer_list<std::string_view> names) {
  if (value.is_object()) {
    for (std::string_view name : names) value.as_object().erase(name);
  }
  return value;
}

// Members are copied, since an initializer list gives only const access to its elements. A value
// that is not an object comes back unchanged, as with the removing helper.
json::Value with(json::Value value, std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  if (value.is_object()) {
    for (const auto& [name, member] : members) value.as_object().insert(std::string(name), member);
  }
  return value;
}

// The start settings hold the view state in one member; the value metric is a picker slot.
json::Value start_defaults() {
  // The view carries a contract name and version of its own, separate from the pair the family
  // stamps on the outer object. Zoom and pan are written as fractions even where they are whole,
  // to keep their stored form.
  return json::Value(json::make_object({
      {"fontSizePx", start_default_font_size()},
      {"showTeamNames", true},
      {"showValues", true},
      {"fitTableToArea", false},
      {"showDistanceLines", false},
      {"showHeadingHull", false},
      {"sortKey", "dtlAt30sTimeSec"},
      {"sortDirection", "asc"},
      {"view", json::Value(json::make_object({{"contractName", "BrightwakeStartWindowViewState"},
                                              {"contractVersion", std::uint64_t{1}},
                                              {"autoFit", true},
                                              {"zoom", 1.0},
                                              {"panX", 0.0},
                                              {"panY", 0.0}}))},
  }));
}

// The members removed from the race, boxplot and segments defaults are the value pickers' own.
json::Value default_members(std::string_view key) {
  const auto empty_with = [](std::string_view name, json::Value value) {
    return json::Value(json::make_object({{name, std::move(value)}}));
  };
  // The sort metric is present with a null value, not left out, so the default states explicitly
  // that no metric is chosen.
  if (key == "table") {
    return with(feature_family_document_defaults(key), {{"sortMetricKey", json::Value()}, {"sortDescending", json::Value(true)}});
  }
  if (key == "race") return without(feature_family_document_defaults(key), {"metricKeys", "sectionsExpanded"});
  if (key == "boxplot") return without(feature_family_document_defaults(key), {"valueKeys", "sortValueKey"});
  if (key == "segments") return without(feature_family_document_defaults(key), {"valueKey"});
  if (key == "track") return without(feature_family_document_defaults(key), {"zoom"});
  if (key == "start") return start_defaults();
  if (key == "filters") return analysis_filters_feature_settings_defaults();
  if (key == "race_setup") return with(feature_family_document_defaults(key), {{"sharedDayLegs", json::Value(true)}});
  if (key == "compass") return empty_with("minimumSpeedKn", json::Value(4.0));
  if (key == "appearance") return empty_with("lightMode", json::Value(false));
  if (key == "boat_identity") return empty_with("boats", json::Value(json::Array()));
  if (key == "csv_import_profiles") return empty_with("profiles", json::Value(json::Array()));
  // Normalizing a null value gives help its starting progress, so the default has the same shape
  // as progress that has been normalized later.
  if (key == "help") return normalize_help_progress(json::Value());
  if (key == "video") return core::default_media_workspace();
  // xy, boat, polar, graph, values, distribution, maneuvers, display and maneuver_detection take
  // their document's defaults whole; the other families have none.
  return feature_family_document_defaults(key);
}

}  // namespace

json::Value feature_settings_family_default(const FeatureSettingsFamily& family) {
  json::Value value = default_members(family.key);
  // A family without defaults still gets an object, so its default is just contractName and
  // contractVersion and never null.
  if (!value.is_object()) value = json::Value(json::Object{});
  value.as_object().insert("contractName", json::Value(family.contract_name));
  value.as_object().insert("contractVersion", json::Value(std::uint64_t{family.contract_version}));
  return value;
}

Result<std::uint64_t> restore_feature_settings_defaults(FeatureSettingsState& state, std::string_view family_key) {
  const auto family = feature_settings_family_keys(family_key);
  // An unknown key fails before the state is touched.
  if (!family) return fail("unknown feature settings family " + std::string(family_key));
  const json::Value defaults = feature_settings_family_default(*family);
  const auto existing = state.entries.find(std::string(family_key));
  if (existing != state.entries.end()) {
    const FeatureSettingsEntry& entry = existing->second;
    // An entry counts as already restored only if it is applied, has the family's current contract
    // and equals the defaults once both sides are normalized, so differences that normalizing
    // removes do not matter. Its revision is returned unchanged. An entry that was never applied
    // is replaced even if its value matches.
    if (entry.applied && entry.settings_contract_name == family->contract_name &&
        entry.settings_contract_version == family->contract_version &&
        normalize_feature_settings_value(*family, entry.settings_contract_version, entry.value) ==
            normalize_feature_settings_value(*family, family->contract_version, defaults)) {
      return entry.revision;
    }
  }
  // A family with no entry starts at revision 1; otherwise the next one follows from the old
  // entry, which must be read before the assignment below overwrites it.
  const std::uint64_t revision =
      existing == state.entries.end() ? 1 : next_feature_settings_revision(existing->second.revision);
  state.entries.insert_or_assign(std::string(family_key),
                                 FeatureSettingsEntry{std::string(family->contract_name), family->contract_version,
                                                      revision, true, defaults});
  // Diagnostics of this family described the entry just replaced, so they go with it; those of
  // other families stay.
  std::erase_if(state.diagnostics, [&](const FeatureSettingsDiagnostic& d) { return d.feature_id == family_key; });
  return revision;
}

}  // namespace bw::host

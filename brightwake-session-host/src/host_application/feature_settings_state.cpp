// The family table, the entry check, the state's normaliser with the legacy mobile record, and
// the commit of one family's value.
#include "brightwake/host/host_application/feature_settings_state.h"

#include <array>
#include <limits>
#include <utility>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/feature_settings_defaults.h"
#include "brightwake/host/host_application/feature_settings_values.h"
#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Key, contract name and current contract version of each family. The version is the highest one
// accepted: lower versions are brought up to it, higher ones are kept unapplied. Lookup returns
// the first match, so keys must be unique.
constexpr auto kFamilies = std::to_array<FeatureSettingsFamily>({
    {"boat_identity", "BrightwakeBoatIdentityPreferences", 1},
    {"compass", "BrightwakeCompassWindowFeatureSettings", 1},
    {"help", "BrightwakeHelpProgress", 1},
    {"csv_import_profiles", "BrightwakeCsvImportProfiles", 1},
    {"appearance", "BrightwakeScreenshotAppearancePreference", 1},
    {"display", "BrightwakeDisplayPreferences", 1},
    {"race_setup", "BrightwakeRaceCalculationSettings", 1},
    {"maneuver_detection", "BrightwakeManeuverDetectionSettings", 1},
    {"table", "BrightwakeTableWindowFeatureSettings", 1},
    {"values", "BrightwakeValuesWindowFeatureSettings", 1},
    {"boat", "BrightwakeBoatWindowFeatureSettings", 2},
    {"xy", "BrightwakeXyWindowFeatureSettings", 1},
    {"polar", "BrightwakePolarWindowFeatureSettings", 2},
    {"filters", "BrightwakeAnalysisFiltersFeatureSettings", 2},
    {"start", "BrightwakeStartWindowFeatureSettings", 1},
    {"graph", "BrightwakeGraphWindowFeatureSettings", 1},
    {"track", "BrightwakeTrackWindowFeatureSettings", 5},
    {"boxplot", "BrightwakeBoxplotWindowFeatureSettings", 1},
    {"distribution", "BrightwakeDistributionWindowFeatureSettings", 2},
    {"segments", "BrightwakeSegmentsWindowFeatureSettings", 1},
    {"race", "BrightwakeRaceWindowFeatureSettings", 1},
    {"maneuvers", "BrightwakeManeuversWindowFeatureSettings", 2},
    {"lines", "BrightwakeLinesFeatureSettings", 1},
    {"race_cut", "BrightwakeRaceCutFeatureSettings", 1},
    {"shared_controls", "BrightwakeSharedControlState", 1},
    {"video", "BrightwakeVideoMediaAssociations", 2},
});


// Marks a record that holds many families as members of one object, instead of the entries of the
// current state.
constexpr std::string_view kLegacyMobileContractName = "BrightwakeMobileFeatureSettings";

// Members of the legacy mobile record and the families they hold, in the order they are taken over.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kLegacyMobileMembers = {{
    {"screenshotAppearance", "appearance"},
    {"displayPreferences", "display"},
    {"raceCalculation", "race_setup"},
    {"maneuverDetection", "maneuver_detection"},
    {"table", "table"},
    {"values", "values"},
    {"boat", "boat"},
    {"xy", "xy"},
    {"polar", "polar"},
    {"analysisFilters", "filters"},
    {"start", "start"},
    {"graph", "graph"},
    {"track", "track"},
    {"boxplot", "boxplot"},
    {"distribution", "distribution"},
    {"segments", "segments"},
    {"race", "race"},
    {"maneuvers", "maneuvers"},
}};

// Only the newer-contract code has its own text; any other code gets the unknown-contract message.
std::string_view diagnostic_message(std::string_view code) {
  return code == kNewerContractPreserved ? "A newer settings contract was preserved but not applied."
                                         : "An unknown settings contract was preserved but not applied.";
}

// The pointer leads into value and is good only while that value is alive and unmoved. A missing
// member and one that is not a string both give null.
const std::string* text_member(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

// Replaces what is recorded for one family: its old diagnostics go first, so at most one remains,
// and passing none simply clears them.
void set_diagnostics_of(FeatureSettingsState& state, std::string_view key,
                        std::optional<FeatureSettingsDiagnostic> diagnostic) {
  std::erase_if(state.diagnostics, [&](const FeatureSettingsDiagnostic& d) { return d.feature_id == key; });
  if (diagnostic) state.diagnostics.push_back(std::move(*diagnostic));
}

// Turns each family member found in the old record into an entry of its own at revision 1. Members
// that are absent create no entry, so those families stay as the given state has them.
void take_over_legacy_mobile_record(const json::Value& record, FeatureSettingsState& state) {
  for (const auto& [member, key] : kLegacyMobileMembers) {
    const json::Value* value = record.find(member);
    if (value == nullptr) continue;
    // The result is dereferenced unchecked, so each key in kLegacyMobileMembers must also stand in
    // kFamilies.
    const FeatureSettingsFamily family = *feature_settings_family_keys(key);
    FeatureSettingsEntry entry;
    const std::string* name = text_member(*value, "contractName");
    // A member without a contract name is taken as this family's contract. One with a foreign name
    // keeps it and is then preserved unapplied by the normaliser.
    entry.settings_contract_name = name != nullptr ? *name : std::string(family.contract_name);
    const json::Value* version = value->find("contractVersion");
    // The range is tested before the cast because 4294967296 would otherwise wrap to 0. Missing,
    // negative, non-integer or too large versions all count as version 1, which runs the oldest
    // migrations.
    entry.settings_contract_version =
        version != nullptr && version->is_unsigned() && version->as_unsigned() <= std::numeric_limits<std::uint32_t>::max()
            ? static_cast<std::uint32_t>(version->as_unsigned())
            : 1;
    entry.value = *value;
    entry.revision = 1;
    entry.applied = true;
    // Must run before the entry is moved into the map on the next line. A diagnostic does not stop
    // the entry from being stored.
    auto diagnostic = normalize_feature_settings_entry(key, entry);
    state.entries.insert_or_assign(std::string(key), std::move(entry));
    if (diagnostic) state.diagnostics.push_back(std::move(*diagnostic));
  }
}

}  // namespace

std::span<const FeatureSettingsFamily> feature_settings_families() { return kFamilies; }

std::span<const std::pair<std::string_view, std::string_view>> mobile_feature_settings_keys() {
  return kLegacyMobileMembers;
}

// Returns a copy of the table row, or nothing for an unknown key. Callers that pass outside keys
// have to test the result.
std::optional<FeatureSettingsFamily> feature_settings_family_keys(std::string_view key) {
  for (const FeatureSettingsFamily& family : kFamilies) {
    if (family.key == key) return family;
  }
  return std::nullopt;
}

// The supported version is absent when the family itself is unknown, since there is no contract to
// compare with.
FeatureSettingsDiagnostic build_feature_settings_diagnostic(std::string_view code, std::string_view family_key,
                                                            std::string received_contract_name,
                                                            std::uint32_t received_contract_version,
                                                            std::optional<std::uint32_t> supported_contract_version) {
  return {std::string(code),           std::string(family_key),     std::string(diagnostic_message(code)),
          std::move(received_contract_name), received_contract_version, supported_contract_version};
}

// Works on the entry in place. An unknown family, a foreign contract name or a newer version
// clears applied and leaves the value untouched. Otherwise the value is normalised and stamped
// with the current version: track at version 3 comes out as 5, while track at version 6 is
// preserved as it is.
std::optional<FeatureSettingsDiagnostic> normalize_feature_settings_entry(std::string_view family_key,
                                                                          FeatureSettingsEntry& entry) {
  const auto family = feature_settings_family_keys(family_key);
  if (!family) {
    entry.applied = false;
    return build_feature_settings_diagnostic(kUnknownContractPreserved, family_key, entry.settings_contract_name,
                                             entry.settings_contract_version, std::nullopt);
  }
  if (entry.settings_contract_name != family->contract_name || entry.settings_contract_version > family->contract_version) {
    entry.applied = false;
    // When the name matches, only the version test can have failed, so the contract is a newer one
    // of the same family.
    const bool newer = entry.settings_contract_name == family->contract_name;
    return build_feature_settings_diagnostic(newer ? kNewerContractPreserved : kUnknownContractPreserved, family_key,
                                             entry.settings_contract_name, entry.settings_contract_version,
                                             family->contract_version);
  }
  // The stored version has to be read here before the next line overwrites it, because the
  // migration steps depend on it.
  entry.value = normalize_feature_settings_value(*family, entry.settings_contract_version, entry.value);
  entry.settings_contract_version = family->contract_version;
  entry.applied = true;
  return std::nullopt;
}

// The contract name of the record picks the reader. A record with no name, an unknown name, an
// unreadable state or another state version yields the empty state and no error.
FeatureSettingsState normalize_feature_settings(json::Value value) {
  FeatureSettingsState state = empty_feature_settings_state();
  const std::string* name = text_member(value, "contractName");
  if (name != nullptr && *name == kFeatureSettingsContractName) {
    // This move empties the value that name points into, so name must not be read again inside
    // this branch.
    auto read = feature_settings_state_from_value(std::move(value));
    if (read && read->contract_version == kFeatureSettingsContractVersion) {
      state = std::move(read).value();
      // Stored diagnostics are dropped and rebuilt from the entries, so they match what the family
      // table supports now.
      state.diagnostics.clear();
      for (auto& [key, entry] : state.entries) {
        if (auto diagnostic = normalize_feature_settings_entry(key, entry)) {
          state.diagnostics.push_back(std::move(*diagnostic));
        }
      }
    }
  } else if (name != nullptr && *name == kLegacyMobileContractName) {
    take_over_legacy_mobile_record(value, state);
  }
  // Runs after both branches, since a current state and a legacy record can each bring an
  // appearance entry.
  migrate_appearance_to_display(state);
  return state;
}

// Folds the appearance entry into display and removes it. An existing display entry wins
// unchanged, and the light mode of appearance is then dropped.
void migrate_appearance_to_display(FeatureSettingsState& state) {
  const auto appearance = state.entries.find("appearance");
  if (appearance == state.entries.end()) return;
  if (state.entries.contains("display")) {
    state.entries.erase(appearance);
    return;
  }
  const json::Value* light = appearance->second.value.find("lightMode");
  // Revisions of stored entries start at 1, so a 0 is lifted; any other revision carries over to
  // the new display entry.
  const std::uint64_t revision = appearance->second.revision == 0 ? 1 : appearance->second.revision;
  const FeatureSettingsFamily display = *feature_settings_family_keys("display");
  json::Value value = feature_settings_family_default(display);
  // Anything but a boolean true reads as false. The pointer leads into the appearance entry, so it
  // must be read before the erase below.
  value.as_object().insert("screenshotLightMode", json::Value(light != nullptr && light->is_bool() && light->as_bool()));
  state.entries.erase(appearance);
  state.entries.emplace("display", FeatureSettingsEntry{std::string(display.contract_name), display.contract_version,
                                                        revision, true, std::move(value)});
}

// Stays at the largest value instead of wrapping to 0, so a revision never goes backwards.
std::uint64_t next_feature_settings_revision(std::uint64_t revision) {
  return revision == std::numeric_limits<std::uint64_t>::max() ? revision : revision + 1;
}

// The target wins wherever both sides have a member, even if its value is null; only absent ones
// are copied, at any depth of nested objects. Source {a: 1, b: {c: 2}} and target {b: {d: 3}}
// leave the target with a as 1 and b holding both c and d. Lists are not merged: the target's list
// stands whole.
void fill_missing_members(const json::Value& source, json::Value& target) {
  if (!source.is_object() || !target.is_object()) return;
  json::Object& into = target.as_object();
  for (const json::Member& member : source.as_object()) {
    if (json::Value* present = into.find(member.key)) {
      fill_missing_members(member.value, *present);
    } else {
      into.insert(member.key, member.value);
    }
  }
}

// Merges the commit with the stored value, normalises it, compares it with what is stored and
// writes it only if something differs. The diagnostic is returned and also recorded in the state.
// A commit under an unknown or newer contract is still stored, but unapplied.
std::optional<FeatureSettingsDiagnostic> commit_feature_settings(FeatureSettingsState& state, std::string_view family_key,
                                                                 std::string contract_name,
                                                                 std::uint32_t contract_version, json::Value value) {
  const auto family = feature_settings_family_keys(family_key);
  const auto existing = state.entries.find(std::string(family_key));
  const bool has_existing = existing != state.entries.end();
  // The merge needs both the commit and the stored entry to be on the family's current contract.
  // In all other cases the commit replaces the stored value whole, as members of different
  // contracts may not fit together.
  if (family && has_existing && contract_name == family->contract_name && contract_version == family->contract_version &&
      existing->second.settings_contract_name == contract_name &&
      existing->second.settings_contract_version == contract_version) {
    // A commit of the current contract carries only what the page knows; the rest stays as stored.
    fill_missing_members(existing->second.value, value);
    // fill_missing_members does not look inside lists, so special moments are paired by id here. A
    // stored moment that the commit leaves out stays out.
    if (family_key == "maneuver_detection") {
      const json::Value* stored = existing->second.value.find("specialMoments");
      json::Value* committed = value.is_object() ? value.as_object().find("specialMoments") : nullptr;
      if (stored != nullptr && committed != nullptr && stored->is_array() && committed->is_array()) {
        for (json::Value& moment : committed->as_array()) {
          const std::string* id = text_member(moment, "id");
          // A moment without a text id cannot be paired and is taken as committed.
          if (id == nullptr) continue;
          for (const json::Value& kept : stored->as_array()) {
            const std::string* kept_id = text_member(kept, "id");
            if (kept_id != nullptr && *kept_id == *id) {
              fill_missing_members(kept, moment);
              // The first stored moment with this id supplies the missing members; later ones with
              // the same id are ignored.
              break;
            }
          }
        }
      }
    }
  }
  FeatureSettingsEntry entry;
  entry.value = std::move(value);
  entry.settings_contract_name = std::move(contract_name);
  entry.settings_contract_version = contract_version;
  // This revision takes effect only if the entry is stored below. An unchanged commit keeps the
  // old one.
  entry.revision = has_existing ? next_feature_settings_revision(existing->second.revision) : 1;
  entry.applied = true;
  auto diagnostic = normalize_feature_settings_entry(family_key, entry);

  bool unchanged = false;
  if (has_existing) {
    // The reference stays good only until the insert_or_assign below replaces the entry.
    const FeatureSettingsEntry& old = existing->second;
    // A preserved value is compared as stored: normalising it under the family's contract would make
    // every repeated commit of a newer contract look like a change.
    const json::Value old_value = family && old.applied
                                      ? normalize_feature_settings_value(*family, old.settings_contract_version, old.value)
                                      : old.value;
    // The name, version and applied flag count as well as the value. A boat entry stored at
    // version 1 is rewritten at version 2 even if its normalised value is the same.
    unchanged = old_value == entry.value && old.applied == entry.applied &&
                old.settings_contract_name == entry.settings_contract_name &&
                old.settings_contract_version == entry.settings_contract_version;
  }
  if (!unchanged) state.entries.insert_or_assign(std::string(family_key), std::move(entry));
  // Diagnostics are refreshed even for an unchanged commit, so an earlier message does not linger
  // once the family is accepted.
  set_diagnostics_of(state, family_key, diagnostic);
  return diagnostic;
}

}  // namespace bw::host

// The feature settings state: the 26 families with their settings contracts, the entry check that
// decides whether an entry is applied, the normaliser of a whole state and the commit of one value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/application_state_records.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kNewerContractPreserved = "newer-contract-preserved";
inline constexpr std::string_view kUnknownContractPreserved = "unknown-contract-preserved";

// A family key with the settings contract the host knows for it.
struct FeatureSettingsFamily {
  std::string_view key;
  std::string_view contract_name;
  std::uint32_t contract_version = 0;
};

// The family of a key (exact, case-sensitive), or none.
std::optional<FeatureSettingsFamily> feature_settings_family_keys(std::string_view key);
// All 26 families in table order.
std::span<const FeatureSettingsFamily> feature_settings_families();
// The mobile application's settings keys and the families they hold, in the order they are taken.
std::span<const std::pair<std::string_view, std::string_view>> mobile_feature_settings_keys();

FeatureSettingsDiagnostic build_feature_settings_diagnostic(std::string_view code, std::string_view family_key,
                                                            std::string received_contract_name,
                                                            std::uint32_t received_contract_version,
                                                            std::optional<std::uint32_t> supported_contract_version);

// Applied and normalised when it follows its family's contract at this or an older version;
// otherwise kept as it is, not applied, with a diagnostic.
std::optional<FeatureSettingsDiagnostic> normalize_feature_settings_entry(std::string_view family_key,
                                                                          FeatureSettingsEntry& entry);

// The stored state as the host keeps it. Never fails: version 1 of the state is checked entry by
// entry; anything else (another version included), or the legacy mobile record, starts from the
// empty state. What is kept unapplied is a newer settings contract of one entry, not a whole state.
FeatureSettingsState normalize_feature_settings(json::Value value);

// The retired screenshot appearance family becomes the display family's screenshot light mode,
// unless a display entry exists already.
void migrate_appearance_to_display(FeatureSettingsState& state);

// One more, held at the largest value.
std::uint64_t next_feature_settings_revision(std::uint64_t revision);

// Adds to `target` each member of `source` it lacks, recursively; both must be objects.
void fill_missing_members(const json::Value& source, json::Value& target);

// Stores one family's value; answers the entry check's diagnostic.
std::optional<FeatureSettingsDiagnostic> commit_feature_settings(FeatureSettingsState& state, std::string_view family_key,
                                                                 std::string contract_name,
                                                                 std::uint32_t contract_version, json::Value value);

}  // namespace bw::host

// The default value of each feature settings family: the windows' built-in defaults, the mobile
// settings groups' defaults, and a few built here.
#pragma once

#include "brightwake/host/host_application/feature_settings_state.h"
#include "brightwake/json/value.h"

namespace bw::host {

// An object: the family's default members, then its contract name and version. Never fails.
json::Value feature_settings_family_default(const FeatureSettingsFamily& family);

// Puts the family back to its defaults unless its entry already holds them; answers the entry's
// revision, or "unknown feature settings family <key>".
Result<std::uint64_t> restore_feature_settings_defaults(FeatureSettingsState& state, std::string_view family_key);

}  // namespace bw::host

// Feature settings values: the shape-driven value normaliser (types, allowed values, bounds, list
// caps), the numeric bounds table and the boat identity list.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "brightwake/host/host_application/feature_settings_state.h"
#include "brightwake/host/host_application/window_host_projections.h"
#include "brightwake/json/value.h"

namespace bw::host {

// The range of a numeric field key (exact, at any depth), or none; the same in every family.
std::optional<FeatureSettingBounds> feature_setting_bounds(std::string_view field_key);

// `stored` brought to the shape of `fallback`: the same members, each of the default's type, strings
// limited to the allowed values of (family, field), numbers clamped and rounded to 1e-9, lists
// cleaned and capped. A family's own option lists decide where it has them. Never fails.
json::Value normalize_feature_value(std::optional<std::string_view> family_key, std::string_view field_key,
                                    const json::Value* stored, const json::Value& fallback);

// What a list setting keeps of one element: a number rounded to 1e-9 (null when that overflows), a
// trimmed non-empty text not in `seen` (entered there); nothing for any other element.
std::optional<json::Value> normalize_list_element(const json::Value& element, std::set<std::string, std::less<>>& seen);

// x rounded to 1e-9, halves away from zero; null when not finite.
json::Value round_feature_number(double x);

// The value of a family's current or older contract (`stored_version`) brought to the current one:
// retired members removed and older forms migrated, the shape of the family's default with unknown
// members kept, the family's own rules applied and its contract stamped. Never fails.
json::Value normalize_feature_settings_value(const FeatureSettingsFamily& family, std::uint32_t stored_version,
                                             const json::Value& stored);

// The named boats by key (the team name lower-cased), one per key, the later entry winning.
std::map<std::string, json::Value> normalize_boat_identity_boats(const json::Value& stored);
// {"boats": the boats in key order}.
json::Value boat_identity_value(const std::map<std::string, json::Value>& boats);

}  // namespace bw::host

// The empty feature settings state and the load's normalisation of the picker state, which keeps
// a stored picker state when it is an object.
#pragma once

#include <optional>

#include "brightwake/host/host_application/application_state_records.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kFeatureSettingsContractName = "BrightwakeFeatureSettingsState";
inline constexpr std::uint32_t kFeatureSettingsContractVersion = 1;

// No entries and no diagnostics.
FeatureSettingsState empty_feature_settings_state();
// Never fails: none or a value that is not an object gives the default picker state.
json::Value normalize_picker_state(std::optional<json::Value> value);

}  // namespace bw::host

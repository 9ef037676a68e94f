// Operations the command handlers share: stacking, the phone split's ratio and bounds, phone pane
// checks, two small readers and the records that effects carry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/host/host_application/host_transition.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::host {

// 1 + the largest z-index of the profile's panels (visible or not), held at the largest value;
// 1 when the profile is missing or empty.
std::uint32_t next_profile_z_index(const std::map<std::string, WorkspaceProfileState>& profiles,
                                   std::string_view profile);
// The same for the active profile.
std::uint32_t next_panel_z_index(const HostApplicationSnapshot& snapshot);

// Clamped into the registry's range, then the first snap ratio within reach, else four decimals.
Result<double> normalize_phone_split_ratio(const WorkspaceRegistry& registry, double ratio);

// The split bounds of the runtime state's presentation for the ratio of its profile; nothing while
// there is no presentation.
void recompute_phone_split_presentation(const WorkspaceRegistry& registry, const HostApplicationSnapshot& snapshot,
                                        HostRuntimeState& runtime);

// A known surface listed among the registry's analysis windows.
Status require_phone_analysis_pane(const WorkspaceRegistry& registry, std::string_view surface_id);

std::string feature_settings_state_error(std::string_view reason);

// The member "catalogRevision" when it is a non-negative integer; none otherwise.
std::optional<std::uint64_t> read_catalog_revision(const json::Value& object);

// A record carried inside an effect, written once in its members' own order (a value's object
// would sort them) with absent members left out.
template <class Record>
json::Value record_in_member_order(const Record& record) {
  return json::contract_to_value_in_order(record);
}

// An effect whose member "plan" is the record.
template <class Plan>
HostTransitionEffect planned_effect(HostEffectKind type, const Plan& plan) {
  HostTransitionEffect effect;
  effect.type = type;
  effect.plan = record_in_member_order(plan);
  return effect;
}

}  // namespace bw::host

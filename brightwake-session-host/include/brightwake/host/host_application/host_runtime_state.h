// The host application's runtime state: the fleet roles and the phone two-view draft and split.
// Never persisted; every load starts it afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

inline constexpr std::string_view kHostRuntimeStateContractName = "BrightwakeHostRuntimeState";
inline constexpr std::uint32_t kHostRuntimeStateContractVersion = 1;
inline constexpr std::string_view kFleetRoleSessionContractName = "BrightwakeFleetRoleSession";
inline constexpr std::uint32_t kFleetRoleSessionContractVersion = 1;

// The roles and assignments of the windows' fleet role scope. A log without an assignment is
// normal; normal is never stored as an assignment.
using core::FleetRole;
using core::FleetRoleAssignment;

// `FleetRoleSession`: the fleet role scope the windows read, under the session's contract name.
// Assignments ordered by log id; each order list holds exactly the logs of its role, in the order
// they got it; the primary focus is the last of the focus order.
using FleetRoleSession = core::FleetRoleScope;

// Revision 0, no assignments.
FleetRoleSession default_fleet_role_session();

struct PhoneViewsDraftState {
  std::string mode;
  std::string single_selection;
  std::vector<std::string> two_selection;

  static const json::RecordSpec& json_record();
  bool operator==(const PhoneViewsDraftState& other) const = default;
};

struct PhoneTwoViewPresentation {
  std::string profile;
  double usable_extent = 0.0;
  double effective_ratio = 0.5;
  double minimum_ratio = 0.5;
  double maximum_ratio = 0.5;
  bool compact_viewport_fallback = false;

  static const json::RecordSpec& json_record();
  bool operator==(const PhoneTwoViewPresentation& other) const = default;
};

struct HostRuntimeState {
  std::string contract_name{kHostRuntimeStateContractName};
  std::uint32_t contract_version = kHostRuntimeStateContractVersion;
  FleetRoleSession fleet_roles = default_fleet_role_session();
  std::optional<PhoneViewsDraftState> phone_views_draft;
  std::optional<PhoneTwoViewPresentation> phone_two_view_presentation;

  static const json::RecordSpec& json_record();
  bool operator==(const HostRuntimeState& other) const = default;
};

HostRuntimeState default_host_runtime_state();

}  // namespace bw::host

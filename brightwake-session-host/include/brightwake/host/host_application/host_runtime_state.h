// The host application's runtime state: the fleet roles and the phone two-view draft and split.
// Never persisted; every load starts it afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/fleet_role_scope.h"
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

// `FleetRoleSession`: the scope the windows read, under its own contract name and with no
// primary focus key when there is none. Assignments ordered by log id; each order list holds exactly the logs of its
// role, in the order they got it; the primary focus is the last of the focus order.
struct FleetRoleSession {
  std::string contract_name{kFleetRoleSessionContractName};
  std::uint32_t contract_version = kFleetRoleSessionContractVersion;
  std::uint64_t revision = 0;
  std::vector<FleetRoleAssignment> assignments;
  std::vector<std::string> watch_order;
  std::vector<std::string> focus_order;
  std::optional<std::string> primary_focus_log_id;

  static const json::RecordSpec& json_record();
  bool operator==(const FleetRoleSession& other) const = default;
};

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
  FleetRoleSession fleet_roles;
  std::optional<PhoneViewsDraftState> phone_views_draft;
  std::optional<PhoneTwoViewPresentation> phone_two_view_presentation;

  static const json::RecordSpec& json_record();
  bool operator==(const HostRuntimeState& other) const = default;
};

HostRuntimeState default_host_runtime_state();

}  // namespace bw::host

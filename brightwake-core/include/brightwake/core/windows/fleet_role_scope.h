// The fleet role scope every window request carries: which logs are watched, focused or hidden,
// in which display order, its one check and the lookups the windows give each series.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

enum class FleetRole : std::uint8_t { normal = 0, watch = 1, focus = 2, hidden = 3 };
constexpr auto json_names(FleetRole) { return std::to_array<std::string_view>({"normal", "watch", "focus", "hidden"}); }

struct FleetRoleAssignment {
  std::string log_id;
  FleetRole role = FleetRole::normal;

  static const json::RecordSpec& json_record();
  bool operator==(const FleetRoleAssignment&) const = default;
};

inline constexpr std::string_view kFleetRoleScopeContractName = "BrightwakeFleetRoleScope";

struct FleetRoleScope {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::uint64_t revision = 0;
  std::vector<FleetRoleAssignment> assignments;
  std::vector<std::string> watch_order;
  std::vector<std::string> focus_order;
  std::optional<std::string> primary_focus_log_id;

  static const json::RecordSpec& json_record();
  bool operator==(const FleetRoleScope&) const = default;
};

// A role from a parsed value: a text matched exactly, or the one-member object form of enums.
Result<FleetRole> read_fleet_role_value(json::Value value);

// Version 1, revision 0, no assignments: every log normal.
FleetRoleScope default_fleet_role_scope();

// Success, or the message of the first rule broken. Assignment ids count trimmed of Unicode white
// space; order entries and the primary focus must match them as written.
Status validate_fleet_role_scope(const FleetRoleScope& scope);

// Lookups by the first assignment whose trimmed id equals the trimmed given id, the same reading
// of ids that the check uses, so a checked scope never leaves an assigned log normal.
FleetRole fleet_role_of_log(const FleetRoleScope& scope, std::string_view log_id);
bool is_fleet_role_hidden(const FleetRoleScope& scope, std::string_view log_id);
// 1-based place in watch order, then focus order after all watched logs; 0 for no place.
std::uint64_t fleet_role_order_index(const FleetRoleScope& scope, std::string_view log_id);

}  // namespace bw::core

// The fleet role scope: its record, default, check and lookups.
#include "brightwake/core/windows/fleet_role_scope.h"

#include <map>
#include <set>

#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Keeps which role each log plays in the fleet, checks that such a scope is consistent, and
// answers role and ordering questions about it. A scope starts from the default or is read through
// its record. The check builds a map from trimmed log id to role, then tests both orders and the
// primary focus against that map. The lookups read a scope as it stands and do not run the check,
// so a caller who needs consistent answers must validate first.
const json::RecordSpec& FleetRoleAssignment::json_record() {
  static const json::RecordSpec record_spec("FleetRoleAssignment", {
                                                                       field("logId", &FleetRoleAssignment::log_id),
                                                                       field("role", &FleetRoleAssignment::role),
                                                                   });
  return record_spec;
}

const json::RecordSpec& FleetRoleScope::json_record() {
  using S = FleetRoleScope;
  static const json::RecordSpec record_spec = json::RecordSpec("FleetRoleScope", {
                                                                  field("contractName", &S::contract_name),
                                                                  field("contractVersion", &S::contract_version),
                                                                  field("revision", &S::revision),
                                                                  field("assignments", &S::assignments).defaulted(),
                                                                  field("watchOrder", &S::watch_order).defaulted(),
                                                                  field("focusOrder", &S::focus_order).defaulted(),
                                                                  field("primaryFocusLogId", &S::primary_focus_log_id)
                                                                      .defaulted()
                                                                      .omit_when_absent(),
                                                              }).minus_zero_as_float();
  return record_spec;
}

// Sets the one name and version pair that validate_fleet_role_scope accepts. With no assignments,
// fleet_role_of_log answers normal for whatever id it is given.
FleetRoleScope default_fleet_role_scope() {
  FleetRoleScope scope;
  scope.contract_name = std::string(kFleetRoleScopeContractName);
  scope.contract_version = 1;
  return scope;
}

// The position of the matched name is cast straight to the enum, so the order of the names must
// follow the numeric values of FleetRole.
Result<FleetRole> read_fleet_role_value(json::Value value) {
  static constexpr auto kNames = json_names(FleetRole{});
  std::size_t index = 0;
  std::string error;
  if (!json::read_enum_value(kNames, index, std::move(value), error)) return fail(std::move(error));
  return static_cast<FleetRole>(index);
}

namespace {

constexpr std::string_view kContractMessage = "fleet role scope contract is incompatible";
constexpr std::string_view kAssignmentMessage = "fleet role assignments must be unique, non-empty, and non-normal";
constexpr std::string_view kOrderReferenceMessage = "fleet role ordering must exactly reference assigned logs";
constexpr std::string_view kOrderIncompleteMessage = "fleet role ordering is incomplete";
constexpr std::string_view kPrimaryFocusMessage = "primary focus must be the last Focus assignment";

using RoleMap = std::map<std::string_view, FleetRole, std::less<>>;

// Requires the order to hold exactly the logs with this role, each once. The first loop rejects
// blank, repeated, unassigned or differently assigned entries, and the second finds logs left out.
// With A and B on watch, the order {A} passes the first loop and fails the second because B was
// not seen.
Status check_order(const std::vector<std::string>& order, const RoleMap& roles, FleetRole role) {
  std::set<std::string_view> seen;
  // Entries are matched as written: one with surrounding white space names no assigned log.
  for (const std::string& entry : order) {
    if (trim(entry).empty() || !seen.insert(entry).second) return fail(std::string(kOrderReferenceMessage));
    const auto found = roles.find(std::string_view(entry));
    if (found == roles.end() || found->second != role) return fail(std::string(kOrderReferenceMessage));
  }
  for (const auto& [id, assigned] : roles) {
    if (assigned == role && !seen.contains(id)) return fail(std::string(kOrderIncompleteMessage));
  }
  return {};
}

// The lookups compare ids as stored: only the check trims, so " boatB" assigned names no log "boatB".
const FleetRoleAssignment* assignment_of(const FleetRoleScope& scope, std::string_view log_id) {
  for (const FleetRoleAssignment& assignment : scope.assignments) {
    if (assignment.log_id == log_id) return &assignment;
  }
  return nullptr;
}

// Positions count from 1, which leaves 0 free to mean that the id is not in the order.
std::uint64_t position_in(const std::vector<std::string>& order, std::string_view id) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == id) return i + 1;
  }
  return 0;
}

}  // namespace

Status validate_fleet_role_scope(const FleetRoleScope& scope) {
  if (scope.contract_name != kFleetRoleScopeContractName || scope.contract_version != 1) {
    return fail(std::string(kContractMessage));
  }
  // The keys are views into scope.assignments, so the map must not outlive the scope.
  RoleMap roles;
  for (const FleetRoleAssignment& assignment : scope.assignments) {
    const std::string_view id = trim(assignment.log_id);
    // Normal is what the lookups report for an unassigned log, so it may not be stored as an
    // assignment. Ids are trimmed before the insert, so "A" and " A " count as duplicates and
    // fail.
    if (id.empty() || assignment.role == FleetRole::normal || !roles.emplace(id, assignment.role).second) {
      return fail(std::string(kAssignmentMessage));
    }
  }
  BW_TRY_STATUS(check_order(scope.watch_order, roles, FleetRole::watch));
  BW_TRY_STATUS(check_order(scope.focus_order, roles, FleetRole::focus));
  // An empty focus order must come with no primary focus. Otherwise the primary must equal the
  // last entry: for {A, B} it has to be B, and an absent primary compares unequal and fails.
  const bool primary_ok = scope.focus_order.empty()
                              ? !scope.primary_focus_log_id.has_value()
                              : scope.primary_focus_log_id == scope.focus_order.back();
  if (!primary_ok) return fail(std::string(kPrimaryFocusMessage));
  return {};
}

FleetRole fleet_role_of_log(const FleetRoleScope& scope, std::string_view log_id) {
  const FleetRoleAssignment* assignment = assignment_of(scope, log_id);
  return assignment ? assignment->role : FleetRole::normal;
}

bool is_fleet_role_hidden(const FleetRoleScope& scope, std::string_view log_id) {
  return fleet_role_of_log(scope, log_id) == FleetRole::hidden;
}

// Numbers watch logs first and focus logs after them. With watch {A, B} and focus {C, D}, A gives
// 1, B gives 2, C gives 3 and D gives 4. Hidden and unassigned logs give 0.
std::uint64_t fleet_role_order_index(const FleetRoleScope& scope, std::string_view log_id) {
  const FleetRoleAssignment* assignment = assignment_of(scope, log_id);
  if (assignment == nullptr) return 0;
  if (assignment->role == FleetRole::watch) return position_in(scope.watch_order, log_id);
  if (assignment->role == FleetRole::focus) {
    const std::uint64_t place = position_in(scope.focus_order, log_id);
    // Without the test for 0, a focus log missing from its order would get the number of the last
    // watch log.
    return place == 0 ? 0 : scope.watch_order.size() + place;
  }
  return 0;
}

}  // namespace bw::core

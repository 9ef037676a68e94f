// The fleet role operations: every check comes before the first change, so a refused operation
// leaves the session as it was.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_runtime_state.h"

namespace bw::host {

// What an operation changed; the command closing step turns it into fleet role effects.
struct FleetRoleChange {
  bool changed = false;
  bool primary_focus_changed = false;

  FleetRoleChange& operator|=(const FleetRoleChange& other) {
    changed = changed || other.changed;
    primary_focus_changed = primary_focus_changed || other.primary_focus_changed;
    return *this;
  }
};

Result<FleetRoleChange> set_fleet_roles(FleetRoleSession& session, std::span<const std::string> open_log_ids,
                                        std::span<const std::string> log_ids, FleetRole role);
Result<FleetRoleChange> make_primary_focus(FleetRoleSession& session, std::span<const std::string> open_log_ids,
                                           std::string_view log_id);
FleetRoleChange reset_fleet_roles(FleetRoleSession& session);
// Keeps only the roles of open logs; changed when assignments were dropped.
FleetRoleChange prune_fleet_roles(FleetRoleSession& session, std::span<const std::string> open_log_ids);

}  // namespace bw::host

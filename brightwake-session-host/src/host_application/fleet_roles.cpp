// Fleet roles of the open logs and the primary focus.
#include "brightwake/host/host_application/fleet_roles.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/application_session_logs.h"

namespace bw::host {

namespace {

// What a blank log id refuses the command with: "<name> must not be empty".
constexpr std::string_view kLogIdName = "fleet role log IDs";

void erase_id(std::vector<std::string>& ids, std::string_view id) { std::erase(ids, id); }

// A log with no entry in assignments counts as normal, which is why set_fleet_roles stores no
// entry for that role.
FleetRole role_of(const FleetRoleSession& session, std::string_view log_id) {
  for (const FleetRoleAssignment& a : session.assignments) {
    if (a.log_id == log_id) return a.role;
  }
  return FleetRole::normal;
}

// The count saturates, so at the largest 64-bit value it stays there instead of wrapping to 0 and
// looking older than before.
void raise_revision(FleetRoleSession& session) { session.revision = saturating_add_u64(session.revision, 1); }

// The primary is derived as the last id in focus_order, or none when that list is empty. It has to
// run after focus_order has been edited, or the stored primary could name a log that has lost its
// focus place.
void settle_primary_focus(FleetRoleSession& session) {
  session.primary_focus_log_id =
      session.focus_order.empty() ? std::nullopt : std::optional<std::string>(session.focus_order.back());
}

}  // namespace

// Every check comes before the first write to the session, so a refused command leaves roles,
// orders and revision as they were.
Result<FleetRoleChange> set_fleet_roles(FleetRoleSession& session, std::span<const std::string> open_log_ids,
                                        std::span<const std::string> log_ids, FleetRole role) {
  // Each id once, in the order first given; the lists are checked through sets, so a long list costs
  // its length.
  std::vector<std::string> ids;
  ids.reserve(log_ids.size());
  std::unordered_set<std::string_view> listed;
  for (const std::string& raw : log_ids) {
    auto id = require_trimmed_id(raw, kLogIdName);
    if (!id) return id.failure();
    // Given b, a, b, the second b fails to insert and ids becomes b, a. This order later decides
    // the places in watch_order and focus_order.
    if (listed.insert(*id).second) ids.emplace_back(*id);
  }
  if (ids.empty()) return fail("fleet role command requires at least one log ID");
  const std::unordered_set<std::string_view> open(open_log_ids.begin(), open_log_ids.end());
  for (const std::string& id : ids) {
    // A single id that is not open refuses the whole command, even when the role being set is
    // normal.
    if (!open.contains(id)) return fail("fleet roles can only be assigned to open logs");
  }
  std::unordered_map<std::string_view, FleetRole> roles;
  for (const FleetRoleAssignment& a : session.assignments) roles.emplace(a.log_id, a.role);
  // When every listed log already has the role, the command ends here and their order is not
  // refreshed. If one differs, all are moved: with a in focus and b normal, setting focus on both
  // gives a a new place too.
  if (std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
        const auto it = roles.find(id);
        return (it == roles.end() ? FleetRole::normal : it->second) == role;
      })) {
    return FleetRoleChange{};
  }
  // A copy is needed because settle_primary_focus overwrites the field before the comparison at
  // the end.
  const std::optional<std::string> primary_before = session.primary_focus_log_id;
  // The listed logs leave their old places in one pass over each list, then take their new ones.
  const std::unordered_set<std::string_view> moving(ids.begin(), ids.end());
  // The views in moving point into the strings of ids, so all three erasures must finish before
  // the loop below moves those strings away.
  std::erase_if(session.assignments, [&](const FleetRoleAssignment& a) { return moving.contains(a.log_id); });
  std::erase_if(session.watch_order, [&](const std::string& id) { return moving.contains(id); });
  std::erase_if(session.focus_order, [&](const std::string& id) { return moving.contains(id); });
  for (std::string& id : ids) {
    if (role == FleetRole::watch) session.watch_order.push_back(id);
    // The last listed log becomes primary: with focus_order a, b and the command listing c, a, the
    // erasure leaves b and the result is b, c, a, so a is primary.
    if (role == FleetRole::focus) session.focus_order.push_back(id);
    // This must stay the last use of id, since it moves the string out. For normal none of the
    // three lines adds anything, so the erasure above is the whole effect.
    if (role != FleetRole::normal) session.assignments.push_back({std::move(id), role});
  }
  // Sorting by id makes assignments independent of the order of commands; that order is kept in
  // watch_order and focus_order.
  std::sort(session.assignments.begin(), session.assignments.end(),
            [](const FleetRoleAssignment& a, const FleetRoleAssignment& b) { return a.log_id < b.log_id; });
  settle_primary_focus(session);
  raise_revision(session);
  // The primary may change although the role is not focus: with focus_order a, b, setting b to
  // watch makes a primary.
  return FleetRoleChange{true, session.primary_focus_log_id != primary_before};
}

// No role is altered here: the log must already be in focus and moves to the end of focus_order,
// where settle_primary_focus will find it again after later edits.
Result<FleetRoleChange> make_primary_focus(FleetRoleSession& session, std::span<const std::string> open_log_ids,
                                           std::string_view log_id) {
  auto trimmed = require_trimmed_id(log_id, kLogIdName);
  if (!trimmed) return trimmed.failure();
  const std::string_view id = *trimmed;
  if (!contains_id(open_log_ids, id)) return fail("primary Focus log must be open");
  if (role_of(session, id) != FleetRole::focus) return fail("primary Focus log must already have the Focus role");
  // Repeating the command for the current primary leaves the revision alone.
  if (session.primary_focus_log_id == id) return FleetRoleChange{};
  erase_id(session.focus_order, id);
  session.focus_order.emplace_back(id);
  session.primary_focus_log_id = std::string(id);
  raise_revision(session);
  return FleetRoleChange{true, true};
}

// With no assignments the session is taken to be at its defaults, so a second reset does not raise
// the revision.
FleetRoleChange reset_fleet_roles(FleetRoleSession& session) {
  if (session.assignments.empty()) return {};
  const bool had_primary = session.primary_focus_log_id.has_value();
  session.assignments.clear();
  session.watch_order.clear();
  session.focus_order.clear();
  session.primary_focus_log_id.reset();
  raise_revision(session);
  return {true, had_primary};
}

// Drops whatever belongs to logs that are no longer open. The survivors keep their relative order,
// so with focus_order a, b, c and c closed, b becomes primary.
FleetRoleChange prune_fleet_roles(FleetRoleSession& session, std::span<const std::string> open_log_ids) {
  const std::optional<std::string> primary_before = session.primary_focus_log_id;
  const std::size_t assigned_before = session.assignments.size();
  // Through a set, so a long fleet costs its length rather than its square.
  const std::unordered_set<std::string_view> open(open_log_ids.begin(), open_log_ids.end());
  std::erase_if(session.assignments, [&](const FleetRoleAssignment& a) { return !open.contains(a.log_id); });
  std::erase_if(session.watch_order, [&](const std::string& id) { return !open.contains(id); });
  std::erase_if(session.focus_order, [&](const std::string& id) { return !open.contains(id); });
  settle_primary_focus(session);
  FleetRoleChange change;
  // The revision rises once however many logs were dropped, and stays put when every assigned log
  // is still open.
  if (session.assignments.size() < assigned_before) {
    raise_revision(session);
    change.changed = true;
  }
  change.primary_focus_changed = session.primary_focus_log_id != primary_before;
  return change;
}

}  // namespace bw::host

// Loading the host application: the registry's checks, the default or saved snapshot brought to
// the current contract versions, a fresh runtime state, then the repair of the whole state.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

constexpr const char* kRegistryIncompatible = "workspace registry contract is incompatible";

std::string surface_fault(const WorkspaceSurfaceDescriptor& surface, std::string_view fault) {
  return "workspace surface " + surface.id + " has " + std::string(fault);
}

// The default mode must be among the allowed ones because normalize_host_state falls back to it
// when a saved panel has a mode that is not allowed. An empty list of modes fails here as well.
Status check_surface(const WorkspaceSurfaceDescriptor& surface) {
  const auto& modes = surface.allowed_modes;
  if (std::find(modes.begin(), modes.end(), surface.default_mode) == modes.end()) {
    return fail(surface_fault(surface, "an invalid default mode"));
  }
  // The policy words are compared exactly, so a registry that names any other policy is refused
  // instead of being read as a near match.
  const bool geometry_ok = surface.minimum_size.width > 0 && surface.minimum_size.height > 0 &&
                           surface.clamping_policy.safe_bounds == "host-measured" &&
                           surface.clamping_policy.minimum_size == "descriptor-pixels" &&
                           surface.clamping_policy.position == "fully-contained" &&
                           (surface.aspect_policy.type == "square-body" || surface.aspect_policy.type == "freeform") &&
                           !surface.geometry_participation_profiles.empty();
  if (!geometry_ok) return fail(surface_fault(surface, "an invalid geometry policy"));
  const FleetRoleSurfacePolicy& roles = surface.fleet_role_policy;
  // The settings entry and the refresh behaviour matter just for a surface that consumes fleet
  // roles; for others their values are not looked at.
  if (roles.consumes && (!roles.settings_entry || roles.refresh_behavior != "latest-wins")) {
    return fail(surface_fault(surface, "an invalid Fleet Role policy"));
  }
  return {};
}

// Runs before anything is built from the registry, since later steps lean on it: default_snapshot
// takes the first profile, and normalize_phone_two_view clamps with the ratio range.
Status check_registry(const WorkspaceRegistry& registry) {
  if (registry.contract_name != kWorkspaceRegistryContractName ||
      registry.contract_version != kWorkspaceRegistryContractVersion ||
      registry.source_contract_name != kWorkspaceSourceContractName ||
      registry.source_contract_version != kWorkspaceSourceContractVersion || registry.profiles.empty() ||
      registry.surfaces.empty()) {
    return fail(kRegistryIncompatible);
  }
  std::unordered_set<std::string_view> ids;
  for (const WorkspaceSurfaceDescriptor& surface : registry.surfaces) {
    // The blank test trims the id, while uniqueness compares it as written. The set holds views
    // into the registry, which outlives it.
    if (trim(surface.id).empty() || !ids.insert(surface.id).second) {
      return fail("workspace registry surface ids must be non-empty and unique");
    }
    if (auto checked = check_surface(surface); !checked) return checked;
  }
  // Every split ratio is clamped into this range: a range upside down, or not finite, would hand
  // the clamp bounds it cannot take.
  const PhoneSplitRatioRange& range = registry.phone_two_view_workspace.ratio_range;
  // The finite tests are needed besides the comparison: NaN > maximum is false, so a NaN minimum
  // would otherwise pass. Equal bounds are accepted and pin every ratio to one value.
  if (!std::isfinite(range.minimum) || !std::isfinite(range.maximum) || range.minimum > range.maximum) {
    return fail("workspace registry phone split ratio range is invalid");
  }
  // "defaultRatio" is taken as given (a JSON number is finite): every ratio set from it is clamped
  // into this range when the loaded state is normalised, so an odd default never reaches a pane.
  return {};
}

// Stamped with the current contract names and versions, so a default snapshot takes the same path
// through the upgrades and the repair as a saved one.
HostApplicationSnapshot default_snapshot(const WorkspaceRegistry& registry) {
  HostApplicationSnapshot snapshot;
  snapshot.contract_name = std::string(kHostSnapshotContractName);
  snapshot.contract_version = kHostSnapshotContractVersion;
  const auto& profiles = registry.profiles;
  // The preferred profile is used if the registry offers it, otherwise the first one listed;
  // check_registry has already refused an empty list.
  snapshot.active_profile = std::find(profiles.begin(), profiles.end(), kDefaultActiveProfile) != profiles.end()
                                ? std::string(kDefaultActiveProfile)
                                : profiles.front();
  WorkspaceStateSnapshot& workspace = snapshot.workspace;
  workspace.contract_name = std::string(kWorkspaceStateContractName);
  workspace.contract_version = kWorkspaceStateContractVersion;
  // Panels are made for every profile, not just the active one.
  for (const std::string& profile : profiles) ensure_profile_panels(registry, workspace, profile);
  workspace.analysis_control_dock.is_expanded = registry.control_dock.default_expanded;
  // This assignment replaces the whole phone state, so the two ratios must be set after it.
  workspace.phone_two_view = default_phone_two_view_state();
  // A new workspace splits at the registry's own ratio; the load's repair then clamps it.
  workspace.phone_two_view.portrait_ratio = registry.phone_two_view_workspace.default_ratio;
  workspace.phone_two_view.landscape_ratio = registry.phone_two_view_workspace.default_ratio;
  snapshot.feature_settings = json::contract_to_value(empty_feature_settings_state());
  snapshot.picker_state = normalize_picker_state(std::nullopt);
  snapshot.application_session = default_application_session_state();
  return snapshot;
}

// Versions 1 to 3 are read as 4; anything else is refused.
Status upgrade_host_snapshot(HostApplicationSnapshot& snapshot) {
  // The contract name is not looked at here; normalize_host_state checks it later in the load.
  if (snapshot.contract_version < 1 || snapshot.contract_version > kHostSnapshotContractVersion) {
    return fail("host snapshot contract is incompatible");
  }
  // Only the number changes at this point. Changes of content are made by migrate_legacy_panel_ids
  // and upgrade_workspace_state.
  snapshot.contract_version = kHostSnapshotContractVersion;
  return {};
}

// "map" panels are gone; "events" panels became "lines".
void migrate_legacy_panel_ids(HostApplicationSnapshot& snapshot) {
  // Runs on each saved profile whatever version the snapshot had, and does nothing where neither
  // old id occurs.
  for (auto& [profile, state] : snapshot.workspace.profiles) {
    auto& panels = state.panels;
    panels.erase("map");
    if (auto events = panels.find("events"); events != panels.end()) {
      // The state is moved out first because erasing the entry destroys it.
      WorkspacePanelState moved = std::move(events->second);
      panels.erase(events);
      // If the profile already has a "lines" panel, that one stays and the old "events" state is
      // dropped.
      panels.try_emplace("lines", std::move(moved));
    }
  }
}

Status upgrade_workspace_state(const WorkspaceRegistry& registry, HostApplicationSnapshot& snapshot) {
  WorkspaceStateSnapshot& workspace = snapshot.workspace;
  // The workspace has its own version, apart from the snapshot's. Versions 2, 3 and 4 are
  // converted, the current one passes unchanged, and others, such as 1, are refused.
  switch (workspace.contract_version) {
    case kWorkspaceStateContractVersion:
      return {};
    case 3:
    case 4: {
      // Panels are kept and the phone state is replaced as a whole by one focused pane, with the
      // registry's ratio for both orientations.
      const double ratio = registry.phone_two_view_workspace.default_ratio;
      workspace.phone_two_view = PhoneTwoViewState{"single", {std::string(kDefaultPhonePane)},
                                                   std::string(kDefaultPhonePane), ratio, ratio};
      break;
    }
    case 2: {
      // Saved panels of the default profile are thrown away and rebuilt from the registry.
      // Indexing creates the profile if it was absent; gaps in other profiles are filled later by
      // ensure_profile_panels.
      auto& rebuilt = workspace.profiles[std::string(kDefaultActiveProfile)].panels;
      rebuilt.clear();
      for (auto& [id, panel] : default_panel_states(registry, kDefaultActiveProfile)) {
        rebuilt.emplace(std::move(id), std::move(panel));
      }
      workspace.analysis_control_dock.is_expanded = registry.control_dock.default_expanded;
      break;
    }
    default:
      return fail("workspace snapshot contract is incompatible");
  }
  // Reached from the converting cases alone. Without the new number normalize_host_state would
  // refuse the workspace.
  workspace.contract_version = kWorkspaceStateContractVersion;
  return {};
}

}  // namespace

// Builds the host in a fixed order: check the registry, obtain a snapshot, upgrade it, then repair
// it. Any failure returns its error and the partly built host is discarded.
Result<HostApplication> load_host_application_state(std::string_view registry_json,
                                                    std::optional<std::string_view> snapshot_json) {
  auto registry = json::read_contract_from_text<WorkspaceRegistry>(registry_json);
  if (!registry) return fail("workspace registry is invalid: " + registry.error());
  if (auto checked = check_registry(*registry); !checked) return checked.failure();

  HostApplication host;
  // The registry lives on the heap behind a shared pointer to const, so reg still refers to it
  // after the pointer is moved into the host.
  auto shared_registry = std::make_shared<const WorkspaceRegistry>(std::move(registry).value());
  const WorkspaceRegistry& reg = *shared_registry;
  host.registry = std::move(shared_registry);

  HostApplicationSnapshot& snapshot = host.state.snapshot;
  // Absent or blank text means a fresh start. Text that is present but cannot be read is an error
  // below, so a damaged snapshot is not silently replaced by defaults.
  if (snapshot_json && !trim(*snapshot_json).empty()) {
    auto read = json::read_contract_from_text<HostApplicationSnapshot>(*snapshot_json);
    if (!read) return fail("host snapshot is invalid: " + read.error());
    snapshot = std::move(read).value();
  } else {
    snapshot = default_snapshot(reg);
  }
  if (auto upgraded = upgrade_host_snapshot(snapshot); !upgraded) return upgraded.failure();
  // Must come before the repair: ensure_profile_panels would add a default "lines" panel, and the
  // saved "events" state would then lose to it.
  migrate_legacy_panel_ids(snapshot);
  if (auto upgraded = upgrade_workspace_state(reg, snapshot); !upgraded) return upgraded.failure();
  // The runtime state starts from its defaults on every load and takes nothing from the snapshot.
  host.state.runtime = default_host_runtime_state();
  // Has to follow both upgrades, because it accepts the current contract versions and no others.
  if (auto normalized = normalize_host_state(reg, snapshot); !normalized) {
    return normalized.failure();
  }
  return host;
}

}  // namespace bw::host

// The host state's repair after a load, the default panels, the frame check and the panel lookups.
#include "brightwake/host/host_application/host_application.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/feature_settings_state.h"
#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Frames are kept to 12 decimals.
constexpr double kFrameScale = 1e12;
// The smallest width or height of a frame, as a fraction of the workspace.
constexpr double kMinimumFrameExtent = 0.01;

// For example, 0.1234567890123456 is scaled to 123456789012.3456, rounded to 123456789012 and
// scaled back to 0.123456789012.
double round_frame_value(double v) { return round_half_away(v * kFrameScale) / kFrameScale; }

// A surface gets a default panel if it is one of two kinds and the shell does not exclude it. Both
// default_panel_surface_ids and default_panel_states use this test, so they agree on the set.
bool is_default_panel_surface(const WorkspaceRegistry& registry, const WorkspaceSurfaceDescriptor& surface) {
  if (surface.kind != kAnalysisWindowKind && surface.kind != kControlPanelKind) return false;
  const auto& excluded = registry.surface_shell.excluded_surface_ids;
  return std::find(excluded.begin(), excluded.end(), surface.id) == excluded.end();
}

bool is_analysis_window(const WorkspaceRegistry& registry, std::string_view id) {
  return std::any_of(registry.surfaces.begin(), registry.surfaces.end(), [&](const WorkspaceSurfaceDescriptor& s) {
    return s.id == id && s.kind == kAnalysisWindowKind;
  });
}

// Repairs instead of refusing. The steps depend on each other: panes are filtered first, then the
// mode is fitted to their number, then the focus to the panes that remain.
void normalize_phone_two_view(const WorkspaceRegistry& registry, PhoneTwoViewState& phone) {
  if (phone.mode != "two" && phone.mode != "single") phone.mode = "single";
  std::vector<std::string> panes;
  for (std::string& pane : phone.panes) {
    // Panes that are not analysis windows and repeats are dropped, the first occurrence keeping
    // its place. Saved panes a, a in mode "two" leave one pane, so the mode falls back to "single"
    // below.
    if (is_analysis_window(registry, pane) && !contains_id(panes, pane)) panes.push_back(std::move(pane));
  }
  // At least one pane is needed, since front() is called on the list below.
  if (panes.empty()) panes.emplace_back(kDefaultPhonePane);
  phone.panes = std::move(panes);
  // This precedes the cut to two panes, so three panes in mode "two" end as "single" with the
  // first two kept, not as a valid pair.
  if (phone.mode == "two" && phone.panes.size() != 2) phone.mode = "single";
  if (phone.mode == "single" && phone.panes.size() > 2) phone.panes.resize(2);
  // Checked after the cut, which may have removed the focused pane.
  if (!contains_id(phone.panes, phone.focused_pane)) phone.focused_pane = phone.panes.front();
  // The registry's range was checked at load: minimum <= maximum, both finite.
  const auto& contract = registry.phone_two_view_workspace;
  // A ratio that is not finite is replaced before the clamp because clamping NaN would leave it
  // NaN. The registry's default goes through the clamp too, as it may lie outside the range.
  for (double* ratio : {&phone.portrait_ratio, &phone.landscape_ratio}) {
    if (!std::isfinite(*ratio)) *ratio = contract.default_ratio;
    *ratio = std::clamp(*ratio, contract.ratio_range.minimum, contract.ratio_range.maximum);
  }
}

}  // namespace

std::vector<std::string> default_panel_surface_ids(const WorkspaceRegistry& registry) {
  std::vector<std::string> ids;
  for (const WorkspaceSurfaceDescriptor& surface : registry.surfaces) {
    if (is_default_panel_surface(registry, surface)) ids.push_back(surface.id);
  }
  return ids;
}

// Panels come in registry order with z_index counting from 1. Surfaces that are passed over use up
// no number: if the second of three is excluded, the others get 1 and 2.
std::vector<std::pair<std::string, WorkspacePanelState>> default_panel_states(const WorkspaceRegistry& registry,
                                                                             std::string_view profile) {
  std::vector<std::pair<std::string, WorkspacePanelState>> panels;
  const auto& floating = registry.surface_shell.default_floating_geometry_by_profile;
  const auto shell_frame = floating.find(std::string(profile));
  std::uint32_t z_index = 0;
  for (const WorkspaceSurfaceDescriptor& surface : registry.surfaces) {
    if (!is_default_panel_surface(registry, surface)) continue;
    WorkspacePanelState panel;
    panel.is_visible = surface.default_visible;
    panel.mode = surface.default_mode;
    saturating_bump(z_index);
    panel.z_index = z_index;
    // The surface's own geometry for the profile wins over the shell's floating one. With neither,
    // the frame stays as WorkspacePanelState initialises it.
    if (auto own = surface.default_geometry_by_profile.find(std::string(profile));
        own != surface.default_geometry_by_profile.end()) {
      panel.frame = own->second;
    } else if (shell_frame != floating.end()) {
      panel.frame = shell_frame->second;
    }
    panels.emplace_back(surface.id, std::move(panel));
  }
  return panels;
}

// Adds what is missing and overwrites nothing: the profile is created if absent, and a panel that
// already exists keeps its saved state. Repeated calls therefore change nothing further.
void ensure_profile_panels(const WorkspaceRegistry& registry, WorkspaceStateSnapshot& workspace,
                           std::string_view profile) {
  auto& panels = workspace.profiles[std::string(profile)].panels;
  for (auto& [id, panel] : default_panel_states(registry, profile)) panels.try_emplace(std::move(id), std::move(panel));
}

// Values that are not finite are refused, while finite ones are pulled into the unit square.
Result<NormalizedFrame> normalize_workspace_frame(const NormalizedFrame& frame) {
  if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
      !std::isfinite(frame.height)) {
    return fail("workspace frame values must be finite");
  }
  NormalizedFrame out;
  // Sizes are settled before positions because the furthest position depends on the final size: x
  // 0.9 with width 0.5 becomes x 0.5. As no size exceeds 1, the upper bound for a position never
  // falls below 0.
  out.width = round_frame_value(std::clamp(frame.width, kMinimumFrameExtent, 1.0));
  out.height = round_frame_value(std::clamp(frame.height, kMinimumFrameExtent, 1.0));
  out.x = round_frame_value(std::clamp(frame.x, 0.0, 1.0 - out.width));
  out.y = round_frame_value(std::clamp(frame.y, 0.0, 1.0 - out.height));
  return out;
}

// An excluded surface is reported as unknown even if the registry lists it. The result points into
// the registry and must not be used after the registry is gone.
Result<const WorkspaceSurfaceDescriptor*> find_surface_descriptor(const WorkspaceRegistry& registry,
                                                                  std::string_view surface_id) {
  if (!contains_id(registry.surface_shell.excluded_surface_ids, surface_id)) {
    for (const WorkspaceSurfaceDescriptor& surface : registry.surfaces) {
      if (surface.id == surface_id) return &surface;
    }
  }
  return fail("unknown workspace surface " + std::string(surface_id));
}

// Missing default panels are added first, so a lookup can change the snapshot even when it fails.
// The pointer refers to state inside the snapshot, which lets the caller edit the panel in place.
Result<WorkspacePanelState*> active_panel_state(const WorkspaceRegistry& registry, HostApplicationSnapshot& snapshot,
                                                std::string_view surface_id) {
  ensure_profile_panels(registry, snapshot.workspace, snapshot.active_profile);
  auto& panels = snapshot.workspace.profiles[snapshot.active_profile].panels;
  auto panel = panels.find(std::string(surface_id));
  if (panel == panels.end()) return fail("workspace surface " + std::string(surface_id) + " has no state");
  return &panel->second;
}

// Works in place and may stop halfway, so after a failure the snapshot can be partly repaired and
// should not be kept.
Status normalize_host_state(const WorkspaceRegistry& registry, HostApplicationSnapshot& snapshot) {
  if (snapshot.contract_name != kHostSnapshotContractName || snapshot.contract_version != kHostSnapshotContractVersion) {
    return fail("host snapshot contract is incompatible");
  }
  snapshot.feature_settings = json::contract_to_value(normalize_feature_settings(std::move(snapshot.feature_settings)));
  snapshot.picker_state = normalize_picker_state(std::move(snapshot.picker_state));
  // The session is turned into a JSON value first because the normaliser works from that form.
  snapshot.application_session =
      normalize_application_session(json::contract_to_value(snapshot.application_session));

  WorkspaceStateSnapshot& workspace = snapshot.workspace;
  if (workspace.contract_name != kWorkspaceStateContractName ||
      workspace.contract_version != kWorkspaceStateContractVersion) {
    return fail("workspace snapshot contract is incompatible");
  }
  // An unknown active profile is refused, not replaced, unlike the phone state, which is repaired.
  if (!contains_id(registry.profiles, snapshot.active_profile)) {
    return fail("unknown workspace profile " + snapshot.active_profile);
  }
  normalize_phone_two_view(registry, workspace.phone_two_view);

  // An index by id, so each panel is matched without a scan of all surfaces.
  std::unordered_map<std::string_view, const WorkspaceSurfaceDescriptor*> surfaces;
  for (const WorkspaceSurfaceDescriptor& surface : registry.surfaces) surfaces.try_emplace(surface.id, &surface);
  // Goes through the registry's profiles; a saved profile the registry does not list is left
  // untouched.
  for (const std::string& profile : registry.profiles) {
    ensure_profile_panels(registry, workspace, profile);
    for (auto& [id, panel] : workspace.profiles[profile].panels) {
      auto surface = surfaces.find(id);
      // A saved panel whose surface is not in the registry is kept exactly as it was.
      if (surface == surfaces.end()) continue;
      auto frame = normalize_workspace_frame(panel.frame);
      // One frame with a value that is not finite fails the whole load, whichever profile it
      // belongs to.
      if (!frame) return frame.failure();
      panel.frame = *frame;
      if (panel.restore_frame) {
        auto restore = normalize_workspace_frame(*panel.restore_frame);
        if (!restore) return restore.failure();
        panel.restore_frame = *restore;
      }
      // Default panels count from 1, so a saved 0 is lifted to that lowest level.
      if (panel.z_index == 0) panel.z_index = 1;
      // The fallback is itself an allowed mode, because check_surface refused any registry where
      // it is not.
      if (!contains_id(surface->second->allowed_modes, panel.mode)) panel.mode = surface->second->default_mode;
    }
  }
  return {};
}

// Writes the form that load_host_application_state takes as its snapshot text.
std::string serialize_host_snapshot(const HostApplicationSnapshot& snapshot) {
  return json::write_contract_compact(snapshot);
}

// The runtime state is written separately because the snapshot does not contain it.
std::string serialize_host_runtime_state(const HostRuntimeState& runtime) {
  return json::write_contract_compact(runtime);
}

}  // namespace bw::host

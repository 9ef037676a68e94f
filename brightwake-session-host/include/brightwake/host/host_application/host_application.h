// The host application: the registry read at load, the persisted snapshot and the runtime state.
// Loading, the repair after a load, the panel lookups of the commands and the two output documents.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_runtime_state.h"
#include "brightwake/host/host_application/import_admission.h"
#include "brightwake/host/host_application/open_preflight.h"
#include "brightwake/host/host_application/snapshot_text.h"
#include "brightwake/host/host_application/workspace_records.h"

namespace bw::host {

// What commands change: copied whole for a command and put back only when it succeeds.
struct HostApplicationState {
  HostApplicationSnapshot snapshot;
  HostRuntimeState runtime;
  // These two live for the instance only: neither in the snapshot nor in the runtime state the page sees.
  OpenPreflightState open_preflight;
  ImportAdmissionState import_admission;

  bool operator==(const HostApplicationState& other) const = default;
};

struct HostApplication {
  // Never changes after the load; shared by the copies a command works on.
  std::shared_ptr<const WorkspaceRegistry> registry;
  HostApplicationState state;
  // The texts of the snapshot's parts as the last transition wrote them.
  SnapshotTextCache snapshot_text;
};

// The profile a new snapshot starts in when the registry lists it.
inline constexpr std::string_view kDefaultActiveProfile = "tablet-landscape";
// The phone profile whose split uses the portrait ratio.
inline constexpr std::string_view kPhonePortraitProfile = "phone-portrait";
// The pane a phone two-view falls back to.
inline constexpr std::string_view kDefaultPhonePane = "track";

// Registry text and the saved snapshot (none, empty or white space: the default snapshot).
Result<HostApplication> load_host_application_state(std::string_view registry_json,
                                                    std::optional<std::string_view> snapshot_json);

// Checks the snapshot's contracts and repairs it in place; stops at the first failure.
Status normalize_host_state(const WorkspaceRegistry& registry, HostApplicationSnapshot& snapshot);

// The registry surfaces that get a default panel: analysis windows and control panels not excluded.
std::vector<std::string> default_panel_surface_ids(const WorkspaceRegistry& registry);
// One panel per default surface of the profile, in registry order, z-indices 1, 2, 3 ...
std::vector<std::pair<std::string, WorkspacePanelState>> default_panel_states(const WorkspaceRegistry& registry,
                                                                             std::string_view profile);
// Adds the profile when missing and the default panel of every surface it lacks; never replaces one.
void ensure_profile_panels(const WorkspaceRegistry& registry, WorkspaceStateSnapshot& workspace,
                           std::string_view profile);

// Width and height in [0.01, 1], the frame inside the unit square, each rounded to 12 decimals.
Result<NormalizedFrame> normalize_workspace_frame(const NormalizedFrame& frame);

// The first registry surface with this id that is not excluded.
Result<const WorkspaceSurfaceDescriptor*> find_surface_descriptor(const WorkspaceRegistry& registry,
                                                                  std::string_view surface_id);
// The surface's panel in the active profile (the profile's default panels are added first).
Result<WorkspacePanelState*> active_panel_state(const WorkspaceRegistry& registry, HostApplicationSnapshot& snapshot,
                                                std::string_view surface_id);

std::string serialize_host_snapshot(const HostApplicationSnapshot& snapshot);
std::string serialize_host_runtime_state(const HostRuntimeState& runtime);

}  // namespace bw::host

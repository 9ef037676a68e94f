// The workspace records of the host application: the registry the page hands over at load and the
// persisted snapshot (active profile, the panels of every profile, the dock, the phone two-view).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/host/host_application/application_state_records.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kWorkspaceRegistryContractName = "BrightwakeWorkspaceHostProjection";
inline constexpr std::uint32_t kWorkspaceRegistryContractVersion = 9;
inline constexpr std::string_view kWorkspaceSourceContractName = "BrightwakeWorkspaceContract";
inline constexpr std::uint32_t kWorkspaceSourceContractVersion = 9;
inline constexpr std::string_view kHostSnapshotContractName = "BrightwakeHostSnapshot";
inline constexpr std::uint32_t kHostSnapshotContractVersion = 4;
inline constexpr std::string_view kWorkspaceStateContractName = "BrightwakeWorkspaceState";
inline constexpr std::uint32_t kWorkspaceStateContractVersion = 5;
inline constexpr std::string_view kApplicationSessionContractName = "BrightwakeApplicationSession";
inline constexpr std::uint32_t kApplicationSessionContractVersion = 1;

// Surface kinds that get a default panel.
inline constexpr std::string_view kAnalysisWindowKind = "analysis-window";
inline constexpr std::string_view kControlPanelKind = "control-panel";

// Four fractions of the workspace: 0 is the left or top edge, 1 the right or bottom edge.
struct NormalizedFrame {
  double x = 0.0;
  double y = 0.0;
  double width = 1.0;
  double height = 1.0;

  static const json::RecordSpec& json_record();
  bool operator==(const NormalizedFrame& other) const = default;
};

struct WorkspacePixelSize {
  double width = 0.0;
  double height = 0.0;

  static const json::RecordSpec& json_record();
  bool operator==(const WorkspacePixelSize& other) const = default;
};

struct WorkspaceAspectPolicy {
  std::string type;
  std::optional<double> ratio;

  static const json::RecordSpec& json_record();
  bool operator==(const WorkspaceAspectPolicy& other) const = default;
};

struct WorkspaceClampingPolicy {
  std::string safe_bounds;
  std::string minimum_size;
  std::string position;

  static const json::RecordSpec& json_record();
  bool operator==(const WorkspaceClampingPolicy& other) const = default;
};

struct FleetRoleSurfacePolicy {
  bool consumes = false;
  bool settings_entry = false;
  std::string refresh_behavior;

  static const json::RecordSpec& json_record();
  bool operator==(const FleetRoleSurfacePolicy& other) const = default;
};

struct WorkspaceSurfaceDescriptor {
  std::string id;
  std::string kind;
  bool default_visible = false;
  std::string default_mode;
  std::vector<std::string> allowed_modes;
  WorkspacePixelSize minimum_size;
  std::string geometry_policy;
  WorkspaceAspectPolicy aspect_policy;
  WorkspaceClampingPolicy clamping_policy;
  std::vector<std::string> geometry_participation_profiles;
  std::map<std::string, NormalizedFrame> default_geometry_by_profile;
  FleetRoleSurfacePolicy fleet_role_policy;

  static const json::RecordSpec& json_record();
  bool operator==(const WorkspaceSurfaceDescriptor& other) const = default;
};

struct WorkspaceSurfaceShell {
  std::vector<std::string> excluded_surface_ids;
  std::map<std::string, NormalizedFrame> default_floating_geometry_by_profile;

  static const json::RecordSpec& json_record();
};

struct WorkspaceControlDock {
  bool default_expanded = false;

  static const json::RecordSpec& json_record();
};

struct PhoneSplitRatioRange {
  double minimum = 0.0;
  double maximum = 0.0;

  static const json::RecordSpec& json_record();
};

struct PhoneTwoViewWorkspaceContract {
  std::vector<std::string> profiles;
  double default_ratio = 0.5;
  std::vector<double> snap_ratios;
  PhoneSplitRatioRange ratio_range;
  double minimum_pane_extent = 0.0;

  static const json::RecordSpec& json_record();
};

// Profiles and surfaces of a registry. The page's own registry lists a handful of each, and every
// surface has a panel in every profile: longer lists can only be hostile, and are refused as read.
inline constexpr std::size_t kMaxWorkspaceProfiles = 100;
inline constexpr std::size_t kMaxWorkspaceSurfaces = 1'000;

// `WorkspaceRegistry`: the workspace host projection, read once at load and never changed.
struct WorkspaceRegistry {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string source_contract_name;
  std::uint32_t source_contract_version = 0;
  std::vector<std::string> profiles;
  std::vector<std::string> analysis_window_ids;
  std::vector<WorkspaceSurfaceDescriptor> surfaces;
  WorkspaceSurfaceShell surface_shell;
  WorkspaceControlDock control_dock;
  PhoneTwoViewWorkspaceContract phone_two_view_workspace;

  static const json::RecordSpec& json_record();
};

struct WorkspacePanelState {
  bool is_visible = false;
  NormalizedFrame frame;
  std::uint32_t z_index = 0;
  std::string mode;
  std::optional<NormalizedFrame> restore_frame;

  static const json::RecordSpec& json_record();
  bool operator==(const WorkspacePanelState& other) const = default;
};

struct WorkspaceProfileState {
  std::map<std::string, WorkspacePanelState> panels;

  static const json::RecordSpec& json_record();
  bool operator==(const WorkspaceProfileState& other) const = default;
};

struct AnalysisControlDockState {
  bool is_expanded = true;

  static const json::RecordSpec& json_record();
  bool operator==(const AnalysisControlDockState& other) const = default;
};

struct PhoneTwoViewState {
  std::string mode = "two";
  std::vector<std::string> panes = {"track", "table"};
  std::string focused_pane = "track";
  double portrait_ratio = 0.5;
  double landscape_ratio = 0.5;

  static const json::RecordSpec& json_record();
  bool operator==(const PhoneTwoViewState& other) const = default;
};

struct WorkspaceStateSnapshot {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::map<std::string, WorkspaceProfileState> profiles;
  AnalysisControlDockState analysis_control_dock;
  PhoneTwoViewState phone_two_view;

  static const json::RecordSpec& json_record();
  bool operator==(const WorkspaceStateSnapshot& other) const = default;
};

// The application session with no open log, no operation and no diagnostic.
ApplicationSessionState default_application_session_state();

// `HostApplicationSnapshot`: everything the page persists. The feature settings and the picker
// state are kept as parsed values; the session's running operation and diagnostic are held in
// memory but never written (the snapshot carries the session's summary).
struct HostApplicationSnapshot {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string active_profile;
  WorkspaceStateSnapshot workspace;
  json::Value feature_settings;
  json::Value picker_state;
  ApplicationSessionState application_session = default_application_session_state();

  static const json::RecordSpec& json_record();
  bool operator==(const HostApplicationSnapshot& other) const = default;
};

// Mode "two" over "track" and "table", both ratios one half: the two-view of a workspace that
// stored none.
PhoneTwoViewState default_phone_two_view_state();

}  // namespace bw::host

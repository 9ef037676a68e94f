// What a host command answers: the whole new state and runtime state, the surfaces to redraw and
// the effects the page carries out (the state machine itself performs none of them).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/host/host_application/application_state_records.h"
#include "brightwake/host/host_application/host_runtime_state.h"
#include "brightwake/host/host_application/snapshot_text.h"
#include "brightwake/host/host_application/workspace_records.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kHostTransitionContractName = "BrightwakeHostTransition";
inline constexpr std::uint32_t kHostTransitionContractVersion = 4;

// The 26 effect kinds, in their fixed order.
enum class HostEffectKind : std::uint8_t {
  open_preflight_planned,
  analysis_shortcut_planned,
  library_management_planned,
  import_admission,
  persist_snapshot,
  surface_visibility,
  surface_focus,
  surface_mode,
  refresh_surface,
  cancel_surface,
  control_dock_expansion,
  feature_settings_committed,
  feature_settings_diagnostic,
  acquire_source,
  read_source,
  catalogue_transaction,
  core_attach,
  core_detach,
  initialize_analysis,
  persist_catalogue,
  refresh_workspace,
  user_facing_diagnostic,
  surface_frame_committed,
  fleet_roles_committed,
  mark_surface_dirty,
  recompute_analysis_control,
};
constexpr auto json_names(HostEffectKind) {
  return std::to_array<std::string_view>({
      "open-preflight-planned", "analysis-shortcut-planned", "library-management-planned", "import-admission",
      "persist-snapshot", "surface-visibility", "surface-focus", "surface-mode", "refresh-surface", "cancel-surface",
      "control-dock-expansion", "feature-settings-committed", "feature-settings-diagnostic", "acquire-source",
      "read-source", "catalogue-transaction", "core-attach", "core-detach", "initialize-analysis",
      "persist-catalogue", "refresh-workspace", "user-facing-diagnostic", "surface-frame-committed",
      "fleet-roles-committed", "mark-surface-dirty", "recompute-analysis-control",
  });
}

// How a workspace frame was last changed.
enum class WorkspaceFrameOperation : std::uint8_t { move, resize, fit_on_screen, restore, rotation };
constexpr auto json_names(WorkspaceFrameOperation) {
  return std::to_array<std::string_view>({"move", "resize", "fit-on-screen", "restore", "rotation"});
}

// `HostTransitionEffect`: "type" first, then the kind's members. One member order serves every kind
// (each kind's members keep their own order within it); a kind sets only its own members.
struct HostTransitionEffect {
  HostEffectKind type = HostEffectKind::persist_snapshot;
  std::optional<json::Value> plan;
  std::optional<json::Value> decision;
  std::optional<json::Value> diagnostic;
  std::optional<std::string> feature_id;
  std::optional<std::string> surface_id;
  std::optional<std::string> profile;
  std::optional<std::string> operation_id;
  std::optional<std::string> item_id;
  std::optional<std::vector<std::string>> log_ids;
  std::optional<std::string> action;
  // An `ApplicationOperationKind` or a `WorkspaceFrameOperation` by kind, as its text.
  std::optional<std::string> operation_type;
  std::optional<NormalizedFrame> frame;
  std::optional<std::string> mode;
  std::optional<bool> visible;
  std::optional<bool> expanded;
  std::optional<std::string> reason;
  std::optional<std::uint64_t> revision;
  std::optional<bool> restored;
  std::optional<std::vector<std::string>> refresh_surface_ids;
  std::optional<bool> primary_focus_changed;
  std::optional<std::string> primary_focus_log_id;
  std::optional<std::uint64_t> fleet_role_revision;

  static const json::RecordSpec& json_record();
  bool operator==(const HostTransitionEffect& other) const = default;
};

// Builders of the effects the runtime produces.
HostTransitionEffect persist_snapshot_effect();
HostTransitionEffect surface_effect(HostEffectKind kind, std::string surface_id);
HostTransitionEffect fleet_roles_committed_effect(std::uint64_t revision, bool primary_focus_changed);
HostTransitionEffect mark_surface_dirty_effect(std::string surface_id, std::string reason, std::uint64_t revision);
HostTransitionEffect recompute_analysis_control_effect(std::optional<std::string> primary_focus_log_id,
                                                       std::uint64_t fleet_role_revision);

// `HostTransition`: a full copy of the state after the command, never a delta.
struct HostTransition {
  std::string contract_name{kHostTransitionContractName};
  std::uint32_t contract_version = kHostTransitionContractVersion;
  // The snapshot's text, written once per transition from the parts that changed.
  PrewrittenJson state;
  HostRuntimeState runtime_state;
  std::vector<std::string> changed_surface_ids;
  std::vector<HostTransitionEffect> effects;

  static const json::RecordSpec& json_record();
};

}  // namespace bw::host

// Field tables of the workspace registry and of the persisted host snapshot.
#include "brightwake/host/host_application/workspace_records.h"

#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Describes, as field tables, how the registry, its nested policies and the saved host snapshot
// map between JSON keys and struct members. Each json_record builds its spec once, in a
// function-local static, and returns a reference that stays valid for the rest of the program.
// Records nest through their member types, so HostApplicationSnapshot reaches the workspace, its
// profiles and their panels. A key string is part of the stored format, so renaming a member is
// harmless while renaming a key is not. Two functions at the end supply default states for the
// application session and the phone view.
const json::RecordSpec& NormalizedFrame::json_record() {
  using F = NormalizedFrame;
  // The four numbers are fractions of the workspace and not pixels: x 0.25 on a viewport 1200 wide
  // is pixel 300. The table compares them with no range; the handlers that take a frame pass it
  // through normalize_workspace_frame before they store it.
  static const json::RecordSpec record_spec = json::RecordSpec("NormalizedFrame", {
                                                            field("x", &F::x),
                                                            field("y", &F::y),
                                                            field("width", &F::width),
                                                            field("height", &F::height),
                                                        }).wide_integers_as_integers();
  return record_spec;
}

// Both keys are required here, because neither field is marked defaulted.
const json::RecordSpec& WorkspacePixelSize::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("WorkspacePixelSize", {
                                                               field("width", &WorkspacePixelSize::width),
                                                               field("height", &WorkspacePixelSize::height),
                                                           }).wide_integers_as_integers();
  return record_spec;
}

// The type is plain text at this point. fit_workspace_frame accepts only "square-body" and
// "freeform" and fails on others, so a new policy name needs a branch there too. A missing ratio
// stays absent in the record, and fitting then uses 1.0 for "square-body".
const json::RecordSpec& WorkspaceAspectPolicy::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("WorkspaceAspectPolicy",
                                     {
                                         field("type", &WorkspaceAspectPolicy::type),
                                         field("ratio", &WorkspaceAspectPolicy::ratio).defaulted(),
                                     }).wide_integers_as_integers();
  return record_spec;
}

// fit_workspace_frame does not read this policy: it clamps to the safe bounds in the host's
// measurements, and takes its minimum from the minimumSize of the surface itself.
const json::RecordSpec& WorkspaceClampingPolicy::json_record() {
  using P = WorkspaceClampingPolicy;
  static const json::RecordSpec record_spec = json::RecordSpec("WorkspaceClampingPolicy", {
                                                                    field("safeBounds", &P::safe_bounds),
                                                                    field("minimumSize", &P::minimum_size),
                                                                    field("position", &P::position),
                                                                }).wide_integers_as_integers();
  return record_spec;
}

// With its three fields defaulted, a policy may name just the ones it cares about. The policy as a
// whole is defaulted in the surface descriptor as well.
const json::RecordSpec& FleetRoleSurfacePolicy::json_record() {
  using P = FleetRoleSurfacePolicy;
  static const json::RecordSpec record_spec = json::RecordSpec("FleetRoleSurfacePolicy",
                                     {
                                         field("consumes", &P::consumes).defaulted(),
                                         field("settingsEntry", &P::settings_entry).defaulted(),
                                         field("refreshBehavior", &P::refresh_behavior).defaulted(),
                                     }).wide_integers_as_integers();
  return record_spec;
}

// Commands look a surface up by id and check it against this record before they touch a panel.
// allowedModes limits execute_set_mode and the patches of a profile, and
// geometryParticipationProfiles limits which profiles can commit a final frame.
const json::RecordSpec& WorkspaceSurfaceDescriptor::json_record() {
  using D = WorkspaceSurfaceDescriptor;
  // minimumSize is in pixels, unlike the frames: fitting divides it by the viewport, so a minimum
  // width of 300 on a viewport of 1200 becomes 0.25.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "WorkspaceSurfaceDescriptor",
      {
          field("id", &D::id),
          field("kind", &D::kind),
          field("defaultVisible", &D::default_visible),
          field("defaultMode", &D::default_mode),
          field("allowedModes", &D::allowed_modes),
          field("minimumSize", &D::minimum_size),
          field("geometryPolicy", &D::geometry_policy),
          field("aspectPolicy", &D::aspect_policy),
          field("clampingPolicy", &D::clamping_policy),
          field("geometryParticipationProfiles", &D::geometry_participation_profiles),
          field("defaultGeometryByProfile", &D::default_geometry_by_profile).defaulted(),
          field("fleetRolePolicy", &D::fleet_role_policy).defaulted(),
      }).wide_integers_as_integers();
  return record_spec;
}

// Both keys are required, so a registry without exclusions still has to carry an empty
// excludedSurfaceIds.
const json::RecordSpec& WorkspaceSurfaceShell::json_record() {
  using S = WorkspaceSurfaceShell;
  static const json::RecordSpec record_spec = json::RecordSpec(
      "WorkspaceSurfaceShell", {
                                   field("excludedSurfaceIds", &S::excluded_surface_ids),
                                   field("defaultFloatingGeometryByProfile", &S::default_floating_geometry_by_profile),
                               }).wide_integers_as_integers();
  return record_spec;
}

// This is the registry's default for the dock. The live value is isExpanded in
// AnalysisControlDockState, which belongs to the workspace state.
const json::RecordSpec& WorkspaceControlDock::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("WorkspaceControlDock",
                                     {field("defaultExpanded", &WorkspaceControlDock::default_expanded)}).wide_integers_as_integers();
  return record_spec;
}

// The table reads the two ends independently and does not compare them.
const json::RecordSpec& PhoneSplitRatioRange::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("PhoneSplitRatioRange", {
                                                                 field("minimum", &PhoneSplitRatioRange::minimum),
                                                                 field("maximum", &PhoneSplitRatioRange::maximum),
                                                             }).wide_integers_as_integers();
  return record_spec;
}

// These are the registry's rules for the phone split. The ratios in use are kept apart from them,
// in PhoneTwoViewState.
const json::RecordSpec& PhoneTwoViewWorkspaceContract::json_record() {
  using P = PhoneTwoViewWorkspaceContract;
  static const json::RecordSpec record_spec = json::RecordSpec("PhoneTwoViewWorkspaceContract",
                                     {
                                         field("profiles", &P::profiles),
                                         field("defaultRatio", &P::default_ratio),
                                         field("snapRatios", &P::snap_ratios),
                                         field("ratioRange", &P::ratio_range),
                                         field("minimumPaneExtent", &P::minimum_pane_extent),
                                     }).wide_integers_as_integers();
  return record_spec;
}

// The registry is what commands are checked against: an unknown profile or surface is refused by
// looking here.
const json::RecordSpec& WorkspaceRegistry::json_record() {
  using R = WorkspaceRegistry;
  // The two at_most limits bound how many profiles and surfaces a registry may list. They are
  // compile-time constants, so a larger registry needs the constants changed and not just the
  // data.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "WorkspaceRegistry", {
                               field("contractName", &R::contract_name),
                               field("contractVersion", &R::contract_version),
                               field("sourceContractName", &R::source_contract_name),
                               field("sourceContractVersion", &R::source_contract_version),
                               field("profiles", &R::profiles).at_most<kMaxWorkspaceProfiles>(),
                               field("analysisWindowIds", &R::analysis_window_ids),
                               field("surfaces", &R::surfaces).at_most<kMaxWorkspaceSurfaces>(),
                               field("surfaceShell", &R::surface_shell),
                               field("controlDock", &R::control_dock),
                               field("phoneTwoViewWorkspace", &R::phone_two_view_workspace),
                           }).wide_integers_as_integers();
  return record_spec;
}

// One panel's state within one profile; the same surface can have a different frame, mode and
// visibility in another profile.
const json::RecordSpec& WorkspacePanelState::json_record() {
  using P = WorkspacePanelState;
  // restoreFrame is the frame a panel returns to when it becomes floating again. It is left out of
  // the output when empty, which is the normal case right after execute_set_mode has entered
  // floating and used it up.
  static const json::RecordSpec record_spec = json::RecordSpec("WorkspacePanelState",
                                     {
                                         field("isVisible", &P::is_visible),
                                         field("frame", &P::frame),
                                         field("zIndex", &P::z_index),
                                         field("mode", &P::mode),
                                         field("restoreFrame", &P::restore_frame).defaulted().omit_when_absent(),
                                     }).wide_integers_as_integers();
  return record_spec;
}

// The panels are keyed by surface id, so a surface has at most one state in a profile.
const json::RecordSpec& WorkspaceProfileState::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("WorkspaceProfileState", {field("panels", &WorkspaceProfileState::panels)}).wide_integers_as_integers();
  return record_spec;
}

// isExpanded is required inside the object, although the workspace may leave out the whole
// analysisControlDock object.
const json::RecordSpec& AnalysisControlDockState::json_record() {
  static const json::RecordSpec record_spec = json::RecordSpec("AnalysisControlDockState",
                                     {field("isExpanded", &AnalysisControlDockState::is_expanded)}).wide_integers_as_integers();
  return record_spec;
}

// Portrait and landscape keep separate ratios, so a change to one does not disturb the other.
const json::RecordSpec& PhoneTwoViewState::json_record() {
  using P = PhoneTwoViewState;
  static const json::RecordSpec record_spec = json::RecordSpec("PhoneTwoViewState", {
                                                              field("mode", &P::mode),
                                                              field("panes", &P::panes),
                                                              field("focusedPane", &P::focused_pane),
                                                              field("portraitRatio", &P::portrait_ratio),
                                                              field("landscapeRatio", &P::landscape_ratio),
                                                          }).wide_integers_as_integers();
  return record_spec;
}

// Also the payload of the restore layout command, which puts such a record in place of the current
// workspace.
const json::RecordSpec& WorkspaceStateSnapshot::json_record() {
  using W = WorkspaceStateSnapshot;
  // The dock and phone members are defaulted, so a workspace that lacks them can still be read;
  // the contract fields and the profiles must be present.
  static const json::RecordSpec record_spec = json::RecordSpec("WorkspaceStateSnapshot",
                                     {
                                         field("contractName", &W::contract_name),
                                         field("contractVersion", &W::contract_version),
                                         field("profiles", &W::profiles),
                                         field("analysisControlDock", &W::analysis_control_dock).defaulted(),
                                         field("phoneTwoView", &W::phone_two_view).defaulted(),
                                     }).wide_integers_as_integers();
  return record_spec;
}

// The root of the persisted state. Handlers change it in memory and ask for it to be saved through
// persist_snapshot.
const json::RecordSpec& HostApplicationSnapshot::json_record() {
  using S = HostApplicationSnapshot;
  // The last three fields are defaulted, so a snapshot without them is still readable. A new field
  // should be defaulted too if snapshots that lack it must keep loading.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "HostApplicationSnapshot",
      {
          field("contractName", &S::contract_name),
          field("contractVersion", &S::contract_version),
          field("activeProfile", &S::active_profile),
          field("workspace", &S::workspace),
          field("featureSettings", &S::feature_settings).defaulted(),
          field("pickerState", &S::picker_state).defaulted(),
          field("applicationSession", &S::application_session).defaulted(),
      }).wide_integers_as_integers();
  return record_spec;
}

// Only the contract name and version are filled in here; the other members keep what the type's
// own declaration gives them.
ApplicationSessionState default_application_session_state() {
  ApplicationSessionState session;
  session.contract_name = std::string(kApplicationSessionContractName);
  session.contract_version = kApplicationSessionContractVersion;
  return session;
}

// The defaults come from the type's declaration, so a changed default belongs there.
PhoneTwoViewState default_phone_two_view_state() { return PhoneTwoViewState{}; }

}  // namespace bw::host

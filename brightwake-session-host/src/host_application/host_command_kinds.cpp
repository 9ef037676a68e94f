// The kind table: one row per command kind, in position order. A family that is built replaces its
// `unbuilt_kind` rows with rows that read and carry out its kinds; a kind runs on a copy of the
// state unless its row says that all its refusals come before its first change.
#include <array>

#include "brightwake/host/host_application/feature_settings_commands.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/log_selection_commands.h"
#include "brightwake/host/host_application/phone_two_view_commands.h"
#include "brightwake/host/host_application/workspace_surface_commands.h"

namespace bw::host {

std::span<const HostCommandKindRow> host_command_kind_table() {
  static constexpr std::array<HostCommandKindRow, kHostCommandKindCount> kRows = {
      struct_kind<CommitMobileFeatureSettingsCommand, &execute_commit_mobile_feature_settings>(
          "commit-mobile-feature-settings"),
      unbuilt_kind("plan-analysis-shortcut"),
      unbuilt_kind("plan-library-management"),
      struct_kind<ActivateProfileCommand, &execute_activate_profile>("activate-profile", Refusals::before_changes),
      struct_kind<SetVisibleCommand, &execute_set_visible>("set-visible"),
      struct_kind<FocusCommand, &execute_focus>("focus"),
      struct_kind<MoveCommand, &execute_move>("move"),
      struct_kind<MoveCommand, &execute_move>("resize"),
      struct_kind<FitOnScreenCommand, &execute_fit_on_screen>("fit-on-screen"),
      struct_kind<CommitFinalWorkspaceFrameCommand, &execute_commit_final_workspace_frame>(
          "commit-final-workspace-frame"),
      struct_kind<SetModeCommand, &execute_set_mode>("set-mode"),
      struct_kind<ApplyWorkspaceProfileCommand, &execute_apply_workspace_profile>("apply-workspace-profile"),
      struct_kind<RestoreWorkspaceLayoutCommand, &execute_restore_workspace_layout>("restore-workspace-layout"),
      unit_kind<&execute_close_all_surfaces>("close-all-surfaces", Refusals::before_changes),
      struct_kind<SetControlDockExpandedCommand, &execute_set_control_dock_expanded>("set-control-dock-expanded",
                                                                                        Refusals::before_changes),
      struct_kind<PhoneViewsDraftCommand, &execute_phone_views_draft>("phone-views-draft"),
      struct_kind<EnterPhoneSplitCommand, &execute_enter_phone_split>("enter-phone-split", Refusals::before_changes),
      struct_kind<LeavePhoneSplitCommand, &execute_leave_phone_split>("leave-phone-split", Refusals::before_changes),
      struct_kind<ReplacePhonePaneCommand, &execute_replace_phone_pane>("replace-phone-pane", Refusals::before_changes),
      unit_kind<&execute_swap_phone_panes>("swap-phone-panes", Refusals::before_changes),
      struct_kind<FocusPhonePaneCommand, &execute_focus_phone_pane>("focus-phone-pane", Refusals::before_changes),
      struct_kind<CommitPhoneSplitRatioCommand, &execute_commit_phone_split_ratio>("commit-phone-split-ratio",
                                                                                      Refusals::before_changes),
      struct_kind<SetPhoneSplitViewportCommand, &execute_set_phone_split_viewport>("set-phone-split-viewport",
                                                                                      Refusals::before_changes),
      struct_kind<CommitFeatureSettingsCommand, &execute_commit_feature_settings>("commit-feature-settings"),
      struct_kind<RestoreFeatureSettingsDefaultsCommand, &execute_restore_feature_settings_defaults>(
          "restore-feature-settings-defaults"),
      unbuilt_kind("reserve-import-output"),
      unbuilt_kind("finish-import-output"),
      unbuilt_kind("begin-open-preflight"),
      unbuilt_kind("resolve-open-preflight"),
      unbuilt_kind("abort-open-preflight"),
      unbuilt_kind("settle-open-preflight"),
      unbuilt_kind("finish-open-preflight"),
      unbuilt_kind("begin-application-operation"),
      unbuilt_kind("advance-application-operation"),
      unbuilt_kind("cancel-application-operation"),
      unbuilt_kind("complete-application-operation"),
      unbuilt_kind("fail-application-operation"),
      struct_kind<SetActiveLogCommand, &execute_set_active_log>("set-active-log", Refusals::before_changes),
      struct_kind<SetSelectedLogsCommand, &execute_set_selected_logs>("set-selected-logs", Refusals::before_changes),
      struct_kind<SetFleetRoleCommand, &execute_set_fleet_role>("set-fleet-role", Refusals::before_changes),
      struct_kind<SetFleetRolesCommand, &execute_set_fleet_roles>("set-fleet-roles", Refusals::before_changes),
      struct_kind<MakePrimaryFocusCommand, &execute_make_primary_focus>("make-primary-focus", Refusals::before_changes),
      unit_kind<&execute_reset_fleet_roles>("reset-fleet-roles", Refusals::before_changes),
      unit_kind<&execute_reset_profile>("reset-profile", Refusals::before_changes),
  };
  return kRows;
}

}  // namespace bw::host

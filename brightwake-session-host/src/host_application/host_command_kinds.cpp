// The kind table: one row per command kind, in position order, each reading and carrying out its
// kind; a kind runs on a copy of the state unless its row says that all its refusals come before its
// first change.
#include <array>

#include "brightwake/host/host_application/analysis_shortcut.h"
#include "brightwake/host/host_application/application_operation_commands.h"
#include "brightwake/host/host_application/feature_settings_commands.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/import_admission_commands.h"
#include "brightwake/host/host_application/library_management.h"
#include "brightwake/host/host_application/log_selection_commands.h"
#include "brightwake/host/host_application/open_preflight_commands.h"
#include "brightwake/host/host_application/phone_two_view_commands.h"
#include "brightwake/host/host_application/workspace_surface_commands.h"

namespace bw::host {

// Gives the table that turns a command's position into its reader, handler and tag.
// host_command_kind_from_tag finds that position from the text tag or takes it straight from an
// unsigned number below kHostCommandKindCount, and execute_host_command indexes the rows with it
// unchecked. Row order is therefore part of what a sender can address: counting from 0, a type of
// 7 selects "resize", just as the string does. Putting a row in ahead of it would make 7 mean
// "move", while the string tags would go on working. A tag must also be unique, since the lookup
// by name yields a single position.
std::span<const HostCommandKindRow> host_command_kind_table() {
  // A row without Refusals::before_changes runs on a copy of the whole state, so a refusal halfway
  // through "set-visible" just drops the copy. A row with it runs on host.state itself, and
  // run_host_command undoes nothing when the handler fails; keep the mark only while every refusal
  // of the handler comes before its first change. "move" and "resize" share execute_move and
  // MoveCommand and differ in their reader alone, so a change to that handler affects both. Rows
  // made by unit_kind name a handler but no reader. The array size rejects surplus rows, but a
  // short list is not refused for its length.
  static constexpr std::array<HostCommandKindRow, kHostCommandKindCount> kRows = {
      struct_kind<CommitMobileFeatureSettingsCommand, &execute_commit_mobile_feature_settings,
                  &deserialize_commit_mobile_feature_settings_command>("commit-mobile-feature-settings"),
      struct_kind<PlanAnalysisShortcut, &execute_plan_analysis_shortcut, &deserialize_plan_analysis_shortcut_command>(
          "plan-analysis-shortcut", Refusals::before_changes),
      struct_kind<PlanLibraryManagement, &execute_plan_library_management,
                  &deserialize_plan_library_management_command>("plan-library-management", Refusals::before_changes),
      struct_kind<ActivateProfileCommand, &execute_activate_profile, &deserialize_activate_profile_command>(
          "activate-profile", Refusals::before_changes),
      struct_kind<SetVisibleCommand, &execute_set_visible, &deserialize_set_visible_command>("set-visible"),
      struct_kind<FocusCommand, &execute_focus, &deserialize_focus_command>("focus"),
      struct_kind<MoveCommand, &execute_move, &deserialize_move_command>("move"),
      struct_kind<MoveCommand, &execute_move, &deserialize_resize_command>("resize"),
      struct_kind<FitOnScreenCommand, &execute_fit_on_screen, &deserialize_fit_on_screen_command>("fit-on-screen"),
      struct_kind<CommitFinalWorkspaceFrameCommand, &execute_commit_final_workspace_frame,
                  &deserialize_commit_final_workspace_frame_command>("commit-final-workspace-frame"),
      struct_kind<SetModeCommand, &execute_set_mode, &deserialize_set_mode_command>("set-mode"),
      struct_kind<ApplyWorkspaceProfileCommand, &execute_apply_workspace_profile,
                  &deserialize_apply_workspace_profile_command>("apply-workspace-profile"),
      struct_kind<RestoreWorkspaceLayoutCommand, &execute_restore_workspace_layout,
                  &deserialize_restore_workspace_layout_command>("restore-workspace-layout"),
      unit_kind<&execute_close_all_surfaces>("close-all-surfaces", Refusals::before_changes),
      struct_kind<SetControlDockExpandedCommand, &execute_set_control_dock_expanded,
                  &deserialize_set_control_dock_expanded_command>("set-control-dock-expanded",
                                                                  Refusals::before_changes),
      struct_kind<PhoneViewsDraftCommand, &execute_phone_views_draft, &deserialize_phone_views_draft_command>(
          "phone-views-draft"),
      struct_kind<EnterPhoneSplitCommand, &execute_enter_phone_split, &deserialize_enter_phone_split_command>(
          "enter-phone-split", Refusals::before_changes),
      struct_kind<LeavePhoneSplitCommand, &execute_leave_phone_split, &deserialize_leave_phone_split_command>(
          "leave-phone-split", Refusals::before_changes),
      struct_kind<ReplacePhonePaneCommand, &execute_replace_phone_pane, &deserialize_replace_phone_pane_command>(
          "replace-phone-pane", Refusals::before_changes),
      unit_kind<&execute_swap_phone_panes>("swap-phone-panes", Refusals::before_changes),
      struct_kind<FocusPhonePaneCommand, &execute_focus_phone_pane, &deserialize_focus_phone_pane_command>(
          "focus-phone-pane", Refusals::before_changes),
      struct_kind<CommitPhoneSplitRatioCommand, &execute_commit_phone_split_ratio,
                  &deserialize_commit_phone_split_ratio_command>("commit-phone-split-ratio", Refusals::before_changes),
      struct_kind<SetPhoneSplitViewportCommand, &execute_set_phone_split_viewport,
                  &deserialize_set_phone_split_viewport_command>("set-phone-split-viewport", Refusals::before_changes),
      struct_kind<CommitFeatureSettingsCommand, &execute_commit_feature_settings,
                  &deserialize_commit_feature_settings_command>("commit-feature-settings"),
      struct_kind<RestoreFeatureSettingsDefaultsCommand, &execute_restore_feature_settings_defaults,
                  &deserialize_restore_feature_settings_defaults_command>("restore-feature-settings-defaults"),
      struct_kind<ReserveImportOutput, &execute_reserve_import_output, &deserialize_reserve_import_output_command>(
          "reserve-import-output", Refusals::before_changes),
      struct_kind<FinishImportOutput, &execute_finish_import_output, &deserialize_finish_import_output_command>(
          "finish-import-output", Refusals::before_changes),
      struct_kind<BeginOpenPreflight, &execute_begin_open_preflight, &deserialize_begin_open_preflight_command>(
          "begin-open-preflight", Refusals::before_changes),
      struct_kind<ResolveOpenPreflight, &execute_resolve_open_preflight, &deserialize_resolve_open_preflight_command>(
          "resolve-open-preflight", Refusals::before_changes),
      struct_kind<AbortOpenPreflight, &execute_abort_open_preflight, &deserialize_abort_open_preflight_command>(
          "abort-open-preflight", Refusals::before_changes),
      struct_kind<SettleOpenPreflight, &execute_settle_open_preflight, &deserialize_settle_open_preflight_command>(
          "settle-open-preflight", Refusals::before_changes),
      struct_kind<FinishOpenPreflight, &execute_finish_open_preflight, &deserialize_finish_open_preflight_command>(
          "finish-open-preflight", Refusals::before_changes),
      struct_kind<BeginApplicationOperation, &execute_begin_application_operation,
                  &deserialize_begin_application_operation_command>("begin-application-operation",
                                                                    Refusals::before_changes),
      struct_kind<AdvanceApplicationOperation, &execute_advance_application_operation,
                  &deserialize_advance_application_operation_command>("advance-application-operation",
                                                                      Refusals::before_changes),
      struct_kind<CancelApplicationOperation, &execute_cancel_application_operation,
                  &deserialize_cancel_application_operation_command>("cancel-application-operation",
                                                                     Refusals::before_changes),
      struct_kind<CompleteApplicationOperation, &execute_complete_application_operation,
                  &deserialize_complete_application_operation_command>("complete-application-operation",
                                                                       Refusals::before_changes),
      struct_kind<FailApplicationOperation, &execute_fail_application_operation,
                  &deserialize_fail_application_operation_command>("fail-application-operation",
                                                                   Refusals::before_changes),
      struct_kind<SetActiveLogCommand, &execute_set_active_log, &deserialize_set_active_log_command>(
          "set-active-log", Refusals::before_changes),
      struct_kind<SetSelectedLogsCommand, &execute_set_selected_logs, &deserialize_set_selected_logs_command>(
          "set-selected-logs", Refusals::before_changes),
      struct_kind<SetFleetRoleCommand, &execute_set_fleet_role, &deserialize_set_fleet_role_command>(
          "set-fleet-role", Refusals::before_changes),
      struct_kind<SetFleetRolesCommand, &execute_set_fleet_roles, &deserialize_set_fleet_roles_command>(
          "set-fleet-roles", Refusals::before_changes),
      struct_kind<MakePrimaryFocusCommand, &execute_make_primary_focus, &deserialize_make_primary_focus_command>(
          "make-primary-focus", Refusals::before_changes),
      unit_kind<&execute_reset_fleet_roles>("reset-fleet-roles", Refusals::before_changes),
      unit_kind<&execute_reset_profile>("reset-profile", Refusals::before_changes),
  };
  // The span only points at the rows, so they have to outlive the call:
  // deserialize_host_application_command_kind and execute_host_command both keep a reference to a
  // row after the span itself is gone. Static storage makes that hold, where a plain local array
  // would leave them dangling. The rows must stay constant too, because the tag lookup copies the
  // tags once, on its first use, and would not notice a later change.
  return kRows;
}

}  // namespace bw::host

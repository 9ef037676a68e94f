// The kind table: one row per command kind, in position order. A family that is built replaces its
// `unbuilt_kind` rows with rows that read and carry out its kinds; a kind runs on a copy of the
// state unless its row says that all its refusals come before its first change.
#include <array>

#include "brightwake/host/host_application/analysis_shortcut.h"
#include "brightwake/host/host_application/application_operation_commands.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/import_admission_commands.h"
#include "brightwake/host/host_application/library_management.h"
#include "brightwake/host/host_application/log_selection_commands.h"
#include "brightwake/host/host_application/open_preflight_commands.h"

namespace bw::host {

std::span<const HostCommandKindRow> host_command_kind_table() {
  static constexpr std::array<HostCommandKindRow, kHostCommandKindCount> kRows = {
      unbuilt_kind("commit-mobile-feature-settings"),
      struct_kind<PlanAnalysisShortcut, &execute_plan_analysis_shortcut>("plan-analysis-shortcut",
                                                                         Refusals::before_changes),
      struct_kind<PlanLibraryManagement, &execute_plan_library_management>("plan-library-management",
                                                                           Refusals::before_changes),
      unbuilt_kind("activate-profile"),
      unbuilt_kind("set-visible"),
      unbuilt_kind("focus"),
      unbuilt_kind("move"),
      unbuilt_kind("resize"),
      unbuilt_kind("fit-on-screen"),
      unbuilt_kind("commit-final-workspace-frame"),
      unbuilt_kind("set-mode"),
      unbuilt_kind("apply-workspace-profile"),
      unbuilt_kind("restore-workspace-layout"),
      HostCommandKindRow{"close-all-surfaces"},
      unbuilt_kind("set-control-dock-expanded"),
      unbuilt_kind("phone-views-draft"),
      unbuilt_kind("enter-phone-split"),
      unbuilt_kind("leave-phone-split"),
      unbuilt_kind("replace-phone-pane"),
      HostCommandKindRow{"swap-phone-panes"},
      unbuilt_kind("focus-phone-pane"),
      unbuilt_kind("commit-phone-split-ratio"),
      unbuilt_kind("set-phone-split-viewport"),
      unbuilt_kind("commit-feature-settings"),
      unbuilt_kind("restore-feature-settings-defaults"),
      struct_kind<ReserveImportOutput, &execute_reserve_import_output>("reserve-import-output", Refusals::before_changes),
      struct_kind<FinishImportOutput, &execute_finish_import_output>("finish-import-output", Refusals::before_changes),
      struct_kind<BeginOpenPreflight, &execute_begin_open_preflight>("begin-open-preflight", Refusals::before_changes),
      struct_kind<ResolveOpenPreflight, &execute_resolve_open_preflight>("resolve-open-preflight", Refusals::before_changes),
      struct_kind<AbortOpenPreflight, &execute_abort_open_preflight>("abort-open-preflight", Refusals::before_changes),
      struct_kind<SettleOpenPreflight, &execute_settle_open_preflight>("settle-open-preflight", Refusals::before_changes),
      struct_kind<FinishOpenPreflight, &execute_finish_open_preflight>("finish-open-preflight", Refusals::before_changes),
      struct_kind<BeginApplicationOperation, &execute_begin_application_operation>("begin-application-operation", Refusals::before_changes),
      struct_kind<AdvanceApplicationOperation, &execute_advance_application_operation>("advance-application-operation", Refusals::before_changes),
      struct_kind<CancelApplicationOperation, &execute_cancel_application_operation>("cancel-application-operation", Refusals::before_changes),
      struct_kind<CompleteApplicationOperation, &execute_complete_application_operation>("complete-application-operation", Refusals::before_changes),
      struct_kind<FailApplicationOperation, &execute_fail_application_operation>("fail-application-operation", Refusals::before_changes),
      struct_kind<SetActiveLogCommand, &execute_set_active_log>("set-active-log", Refusals::before_changes),
      struct_kind<SetSelectedLogsCommand, &execute_set_selected_logs>("set-selected-logs", Refusals::before_changes),
      struct_kind<SetFleetRoleCommand, &execute_set_fleet_role>("set-fleet-role", Refusals::before_changes),
      struct_kind<SetFleetRolesCommand, &execute_set_fleet_roles>("set-fleet-roles", Refusals::before_changes),
      struct_kind<MakePrimaryFocusCommand, &execute_make_primary_focus>("make-primary-focus", Refusals::before_changes),
      unit_kind<&execute_reset_fleet_roles>("reset-fleet-roles", Refusals::before_changes),
      HostCommandKindRow{"reset-profile"},
  };
  return kRows;
}

}  // namespace bw::host

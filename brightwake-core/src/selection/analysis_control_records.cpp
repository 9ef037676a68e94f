// Field tables of the analysis control intent and its result.
#include "brightwake/core/selection/analysis_control_intent.h"

namespace bw::core {

using json::field;

// Each table here ties JSON keys to members through pointers to members. The position of an entry
// matters as well as its key, because the array form reads the required elements by place: an
// entry put in before windDeg would shift the elements after it. Entries after windDeg are marked
// as defaulted, so an intent can stop at the wind angle and still be complete. A new optional
// entry therefore belongs at the end.
const json::RecordSpec& AnalysisControlIntent::json_record() {
  using R = AnalysisControlIntent;
  // Array form: the first six elements are required (the two time bounds may be null).
  static const json::RecordSpec record_spec = json::RecordSpec(
      "AnalysisControlIntent", {
                                   field("contractName", &R::contract_name),
                                   field("contractVersion", &R::contract_version),
                                   field("reason", &R::reason),
                                   field("fromTsMs", &R::from_ts_ms),
                                   field("toTsMs", &R::to_ts_ms),
                                   field("windDeg", &R::wind_deg),
                                   field("commitWind", &R::commit_wind).defaulted(),
                                   field("recommendSwd", &R::recommend_swd).defaulted(),
                                   field("useStoredWind", &R::use_stored_wind).defaulted(),
                                   field("fillSwdSettings", &R::fill_swd_settings).defaulted(),
                                   field("detached", &R::detached).defaulted(),
                                   field("autoDerivedScope", &R::auto_derived_scope).defaulted(),
                                   field("legCalculation", &R::leg_calculation).defaulted(),
                                   field("recomputeCrossLog", &R::recompute_cross_log).defaulted(),
                                   field("focusLogId", &R::focus_log_id).defaulted(),
                                   field("filters", &R::filters).defaulted(),
                                   field("previousSelectedLeg", &R::previous_selected_leg).defaulted(),
                                   field("legTypeLabels", &R::leg_type_labels).defaulted(),
                                   field("selectionOptions", &R::selection_options).defaulted(),
                                   field("maneuverDetection", &R::maneuver_detection).defaulted(),
                                   field("recomputeManeuvers", &R::recompute_maneuvers).defaulted(),
                               }).count_skipped_nesting();
  // The table is a function-local static: the first call builds it, later calls return the same
  // object, and the reference stays valid after the call returns.
  return record_spec;
}

// The action decides whether the bounds mean anything. The selection step fills both for "fit_leg"
// and leaves both empty for "restore_full_preserving_selection".
const json::RecordSpec& TimeViewDirective::json_record() {
  using R = TimeViewDirective;
  // Absence is a matter of the optional, not of the number: a bound of 0 is a present time and is
  // not the same as an empty one.
  static const json::RecordSpec record_spec("TimeViewDirective", {
                                                                     field("action", &R::action),
                                                                     field("fromTsMs", &R::from_ts_ms).omit_when_absent(),
                                                                     field("toTsMs", &R::to_ts_ms).omit_when_absent(),
                                                                 });
  return record_spec;
}

// Entries marked to be omitted when absent belong to steps that may not have run, such as the time
// view, which is left empty when no previous leg was given. The unmarked entries, among them
// revisions, selection and operations, do not depend on presence in this way.
const json::RecordSpec& BrightwakeAnalysisControlResult::json_record() {
  using R = BrightwakeAnalysisControlResult;
  // A member added for a step that can be skipped needs the same marking as its neighbours, so
  // that a reader can tell a skipped step from one that ran and found nothing.
  static const json::RecordSpec record_spec(
      "BrightwakeAnalysisControlResult",
      {
          field("contractName", &R::contract_name),
          field("contractVersion", &R::contract_version),
          field("reason", &R::reason),
          field("windDeg", &R::wind_deg),
          field("windCommitted", &R::wind_committed),
          field("windAppliedLogCount", &R::wind_applied_log_count),
          field("revisions", &R::revisions),
          field("selection", &R::selection),
          field("operations", &R::operations),
          field("projectionResult", &R::projection_result).omit_when_absent(),
          field("timeViewDirective", &R::time_view_directive).omit_when_absent(),
          field("windResult", &R::wind_result).omit_when_absent(),
          field("autoDerivedResult", &R::auto_derived_result).omit_when_absent(),
          field("legCalculationResult", &R::leg_calculation_result).omit_when_absent(),
          field("maneuverDetectionResult", &R::maneuver_detection_result).omit_when_absent(),
          field("crossLogResult", &R::cross_log_result).omit_when_absent(),
          field("swdRecommendation", &R::swd_recommendation).omit_when_absent(),
          field("swdSeries", &R::swd_series),
          field("swdSeriesStats", &R::swd_series_stats),
          field("swdSeriesDiagnostics", &R::swd_series_diagnostics),
      });
  // Callers share this one const table, so nothing specific to a single result may be stored in
  // it.
  return record_spec;
}

}  // namespace bw::core

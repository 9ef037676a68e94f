// The analysis control intent: one call that reruns the chain of analyses over every resident log
// (projection, wind, legs, cross-log values, maneuvers, auto-derived values) in a fixed order, then
// evaluates or commits the selection and estimates the suggested wind direction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/legs/leg_calculation_result.h"
#include "brightwake/core/selection/selection_result.h"
#include "brightwake/core/session/cross_log_recompute.h"
#include "brightwake/core/session/maneuver_detection/detection_config.h"
#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"
#include "brightwake/core/session/mutation_result.h"
#include "brightwake/core/session/recompute_results.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/swd/swd_estimation.h"
#include "brightwake/core/swd/swd_series.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

inline constexpr std::string_view kAnalysisControlIntentContractName = "BrightwakeAnalysisControlIntent";
inline constexpr std::uint32_t kAnalysisControlIntentContractVersion = 1;
inline constexpr std::string_view kAnalysisControlResultContractName = "BrightwakeAnalysisControlResult";

struct AnalysisControlIntent {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::optional<double> from_ts_ms;
  std::optional<double> to_ts_ms;
  std::optional<SelectionFilters> filters;
  std::string reason;
  std::vector<SelectionLegTypeLabel> leg_type_labels;
  double wind_deg = 0;
  bool commit_wind = false;
  bool recommend_swd = false;
  bool use_stored_wind = false;
  std::optional<SwdSeriesSettings> fill_swd_settings;
  bool detached = false;
  std::optional<AutoDerivedScope> auto_derived_scope;
  std::optional<AnalysisLegCalculationOptions> leg_calculation;
  bool recompute_cross_log = false;
  std::optional<std::string> focus_log_id;
  std::optional<std::string> previous_selected_leg;
  std::optional<SelectionOptions> selection_options;
  std::optional<ManeuverDetectionConfig> maneuver_detection;
  bool recompute_maneuvers = false;
  static const json::RecordSpec& json_record();
};

struct TimeViewDirective {
  std::string action;  // "restore_full_preserving_selection" or "fit_leg"
  std::optional<double> from_ts_ms;
  std::optional<double> to_ts_ms;
  static const json::RecordSpec& json_record();
  bool operator==(const TimeViewDirective&) const = default;
};

struct BrightwakeAnalysisControlResult {
  std::string contract_name{kAnalysisControlResultContractName};
  std::uint32_t contract_version = 1;
  std::string reason;
  double wind_deg = 0;
  bool wind_committed = false;
  std::uint64_t wind_applied_log_count = 0;
  RevisionSnapshot revisions;
  BrightwakeSelectionResult selection;
  std::vector<std::string> operations;
  std::optional<BrightwakeMutationResult> projection_result;
  std::optional<TimeViewDirective> time_view_directive;
  std::optional<BrightwakeWindRecomputeResult> wind_result;
  std::optional<BrightwakeAutoDerivedResult> auto_derived_result;
  std::optional<BrightwakeLegCalculationResult> leg_calculation_result;
  std::optional<BrightwakeManeuverDetectionResult> maneuver_detection_result;
  std::optional<BrightwakeCrossLogRecomputeResult> cross_log_result;
  std::optional<BrightwakeSwdRecommendation> swd_recommendation;
  std::optional<std::vector<SwdSeriesPoint>> swd_series;
  std::optional<SwdSeriesStats> swd_series_stats;
  json::Value swd_series_diagnostics;
  static const json::RecordSpec& json_record();
};

// The cross-log step's work on the boats splits into parts on `executor`.
Result<BrightwakeAnalysisControlResult, CoreError> apply_analysis_control_intent(
    ResidentSession& session, const AnalysisControlIntent& intent, Executor& executor = sequential_executor());

// Every check of the intent, in check order.
CoreError check_analysis_control_intent(const ResidentSession& session, const AnalysisControlIntent& intent);

// The wind of every step: the intent's, or the last resident log's saved wind, in [0, 360).
double resolve_analysis_control_wind(const ResidentSession& session, const AnalysisControlIntent& intent);

// Runs the maneuver detection stamped "core:<wind>:<next maneuver revision>" with the wind in
// [0, 360) written with three decimals.
Result<BrightwakeManeuverDetectionResult, CoreError> detect_maneuvers_with_stamp(
    ResidentSession& session, const ManeuverDetectionRequest& request, Executor& executor = sequential_executor());

// A leg (or race) choice trimmed; blank or "all" in any case is "all".
std::string selection_choice_or_all(std::string_view text);
// The selection filters of a request without filters: everything neutral, focused on the log.
SelectionFilters default_selection_filters(std::string_view focus_log_id);
// One request log per resident log, in session order, with its current length and revision.
std::vector<SelectionRequestLog> build_selection_request_logs(const ResidentSession& session);

struct AnalysisControlSelection {
  BrightwakeSelectionResult result;
  std::optional<TimeViewDirective> directive;
};
// The selection step: the selection request over every resident log, the time view of a newly
// chosen leg, then the selection committed (or evaluated when detached). Appends its labels.
Result<AnalysisControlSelection, CoreError> run_analysis_control_selection(ResidentSession& session,
                                                                           const AnalysisControlIntent& intent,
                                                                           std::string_view reason, double wind_deg,
                                                                           std::vector<std::string>& operations);

}  // namespace bw::core

// The analysis control intent: checks, the wind of the run, the nine steps and the result.
#include "brightwake/core/selection/analysis_control_intent.h"

#include <chrono>
#include <cmath>

#include "brightwake/core/legs/leg_calculation.h"
#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/auto_derived.h"
#include "brightwake/core/session/cross_log_recompute.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/session/swd_sources.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/core/session/wind_recompute_request.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using Clock = std::chrono::steady_clock;

// The name under which the timing profile of the whole run is recorded.
constexpr std::string_view kOperationName = "applyAnalysisControlIntent";
// Both SWD steps report a failed source read under this code, whatever code the underlying error
// had.
constexpr std::string_view kSwdSourceReadCode = "swd_source_read";

// Describes one check as data. value is a pointer to member, so a single loop can read a different
// option for each table entry; min and max both belong to the allowed range.
struct RangeCheck {
  std::string_view code;
  std::string_view label;
  double AnalysisLegCalculationOptions::*value;
  double min;
  double max;
};
// The leg options checked against a closed range, in check order.
constexpr RangeCheck kLegRangeChecks[] = {
    {"analysis_control_ww_search_angle", "Windward mark search angle",
     &AnalysisLegCalculationOptions::ww_mark_search_angle_deg, -180, 180},
    {"analysis_control_offset_search_angle", "Offset mark search angle",
     &AnalysisLegCalculationOptions::offset_mark_search_angle_deg, -180, 180},
    {"analysis_control_mark_search_window", "Mark search window", &AnalysisLegCalculationOptions::mark_search_window_ms,
     15000, 3600000},
    {"analysis_control_min_offset_distance", "Minimum offset distance",
     &AnalysisLegCalculationOptions::min_offset_distance_m, 0, 10000},
};

// NaN and infinity are refused as well as negative values; zero is allowed.
bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0; }

// True only when at least one reading request is present and no changing one is. An intent that
// asks for nothing is therefore not read-only, and recommend_swd together with commit_wind is not
// either.
bool read_only(const AnalysisControlIntent& i) {
  return (i.recommend_swd || i.fill_swd_settings || i.previous_selected_leg || i.use_stored_wind) && !i.commit_wind &&
         !i.auto_derived_scope && !i.leg_calculation && !i.recompute_cross_log && !i.recompute_maneuvers;
}

// Adds a finding for every option that fails instead of stopping at the first, so a caller can
// show all problems at once.
void check_leg_options(const AnalysisLegCalculationOptions& o, CoreError& out) {
  if (!finite_non_negative(o.min_leg_dist_m)) {
    out.push_back(core_error_with_detail("analysis_control_leg_min_distance",
                                         "Leg minimum distance must be finite and non-negative"));
  }
  if (!finite_non_negative(o.min_leg_change_ms)) {
    out.push_back(core_error_with_detail("analysis_control_leg_min_time",
                                         "Leg minimum change time must be finite and non-negative"));
  }
  if (!accepted_offset_leg_mode(o.offset_leg_mode)) {
    out.push_back(core_error_with_detail("analysis_control_offset_mode",
                                         "Windward arrangement must be auto, offset, single, or gate"));
  }
  if (!finite_non_negative(o.min_offset_length_bl)) {
    out.push_back(core_error_with_detail("analysis_control_min_offset_length_bl",
                                         "Minimum offset length must be finite and non-negative"));
  }
  if (!finite_non_negative(o.min_loop_reach_length_m)) {
    out.push_back(core_error_with_detail("analysis_control_min_loop_reach_length_m",
                                         "Minimum loop reach length must be finite and non-negative"));
  }
  for (const RangeCheck& c : kLegRangeChecks) {
    const double v = o.*c.value;
    // Written as a negated range test so that NaN, which fails both comparisons, is reported too.
    // For the mark search window, 15000 passes and 14999 does not.
    if (!(v >= c.min && v <= c.max)) {
      out.push_back(core_error_with_detail(c.code, std::string(c.label) + " must be between " + format_plain_number(c.min) +
                                                       " and " + format_plain_number(c.max)));
    }
  }
}


// Runs the steps in order, keeping one timing entry per step.
class IntentRun {
 public:
  // Holds references to the session, the intent and the executor, so all three must outlive the
  // run. An instance serves one run only, because run() moves its results out.
  IntentRun(ResidentSession& session, const AnalysisControlIntent& intent, Executor& executor)
      : session_(session), intent_(intent), reason_(trim(intent.reason)), executor_(executor) {}

  // Runs the steps in dependency order: projection, wind, legs, cross-log, maneuvers, derived
  // values, selection and the two SWD reads. Each step leaves its outcome in result_ for later
  // ones, and the first failure ends the run and returns only the error.
  Result<BrightwakeAnalysisControlResult, CoreError> run() {
    result_.reason = reason_;
    // The wind is settled once, before any step can change the session, so that every step works
    // with the same direction.
    result_.wind_deg = resolve_analysis_control_wind(session_, intent_);
    started_ = Clock::now();
    // Keeps the session's log order but drops handles that have no resident log, so the
    // calculation requests name only logs that can be found.
    for (const auto& handle : session_.log_order) {
      if (session_.log_for_handle(handle) != nullptr) handles_.push_back(handle);
    }
    // An open projection is finalised before the wind is recomputed. Both steps depend on
    // commit_wind, so an intent that leaves the wind alone touches neither.
    if (auto failed = step("projection", intent_.commit_wind, [&] { return projection(); })) return fail(std::move(*failed));
    if (auto failed = step("wind_base", intent_.commit_wind, [&] { return wind(); })) return fail(std::move(*failed));
    if (auto failed = step("legs", intent_.leg_calculation.has_value(), [&] { return legs(); })) return fail(std::move(*failed));
    if (auto failed = step("cross_log", intent_.recompute_cross_log, [&] { return cross_log(); })) return fail(std::move(*failed));
    // Detection also follows a wind commit or a leg calculation, even when it was not requested,
    // because its earlier result would belong to the old wind or legs.
    const bool maneuvers_run = intent_.leg_calculation || intent_.commit_wind || intent_.recompute_maneuvers;
    if (auto failed = step("maneuvers", maneuvers_run, [&] { return maneuvers(); })) return fail(std::move(*failed));
    if (auto failed = step("auto_derived", intent_.auto_derived_scope.has_value(), [&] { return auto_derived(); })) {
      return fail(std::move(*failed));
    }
    // Selection runs for every intent and after the recalculations, so it sees their outcome. The
    // SWD steps below read the intervals it stores.
    if (auto failed = step("selection", true, [&] { return selection(); })) return fail(std::move(*failed));
    // Going back to a previous leg or using the stored wind suppresses both SWD steps. They are
    // then listed as skipped, even when the intent asked for them.
    const bool swd_allowed = !intent_.previous_selected_leg && !intent_.use_stored_wind;
    // The estimate receives the timing list itself and can add entries of its own. This step's
    // time spans that work, so it is marked inclusive rather than as a plain step.
    if (auto failed = step("swd_recommendation", intent_.recommend_swd && swd_allowed, [&] { return recommendation(); },
                           "inclusive")) {
      return fail(std::move(*failed));
    }
    if (auto failed = step("swd_fill", intent_.fill_swd_settings && swd_allowed, [&] { return fill(); }, "inclusive")) {
      return fail(std::move(*failed));
    }
    // timings_ is moved away here, so no step may follow. The profile must also come after
    // selection, which replaces result_.selection as a whole and would discard a diagnostic added
    // earlier.
    SessionDiagnostic profile = record_wind_operation_timing(kOperationName, since_ms(started_), std::move(timings_));
    result_.selection.diagnostics.push_back({std::move(profile.level), std::move(profile.code),
                                             std::move(profile.message), std::string()});
    // Copied last so that the result carries the revisions as they stand after all steps.
    result_.revisions = session_.revisions;
    // The explicit move is needed because a member, unlike a local variable, would otherwise be
    // copied.
    return std::move(result_);
  }

 private:
  template <class Work>
  std::optional<CoreError> step(std::string_view stage, bool runs, Work&& work, std::string_view accounting = "step") {
    // A step that does not run still leaves an entry with zero time, so each successful run lists
    // the same stages in the same order.
    if (!runs) {
      timings_.push_back(new_calculation_timing_entry(stage, {}, std::nullopt, 0, 0, "skipped"));
      return std::nullopt;
    }
    const auto begun = Clock::now();
    // A failure returns before its timing is recorded. Changes made by earlier steps are not
    // undone here.
    std::optional<CoreError> failed = work();
    if (failed) return failed;
    // Added after the work, so entries that the work itself appends to timings_ come before this
    // one.
    timings_.push_back(new_calculation_timing_entry(stage, {}, std::nullopt, 0, since_ms(begun), accounting));
    return std::nullopt;
  }

  std::optional<CoreError> projection() {
    // There are three outcomes: an error, success with nothing to finalise, and success with a
    // result. Only the last adds an operation.
    auto done = finalize_open_projection(session_);
    if (!done) return std::move(done).error();
    if (*done) {
      result_.projection_result = std::move(**done);
      result_.operations.push_back("projection:ensure");
    }
    return std::nullopt;
  }

  // Recomputes the wind for the logs of the run, starting from a request derived from the
  // session's present state.
  std::optional<CoreError> wind() {
    WindRecomputeRequest request = decode_wind_recompute_request(session_, handles_, result_.wind_deg);
    // When legs are calculated in the same run, the minimum leg distance also sets this threshold,
    // with the time and frequency fixed at 0 and 1. Otherwise the decoded values stay as they are.
    if (intent_.leg_calculation) {
      request.updistabs_changes_min_peak = intent_.leg_calculation->min_leg_dist_m;
      request.updistabs_changes_min_time_ms = 0;
      request.updistabs_changes_frequency = 1;
    }
    auto done = recompute_wind(session_, request);
    if (!done) return std::move(done).error();
    result_.operations.push_back("wind:commit");
    result_.wind_committed = true;
    // The count is read before done is moved into the result on the next line; swapping the two
    // would read a moved-from object.
    result_.wind_applied_log_count = done->logs.size();
    result_.wind_result = std::move(*done);
    return std::nullopt;
  }

  // Copies the intent's options into a calculation request. Dereferencing leg_calculation relies
  // on run() starting this step only when it is present.
  std::optional<CoreError> legs() {
    const AnalysisLegCalculationOptions& o = *intent_.leg_calculation;
    LegCalculationRequest request;
    request.contract_name = "BrightwakeLegCalculationRequest";
    request.contract_version = 1;
    // Each sub-request adds its own suffix to the trimmed reason, so "slider" becomes
    // "slider:legs" and the calculation can be traced to its intent.
    request.reason = reason_ + ":legs";
    request.log_handles = handles_;
    request.wind_deg = result_.wind_deg;
    request.min_leg_dist_m = o.min_leg_dist_m;
    request.min_leg_change_ms = o.min_leg_change_ms;
    request.offset_leg_mode = o.offset_leg_mode;
    request.calculate_offset_legs = o.calculate_offset_legs;
    request.min_offset_length_bl = o.min_offset_length_bl;
    request.min_loop_reach_length_m = o.min_loop_reach_length_m;
    request.ww_mark_search_angle_deg = o.ww_mark_search_angle_deg;
    request.offset_mark_search_angle_deg = o.offset_mark_search_angle_deg;
    request.mark_search_window_ms = o.mark_search_window_ms;
    request.min_offset_distance_m = o.min_offset_distance_m;
    request.gate_detection = o.gate_detection;
    request.use_sail_gp_source_legs = o.use_sail_gp_source_legs;
    request.manual_reach_start_m1_overrides = o.manual_reach_start_m1_overrides;
    request.offset_mark_overrides = o.offset_mark_overrides;
    // Comes from the session, not the intent, so the calculation uses whatever shared day legs are
    // in force at this point of the run.
    request.shared_day_legs = session_.shared_day_legs;
    auto done = calculate_legs(session_, request);
    if (!done) return std::move(done).error();
    result_.operations.push_back("legs:calculate");
    result_.leg_calculation_result = std::move(*done);
    return std::nullopt;
  }

  std::optional<CoreError> cross_log() {
    auto done = recompute_cross_log(session_, reason_ + ":cross-log", false, executor_);
    if (!done) return std::move(done).error();
    // The mode is read from done before the result is moved out, so this line has to stay above
    // the next.
    result_.operations.push_back("cross-log:" + done->mode);
    result_.cross_log_result = std::move(*done);
    return std::nullopt;
  }

  // Goes through detect_maneuvers_with_stamp rather than calling detection directly, so the
  // dataset gets the same kind of stamp as one requested on its own.
  std::optional<CoreError> maneuvers() {
    ManeuverDetectionRequest request;
    request.contract_name = "BrightwakeManeuverDetectionRequest";
    request.contract_version = 1;
    request.reason = reason_ + ":maneuvers";
    request.log_handles = handles_;
    request.wind_deg = result_.wind_deg;
    // The intent may carry its own detection settings; without them the default configuration
    // applies.
    request.config = intent_.maneuver_detection.value_or(default_maneuver_detection_config());
    auto done = detect_maneuvers_with_stamp(session_, request, executor_);
    if (!done) return std::move(done).error();
    result_.operations.push_back("maneuvers:detect");
    result_.maneuver_detection_result = std::move(*done);
    return std::nullopt;
  }

  // Needs auto_derived_scope to be present, which run() ensures by using it as the condition for
  // this step.
  std::optional<CoreError> auto_derived() {
    AutoDerivedRequest request;
    request.contract_name = "BrightwakeAutoDerivedRequest";
    request.contract_version = 1;
    request.reason = reason_ + ":auto-derived";
    request.log_handles = handles_;
    request.scope = *intent_.auto_derived_scope;
    auto done = compute_auto_derived(session_, request);
    if (!done) return std::move(done).error();
    result_.operations.push_back(request.scope == AutoDerivedScope::all ? "auto-derived:all" : "auto-derived:wind-dependent");
    result_.auto_derived_result = std::move(*done);
    return std::nullopt;
  }

  std::optional<CoreError> selection() {
    // The operations recorded so far are passed along, which is why this step has to come after
    // all the recalculations.
    auto done = run_analysis_control_selection(session_, intent_, reason_, result_.wind_deg, result_.operations);
    if (!done) return std::move(done).error();
    result_.selection = std::move(done->result);
    result_.time_view_directive = std::move(done->directive);
    return std::nullopt;
  }

  std::optional<CoreError> recommendation() {
    result_.operations.push_back("swd:recommend");
    // Works on the intervals that the selection step has just stored, together with the run's
    // single wind direction.
    auto done = estimate_swd_cached(session_, result_.selection.intervals_by_log, result_.wind_deg, timings_);
    if (!done) return swd_source_error(done.error());
    result_.swd_recommendation = std::move(*done);
    return std::nullopt;
  }

  // Builds the SWD series from samples in the selected intervals. The settings are dereferenced
  // without a test because run() skips this step when they are absent. It adds no entry to the
  // operations list.
  std::optional<CoreError> fill() {
    auto samples = read_swd_fill_source(session_, result_.selection.intervals_by_log);
    if (!samples) return boxed_core_error_owned(kSwdSourceReadCode, std::move(samples).error());
    SwdSeries series = build_swd_series(*samples, result_.wind_deg, *intent_.fill_swd_settings);
    result_.swd_series = std::move(series.points);
    result_.swd_series_stats = series.stats;
    result_.swd_series_diagnostics = std::move(series.diagnostics);
    return std::nullopt;
  }

  // Keeps only the first message of the underlying error and files it under the SWD code. An empty
  // error list gives an empty message.
  static CoreError swd_source_error(const CoreError& error) {
    return boxed_core_error_owned(kSwdSourceReadCode, error.empty() ? std::string() : error.front().message);
  }

  ResidentSession& session_;
  const AnalysisControlIntent& intent_;
  std::string reason_;
  Executor& executor_;
  // Handles of the logs found at the start of the run, shared by the calculation requests so that
  // they cover the same logs.
  std::vector<std::uint64_t> handles_;
  std::vector<CalculationTimingEntry> timings_;
  Clock::time_point started_;
  BrightwakeAnalysisControlResult result_;
};

}  // namespace

// Collects all findings without changing the session; an empty list means the intent can run. The
// order of the tests fixes the order in which findings appear.
CoreError check_analysis_control_intent(const ResidentSession& session, const AnalysisControlIntent& intent) {
  CoreError out;
  // A detached intent must be purely reading, so a single changing request is enough to refuse it.
  if (intent.detached && !read_only(intent)) {
    out.push_back(core_error_with_detail(
        "analysis_control_detached",
        "Detached analysis is limited to recommendations, saved wind resolution or leg viewport reads without model "
        "changes"));
  }
  if (intent.contract_name != kAnalysisControlIntentContractName) {
    out.push_back(core_error_with_detail("analysis_control_contract_name",
                                         "Expected " + std::string(kAnalysisControlIntentContractName) + ", got " +
                                             intent.contract_name));
  }
  if (intent.contract_version != kAnalysisControlIntentContractVersion) {
    out.push_back(core_error_with_detail("analysis_control_contract_version",
                                         "Expected analysis control intent version " +
                                             std::to_string(kAnalysisControlIntentContractVersion) + ", got " +
                                             std::to_string(intent.contract_version)));
  }
  // The reason is required because sub-requests build their own from it; a blank one would leave
  // only suffixes such as ":legs".
  if (trim(intent.reason).empty()) {
    out.push_back(core_error_with_detail("analysis_control_reason", "Analysis control reason must be non-empty"));
  }
  if (!std::isfinite(intent.wind_deg)) {
    out.push_back(core_error_with_detail("analysis_control_wind", "Analysis control windDeg must be finite"));
  }
  // A time range is given whole or not at all: two absent bounds pass, while a start without an
  // end is refused.
  const bool one_bound = intent.from_ts_ms.has_value() != intent.to_ts_ms.has_value();
  if (one_bound || !finite_or_absent(intent.from_ts_ms) || !finite_or_absent(intent.to_ts_ms)) {
    out.push_back(core_error_with_detail("analysis_control_time_range",
                                         "Analysis control time bounds must both be finite or both be null"));
  }
  // Each bound is tested separately and named in its message, so a range with both ends out of
  // reach yields two findings.
  for (const auto& [field, bound] : {std::pair{"fromTsMs", intent.from_ts_ms}, {"toTsMs", intent.to_ts_ms}}) {
    if (beyond_page_clock(bound)) {
      out.push_back(core_error_with_detail(kTimeOutOfRangeCode, time_out_of_range_message(field)));
    }
  }
  if (session.logs.empty() || session.log_order.empty()) {
    out.push_back(core_error_with_detail("analysis_control_no_open_logs",
                                         "Analysis controls require at least one resident log"));
  }
  // Focus is optional, but a log id that is given must be in the session's index.
  if (intent.focus_log_id && !session.log_id_index.contains(*intent.focus_log_id)) {
    out.push_back(core_error_with_detail("analysis_control_focus_log",
                                         "Focused log " + *intent.focus_log_id + " is not resident"));
  }
  if (intent.leg_calculation) check_leg_options(*intent.leg_calculation, out);
  return out;
}

// Returns the direction for the whole run, in degrees from 0 up to but not including 360.
double resolve_analysis_control_wind(const ResidentSession& session, const AnalysisControlIntent& intent) {
  double wind = intent.wind_deg;
  if (intent.use_stored_wind) {
    // Goes from the last log to the first and takes the first finite header value. With logs A at
    // 200, B at 215 and C without a value, the result is 215. If no log has one, the intent's own
    // wind remains.
    for (auto it = session.log_order.rbegin(); it != session.log_order.rend(); ++it) {
      const ResidentLog* log = session.log_for_handle(*it);
      if (log != nullptr && log->metadata.header_twd && std::isfinite(*log->metadata.header_twd)) {
        wind = *log->metadata.header_twd;
        break;
      }
    }
  }
  // norm360, not a bare remainder: a tiny negative wind must give 0, never 360, so that equal winds
  // give equal stamps and cache keys.
  return norm360(wind);
}

// Builds the stamp that identifies the new maneuver dataset before running detection, so the
// dataset is tied to the wind and the revisions it was made from.
Result<BrightwakeManeuverDetectionResult, CoreError> detect_maneuvers_with_stamp(
    ResidentSession& session, const ManeuverDetectionRequest& request, Executor& executor) {
  // A copy is advanced to obtain the next revision number for the stamp; the session's own counter
  // is not changed by these lines.
  std::uint64_t next = session.revisions.maneuver_revision;
  bump_revision(next);
  // Degrees in [0, 360) with three decimals.
  const std::string wind = format_numeric_presentation(norm360(request.wind_deg), 3, false);
  // The identifier joins the rounded wind and the new revision, so repeating a detection at the
  // same wind still gives a different stamp once the revision has moved on.
  const ManeuverDatasetStamp stamp{"core:" + wind + ":" + std::to_string(next), wind, next, 0,
                                   session.revisions.model_revision};
  return detect_maneuvers(session, request, stamp, executor);
}

Result<BrightwakeAnalysisControlResult, CoreError> apply_analysis_control_intent(ResidentSession& session,
                                                                                 const AnalysisControlIntent& intent,
                                                                                 Executor& executor) {
  // The checks come before any step, so a refused intent leaves the session as it was and returns
  // all findings together.
  if (CoreError findings = check_analysis_control_intent(session, intent); !findings.empty()) {
    return fail(std::move(findings));
  }
  return IntentRun(session, intent, executor).run();
}

}  // namespace bw::core

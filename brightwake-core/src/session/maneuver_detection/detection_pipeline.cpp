// The maneuver detection pipeline: validation, one hydration of every column a step may read, the
// per-log steps, and one atomic batch with every log's dataset and flag series.
#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <variant>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/columns/column_rows.h"
#include "brightwake/core/maneuver/maneuver_roundings.h"
#include "brightwake/core/maneuver/sailgp_invert_timing.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"
#include "brightwake/core/session/cross_log_pack.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/maneuver_detection/flag_series.h"
#include "brightwake/core/session/maneuver_detection/maneuver_events.h"
#include "brightwake/core/session/maneuver_special_moments/special_moments.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

namespace {

using Clock = std::chrono::steady_clock;
// Turns a maneuver request into new datasets for the named logs, stored by a single commit.
// recompute_maneuvers_v1 checks the contract, the stamp and the model revision, then hands over to
// detect_maneuvers, which validates, normalises the settings and hydrates the source columns.
// Pipeline::run_log then works on each log, reading the session and returning counts and planned
// mutations. These are joined in request order into one batch, and the summaries are read back
// from the session after the commit. Hydration has to be complete before the first run_log,
// because the logs may be processed at once.
constexpr std::string_view kOperationName = "recomputeManeuversV1";
constexpr std::string_view kDetectionContract = "BrightwakeManeuverDetectionRequest";
constexpr std::string_view kRecomputeContract = "BrightwakeManeuverRecomputeRequest";
// Boat length when the sailing class registry cannot be read.
constexpr double kFallbackBoatLengthM = 7.0;

// Every column a detection step may read, hydrated once before the first log.
constexpr std::string_view kDetectionSourceKeys[] = {
    "rotated_x",   "atw",          "starboard",     "twd",          "twd_sgp_deg",     "sog",
    "vmg",         "updistabs",    "sailgpmode",    "heel_windward", "heel_deg_windward", "heel_deg",
    "pitch_deg",   "angle_ca1_deg", "length_rh_lw_mm", "tws_sgp_km_h_1", "twa_sgp_deg"};

// The class's reference length; an unknown class text gets the registry's "unknown" class.
double boat_length_of(const ResidentLog& log) {
  // The fallback length is used only when the lookup itself fails.
  const auto resolved = resolve_log_sailing_class(log.metadata.sailing_class, std::nullopt);
  return resolved ? resolved->maneuver_reference_length_m : kFallbackBoatLengthM;
}

double normalized_wind(double wind_deg) {
  // The remainder keeps the sign of zero: -360 gives -0, as the wind recompute's direction does.
  const double r = std::fmod(wind_deg, 360.0);
  return r < 0 ? r + 360.0 : r;
}

std::string six_decimals(double v) {
  char buffer[64];
  // snprintf limits the output to the buffer and always ends it with a zero, so even a huge number
  // is cut rather than written past the end.
  std::snprintf(buffer, sizeof buffer, "%.6f", v);
  return buffer;
}

// Letters, digits, "-", ":" and "_" stay; any other character, of any byte length, becomes "_".
std::string transaction_token(std::string_view reason) {
  std::string out;
  for (unsigned char c : trim(reason)) {
    // In UTF-8, bytes whose top two bits are 10 continue a character. Skipping them turns a
    // two-byte letter into one "_" and not two.
    if ((c & 0xC0) == 0x80) continue;  // continuation byte of a character already replaced
    // The range test comes first, so isalnum sees ASCII alone and the result does not depend on
    // the locale for other bytes. Different reasons can give the same token: "a b" and "a_b" both
    // become "a_b".
    const bool kept = (c < 0x80) && (std::isalnum(c) || c == '-' || c == ':' || c == '_');
    out.push_back(kept ? static_cast<char>(c) : '_');
  }
  return out;
}

bool is_sailgp_log(const ResidentLog& log) {
  // Either sign is enough: the CSV flag, or the source type in any letter case and with
  // surrounding blanks.
  return log.metadata.is_sail_gp_csv || ascii_iequals(trim(log.metadata.source_type), "influx");
}

SideChangeTypeSettings type_settings(const ManeuverDetectionTypeConfig& c) {
  // Filled by position, so the order has to follow the members of SideChangeTypeSettings. Most of
  // them are plain numbers, and a swap would compile without a word.
  return {c.min_angle_deg, c.min_lateral_dist_bl, c.pre_sec, c.post_sec, c.sail_before_sec, c.sail_after_sec};
}

std::string lowered_key(std::string_view key) { return ascii_lower(trim(key)); }

CoreError one_error(std::string_view code, std::string message) { return boxed_core_error_owned(code, std::move(message)); }

// What one log contributes, kept apart until all logs are done so that nothing shared is written
// while they run.
struct LogOutcome {
  ManeuverDetectionLogCounts summary;
  std::vector<CoreSessionMutationRequest> mutations;
};

// Runs the detection steps for one log at a time against fixed inputs. It holds references to the
// session, the stamp and the config, so these must outlive it; in detect_maneuvers they are
// parameters or earlier locals. run_log is const and keeps its working data in locals, which is
// what lets several logs share one Pipeline.
class Pipeline {
 public:
  Pipeline(const ResidentSession& session, const ManeuverDatasetStamp& stamp, const ManeuverDetectionConfig& config,
           double wind)
      : session_(session), stamp_(stamp), config_(config), wind_(wind) {}

  // Reads the session only: logs may run at once, each with its own `timings`.
  Result<LogOutcome, CoreError> run_log(std::uint64_t handle, std::vector<CalculationTimingEntry>& timings) const {
    // Unknown handles were already refused by validate_request, so the pointer is dereferenced
    // without a test.
    const ResidentLog& log = *session_.log_for_handle(handle);
    const std::uint64_t rows = log.length;
    auto phase = Clock::now();
    // Records the time since the last mark and sets a new one, so the stages follow each other
    // without gaps. Code moved across a close call is charged to another stage.
    const auto close = [&](std::string_view stage, std::vector<std::string> values, std::string_view accounting) {
      timings.push_back(new_calculation_timing_entry(stage, std::move(values), log.log_id, rows, since_ms(phase),
                                                     accounting));
      phase = Clock::now();
    };
    // Finds a column that detection cannot do without. A missing one fails this log, and through
    // the join below the whole request.
    const auto require = [&](std::string_view key) -> Result<const ResidentColumn*, CoreError> {
      const ResidentColumn* c = resolve_value_column(log, key, std::nullopt);
      if (c == nullptr) {
        return fail(one_error("maneuver_required_source_missing", "Metric " + std::string(key) +
                                                                      " is required for maneuver detection on log " +
                                                                      log.log_id));
      }
      return c;
    };
    // Needed even when detection is disabled, because the later steps and the flag series take the
    // times too.
    auto ts_column = require("ts");
    if (!ts_column) return ts_column.failure();
    // Dense f64 columns are read in place: the fleet's columns are not copied per log.
    const ColumnRows ts = ColumnRows::of_column(**ts_column, rows);

    ResidentSideChangeResult side;
    side.row_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, 0xFFFFFFFFull));
    bool side_ran = false;
    // With detection off or fewer than two rows, `side` stays empty but the log is still
    // processed. It gets a dataset without tacks or gybes, which goes into the batch like any
    // other.
    if (rows >= 2 && config_.enabled) {
      std::vector<ColumnRows> columns;
      // The order is fixed: the call below picks these columns by position, 0 for x up to 4 for
      // starboard.
      for (std::string_view key : {"x", "y", "rotated_x", "atw", "starboard"}) {
        auto c = require(key);
        if (!c) return c.failure();
        columns.push_back(ColumnRows::of_column(**c, rows));
      }
      SideChangeSettings settings;
      settings.wind_deg = wind_;
      settings.boat_length_m = boat_length_of(log);
      settings.min_time_between_tacks_sec = config_.min_time_between_tacks_sec;
      settings.min_time_between_gybes_sec = config_.min_time_between_gybes_sec;
      settings.tack = type_settings(config_.tack);
      settings.gybe = type_settings(config_.gybe);
      settings.gybe_enabled = config_.gybe_enabled;
      auto found = compute_resident_side_change_candidates(
          {ts, columns[0], columns[1], columns[2], columns[3], columns[4]}, settings);
      if (!found) return fail(one_error("maneuver_kernel_failed", log_failure_message(log.log_id, found.error())));
      side = std::move(*found);
      // Remembered because the summary takes its row count from the kernel only if the kernel ran.
      side_ran = true;
    }
    // Called whether or not the step ran, so every log that gets through reports the same stages.
    close("maneuver_candidates", {"wind_cross", "tack", "gybe"}, "shared");

    std::vector<SideChangeCandidateRecord> tacks, gybes;
    // Whatever is not a gybe is counted as a tack. Both lists keep the order of side.kept.
    for (const auto& k : side.kept) (k.type_code == kManeuverTypeGybe ? gybes : tacks).push_back(k);

    ResidentSailGpTransitions transitions;
    // All three conditions must hold; otherwise the transitions stay empty, which is not an error.
    if (config_.enabled && config_.sail_gp_transitions_enabled && is_sailgp_log(log)) {
      auto t = sailgp_transitions_for_log(log, ts);
      if (!t) return t.failure();
      transitions = std::move(*t);
    }
    // Has no test of the enabled switch: when detection is off, both lists are empty and the
    // method returns an empty optional.
    auto invert = sailgp_invert_timing_for_log(log, ts, tacks, gybes);
    if (!invert) return invert.failure();
    close("maneuver_sources_and_sailgp_transitions", {"sailgp_transitions", "invert_timing"}, "shared");

    std::vector<json::Value> roundings;
    if (config_.enabled) {
      auto found_roundings = roundings_for_log(log, ts);
      if (!found_roundings) return found_roundings.failure();
      roundings = std::move(*found_roundings);
    }
    close("roundings", {"rounding"}, "shared");

    // A disabled detection passes an empty list instead of skipping the call, so `moments` exists
    // for the dataset and the counts below.
    const SpecialMomentDetectionResult moments = detect_special_moments(
        log, ts, config_.enabled ? std::span(config_.special_moments) : std::span<const SpecialMomentDefinitionConfig>(),
        wind_);
    close("special_moments", {"special_moments"}, "shared");
    const auto plan_started = Clock::now();

    const TypeCounts rejections = count_candidate_rejections(side.diagnostics);
    ManeuverDatasetInputs inputs;
    inputs.wind_angle = wind_;
    inputs.generation = stamp_.generation;
    inputs.dataset_key = stamp_.dataset_key;
    inputs.wind_key = stamp_.wind_key;
    inputs.updated_at_ms = stamp_.updated_at_ms;
    inputs.tacks = tacks;
    inputs.gybes = gybes;
    inputs.wind_crosses = side.wind_crosses;
    inputs.roundings = roundings;
    inputs.transitions = transitions.rows;
    // The first dereference opens the Result, the second the optional inside it. This and the
    // other pointers in `inputs` refer to locals of this method, which have to stay alive until
    // build_maneuver_dataset returns.
    inputs.invert_timing = invert->has_value() ? &**invert : nullptr;
    inputs.special_moments = &moments;
    inputs.diagnostics = side.diagnostics;
    inputs.rejection_counts = &rejections;

    LogOutcome out;
    CoreSessionMutationRequest set_data =
        build_mutation_request(handle, "setManeuverData", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    set_data.maneuver_data = build_maneuver_dataset(log, inputs);
    out.mutations.push_back(std::move(set_data));
    // The delete is planned only when the log holds the series at this point.
    if (find_column(log, ColumnKind::subset, "tack_change") != nullptr) {
      out.mutations.push_back(build_mutation_request(handle, "deleteSubsetSeries", "tack_change", std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt));
    }
    const auto flags_started = Clock::now();
    std::vector<FlagSeries> flags = label_wind_events(ts, tacks, gybes, side.wind_crosses);
    // This span lies within the one begun at plan_started, so the two entries overlap and must not
    // be added up; the accounting words mark the difference.
    timings.push_back(new_calculation_timing_entry("maneuver_flag_series", {}, log.log_id, rows,
                                                   since_ms(flags_started), "inclusive"));
    // Each series is moved into its mutation, so `flags` must not be read after this loop.
    for (FlagSeries& f : flags) out.mutations.push_back(flag_series_mutation(handle, std::move(f)));

    // The counts are read from the same lists the dataset was built from, so the summary matches
    // the planned data. None of these lists may be moved away before this point.
    ManeuverDetectionLogCounts& s = out.summary;
    s.log_handle = handle;
    s.log_id = log.log_id;
    s.row_count = side_ran ? side.row_count : rows;
    s.wind_cross_count = side.wind_crosses.size();
    s.tack_count = tacks.size();
    s.gybe_count = gybes.size();
    s.rounding_count = roundings.size();
    s.rounding_counts = count_roundings_by_type(roundings);
    s.sail_gp_transition_count = transitions.rows.size();
    s.sail_gp_transition_counts = count_transitions_by_type(transitions.rows);
    s.sail_gp_transition_diagnostic_count = transitions.diagnostic_count;
    s.sail_gp_transition_rejection_counts = transitions.rejection_counts;
    s.special_moment_configured_count = moments.configured_count;
    s.special_moment_enabled_count = moments.enabled_count;
    s.special_moment_count = moments.events.size();
    s.special_moment_counts = moments.counts_by_kind;
    s.candidate_diagnostic_count = side.diagnostics.size();
    s.candidate_rejection_counts = rejections;
    timings.push_back(new_calculation_timing_entry("maneuver_dataset_plan", {}, log.log_id, rows,
                                                   since_ms(plan_started), "exclusive"));
    return out;
  }

 private:
  // The log's `legList` annotation; an absent or unreadable one is an empty leg list.
  static std::vector<ManeuverRoundingLeg> rounding_legs(const ResidentLog& log) {
    for (const PortableAnnotation& a : log.annotations) {
      // The first `legList` entry decides. After a location cleanup it is an empty array, so the
      // roundings are then computed without legs.
      if (a.key != "legList") continue;
      auto legs = json::read_contract_from_value<std::vector<AnnotatedRoundingLeg>>(a.value);
      if (!legs) return {};
      return {std::make_move_iterator(legs->begin()), std::make_move_iterator(legs->end())};
    }
    return {};
  }

  Result<std::vector<json::Value>, CoreError> roundings_for_log(const ResidentLog& log,
                                                                std::span<const double> ts) const {
    std::vector<ColumnRows> held;
    // The spans handed out below refer to elements of `held`, so the vector must not reallocate
    // while it grows. Seven optional columns are looked up, which matches the reserve; another
    // column needs a larger number here.
    held.reserve(7);
    const auto optional_column = [&](std::string_view key) -> std::optional<std::span<const double>> {
      const ResidentColumn* c = resolve_value_column(log, key, std::nullopt);
      // A missing column is passed on as an empty optional and does not fail the log, unlike the
      // columns fetched with `require`.
      if (c == nullptr) return std::nullopt;
      held.push_back(ColumnRows::of_column(*c, log.length));
      return std::span<const double>(held.back());
    };
    ResidentRoundingColumns columns;
    columns.ts = ts;
    columns.lat = optional_column("lat");
    columns.lon = optional_column("lon");
    columns.twd = optional_column("twd");
    columns.twd_sgp_deg = optional_column("twd_sgp_deg");
    columns.sog = optional_column("sog");
    columns.vmg = optional_column("vmg");
    columns.updistabs = optional_column("updistabs");
    const std::vector<ManeuverRoundingLeg> legs = rounding_legs(log);
    auto events = compute_resident_maneuver_roundings(columns, legs, config_.rounding_pre_sec, config_.rounding_post_sec);
    if (!events) return fail(one_error("maneuver_rounding_failed", log_failure_message(log.log_id, events.error())));
    std::vector<json::Value> out;
    out.reserve(events->size());
    // The events become JSON values here, the form in which both the dataset and the count by type
    // take them.
    for (const ManeuverRoundingEvent& e : *events) out.push_back(json::contract_to_value(e));
    return out;
  }

  Result<ResidentSailGpTransitions, CoreError> sailgp_transitions_for_log(const ResidentLog& log,
                                                                           std::span<const double> ts) const {
    const ResidentColumn* mode = resolve_value_column(log, "sailgpmode", std::nullopt);
    const ResidentColumn* rh = resolve_value_column(log, "length_rh_lw_mm", std::nullopt);
    const ResidentColumn* heel = resolve_value_column(log, "heel_windward", std::nullopt);
    const ResidentColumn* heel_deg = resolve_value_column(log, "heel_deg_windward", std::nullopt);
    // Needs the mode, the height and at least one of the two heel columns. A log without them has
    // no transitions to report and is not treated as failing.
    if (mode == nullptr || rh == nullptr || (heel == nullptr && heel_deg == nullptr)) return ResidentSailGpTransitions{};
    const ColumnRows modes = ColumnRows::of_column(*mode, log.length);
    const ColumnRows heights = ColumnRows::of_column(*rh, log.length);
    const ColumnRows heel_deg_values = heel_deg ? ColumnRows::of_column(*heel_deg, log.length) : ColumnRows();
    // With only heel_deg_windward present, its values stand in for heel_windward, and the kernel
    // then sees the same numbers in both places.
    const ColumnRows heel_values = heel ? ColumnRows::of_column(*heel, log.length) : heel_deg_values;
    SailGpTransitionColumns columns{ts, modes, heel_values, std::nullopt, heights};
    // Set only when the column exists, so the kernel can tell an absent column from an empty one.
    if (heel_deg) columns.heel_deg_windward = std::span<const double>(heel_deg_values);
    auto r = compute_resident_sailgp_transitions(
        columns, {config_.sail_gp_transition_pre_sec, config_.sail_gp_transition_post_sec,
                  config_.sail_gp_transition_pre_stable_sec, config_.sail_gp_transition_pre_hiccup_max_sec});
    if (!r) {
      return fail(one_error("maneuver_sailgp_transition_failed", log_failure_message(log.log_id, r.error())));
    }
    return std::move(*r);
  }

  Result<std::optional<ResidentSailGpInvertTiming>, CoreError> sailgp_invert_timing_for_log(
      const ResidentLog& log, std::span<const double> ts, std::span<const SideChangeCandidateRecord> tacks,
      std::span<const SideChangeCandidateRecord> gybes) const {
    using Out = std::optional<ResidentSailGpInvertTiming>;
    // An empty optional means there is nothing to time, which is a success; a failure is kept for
    // the kernel's own errors.
    if (!is_sailgp_log(log) || (tacks.empty() && gybes.empty())) return Out{};
    const ResidentColumn* ca1 = resolve_value_column(log, "angle_ca1_deg", std::nullopt);
    if (ca1 == nullptr) return Out{};
    std::vector<SailGpInvertEvent> events;
    // All tacks come before all gybes, so the combined list is not in time order; type_code still
    // tells the two apart.
    for (auto list : {tacks, gybes}) {
      for (const auto& e : list) {
        events.push_back({e.event_ts, e.maneuver_start_ts, e.maneuver_end_ts, e.source_index, e.type_code});
      }
    }
    // The rows of the angle column are a temporary that lives until the end of this statement,
    // long enough for the call but no longer.
    auto r = compute_resident_sailgp_invert_timing(ts, ColumnRows::of_column(*ca1, log.length), events,
                                                   config_.sail_gp_port_starboard_source, "angle_ca1_deg");
    if (!r) {
      return fail(one_error("maneuver_sailgp_invert_timing_failed", log_failure_message(log.log_id, r.error())));
    }
    return Out(std::move(*r));
  }

  const ResidentSession& session_;
  const ManeuverDatasetStamp& stamp_;
  const ManeuverDetectionConfig& config_;
  double wind_;
};

// Adds every fault it finds and does not stop at the first, so one refusal can list them all. The
// caller goes by whether `errors` is empty.
void validate_request(const ResidentSession& session, const ManeuverDetectionRequest& request, CoreError& errors) {
  if (request.contract_name != kDetectionContract) {
    errors.push_back(core_error_with_detail("maneuver_detection_contract_name",
                                            "Expected " + std::string(kDetectionContract) + ", got " +
                                                request.contract_name));
  }
  if (request.contract_version != 1) {
    errors.push_back(core_error_with_detail("maneuver_detection_contract_version",
                                            "Expected maneuver detection version 1, got " +
                                                std::to_string(request.contract_version)));
  }
  if (trim(request.reason).empty()) {
    errors.push_back(core_error_with_detail("maneuver_detection_reason", "Maneuver detection reason must be non-empty"));
  }
  if (!std::isfinite(request.wind_deg)) {
    errors.push_back(core_error_with_detail("maneuver_detection_wind", "Maneuver detection windDeg must be finite"));
  }
  if (request.log_handles.empty()) {
    errors.push_back(
        core_error_with_detail("maneuver_detection_handles", "Maneuver detection requires at least one log handle"));
  }
  // A handle sent many times is reported once: the refusal stays the size of what is wrong.
  std::set<std::uint64_t> seen;
  std::set<std::uint64_t> repeated;
  for (std::uint64_t handle : request.log_handles) {
    if (!seen.insert(handle).second) {
      // Handle 5 sent three times gives one duplicate error. Whether a handle is known is asked
      // only at its first appearance, so an unknown one sent twice gives one error of each kind.
      if (!repeated.insert(handle).second) continue;
      errors.push_back(core_error_with_detail("maneuver_detection_duplicate_handle",
                                              "Duplicate maneuver log handle " + std::to_string(handle)));
    } else if (session.log_for_handle(handle) == nullptr) {
      errors.push_back(core_error_with_detail("maneuver_detection_unknown_handle",
                                              "Unknown maneuver log handle " + std::to_string(handle)));
    }
  }
  validate_maneuver_settings(request.config, errors);
  for (std::size_t i = 0; i < request.config.special_moments.size(); ++i) {
    const auto& d = request.config.special_moments[i];
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"preSec", d.pre_sec},       {"postSec", d.post_sec},       {"guardBeforeSec", d.guard_before_sec},
        {"guardAfterSec", d.guard_after_sec}, {"threshold", d.threshold}, {"startValue", d.start_value},
        {"endValue", d.end_value},   {"timeoutSec", d.timeout_sec}};
    for (const auto& [key, value] : numbers) {
      // Unset numbers are skipped. Negative ones pass, unlike in the general settings, so a
      // threshold below zero is allowed.
      if (value && !std::isfinite(*value)) {
        errors.push_back(core_error_with_detail("maneuver_special_moment_config", "Special Moment " + std::to_string(i) +
                                                                                      " " + key + " must be finite"));
      }
    }
  }
}

}  // namespace

const json::RecordSpec& ManeuverRecomputeRequest::json_record() {
  using R = ManeuverRecomputeRequest;
  // The stamp and revision fields are not marked defaulted; `config` is the one field here that
  // is.
  static const json::RecordSpec record_spec = json::RecordSpec("ManeuverRecomputeRequest",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("reason", &R::reason),
                                                field("logHandles", &R::log_handles),
                                                field("windDeg", &R::wind_deg),
                                                field("datasetKey", &R::dataset_key),
                                                field("windKey", &R::wind_key),
                                                field("generation", &R::generation),
                                                field("updatedAtMs", &R::updated_at_ms),
                                                field("expectedModelRevision", &R::expected_model_revision),
                                                field("config", &R::config).defaulted(),
                                            }).count_skipped_nesting();
  return record_spec;
}

// Does the work behind recompute_maneuvers_v1. Up to the commit the session changes only by
// hydration, so a failure in any log leaves all existing datasets as they were. The stamp is taken
// as given: its keys, generation and time were checked by the caller.
Result<BrightwakeManeuverDetectionResult, CoreError> detect_maneuvers(ResidentSession& session,
                                                            const ManeuverDetectionRequest& request,
                                                            const ManeuverDatasetStamp& stamp,
                                                            Executor& executor) {
  const auto started = Clock::now();
  CoreError errors;
  validate_request(session, request, errors);
  if (!errors.empty()) return fail(std::move(errors));

  auto phase = Clock::now();
  // Follows the validation, since clamping would turn a NaN into a valid-looking number.
  const ManeuverDetectionConfig config = normalize_maneuver_config(request.config);
  std::set<std::string> keys(std::begin(kDetectionSourceKeys), std::end(kDetectionSourceKeys));
  // Matches run_log, which looks at no special moments when detection is disabled, so their
  // columns need not be loaded.
  if (config.enabled) {
    for (const auto& d : config.special_moments) {
      for (const std::string& key : {lowered_key(d.metric_key), lowered_key(d.compare_key)}) {
        // The set drops repeats, so a metric used by several moments, or already in the fixed
        // list, is requested once for each log.
        if (!key.empty()) keys.insert(key);
      }
    }
  }
  std::vector<ValueColumnRequest> hydration;
  // Every log is paired with every key: 3 logs with the 17 fixed keys and one extra metric make 54
  // requests.
  hydration.reserve(request.log_handles.size() * keys.size());
  for (std::uint64_t handle : request.log_handles) {
    for (const std::string& key : keys) hydration.push_back({handle, key, std::nullopt});
  }
  // Must finish before the logs run. Loading writes to the session, and the parts read it without
  // locking.
  if (Status hydrated = hydrate_value_columns(session, hydration); !hydrated) {
    return fail(one_error("kf2_v4_hydration_failed", hydrated.error()));
  }
  const double wind = normalized_wind(request.wind_deg);
  const Pipeline pipeline(session, stamp, config, wind);
  std::vector<CalculationTimingEntry> timings;
  timings.push_back(new_calculation_timing_entry("maneuver_source_hydration", {}, std::nullopt, 0,
                                                 since_ms(phase), "exclusive"));

  BrightwakeManeuverDetectionResult result;
  result.wind_deg = wind;
  result.logs.reserve(request.log_handles.size());
  AtomicMutationBatchRequest batch;
  batch.contract_name = std::string(kAtomicBatchRequestContractName);
  batch.contract_version = kAtomicBatchRequestContractVersion;
  // A wind of -90 with the reason "wind edit" gives "maneuvers:270.000000:wind_edit".
  batch.transaction_id = "maneuvers:" + six_decimals(wind) + ":" + transaction_token(request.reason);
  batch.expected_model_revision = stamp.expected_model_revision;
  const std::vector<std::uint64_t>& handles = request.log_handles;
  // One slot for each log, created up front, so every item writes its own slot and its own
  // timings. The optional stays empty until the item has run.
  std::vector<std::optional<Result<LogOutcome, CoreError>>> outcomes(handles.size());
  std::vector<std::vector<CalculationTimingEntry>> log_timings(handles.size());
  run_items_in_parts(executor, handles.size(),
                     [&](std::size_t k) { outcomes[k].emplace(pipeline.run_log(handles[k], log_timings[k])); });
  // Joined in the request's order, as one pass over the logs would; the first failing log answers.
  for (std::size_t k = 0; k < handles.size(); ++k) {
    // The slot is dereferenced without a test, so run_items_in_parts must have completed every
    // item by now.
    Result<LogOutcome, CoreError>& outcome = *outcomes[k];
    // Errors come out in request order and not in the order of finishing, so the same request
    // reports the same log. Returning here drops the batch before anything is applied.
    if (!outcome) return outcome.failure();
    for (CalculationTimingEntry& t : log_timings[k]) timings.push_back(std::move(t));
    result.logs.push_back(std::move(outcome->summary));
    for (auto& m : outcome->mutations) batch.mutations.push_back(std::move(m));
  }

  phase = Clock::now();
  // All logs go into this one batch, so they get their new datasets together or not at all.
  auto committed = apply_atomic_mutation_batch(session, std::move(batch));
  if (!committed) return committed.failure();
  // A batch can be refused without the call itself failing. The refusal code becomes the message,
  // or a fixed text when there is no code.
  if (!committed->committed) {
    std::string message = committed->failure && !committed->failure->code.empty()
                              ? committed->failure->code
                              : std::string(kUnknownMutationFailure);
    return fail(one_error("maneuver_mutation_not_committed", std::move(message)));
  }
  result.mutation = std::move(*committed);
  result.summaries.reserve(request.log_handles.size());
  for (std::uint64_t handle : request.log_handles) {
    // Looked up again after the commit, so that the summary describes the stored dataset and not
    // the planned one.
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    // A log without a summary is left out, so `summaries` can be shorter than `logs` and must not
    // be matched to it by position.
    if (auto summary = summarize_maneuver_dataset(*log)) result.summaries.push_back(std::move(*summary));
  }
  timings.push_back(new_calculation_timing_entry("maneuver_atomic_commit_and_summaries", {}, std::nullopt, 0,
                                                 since_ms(phase), "exclusive"));
  // Comes last so that the total covers the commit and the summaries as well.
  result.diagnostics.push_back(record_wind_operation_timing(kOperationName, since_ms(started), timings));
  return result;
}

// The stamped entry point: it checks what detect_maneuvers does not, then passes the request on.
// Its own faults are reported together, before any column is loaded.
Result<BrightwakeManeuverRecomputeCommitReceipt, CoreError> recompute_maneuvers_v1(
    ResidentSession& session, const ManeuverRecomputeRequest& request, Executor& executor) {
  CoreError errors;
  if (request.contract_name != kRecomputeContract || request.contract_version != 1) {
    errors.push_back(core_error_with_detail("maneuver_recompute_contract", "Unsupported maneuver recompute contract"));
  }
  // A generation of 0 counts as missing, as do keys made up of blanks.
  if (trim(request.dataset_key).empty() || trim(request.wind_key).empty() || request.generation == 0 ||
      !std::isfinite(request.updated_at_ms)) {
    errors.push_back(core_error_with_detail("maneuver_recompute_stamp",
                                            "Maneuver recompute requires finite stamped readiness metadata"));
  }
  // The revision must match exactly. The same number also travels in the stamp to the batch as its
  // expected revision.
  if (request.expected_model_revision != session.revisions.model_revision) {
    errors.push_back(core_error_with_detail("maneuver_recompute_stale_revision",
                                            "Maneuver recompute expectedModelRevision is stale"));
  }
  if (!errors.empty()) return fail(std::move(errors));
  // Asked only once the request itself is sound, so projection errors never mix with those above.
  if (CoreError unprojected = missing_projection_errors(session, request.log_handles, "maneuver recompute");
      !unprojected.empty()) {
    return fail(std::move(unprojected));
  }
  // Filled by position. The contract name and version are the ones validate_request expects, so
  // those two checks pass for a wrapped request.
  ManeuverDetectionRequest detection{std::string(kDetectionContract), 1, request.reason, request.log_handles,
                                     request.wind_deg, request.config};
  // Pipeline keeps a reference to this stamp, so it has to be a local that lives through the whole
  // call.
  const ManeuverDatasetStamp stamp{request.dataset_key, request.wind_key, request.generation, request.updated_at_ms,
                                   request.expected_model_revision};
  auto detected = detect_maneuvers(session, detection, stamp, executor);
  if (!detected) return detected.failure();
  // The per-log counts in detected->logs are not part of the receipt and end here.
  BrightwakeManeuverRecomputeCommitReceipt receipt;
  receipt.wind_deg = detected->wind_deg;
  receipt.mutation = std::move(detected->mutation);
  receipt.summaries = std::move(detected->summaries);
  receipt.diagnostics = std::move(detected->diagnostics);
  return receipt;
}

}  // namespace bw::core

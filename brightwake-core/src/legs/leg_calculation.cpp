// The leg calculation driver: seven timed phases over the selected logs and one atomic commit.
#include "brightwake/core/legs/leg_calculation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/legs/fleet_key_areas.h"
#include "brightwake/core/legs/leg_gate_output.h"
#include "brightwake/core/legs/leg_outputs.h"
#include "brightwake/core/legs/leg_segmentation.h"
#include "brightwake/core/legs/loop_reaches.h"
#include "brightwake/core/legs/offset_legs.h"
#include "brightwake/core/legs/reach_start_marks.h"
#include "brightwake/core/legs/shared_day/shared_day_preparation.h"
#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/legs/windward_arrangement.h"
#include "brightwake/core/legs/windward_gate_marks.h"
#include "brightwake/core/offset_marks/offset_mark_detection.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using Clock = std::chrono::steady_clock;

// Loaded for all selected logs before the shared-day step. The source keys below leave out ts
// because this set has already asked for it.
constexpr std::array<std::string_view, 5> kDayKeys = {"ts", "x", "y", "lat", "lon"};
constexpr std::array<std::string_view, 9> kSourceKeys = {"updistabs", "updistabschanges", "upwindleg",
                                                         "sailgp_leg", "trk_leg_num_unk", "x", "y", "lat", "lon"};
// The order is fixed: prepare_kernel_log reads index 0 as the times and indexes 1 to 3 as
// distance, changes and upwind flag. Reordering would feed the kernel the wrong column without any
// error.
constexpr std::array<std::string_view, 4> kRequiredKernelKeys = {"ts", "updistabs", "updistabschanges", "upwindleg"};

// Builds one request for each pair of log and key and sends them in a single call, so 3 logs and 5
// keys make 15 requests. The array size is a template parameter, so key lists of different lengths
// share this code.
template <std::size_t N>
Status hydrate(ResidentSession& session, const std::vector<std::uint64_t>& handles,
               const std::array<std::string_view, N>& keys) {
  std::vector<ValueColumnRequest> loads;
  loads.reserve(handles.size() * N);
  for (std::uint64_t handle : handles) {
    for (std::string_view key : keys) loads.push_back({handle, std::string(key), std::nullopt});
  }
  return hydrate_value_columns(session, loads);
}

// Narrows to float and turns infinities as well as NaN into a quiet NaN, so the result marks a
// missing sample in one way only.
std::vector<float> as_f32(const std::vector<double>& values) {
  constexpr float kNanF32 = std::numeric_limits<float>::quiet_NaN();
  const std::size_t n = values.size();
  const double* v = values.data();
  std::vector<float> out(n);
  float* to = out.data();
  std::size_t i = 0;
  auto narrow = [&](std::size_t k) { to[k] = std::isfinite(v[k]) ? static_cast<float>(v[k]) : kNanF32; };
  // Four at a time, tested once when all four are finite (x * 0 is zero only for a finite x).
  for (; i + 4 <= n; i += 4) {
    // Infinity or NaN times zero is NaN, which makes the whole sum NaN and the comparison false,
    // so one bad value sends its block of four to the checked path. This relies on IEEE
    // arithmetic; compiling with finite-math assumptions would break the test.
    if (v[i] * 0.0 + v[i + 1] * 0.0 + v[i + 2] * 0.0 + v[i + 3] * 0.0 == 0) {
      to[i] = static_cast<float>(v[i]);
      to[i + 1] = static_cast<float>(v[i + 1]);
      to[i + 2] = static_cast<float>(v[i + 2]);
      to[i + 3] = static_cast<float>(v[i + 3]);
    } else {
      for (std::size_t k = i; k < i + 4; ++k) narrow(k);
    }
  }
  // Handles the last zero to three values that do not fill a block: with n = 10, two blocks cover
  // 8 values and this loop converts 2.
  for (; i < n; ++i) narrow(i);
  return out;
}

// The windward arrangement annotation of one log: its visits among the fleet's arrangements.
json::Value windward_arrangement_annotation(const PreparedLegLog& log, const std::vector<WindwardVisit>& visits,
                                            std::string_view course_label) {
  // Stays empty for a log that took part in no visit; the annotation is still written, with an
  // empty visits list.
  json::Array own;
  for (const WindwardVisit& visit : visits) {
    if (std::find(visit.log_ids.begin(), visit.log_ids.end(), log.log_id) != visit.log_ids.end()) {
      own.push_back(windward_visit_to_value(visit));
    }
  }
  json::Object out;
  out.insert("alignmentUnresolved", false);
  out.insert("courseLabel", std::string(course_label));
  out.insert("revision", std::uint64_t{1});
  out.insert("visits", std::move(own));
  return out;
}

// The request's marks placed by hand, matched to the logs' fleets: an override of a log's fleet or
// race key counts for its fleet.
std::vector<Override> matched_overrides(const std::vector<PreparedLegLog>& logs, const std::vector<Override>& given) {
  std::vector<Override> out;
  for (const PreparedLegLog& log : logs) {
    for (const Override& o : given) {
      if (o.race_key != log.fleet_key && o.race_key != log.race_key) continue;
      Override copy = o;
      // Marks are detected by fleet key, so the copy is rewritten to it whichever key the request
      // used. Fleet keys must therefore be final before this runs.
      copy.race_key = log.fleet_key;
      // Several logs of one fleet produce the same rewritten copy; keeping the first stops one
      // hand-placed mark from counting once for each log.
      if (std::find(out.begin(), out.end(), copy) == out.end()) out.push_back(std::move(copy));
    }
  }
  return out;
}

// A new shared-day outcome raises the model and derived revisions, and those of the logs whose
// legs it moves, and drops the committed selection, which depends on it.
std::vector<std::string> store_shared_day_state(ResidentSession& session, const SharedDayLegState& previous,
                                                SharedDayLegState state) {
  std::vector<std::string> changed;
  // With an equal outcome no revision moves, the committed selection survives and the returned
  // list is empty.
  if (!same_shared_day_outcome(previous, state)) {
    bump_revision(session.revisions.model_revision);
    bump_revision(session.revisions.derived_revision);
    clear_committed_selection(session);
    // Joins the logs of the old and the new state, so a log that has just left the shared day is
    // counted too. The set removes duplicates and gives the returned ids a sorted order.
    std::set<std::string> ids;
    for (const auto& [id, detection] : previous.projection.detections) ids.insert(id);
    for (const auto& [id, detection] : state.projection.detections) ids.insert(id);
    changed.assign(ids.begin(), ids.end());
    for (const std::string& id : changed) {
      // The previous state may name a log the session can no longer resolve; its id stays in the
      // list, but there is no revision to raise.
      const std::optional<std::uint64_t> handle = log_handle_for_id(session, id);
      if (!handle || session.log_for_handle(*handle) == nullptr) continue;
      bump_revision(session.mutable_log_for_handle(*handle)->revisions.derived_revision);
    }
  }
  // The state is replaced even when the outcome is equal, so the next run compares against the
  // latest one.
  session.leg_cache.shared_day = std::make_shared<const SharedDayLegState>(std::move(state));
  return changed;
}

// The legs of a log that took part in the shared day, from its physical legs.
LegCalculationOutput shared_day_output(std::uint64_t handle, const std::string& log_id,
                                       const SharedDayDetection& detection) {
  LegCalculationOutput out;
  out.log_handle = handle;
  out.log_id = log_id;
  out.source_mode = "shared_day";
  for (const PhysicalLeg& leg : detection.physical_legs) {
    LegSummary summary;
    // Legs are numbered by position from 1, as the list grows, and the number is capped at the
    // largest 32-bit value instead of overflowing.
    summary.leg_no = static_cast<std::int32_t>(std::min<std::size_t>(out.legs.size() + 1, std::numeric_limits<std::int32_t>::max()));
    summary.kind = leg.kind;
    summary.start_index = leg.start_index;
    // Physical legs end one past their last row, while summaries name the last row itself: an end
    // of 50 becomes 49. An end of 0 stays 0 rather than going below the first row.
    summary.end_index = leg.end_index == 0 ? 0 : leg.end_index - 1;
    summary.start_ts_ms = leg.start_ts_ms;
    summary.end_ts_ms = leg.end_ts_ms;
    summary.start_location.x = leg.start_x;
    summary.start_location.y = leg.start_y;
    summary.end_location.x = leg.end_x;
    summary.end_location.y = leg.end_y;
    out.legs.push_back(std::move(summary));
  }
  out.leg_count = out.legs.size();
  return out;
}

// Carries the race number beside the prepared log, since calculate_legs needs it again for the
// output. There the two are split into parallel vectors.
struct KernelLog {
  PreparedLegLog prepared;
  std::optional<std::int32_t> race_number;
};

// Turns one resident log into the kernel's input, runs segment_legs and returns the log with its
// legs. It changes nothing in the session, so a failure here needs no undoing.
Result<KernelLog, CoreError> prepare_kernel_log(const ResidentLog& log, const LegCalculationRequest& request) {
  // Times are read in place, and so are the distance, change and flag columns when stored as floats
  // (the kernel writes its own flags).
  auto ts = read_leg_source_rows(log, kRequiredKernelKeys[0]);
  if (!ts) return fail(CoreError{std::move(ts).error()});
  std::array<const ResidentColumn*, kRequiredKernelKeys.size()> required{};
  // Starts at 1 because the times were read above; required[0] stays null and must not be
  // dereferenced. The first column that cannot be resolved ends the preparation with its error.
  for (std::size_t i = 1; i < kRequiredKernelKeys.size(); ++i) {
    auto column = resolve_leg_source(log, kRequiredKernelKeys[i]);
    if (!column) return fail(CoreError{std::move(column).error()});
    required[i] = *column;
  }
  // The second column is tried only when the first is absent. A column that is present but empty
  // is kept, and fails below if source legs are in use.
  std::optional<std::vector<double>> source_legs = read_optional_leg_column(log, "sailgp_leg");
  if (!source_legs) source_legs = read_optional_leg_column(log, "trk_leg_num_unk");
  // Both the request and the log's own metadata must agree. A log of another kind in the same
  // selection is still calculated rather than rejected for lacking source legs.
  const bool uses_source_legs = request.use_sail_gp_source_legs && log.metadata.is_sail_gp_csv;
  if (uses_source_legs && (!source_legs || source_legs->empty())) {
    return fail(boxed_core_error_owned("leg_sail_gp_source_missing",
                                 "Log " + log.log_id + " has no canonical SailGP source leg metric"));
  }
  std::string race_type = normalize_race_type(log.metadata.race_type);
  // "none" is treated as no race type, so the source mode below becomes "calculated_non_race"
  // unless source legs are used.
  if (race_type == "none") race_type.clear();

  KernelLog out;
  PreparedLegLog& p = out.prepared;
  p.race_start_time = log.metadata.race_start_time;
  p.log_id = log.log_id;
  p.fleet_key = leg_fleet_key(log, *ts);
  p.race_key = race_key_of_log(log.metadata.race_number);
  p.sailing_class = log.metadata.sailing_class;
  p.race_type = race_type;
  p.x = read_optional_leg_rows(log, "x");
  p.y = read_optional_leg_rows(log, "y");
  p.log_handle = log.handle;
  p.uses_sail_gp_source_legs = uses_source_legs;
  p.source_mode = uses_source_legs ? "sailgp_source" : !race_type.empty() ? "calculated_race" : "calculated_non_race";
  out.race_number = log.metadata.race_number;

  LegSegmentationInput input;
  input.race_start_time = log.metadata.race_start_time;
  input.ts = *ts;
  input.stored_updistabs = stored_f32_rows(*required[1], log.length);
  input.stored_changes = stored_f32_rows(*required[2], log.length);
  input.stored_upwindleg = stored_f32_rows(*required[3], log.length);
  // The stored floats are used only when all three columns offer the full number of rows; one
  // short column sends all three to the double path, so the kernel never gets a mixture. The
  // length test keeps an empty log, where 0 equals 0, off the stored path.
  input.reads_stored_f32 = input.stored_updistabs.size() == log.length && input.stored_changes.size() == log.length &&
                           input.stored_upwindleg.size() == log.length && log.length > 0;
  if (!input.reads_stored_f32) {
    input.updistabs = column_values(*required[1], log.length);
    input.changes = column_values(*required[2], log.length);
    input.upwindleg = column_values(*required[3], log.length);
  }
  input.sail_gp_legs = source_legs.value_or(std::vector<double>{});
  input.race_type = race_type;
  input.min_leg_dist_m = request.min_leg_dist_m;
  input.min_leg_change_ms = request.min_leg_change_ms;
  input.is_sail_gp_csv = log.metadata.is_sail_gp_csv;
  input.use_sail_gp_source_legs = request.use_sail_gp_source_legs;
  LegSegmentationResult legs = segment_legs(std::move(input));
  // The times are moved out only now, because the fleet key and the kernel input above were both
  // made from them.
  p.ts = std::move(ts).value();
  p.leg = std::move(legs.leg);
  p.leg_kind = std::move(legs.leg_kind);
  p.upwindleg = std::move(legs.upwindleg);
  return out;
}

}  // namespace

Result<BrightwakeLegCalculationResult, CoreError> calculate_legs(ResidentSession& session,
                                                                 const LegCalculationRequest& request) {
  // started covers the whole call, while stage is reset at the start of each phase.
  const Clock::time_point started = Clock::now();
  Clock::time_point stage = started;
  auto checked = check_leg_calculation_request(session, request);
  if (!checked) return checked.failure();
  const std::vector<std::uint64_t> handles = std::move(checked).value();
  // Request and projection checks come before any hydration, so a rejected request ends before
  // columns are loaded.
  if (CoreError unprojected = missing_projection_errors(session, handles, "leg calculation"); !unprojected.empty()) {
    return fail(std::move(unprojected));
  }

  std::vector<CalculationTimingEntry> timings;
  BrightwakeLegCalculationResult result;
  result.reason = std::string(trim(request.reason));
  // Taken before any work, so that the difference worked out at the end covers both the commit and
  // the shared-day update.
  result.revisions.before = session.revisions;

  if (auto loaded = hydrate(session, handles, kDayKeys); !loaded) {
    return fail(boxed_core_error_owned("day_leg_hydration_failed", std::move(loaded).error()));
  }
  // A copy, because the cached state is replaced at the end and must still be comparable then.
  // With nothing cached, an empty state stands in.
  const SharedDayLegState previous_shared_day =
      session.leg_cache.shared_day ? *session.leg_cache.shared_day : SharedDayLegState{};
  SharedDayLegState shared_day;
  // When the option is off, shared_day stays empty: all selected logs go through the kernel, and
  // logs that were in the previous shared day count as changed when the state is stored.
  if (request.shared_day_legs) {
    auto prepared = prepare_shared_day_legs(session, request, handles, previous_shared_day);
    if (!prepared) return prepared.failure();
    shared_day = std::move(prepared).value();
  }
  std::vector<std::uint64_t> kernel_handles;
  for (std::uint64_t handle : handles) {
    // A log takes one path only. Those with a shared-day detection already have their legs and
    // skip the kernel, and the larger source column set is loaded just for the rest.
    if (!shared_day.projection.detections.contains(session.log_for_handle(handle)->log_id)) {
      kernel_handles.push_back(handle);
    }
  }
  if (auto loaded = hydrate(session, kernel_handles, kSourceKeys); !loaded) {
    return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
  }
  timings.push_back(
      new_calculation_timing_entry("leg_source_shared_day_prepare", {}, std::nullopt, 0, since_ms(stage), "exclusive"));

  stage = Clock::now();
  std::vector<PreparedLegLog> logs;
  std::vector<std::optional<std::int32_t>> race_numbers;
  logs.reserve(kernel_handles.size());
  for (std::uint64_t handle : kernel_handles) {
    // Held by reference during preparation; the log's id and length are still needed for the
    // timing entry after it.
    const ResidentLog& log = *session.log_for_handle(handle);
    const Clock::time_point kernel_started = Clock::now();
    auto prepared = prepare_kernel_log(log, request);
    if (!prepared) return prepared.failure();
    timings.push_back(new_calculation_timing_entry("leg_kernel", {"leg", "leg_kind"}, log.log_id, log.length,
                                                   since_ms(kernel_started), "shared"));
    // logs and race_numbers are filled together and later read with the same index, so a log must
    // be added to both or to neither.
    logs.push_back(std::move(prepared->prepared));
    race_numbers.push_back(prepared->race_number);
  }
  // Marked inclusive because the per-log kernel entries added in the loop lie within this time;
  // adding them all up would count the kernels twice.
  timings.push_back(
      new_calculation_timing_entry("leg_source_and_kernels", {}, std::nullopt, 0, since_ms(stage), "inclusive"));

  stage = Clock::now();
  // Comes first in this phase because it settles the fleet keys that the override matching and the
  // offset-mark lookup below compare against.
  split_fleet_keys_by_area(logs, session);
  detect_reach_start_marks(logs, request.wind_deg, request.manual_reach_start_m1_overrides);
  std::vector<std::vector<LegRun>> runs;
  runs.reserve(logs.size());
  // The runs are taken from the kinds as they are before the loop-reach step, and follow the order
  // of logs.
  for (const PreparedLegLog& log : logs) runs.push_back(leg_runs_from_kinds(log.leg_kind));
  const std::string mode = normalize_offset_leg_mode(request.offset_leg_mode);
  std::vector<WindwardVisit> arrangements =
      arrange_windward_course(logs, runs, mode, request, session);
  locate_gate_marks(logs, arrangements, request, session);
  std::vector<OffsetTrackInput> queries = build_offset_detection_input(logs, mode, arrangements, session);
  const std::vector<Override> overrides = matched_overrides(logs, request.offset_mark_overrides);
  timings.push_back(new_calculation_timing_entry("fleet_windward_arrangement_prepare", {}, std::nullopt, 0,
                                                 since_ms(stage), "exclusive"));

  stage = Clock::now();
  // In any other mode detection is skipped, offset_decisions stays empty and the arrangements keep
  // the state they were given above.
  if (mode == "on" || mode == "auto") {
    std::vector<Episode> marks =
        detect_offset_marks(std::move(queries), request.wind_deg, request.mark_search_window_ms, 0, false, overrides);
    for (Episode& mark : marks) {
      // Detection labels its marks with the fleet key. Before the evidence is classified, each
      // mark gets the race key of the first log in that fleet; a mark with no matching fleet keeps
      // its label.
      const auto log = std::find_if(logs.begin(), logs.end(),
                                    [&](const PreparedLegLog& l) { return l.fleet_key == mark.race_key; });
      if (log != logs.end()) mark.race_key = log->race_key;
    }
    result.offset_decisions = classify_offset_evidence(logs, marks, mode, request.min_offset_length_bl);
    resolve_pending_offset_visits(arrangements, result.offset_decisions, mode);
  }
  mark_loop_reaches(logs, request.wind_deg, request.min_loop_reach_length_m);
  timings.push_back(new_calculation_timing_entry("offset_and_loop_reaches", {"leg", "leg_kind"}, std::nullopt, 0,
                                                 since_ms(stage), "shared"));
  // Must follow the offset and loop-reach steps, so that numbering sees the final leg kinds. Each
  // entry belongs to the log at the same index, and an empty one means that log's series are built
  // from its samples.
  const std::vector<std::optional<NumberedKindRuns>> numbered = renumber_fleet_legs(logs);

  stage = Clock::now();
  AtomicMutationBatchRequest batch;
  batch.contract_name = std::string(kAtomicBatchRequestContractName);
  batch.contract_version = kAtomicBatchRequestContractVersion;
  batch.transaction_id =
      "legs:" + std::to_string(session.revisions.model_revision) + ":" + slugify_reason(request.reason);
  // Records the model revision this batch was planned against. Nothing between here and the commit
  // may raise it, which is one reason the shared-day state is stored afterwards.
  batch.expected_model_revision = session.revisions.model_revision;
  // Shared-day logs only get an output here, placed ahead of the kernel logs; no column mutations
  // are added for them in this loop.
  for (const auto& [log_id, detection] : shared_day.projection.detections) {
    if (const std::optional<std::uint64_t> handle = log_handle_for_id(session, log_id)) {
      result.outputs.push_back(shared_day_output(*handle, log_id, detection));
    }
  }
  // Built once from all decisions and passed to each log's overlay mutation, instead of being
  // rebuilt inside the loop.
  const std::vector<std::optional<json::Value>> overlay_entries = offset_overlay_entries(result.offset_decisions);
  for (std::size_t i = 0; i < logs.size(); ++i) {
    PreparedLegLog& log = logs[i];
    const ResidentLog& resident = *session.log_for_handle(log.log_handle);
    // Renumbered logs' series come from their runs, without reading every sample again.
    ChangeSubsetSeries leg_series = numbered[i] ? change_series_of_runs(numbered[i]->kinds, numbered[i]->numbers, log.ts)
                                                : build_change_subset_series(log.leg, log.ts);
    ChangeSubsetSeries kind_series = numbered[i]
                                         ? change_series_of_runs(numbered[i]->kinds, numbered[i]->kinds.values, log.ts)
                                         : build_change_subset_series(log.leg_kind, log.ts);
    // The arrangements of this log's own visits decide its course label, which goes into both the
    // output and the annotation below.
    std::vector<std::string> own_arrangements;
    for (const WindwardVisit& visit : arrangements) {
      if (std::find(visit.log_ids.begin(), visit.log_ids.end(), log.log_id) != visit.log_ids.end()) {
        own_arrangements.push_back(visit.arrangement);
      }
    }
    LegCalculationOutput output;
    output.course_label = windward_course_label(log.race_type, own_arrangements);
    output.log_handle = log.log_handle;
    output.log_id = log.log_id;
    output.source_mode = log.source_mode;
    output.race_number = race_numbers[i];
    // The counts and the leg list must be read before the series are moved into the batch further
    // down.
    output.change_count = leg_series.indexes.size();
    output.legs = build_leg_list(resident, leg_series, kind_series);
    // Legs numbered 0 or lower stay in the list but are not counted, so leg_count can be smaller
    // than the list. For numbers 0, 1, 2 and 3 the count is 3.
    for (const LegSummary& leg : output.legs) output.leg_count += leg.leg_no >= 1 ? 1 : 0;

    batch.mutations.push_back(set_derived_column_request(log.log_handle, "upwindleg", as_f32(log.upwindleg)));
    batch.mutations.push_back(subset_series_mutation(log.log_handle, "leg", std::move(leg_series)));
    batch.mutations.push_back(subset_series_mutation(log.log_handle, "leg_kind", std::move(kind_series)));
    batch.mutations.push_back(wind_annotations_mutation(log.log_handle, output.legs));
    batch.mutations.push_back(build_reach_start_annotation_mutation(log.log_handle, log.reach_start));
    batch.mutations.push_back(wind_annotation_mutation(
        log.log_handle, "windwardArrangement", windward_arrangement_annotation(log, arrangements, output.course_label)));
    batch.mutations.push_back(build_offset_overlay_mutation(log.log_handle, log.log_id, result.offset_decisions, overlay_entries));
    // The output is moved only after the mutations above have taken its legs and course label.
    result.outputs.push_back(std::move(output));
  }
  // The arrangements can be given away here because the loop over the logs was their last reader.
  result.windward_arrangements = std::move(arrangements);
  // Needs the complete list of outputs, shared-day logs included, and therefore runs after the
  // loop. It is handed the batch too, and must come before the commit for its annotations to share
  // the same transaction.
  result.gate_detection = plan_leeward_gate_annotations(result.outputs, session, request, batch);
  timings.push_back(
      new_calculation_timing_entry("leg_gate_output_plan", {}, std::nullopt, 0, since_ms(stage), "exclusive"));

  // With nothing to write the commit is skipped, and the result carries no mutation batch and no
  // commit timing.
  if (!batch.mutations.empty()) {
    stage = Clock::now();
    auto committed = apply_atomic_mutation_batch(session, std::move(batch));
    if (!committed) return committed.failure();
    // The call can succeed and still report that the batch was not committed. That becomes an
    // error of its own, naming the failed command and code when they are known.
    if (!committed->committed) {
      std::optional<RollbackPoint> at;
      if (committed->failure) at = RollbackPoint{committed->failure->command, committed->failure->code};
      return fail(boxed_core_error_owned("leg_calculation_atomic_rollback", rolled_back_message("Leg calculation", at)));
    }
    result.mutation_batch = std::move(committed).value();
    timings.push_back(
        new_calculation_timing_entry("leg_atomic_commit", {}, std::nullopt, 0, since_ms(stage), "exclusive"));
  }
  // Copies the projection before the state is moved into the cache on the next step.
  if (request.shared_day_legs) result.shared_day_legs = shared_day.projection;
  // Reached only after a successful commit or an empty batch, so the early returns above leave the
  // cached shared day and its revisions as they were.
  result.column_sources_unchanged_log_ids =
      store_shared_day_state(session, previous_shared_day, std::move(shared_day));
  session.shared_day_legs = request.shared_day_legs;

  // Read after both the commit and the shared-day update, so the list of changed names includes
  // the revisions raised by either.
  result.revisions.after = session.revisions;
  result.revisions.changed = changed_revision_names(result.revisions.before, result.revisions.after);
  result.diagnostics.push_back(record_wind_operation_timing("calculateLegs", since_ms(started), std::move(timings)));
  return result;
}

}  // namespace bw::core

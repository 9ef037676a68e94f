// The wind recompute: request checks, source hydration, the common reference, one kernel run per
// log over the resident columns, and one atomic batch that takes the output buffers over.
#include "brightwake/core/session/wind_recompute.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <unordered_set>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/mutation_checks.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/wind_input_columns.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/wind/wind_source_column.h"

namespace bw::core {

namespace {

using Clock = std::chrono::steady_clock;

// Courses in the order a log's first present one is taken.
constexpr std::array<std::string_view, 6> kCourseKeys = {"cog", "gps_cog_deg", "heading_deg",
                                                         "heading", "hdg",       "hdgtrue"};
constexpr std::array<std::string_view, 3> kWindRecomputeOptionalKeys = {"sog", "heel", "heel_deg"};
constexpr std::string_view kRecomputeRideHeightLeewardKey = "length_rh_lw_mm";

// The fmod result keeps the sign of its input, so a negative remainder needs a full turn added:
// 725 becomes 5, and -30 becomes 330.
double normalised_wind(double wind_deg) {
  double w = std::fmod(wind_deg, 360.0);
  if (w < 0) w += 360.0;
  return w;
}

const ResidentColumn* column_of(const ResidentLog& log, std::string_view key) {
  return resolve_value_column(log, key, std::nullopt);
}

// The choice rests on presence alone. A log whose cog column holds no usable values still takes it
// and does not fall through to a heading.
const ResidentColumn* course_column(const ResidentLog& log) {
  for (std::string_view key : kCourseKeys) {
    if (const ResidentColumn* c = column_of(log, key)) return c;
  }
  return nullptr;
}

// The upwind position of the first row of the first log that has one: the zero of every log's
// distance up the wind.
std::optional<double> common_up_reference(const ResidentSession& session, const WindRecomputeRequest& request,
                                          double w) {
  // A finite reference in the request wins. One that is NaN or infinite is ignored, and the logs
  // are searched as if none had been given.
  if (request.up_ref_y && std::isfinite(*request.up_ref_y)) return request.up_ref_y;
  // Sine and cosine turn a position into its distance along the wind direction: at 0 degrees that
  // is y, at 90 degrees it is x.
  const double s = std::sin(w * kDegToRad);
  const double c = std::cos(w * kDegToRad);
  for (std::uint64_t handle : request.log_handles) {
    const ResidentLog* log = session.log_for_handle(handle);
    const ResidentColumn* xc = column_of(*log, "x");
    const ResidentColumn* yc = column_of(*log, "y");
    // Skipping is enough here, since log_input later refuses a log that lacks either column.
    if (xc == nullptr || yc == nullptr) continue;
    SourceCursor xs(resident_source_column(xc));
    SourceCursor ys(resident_source_column(yc));
    for (std::uint64_t row = 0; row < log->length; ++row) {
      const double x = xs.at(row);
      const double y = ys.at(row);
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      const double up = s * x + c * y;
      // Two finite coordinates can still give an infinite sum when they are huge, in which case
      // the search goes on with the next row.
      if (std::isfinite(up)) return up;
    }
  }
  return std::nullopt;
}

// Columns one log derives from the request's keys and pairs. The page asks for the tens its registry
// and sensor pairs name; more can only be hostile, and each would hold a value for every row.
constexpr std::size_t kMaxWindColumnsPerLog = 1'000;

// The columns of one recompute are committed as one atomic batch, which holds at most its bound.
CoreError mutation_bound_error() {
  return boxed_core_error_owned("wind_recompute_mutation_bound",
                          "Wind recompute derives at most " + std::to_string(kMaxAtomicBatchMutations) +
                              " columns in one batch");
}

std::string metric_required_message(std::string_view key) {
  return "Metric " + std::string(key) + " is required for wind recompute";
}

// The kernel input of one log, read straight from its resident columns.
struct LogInput {
  WindKernelInput kernel;
  std::vector<SessionDiagnostic> warnings;
};

// Gathers everything the kernel needs for one log. Missing ts, x or y ends the whole recompute
// with an error, while a missing optional source costs only a warning or the output that depends
// on it.
Result<LogInput, CoreError> log_input(const ResidentLog& log, const WindRecomputeRequest& request, double w,
                                      std::optional<double> up_ref) {
  LogInput out;
  WindKernelInput& k = out.kernel;
  for (const auto& [key, target] : {std::pair{"ts", &k.ts}, {"x", &k.x}, {"y", &k.y}}) {
    const ResidentColumn* column = column_of(log, key);
    if (column == nullptr) return fail(boxed_core_error_owned("wind_required_source_missing", metric_required_message(key)));
    *target = resident_source_column(column);
  }
  const ResidentColumn* sog = column_of(log, "sog");
  const ResidentColumn* cog = course_column(log);
  const ResidentColumn* heel = column_of(log, "heel");
  k.sog = resident_source_column(sog);
  k.cog = resident_source_column(cog);
  k.heel = resident_source_column(heel);
  k.heel_deg = resident_source_column(column_of(log, "heel_deg"));
  const std::string side_key = normalize_value_key(request.sail_gp_port_starboard_source);
  // The side source is looked up only for Sail GP CSV logs. An empty key or atw leaves the field
  // at its default.
  if (log.metadata.is_sail_gp_csv && !side_key.empty() && side_key != "atw") {
    k.sail_gp_side = resident_source_column(column_of(log, side_key));
  }
  // Keys and pairs are kept in request order as given: one the request repeats is derived again.
  for (const std::string& raw : request.point_mode_windward_keys) {
    std::string key = normalize_value_key(raw);
    // The heel columns already reach the kernel through their own fields above, so they are not
    // derived again as windward keys, even though decode_wind_recompute_request lists them.
    if (key.empty() || key == "heel" || key == "heel_deg") continue;
    // A computed key has an empty source and a true flag, and needs no column in the log. The same
    // holds for vmg among the legwise keys.
    if (key == "atw") {
      k.windward.push_back({std::move(key), {}, true});
    } else if (const ResidentColumn* column = column_of(log, key)) {
      k.windward.push_back({std::move(key), resident_source_column(column), false});
    }
  }
  for (const std::string& raw : request.point_mode_legwise_keys) {
    std::string key = normalize_value_key(raw);
    if (key.empty()) continue;
    if (key == "vmg") {
      k.legwise.push_back({std::move(key), {}, true});
    } else if (const ResidentColumn* column = column_of(log, key)) {
      k.legwise.push_back({std::move(key), resident_source_column(column), false});
    }
  }
  for (const WindRecomputePortStarboardPair& pair : request.portstarboard_pairs) {
    WindPairInput p{normalize_value_key(pair.port_key), normalize_value_key(pair.stbd_key),
                    normalize_value_key(pair.ww_key), normalize_value_key(pair.lw_key), {}, {}};
    if (p.port_key.empty() && p.stbd_key.empty() && p.ww_key.empty() && p.lw_key.empty()) continue;
    const ResidentColumn* port = p.port_key.empty() ? nullptr : column_of(log, p.port_key);
    const ResidentColumn* stbd = p.stbd_key.empty() ? nullptr : column_of(log, p.stbd_key);
    // One side is enough to keep the pair. With neither, there is nothing to derive from and the
    // pair is dropped for this log only.
    if (port == nullptr && stbd == nullptr) continue;
    p.port = resident_source_column(port);
    p.stbd = resident_source_column(stbd);
    k.pairs.push_back(std::move(p));
  }
  // The name cog in a warning stands for the whole course list: it appears only when none of those
  // columns exists. A missing heel_deg is not reported.
  for (const auto& [name, column] : {std::pair{"sog", sog}, {"cog", cog}, {"heel", heel}}) {
    if (column != nullptr) continue;
    out.warnings.push_back(core_warning_with_detail("wind_optional_source_missing",
                                                    "Metric " + std::string(name) +
                                                        " is unavailable for wind recompute on log handle " +
                                                        std::to_string(log.handle)));
  }
  k.rows = log.length;
  k.wind_deg = w;
  k.up_ref_y = up_ref;
  // Settings the request leaves out get their values here: a minimum peak of 1, a minimum time of
  // 0 ms and a frequency of 1.
  k.changes = ChangeMarkerSettings{request.updistabs_changes_min_peak.value_or(1.0),
                                   request.updistabs_changes_min_time_ms.value_or(0.0),
                                   request.updistabs_changes_frequency.value_or(1.0)};
  k.sailgpmode = log.metadata.is_sail_gp_csv;
  return out;
}

}  // namespace

// Lists the optional columns to load before log_input looks for them. Keys stay as the request
// spells them, and the same list serves every log, whether or not a log has the column.
std::vector<std::string> wind_recompute_hydration_keys(const WindRecomputeRequest& request) {
  std::vector<std::string> keys;
  for (std::string_view key : kCourseKeys) keys.emplace_back(key);
  keys.insert(keys.begin(), "sog");
  keys.emplace_back("heel");
  keys.emplace_back("heel_deg");
  keys.insert(keys.end(), request.point_mode_windward_keys.begin(), request.point_mode_windward_keys.end());
  keys.insert(keys.end(), request.point_mode_legwise_keys.begin(), request.point_mode_legwise_keys.end());
  keys.push_back(request.sail_gp_port_starboard_source);
  // A pair loads its sides when either output key is a windward key or the leeward ride height.
  std::set<std::string> targets = {std::string(kRecomputeRideHeightLeewardKey)};
  // Normalised here because pair_targets_key_set compares normalised output keys with this set.
  for (const std::string& key : request.point_mode_windward_keys) targets.insert(normalize_value_key(key));
  for (const WindRecomputePortStarboardPair& pair : request.portstarboard_pairs) {
    if (pair_targets_key_set(targets, pair)) {
      keys.push_back(pair.port_key);
      keys.push_back(pair.stbd_key);
    }
  }
  // Each key once, in its first place: a key the lists repeat loads the same column.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> distinct;
  for (const std::string& key : keys) {
    // The set holds views into the strings of keys, which must therefore not change during this
    // loop. Spellings are compared exactly, so two spellings of one key both stay.
    if (seen.insert(key).second) distinct.push_back(key);
  }
  return distinct;
}

// Checks one output column against its packed description and hands over its values. The index
// must be below the number of columns, and each index may be taken once, since the buffer is moved
// out of the response.
Result<std::vector<float>, SessionDiagnostic> check_wind_outputs(PackedWindResult& response, std::size_t index) {
  const WindOutputColumn& column = response.columns[index];
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The sum is capped instead of being allowed to wrap. An offset of 100 with a length 50 short of
  // the maximum would wrap round to 49 and look valid; capped, it exceeds any smaller payload.
  const std::uint64_t end = column.byte_length > max - column.offset ? max : column.offset + column.byte_length;
  if (end > response.payload_length || index >= response.buffers.size()) {
    return fail(core_error_with_detail("wind_output_range", "Wind output " + column.name + " has an invalid byte range"));
  }
  std::vector<float>& values = response.buffers[index];
  // Type, byte length and element count must all agree: 250 rows mean 1000 bytes and 250 floats.
  if ((column.scalar_type != "f32" && column.scalar_type != "float32") ||
      column.byte_length != std::uint64_t{column.count} * 4 || values.size() != column.count) {
    return fail(core_error_with_detail("wind_output_shape", "Wind output " + column.name + " has an invalid packed shape"));
  }
  // Infinities read as no value, like NaN.
  for (float& v : values) {
    if (std::isinf(v)) v = std::numeric_limits<float>::quiet_NaN();
  }
  return std::move(values);
}

CoreSessionMutationRequest set_derived_column_request(std::uint64_t handle, std::string key,
                                                      std::vector<float> values) {
  CoreSessionMutationRequest m;
  m.contract_name = std::string(kMutationRequestContractName);
  m.contract_version = kMutationRequestContractVersion;
  m.command = "setDerivedColumn";
  m.log_handle = handle;
  m.key = std::move(key);
  m.column_buffer = std::move(values);
  return m;
}

std::string wind_transaction_id(double wind_deg) {
  // The largest double has 309 digits before the point, so with sign, point, decimals, prefix and
  // terminator the text needs 323 characters at most.
  char text[400];  // six decimals of any double fit
  std::snprintf(text, sizeof text, "wind:%.6f", wind_deg);
  return text;
}

// Takes the most specific text at hand: the first diagnostic, then the failed command with its
// code, then a fixed message.
std::string not_committed_message(const AtomicMutationBatchResult& result) {
  if (!result.diagnostics.empty()) return result.diagnostics.front().message;
  if (result.failure) return result.failure->command + " (" + result.failure->code + ")";
  return std::string(kUnknownMutationFailure);
}

// Loads the value columns of the given logs that are not yet resident, all in one call. Handles
// that match no log of the session are ignored.
Status hydrate_all_deferred_columns(ResidentSession& session, std::span<const std::uint64_t> handles) {
  const std::set<std::uint64_t> wanted(handles.begin(), handles.end());
  std::vector<Kf2V4HydrationRequest> requests;
  for (const ResidentLogPtr& log : session.logs) {
    // The second test keeps only the log that a lookup by handle returns, so the requests never
    // name a handle on behalf of another log that shares it.
    if (!wanted.contains(log->handle) || session.log_for_handle(log->handle) != log.get()) continue;
    for (const ResidentColumn& column : log->columns) {
      if (column.kind == ColumnKind::value && !column.resident()) {
        requests.push_back({log->handle, column.kind, column.key});
      }
    }
  }
  // With nothing left to load, the hydration call is skipped and the result is success.
  if (requests.empty()) return {};
  auto report = hydrate_deferred_kf2_v4_columns(session, requests);
  if (!report) return report.failure();
  return {};
}

// Checks, loads, finds the common reference, then runs the kernel log by log while collecting
// mutations. Derived columns reach the session only through the closing batch, so an error in the
// last log returns before those of the first are set.
Result<BrightwakeWindRecomputeResult, CoreError> recompute_wind(ResidentSession& session,
                                                                WindRecomputeRequest request) {
  const Clock::time_point started = Clock::now();
  // This must come first: later steps use the result of log_for_handle without a null check, and
  // an infinite angle would turn into NaN when reduced.
  std::vector<SessionDiagnostic> problems = validate_wind_recompute_request(session, request);
  if (!problems.empty()) return fail(std::move(problems));
  if (CoreError unprojected = missing_projection_errors(session, request.log_handles, "wind recompute");
      !unprojected.empty()) {
    return fail(std::move(unprojected));
  }

  std::vector<CalculationTimingEntry> timings;
  {
    const std::vector<std::string> keys = wind_recompute_hydration_keys(request);
    std::vector<ValueColumnRequest> loads;
    loads.reserve(request.log_handles.size() * keys.size());
    for (std::uint64_t handle : request.log_handles) {
      for (const std::string& key : keys) loads.push_back({handle, key, std::nullopt});
    }
    // Loading has to precede the reference search and log_input, which both read the columns
    // directly. A failure for any log ends the recompute.
    if (auto loaded = hydrate_value_columns(session, loads); !loaded) {
      return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
    }
    // This stage is timed from the start of the call, so it includes the request and projection
    // checks.
    timings.push_back(new_calculation_timing_entry("source_hydration", {}, std::nullopt, 0, since_ms(started),
                                                   "exclusive"));
  }

  Clock::time_point stage = Clock::now();
  // The reduced angle is used from here on, for the reference, the kernel and the transaction id.
  // Requests for -30 and 330 degrees thus share the id "wind:330.000000".
  const double w = normalised_wind(request.wind_deg);
  const std::optional<double> up_ref = common_up_reference(session, request, w);
  timings.push_back(new_calculation_timing_entry("wind_reference", {}, std::nullopt, 0, since_ms(stage), "exclusive"));

  BrightwakeWindRecomputeResult result;
  result.wind_deg = w;
  AtomicMutationBatchRequest batch;
  batch.contract_name = std::string(kAtomicBatchRequestContractName);
  batch.contract_version = kAtomicBatchRequestContractVersion;
  batch.transaction_id = wind_transaction_id(w);
  // Read after hydration, so that any change of revision caused by the loading is already
  // included.
  batch.expected_model_revision = session.revisions.model_revision;
  for (std::uint64_t handle : request.log_handles) {
    const ResidentLog& log = *session.log_for_handle(handle);
    stage = Clock::now();
    auto input = log_input(log, request, w, up_ref);
    if (!input) return input.failure();
    // Warnings travel in the result, so a caller sees them only when the whole recompute succeeds.
    for (SessionDiagnostic& warning : input->warnings) result.diagnostics.push_back(std::move(warning));
    timings.push_back(new_calculation_timing_entry("input_pack", {}, log.log_id, log.length, since_ms(stage),
                                                   "exclusive"));

    // Each windward and legwise key derives a column, each pair two: past the bound, the request is
    // refused before the kernel derives them.
    const WindKernelInput& k = input->kernel;
    // The count is taken after log_input has dropped keys without a column, so it can differ
    // between logs. With 400 windward and 100 legwise keys, 250 pairs make exactly 1000 and pass;
    // one more pair is refused.
    if (k.windward.size() + k.legwise.size() + 2 * k.pairs.size() > kMaxWindColumnsPerLog) {
      return fail(boxed_core_error_owned("wind_recompute_column_bound",
                                   "Wind recompute derives at most " + std::to_string(kMaxWindColumnsPerLog) +
                                       " columns of a log from its keys and pairs"));
    }
    input->kernel.started = Clock::now();
    // The move gives the input away, and k still refers to it, so k must not be read below this
    // call.
    auto response = compute_wind_columns(std::move(input->kernel));
    if (!response) return fail(boxed_core_error_owned("wind_kernel_failed", std::move(response).error()));
    timings.push_back(
        new_calculation_timing_entry("kernel", {}, log.log_id, log.length, response->total_ms, "inclusive"));
    // The kernel input carries no log id, so the kernel's own entries get theirs here, after the
    // total.
    for (CalculationTimingEntry& entry : response->timings) {
      entry.log_id = log.log_id;
      timings.push_back(std::move(entry));
    }

    stage = Clock::now();
    WindRecomputeLogOutput output{handle, log.log_id, {}};
    // The batch already holds the columns of earlier logs, so this bound applies to the request as
    // a whole. Many logs that each pass the bound per log can still fail here together.
    if (batch.mutations.size() + response->columns.size() > kMaxAtomicBatchMutations) return fail(mutation_bound_error());
    for (std::size_t i = 0; i < response->columns.size(); ++i) {
      auto values = check_wind_outputs(*response, i);
      if (!values) return fail(CoreError{std::move(values).error()});
      // The name is copied because the mutation below needs it too. Output keys therefore follow
      // the order of the mutations.
      output.output_keys.push_back(response->columns[i].name);
      batch.mutations.push_back(
          set_derived_column_request(handle, response->columns[i].name, std::move(values).value()));
    }
    timings.push_back(new_calculation_timing_entry("output_decode_mutation_plan", {}, log.log_id, log.length,
                                                   since_ms(stage), "exclusive"));
    result.logs.push_back(std::move(output));
  }

  stage = Clock::now();
  auto committed = apply_atomic_mutation_batch(session, std::move(batch));
  if (!committed) return committed.failure();
  // The call can succeed and still report that the batch was not committed, so both outcomes need
  // their own check.
  if (!committed->committed) {
    return fail(boxed_core_error_owned("wind_mutation_not_committed", not_committed_message(*committed)));
  }
  result.mutation = std::move(committed).value();
  timings.push_back(new_calculation_timing_entry("atomic_commit", {}, std::nullopt, 0, since_ms(stage), "exclusive"));
  // The timing entry is added last, after the warnings of all logs, and its total runs from the
  // very start of the call.
  result.diagnostics.push_back(record_wind_operation_timing("recomputeWind", since_ms(started), std::move(timings)));
  return result;
}

}  // namespace bw::core

// Common origin, local x/y projection and the projection mutations.
#include "brightwake/core/session/projection_mutation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/session/mutation_apply.h"
#include "brightwake/core/session/mutation_checks.h"

namespace bw::core {

namespace {

// Two origins this close (degrees) are the same origin.
constexpr double kOriginTolerance = 1e-12;
constexpr std::string_view kProjectionNotAvailable = "projection_not_available";
constexpr std::string_view kProjectionBaselineStale = "projection_baseline_stale";

// Borrowed pointers into the log's buffers. They own nothing and hold only while the log keeps
// those buffers.
struct Fixes {
  const TypedColumn* lat = nullptr;
  const TypedColumn* lon = nullptr;
};

// Gives nothing when a column is absent or its values are not loaded, so callers treat both cases
// as a log without positions.
std::optional<Fixes> fixes_of(const ResidentLog& log) {
  const ResidentColumn* lat = find_core_column(log, "lat");
  const ResidentColumn* lon = find_core_column(log, "lon");
  if (!lat || !lon || !lat->values || !lon->values) return std::nullopt;
  return Fixes{lat->values.get(), lon->values.get()};
}

// Both coordinates of the row, present and finite.
std::optional<std::pair<double, double>> fix_at(const Fixes& fixes, std::uint64_t row) {
  const auto lat = typed_column_value(*fixes.lat, row);
  const auto lon = typed_column_value(*fixes.lon, row);
  if (!lat || !lon) return std::nullopt;
  return std::make_pair(*lat, *lon);
}

// The very same origin, or none both times: the projection it gives is the same to the bit.
bool same_bits(const std::optional<CommonOrigin>& a, const std::optional<CommonOrigin>& b) {
  if (!a || !b) return !a && !b;
  // Comparing bits is stricter than same_origin: 0.0 and -0.0 differ here. The memo needs this,
  // since an origin that is merely close could give slightly different coordinates.
  return std::bit_cast<std::uint64_t>(a->lat) == std::bit_cast<std::uint64_t>(b->lat) &&
         std::bit_cast<std::uint64_t>(a->lon) == std::bit_cast<std::uint64_t>(b->lon);
}

// The tolerance applies to each axis on its own and includes its limit. A NaN in either origin
// makes the comparison false, which counts as moved.
bool same_origin(const CommonOrigin& a, const CommonOrigin& b) {
  return std::fabs(a.lat - b.lat) <= kOriginTolerance && std::fabs(a.lon - b.lon) <= kOriginTolerance;
}

// Sets the origin from the first fixes; +1 model revision when it moved. True when it moved.
bool update_common_origin(ResidentSession& session, std::span<const std::uint64_t> handles) {
  const std::optional<CommonOrigin> next = first_fix_mean_origin(session, handles);
  const bool unchanged = (!session.common_origin && !next) ||
                         (session.common_origin && next && same_origin(*session.common_origin, *next));
  // The new origin is stored even when it lies within the tolerance, and then no revision is
  // bumped. If no log has a fix, the session's origin is cleared, which counts as a move when
  // there was one before.
  session.common_origin = next;
  if (unchanged) return false;
  bump_revision(session.revisions.model_revision);
  return true;
}

// A request without a handle list is treated like one with an empty list. The span points into the
// request, which must outlive it.
std::span<const std::uint64_t> handles_of(const CoreSessionMutationRequest& request) {
  if (!request.log_handles) return {};
  return *request.log_handles;
}

ChangedKeys xy_keys() {
  ChangedKeys keys;
  keys.columns = {"x", "y"};
  return keys;
}

}  // namespace

// Takes the plain mean of the first usable fix of each log. First fixes at (10, 20) and (12, 24)
// give the origin (11, 22). Unknown handles and logs without positions are passed over.
std::optional<CommonOrigin> first_fix_mean_origin(const ResidentSession& session,
                                                  std::span<const std::uint64_t> handles) {
  double lat_sum = 0;
  double lon_sum = 0;
  std::uint64_t count = 0;
  for (std::uint64_t handle : handles) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (!log) continue;
    const auto fixes = fixes_of(*log);
    if (!fixes) continue;
    for (std::uint64_t row = 0; row < log->length; ++row) {
      if (const auto fix = fix_at(*fixes, row)) {
        lat_sum += fix->first;
        lon_sum += fix->second;
        ++count;
        break;  // one fix per log, so a long log weighs no more than a short one
      }
    }
  }
  if (count == 0) return std::nullopt;
  return CommonOrigin{lat_sum / static_cast<double>(count), lon_sum / static_cast<double>(count)};
}

// Computes coordinates without touching the session, so a caller can still refuse after seeing the
// result. No value means the origin can't be used, or is absent although a log has a fix. Unknown
// logs and logs without the needed columns are merely left out, so a shorter list is possible and
// callers that need all logs must compare sizes.
std::optional<std::vector<ProjectedLog>> project_logs_local_xy(const ResidentSession& session,
                                                               std::span<const std::uint64_t> handles,
                                                               const std::optional<CommonOrigin>& origin,
                                                               ProjectionMemo* memo) {
  MetresPerDegree scale;
  if (origin) {
    if (!std::isfinite(origin->lat) || !std::isfinite(origin->lon)) return std::nullopt;
    scale = metres_per_degree(origin->lat);
    if (!usable_metres_per_degree(scale.lat) || !usable_metres_per_degree(scale.lon)) return std::nullopt;
  }
  std::vector<ProjectedLog> projected;
  for (std::uint64_t handle : handles) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (!log) continue;
    const auto fixes = fixes_of(*log);
    const auto x_at = log->column_index.find({ColumnKind::core, "x"});
    const auto y_at = log->column_index.find({ColumnKind::core, "y"});
    if (!fixes || x_at == log->column_index.end() || y_at == log->column_index.end()) continue;
    const TypedBuffer& lat = find_core_column(*log, "lat")->values;
    const TypedBuffer& lon = find_core_column(*log, "lon")->values;
    if (memo != nullptr) {
      // An earlier result is reused only if both buffers, the length and the origin's bits are the
      // same. A miss on one of them leads to a new computation, which then replaces the entry for
      // this handle.
      const auto made = memo->logs.find(handle);
      if (made != memo->logs.end() && made->second.lat == lat && made->second.lon == lon &&
          made->second.length == log->length && same_bits(made->second.origin, origin)) {
        projected.push_back(ProjectedLog{handle, x_at->second, y_at->second, made->second.x, made->second.y});
        continue;
      }
    }
    // Rows without a fix keep NaN, which has_finite_local_xy later reads as no coordinates.
    std::vector<float> xs(log->length, NAN);
    std::vector<float> ys(log->length, NAN);
    for (std::uint64_t row = 0; row < log->length; ++row) {
      const auto fix = fix_at(*fixes, row);
      if (!fix) continue;
      // The origin is needed only once a fix turns up. A log with no fix at all still projects, to
      // columns full of NaN.
      if (!origin) return std::nullopt;
      // The difference is taken in double and only the small result is narrowed to float, which
      // keeps precision that whole coordinates would lose. With a scale of 70000 metres per
      // degree, a fix 0.001 degrees from the origin gives 70.
      xs[row] = static_cast<float>((fix->second - origin->lon) * scale.lon);
      ys[row] = static_cast<float>((fix->first - origin->lat) * scale.lat);
    }
    projected.push_back(ProjectedLog{handle, x_at->second, y_at->second, make_typed_buffer(std::move(xs)),
                                     make_typed_buffer(std::move(ys))});
    if (memo != nullptr) {
      memo->logs[handle] = ProjectionMemo::Projected{lat, lon, log->length, origin, projected.back().x, projected.back().y};
    }
  }
  return projected;
}

// Stores the buffers and stamps each log with `revision`, but leaves the session's own counters to
// the caller. The column positions were found by project_logs_local_xy, so no column may be added
// or removed in between.
std::vector<std::string> apply_log_projection(ResidentSession& session, std::vector<ProjectedLog> projected,
                                              std::uint64_t revision) {
  std::vector<std::string> log_ids;
  for (ProjectedLog& p : projected) {
    ResidentLog* log = session.mutable_log_for_handle(p.handle);
    if (!log) continue;
    store_hydrated_buffers(log->columns[p.x_column], std::move(p.x), nullptr, nullptr);
    store_hydrated_buffers(log->columns[p.y_column], std::move(p.y), nullptr, nullptr);
    log->revisions.projection_revision = revision;
    log_ids.push_back(log->log_id);
  }
  return log_ids;
}

// Moves the origin but recomputes no coordinates. If the projection revision goes from 4 to 5,
// logs stamped 4 no longer match, and finalize_open_projection_mutation refuses to build on them
// until they are projected again.
BrightwakeMutationResult recompute_common_origin(ResidentSession& session, const CoreSessionMutationRequest& request) {
  const RevisionSnapshot before = session.revisions;
  if (!update_common_origin(session, handles_of(request))) return unchanged_mutation_result(request.command, before);
  // Every projected log now lies in the old frame: the projection revision says so.
  bump_revision(session.revisions.projection_revision);
  return build_mutation_result(request.command, before, session.revisions, {}, {});
}

BrightwakeMutationResult reproject_logs(ResidentSession& session, const CoreSessionMutationRequest& request,
                                        ProjectionMemo* memo) {
  const RevisionSnapshot before = session.revisions;
  const auto handles = handles_of(request);
  // An empty handle list is turned into a failure here, so it ends in the same refusal as an
  // unusable origin.
  auto projected = handles.empty() ? std::nullopt : project_logs_local_xy(session, handles, session.common_origin, memo);
  if (!projected || projected->empty()) {
    return not_applied_mutation_result(request.command, before, "", "", kProjectionNotAvailable);
  }
  // The bump is made on a copy because the logs are stamped first; the session then takes the same
  // number. Logs left out of the projection keep their old stamp and so count as out of date.
  std::uint64_t revision = session.revisions.projection_revision;
  bump_revision(revision);
  std::vector<std::string> log_ids = apply_log_projection(session, std::move(*projected), revision);
  bump_revision(session.revisions.model_revision);
  session.revisions.projection_revision = revision;
  return build_mutation_result(request.command, before, session.revisions, std::move(log_ids), xy_keys());
}

BrightwakeMutationResult reconcile_projection(ResidentSession& session, const CoreSessionMutationRequest& request,
                                              ProjectionMemo* memo) {
  const RevisionSnapshot before = session.revisions;
  const bool origin_moved = update_common_origin(session, handles_of(request));
  // Of this inner result only the changed flag, ids and keys are used. The final result is built
  // from the outer `before`, so it spans both steps: when the origin moves and logs are
  // reprojected, the model revision rises twice, from 7 to 9 for example.
  const BrightwakeMutationResult reprojected = reproject_logs(session, request, memo);
  if (!origin_moved && !reprojected.changed) return unchanged_mutation_result(request.command, before);
  // The origin moved but no log followed. reproject_logs did not bump the projection revision in
  // that case, so it is done here to mark the existing coordinates as belonging to the old origin.
  if (!reprojected.changed) bump_revision(session.revisions.projection_revision);
  return build_mutation_result(request.command, before, session.revisions, reprojected.changed_log_ids,
                                 reprojected.changed_keys);
}

// Projects the listed logs as a whole or not at all. The checks and the projection itself come
// before the first change to the session, so a refusal leaves it untouched. Logs not listed form
// the baseline, whose frame the new ones must share.
BrightwakeMutationResult finalize_open_projection_mutation(ResidentSession& session,
                                                           const CoreSessionMutationRequest& request,
                                                           ProjectionMemo* memo) {
  const RevisionSnapshot before = session.revisions;
  const auto handles = handles_of(request);
  const auto refuse = [&](std::string_view code) { return not_applied_mutation_result(request.command, before, "", "", code); };
  if (handles.empty()) return refuse(kProjectionNotAvailable);
  for (std::uint64_t handle : handles) {
    if (!session.log_for_handle(handle)) return refuse(kProjectionNotAvailable);
  }
  const std::set<std::uint64_t> listed(handles.begin(), handles.end());
  std::vector<const ResidentLog*> baseline;
  for (const ResidentLogPtr& log : session.logs) {
    if (!listed.contains(log->handle)) baseline.push_back(log.get());
  }
  std::optional<CommonOrigin> origin;
  std::uint64_t revision = session.revisions.projection_revision;
  if (!baseline.empty()) {
    // The baseline is usable only if an origin exists and each of its logs carries the session's
    // current, non-zero stamp. One log from an older frame is enough to refuse, since the new logs
    // could not line up with it.
    const bool current = session.revisions.projection_revision != 0 && session.common_origin &&
                         std::all_of(baseline.begin(), baseline.end(), [&](const ResidentLog* log) {
                           return log->revisions.projection_revision == session.revisions.projection_revision;
                         });
    if (!current) return refuse(kProjectionBaselineStale);
    // With a baseline the origin and revision are kept: at revision 3 the new logs are stamped 3
    // too, and the others need no work. Without one, a fresh origin is taken and the stamp becomes
    // 4.
    origin = session.common_origin;
  } else {
    origin = first_fix_mean_origin(session, handles);
    bump_revision(revision);
  }
  auto projected = project_logs_local_xy(session, handles, origin, memo);
  // project_logs_local_xy skips logs it can't project, so a shorter list means at least one is
  // missing and the whole mutation is refused.
  if (!projected || projected->size() < handles.size()) return refuse(kProjectionNotAvailable);
  if (baseline.empty()) session.common_origin = origin;
  std::vector<std::string> log_ids = apply_log_projection(session, std::move(*projected), revision);
  bump_revision(session.revisions.model_revision);
  if (baseline.empty()) session.revisions.projection_revision = revision;
  return build_mutation_result(request.command, before, session.revisions, std::move(log_ids), xy_keys());
}

namespace {

// Some row holds a finite pair of local coordinates.
bool has_finite_local_xy(const ResidentLog& log) {
  const ResidentColumn* x = find_core_column(log, "x");
  const ResidentColumn* y = find_core_column(log, "y");
  if (!x || !y || !x->values || !y->values) return false;
  for (std::uint64_t row = 0; row < log.length; ++row) {
    if (typed_column_value(*x->values, row) && typed_column_value(*y->values, row)) return true;
  }
  return false;
}

}  // namespace

// Either sign is enough. The stamp covers a log that was projected but has no fix, and the scan
// covers one that has coordinates without a current stamp. Zero is excluded so that equal zero
// counters don't pass for a projection.
bool log_has_local_projection(const ResidentSession& session, const ResidentLog& log) {
  const std::uint64_t revision = session.revisions.projection_revision;
  return (revision != 0 && log.revisions.projection_revision == revision) || has_finite_local_xy(log);
}

// Collects one error per unprojected log and doesn't stop at the first. An empty result means that
// nothing here stands in the way of the analysis.
CoreError missing_projection_errors(const ResidentSession& session, std::span<const std::uint64_t> handles,
                                    std::string_view analysis) {
  CoreError errors;
  for (std::uint64_t handle : handles) {
    const ResidentLog* log = session.log_for_handle(handle);
    // Unknown logs and logs without the columns at all are the analysis's own refusals.
    if (log == nullptr || !find_core_column(*log, "x") || !find_core_column(*log, "y")) continue;
    if (log_has_local_projection(session, *log)) continue;
    errors.push_back(core_error_with_detail(
        "log_not_projected", "Log " + log->log_id + " has no local x/y projection: apply the mutation "
                                 "finalizeOpenProjection before the " + std::string(analysis)));
  }
  return errors;
}

// Returns no value when there is nothing to do: no logs, finite coordinates in every log, or a
// current stamp on every log. The two tests are made separately over all logs, so a session where
// some logs meet only the first and others only the second still runs the mutation.
Result<std::optional<BrightwakeMutationResult>, CoreError> finalize_open_projection(ResidentSession& session) {
  if (session.logs.empty()) return std::optional<BrightwakeMutationResult>();
  if (std::all_of(session.logs.begin(), session.logs.end(),
                  [&](const ResidentLogPtr& log) { return has_finite_local_xy(*log); })) {
    return std::optional<BrightwakeMutationResult>();
  }
  const std::uint64_t revision = session.revisions.projection_revision;
  if (revision != 0 && std::all_of(session.logs.begin(), session.logs.end(), [&](const ResidentLogPtr& log) {
        return log->revisions.projection_revision == revision;
      })) {
    return std::optional<BrightwakeMutationResult>();
  }
  CoreSessionMutationRequest request;
  request.contract_name = std::string(kMutationRequestContractName);
  request.contract_version = kMutationRequestContractVersion;
  request.command = "finalizeOpenProjection";
  request.log_handles = session.log_order;
  auto result = apply_mutation(session, std::move(request));
  if (!result) return fail(std::move(result).error());
  // A refused mutation arrives as a successful result with diagnostics, so the error check above
  // does not catch it. Its diagnostics are turned into errors here, keeping code and message.
  if (!result->diagnostics.empty()) {
    CoreError error;
    for (const MutationDiagnostic& d : result->diagnostics) error.push_back(core_error_with_detail(d.code, d.message));
    return fail(std::move(error));
  }
  return std::optional<BrightwakeMutationResult>(std::move(result).value());
}

}  // namespace bw::core

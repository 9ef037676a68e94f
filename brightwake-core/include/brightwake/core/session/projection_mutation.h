// The session's flat local frame: choosing the common origin, projecting "lat"/"lon" into the core
// columns "x"/"y" (metres east and north of it), and the four mutations that keep them current.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/mutation_result.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Mean of each listed log's first finite fix; none when no log has one.
std::optional<CommonOrigin> first_fix_mean_origin(const ResidentSession& session, std::span<const std::uint64_t> handles);

struct ProjectedLog {
  std::uint64_t handle = 0;
  std::size_t x_column = 0;
  std::size_t y_column = 0;
  TypedBuffer x;  // dense f32, one element per row
  TypedBuffer y;
};

// The coordinates a batch's projections made, by log: a projection is a function of the log's fixes
// and the origin alone, so a later one of the same buffers from the same origin takes them as they
// are. The buffers are held, so no other can take their place at the same address.
struct ProjectionMemo {
  struct Projected {
    TypedBuffer lat;
    TypedBuffer lon;
    std::uint64_t length = 0;
    std::optional<CommonOrigin> origin;
    TypedBuffer x;
    TypedBuffer y;
  };
  std::unordered_map<std::uint64_t, Projected> logs;
};

// Projected logs in handle order (logs without "lat"/"lon" values or "x"/"y" columns are skipped);
// none when the origin is unusable or a log has fixes but there is no origin.
std::optional<std::vector<ProjectedLog>> project_logs_local_xy(const ResidentSession& session,
                                                               std::span<const std::uint64_t> handles,
                                                               const std::optional<CommonOrigin>& origin,
                                                               ProjectionMemo* memo = nullptr);
// Stores the buffers, sets each log's projection revision; the logIds written.
std::vector<std::string> apply_log_projection(ResidentSession& session, std::vector<ProjectedLog> projected,
                                              std::uint64_t revision);

// The projection commands, on a checked request.
BrightwakeMutationResult recompute_common_origin(ResidentSession& session, const CoreSessionMutationRequest& request);
BrightwakeMutationResult reproject_logs(ResidentSession& session, const CoreSessionMutationRequest& request,
                                        ProjectionMemo* memo = nullptr);
BrightwakeMutationResult reconcile_projection(ResidentSession& session, const CoreSessionMutationRequest& request,
                                              ProjectionMemo* memo = nullptr);
BrightwakeMutationResult finalize_open_projection_mutation(ResidentSession& session,
                                                           const CoreSessionMutationRequest& request,
                                                           ProjectionMemo* memo = nullptr);

// Run before positions are read: projects the open logs when some lack usable local coordinates.
// None when nothing needed doing; a refused projection comes back as an error.
Result<std::optional<BrightwakeMutationResult>, CoreError> finalize_open_projection(ResidentSession& session);

// True when the log holds usable local coordinates: a row with finite "x" and "y", or a projection at
// the session's current (non-zero) projection revision, which a log without fixes can only have.
bool log_has_local_projection(const ResidentSession& session, const ResidentLog& log);

// The refusal of an analysis that reads "x"/"y" ("wind recompute", "maneuver recompute" ...) for the
// listed logs whose "x"/"y" columns are not yet projected: code "log_not_projected", one error per
// such log (a log without the columns is left to the analysis's own check). Without it a
// freshly attached log, whose x/y are NaN until projected, would answer zero maneuvers as a success.
CoreError missing_projection_errors(const ResidentSession& session, std::span<const std::uint64_t> handles,
                                    std::string_view analysis);

}  // namespace bw::core

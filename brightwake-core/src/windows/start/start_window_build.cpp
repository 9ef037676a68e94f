// Building the start window: the checks, the Lines context, the columns, the reference and its
// frame, every boat at the gun, the shared point budget, the order of the rows.
#include <cmath>
#include <set>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/lines/line_sets.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/start/start_rows.h"
#include "brightwake/core/windows/start/start_window_helpers.h"
#include "brightwake/core/windows/start/start_window_payload.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

constexpr std::string_view kLinesContextFailedCode = "lines_open_context_initialization_failed";
// Used only when the failed load hands back an empty error list; otherwise the first error's own
// message is kept.
constexpr std::string_view kLinesOperationFailed = "Lines operation failed";
constexpr std::string_view kStartReferenceConflictCode = "start_reference_conflict";
constexpr std::string_view kStartProjectionInvalidCode = "start_projection_invalid";
constexpr std::string_view kStartProjectionInvalidMessage = "The shared Start projection could not be created.";
// Metres per degree at or below this cannot carry a plane.
constexpr double kStartMinScale = 1e-12;
// Line ends this close (m) in the frame make no line.
constexpr double kStartMinLineLengthM = 1e-6;

// The columns the window reads, the requested value last.
std::vector<std::string> start_window_keys(const std::string& value_key) {
  // A requested value of "sog" puts that key in the list twice, and an empty request puts an empty
  // key at the end, so the loader must accept both.
  return {"ts", "lat", "lon", "sog", "cog", "heading", "dtl", "swd", "declination_deg", "declination", value_key};
}

// The sign is ignored, so -5 passes, while 0, NaN and either infinity fail.
bool usable_scale(double s) { return std::isfinite(s) && std::fabs(s) > kStartMinScale; }

// The session's common origin wins only when both its coordinates are finite. Otherwise the origin
// is the plain mean of the line's ends: longitudes 10.0 and 10.2 give 10.1.
StartGeoPoint start_origin(const ResidentSession& session, const StartReferenceResolution& ref) {
  if (session.common_origin && std::isfinite(session.common_origin->lat) && std::isfinite(session.common_origin->lon)) {
    return {session.common_origin->lat, session.common_origin->lon};
  }
  return {(ref.port.lat + ref.starboard.lat) / 2, (ref.port.lon + ref.starboard.lon) / 2};
}

}  // namespace

// Failures are kept for a bad request, lines or columns that do not load, and an unusable
// projection. A missing reference or a line without length is a successful result: an empty
// payload whose status says why. The steps run in order, as the frame needs the reference, the
// line needs the frame, and the boats need both.
Result<StartWindowPayload, CoreError> build_start_window_payload(ResidentSession& session,
                                                                 const StartWindowRequest& request) {
  if (CoreError failures = validate_start_window_request(request); !failures.empty()) return fail(std::move(failures));
  if (auto lines = load_log_line_sets(session); !lines) {
    CoreError error = std::move(lines).error();
    return fail(boxed_core_error_owned(kLinesContextFailedCode,
                                 error.empty() ? std::string(kLinesOperationFailed) : std::move(error.front().message)));
  }
  // Normalised once, so that the columns, the value definition and the formatting all look up the
  // same key: " SOG " becomes "sog".
  const std::string value_key = ascii_lower(trim(request.value_metric_key));
  if (auto loaded = hydrate_window_columns(session, start_window_keys(value_key)); !loaded) return loaded.failure();

  StartBoatInputs in;
  // A pointer to the caller's request, not a copy, so the inputs must not outlive this call.
  in.request = &request;
  in.value_key = value_key;
  in.value_definition = window_value_definition(session, value_key);
  in.cog_definition = window_value_definition(session, "cog");
  in.heading_definition = window_value_definition(session, "heading");
  in.swd_definition = window_value_definition(session, "swd");
  in.bearing_reference = std::string(trim(request.bearing_reference));
  // Without a factor the window is still built, with speeds scaled by 1.0.
  in.speed_factor = speed_unit_factor(default_speed_unit(), request.speed_unit).value_or(1.0);
  StartMetricFormatting formatting = start_metric_formatting(session, value_key, request.speed_unit);

  // Read once, after the columns are loaded, so empty and full payloads carry the same pair.
  const std::uint64_t model_revision = session.revisions.model_revision;
  const std::uint64_t selection_revision = session.revisions.selection_revision;
  StartBoatOutputs out;
  const std::set<std::string> excluded;  // the start window leaves no log out
  const auto ref = resolve_start_reference(session, excluded, request.fallback_start_time_ms);
  if (!ref) {
    return build_empty_start_window_payload(request, model_revision, selection_revision, std::move(formatting),
                                            kStartStatusMissingReference, kStartMissingReferenceMessage, {});
  }
  // Recorded before the line is checked, so the warning also reaches the payload for an invalid
  // line.
  if (ref->warning) out.diagnostics.push_back(core_warning_with_detail(kStartReferenceConflictCode, *ref->warning));

  const StartGeoPoint origin = start_origin(session, *ref);
  in.frame = start_local_frame(origin.lat, origin.lon);
  // Checked before any point is projected: a scale of 0 would flatten every point onto one axis.
  if (!usable_scale(in.frame.metres_per_deg_lon) || !usable_scale(in.frame.metres_per_deg_lat)) {
    return fail(boxed_core_error_owned(kStartProjectionInvalidCode, std::string(kStartProjectionInvalidMessage)));
  }
  const BoatPoint port_local = in.frame.to_local(ref->port.lat, ref->port.lon);
  const BoatPoint starboard_local = in.frame.to_local(ref->starboard.lat, ref->starboard.lon);
  // Written as a negated "greater than" so that a NaN length is refused too. It has to come before
  // the line frame, since two ends at one point give no direction.
  if (!(std::hypot(port_local.x - starboard_local.x, port_local.y - starboard_local.y) > kStartMinLineLengthM)) {
    return build_empty_start_window_payload(request, model_revision, selection_revision, std::move(formatting),
                                            kStartStatusInvalidLine, kStartInvalidLineMessage,
                                            std::move(out.diagnostics));
  }
  // Both arguments have the same type, so swapping port and starboard would still compile.
  in.line = start_line_frame(port_local, starboard_local);
  in.gun_ms = ref->start_time_ms;
  in.geometry = start_line_geometry(ref->port.lat, ref->port.lon, ref->starboard.lat, ref->starboard.lon,
                                    request.wind_angle_deg);
  if (in.geometry) in.geometry->triangle_local = start_bias_triangle(port_local, starboard_local, request.wind_angle_deg);
  in.reach_start = find_manual_reach_start_mark(session, excluded);
  // Any other request leaves the label unset here; if it is still unset at the end, the payload
  // shows "-".
  if (start_request_is_true_bearing(request)) out.wind_label = format_true_wind_label(request.wind_angle_deg);
  in.short_labels = start_short_labels(session);

  std::vector<StartRankRow> rows;
  std::vector<StartSeriesInput> drawn;
  std::uint64_t path_points = 0;
  for (const WindowLog& boat : window_logs(session, request.fleet_role_scope)) {
    auto entry = build_start_boat_entry(boat, in, out);
    if (!entry) continue;
    rows.push_back(std::move(entry->row));
    // A hidden boat keeps its row, and so its rank, but adds no series and uses none of the point
    // budget. With paths of 3000 and 2000 points and a hidden one of 5000, the total is 5000.
    if (boat.role == FleetRole::hidden) continue;
    // Counted before the series is moved away on the next line.
    path_points += entry->series.path.size();
    drawn.push_back(std::move(entry->series));
  }
  // One step serves every drawn boat, so it can only be worked out once the loop has the full
  // total.
  const std::uint64_t step = start_sample_step(path_points, request.max_path_points);
  StartPackedPaths packed = pack_start_local_paths(std::move(drawn), step);
  sort_start_rows(rows, request.sort_key, request.sort_direction);
  // Ranks are positions in the requested order, from 1 without gaps, so equal rows still get
  // different ranks and another sort key renumbers them.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].rank = i + 1;

  StartWindowPayload p;
  p.model_revision = model_revision;
  p.selection_revision = selection_revision;
  p.fleet_role_revision = request.fleet_role_scope.revision;
  // Decided by the rows, not the series: a fleet of hidden boats alone is ready with nothing
  // drawn. It must be read before the rows are moved into the payload.
  p.status = std::string(rows.empty() ? kStartStatusEmpty : kStartStatusReady);
  p.empty_message = std::string(rows.empty() ? kStartEmptyMessage : "");
  p.wind_angle_deg = request.wind_angle_deg;
  p.wind_label = out.wind_label.value_or("-");
  p.value_formatting = std::move(formatting);
  StartReference& reference = p.reference.emplace();
  reference.source = ref->source;
  reference.start_time_ms = ref->start_time_ms;
  // The same origin the frame was built on, so the local points can be related back to degrees.
  reference.origin = origin;
  reference.port = ref->port;
  reference.starboard = ref->starboard;
  reference.port_local = port_local;
  reference.starboard_local = starboard_local;
  reference.contributing_log_ids = ref->contributing_log_ids;
  reference.available_log_ids = ref->available_log_ids;
  p.reach_start = in.reach_start;
  p.bias = in.geometry;
  p.rows = std::move(rows);
  p.series = std::move(packed.series);
  // Taken while the packed buffer is still here; it is moved into the payload at the end.
  p.packed_byte_length = packed.packed.size();
  p.path_from_gun_seconds = request.path_from_gun_seconds;
  p.path_to_gun_seconds = request.path_to_gun_seconds;
  p.render_sample_step = step;
  p.diagnostics = std::move(out.diagnostics);
  // Conversion warnings follow the other diagnostics, after the boat loop has had its chance to
  // add to both.
  p.diagnostics.insert(p.diagnostics.end(), std::make_move_iterator(out.conversion_warnings.begin()),
                       std::make_move_iterator(out.conversion_warnings.end()));
  p.packed = std::move(packed.packed);
  return p;
}

}  // namespace bw::core

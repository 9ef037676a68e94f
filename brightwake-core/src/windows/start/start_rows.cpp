// One boat of the start window, from its log's columns.
#include "brightwake/core/windows/start/start_rows.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/start/start_samples.h"
#include "brightwake/core/windows/window_shared.h"

namespace bw::core {
namespace {

// Colour slots of the boat palette.
constexpr std::uint64_t kStartColorSlots = 20;
// Squared line lengths (m²) at or below this place no boat along the line.
constexpr double kStartMinLineLengthSquared = 1e-6;
// Offsets after the gun at which the distance to the leader is read, ms.
constexpr double kStartDtlOffsetsMs[] = {0, 30000, 60000};

// Code of the warning recorded when a boat is left out because its sailing class did not resolve.
constexpr std::string_view kStartSailingClassCode = "start_sailing_class_resolution_failed";

// Brings a difference of courses into the range above -180 up to 180, so 190 becomes -170.
double start_course_difference(double a) {
  const double r = norm360(a);
  return r > 180 ? r - 360 : r;
}

double start_dot(BoatPoint a, BoatPoint b) { return a.x * b.x + a.y * b.y; }
BoatPoint start_minus(BoatPoint a, BoatPoint b) { return {a.x - b.x, a.y - b.y}; }

std::vector<BoatOutline> hull_outlines(const SailingClassResolveRow& resolved) {
  std::vector<BoatOutline> out;
  out.reserve(resolved.hull_polygons_meters.size());
  for (const SailingClassPolygon& polygon : resolved.hull_polygons_meters) {
    BoatOutline outline;
    outline.reserve(polygon.size());
    for (const SailingClassPoint& p : polygon) outline.push_back({p.x, p.y});
    out.push_back(std::move(outline));
  }
  return out;
}

// The row whose finite time is nearest to the target, the first of equally near rows.
std::optional<std::uint64_t> nearest_finite_row(const ResidentColumn& column, double target, std::uint64_t end) {
  std::optional<std::uint64_t> best;
  double best_gap = 0;
  // Scans the rows up to end instead of searching by halves, so the column may have gaps and need
  // not be sorted.
  for (std::uint64_t r = 0; r < end; ++r) {
    const auto v = value_at(column, r);
    if (!v) continue;
    const double gap = std::fabs(*v - target);
    if (!best || gap < best_gap) {
      best = r;
      best_gap = gap;
    }
  }
  return best;
}

// Keeps a finite interpolated value and otherwise takes the fallback, which may itself be empty.
std::optional<double> finite_or(double v, std::optional<double> fallback) {
  return std::isfinite(v) ? std::optional<double>(v) : fallback;
}

// Sets the build's "°M" label from the wind converted at the log's row nearest to the gun.
void magnetic_wind_label(const ResidentLog& log, const StartBoatInputs& in, StartBoatOutputs& out) {
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  if (ts == nullptr) return;
  // The shorter of the column and the log bounds the search, so the row found is valid for both.
  const auto row = nearest_finite_row(*ts, in.gun_ms, std::min<std::uint64_t>(ts->row_count, log.length));
  if (!row) return;
  const MetricRowSpan span{*row, *row + 1};
  if (auto wind = convert_metric_bearing_reference(log, "swd", in.swd_definition, in.request->wind_angle_deg,
                                                   {&span, 1}, in.request->speed_unit, in.bearing_reference,
                                                   out.conversion_warnings)) {
    // When the conversion yields nothing the label stays unset, and the next boat that is not
    // hidden gets its turn.
    out.wind_label = format_magnetic_wind_label(*wind);
  }
}

// Hands over the whole log as the row span, whereas the wind label uses the single row nearest to
// the gun.
std::optional<double> converted(const ResidentLog& log, std::string_view key, const ValueDefinition& definition,
                                std::optional<double> value, const StartBoatInputs& in, StartBoatOutputs& out) {
  const MetricRowSpan whole{0, log.length};
  return convert_metric_bearing_reference(log, key, definition, value, {&whole, 1}, in.request->speed_unit,
                                          in.bearing_reference, out.conversion_warnings);
}

// The distance to the leader of the first sample at or after the time that has one, with that
// sample's time from the gun.
void dtl_after(const StartSamples& samples, double from_ms, double gun_ms, std::optional<double>& dtl,
               std::optional<double>& seconds) {
  if (!samples.has_field(StartSampleField::dtl)) return;
  const std::span<const double> t = samples.times();
  // The binary search needs ascending sample times. From there the loop steps over samples without
  // a finite distance, so the reported time can be later than the one asked for: a first value
  // 31.2 s after the gun fills the 30 s slot with 31.2. If none follows, both outputs stay as they
  // were.
  for (auto i = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), from_ms) - t.begin()); i < t.size(); ++i) {
    const double v = samples.field(StartSampleField::dtl, i);
    if (std::isfinite(v)) {
      dtl = v;
      seconds = (t[i] - gun_ms) / 1000;
      return;
    }
  }
}

}  // namespace

std::map<std::string, std::string> start_short_labels(const ResidentSession& session) {
  constexpr std::uint64_t kStartLabelChars = 6;
  return team_name_abbreviations(session, kStartLabelChars, kStartLabelChars);
}

// Reads one log at the gun and returns its table row together with its path and hulls. The result
// is empty when the boat cannot be placed: a position or time column is missing, there are too few
// samples, the gun sample cannot be interpolated, the class does not resolve or no finite line
// distance exists. Of these, only the class failure adds a diagnostic here. The outputs are shared
// between boats and collect the wind label and warnings.
std::optional<StartBoatEntry> build_start_boat_entry(const WindowLog& boat, const StartBoatInputs& in,
                                                     StartBoatOutputs& out) {
  const ResidentLog& log = *boat.log;
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* lat = resolve_value_column(log, "lat", std::nullopt);
  const ResidentColumn* lon = resolve_value_column(log, "lon", std::nullopt);
  if (ts == nullptr || lat == nullptr || lon == nullptr) return std::nullopt;
  // The position in this array decides which sample field a column feeds, so the order has to
  // match StartSampleField. Columns that were not found go in as null and do not stop the boat.
  const ResidentColumn* const fields[kStartSampleFields] = {
      resolve_value_column(log, "sog", std::nullopt), resolve_value_column(log, "cog", std::nullopt),
      resolve_value_column(log, "heading", std::nullopt), resolve_value_column(log, "dtl", std::nullopt),
      resolve_value_column(log, in.value_key, std::nullopt)};
  const StartSamples samples = StartSamples::from_columns(*ts, *lat, *lon, fields);
  if (samples.size() < 2) return std::nullopt;
  const auto gun = interpolate_start_sample(samples, in.gun_ms);
  if (!gun) return std::nullopt;

  // The first boat to yield a label settles it for the window. This runs before the class is
  // resolved, so a boat that is dropped below can still have supplied it.
  if (!out.wind_label && boat.role != FleetRole::hidden) magnetic_wind_label(log, in, out);

  auto resolved = resolve_log_sailing_class(log.metadata.sailing_class, log.metadata.gps_device_offset_from_bow_m);
  if (!resolved) {
    out.diagnostics.push_back(
        core_warning_with_detail(kStartSailingClassCode, log.log_id + ": " + std::move(resolved).error()));
    return std::nullopt;
  }
  std::vector<BoatOutline> hulls = hull_outlines(*resolved);

  const StartSample& g = gun->sample;
  // The value interpolated at the gun is preferred. If it is not finite, the nearest finite one is
  // looked up from the sample before the gun, so a short gap in a column does not empty the cell.
  const std::optional<double> heading = finite_or(g.heading, nearest_finite_heading(samples, gun->earlier));
  const std::optional<double> cog = finite_or(g.cog, nearest_finite_cog(samples, gun->earlier));
  const std::optional<double> sog = finite_or(g.sog, nearest_finite_sog(samples, gun->earlier));
  const std::optional<double> value = finite_or(g.value, nearest_finite_value(samples, gun->earlier));
  const BoatPoint gun_point = in.frame.to_local(g.lat, g.lon);

  StartRankRow row;
  row.line_dist_at_gun_hdg = heading ? hull_distance_to_line(gun_point, *heading, hulls, in.line) : std::nullopt;
  row.line_dist_at_gun_cog = cog ? hull_distance_to_line(gun_point, *cog, hulls, in.line) : std::nullopt;
  // Hull distances win over the device point, and among them the one turned by heading wins over
  // the one turned by course. The device distance serves when neither exists, as for a class
  // without outlines.
  if (row.line_dist_at_gun_hdg || row.line_dist_at_gun_cog) {
    row.distance_basis = "hull";
    row.distance_basis_label = "Hull";
    row.line_dist_at_gun = row.line_dist_at_gun_hdg ? row.line_dist_at_gun_hdg : row.line_dist_at_gun_cog;
  } else {
    const double device = in.line.signed_distance(gun_point);
    if (!std::isfinite(device)) return std::nullopt;
    row.distance_basis = "device";
    row.distance_basis_label = "Device";
    row.line_dist_at_gun = device;
  }

  // Gets the same distance basis as the row, so the crossing time and the distance at the gun
  // refer to the same part of the boat.
  const auto crossing =
      find_start_line_crossing(samples, *gun, in.gun_ms, in.frame, in.line, hulls, row.distance_basis);
  // Seconds from the gun, negative for a crossing before it: 2500 ms early gives -2.5.
  if (crossing) row.line_time_sec = (crossing->ts_ms - in.gun_ms) / 1000;

  const BoatPoint p = in.line.port;
  const BoatPoint along = start_minus(in.line.starboard, p);
  const double length_squared = start_dot(along, along);
  if (length_squared > kStartMinLineLengthSquared) {
    const BoatPoint q = crossing ? in.frame.to_local(crossing->lat, crossing->lon) : gun_point;
    // The place along the line as a fraction, 0 at the port end and 1 at the starboard end, taken
    // at the crossing if there is one and otherwise at the gun. Clamping counts a boat beyond an
    // end as being at that end.
    const double t = std::clamp(start_dot(start_minus(q, p), along) / length_squared, 0.0, 1.0);
    if (in.geometry && in.reach_start) {
      const double mark = std::clamp(start_dot(start_minus(in.reach_start->m1_local, p), along) / length_squared, 0.0, 1.0);
      // On a reach start the boat is compared with the first mark's projection on the line: on a
      // 200 m line, 0.7 against 0.5 gives 40 m towards starboard.
      row.bias_used_m = (t - mark) * in.geometry->line_length_m;
    } else if (in.geometry) {
      const double y = in.geometry->line_bias_distance_m;
      // Grows from 0 at the unfavoured end to the full bias at the favoured one. At t = 0.25, a
      // bias of 16 m gives 4 m when starboard is favoured and 12 m when port is, where y is -16.
      row.bias_used_m = y >= 0 ? t * y : -y * (1 - t);
    }
  }
  if (in.geometry && cog && sog) {
    // The line bearing runs from starboard to port, so adding 90 gives the course square to the
    // line: 270 becomes 0. Sailing 60 degrees off that course counts half the speed.
    const double square = norm360(in.geometry->line_bearing_deg + 90);
    row.vmg_at_gun = *sog * std::cos(start_course_difference(*cog - square) * bw::core::kDegToRad) * in.speed_factor;
  }
  if (in.reach_start && cog && sog) {
    const BoatPoint m = in.reach_start->m1_local;
    // atan2 takes x before y here to give a compass course, clockwise from north, from the boat at
    // the gun to the mark.
    const double to_mark = norm360(std::atan2(m.x - gun_point.x, m.y - gun_point.y) * bw::core::kRadToDeg);
    row.vmc_at_gun = *sog * std::cos(start_course_difference(*cog - to_mark) * bw::core::kDegToRad) * in.speed_factor;
  }
  if (sog) row.sog_at_gun = *sog * in.speed_factor;
  // Converted only now, for display. The line distances and speed components above use the
  // unconverted course and heading.
  row.cog_at_gun = converted(log, "cog", in.cog_definition, cog, in, out);
  row.heading_at_gun = converted(log, "heading", in.heading_definition, heading, in, out);
  row.value_at_gun = converted(log, in.value_key, in.value_definition, value, in, out);
  dtl_after(samples, in.gun_ms + kStartDtlOffsetsMs[0], in.gun_ms, row.dtl_at0, row.dtl_at0_time_sec);
  dtl_after(samples, in.gun_ms + kStartDtlOffsetsMs[1], in.gun_ms, row.dtl_at30s, row.dtl_at30s_time_sec);
  dtl_after(samples, in.gun_ms + kStartDtlOffsetsMs[2], in.gun_ms, row.dtl_at60s, row.dtl_at60s_time_sec);

  const LogMetadata& m = log.metadata;
  row.log_id = log.log_id;
  row.team_name = display_name_or_unnamed(m.team_name);
  const auto label = in.short_labels.find(row.team_name);
  // Without an entry for this team, the full team name stands in for the short label.
  row.short_label = label != in.short_labels.end() ? label->second : row.team_name;
  row.boat_number = m.boat_number;
  // Boat numbers start at 1, so boat 1 takes slot 0 and boat 21 shares it. A missing number or one
  // below 1 falls back to the boat's position in the window.
  row.color_slot = m.boat_number && *m.boat_number >= 1 ? static_cast<std::uint64_t>(*m.boat_number - 1) % kStartColorSlots
                                                         : boat.position % kStartColorSlots;
  row.fleet_role = boat.role;
  BoatSceneRequest scene;
  scene.device = gun_point;
  scene.outlines = hulls;
  // The 0 is a filler for a missing course, and the flag next to it tells it apart from a real
  // course of due north. The heading works the same way.
  scene.cog_deg = cog.value_or(0);
  scene.cog_known = cog.has_value();
  scene.heading_deg = heading.value_or(0);
  scene.heading_known = heading.has_value();
  scene.include_device_point = resolved->known;
  scene.segment = BoatSegment{in.line.port, in.line.starboard};
  row.boat_geometry = build_boat_scene_geometry(scene);
  row.gun_point_local = gun_point;
  row.reach_start = in.reach_start.has_value();

  StartBoatEntry entry;
  StartSeries& series = entry.series.series;
  series.log_id = row.log_id;
  series.log_handle = boat.handle;
  series.title = trimmed_or_default(m.log_name, "Unnamed");
  series.team_name = row.team_name;
  series.boat_number = row.boat_number;
  series.sailing_class = trimmed_or_default(m.sailing_class, "Unknown");
  series.canonical_class_id = resolved->canonical_class_id;
  series.color_slot = row.color_slot;
  series.fleet_role = boat.role;
  series.fleet_role_order = fleet_role_order_index(in.request->fleet_role_scope, log.log_id);
  const std::span<const double> t = samples.times();
  const double from = in.gun_ms + 1000 * in.request->path_from_gun_seconds;
  const double to = in.gun_ms + 1000 * in.request->path_to_gun_seconds;
  const auto first = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), from) - t.begin());
  // upper_bound on the far side and lower_bound on the near side include samples that lie exactly
  // on either limit. If the range is reversed, first is not below last and the path stays empty.
  const auto last = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), to) - t.begin());
  for (std::size_t i = first; i < last; ++i) entry.series.path.push_back(in.frame.to_local(samples.lat(i), samples.lon(i)));
  // The hulls can be moved only here, because the distances, the crossing search and the scene
  // geometry above still read them.
  entry.series.hulls = std::move(hulls);
  entry.row = std::move(row);
  return entry;
}

}  // namespace bw::core

// Start-line geometry of RTK logs and start-mark speed and course, on the importers' sphere.
#include "brightwake/core/imports/vtk/vtk_start_line.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

#include "brightwake/core/imports/vtk/vtk_columns.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/great_circle.h"

namespace bw::core {

namespace {

// Derives start-line columns for each row of the boat log, and speed and course for the fixes of a
// mark. The main pass spreads sparse offset series over the rows, turns them into absolute degrees
// and seconds, and computes line, range and distance values wherever both line ends are known.
// Finiteness tests decide which rows take part; the others keep the absent value. Rows must be in
// time order, because the choice of the line's positive side is carried from row to row. Results
// go into the same series list that supplied the inputs.
double bearing_or_nan(double lat_a, double lon_a, double lat_b, double lon_b) {
  return great_circle_bearing_deg(lat_a, lon_a, lat_b, lon_b).value_or(absent_f64());
}

// Offsets travel as floats and are joined to the integer origin only here, with a double as the
// result. A float could not hold a full E7 coordinate: near 450000000 neighbouring floats are 32
// apart.
std::vector<double> densify_degrees(std::span<const ChangeSeries> series, std::string_view name, std::size_t n,
                                    std::int32_t origin) {
  const std::vector<float> offsets = densify_change_series(series, name, n);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = e7_offset_to_degrees(offsets[i], origin);
  return out;
}

// The same scheme for times: near 1700000000 seconds neighbouring floats are 128 apart, so only
// the offset may be a float.
std::vector<double> densify_seconds(std::span<const ChangeSeries> series, std::string_view name, std::size_t n,
                                    std::int64_t origin) {
  const std::vector<float> offsets = densify_change_series(series, name, n);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = time_offset_to_seconds(offsets[i], origin);
  return out;
}

// Seconds between a mark fix and a boat row: a row at 12500 ms and a fix at 10 s give 2.5. An
// unknown fix time gives the absent value, which keeps it apart from an age of 0.
float fix_age(double row_time_ms, double fix_time_s) {
  if (!std::isfinite(fix_time_s)) return absent_f32();
  const double age = row_time_ms / 1000.0 - fix_time_s;
  return static_cast<float>(age > 0 ? age : 0.0);  // NaN and negative ages are 0
}

}  // namespace

double vtk_signed_distance_to_line(double lat, double lon, double port_lat, double port_lon, double stbd_lat,
                                   double stbd_lon) {
  // The port longitude is the reference the other two are shifted against, and with NaN there the
  // range test in near_port could never pass.
  if (!std::isfinite(port_lon)) return absent_f64();
  // Longitudes are moved next to the port end only when one lies more than half a turn from it
  // (across the antimeridian): port_lon + (lon - port_lon) need not be lon to the last bit, and an
  // ordinary line keeps the plain formula's value.
  const auto near_port = [&](double v) {
    // With port at 179.9 and the boat at -179.9, plain is -359.8, so the boat is moved to about
    // 180.1, next to the port end. With port at 10 and the boat at 10.1 the value is returned
    // untouched.
    const double plain = v - port_lon;
    return plain >= -180.0 && plain < 180.0 ? v : port_lon + longitude_difference_deg(port_lon, v);
  };
  return signed_line_offset_m(lat, near_port(lon), port_lat, port_lon, stbd_lat, near_port(stbd_lon));
}

void derive_vtk_start_line_fields(std::span<const double> row_times, std::span<const double> boat_latitudes,
                                  std::span<const double> boat_longitudes, const VtkOrigins& origins,
                                  std::vector<VtkDenseColumn>& dense, std::vector<ChangeSeries>& series,
                                  json::Value& catalog) {
  // Every vector below has one entry per row time, and the boat positions are read with the same
  // index, so both position spans must hold at least n values.
  const std::size_t n = row_times.size();
  // Logs without start-line data (most of them) skip the row pass.
  constexpr std::string_view kInputs[] = {"start_port_latitude_offset_e7", "start_port_longitude_offset_e7",
                                          "start_stbd_latitude_offset_e7", "start_stbd_longitude_offset_e7",
                                          "start_port_fix_time_offset_s",  "start_stbd_fix_time_offset_s",
                                          "start_gun_time_offset_s"};
  const bool any_input = std::any_of(series.begin(), series.end(), [&](const ChangeSeries& s) {
    return std::find(std::begin(kInputs), std::end(kInputs), s.key) != std::end(kInputs);
  });
  if (!any_input) return;
  // All seven inputs are spread out before any output is added, because the calls further down
  // append to `series`.
  const std::vector<double> port_lat = densify_degrees(series, "start_port_latitude_offset_e7", n, origins.originLatE7);
  const std::vector<double> port_lon = densify_degrees(series, "start_port_longitude_offset_e7", n, origins.originLonE7);
  const std::vector<double> stbd_lat = densify_degrees(series, "start_stbd_latitude_offset_e7", n, origins.originLatE7);
  const std::vector<double> stbd_lon = densify_degrees(series, "start_stbd_longitude_offset_e7", n, origins.originLonE7);
  const std::vector<double> port_fix = densify_seconds(series, "start_port_fix_time_offset_s", n, origins.timeOriginSeconds);
  const std::vector<double> stbd_fix = densify_seconds(series, "start_stbd_fix_time_offset_s", n, origins.timeOriginSeconds);
  const std::vector<double> gun = densify_seconds(series, "start_gun_time_offset_s", n, origins.timeOriginSeconds);

  // The countdown needs the gun time alone, so it is written before the line ends are examined and
  // also for logs where no row has both.
  if (std::any_of(gun.begin(), gun.end(), [](double g) { return std::isfinite(g); })) {
    std::vector<float> to_start(n, absent_f32());
    for (std::size_t j = 0; j < n; ++j) {
      const double left = gun[j] - row_times[j] / 1000.0;
      // Rows after the gun stay absent and do not go negative: with the gun at 100 s, a row at
      // 97500 ms gets 2.5 and one at 101000 ms gets nothing.
      if (std::isfinite(gun[j]) && left >= 0) to_start[j] = static_cast<float>(left);
    }
    add_dense_vtk_column("time_to_start_s", std::move(to_start), "latest record 29 field 1", "s", dense, catalog);
  }
  auto ends_known = [&](std::size_t j) {
    return std::isfinite(port_lat[j]) && std::isfinite(port_lon[j]) && std::isfinite(stbd_lat[j]) &&
           std::isfinite(stbd_lon[j]);
  };
  bool any_line = false;
  for (std::size_t j = 0; j < n && !any_line; ++j) any_line = ends_known(j);
  // A log with only a gun time or one mark end stops here and gets no geometry columns filled with
  // absent values.
  if (!any_line) return;

  std::vector<float> length(n, absent_f32()), bearing(n, absent_f32()), port_range(n, absent_f32()),
      port_bearing(n, absent_f32()), stbd_range(n, absent_f32()), stbd_bearing(n, absent_f32()),
      port_age(n, absent_f32()), stbd_age(n, absent_f32()), dtl(n, absent_f32());
  std::vector<std::optional<float>> over_line(n);
  // Zero means that no positive side has been chosen yet; from the first row with both ends on it
  // is 1 or -1.
  double sign = 0;
  double previous_gun = absent_f64();
  for (std::size_t j = 0; j < n; ++j) {
    // Skipped rows leave sign and previous_gun alone, so a gun time that changes while an end is
    // unknown is still noticed at the next row with both ends.
    if (!ends_known(j)) continue;
    length[j] = static_cast<float>(great_circle_distance_m(port_lat[j], port_lon[j], stbd_lat[j], stbd_lon[j]));
    bearing[j] = static_cast<float>(bearing_or_nan(port_lat[j], port_lon[j], stbd_lat[j], stbd_lon[j]));
    const double lat = boat_latitudes[j];
    const double lon = boat_longitudes[j];
    // Line length and bearing are already stored at this point, since they need only the marks.
    // The ranges and bearings from the boat stay absent without a boat position.
    if (std::isfinite(lat) && std::isfinite(lon)) {
      port_range[j] = static_cast<float>(great_circle_distance_m(lat, lon, port_lat[j], port_lon[j]));
      port_bearing[j] = static_cast<float>(bearing_or_nan(lat, lon, port_lat[j], port_lon[j]));
      stbd_range[j] = static_cast<float>(great_circle_distance_m(lat, lon, stbd_lat[j], stbd_lon[j]));
      stbd_bearing[j] = static_cast<float>(bearing_or_nan(lat, lon, stbd_lat[j], stbd_lon[j]));
    }
    port_age[j] = fix_age(row_times[j], port_fix[j]);
    stbd_age[j] = fix_age(row_times[j], stbd_fix[j]);
    const double s = vtk_signed_distance_to_line(lat, lon, port_lat[j], port_lon[j], stbd_lat[j], stbd_lon[j]);
    // The side the receiver is on when the line first becomes known, and again at each new gun time,
    // is the positive side.
    const bool new_gun = std::isfinite(gun[j]) && std::bit_cast<std::uint64_t>(gun[j]) != std::bit_cast<std::uint64_t>(previous_gun);
    // If s is -12 at the reference row, sign becomes -1 and the distance reads +12; a later s of 3
    // then reads -3 and marks the boat as over the line. A distance of exactly 0 takes the
    // positive side.
    if (sign == 0 || new_gun) sign = s < 0 ? -1.0 : 1.0;
    const double signed_distance = s * sign;
    dtl[j] = static_cast<float>(signed_distance);
    over_line[j] = signed_distance < 0 ? 1.0f : 0.0f;
    previous_gun = gun[j];
  }
  // Length and bearing depend on the marks alone and hold still between mark updates, so they are
  // stored as changes. The dense columns below follow the boat or the clock from row to row.
  add_change_vtk_column("start_line_length_m", length, row_times, "port/stbd mark geometry", "m", series, catalog);
  add_change_vtk_column("start_line_bearing_deg", bearing, row_times, "port-to-starboard mark geometry", "deg", series,
                        catalog);
  add_dense_vtk_column("start_port_range_m", std::move(port_range), "boat-to-port geometry", "m", dense, catalog);
  add_dense_vtk_column("start_port_bearing_deg", std::move(port_bearing), "boat-to-port geometry", "deg", dense, catalog);
  add_dense_vtk_column("start_stbd_range_m", std::move(stbd_range), "boat-to-starboard geometry", "m", dense, catalog);
  add_dense_vtk_column("start_stbd_bearing_deg", std::move(stbd_bearing), "boat-to-starboard geometry", "deg", dense,
                       catalog);
  add_dense_vtk_column("start_port_fix_age_s", std::move(port_age), "boat time minus port fix time", "s", dense, catalog);
  add_dense_vtk_column("start_stbd_fix_age_s", std::move(stbd_age), "boat time minus starboard fix time", "s", dense,
                       catalog);
  add_dense_vtk_column("start_receiver_dtl_m", std::move(dtl), "receiver signed distance to line", "m", dense, catalog);
  // The size before and after shows whether the call added a series. The catalog entry is made
  // only then, so the catalog does not name a column that is missing.
  const std::size_t before = series.size();
  build_change_series("start_receiver_ocs", over_line, row_times, series);
  if (series.size() > before) {
    catalog.as_object().insert("start_receiver_ocs", vtk_catalog_entry("change", "receiver side of start line", std::nullopt));
  }
}

void derive_mark_speed_and_course(VtkMarkFixSeries& fixes) {
  const std::size_t m = std::min({fixes.timestampMs.size(), fixes.latitude.size(), fixes.longitude.size()});
  // Both vectors are sized and filled with the absent value first, so each `continue` below leaves
  // its fix marked as unknown.
  fixes.sog.assign(m, absent_f32());
  fixes.cog.assign(m, absent_f32());
  if (m < 2) return;
  const auto& t = fixes.timestampMs;
  for (std::size_t j = 0; j < m; ++j) {
    // Picks the two fixes to measure between: the previous and this one if time advanced,
    // otherwise this one and the next. With times 0, 1000, 1000, 2000, fix 1 uses 0 and 1, while
    // fix 2 repeats its predecessor's time and uses 2 and 3. Fix 0 has no predecessor and shares
    // the pair of fix 1.
    std::size_t a = 0, b = 0;
    if (j == 0) {
      if (!(t[0] < t[1])) continue;
      a = 0, b = 1;
    } else if (t[j - 1] < t[j]) {
      a = j - 1, b = j;
    } else if (j + 1 < m && t[j] < t[j + 1]) {
      a = j, b = j + 1;
    } else {
      continue;
    }
    const double dt = (t[b] - t[a]) / 1000.0;
    // An infinite timestamp can pass the comparisons above, so the difference is tested again
    // before it is used as a divisor.
    if (!std::isfinite(dt) || !(dt > 0)) continue;
    const double distance =
        great_circle_distance_m(fixes.latitude[a], fixes.longitude[a], fixes.latitude[b], fixes.longitude[b]);
    if (!std::isfinite(distance)) continue;
    fixes.sog[j] = static_cast<float>(distance / dt * kVtkKnotsPerMetrePerSecond);
    // Between two nearly equal points a bearing says little about movement, so a still mark gets
    // course 0 while its small speed is kept. A bearing that cannot be computed gives the absent
    // value instead.
    fixes.cog[j] = distance <= kVtkMarkStillMetres
                       ? 0.0f
                       : static_cast<float>(bearing_or_nan(fixes.latitude[a], fixes.longitude[a], fixes.latitude[b],
                                                           fixes.longitude[b]));
  }
}

}  // namespace bw::core

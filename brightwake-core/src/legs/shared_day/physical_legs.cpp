// Physical legs: one pass over a log's samples, following the progress along the wind axis and
// cutting at confirmed reversals, time breaks and invalid samples.
#include "brightwake/core/legs/shared_day/physical_legs.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "brightwake/core/numeric/geodesy.h"

namespace bw::core {

namespace {

// Consecutive valid samples further apart than this (or not later) break the recording.
constexpr double kContinuityGapMs = 10000;
// A step along the axis larger than this counts as moving.
constexpr double kMoveStepM = 0.25;
// A fall-back from the extreme must last this long before it confirms a reversal.
constexpr double kReversalConfirmMs = 12000;

bool finite_within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

void extend_recording(std::vector<SharedDayTimeSpan>& spans, double t) {
  if (!std::isfinite(t)) return;
  if (spans.empty() || t < spans.back().end_ts_ms) {
    spans.push_back({t, t});
  } else if (t == spans.back().end_ts_ms) {
    return;
  } else if (t - spans.back().end_ts_ms <= kContinuityGapMs) {
    spans.back().end_ts_ms = t;
  } else {
    spans.push_back({t, t});
  }
}

// The open leg of the scan.
struct OpenLeg {
  std::uint64_t start = 0;
  int direction = 0;
  bool partial_start = true;
  double min = 0;
  double max = 0;
  double extreme = 0;
  std::uint64_t extreme_index = 0;
  std::optional<std::uint64_t> first_move;
  std::optional<double> timer_ms;
  double previous_p = 0;
};

OpenLeg open_leg(std::uint64_t i, double p, bool partial_start) {
  OpenLeg leg;
  leg.start = i;
  leg.partial_start = partial_start;
  leg.min = leg.max = leg.extreme = leg.previous_p = p;
  leg.extreme_index = i;
  return leg;
}

}  // namespace

bool PhysicalLegAxis::valid(std::uint64_t i) const {
  return i < ts.size() && std::isfinite(ts[i]) && finite_within(lat[i], 90) && finite_within(lon[i], 180);
}
double PhysicalLegAxis::east(std::uint64_t i) const { return (lon[i] - ref_lon) * metres_per_degree_lon; }
double PhysicalLegAxis::north(std::uint64_t i) const { return (lat[i] - ref_lat) * metres_per_degree_lat; }

void emit_physical_leg(SharedDayDetection& detection, std::string_view log_id, const PhysicalLegAxis& axis,
                       std::uint64_t start, std::uint64_t end, int direction, bool partial_start, bool partial_end,
                       std::string_view boundary_reason, double min_leg_dist_m) {
  if (start >= end || !axis.valid(start) || !axis.valid(end - 1)) return;
  const std::uint64_t last = end - 1;
  const double progress = axis.sin_axis * (axis.east(last) - axis.east(start)) +
                          axis.cos_axis * (axis.north(last) - axis.north(start));
  if (direction == 0 || !(std::fabs(progress) >= min_leg_dist_m)) {
    detection.unclassified.push_back({start, end, "insufficient_progress"});
    return;
  }
  PhysicalLeg leg;
  leg.log_id = std::string(log_id);
  leg.kind = direction > 0 ? "Upwind" : "Downwind";
  leg.start_index = start;
  leg.end_index = end;
  leg.start_ts_ms = axis.ts[start];
  leg.end_ts_ms = axis.ts[last];
  auto coordinate = [](std::span<const double> column, std::uint64_t i, double fallback) {
    return i < column.size() && std::isfinite(column[i]) ? column[i] : fallback;
  };
  leg.start_x = coordinate(axis.x, start, axis.east(start));
  leg.start_y = coordinate(axis.y, start, axis.north(start));
  leg.end_x = coordinate(axis.x, last, axis.east(last));
  leg.end_y = coordinate(axis.y, last, axis.north(last));
  leg.partial_start = partial_start;
  leg.partial_end = partial_end;
  leg.boundary_reason = std::string(boundary_reason);
  leg.id = log_scoped_id_prefix("day", log_id) + time_bits_hex(leg.start_ts_ms) + ":" + leg.kind + ":" +
           time_bits_hex(leg.end_ts_ms);
  detection.physical_legs.push_back(std::move(leg));
}

SharedDayDetection detect_physical_legs(const ResidentLog& log, double wind_deg, double min_leg_dist_m) {
  SharedDayDetection out;
  const std::uint64_t n = log.length;
  const ResidentColumn* ts_column = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* lat_column = resolve_value_column(log, "lat", std::nullopt);
  const ResidentColumn* lon_column = resolve_value_column(log, "lon", std::nullopt);
  const ResidentColumn* x_column = resolve_value_column(log, "x", std::nullopt);
  const ResidentColumn* y_column = resolve_value_column(log, "y", std::nullopt);
  const std::vector<double> ts = ts_column != nullptr ? column_values(*ts_column, n) : std::vector<double>{};

  std::vector<double> lat, lon;
  std::optional<std::uint64_t> reference;
  if (lat_column != nullptr && lon_column != nullptr) {
    lat = column_values(*lat_column, n);
    lon = column_values(*lon_column, n);
    for (std::uint64_t i = 0; i < n && !reference; ++i) {
      if (finite_within(lat[i], 90) && finite_within(lon[i], 180)) reference = i;
    }
  }
  const MetresPerDegree scale = reference ? metres_per_degree(lat[*reference]) : MetresPerDegree{};
  if (!reference || ts_column == nullptr || x_column == nullptr || y_column == nullptr ||
      !usable_metres_per_degree(scale.lat) || !usable_metres_per_degree(scale.lon)) {
    for (double t : ts) extend_recording(out.recording, t);
    out.samples_inspected = ts.size();
    out.unclassified.push_back({0, n, "no_valid_positions"});
    return out;
  }

  const std::vector<double> x = column_values(*x_column, n);
  const std::vector<double> y = column_values(*y_column, n);
  const double axis_rad = wind_deg * std::numbers::pi / 180.0;
  PhysicalLegAxis axis{ts, lat, lon, x, y, lat[*reference], lon[*reference], scale.lat, scale.lon,
                       std::sin(axis_rad), std::cos(axis_rad)};

  OpenLeg l;
  bool open = false;
  double previous_ts = 0;
  auto close = [&](std::uint64_t end, bool partial_end, std::string_view reason) {
    emit_physical_leg(out, log.log_id, axis, l.start, end, l.direction, l.partial_start, partial_end, reason,
                      min_leg_dist_m);
    open = false;
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    extend_recording(out.recording, ts[i]);
    if (!axis.valid(i)) {
      if (open) close(i, true, "continuity_break");
      out.unclassified.push_back({i, i + 1, "invalid_position_or_timestamp"});
      continue;
    }
    const double p = axis.sin_axis * axis.east(i) + axis.cos_axis * axis.north(i);
    bool opening = false;
    if (open && (!(ts[i] > previous_ts) || ts[i] - previous_ts > kContinuityGapMs)) {
      close(i, true, "continuity_break");
    }
    if (!open) {
      l = open_leg(i, p, true);
      open = opening = true;
    }
    previous_ts = ts[i];
    const double step = opening ? 0 : p - l.previous_p;
    l.previous_p = p;
    if (l.direction == 0) {
      l.min = std::min(l.min, p);
      l.max = std::max(l.max, p);
      if (!opening && !l.first_move && std::fabs(step) > kMoveStepM) l.first_move = i == 0 ? 0 : i - 1;
      if (p - l.min >= min_leg_dist_m) {
        l.direction = 1;
      } else if (l.max - p >= min_leg_dist_m) {
        l.direction = -1;
      }
      if (l.direction != 0) {
        if (l.first_move && *l.first_move > l.start) {
          out.unclassified.push_back({l.start, *l.first_move, "stationary_prefix"});
          l.start = *l.first_move;
        }
        l.extreme = p;
        l.extreme_index = i;
      }
      continue;
    }
    const double d = l.direction;
    if (d * (p - l.extreme) >= 0) {
      l.extreme = p;
      l.extreme_index = i;
      l.timer_ms.reset();
    } else if (d * step > kMoveStepM) {
      l.timer_ms.reset();
    } else {
      if (!l.timer_ms) l.timer_ms = ts[i];
      if (d * (l.extreme - p) >= min_leg_dist_m && ts[i] - *l.timer_ms >= kReversalConfirmMs) {
        const std::uint64_t next_start = l.extreme_index + 1;
        close(next_start, false, "confirmed_reversal");
        const int direction = -l.direction;
        l = open_leg(next_start, p, false);
        l.direction = direction;
        l.extreme_index = i;
        open = true;
      }
    }
  }
  if (open) close(n, true, "recording_end");
  out.samples_inspected = n;
  return out;
}

}  // namespace bw::core

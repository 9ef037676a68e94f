// Distance texts, purposes and the wind-frame rotation of course objects.
#include "brightwake/core/windows/track/request/track_labels.h"

#include <cmath>
#include <cstdio>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// fmod keeps the sign of its input, so negative remainders are shifted up by a full turn: -90 with
// suffix T reads 270°T. Non-finite angles are shown as 0.
std::string whole_degrees_label(double degrees, std::string_view suffix) {
  double reduced = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0;
  if (reduced < 0) reduced += 360.0;
  std::string label = std::to_string(saturating_i64(round_half_away(reduced)));
  label += "\u00B0";
  label += suffix;
  return label;
}

}  // namespace

std::string track_true_wind_label(double degrees) { return whole_degrees_label(degrees, "T"); }
std::string track_magnetic_wind_label(double degrees) { return whole_degrees_label(degrees, "M"); }

namespace {

// Coordinates at or beyond this many metres are not positions.
constexpr double kTrackCoordinateLimit = 1e8;
// A gate in "auto" bias mode shows this long before and after its time.
constexpr double kGateVisibleMs = 180000;
// Absorbs floating-point noise from the unit conversion: 0.07 m times 100 is slightly above 7 but
// still prints as "7 cm".
constexpr double kWholeTolerance = 1e-9;

// Normalizes case and surrounding blanks itself, so callers may pass the purpose as it arrived.
bool settled_or_interactive(std::string_view purpose) {
  const std::string p = ascii_lower(trim(purpose));
  return p == "settled" || p == "interactive-time";
}

}  // namespace

// The sign is dropped and the unit chosen by size. Whole values print without decimals, others
// with one from 10 upward and two below: 1500 gives "1.50 km", 12.34 gives "12.3 m" and 0.05 gives
// "5 cm".
std::string distance_text(double metres) {
  const double v = std::fabs(metres);
  double value = 0;
  const char* unit = "mm";
  if (v >= 1000) value = v / 1000, unit = "km";
  else if (v >= 1) value = v, unit = "m";
  else if (v >= 0.01) value = 100 * v, unit = "cm";
  else value = 1000 * v;
  const double whole = round_half_away(value);
  char text[64];
  if (std::fabs(value - whole) <= kWholeTolerance || std::isnan(value)) {
    std::snprintf(text, sizeof(text), "%lld %s", static_cast<long long>(saturating_i64(whole)), unit);
  } else {
    std::snprintf(text, sizeof(text), value >= 10 ? "%.1f %s" : "%.2f %s", value, unit);
  }
  return text;
}

// " Report " becomes "report". Anything not in the list, the empty text included, falls back to
// the settled purpose.
std::string normalize_track_purpose(std::string_view purpose) {
  const std::string p = ascii_lower(trim(purpose));
  for (const std::string_view known : {"report", "snapshot", "leg-preview", "day-leg-preview", "interactive-time"}) {
    if (p == known) return p;
  }
  return default_settled();
}

bool developer_lines_enabled(const TrackWindowRequest& request) {
  return request.developer_overlay.enabled && settled_or_interactive(request.purpose);
}

// Has its own switch, so board movements can show while the developer lines are off.
bool board_movements_enabled(const TrackWindowRequest& request) {
  return request.developer_overlay.board_movements_enabled && settled_or_interactive(request.purpose);
}

TrackFrameTurn::TrackFrameTurn(double theta_deg) {
  // Into [0, 360): a hair below north turns by 0, not by a full turn.
  const double theta = std::isfinite(theta_deg) ? norm360(theta_deg) : 0;
  const double radians = theta * M_PI / 180;
  cos_ = std::cos(radians);
  sin_ = std::sin(radians);
}

// Takes the angle as given, without the norm360 step of the constructor, so the caller must have
// reduced it already. The turn by 0 is just a starting object whose two members are then
// overwritten.
TrackFrameTurn TrackFrameTurn::by_normalized_angle(double angle_deg) {
  TrackFrameTurn turn(0);
  const double radians = (std::isfinite(angle_deg) ? angle_deg : 0) * M_PI / 180;
  turn.cos_ = std::cos(radians);
  turn.sin_ = std::sin(radians);
  return turn;
}

// Turns counterclockwise in x-right, y-up axes: (1, 0) at 90 degrees becomes (0, 1). A point that
// is not usable gives NaN in both coordinates, never in one alone.
TrackWindPoint TrackFrameTurn::operator()(double x, double y) const {
  const TrackWindPoint missing{kNan, kNan};
  const auto in_range = [](double a, double b) {
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a) < kTrackCoordinateLimit &&
           std::fabs(b) < kTrackCoordinateLimit;
  };
  if (!in_range(x, y)) return missing;
  const double rx = x * cos_ - y * sin_, ry = y * cos_ + x * sin_;
  // Checked again because a turn can enlarge a coordinate: (9e7, 9e7) passes the first test, but
  // at 45 degrees y becomes about 1.27e8.
  if (!in_range(rx, ry)) return missing;
  return {static_cast<float>(rx), static_cast<float>(ry)};
}

TrackWindPoint rotate_track_point(double x, double y, double theta_deg) {
  return TrackFrameTurn(theta_deg)(x, y);
}

// Angle and length are taken from the turned endpoints, so the angle is in the turned frame: from
// (0, 0) to (0, 10) gives 90 degrees and length 10. A missing endpoint makes both NaN.
std::pair<TrackPayloadLine, double> rotate_track_line(const TrackSceneLine& line, double theta_deg) {
  TrackPayloadLine out;
  out.kind = line.kind;
  out.label = line.label;
  const TrackWindPoint a = rotate_track_point(line.a_x, line.a_y, theta_deg);
  const TrackWindPoint b = rotate_track_point(line.b_x, line.b_y, theta_deg);
  out.a_x = a.x, out.a_y = a.y, out.b_x = b.x, out.b_y = b.y;
  out.timestamp_ms = line.timestamp_ms;
  out.bias_meters = line.bias_meters;
  out.bias_angle_deg = std::atan2(b.y - a.y, b.x - a.x) * kRadToDeg;
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  out.length_meters = length;
  return {std::move(out), length};
}

// A finite bias replaces the label with its rounded size, so -12.4 reads "Gate bias 12 m" while
// bias_meters keeps the sign. Without "auto" mode or a finite time, the visibility times stay as
// rotate_track_line left them.
TrackPayloadLine gate_line(const TrackSceneLine& line, double theta_deg, const TrackWindowFeatureSettings& resolved) {
  TrackPayloadLine out = rotate_track_line(line, theta_deg).first;
  if (line.bias_meters && std::isfinite(*line.bias_meters)) {
    out.label = "Gate bias " + std::to_string(saturating_i64(round_half_away(std::fabs(*line.bias_meters)))) + " m";
  }
  if (resolved.gate_bias_mode == "auto" && line.timestamp_ms && std::isfinite(*line.timestamp_ms)) {
    // A gate at 1,000,000 ms is visible from 820,000 to 1,180,000 ms.
    out.visible_from_ts_ms = *line.timestamp_ms - kGateVisibleMs;
    out.visible_to_ts_ms = *line.timestamp_ms + kGateVisibleMs;
  }
  return out;
}

TrackPayloadMark rotate_track_mark(const TrackSceneMark& mark, double theta_deg) {
  const TrackWindPoint p = rotate_track_point(mark.x, mark.y, theta_deg);
  TrackPayloadMark out;
  out.kind = mark.kind;
  out.label = mark.label;
  out.color = mark.color;
  out.x = p.x;
  out.y = p.y;
  return out;
}

TrackReachStart rotate_reach_start(const TrackReachStart& start, double theta_deg) {
  const TrackWindPoint m1 = rotate_track_point(start.m1_x, start.m1_y, theta_deg);
  const TrackWindPoint green = rotate_track_point(start.green_x, start.green_y, theta_deg);
  // Values are matched by position, so this list has to follow the member order of
  // TrackReachStart.
  return {start.source, start.manual, m1.x, m1.y, green.x, green.y};
}

}  // namespace bw::core

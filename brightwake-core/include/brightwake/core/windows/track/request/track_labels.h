// Small rules the track window's phases share: distance texts, the request's purpose, the developer
// overlay switches, and course objects (lines, gates, marks, reach starts) turned into the wind
// frame in which the tracks are drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brightwake/core/windows/track/request/track_window_request.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// "4 mm", "25 cm", "3.46 m", "12.3 m", "1.50 km", "20 km": whole values without decimals.
std::string distance_text(double metres);

// The track's wind labels "<n>°T" and "<n>°M": the angle reduced into [0, 360) and then rounded
// half away from zero, not reduced again, so 359.5 and up read 360; NaN writes 0.
std::string track_true_wind_label(double degrees);
std::string track_magnetic_wind_label(double degrees);

// "settled", "interactive-time", "report", "snapshot", "leg-preview" or "day-leg-preview".
std::string normalize_track_purpose(std::string_view purpose);
bool developer_lines_enabled(const TrackWindowRequest& request);
bool board_movements_enabled(const TrackWindowRequest& request);

struct TrackWindPoint {
  double x = 0;
  double y = 0;
};
// (x, y) turned by theta degrees (taken modulo 360, NaN as 0), rounded to f32 precision; both NaN
// for a missing or out-of-range (1e8 m) input or result.
TrackWindPoint rotate_track_point(double x, double y, double theta_deg);

// The same turn with its cosine and sine worked out once, for turning many points.
class TrackFrameTurn {
 public:
  explicit TrackFrameTurn(double theta_deg);
  // A turn by an angle the prepared geometry has normalised already, taken as it stands: its 360
  // (from a hair below 0) is a full turn whose sine is not 0, as the packed points are turned.
  static TrackFrameTurn by_normalized_angle(double angle_deg);
  TrackWindPoint operator()(double x, double y) const;

 private:
  double cos_ = 1;
  double sin_ = 0;
};

struct TrackSceneLine {
  std::string kind;
  std::string label;
  double a_x = 0, a_y = 0, b_x = 0, b_y = 0;
  std::optional<double> timestamp_ms;
  std::optional<double> bias_meters;

  static const json::RecordSpec& json_record();
};

struct TrackPayloadLine {
  std::string kind;
  std::string label;
  std::optional<std::uint64_t> log_index;
  double a_x = 0, a_y = 0, b_x = 0, b_y = 0;
  std::optional<double> timestamp_ms;
  std::optional<double> visible_from_ts_ms;
  std::optional<double> visible_to_ts_ms;
  std::optional<double> bias_angle_deg;
  std::optional<double> bias_meters;
  std::optional<double> length_meters;
  std::optional<std::string> color;
  bool is_leader = false;

  static const json::RecordSpec& json_record();
};

// The line in the wind frame with its direction and length; also answers the length.
std::pair<TrackPayloadLine, double> rotate_track_line(const TrackSceneLine& line, double theta_deg);
// A gate: labelled with its bias, and in "auto" bias mode shown three minutes either side of it.
TrackPayloadLine gate_line(const TrackSceneLine& line, double theta_deg, const TrackWindowFeatureSettings& resolved);

struct TrackSceneMark {
  std::string kind;  // "xml-mark" or "xml-boundary-point"
  std::string label;
  std::string color;
  double x = 0;
  double y = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackSceneMark&) const = default;
};

struct TrackPayloadMark {
  std::string kind;
  std::string label;
  std::optional<std::uint64_t> log_index;
  std::optional<double> timestamp_ms;
  double x = 0;
  double y = 0;
  std::optional<std::int64_t> updist_label;
  std::optional<std::int64_t> loss_label;
  std::optional<std::string> color;

  static const json::RecordSpec& json_record();
};
TrackPayloadMark rotate_track_mark(const TrackSceneMark& mark, double theta_deg);

struct TrackReachStart {
  std::string source;
  bool manual = false;
  double m1_x = 0, m1_y = 0, green_x = 0, green_y = 0;

  static const json::RecordSpec& json_record();
};
TrackReachStart rotate_reach_start(const TrackReachStart& start, double theta_deg);

}  // namespace bw::core

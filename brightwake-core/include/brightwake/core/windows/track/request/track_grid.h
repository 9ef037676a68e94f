// The metric grid under the tracks: a 1-2-5 ladder of steps, the first rung at which neighbouring
// lines stand at least 70 pixels apart, and the lines reaching past each edge of the view.
#pragma once

#include <string>
#include <vector>

#include "brightwake/json/record_fwd.h"

namespace bw::core {

// Wanted spacing of grid lines on screen.
inline constexpr double kTrackGridTargetSpacingPx = 70;
inline constexpr double kTrackGridMinimumZoom = 0.2;
inline constexpr double kTrackGridMaximumZoom = 64;
// The step when even the largest rung is closer than the target spacing.
inline constexpr double kTrackGridFallbackStepM = 10000000;

// `TrackWindowGrid`
struct TrackWindowGrid {
  std::vector<double> ladder_meters;
  std::vector<std::string> ladder_labels;
  double target_spacing_px = kTrackGridTargetSpacingPx;
  double minimum_zoom = kTrackGridMinimumZoom;
  double maximum_zoom = kTrackGridMaximumZoom;
  double step_meters = 0;
  std::string step_label;
  double first_x_m = 0;
  double last_x_m = 0;
  double first_y_m = 0;
  double last_y_m = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackWindowGrid&) const = default;
};

// 1, 2 and 5 times 10^k metres for k = -3 to 7, ascending.
std::vector<double> track_grid_step_candidates();

// The smallest rung spanning at least 70 pixels at `pixels_per_meter` (not a number or below 1e-9:
// 1e-9).
double track_grid_step(double pixels_per_meter);

// The grid of a camera centred on (center_x, center_y) over a viewport of the given pixels.
TrackWindowGrid track_window_grid(double pixels_per_meter, double center_x, double center_y, double width_px,
                                  double height_px);

}  // namespace bw::core

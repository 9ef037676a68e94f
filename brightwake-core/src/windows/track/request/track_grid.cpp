// The track map's grid step and line bounds.
#include "brightwake/core/windows/track/request/track_grid.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// The smallest scale a camera is taken at.
constexpr double kMinimumPixelsPerMeter = 1e-9;
// A rung that equals the target up to rounding still qualifies.
constexpr double kRungTolerance = 1.000000000001;
// With the eleven exponents from -3 to 7 these give 33 rungs, from 0.001 to 50,000,000 metres.
constexpr std::array<double, 3> kLadderMantissas = {1, 2, 5};
constexpr int kLadderFirstExponent = -3;
constexpr int kLadderLastExponent = 7;

double clamped_scale(double pixels_per_meter) {
  // NaN needs its own test, since std::max with NaN as first argument returns NaN. Zero and
  // negative scales end at the minimum, so later divisions by the scale are never by zero.
  return std::isnan(pixels_per_meter) ? kMinimumPixelsPerMeter : std::max(pixels_per_meter, kMinimumPixelsPerMeter);
}

}  // namespace

const json::RecordSpec& TrackWindowGrid::json_record() {
  using R = TrackWindowGrid;
  using json::field;
  static const json::RecordSpec record_spec(
      "TrackWindowGrid",
      {field("ladderMeters", &R::ladder_meters), field("ladderLabels", &R::ladder_labels),
       field("targetSpacingPx", &R::target_spacing_px), field("minimumZoom", &R::minimum_zoom),
       field("maximumZoom", &R::maximum_zoom), field("stepMeters", &R::step_meters),
       field("stepLabel", &R::step_label), field("firstXM", &R::first_x_m), field("lastXM", &R::last_x_m),
       field("firstYM", &R::first_y_m), field("lastYM", &R::last_y_m)});
  return record_spec;
}

// The rungs come out in ascending order, which track_grid_step needs to stop at the first one that
// fits.
std::vector<double> track_grid_step_candidates() {
  std::vector<double> ladder;
  ladder.reserve(kLadderMantissas.size() * (kLadderLastExponent - kLadderFirstExponent + 1));
  for (int k = kLadderFirstExponent; k <= kLadderLastExponent; ++k) {
    // Negative decades divide, so 0.001 is the double nearest a thousandth.
    const double decade = std::pow(10.0, std::abs(k));
    for (const double m : kLadderMantissas) ladder.push_back(k < 0 ? m / decade : m * decade);
  }
  return ladder;
}

// Picks the smallest rung not below the target spacing in metres: a target of 30 gives 50, since
// 20 is too small. A target beyond the last rung takes the fallback step.
double track_grid_step(double pixels_per_meter) {
  const double target = kTrackGridTargetSpacingPx / clamped_scale(pixels_per_meter);
  for (const double step : track_grid_step_candidates()) {
    if (step * kRungTolerance >= target) return step;
  }
  return kTrackGridFallbackStepM;
}

// Labels are built in the same order as the ladder, so equal indexes belong together. Members not
// assigned here, such as the zoom limits, keep their initial values.
TrackWindowGrid track_window_grid(double pixels_per_meter, double center_x, double center_y, double width_px,
                                  double height_px) {
  const double p = clamped_scale(pixels_per_meter);
  TrackWindowGrid grid;
  grid.ladder_meters = track_grid_step_candidates();
  grid.ladder_labels.reserve(grid.ladder_meters.size());
  for (const double step : grid.ladder_meters) grid.ladder_labels.push_back(distance_text(step));
  const double s = track_grid_step(p);
  grid.step_meters = s;
  grid.step_label = distance_text(s);
  const double hw = width_px / p * 0.5, hh = height_px / p * 0.5;
  // Bounds are rounded outward to multiples of the step, so lines stay fixed to the origin while
  // the camera moves. With centre 130, half width 250 and step 50, the range -120 to 380 becomes
  // -150 to 400.
  grid.first_x_m = std::floor((center_x - hw) / s) * s;
  grid.last_x_m = std::ceil((center_x + hw) / s) * s;
  grid.first_y_m = std::floor((center_y - hh) / s) * s;
  grid.last_y_m = std::ceil((center_y + hh) / s) * s;
  return grid;
}

}  // namespace bw::core

// Angle conventions in degrees: normalisation, the 180-wraps, unwrapping, circular means and the
// wind frame. Variants that differ in observable ways keep their own names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bw::core {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

// Remainder by 360 plus 360 when negative, into [0, 360): never 360.0 (a tiny negative input that
// would round up to 360 gives 0); -0.0 stays -0.0, as the remainder keeps it. NaN and infinities
// give NaN.
double norm360(double deg);
// The same remainder with nothing snapped, into [0, 360]: a tiny negative angle gives 360.0 (the
// bearing conversion's wrap).
double remainder360_of_any(double deg);
// Within two turns the remainder is one exact subtraction, so a direction turned by a declination
// wraps without the library's remainder; the rest take it.
inline double remainder360(double deg) {
  const double a = deg < 0 ? -deg : deg;
  if (!(a < 720.0)) return remainder360_of_any(deg);
  const double r = a < 360.0 ? deg : (deg < 0 ? -(a - 360.0) : a - 360.0);
  return r < 0 ? r + 360.0 : r;
}
// norm360(x + 540) - 180, into [-180, 180): the wind estimation's and most windows' wrap.
double wrap180(double deg);
// norm360(x + 180) - 180, into [-180, 180): the start line's and the compass window's wrap. It
// rounds x + 180 where wrap180 rounds x + 540, so the two differ in the last bits.
double wrap180_shift180(double deg);
// [0, 360) with results within 1e-12 of 0 or 360 snapped to exactly 0 (statistics' wrap).
double wrap_degrees(double deg);
// The finite values through wrap_degrees, in input order.
std::vector<double> wrap_degrees_list(std::span<const double> values);

struct CircularSummary {
  bool has_mean = false;
  double mean_deg = 0;          // [0, 360), meaningful only when has_mean
  std::uint64_t count = 0;      // finite angles summarised
  double resultant_length = 0;  // mean resultant length, 0..1
};
// Circular mean of the finite values; no mean when the resultant length is at or below 1e-12.
CircularSummary summarize_circular(std::span<const double> values);
// The first angle after the largest empty arc of the finite values; none without finite values.
std::optional<double> circular_origin(std::span<const double> values);
// circular_origin of values already wrapped and sorted ascending (non-empty).
double circular_origin_of_sorted(std::span<const double> sorted_wrapped);
// The finite values mapped into [wrap(origin), wrap(origin) + 360), input order.
std::vector<double> unwrap_around_origin(std::span<const double> values, double origin);

// A local east/north position rotated into the wind frame: y grows towards where the wind comes
// from, x to the right of an observer facing the wind. A non-finite wind counts as 0 degrees.
struct WindFramePoint {
  double x = 0;
  double y = 0;
};
WindFramePoint rotate_into_wind(double east, double north, double wind_from_deg);

}  // namespace bw::core

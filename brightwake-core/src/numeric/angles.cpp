// Angle conventions in degrees.
#include "brightwake/core/numeric/angles.h"

#include <algorithm>
#include <cmath>

namespace bw::core {

// The result lies in [0, 360). NaN fails both quick tests and comes out of fmod as NaN, as do
// infinities.
double norm360(double deg) {
  if (deg >= 0.0 && deg < 360.0) return deg;  // fmod's answer (-0.0 included), without the division
  // One turn too many (as wrap180's shifted angles are): fmod's answer, as deg - 360 is exact there.
  if (deg >= 360.0 && deg < 720.0) return deg - 360.0;
  // fmod keeps the sign of its first argument: -90 stays -90 and becomes 270 by the added turn.
  double r = std::fmod(deg, 360.0);
  if (r < 0) r += 360.0;
  // -1e-20 + 360 rounds to 360.0, which lies outside the range.
  if (r >= 360.0) r = 0.0;
  return r;
}

double remainder360_of_any(double deg) {
  const double r = std::fmod(deg, 360.0);
  return r < 0 ? r + 360.0 : r;
}

// The result lies in [-180, 180), so 180 gives -180 and 190 gives -170. The extra turn in 540 puts
// inputs already in range at 360 to 720, where norm360 only subtracts.
double wrap180(double deg) { return norm360(deg + 540.0) - 180.0; }

// Same range as wrap180, but inputs already in range land in [0, 360) and pass norm360 unchanged.
// The different shift can round differently in the last bits.
double wrap180_shift180(double deg) { return norm360(deg + 180.0) - 180.0; }

double wrap_degrees(double deg) {
  double r = std::fmod(deg, 360.0);
  if (r < 0) r += 360.0;
  // Angles a rounding error away from a full turn become 0, so that they do not sort at the far
  // end from 0.
  if (std::fabs(r) <= 1e-12 || std::fabs(360.0 - r) <= 1e-12) r = 0.0;
  return r;
}

std::vector<double> wrap_degrees_list(std::span<const double> values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) {
    if (std::isfinite(v)) out.push_back(wrap_degrees(v));
  }
  return out;
}

// Adds the directions as unit vectors: 350 and 10 have cancelling sines, so the mean is 0 with a
// resultant length of about 0.985, where a plain mean would give 180.
CircularSummary summarize_circular(std::span<const double> values) {
  CircularSummary summary;
  double c = 0, s = 0;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    const double a = wrap_degrees(v) * kDegToRad;
    c += std::cos(a);
    s += std::sin(a);
    ++summary.count;
  }
  if (summary.count == 0) return summary;
  summary.resultant_length = std::hypot(s, c) / static_cast<double>(summary.count);
  // Opposite directions such as 0 and 180 cancel to a tiny remainder whose angle is only rounding
  // noise, so no mean is set.
  if (summary.resultant_length > 1e-12) {
    summary.has_mean = true;
    summary.mean_deg = wrap_degrees(std::atan2(s, c) * kRadToDeg);
  }
  return summary;
}

// Needs a non-empty ascending list of wrapped angles. The origin is the angle after the widest
// gap: 10, 20, 350 has gaps 10, 330 and 20, so it is 350. On equal gaps the first wins.
double circular_origin_of_sorted(std::span<const double> a) {
  const std::size_t n = a.size();
  if (n == 1) return a[0];
  double best_gap = -1;
  double origin = a[0];
  for (std::size_t k = 1; k <= n; ++k) {
    const double next = k < n ? a[k] : a[0] + 360.0;
    const double gap = next - a[k - 1];
    if (gap > best_gap) {
      best_gap = gap;
      origin = wrap_degrees(next);
    }
  }
  return origin;
}

std::optional<double> circular_origin(std::span<const double> values) {
  std::vector<double> a = wrap_degrees_list(values);
  if (a.empty()) return std::nullopt;
  std::sort(a.begin(), a.end());  // finite values only
  return circular_origin_of_sorted(a);
}

// Results lie within one turn upward from the origin: with origin 350, 10 becomes 370. Non-finite
// values are dropped, so positions may not match the input.
std::vector<double> unwrap_around_origin(std::span<const double> values, double origin) {
  const double o = wrap_degrees(origin);
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    const double a = wrap_degrees(v);
    out.push_back(a < o ? a + 360.0 : a);
  }
  return out;
}

WindFramePoint rotate_into_wind(double east, double north, double wind_from_deg) {
  double w = std::fmod(wind_from_deg, 360.0);
  if (w < 0) w += 360.0;
  // A non-finite wind direction leaves the point unrotated.
  if (!std::isfinite(w)) w = 0;
  const double rad = w * M_PI / 180.0;
  const double c = std::cos(rad), s = std::sin(rad);
  // The second component points towards the wind's source: with wind from 90, a point 1 east gives
  // 0 and 1.
  return {c * east - s * north, c * north + s * east};
}

}  // namespace bw::core

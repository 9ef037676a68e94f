// Axis ticks of the chart windows.
#include "brightwake/core/windows/axis_ticks.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/angles.h"

namespace bw::core {

namespace {

// Turns data ranges and compass bearings into axis ticks. compute_nice_ticks is the base: it picks
// a round step and lists multiples of it from just below the range to its top. The scaled and
// padded variants feed it adjusted ranges. The bearing path first wraps and sorts the samples and
// finds the shortest arc holding them, then asks for ticks over that arc, so its ticks may run
// past 360 or below 0.
constexpr double kTickEpsilon = 1e-9;         // smallest span and step; duplicate samples within it
constexpr double kTickRounding = 1e12;        // ticks are rounded to 12 decimals
constexpr double kFullCircleSpanDeg = 359.0;  // arcs at least this wide get the whole compass
constexpr double kArcPaddingFraction = 0.07;  // padding around a bearing arc, at least 1 degree
constexpr double kMinArcDeg = 2.0;

// Removes the drift of repeated addition: 0.1 + 0.1 + 0.1 gives 0.30000000000000004, which becomes
// 0.3.
double round_tick(double v) { return std::round(v * kTickRounding) / kTickRounding; }

}  // namespace

std::vector<double> compute_nice_ticks(double a, double b, std::uint64_t count) {
  if (!std::isfinite(a) || !std::isfinite(b)) return {0.0, 1.0};
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  // A flat range has no usable step, so it gets three ticks: 5 gives 4.5, 5 and 5.5, and 0 gives
  // -0.1, 0 and 0.1.
  if (std::fabs(hi - lo) < kTickEpsilon) {
    const double pad = std::max(std::fabs(lo) * 0.1, 0.1);
    return {lo - pad, lo, lo + pad};
  }
  const double intervals = count >= 2 ? static_cast<double>(count - 1) : 1.0;
  const double raw = std::max((hi - lo) / intervals, kTickEpsilon);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double n = raw / mag;
  // Rounds the step up, never down. For 3 to 97 with count 5, raw is 23.5, mag 10 and n 2.35, so
  // the step is 25 and the ticks are 0, 25, 50, 75 and 100.
  const double factor = n <= 1 ? 1 : n <= 2 ? 2 : n <= 2.5 ? 2.5 : n <= 5 ? 5 : 10;
  const double step = std::max(mag * factor, kTickEpsilon);
  // The extra half step keeps the last tick from being lost to rounding in the running sum.
  const double end = std::ceil(hi / step) * step + 0.5 * step;
  std::vector<double> ticks;
  double v = std::floor(lo / step) * step;
  // The size limit also ends the loop when the step is too small to change v.
  while (v <= end && ticks.size() < kMaxAxisTicks) {
    ticks.push_back(round_tick(v));
    v += step;
  }
  if (ticks.size() <= 1) return {lo, hi};
  return ticks;
}

std::vector<double> compute_scaled_nice_ticks(double a, double b, std::uint64_t count, double scale) {
  // An unusable scale counts as 1, which also keeps the division below away from zero.
  const double s = std::isfinite(scale) && scale > 1e-9 && scale <= 1e9 ? scale : 1.0;
  std::vector<double> out;
  // Steps are chosen in displayed units and divided back: 0 to 10 at scale 3.6 is ticked at 0, 10,
  // 20, 30 and 40, which returns as 0, 2.777777777778 and so on.
  for (double t : compute_nice_ticks(a * s, b * s, count)) {
    const double v = round_tick(t / s);
    if (std::isfinite(v)) out.push_back(v);
  }
  return out;
}

std::optional<AxisTicks> compute_axis_ticks(std::span<const double> samples_deg, std::uint64_t count) {
  // The in-place variant reorders and shrinks its input, so the caller's samples are copied first.
  std::vector<double> values(samples_deg.begin(), samples_deg.end());
  return compute_axis_ticks_in_place(values, count);
}

std::optional<AxisTicks> compute_axis_ticks_in_place(std::vector<double>& values, std::uint64_t count) {
  std::size_t finite = 0;
  for (double s : values) {
    // The write index never passes the read index, so compacting within the same vector loses no
    // sample.
    if (std::isfinite(s)) values[finite++] = norm360(s);
  }
  values.resize(finite);
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  std::size_t kept = 1;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] - values[kept - 1] > kTickEpsilon) values[kept++] = values[i];
  }
  values.resize(kept);

  double b = values[0];
  double c = values[0];
  if (values.size() > 1) {
    std::size_t widest = 0;
    double widest_gap = -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double next = i + 1 < values.size() ? values[i + 1] : values[0] + 360.0;
      // The samples' arc is the circle without its widest gap. For 10, 20 and 350 the widest gap
      // runs from 20 to 350, so the arc starts at 350 and ends at 20, written as 380 so that c is
      // not below b.
      if (next - values[i] > widest_gap) {
        widest_gap = next - values[i];
        widest = i;
      }
    }
    b = values[(widest + 1) % values.size()];
    c = values[widest];
    if (c < b) c += 360.0;
  }
  const double span = std::max(c - b, 0.0);
  if (span >= kFullCircleSpanDeg) return AxisTicks{0, 360, {0, 90, 180, 270, 360}};
  const double centre = (b + c) / 2;
  // A single bearing has span 0 and ends up with 1 degree on each side, through kMinArcDeg.
  const double padded = span + std::max(kArcPaddingFraction * span, 1.0);
  const double half = std::max(padded, kMinArcDeg) / 2;
  const double lower = centre - half;
  const double upper = centre + half;
  std::vector<double> ticks = compute_nice_ticks(lower, upper, count);
  if (ticks.empty()) return AxisTicks{lower, upper, {}};
  // Braced initialisers run left to right, so both ends are read before the vector is moved away.
  return AxisTicks{ticks.front(), ticks.back(), std::move(ticks)};
}

AxisTicks padded_metric_axis(double lo, double hi, std::uint64_t count, double display_scale) {
  constexpr double kSpanPadFraction = 0.035;
  constexpr double kFlatPadFraction = 0.05;
  constexpr double kFlatPadBase = 0.5;
  const double span = hi - lo;
  // A flat metric is padded by its size: 10 to 10 gets 1 on each side, and 0 to 0 gets 0.5.
  const double pad = span >= kTickEpsilon ? span * kSpanPadFraction : std::fabs(lo) * kFlatPadFraction + kFlatPadBase;
  AxisTicks axis;
  axis.ticks = compute_scaled_nice_ticks(lo - pad, hi + pad, count, display_scale);
  // The axis ends on its outer ticks, not on the padded range, so a label sits at both ends.
  axis.min = axis.ticks.empty() ? lo - pad : axis.ticks.front();
  axis.max = axis.ticks.empty() ? hi + pad : axis.ticks.back();
  return axis;
}

AxisTicks compass_axis(std::uint64_t count) {
  const double step = count <= 4 ? 120.0 : count <= 6 ? 90.0 : 45.0;
  AxisTicks axis{0.0, 360.0, {}};
  // The steps are whole numbers that divide 360, so the sum reaches 360 exactly: 4, 5 or 9 ticks.
  for (double t = 0; t <= 360.0; t += step) axis.ticks.push_back(t);
  return axis;
}

}  // namespace bw::core

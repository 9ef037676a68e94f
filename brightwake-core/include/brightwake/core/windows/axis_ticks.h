// Axis ticks of the chart windows: nice linear ticks, the same in display units, and the ticks of a
// circular bearing axis over the arc its samples cover.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bw::core {

struct AxisTicks {
  double min = 0;
  double max = 0;
  std::vector<double> ticks;  // ascending
  bool operator==(const AxisTicks&) const = default;
};

// At most this many ticks on one axis.
inline constexpr std::size_t kMaxAxisTicks = 100;

// Steps of 1, 2, 2.5, 5 or 10 times a power of ten covering [a, b] with about `count` ticks.
std::vector<double> compute_nice_ticks(double a, double b, std::uint64_t count);
// Nice ticks in display units (values times `scale`), returned in stored units.
std::vector<double> compute_scaled_nice_ticks(double a, double b, std::uint64_t count, double scale);
// A bearing axis over the smallest arc holding every finite sample; none without one.
std::optional<AxisTicks> compute_axis_ticks(std::span<const double> samples_deg, std::uint64_t count);
// The same axis, reusing `samples_deg` as its working list (left reordered and cut): no copy of a
// large list.
std::optional<AxisTicks> compute_axis_ticks_in_place(std::vector<double>& samples_deg, std::uint64_t count);

// A metric pane's axis over its finite value range [lo, hi]: padded by 3.5 % of the span (a flat
// range by 5 % of its level plus 0.5), nice ticks in display units, the ends on the outer ticks.
AxisTicks padded_metric_axis(double lo, double hi, std::uint64_t count, double display_scale);
// The whole compass 0..360 in steps of 120 (up to 4 ticks asked), 90 (5 or 6) or 45 degrees.
AxisTicks compass_axis(std::uint64_t count);

}  // namespace bw::core

// Order statistics and modes: medians by selection (NaN removed first), percentiles of sorted
// values, and the two mode estimators (fixed buckets and an automatic histogram).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace bw::core {

// Middle value, or the mean of the two middle values for an even count, by selection. The values
// must be non-empty and hold no NaN; their order is changed.
double median_in_place(std::span<double> values);
// The median of the finite values; none when none is finite.
std::optional<double> finite_median(std::vector<double> values);
// The lower of the two middle values (the middle one for an odd count) of the finite values; none
// when none is finite. Non-finite values are dropped before the order is taken.
std::optional<double> lower_median_of_finite(std::vector<double> values);
// finite_median rounded to a whole number, halves away from zero.
std::optional<double> rounded_median(std::vector<double> values);

// Linear interpolation between the closest ranks of ascending values; p is clamped to 0..100.
std::optional<double> percentile_of_sorted(std::span<const double> sorted, double p);
// The same of `n` ascending values read as `at(i)`, for a list kept in another form.
template <class At>
std::optional<double> percentile_of_sorted_at(std::size_t n, double p, const At& at) {
  if (n == 0) return std::nullopt;
  if (n == 1) return at(0);
  const double clamped = std::clamp(p, 0.0, 100.0);
  const double r = static_cast<double>(n - 1) * (clamped * 0.01);
  const double lo = std::floor(r), hi = std::ceil(r);
  const double vlo = at(static_cast<std::size_t>(lo));
  if (lo == hi) return vlo;
  const double vhi = at(static_cast<std::size_t>(hi));
  return vlo + (vhi - vlo) * (r - lo);
}

// Most frequent bucket of width b (bucket k holds [(k - 0.5) b, (k + 0.5) b)); the first bucket
// to reach the highest count wins. None for no values or a bucket size that is not finite and > 0.
std::optional<double> bucketed_mode(std::span<const double> values, double bucket_size);
// Centre of the fullest of round(sqrt(n)) bins (6 to 40) between min and max; none without finite
// extremes.
std::optional<double> histogram_mode(std::span<const double> values);

}  // namespace bw::core

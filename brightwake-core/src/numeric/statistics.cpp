// Order statistics and modes.
#include "brightwake/core/numeric/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

double median_in_place(std::span<double> values) {
  const std::size_t n = values.size();
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), mid, values.end());
  const double upper = *mid;
  if (n % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), mid);
  return (lower + upper) / 2.0;
}

std::optional<double> finite_median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return std::nullopt;
  return median_in_place(values);
}

std::optional<double> lower_median_of_finite(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return std::nullopt;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

std::optional<double> rounded_median(std::vector<double> values) {
  auto m = finite_median(std::move(values));
  if (!m) return std::nullopt;
  return std::round(*m);
}

std::optional<double> percentile_of_sorted(std::span<const double> sorted, double p) {
  return percentile_of_sorted_at(sorted.size(), p, [&](std::size_t i) { return sorted[i]; });
}

std::optional<double> bucketed_mode(std::span<const double> values, double bucket_size) {
  if (values.empty() || !std::isfinite(bucket_size) || !(bucket_size > 0)) return std::nullopt;
  std::unordered_map<std::int64_t, std::uint32_t> counts;
  std::int64_t best = 0;
  std::uint32_t best_count = 0;
  for (double v : values) {
    const std::int64_t k = saturating_i64(std::floor(v / bucket_size + 0.5));
    std::uint32_t& c = counts[k];
    if (c < UINT32_MAX) ++c;
    if (c > best_count) {
      best = k;
      best_count = c;
    }
  }
  return bucket_size * static_cast<double>(best);
}

std::optional<double> histogram_mode(std::span<const double> values) {
  const auto lo = nan_min(values);
  const auto hi = nan_max(values);
  if (!lo || !hi || !std::isfinite(*lo) || !std::isfinite(*hi)) return std::nullopt;
  const double min = *lo, max = *hi;
  if (std::fabs(max - min) < 1e-12) return min;
  const double bins_d = std::clamp(std::round(std::sqrt(static_cast<double>(values.size()))), 6.0, 40.0);
  const std::int64_t bins = static_cast<std::int64_t>(bins_d);
  const double width = (max - min) / bins_d;
  if (!std::isfinite(width) || !(width > 0)) return min;
  std::uint32_t counts[40] = {};
  for (double v : values) {
    std::int64_t k = saturating_i64(std::floor((v - min) / width));
    k = std::clamp<std::int64_t>(k, 0, bins - 1);
    if (counts[k] < UINT32_MAX) ++counts[k];
  }
  std::int64_t best = 0;
  for (std::int64_t k = 1; k < bins; ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return min + width * (static_cast<double>(best) + 0.5);
}

}  // namespace bw::core

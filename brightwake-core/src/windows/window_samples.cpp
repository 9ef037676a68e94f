// Samples of the statistics windows. A dense column is read straight from its typed buffer; a
// change-based one walks its change rows once per range instead of searching every row. Samples are
// sorted by their bits (a radix sort), a few passes over them instead of n log n comparisons.
#include "brightwake/core/windows/window_samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <variant>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// More ascending runs than this are sorted from scratch rather than merged.
constexpr std::size_t kMostRunsMerged = 8;

// Bits per radix pass, and the lists short enough for a plain sort.
constexpr unsigned kRadixBits = 11;
constexpr std::size_t kRadixBuckets = std::size_t{1} << kRadixBits;
constexpr std::size_t kShortestRadixSorted = 256;

// Sorts finite floats ascending (-0 before +0), skipping the passes whose digit is the same in
// every value (the sign and most exponent bits of one metric usually are).
template <class Float>
void radix_sort_floats(std::vector<Float>& values) {
  using Key = TotalOrderBits<Float>;
  constexpr unsigned kPasses = (sizeof(Key) * 8 + kRadixBits - 1) / kRadixBits;
  const std::size_t n = values.size();
  if (n < kShortestRadixSorted) {
    std::sort(values.begin(), values.end());
    return;
  }
  std::vector<Key> keys(n), spare(n);
  std::vector<std::array<std::uint32_t, kRadixBuckets>> counts(kPasses);
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < n; ++i) {
    keys[i] = total_order_bits(values[i]);
    for (unsigned p = 0; p < kPasses; ++p) ++counts[p][(keys[i] >> (p * kRadixBits)) & (kRadixBuckets - 1)];
  }
  for (unsigned p = 0; p < kPasses; ++p) {
    auto& count = counts[p];
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;
    std::uint32_t offset = 0;
    for (auto& c : count) offset += std::exchange(c, offset);
    for (const Key k : keys) spare[count[(k >> (p * kRadixBits)) & (kRadixBuckets - 1)]++] = k;
    keys.swap(spare);
  }
  for (std::size_t i = 0; i < n; ++i) values[i] = float_of_total_order_bits<Float>(keys[i]);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<double> collect_sorted_samples(const ResidentColumn& column, std::span<const SampleRange> ranges,
                                           std::uint64_t row_count, bool absolute) {
  std::uint64_t total = 0;
  for (const auto& [start, end] : ranges) total += end > start ? end - start : 0;
  const std::uint64_t rows = std::min(row_count, column.row_count);
  if (!column.values) return {};
  return std::visit(
      [&](const auto& values) {
        // Stored 32-bit floats are sorted as such (exactly the same order) and widened after.
        using Stored = typename std::decay_t<decltype(values)>::value_type;
        using Sample = std::conditional_t<std::is_same_v<Stored, float>, float, double>;
        std::vector<Sample> out;
        out.reserve(total);
        const auto keep = [&](Stored stored) {
          Sample v = static_cast<Sample>(stored);
          if (absolute) v = std::abs(v);
          if (std::isfinite(v)) out.push_back(v);
        };
        if (column.storage_mode == StorageMode::dense) {
          const std::uint64_t stored = std::min<std::uint64_t>(rows, values.size());
          for (const auto& [start, end] : ranges) {
            for (std::uint64_t r = std::min(start, stored); r < std::min(end, stored); ++r) keep(values[r]);
          }
        } else if (const auto* changes =
                       column.indexes ? std::get_if<std::vector<std::int32_t>>(column.indexes.get()) : nullptr) {
          for (const auto& [start, end] : ranges) {
            const std::uint64_t from = std::min(start, rows), to = std::min(end, rows);
            if (from >= to) continue;
            // k: the change in force at row r (the last change at or before it), moved forward only.
            auto after = std::upper_bound(changes->begin(), changes->end(), static_cast<std::int64_t>(from),
                                          [](std::int64_t row, std::int32_t change) { return row < change; });
            std::ptrdiff_t k = (after - changes->begin()) - 1;
            for (std::uint64_t r = from; r < to; ++r) {
              while (static_cast<std::size_t>(k + 1) < changes->size() &&
                     static_cast<std::uint64_t>((*changes)[static_cast<std::size_t>(k + 1)]) <= r) {
                ++k;
              }
              if (k >= 0 && static_cast<std::size_t>(k) < values.size()) keep(values[static_cast<std::size_t>(k)]);
            }
          }
        }
        radix_sort_floats(out);
        if constexpr (std::is_same_v<Sample, double>) {
          return out;
        } else {
          return std::vector<double>(out.begin(), out.end());
        }
      },
      *column.values);
}

std::vector<MetricRowSpan> row_spans_of_ranges(std::span<const SampleRange> ranges) {
  std::vector<MetricRowSpan> spans;
  spans.reserve(ranges.size());
  for (const auto& [start, end] : ranges) spans.push_back({start, end});
  return spans;
}

std::vector<std::string> listed_value_keys(const ResidentSession& session) {
  std::vector<std::string> keys;
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    for (const ResidentColumn& column : log->columns) {
      if (column.kind == ColumnKind::core) continue;
      std::string key = normalize_value_key(column.key);
      if (key.empty() || ends_with(key, "_windward") || ends_with(key, "_legwise")) continue;
      keys.push_back(std::move(key));
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void sort_mostly_ascending(std::vector<double>& values) {
  std::vector<std::size_t> run_starts{0};
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] < values[i - 1]) {
      run_starts.push_back(i);
      if (run_starts.size() > kMostRunsMerged) {
        radix_sort_floats(values);
        return;
      }
    }
  }
  for (std::size_t r = 1; r < run_starts.size(); ++r) {
    const std::size_t end = r + 1 < run_starts.size() ? run_starts[r + 1] : values.size();
    std::inplace_merge(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(run_starts[r]),
                       values.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

std::optional<double> percentile_of_sorted_lists(std::span<const std::span<const double>> lists, double p) {
  std::uint64_t n = 0;
  for (const std::span<const double> list : lists) n += list.size();
  if (n == 0) return std::nullopt;
  // The k-th smallest value (from 0): the least value whose count of values at or below it exceeds k.
  const auto order_statistic = [&](std::uint64_t k) {
    std::uint64_t lo = std::numeric_limits<std::uint64_t>::max(), hi = 0;
    for (const std::span<const double> list : lists) {
      if (list.empty()) continue;
      lo = std::min(lo, total_order_bits(list.front()));
      hi = std::max(hi, total_order_bits(list.back()));
    }
    while (lo < hi) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      const double x = float_of_total_order_bits<double>(mid);
      std::uint64_t at_or_below = 0;
      for (const std::span<const double> list : lists) {
        at_or_below += static_cast<std::uint64_t>(std::upper_bound(list.begin(), list.end(), x) - list.begin());
      }
      if (at_or_below > k) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return float_of_total_order_bits<double>(lo);
  };
  if (n == 1) return order_statistic(0);
  const double r = static_cast<double>(n - 1) * (std::clamp(p, 0.0, 100.0) * 0.01);
  const double lo = std::floor(r), hi = std::ceil(r);
  const double low = order_statistic(static_cast<std::uint64_t>(lo));
  if (lo == hi) return low;
  const double high = order_statistic(static_cast<std::uint64_t>(hi));
  return low + (high - low) * (r - lo);
}

}  // namespace bw::core

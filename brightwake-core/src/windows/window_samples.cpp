// Samples of the statistics windows. A dense column is read straight from its typed buffer; a
// change-based one walks its change rows once per range instead of searching every row. Samples are
// sorted by their bits (a radix sort), a few passes over them instead of n log n comparisons.
#include "brightwake/core/windows/window_samples.h"

#include <algorithm>
#include <bit>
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

// Bits per radix pass at most (its counters stay in the first-level cache), and the lists short
// enough for a plain sort.
constexpr unsigned kMostRadixBits = 12;
constexpr std::size_t kRadixBuckets = std::size_t{1} << kMostRadixBits;
constexpr std::size_t kShortestRadixSorted = 256;

template <class Float>
std::vector<TotalOrderBits<Float>>& keys_of(SampleSortScratch& s) {
  if constexpr (sizeof(Float) == 4) return s.keys32; else return s.keys64;
}
template <class Float>
std::vector<TotalOrderBits<Float>>& spare_of(SampleSortScratch& s) {
  if constexpr (sizeof(Float) == 4) return s.spare32; else return s.spare64;
}
template <class Float>
std::vector<Float>& sorted_of(SampleSortScratch& s) {
  if constexpr (sizeof(Float) == 4) return s.floats; else return s.doubles;
}

template <class Vector>
void grow(Vector& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

// The values of the first `n` keys ascending into the scratch's sorted list, `lo` and `hi` the least
// and greatest key. Keys are sorted as their distance from `lo`, in as few passes as the distances'
// bits need, each pass skipped whose digit is the same in every key. Ties are equal keys, so the
// order is the one every sort by the keys gives; a short list keeps the plain sort it always had.
template <class Float>
std::span<const Float> sort_keys(std::size_t n, TotalOrderBits<Float> lo, TotalOrderBits<Float> hi,
                                 SampleSortScratch& scratch) {
  using Key = TotalOrderBits<Float>;
  Key* keys = keys_of<Float>(scratch).data();
  std::vector<Float>& out = sorted_of<Float>(scratch);
  grow(out, n);
  Float* sorted = out.data();
  if (n < kShortestRadixSorted) {
    for (std::size_t i = 0; i < n; ++i) sorted[i] = float_of_total_order_bits<Float>(keys[i]);
    std::sort(sorted, sorted + n);
    return {sorted, n};
  }
  const unsigned bits = static_cast<unsigned>(std::bit_width(static_cast<Key>(hi - lo)));
  const unsigned passes = (bits + kMostRadixBits - 1) / kMostRadixBits;
  const unsigned digit = passes == 0 ? 0 : (bits + passes - 1) / passes;
  const Key mask = (Key{1} << digit) - 1;
  std::vector<std::uint32_t>& counts = scratch.counts;
  counts.assign(std::size_t{passes} << digit, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Key d = keys[i] - lo;
    for (unsigned p = 0; p < passes; ++p) ++counts[(std::size_t{p} << digit) + ((d >> (p * digit)) & mask)];
  }
  const std::size_t buckets = std::size_t{1} << digit;
  const auto trivial = [&](unsigned p) {
    const auto first = counts.begin() + static_cast<std::ptrdiff_t>(std::size_t{p} << digit);
    return std::find(first, first + static_cast<std::ptrdiff_t>(buckets), n) != first + static_cast<std::ptrdiff_t>(buckets);
  };
  unsigned last = passes;
  for (unsigned p = 0; p < passes; ++p) {
    if (!trivial(p)) last = p;
  }
  if (last == passes) {
    for (std::size_t i = 0; i < n; ++i) sorted[i] = float_of_total_order_bits<Float>(keys[i]);
    return {sorted, n};
  }
  std::vector<Key>& spare_list = spare_of<Float>(scratch);
  grow(spare_list, n);
  Key* spare = spare_list.data();
  for (unsigned p = 0; p <= last; ++p) {
    if (trivial(p)) continue;
    std::uint32_t* count = counts.data() + (std::size_t{p} << digit);
    std::uint32_t offset = 0;
    for (std::size_t b = 0; b < buckets; ++b) offset += std::exchange(count[b], offset);
    const unsigned shift = p * digit;
    if (p == last) {
      for (std::size_t i = 0; i < n; ++i) {
        const Key k = keys[i];
        sorted[count[((k - lo) >> shift) & mask]++] = float_of_total_order_bits<Float>(k);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const Key k = keys[i];
        spare[count[((k - lo) >> shift) & mask]++] = k;
      }
      std::swap(keys, spare);
    }
  }
  return {sorted, n};
}

// Sorts finite floats ascending (-0 before +0) where they lie.
template <class Float>
void radix_sort_floats(std::vector<Float>& values) {
  using Key = TotalOrderBits<Float>;
  SampleSortScratch scratch;
  grow(keys_of<Float>(scratch), values.size());
  Key lo = std::numeric_limits<Key>::max(), hi = 0;
  Key* keys = keys_of<Float>(scratch).data();
  for (std::size_t i = 0; i < values.size(); ++i) {
    keys[i] = total_order_bits(values[i]);
    lo = std::min(lo, keys[i]);
    hi = std::max(hi, keys[i]);
  }
  // The values' own buffer takes the sorted list: its keys are read already.
  std::swap(sorted_of<Float>(scratch), values);
  sort_keys<Float>(values.size(), lo, hi, scratch);
  std::swap(sorted_of<Float>(scratch), values);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

SortedSamples sort_samples(const ResidentColumn& column, std::span<const SampleRange> ranges, std::uint64_t row_count,
                           bool absolute, SampleSortScratch& scratch) {
  std::uint64_t total = 0;
  for (const auto& [start, end] : ranges) total += end > start ? end - start : 0;
  const std::uint64_t rows = std::min(row_count, column.row_count);
  if (!column.values) return std::span<const double>();
  return std::visit(
      [&](const auto& values) -> SortedSamples {
        // Stored 32-bit floats are sorted as such (exactly the same order) and widened by the reader.
        using Stored = typename std::decay_t<decltype(values)>::value_type;
        using Sample = std::conditional_t<std::is_same_v<Stored, float>, float, double>;
        using Key = TotalOrderBits<Sample>;
        std::vector<Key>& key_list = keys_of<Sample>(scratch);
        grow(key_list, total);
        Key* keys = key_list.data();
        std::size_t n = 0;
        Key lo = std::numeric_limits<Key>::max(), hi = 0;
        // Every value's key is written, the count moving past the finite ones only: no branch on a
        // value the data decides.
        const auto keep = [&](Stored stored) {
          Sample v = static_cast<Sample>(stored);
          if (absolute) v = std::abs(v);
          const Key k = total_order_bits(v);
          const bool finite = std::isfinite(v);
          keys[n] = k;
          n += finite ? 1 : 0;
          lo = finite ? std::min(lo, k) : lo;
          hi = finite ? std::max(hi, k) : hi;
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
        return sort_keys<Sample>(n, lo, hi, scratch);
      },
      *column.values);
}

std::vector<double> collect_sorted_samples(const ResidentColumn& column, std::span<const SampleRange> ranges,
                                           std::uint64_t row_count, bool absolute) {
  SampleSortScratch scratch;
  return std::visit(
      [&](const auto sorted) {
        if constexpr (std::is_same_v<typename decltype(sorted)::value_type, double>) {
          // The list sorted into the scratch's own buffer is handed on without a copy.
          if (sorted.data() == scratch.doubles.data()) {
            scratch.doubles.resize(sorted.size());
            return std::move(scratch.doubles);
          }
        }
        return std::vector<double>(sorted.begin(), sorted.end());
      },
      sort_samples(column, ranges, row_count, absolute, scratch));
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

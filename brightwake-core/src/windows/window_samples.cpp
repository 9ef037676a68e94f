// Samples of the statistics windows. A dense column is read straight from its typed buffer; a
// change-based one walks its change rows once per range instead of searching every row.
#include "brightwake/core/windows/window_samples.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// More ascending runs than this are sorted from scratch rather than merged.
constexpr std::size_t kMostRunsMerged = 8;

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<double> collect_sorted_samples(const ResidentColumn& column, std::span<const SampleRange> ranges,
                                           std::uint64_t row_count, bool absolute) {
  std::vector<double> out;
  std::uint64_t total = 0;
  for (const auto& [start, end] : ranges) total += end > start ? end - start : 0;
  out.reserve(total);
  const std::uint64_t rows = std::min(row_count, column.row_count);
  const auto keep = [&](double v) {
    if (absolute) v = std::abs(v);
    if (std::isfinite(v)) out.push_back(v);
  };
  if (!column.values) return out;
  std::visit(
      [&](const auto& values) {
        if (column.storage_mode == StorageMode::dense) {
          const std::uint64_t stored = std::min<std::uint64_t>(rows, values.size());
          for (const auto& [start, end] : ranges) {
            for (std::uint64_t r = std::min(start, stored); r < std::min(end, stored); ++r) {
              keep(static_cast<double>(values[r]));
            }
          }
          return;
        }
        const auto* changes = column.indexes ? std::get_if<std::vector<std::int32_t>>(column.indexes.get()) : nullptr;
        if (changes == nullptr) return;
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
            if (k >= 0 && static_cast<std::size_t>(k) < values.size()) {
              keep(static_cast<double>(values[static_cast<std::size_t>(k)]));
            }
          }
        }
      },
      *column.values);
  std::sort(out.begin(), out.end());
  return out;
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
        std::sort(values.begin(), values.end());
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

std::optional<double> percentile_by_selection(std::span<double> values, double p) {
  const std::size_t n = values.size();
  if (n == 0) return std::nullopt;
  if (n == 1) return values[0];
  const double r = static_cast<double>(n - 1) * (std::clamp(p, 0.0, 100.0) * 0.01);
  const auto lo = static_cast<std::size_t>(std::floor(r));
  const auto hi = static_cast<std::size_t>(std::ceil(r));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lo), values.end());
  const double low = values[lo];
  if (lo == hi) return low;
  // The next rank is the smallest value after the selected one.
  const double high = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(lo) + 1, values.end());
  return low + (high - low) * (r - static_cast<double>(lo));
}

}  // namespace bw::core

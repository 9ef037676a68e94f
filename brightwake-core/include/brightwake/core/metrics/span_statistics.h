// Span statistics kernel: one series over a set of row spans of one log reduced to an average
// (time-weighted), median, mode or standard deviation, with circular forms for directions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/columns/resident_column.h"
#include "brightwake/core/columns/typed_column.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// Half-open [start_row, end_row_exclusive) of one log's rows; the same record the metric reads take.
struct MetricRowSpan {
  std::uint64_t start_row = 0;
  std::uint64_t end_row_exclusive = 0;
  bool operator==(const MetricRowSpan&) const = default;
  static const json::RecordSpec& json_record();  // defined with the metric read
};

// Rows of a span that holds some of a log's `length` rows and ends within it; none for any other.
constexpr std::uint64_t span_rows_within(const MetricRowSpan& span, std::uint64_t length) {
  return span.start_row < span.end_row_exclusive && span.end_row_exclusive <= length
             ? span.end_row_exclusive - span.start_row
             : 0;
}

// Wire values "avg", "median", "mode", "stdev" in this order.
enum class MetricAggregateMode : std::uint8_t { avg, median, mode, stdev };
std::optional<MetricAggregateMode> parse_metric_aggregate_mode(std::string_view text);
std::string_view metric_aggregate_mode_name(MetricAggregateMode mode);

struct SpanStatisticRequest {
  std::span<const MetricRowSpan> spans;  // any order, may overlap
  std::uint64_t row_count = 0;
  MetricAggregateMode mode = MetricAggregateMode::avg;
  std::optional<double> mode_bucket_size;
  bool absolute = false;
  bool circular = false;  // values are directions in degrees
  // Touching spans read as one span; apart, each span's last row has no time step to weigh it.
  bool join_touching = true;
};

struct AggregateOutcome {
  std::optional<double> value;
  // A circular average or deviation whose directions cancel out (resultant length <= 1e-12).
  bool circular_undefined = false;
  bool operator==(const AggregateOutcome&) const = default;
};

// Spans clipped to the row count, sorted, and overlapping spans merged; touching ones too unless
// `join_touching` is false.
std::vector<MetricRowSpan> normalize_spans(std::span<const MetricRowSpan> spans, std::uint64_t row_count,
                                           bool join_touching = true);

// Values from a column of the log; timestamps ("ts", ms) optional. Rows without a finite value are skipped.
AggregateOutcome aggregate_column_spans(const TypedColumn& values, const TypedColumn* ts,
                                        const SpanStatisticRequest& request);
// As above with the timestamps required.
AggregateOutcome aggregate_column_spans_with_time(const TypedColumn& values, const TypedColumn& ts,
                                                  const SpanStatisticRequest& request);
// A dense column whose buffer holds exactly its rows, read straight from the buffer.
bool is_plain_dense(const ResidentColumn& column);
// Values from a resolved column of a resident log, change-only columns by their last change.
AggregateOutcome aggregate_resident_spans(const ResidentColumn& values, const ResidentColumn* ts,
                                          const SpanStatisticRequest& request);
// Values from a list of 32-bit samples indexed by row.
AggregateOutcome aggregate_sample_spans(std::span<const float> samples, const TypedColumn* ts,
                                        const SpanStatisticRequest& request);

// One series of a fused average: a column whose buffer holds at least the log's rows.
struct AverageSeries {
  const TypedColumn* values = nullptr;
  bool absolute = false;
  bool circular = false;
};
// The time-weighted averages of several series over the same spans and time column in one sweep,
// each outcome equal to aggregate_column_spans of that series alone in avg mode. Float and double
// series with double timestamps at least `row_count` long; none (an empty list) otherwise.
std::vector<AggregateOutcome> average_column_series(std::span<const AverageSeries> series, const TypedColumn& ts,
                                                    std::span<const MetricRowSpan> spans, std::uint64_t row_count,
                                                    bool join_touching = true);

namespace span_statistics_detail {

inline constexpr double kUndefinedResultant = 1e-12;

// The mean direction of summed sines and cosines of total weight w.
inline AggregateOutcome circular_mean(double s, double c, double w) {
  if (std::hypot(s, c) / w <= kUndefinedResultant) return {std::nullopt, true};
  return {wrap_degrees(std::atan2(s, c) * kRadToDeg), false};
}

inline void saturating_increment(std::uint32_t& n) {
  if (n < UINT32_MAX) ++n;
}

// The kernel over any sources: value_at(row) and (*time_at)(row) give a finite value or none.
template <class ValueAt, class TimeAt>
AggregateOutcome aggregate_spans(const ValueAt& value_at, const TimeAt* time_at, const SpanStatisticRequest& req) {
  const std::vector<MetricRowSpan> spans = normalize_spans(req.spans, req.row_count, req.join_touching);
  auto read = [&](std::uint64_t row) -> std::optional<double> {
    std::optional<double> v = value_at(row);
    if (v && req.absolute) *v = std::fabs(*v);
    return v;
  };
  auto for_each_value = [&](auto&& visit) {
    for (const auto& s : spans) {
      for (std::uint64_t r = s.start_row; r < s.end_row_exclusive; ++r) {
        if (auto v = read(r)) visit(*v);
      }
    }
  };
  // Each row but a span's last, weighted by the positive time step to the next row.
  auto for_each_weighted = [&](auto&& visit) {
    if (time_at == nullptr) return;
    for (const auto& s : spans) {
      if (s.end_row_exclusive - s.start_row < 2) continue;
      // Each time is read once: a row's end time is the next row's start time.
      auto t1 = (*time_at)(s.start_row);
      for (std::uint64_t i = s.start_row; i + 1 < s.end_row_exclusive; ++i) {
        const auto t0 = t1;
        t1 = (*time_at)(i + 1);
        const auto v = read(i);
        if (!v || !t0 || !t1) continue;
        const double dt = *t1 - *t0;
        if (std::isfinite(dt) && dt > 0) visit(*v, dt);
      }
    }
  };
  auto collect = [&]() {
    std::vector<double> list;
    for (const auto& s : spans) list.reserve(list.size() + (s.end_row_exclusive - s.start_row));
    for_each_value([&](double v) { list.push_back(v); });
    if (req.circular) {
      if (auto origin = circular_origin(list)) list = unwrap_around_origin(list, *origin);
    }
    return list;
  };
  AggregateOutcome out;
  switch (req.mode) {
    case MetricAggregateMode::avg: {
      if (!req.circular) {
        double sum = 0, weight = 0;
        for_each_weighted([&](double v, double dt) {
          sum += v * dt;
          weight += dt;
        });
        if (weight > 0) return {sum / weight, false};
        double plain = 0;
        std::uint32_t n = 0;
        for_each_value([&](double v) {
          plain += v;
          saturating_increment(n);
        });
        if (n > 0) out.value = plain / n;
        return out;
      }
      double s = 0, c = 0, w = 0;
      bool counted = false;
      for_each_weighted([&](double v, double dt) {
        const double a = wrap_degrees(v) * kDegToRad;
        s += std::sin(a) * dt;
        c += std::cos(a) * dt;
        w += dt;
        counted = true;
      });
      if (counted) return circular_mean(s, c, w);
      for_each_value([&](double v) {
        const double a = wrap_degrees(v) * kDegToRad;
        s += std::sin(a);
        c += std::cos(a);
        w += 1;
      });
      if (w > 0) return circular_mean(s, c, w);
      return out;
    }
    case MetricAggregateMode::median: {
      if (req.circular) {
        // Sorted wrapped angles rotated at the origin are the sorted unwrapped list: no second pass.
        std::vector<double> a;
        for (const auto& s : spans) a.reserve(a.size() + (s.end_row_exclusive - s.start_row));
        for_each_value([&](double v) { a.push_back(wrap_degrees(v)); });
        if (a.empty()) return out;
        std::sort(a.begin(), a.end());
        const double origin = circular_origin_of_sorted(a);
        const std::size_t n = a.size();
        const std::size_t p = static_cast<std::size_t>(std::lower_bound(a.begin(), a.end(), origin) - a.begin());
        auto unwrapped = [&](std::size_t i) { return i < n - p ? a[p + i] : a[i - (n - p)] + 360.0; };
        const double m = n % 2 == 1 ? unwrapped(n / 2) : (unwrapped(n / 2 - 1) + unwrapped(n / 2)) / 2.0;
        out.value = wrap_degrees(m);
        return out;
      }
      std::vector<double> list = collect();
      if (list.empty()) return out;
      const double m = median_in_place(list);
      out.value = req.circular ? wrap_degrees(m) : m;
      return out;
    }
    case MetricAggregateMode::mode: {
      const std::vector<double> list = collect();
      out.value = req.mode_bucket_size ? bucketed_mode(list, *req.mode_bucket_size) : histogram_mode(list);
      if (out.value && req.circular) out.value = wrap_degrees(*out.value);
      return out;
    }
    case MetricAggregateMode::stdev: {
      if (!req.circular) {
        std::uint32_t n = 0;
        double mean = 0, m2 = 0;
        for_each_value([&](double x) {
          saturating_increment(n);
          const double delta = x - mean;
          mean += delta / n;
          m2 += (x - mean) * delta;
        });
        if (n > 0) out.value = std::sqrt(std::max(m2 / n, 0.0));
        return out;
      }
      double s = 0, c = 0;
      std::uint64_t n = 0;
      for_each_value([&](double v) {
        const double a = wrap_degrees(v) * kDegToRad;
        s += std::sin(a);
        c += std::cos(a);
        ++n;
      });
      if (n == 0) return out;
      const double r = std::hypot(s, c) / static_cast<double>(n);
      if (r <= kUndefinedResultant) return {std::nullopt, true};
      out.value = std::sqrt(-2 * std::log(std::min(r, 1.0))) * 180 / kPi;
      return out;
    }
  }
  return out;
}

}  // namespace span_statistics_detail

}  // namespace bw::core

// Span statistics kernel: span normalisation and the members over typed columns and samples.
#include "brightwake/core/metrics/span_statistics.h"

#include <algorithm>
#include <bit>
#include <type_traits>

namespace bw::core {

namespace {

// A reader of one typed column, its element type resolved once rather than per row.
template <class T>
struct ElementReader {
  std::span<const T> data;
  std::optional<double> operator()(std::uint64_t row) const {
    if (row >= data.size()) return std::nullopt;
    const double v = static_cast<double>(data[static_cast<std::size_t>(row)]);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
};

// Runs `f` with element readers for the value column and the optional time column.
template <class F>
AggregateOutcome with_readers(const TypedColumn& values, const TypedColumn* ts, F&& f) {
  return std::visit(
      [&](const auto& v) {
        using V = typename std::decay_t<decltype(v)>::value_type;
        const ElementReader<V> value_at{v};
        if (ts == nullptr) return f(value_at, static_cast<const ElementReader<double>*>(nullptr));
        if (const auto* t = std::get_if<std::vector<double>>(ts)) {
          const ElementReader<double> time_at{*t};
          return f(value_at, &time_at);
        }
        auto time_at = [ts](std::uint64_t row) { return typed_column_value(*ts, row); };
        return f(value_at, &time_at);
      },
      values);
}

// Sines and cosines of recent directions by their value: logged directions repeat a small set of
// values, so most rows take theirs from here instead of computing them again.
class SinCosCache {
 public:
  SinCosCache() : entries_(kSize) {}
  void get(double v, double& s, double& c) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    Entry& e = entries_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    if (!e.used || e.bits != bits) {
      const double a = wrap_degrees(v) * kDegToRad;
      e = {bits, std::sin(a), std::cos(a), true};
    }
    s = e.s;
    c = e.c;
  }

 private:
  static constexpr int kBits = 12;
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  struct Entry {
    std::uint64_t bits = 0;
    double s = 0, c = 0;
    bool used = false;
  };
  std::vector<Entry> entries_;
};

// The running sums of one fused series.
struct SeriesSums {
  const float* f = nullptr;
  const double* d = nullptr;
  bool absolute = false, circular = false, counted = false;
  double sum = 0, s = 0, c = 0, weight = 0;
};

// One sweep of N series with their sums held in registers: the same additions in the same order
// as the kernel makes for each series alone.
template <std::size_t N>
void sweep_series(SeriesSums* series, const double* t, std::span<const MetricRowSpan> spans, SinCosCache& angles) {
  SeriesSums k[N];
  for (std::size_t n = 0; n < N; ++n) k[n] = series[n];
  for (const MetricRowSpan& span : spans) {
    if (span.end_row_exclusive - span.start_row < 2) continue;
    for (std::uint64_t i = span.start_row; i + 1 < span.end_row_exclusive; ++i) {
      const double t0 = t[i], t1 = t[i + 1];
      if (!std::isfinite(t0) || !std::isfinite(t1)) continue;
      const double dt = t1 - t0;
      if (!std::isfinite(dt) || !(dt > 0)) continue;
#pragma GCC unroll 4
      for (std::size_t n = 0; n < N; ++n) {
        double v = k[n].f != nullptr ? static_cast<double>(k[n].f[i]) : k[n].d[i];
        if (!std::isfinite(v)) continue;
        if (k[n].absolute) v = std::fabs(v);
        k[n].weight += dt;
        if (!k[n].circular) {
          k[n].sum += v * dt;
          continue;
        }
        double sv, cv;
        angles.get(v, sv, cv);
        k[n].s += sv * dt;
        k[n].c += cv * dt;
        k[n].counted = true;
      }
    }
  }
  for (std::size_t n = 0; n < N; ++n) series[n] = k[n];
}

// The time-weighted average straight over the buffers, the windows' common request; none when no
// row carries weight (the kernel then falls back to the plain average). Same rows, same order of
// summation as the kernel.
template <class V>
std::optional<double> buffer_weighted_average(const ElementReader<V>& values, const ElementReader<double>& times,
                                              const SpanStatisticRequest& request) {
  double sum = 0, weight = 0;
  const std::uint64_t time_rows = times.data.size();
  for (const MetricRowSpan& s : normalize_spans(request.spans, request.row_count, request.join_touching)) {
    // Row i needs its value and the times of rows i and i + 1; rows past a buffer have none.
    const std::uint64_t stop = std::min<std::uint64_t>(
        {s.end_row_exclusive - 1, values.data.size(), time_rows > 0 ? time_rows - 1 : 0});
    for (std::uint64_t i = s.start_row; i < stop; ++i) {
      double v = static_cast<double>(values.data[i]);
      if (request.absolute) v = std::fabs(v);
      const double dt = times.data[i + 1] - times.data[i];  // finite only when both times are
      if (std::isfinite(v) && std::isfinite(dt) && dt > 0) {
        sum += v * dt;
        weight += dt;
      }
    }
  }
  if (weight > 0) return sum / weight;
  return std::nullopt;
}

}  // namespace

std::vector<AggregateOutcome> average_column_series(std::span<const AverageSeries> series, const TypedColumn& ts,
                                                    std::span<const MetricRowSpan> spans, std::uint64_t row_count,
                                                    bool join_touching) {
  const auto* times = std::get_if<std::vector<double>>(&ts);
  if (times == nullptr || times->size() < row_count) return {};
  std::vector<SeriesSums> sums;
  sums.reserve(series.size());
  for (const AverageSeries& a : series) {
    SeriesSums k;
    k.absolute = a.absolute;
    k.circular = a.circular;
    if (const auto* f = std::get_if<std::vector<float>>(a.values); f && f->size() >= row_count) {
      k.f = f->data();
    } else if (const auto* d = std::get_if<std::vector<double>>(a.values); d && d->size() >= row_count) {
      k.d = d->data();
    } else {
      return {};
    }
    sums.push_back(k);
  }
  const std::vector<MetricRowSpan> kept = normalize_spans(spans, row_count, join_touching);
  SinCosCache angles;
  // Four series a sweep: their chains of additions overlap while the sums stay in registers.
  for (std::size_t first = 0; first < sums.size(); first += 4) {
    SeriesSums* chunk = sums.data() + first;
    switch (std::min<std::size_t>(4, sums.size() - first)) {
      case 4: sweep_series<4>(chunk, times->data(), kept, angles); break;
      case 3: sweep_series<3>(chunk, times->data(), kept, angles); break;
      case 2: sweep_series<2>(chunk, times->data(), kept, angles); break;
      default: sweep_series<1>(chunk, times->data(), kept, angles); break;
    }
  }
  std::vector<AggregateOutcome> out;
  out.reserve(sums.size());
  for (std::size_t n = 0; n < sums.size(); ++n) {
    const SeriesSums& k = sums[n];
    if (!k.circular && k.weight > 0) {
      out.push_back({k.sum / k.weight, false});
    } else if (k.circular && k.counted) {
      out.push_back(span_statistics_detail::circular_mean(k.s, k.c, k.weight));
    } else {
      // No weighted row: the plain average of the single kernel.
      SpanStatisticRequest request;
      request.spans = kept;
      request.row_count = row_count;
      request.absolute = k.absolute;
      request.circular = k.circular;
      request.join_touching = join_touching;
      out.push_back(aggregate_column_spans(*series[n].values, &ts, request));
    }
  }
  return out;
}

std::optional<MetricAggregateMode> parse_metric_aggregate_mode(std::string_view text) {
  if (text == "avg") return MetricAggregateMode::avg;
  if (text == "median") return MetricAggregateMode::median;
  if (text == "mode") return MetricAggregateMode::mode;
  if (text == "stdev") return MetricAggregateMode::stdev;
  return std::nullopt;
}

std::string_view metric_aggregate_mode_name(MetricAggregateMode mode) {
  static constexpr std::string_view kNames[] = {"avg", "median", "mode", "stdev"};
  return kNames[static_cast<std::size_t>(mode)];
}

std::vector<MetricRowSpan> normalize_spans(std::span<const MetricRowSpan> spans, std::uint64_t row_count,
                                           bool join_touching) {
  std::vector<MetricRowSpan> kept;
  if (row_count == 0) return kept;
  kept.reserve(spans.size());
  for (const auto& s : spans) {
    const std::uint64_t end = std::min(s.end_row_exclusive, row_count);
    if (s.start_row < end) kept.push_back({s.start_row, end});
  }
  std::sort(kept.begin(), kept.end(), [](const MetricRowSpan& a, const MetricRowSpan& b) {
    return a.start_row != b.start_row ? a.start_row < b.start_row : a.end_row_exclusive < b.end_row_exclusive;
  });
  std::vector<MetricRowSpan> merged;
  merged.reserve(kept.size());
  for (const auto& s : kept) {
    const bool joins = !merged.empty() && (join_touching ? s.start_row <= merged.back().end_row_exclusive
                                                         : s.start_row < merged.back().end_row_exclusive);
    if (joins) {
      merged.back().end_row_exclusive = std::max(merged.back().end_row_exclusive, s.end_row_exclusive);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

AggregateOutcome aggregate_column_spans(const TypedColumn& values, const TypedColumn* ts,
                                        const SpanStatisticRequest& request) {
  return with_readers(values, ts, [&](const auto& value_at, const auto* time_at) {
    using TimeAt = std::decay_t<decltype(*time_at)>;
    if constexpr (std::is_same_v<TimeAt, ElementReader<double>>) {
      if (time_at != nullptr && request.mode == MetricAggregateMode::avg && !request.circular) {
        if (auto average = buffer_weighted_average(value_at, *time_at, request)) return AggregateOutcome{average, false};
      }
    }
    return span_statistics_detail::aggregate_spans(value_at, time_at, request);
  });
}

AggregateOutcome aggregate_column_spans_with_time(const TypedColumn& values, const TypedColumn& ts,
                                                  const SpanStatisticRequest& request) {
  return aggregate_column_spans(values, &ts, request);
}

AggregateOutcome aggregate_sample_spans(std::span<const float> samples, const TypedColumn* ts,
                                        const SpanStatisticRequest& request) {
  const ElementReader<float> value_at{samples};
  if (ts == nullptr) {
    return span_statistics_detail::aggregate_spans(value_at, static_cast<const ElementReader<double>*>(nullptr),
                                                   request);
  }
  if (const auto* t = std::get_if<std::vector<double>>(ts)) {
    const ElementReader<double> time_at{*t};
    return span_statistics_detail::aggregate_spans(value_at, &time_at, request);
  }
  auto time_at = [ts](std::uint64_t row) { return typed_column_value(*ts, row); };
  return span_statistics_detail::aggregate_spans(value_at, &time_at, request);
}

bool is_plain_dense(const ResidentColumn& column) {
  return column.storage_mode == StorageMode::dense && column.values &&
         typed_column_length(*column.values) == column.row_count;
}

AggregateOutcome aggregate_resident_spans(const ResidentColumn& values, const ResidentColumn* ts,
                                          const SpanStatisticRequest& request) {
  // Dense columns whose buffers hold exactly their rows read through typed readers, the element
  // type resolved once per call rather than per row; any other column row by row.
  if (is_plain_dense(values) && (ts == nullptr || is_plain_dense(*ts))) {
    return aggregate_column_spans(*values.values, ts ? ts->values.get() : nullptr, request);
  }
  const auto value_reader = [&values](std::uint64_t row) { return value_at(values, row); };
  const auto time_reader = [ts](std::uint64_t row) { return value_at(*ts, row); };
  return span_statistics_detail::aggregate_spans(value_reader, ts ? &time_reader : nullptr, request);
}

}  // namespace bw::core

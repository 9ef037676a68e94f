// Span statistics kernel: span normalisation and the members over typed columns and samples.
#include "brightwake/core/metrics/span_statistics.h"

#include <algorithm>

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

}  // namespace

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

std::vector<MetricRowSpan> normalize_spans(std::span<const MetricRowSpan> spans, std::uint64_t row_count) {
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
    if (!merged.empty() && s.start_row <= merged.back().end_row_exclusive) {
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

namespace {

bool is_plain_dense(const ResidentColumn& column) {
  return column.storage_mode == StorageMode::dense && column.values &&
         typed_column_length(*column.values) == column.row_count;
}

}  // namespace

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

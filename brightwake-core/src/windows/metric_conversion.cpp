// Speed and bearing conversion of a metric's values. For a log's selection the declination is found
// once: a logged one from the first finite row, else the geomagnetic model's at the selection's
// first time and place; a metric converted row by row takes each row's own.
#include "brightwake/core/windows/metric_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

std::optional<double> first_finite_in_spans(const ResidentColumn* column, std::span<const MetricRowSpan> spans) {
  if (column == nullptr) return std::nullopt;
  if (column->storage_mode == StorageMode::dense && column->values) {
    // A dense column is scanned in its stored type, as value_at reads it: a column of gaps (a
    // declination the log leaves to the model) is read to its end.
    return std::visit(
        [&](const auto& v) -> std::optional<double> {
          const std::uint64_t stored = std::min<std::uint64_t>(column->row_count, v.size());
          for (const MetricRowSpan& span : spans) {
            for (std::uint64_t r = span.start_row; r < span.end_row_exclusive && r < stored; ++r) {
              const double x = static_cast<double>(v[r]);
              if (std::isfinite(x)) return x;
            }
          }
          return std::nullopt;
        },
        *column->values);
  }
  for (const MetricRowSpan& span : spans) {
    for (std::uint64_t r = span.start_row; r < span.end_row_exclusive && r < column->row_count; ++r) {
      if (auto v = value_at(*column, r)) return v;
    }
  }
  return std::nullopt;
}

// The shift a converter adds for a resolved declination, signed for the way of the conversion.
double declination_shift(const BearingConversionRequest& bearing, double declination) {
  return read_bearing_reference(bearing.source_reference) == "magnetic" ? declination : -declination;
}

}  // namespace

std::string resolve_windward_metric_variant(const ResidentLog& log, std::string_view key, std::string_view point_mode) {
  std::string mode(trim(point_mode));
  for (char& c : mode) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string_view suffix;
  if (mode.find("windward") != std::string::npos || mode.find("wwlw") != std::string::npos) {
    suffix = "windward";
  } else if (mode.find("legwise") != std::string::npos) {
    suffix = "legwise";
  } else {
    return std::string(key);
  }
  const std::string candidate = std::string(key) + "_" + std::string(suffix);
  return resolve_value_column(log, candidate, candidate) ? candidate : std::string(key);
}

MetricValueConversion prepare_metric_value_conversion(const ResidentLog& log, std::string_view key,
                                                      const ValueDefinition& definition,
                                                      std::span<const MetricRowSpan> spans,
                                                      std::string_view speed_unit, std::string_view bearing_reference) {
  MetricValueConversion c;
  c.log_id = log.log_id;
  c.key = std::string(key);
  c.speed_factor = metric_speed_factor(key, definition, speed_unit).value_or(1.0);
  c.is_bearing = definition.is360_degrees;
  if (!c.is_bearing) return c;
  const std::string variant = resolve_windward_metric_variant(log, key, definition.point_mode);
  const WindowBearingSource source = window_bearing_source(log, variant, key);
  c.bearing.source_reference = source.reference;
  c.bearing.target_reference = std::string(bearing_reference);
  c.declination_column = source.declination;
  const auto from = read_bearing_reference(source.reference);
  const auto to = read_bearing_reference(bearing_reference);
  c.needs_declination = from && to && *from != "unknown" && *to != "unknown" && *from != *to;
  c.bearing.declination.logged_declination = first_finite_in_spans(source.declination, spans);
  c.bearing.declination.timestamp_ms = first_finite_in_spans(find_core_column(log, "ts"), spans);
  c.bearing.declination.lat = first_finite_in_spans(find_core_column(log, "lat"), spans);
  c.bearing.declination.lon = first_finite_in_spans(find_core_column(log, "lon"), spans);
  // One trial conversion settles the declination (or the reason there is none) for every value.
  BearingConversionRequest trial = c.bearing;
  trial.bearing = 0.0;
  const BearingConversionResult result = convert_bearing_reference(trial);
  if (result.bearing) {
    if (result.source_reference != result.target_reference && result.declination) {
      c.shift_deg = declination_shift(c.bearing, *result.declination);
    }
  } else {
    c.failure_reason = result.code.value_or("declination_unavailable");
  }
  return c;
}

namespace {

void warn_unconvertible(MetricValueConversion& c, std::vector<SessionDiagnostic>& warnings) {
  if (c.warned_reasons.insert(*c.failure_reason).second) {
    warnings.push_back({"warning", std::string(kBearingConversionUnavailableCode),
                        c.log_id + " " + c.key + " bearing conversion is unavailable (" + *c.failure_reason + ")",
                        c.log_id});
  }
}

// The converter's own sum and wrap: the declination added to the direction itself, not a wrapped
// offset, which would carry 360 through the sum and lose its last bits.
double turn_direction(const MetricValueConversion& c, double scaled) {
  return remainder360(c.shift_deg ? scaled + *c.shift_deg : scaled);
}

}  // namespace

std::optional<double> convert_metric_value(MetricValueConversion& c, std::optional<double> value,
                                           std::vector<SessionDiagnostic>& warnings) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  const double scaled = *value * c.speed_factor;
  if (!std::isfinite(scaled)) return std::nullopt;  // a speed scaled past the largest double
  if (!c.is_bearing) return scaled;
  if (c.failure_reason) {
    warn_unconvertible(c, warnings);
    return std::nullopt;
  }
  return turn_direction(c, scaled);
}

std::optional<double> convert_metric_bearing_reference(const ResidentLog& log, std::string_view key,
                                                       const ValueDefinition& definition, std::optional<double> value,
                                                       std::span<const MetricRowSpan> spans,
                                                       std::string_view speed_unit, std::string_view bearing_reference,
                                                       std::vector<SessionDiagnostic>& warnings) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  MetricValueConversion c = prepare_metric_value_conversion(log, key, definition, spans, speed_unit, bearing_reference);
  return convert_metric_value(c, value, warnings);
}

std::optional<double> converted_metric_value(const MetricValueConversion& c, double value) {
  const double scaled = value * c.speed_factor;
  if (!std::isfinite(scaled)) return std::nullopt;
  if (!c.is_bearing) return scaled;
  if (c.failure_reason) return std::nullopt;
  return turn_direction(c, scaled);
}

void convert_metric_values(MetricValueConversion& c, std::vector<double>& values,
                           std::vector<SessionDiagnostic>& warnings) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (c.is_bearing && c.failure_reason) {
    if (!values.empty()) warn_unconvertible(c, warnings);
    values.clear();
    return;
  }
  for (double& v : values) v *= c.speed_factor;
  if (!c.is_bearing) return;
  for (double& v : values) v = turn_direction(c, v);
}

namespace {

// A core column's values, read whole the first time a row asks for them; NaN where a row has none
// (column_values gives no other non-finite value).
class LazyColumn {
 public:
  LazyColumn(const ResidentLog& log, std::string_view key, std::size_t rows) : log_(log), key_(key), rows_(rows) {}
  double at(std::size_t row) {
    if (!read_) {
      read_ = true;
      if (const ResidentColumn* column = find_core_column(log_, key_)) values_ = column_values(*column, rows_);
    }
    return row < values_.size() ? values_[row] : std::numeric_limits<double>::quiet_NaN();
  }

 private:
  const ResidentLog& log_;
  std::string_view key_;
  std::size_t rows_;
  bool read_ = false;
  std::vector<double> values_;
};

}  // namespace

void convert_metric_rows(MetricValueConversion& c, const ResidentLog& log, std::vector<double>& values,
                         std::vector<SessionDiagnostic>& warnings) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  if (!c.is_bearing || !c.needs_declination) {
    // No declination is read: the log's one conversion serves every row.
    for (double& v : values) v = convert_metric_value(c, v, warnings).value_or(kNone);
    return;
  }
  const std::size_t n = values.size();
  const std::vector<double> logged =
      c.declination_column ? column_values(*c.declination_column, n) : std::vector<double>(n, kNone);
  LazyColumn ts(log, "ts", n), lat(log, "lat", n), lon(log, "lon", n);
  const double sign = declination_shift(c.bearing, 1.0);  // +1 or -1, exactly as the shift's sign
  const auto convert_with = [&](double& v, double declination) {
    c.shift_deg = sign * declination;
    c.failure_reason.reset();
    v = convert_metric_value(c, v, warnings).value_or(kNone);
  };
  // Rows without a logged declination ask the model at their own time and place, a block at a time
  // (evaluated together, the inputs held bounded).
  constexpr std::size_t kBlockRows = 4096;
  std::vector<double> times, lats, lons, declinations;
  std::vector<std::size_t> asking_rows;
  std::vector<std::string_view> codes;
  for (std::size_t begin = 0; begin < n; begin += kBlockRows) {
    const std::size_t end = std::min(n, begin + kBlockRows);
    times.clear();
    lats.clear();
    lons.clear();
    asking_rows.clear();
    for (std::size_t row = begin; row < end; ++row) {
      double& v = values[row];
      if (!std::isfinite(v)) {
        v = kNone;
      } else if (std::isfinite(logged[row])) {
        convert_with(v, logged[row]);
      } else {
        times.push_back(ts.at(row));
        lats.push_back(lat.at(row));
        lons.push_back(lon.at(row));
        asking_rows.push_back(row);
      }
    }
    if (asking_rows.empty()) continue;
    declinations.resize(asking_rows.size());
    codes.resize(asking_rows.size());
    resolve_model_declinations(times, lats, lons, declinations, codes);
    for (std::size_t k = 0; k < asking_rows.size(); ++k) {
      double& v = values[asking_rows[k]];
      if (!std::isnan(declinations[k])) {
        convert_with(v, declinations[k]);
        continue;
      }
      c.shift_deg.reset();
      if (!c.failure_reason || *c.failure_reason != codes[k]) c.failure_reason = std::string(codes[k]);
      v = convert_metric_value(c, v, warnings).value_or(kNone);
    }
  }
}

}  // namespace bw::core

// Speed and bearing conversion of a metric's values. For a log's selection the declination is found
// once: a logged one from the first finite row, else the geomagnetic model's at the selection's
// first time and place; a metric converted row by row takes each row's own.
#include "brightwake/core/windows/metric_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>
#include <variant>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

std::optional<double> first_finite_in_spans(const ResidentColumn* column, std::span<const MetricRowSpan> spans) {
  // A column without a finite element has no finite row: its kept range says so without a scan (a
  // declination column the log leaves wholly to the model, read again by every context).
  if (column == nullptr || (column->values && !column_value_range(*column))) return std::nullopt;
  if (column->storage_mode == StorageMode::dense && column->values) {
    // A dense column is scanned in its stored type, as value_at reads it.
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

// A column's rows as column_values gives them, a block at a time: a dense buffer is widened block by
// block into one reused buffer rather than into fresh memory for every row; other storage is read
// whole once. All NaN without a column.
class ColumnBlocks {
 public:
  ColumnBlocks(const ResidentColumn* column, std::size_t row_count, std::size_t block_rows) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    if (column != nullptr && column->storage_mode == StorageMode::dense && column->values) {
      dense_ = column->values.get();
      stored_ = std::min<std::uint64_t>(row_count, column->row_count);
      block_.resize(block_rows);
    } else if (column != nullptr) {
      whole_ = column_values(*column, row_count);
      read_whole_ = true;
    } else {
      block_.assign(block_rows, kNone);
    }
  }
  std::span<const double> rows(std::size_t begin, std::size_t end) {
    if (read_whole_) return std::span<const double>(whole_).subspan(begin, end - begin);
    if (dense_ != nullptr) {
      std::visit(
          [&](const auto& v) {
            constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
            const std::size_t last = std::max(begin, std::min<std::size_t>({end, stored_, v.size()}));
            for (std::size_t row = begin; row < last; ++row) {
              const double x = static_cast<double>(v[row]);
              block_[row - begin] = std::isfinite(x) ? x : kNone;
            }
            std::fill(block_.begin() + static_cast<std::ptrdiff_t>(last - begin),
                      block_.begin() + static_cast<std::ptrdiff_t>(end - begin), kNone);
          },
          *dense_);
    }
    return std::span<const double>(block_).first(end - begin);
  }

 private:
  const TypedColumn* dense_ = nullptr;
  std::uint64_t stored_ = 0;
  std::vector<double> block_;
  bool read_whole_ = false;
  std::vector<double> whole_;
};

}  // namespace

namespace {

// A row's state in the model's declination cache: not yet computed, resolved, or refused with a code.
enum ModelRowState : std::uint8_t { kRowNotYet = 0, kRowResolved = 1, kRowRefused = 2 };
constexpr std::string_view kModelRefusals[] = {kDateOutsideWmm2025, kPositionUnavailable, kWmm2025InputInvalid};

std::uint8_t model_row_state(std::string_view code) {
  if (code.empty()) return kRowResolved;
  for (std::uint8_t k = 0; k < std::size(kModelRefusals); ++k) {
    if (code == kModelRefusals[k]) return static_cast<std::uint8_t>(kRowRefused + k);
  }
  return kRowRefused + 2;  // the model's own refusal
}

// A column's value, index and time buffers (none without the column).
std::array<TypedBuffer, 3> column_buffers(const ResidentColumn* column) {
  if (column == nullptr) return {};
  return {column->values, column->indexes, column->timestamps};
}

// Empties the cache unless it was computed from the log's current time and position buffers for
// `rows` rows; then names those buffers.
void bind_model_declinations(ModelDeclinationCache& cache, const ResidentLog& log, std::uint64_t rows) {
  std::array<const ResidentColumn*, 3> columns = {find_core_column(log, "ts"), find_core_column(log, "lat"),
                                                  find_core_column(log, "lon")};
  bool same = cache.rows == rows && cache.states.size() == rows;
  for (std::size_t k = 0; k < columns.size() && same; ++k) {
    const std::array<TypedBuffer, 3> buffers = column_buffers(columns[k]);
    for (std::size_t b = 0; b < 3; ++b) same = same && cache.made_from[3 * k + b].lock() == buffers[b];
    same = same && cache.made_from_rows[k] == (columns[k] ? columns[k]->row_count : 0);
  }
  if (same) return;
  cache.rows = rows;
  cache.declinations.assign(rows, std::numeric_limits<double>::quiet_NaN());
  cache.states.assign(rows, kRowNotYet);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const std::array<TypedBuffer, 3> buffers = column_buffers(columns[k]);
    for (std::size_t b = 0; b < 3; ++b) cache.made_from[3 * k + b] = buffers[b];
    cache.made_from_rows[k] = columns[k] ? columns[k]->row_count : 0;
  }
}

// The model's kept declinations of a log's rows and their states.
struct RowDeclinations {
  std::span<const double> declinations;
  std::span<const std::uint8_t> states;
};

// convert_metric_value with the shift of each row's declination, logged (`logged` holds the rows
// from `begin`) or the model's kept one, without its checks per row: from `row` up to the first row
// that has neither, or `end`. `last` becomes the last declination taken. Without calls and with
// the wrap inlined, and out of line, so the loop keeps its state in registers.
[[gnu::flatten, gnu::noinline]] std::size_t turn_rows(std::span<double> rows, std::size_t row, std::size_t end,
                                                     std::size_t begin, std::span<const double> logged,
                                                     RowDeclinations kept, double factor, double sign, double& last) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double taken = last;
  for (; row < end; ++row) {
    const double v = rows[row];
    if (!std::isfinite(v)) {
      rows[row] = kNone;
      continue;
    }
    double declination = logged[row - begin];
    if (!std::isfinite(declination)) {
      if (kept.states[row] != kRowResolved) break;
      declination = kept.declinations[row];
    }
    const double scaled = v * factor;
    rows[row] = std::isfinite(scaled) ? remainder360(scaled + sign * declination) : kNone;
    taken = declination;
  }
  last = taken;
  return row;
}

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
  constexpr std::size_t kBlockRows = 4096;  // rows read, and asked of the model, together
  ColumnBlocks logged(c.declination_column, n, kBlockRows);
  const double sign = declination_shift(c.bearing, 1.0);  // +1 or -1, exactly as the shift's sign
  double last_declination = kNone;                       // NaN once a row was refused
  // Rows without a logged declination take the model's at their own time and place. The model is
  // asked a block at a time (evaluated together, the inputs held bounded) and its answers are kept
  // with the log until its times or positions change.
  ModelDeclinationCache own;
  ModelDeclinationCache& cache = log.model_declinations ? *log.model_declinations : own;
  std::unique_lock lock(cache.mutex);
  bind_model_declinations(cache, log, n);
  const std::span<double> rows(values);
  const RowDeclinations kept{cache.declinations, cache.states};
  // The times and positions, read a block at a time once the model is first asked.
  struct Inputs {
    ColumnBlocks ts, lat, lon;
  };
  std::optional<Inputs> inputs;
  std::vector<std::string_view> codes;
  // The whole block at once, so that any later request of its rows finds them.
  const auto ask_model = [&](std::size_t begin, std::size_t end) {
    if (!inputs) {
      inputs.emplace(Inputs{ColumnBlocks(find_core_column(log, "ts"), n, kBlockRows),
                            ColumnBlocks(find_core_column(log, "lat"), n, kBlockRows),
                            ColumnBlocks(find_core_column(log, "lon"), n, kBlockRows)});
    }
    codes.resize(end - begin);
    resolve_model_declinations(inputs->ts.rows(begin, end), inputs->lat.rows(begin, end), inputs->lon.rows(begin, end),
                               std::span(cache.declinations).subspan(begin, end - begin), codes);
    for (std::size_t row = begin; row < end; ++row) cache.states[row] = model_row_state(codes[row - begin]);
    ++cache.blocks_computed;
  };
  for (std::size_t begin = 0; begin < n; begin += kBlockRows) {
    const std::size_t end = std::min(n, begin + kBlockRows);
    const std::span<const double> logged_rows = logged.rows(begin, end);
    const auto turn = [&](std::size_t from) {
      return turn_rows(rows, from, end, begin, logged_rows, kept, c.speed_factor, sign, last_declination);
    };
    for (std::size_t row = turn(begin); row < end; row = turn(row)) {
      // A block is computed whole, so only its first row the model must answer asks for it.
      if (cache.states[row] == kRowNotYet) {
        ask_model(begin, end);
        continue;
      }
      c.shift_deg.reset();
      const std::string_view code = kModelRefusals[cache.states[row] - kRowRefused];
      if (!c.failure_reason || *c.failure_reason != code) c.failure_reason = std::string(code);
      rows[row] = convert_metric_value(c, rows[row], warnings).value_or(kNone);
      last_declination = kNone;
      ++row;
    }
  }
  // The conversion is left as its last row left it.
  if (!std::isnan(last_declination)) {
    c.shift_deg = sign * last_declination;
    c.failure_reason.reset();
  }
}

}  // namespace bw::core

// Span measurements of the race window.
#include "brightwake/core/windows/race/race_span_measurements.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "brightwake/core/metrics/leg_progress.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"

namespace bw::core {
namespace {

// Characters (Unicode scalar values) of a boat's short name.
constexpr std::size_t kShortNameChars = 5;
// Maneuver flags closer than this to the last counted one belong to the same maneuver, ms.
constexpr double kManeuverGapMs = 12000;
// Shortest step of the distance sailed, ms: denser samples are skipped over.
constexpr double kDistanceStepMs = 1000;

// Cuts on character boundaries, so a multi-byte character is never split. The cut falls at the
// first byte of character count + 1; a shorter text comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte that is not a UTF-8 continuation byte starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

}  // namespace

// A team name whose finish boundary was chosen by hand or estimate carries a visible mark. Any
// choice other than "interpolated" is shown as a finish gap.
std::string race_boat_display_name(const LogMetadata& metadata) {
  std::string name = display_name_or_unnamed(metadata.team_name);
  if (const auto& boundary = metadata.race_cut_finish_boundary) {
    if (boundary->choice == "interpolated") return "\u2248 " + name + " [estimated finish]";
    return "? " + name + " [finish gap]";
  }
  return name;
}

RaceWindowLog race_window_log_identity(const ResidentLog& log, std::uint64_t log_handle, FleetRole role) {
  RaceWindowLog out;
  out.log_id = log.log_id;
  out.log_handle = log_handle;
  out.name = race_boat_display_name(log.metadata);
  // Cut from the marked name, so the mark and its space use up two of the five characters.
  out.short_name = first_chars(out.name, kShortNameChars);
  out.team_name = out.name;
  out.boat_number = log.metadata.boat_number;
  out.time_zone = trimmed_or_default(log.metadata.time_zone, "UTC");
  out.fleet_role = role;
  return out;
}

// Gives a signed clock label. The value is rounded to whole milliseconds, then cut down to whole
// seconds: 1999 ms counts as 1 second, and -61999.6 ms rounds to -62000 and counts as 62 seconds
// with a minus sign.
std::string format_time_delta(double ms) {
  const std::int64_t d = saturating_i64(std::floor(ms + 0.5));
  if (d == 0) return "0:00";
  // Negating the smallest 64-bit integer would overflow. Adding 1 before the negation and 1 again
  // after the unsigned cast avoids that.
  const std::uint64_t magnitude = d < 0 ? static_cast<std::uint64_t>(-(d + 1)) + 1 : static_cast<std::uint64_t>(d);
  return (d > 0 ? "+" : "-") + format_duration_clock_label(magnitude / 1000);
}

// Counts maneuvers rather than flagged samples. Without times there is no answer, but without a
// maneuver column the answer is zero.
std::optional<double> span_maneuver_count(const RaceWindowLogEntry& entry, const LegSpan& span) {
  const RaceWindowColumns& c = entry.columns;
  if (!c.ts) return std::nullopt;
  if (!c.maneuver) return 0.0;
  double count = 0;
  double last_counted = std::numeric_limits<double>::quiet_NaN();
  for (std::uint64_t i = span.first_sample; i <= span.last_sample; ++i) {
    const double flag = c.maneuver.at(i);
    if (std::isnan(flag) || round_leg_number(flag) != 1) continue;
    const double t = c.ts.at(i);
    // The start is excluded and the end included, so a flag on a time shared by two adjoining
    // spans counts only in the earlier one. A missing time fails the first test and is skipped.
    if (!(t > span.start) || t > span.end) continue;
    // The gap is measured from the last counted flag, not from the last one seen. Flags at 10, 18
    // and 23 s count as two: 18 is within 12 s of 10, while 23 is 13 s after it.
    if (!std::isnan(last_counted) && !(t - last_counted > kManeuverGapMs)) continue;
    last_counted = t;
    ++count;
  }
  return count;
}

// Adds up straight stretches between samples at least one second apart, which keeps position
// jitter in dense logs from inflating the distance. At ten samples a second, about every tenth one
// is used. A span whose first sample has no time has no answer.
std::optional<double> span_distance_sailed_m(const RaceWindowLogEntry& entry, const LegSpan& span) {
  const RaceWindowColumns& c = entry.columns;
  if (!c.ts) return std::nullopt;
  double step_time = c.ts.at(span.first_sample);
  if (std::isnan(step_time)) return std::nullopt;
  // Fallback for a stretch lacking plane coordinates. It adds zero when latitude or longitude is
  // missing as well.
  const auto great_circle = [&](std::uint64_t a, std::uint64_t b) {
    if (!c.lat) return 0.0;
    const auto lat_a = c.lat(a), lon_a = c.lon(a), lat_b = c.lat(b), lon_b = c.lon(b);
    if (!lat_a || !lon_a || !lat_b || !lon_b) return 0.0;
    return haversine_distance_m(*lat_a, *lon_a, *lat_b, *lon_b).value_or(0.0);
  };
  double total = 0;
  std::uint64_t step_start = span.first_sample;
  // Each reader's element type fixed once: a step reads the two positions straight from the buffers.
  c.ts.visit([&](const auto& ts) {
    c.x.visit([&](const auto& x) {
      c.y.visit([&](const auto& y) {
        double xa = x(step_start), ya = y(step_start);
        for (std::uint64_t i = span.first_sample + 1; i <= span.last_sample; ++i) {
          const double t = ts(i);
          // The negated test also skips samples without a time.
          if (!(t >= step_time + kDistanceStepMs)) continue;
          const double xb = x(i), yb = y(i);
          // A NaN in one of the four coordinates makes the sum NaN, so a single test covers them
          // all.
          if (!std::isnan(xa + ya + xb + yb)) {
            total += std::hypot(xb - xa, yb - ya);
          } else {
            total += great_circle(step_start, i);
          }
          // The base moves on even if the stretch could not be measured, so the next one starts
          // from this sample.
          step_start = i;
          step_time = t;
          xa = xb;
          ya = yb;
        }
      });
    });
  });
  return total;
}

// Measures the way made along the wind axis. The ready-made upwind distance column is preferred;
// otherwise plane positions are projected onto the given wind direction.
std::optional<double> span_wind_axis_distance_m(const RaceWindowLogEntry& entry, const LegSpan& span,
                                                double wind_degrees) {
  const RaceWindowColumns& c = entry.columns;
  double total = 0;
  if (c.updistabs) {
    const auto sum = [&](const auto& updistabs, const auto& upwindleg) {
      double previous = updistabs(span.first_sample);
      for (std::uint64_t i = span.first_sample + 1; i <= span.last_sample; ++i) {
        const double u = updistabs(i);
        const double d = u - previous;  // NaN when either value is missing
        previous = u;
        if (std::isnan(d)) continue;
        const double side = upwindleg(i - 1);
        // With a known leg side only progress in that direction counts: on side -1 a change of -5
        // adds 5 and a change of +3 adds 0. With side zero or missing, the size of the change is
        // added either way. The side is read at the sample where the step begins.
        total += !std::isnan(side) && side != 0 ? std::max(d * std::copysign(1.0, side), 0.0) : std::fabs(d);
      }
    };
    // A constant zero side stands in for the absent column and selects the plain sum of absolute
    // changes.
    if (!c.upwindleg) {
      c.updistabs.visit([&](const auto& updistabs) { sum(updistabs, [](std::uint64_t) { return 0.0; }); });
    } else {
      c.updistabs.visit([&](const auto& updistabs) {
        c.upwindleg.visit([&](const auto& upwindleg) { sum(updistabs, upwindleg); });
      });
    }
    return total;
  }
  if (!c.x || !c.y) return std::nullopt;
  const double a = wind_degrees * (kPi / 180);  // kDegToRad is shadowed in the unity batch
  const double sin_a = std::sin(a), cos_a = std::cos(a);
  for (std::uint64_t i = span.first_sample + 1; i <= span.last_sample; ++i) {
    // Projects the step on the unit vector (sin, cos): at 0 degrees only y counts, at 90 degrees
    // only x. Steps are added by size, so 5 m up and 5 m back make 10 m.
    const double step = (c.x.at(i) - c.x.at(i - 1)) * sin_a + (c.y.at(i) - c.y.at(i - 1)) * cos_a;
    if (!std::isnan(step)) total += std::fabs(step);
  }
  return total;
}

// Hands the span to the shared leg progress calculation with a single target, tied to this span's
// leg number.
std::optional<double> span_vmc_knots(const RaceWindowLogEntry& entry, const LegSpan& span, double wind_degrees,
                                     PlanePoint target) {
  const RaceWindowColumns& c = entry.columns;
  if (!c.ts || !c.x || !c.y || !c.leg || !c.leg_kind) return std::nullopt;
  LegProgressColumns columns;
  columns.ts = resident_source_column(c.ts.column());
  columns.x = resident_source_column(c.x.column());
  columns.y = resident_source_column(c.y.column());
  columns.seq = resident_source_column(c.seq.column());
  columns.leg = resident_source_column(c.leg.column());
  columns.leg_kind = resident_source_column(c.leg_kind.column());
  columns.row_count = entry.log->length;
  const LegTargetPoint mark{span.number, target.x, target.y};
  // The row range excludes its end, while last_sample belongs to the span, hence the + 1.
  const LegProgress progress = accumulate_race_leg_progress(columns, {span.first_sample, span.last_sample + 1},
                                                            wind_degrees, std::span<const LegTargetPoint>(&mark, 1));
  // A refused fragment leaves part of the span unmeasured: no speed rather than a partial one.
  if (!progress.has_value || progress.rejected_count != 0) return std::nullopt;
  return progress.vmg_kn;
}

// Averages one metric over the span and converts the result to the requested speed unit and
// bearing reference. A metric without a column or stored values gives no value.
std::optional<double> span_metric_value(const ResidentSession& session, const RaceWindowLogEntry& entry,
                                        const LegSpan& span, std::string_view metric_key,
                                        std::string_view speed_unit, std::string_view bearing_reference,
                                        std::vector<SessionDiagnostic>& warnings) {
  const ValueDefinition definition = window_value_definition(session, metric_key);
  const ResidentLog& log = *entry.log;
  const std::optional<WindowMetricColumn> column = resolve_window_range_scope(log, metric_key, definition.point_mode);
  if (!column || column->column == nullptr || !column->column->values) return std::nullopt;
  // This local must outlive the request, which only points to it and is used again by the
  // conversion at the end.
  const MetricRowSpan rows{span.first_sample, span.last_sample + 1};
  SpanStatisticRequest request;
  request.spans = std::span<const MetricRowSpan>(&rows, 1);
  request.row_count = column->column->row_count;
  request.mode = MetricAggregateMode::avg;
  request.absolute = definition.absolute || ascii_iequals(definition.point_mode, "absolute");
  // Directions need a circular mean: the plain mean of 350 and 10 degrees would be 180, the
  // opposite way.
  request.circular = definition.is360_degrees;
  const ResidentColumn* ts_column = entry.columns.ts.column();
  const TypedColumn* ts = ts_column && ts_column->values ? ts_column->values.get() : nullptr;
  std::optional<double> value;
  if (column->column->storage_mode == StorageMode::dense) {
    value = aggregate_column_spans(*column->column->values, ts, request).value;
  } else {
    // A piecewise column is read row by row, as every other window reads it.
    const std::vector<double> values = column_values(*column->column, column->column->row_count);
    const TypedColumn dense = values;
    value = aggregate_column_spans(dense, ts, request).value;
  }
  return convert_metric_bearing_reference(log, column->key, definition, value, request.spans, speed_unit,
                                          bearing_reference, warnings);
}

// Distance in the plane from one sample to the point; a missing coordinate gives no value rather
// than a distance from zero.
std::optional<double> distance_to_point_m(const ResidentLog& log, std::uint64_t sample, PlanePoint point) {
  const std::optional<double> x = RaceColumn(resolve_value_column(log, "x", std::nullopt))(sample);
  const std::optional<double> y = RaceColumn(resolve_value_column(log, "y", std::nullopt))(sample);
  if (!x || !y) return std::nullopt;
  return std::hypot(*x - point.x, *y - point.y);
}

}  // namespace bw::core

// Rows and cells of the race window's sections.
#include "brightwake/core/windows/race/race_measurements.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/race/race_span_measurements.h"
#include "brightwake/core/windows/race/upwind_gain.h"
#include "brightwake/core/windows/table/table_columns.h"

namespace bw::core {
namespace {

// Differences smaller than this count as none when a cell is coloured.
constexpr double kSignEpsilon = 1e-6;

using Values = std::vector<std::optional<double>>;

// The three vectors run in parallel, one slot per boat, and slot 0 is the baseline of comparisons.
// Entries and spans are borrowed pointers, so the log entries must outlive this object.
struct SectionBoats {
  std::vector<const RaceWindowLogEntry*> entries;
  std::vector<const LegSpan*> spans;  // null: the boat has no span here
  std::vector<std::string> log_ids;
};

// Rounds halves up and puts a plus only before positive results: 3.5 gives "+4 m", 0.4 gives "0 m"
// and -2.5 gives "-2 m".
std::string signed_meters_text(double x) {
  const std::int64_t n = saturating_i64(std::floor(x + 0.5));
  return (n > 0 ? "+" : "") + std::to_string(n) + " m";
}

// The table window's text of the value, by the metric's point mode, key and digits.
std::string metric_text(double value, const RaceWindowColumn* presentation) {
  if (presentation == nullptr) return format_plain_number(value);
  return format_table_value(value, *presentation);
}

bool contains(std::span<const std::string> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// One value per boat; absent for a boat without a span.
template <class Measure>
Values per_boat(const SectionBoats& boats, Measure&& measure) {
  Values values(boats.entries.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (boats.spans[i] != nullptr) values[i] = measure(*boats.entries[i], *boats.spans[i]);
  }
  return values;
}

RaceWindowRow build_measurement_row(std::string key, std::string label, std::string format, bool compare,
                                    std::string metric_key, std::string unit, const SectionBoats& boats,
                                    const Values& values, const RaceWindowColumn* presentation = nullptr) {
  RaceWindowRow row{std::move(key), std::move(label), std::move(format), compare, std::move(metric_key),
                    std::move(unit), {}};
  // The format is read from the row because the parameter was moved into it above.
  row.cells = build_measurement_cells(row.format, compare, presentation, boats.log_ids, values);
  return row;
}

// Reach-like sections compare distances to the next mark: the nearest boat gets 0 and the others a
// negative value, so 120 m and 150 m give 0 and -30. Other sections leave the work to
// upwind_gains, measured at each boat's first row.
Values start_advantages(const SectionBoats& boats, const RaceSectionSettings& settings, bool reach_like) {
  Values values(boats.entries.size());
  if (reach_like) {
    // Without a mark there is nothing to measure against, so all values stay absent.
    if (!settings.next_mark_target) return values;
    Values raw = per_boat(boats, [&](const RaceWindowLogEntry& e, const LegSpan& s) {
      return distance_to_point_m(*e.log, s.first_sample, *settings.next_mark_target);
    });
    std::optional<double> nearest;
    for (const auto& r : raw) {
      if (r && (!nearest || *r < *nearest)) nearest = r;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] && nearest) values[i] = *nearest - *raw[i];
    }
    return values;
  }
  std::vector<UpwindGainBoat> gain_boats(boats.entries.size());
  for (std::size_t i = 0; i < gain_boats.size(); ++i) {
    gain_boats[i].log = boats.entries[i]->log;
    // A boat without a span takes part with no row set, which keeps the slots aligned with the
    // boats.
    if (boats.spans[i] != nullptr) gain_boats[i].row = boats.spans[i]->first_sample;
  }
  std::optional<double> reference;
  // The reference is the first boat's updistabs at its own start. It stays absent if that boat has
  // no span or no value there.
  if (!gain_boats.empty() && gain_boats.front().row) {
    reference = boats.entries.front()->columns.updistabs(*gain_boats.front().row);
  }
  return upwind_gains(gain_boats, reference);
}

// Which optional rows a section shows, from its label and the selected keys.
struct SectionRows {
  bool reach_like = false;
  bool downwind = false;
  bool race_label = false;
  bool vmg_row = false;  // row 5: "vmg" selected
  bool vmc_row = false;  // row 6
};

// Used by both measure_race_span and build_section, so that what is measured and what is shown
// follow the same rules.
SectionRows section_rows(const RaceSectionSettings& settings) {
  const std::string_view label = settings.kind_label;
  SectionRows rows;
  rows.reach_like = is_offset_or_reach_kind(label);
  rows.downwind = ascii_iequals(label, "downwind");
  rows.race_label = label == "Race";
  const bool prestart_label = label == "Prestart";
  const bool has_vmc = contains(settings.metric_keys, "vmc");
  rows.vmg_row = contains(settings.metric_keys, "vmg");
  // Race and prestart sections have no VMC row. Elsewhere, selecting either "vmg" or "vmc" brings
  // it up, except on reach-like legs. There the "vmg" row already shows the VMC, so this row
  // appears only if "vmc" is selected without "vmg".
  rows.vmc_row = !rows.race_label && !prestart_label &&
                 ((!rows.reach_like && (rows.vmg_row || has_vmc)) || (rows.reach_like && has_vmc && !rows.vmg_row));
  return rows;
}

// "vmg" is shown by its own row, "vmc" by the VMC row except in the race section.
bool shows_metric_row(const SectionRows& rows, std::string_view key) {
  return key != "vmg" && (key != "vmc" || rows.race_label);
}

// Builds the rows in display order: start, duration, distance, wind-axis or straight-line
// distance, speeds, selected metrics, maneuvers and start advantage. Boats without a span keep a
// cell in each row, with no value in it.
RaceWindowSection build_section(const ResidentSession& session, const RaceSectionSettings& settings,
                                const SectionBoats& boats, std::span<const RaceSpanMeasures* const> measured,
                                std::vector<SessionDiagnostic>& diagnostics) {
  RaceWindowSection section;
  section.id = settings.id;
  section.kind = settings.kind;
  section.title = settings.title;
  section.leg_value = settings.leg_value;
  section.kind_label = settings.kind_label;
  section.log_ids = boats.log_ids;

  const SectionRows shown = section_rows(settings);
  const bool reach_like = shown.reach_like;
  // Measured speeds are in knots; this factor turns them into the chosen unit, and 1 leaves them
  // in knots if no factor is known.
  const double speed_factor = speed_unit_factor("kn", settings.speed_unit).value_or(1.0);
  const std::optional<PlanePoint> target = settings.next_mark_target;
  const auto presentation = [&](std::string_view key) {
    return race_window_column_for_key(session, key, settings.speed_unit);
  };
  // Each boat's measures: those given, or taken here.
  std::vector<RaceSpanMeasures> own;
  std::vector<const RaceSpanMeasures*> measures(boats.entries.size());
  // Given measures are used only if there is one slot per boat; otherwise they are ignored and
  // taken here. They must come from the same settings, because metrics are looked up by their
  // position in metric_keys.
  if (measured.size() == measures.size()) {
    std::copy(measured.begin(), measured.end(), measures.begin());
  } else {
    // The reservation is essential: measures holds pointers into own, and a reallocation during
    // push_back would leave them dangling.
    own.reserve(measures.size());
    for (std::size_t i = 0; i < measures.size(); ++i) {
      if (boats.spans[i] == nullptr) continue;
      own.push_back(measure_race_span(session, settings, *boats.entries[i], *boats.spans[i]));
      measures[i] = &own.back();
    }
  }
  // Collects one field of the measures across the boats, chosen by member pointer. Boats without
  // measures stay absent.
  const auto measure_of = [&](std::optional<double> RaceSpanMeasures::*member) {
    Values values(measures.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (measures[i] != nullptr) values[i] = measures[i]->*member;
    }
    return values;
  };
  // The measures hold knots, so the unit conversion happens here, on a copy.
  const auto vmc_values = [&] {
    Values values = measure_of(&RaceSpanMeasures::vmc_knots);
    for (auto& v : values) {
      if (v) *v *= speed_factor;
    }
    return values;
  };

  std::vector<RaceWindowRow>& rows = section.rows;
  RaceWindowRow start = build_measurement_row("start", "Start:", "time_delta", true, "", "", boats,
                                              per_boat(boats, [](const auto&, const LegSpan& s) { return s.start; }));
  // On the first leg only the first boat's start cell keeps its content. The others are blanked
  // after the row is built, since their deltas and texts have been worked out by then.
  if (settings.first_leg) {
    start.compare = false;
    for (std::size_t i = 1; i < start.cells.size(); ++i) {
      RaceWindowCell& cell = start.cells[i];
      cell.value.reset();
      cell.delta.reset();
      cell.display_value.clear();
      cell.sign = "empty";
    }
  }
  rows.push_back(std::move(start));
  rows.push_back(build_measurement_row("duration", "Duration", "duration", true, "", "", boats,
                                       per_boat(boats, [](const auto&, const LegSpan& s) { return s.duration; })));
  rows.push_back(build_measurement_row("distance", "Dist:", "meters", true, "", "m", boats,
                                       measure_of(&RaceSpanMeasures::distance_m)));

  // Kept in a variable because the distance row shows it and the VMG row divides it by time.
  const Values axis = measure_of(&RaceSpanMeasures::wind_axis_m);
  if (reach_like) {
    rows.push_back(build_measurement_row("straightLineDistance", "Straight-line distance:", "meters", false, "", "m",
                                         boats, per_boat(boats, [&](const RaceWindowLogEntry& e, const LegSpan& s) {
                                           // The distance is taken from the boat's first row in
                                           // the section, not along its track, and is absent
                                           // without a target.
                                           return target ? distance_to_point_m(*e.log, s.first_sample, *target)
                                                         : std::nullopt;
                                         })));
  } else if (shown.downwind) {
    rows.push_back(
        build_measurement_row("downwindDistance", "Downwind distance:", "meters", true, "", "m", boats, axis));
  } else {
    rows.push_back(build_measurement_row("upwindDistance", "Upwind distance:", "meters", true, "", "m", boats, axis));
  }

  if (shown.vmg_row) {
    const RaceWindowColumn vmg = presentation("vmg");
    Values values;
    if (reach_like) {
      // On a reach-like leg the row selected by "vmg" carries the speed towards the next mark, and
      // its key and label change to match below.
      values = vmc_values();
    } else {
      values.resize(boats.entries.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        const LegSpan* span = boats.spans[i];
        // A span of duration 0 gets no VMG, which avoids a division by zero.
        if (span != nullptr && axis[i] && span->duration > 0) {
          // Durations are in milliseconds: 600 m in 120000 ms is 600 / 120 = 5 m/s, before the
          // factors for knots and the chosen unit.
          values[i] = *axis[i] / (span->duration / 1000) * kRaceKnotsPerMs * speed_factor;
        }
      }
    }
    // This row and the VMC row can share the key "vmcToNextMark". The rule in section_rows keeps
    // both from appearing on a reach-like leg.
    rows.push_back(build_measurement_row(reach_like ? "vmcToNextMark" : "vmg", reach_like ? "VMC:" : "VMG:", "metric",
                                         false, "vmg", vmg.units, boats, values, &vmg));
  }
  if (shown.vmc_row) {
    const RaceWindowColumn vmc = presentation("vmc");
    rows.push_back(
        build_measurement_row("vmcToNextMark", "VMC:", "metric", false, "vmc", vmc.units, boats, vmc_values(), &vmc));
  }
  for (std::size_t k = 0; k < settings.metric_keys.size(); ++k) {
    const std::string& key = settings.metric_keys[k];
    if (!shows_metric_row(shown, key)) continue;
    const RaceWindowColumn metric = presentation(key);
    Values values(measures.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (measures[i] == nullptr) continue;
      // The index k is the position in the full key list, so measure_race_span must size its
      // vectors to that list, skipped keys included.
      values[i] = measures[i]->metrics[k];
      const auto& recorded = measures[i]->metric_diagnostics[k];
      // Diagnostics recorded during measuring are passed on only here, ordered by metric and then
      // by boat.
      diagnostics.insert(diagnostics.end(), recorded.begin(), recorded.end());
    }
    rows.push_back(build_measurement_row("metric:" + key, metric.label + ":", "metric", false, key, metric.units, boats,
                                         values, &metric));
  }
  rows.push_back(build_measurement_row("maneuvers", "Maneuvers:", "count", false, "", "", boats,
                                       measure_of(&RaceSpanMeasures::maneuvers)));
  rows.push_back(build_measurement_row("startAdvantage", "Start advantage:", "signed_meters", false, "", "m", boats,
                                       start_advantages(boats, settings, reach_like)));
  return section;
}

// Leaves spans empty. The caller must add exactly one pointer per entry, in the same order, before
// calling build_section, which indexes both by boat.
SectionBoats section_boats(std::span<const RaceWindowLogEntry* const> entries) {
  SectionBoats boats;
  boats.entries.assign(entries.begin(), entries.end());
  for (const RaceWindowLogEntry* entry : entries) boats.log_ids.push_back(entry->log->log_id);
  return boats;
}

}  // namespace

// Takes the values of one boat that need no other boat. They can therefore be worked out ahead and
// handed to the section builders as measured.
RaceSpanMeasures measure_race_span(const ResidentSession& session, const RaceSectionSettings& settings,
                                   const RaceWindowLogEntry& entry, const LegSpan& span) {
  const SectionRows shown = section_rows(settings);
  RaceSpanMeasures m;
  m.distance_m = span_distance_sailed_m(entry, span);
  m.wind_axis_m = span_wind_axis_distance_m(entry, span, settings.wind_degrees);
  // VMC is worked out only if there is a mark and one of the two rows that show it will appear.
  if (settings.next_mark_target && ((shown.vmg_row && shown.reach_like) || shown.vmc_row)) {
    m.vmc_knots = span_vmc_knots(entry, span, settings.wind_degrees, *settings.next_mark_target);
  }
  m.maneuvers = span_maneuver_count(entry, span);
  // Sized to the whole key list, so that a skipped key leaves an absent value in its slot instead
  // of shifting those after it.
  m.metrics.resize(settings.metric_keys.size());
  m.metric_diagnostics.resize(settings.metric_keys.size());
  for (std::size_t k = 0; k < settings.metric_keys.size(); ++k) {
    if (!shows_metric_row(shown, settings.metric_keys[k])) continue;
    m.metrics[k] = span_metric_value(session, entry, span, settings.metric_keys[k], settings.speed_unit,
                                     settings.bearing_reference, m.metric_diagnostics[k]);
  }
  return m;
}

RaceWindowSection build_race_section(const ResidentSession& session, const RaceSectionSettings& settings,
                                     std::span<const RaceWindowLogEntry* const> entries,
                                     std::vector<SessionDiagnostic>& diagnostics,
                                     std::span<const RaceSpanMeasures* const> measured) {
  SectionBoats boats = section_boats(entries);
  // The pointer leads into the entry's own optional, so the entries must stay in place while the
  // section is built.
  for (const RaceWindowLogEntry* entry : entries) boats.spans.push_back(entry->race_span ? &*entry->race_span : nullptr);
  return build_section(session, settings, boats, measured, diagnostics);
}

RaceWindowSection build_leg_section(const ResidentSession& session, const RaceSectionSettings& settings,
                                    std::span<const RaceWindowLogEntry* const> entries, std::int32_t leg,
                                    std::vector<SessionDiagnostic>& diagnostics,
                                    std::span<const RaceSpanMeasures* const> measured) {
  SectionBoats boats = section_boats(entries);
  for (const RaceWindowLogEntry* entry : entries) {
    // A boat that did not sail this leg gets a null span, keeping its column in the section with
    // empty cells.
    const auto at = entry->leg_spans.find(leg);
    boats.spans.push_back(at == entry->leg_spans.end() ? nullptr : &at->second);
  }
  return build_section(session, settings, boats, measured, diagnostics);
}

// Makes one cell per boat, the first being the baseline. With compare set, durations of 60000 and
// 62500 give the second cell a delta of 2500 and the sign "positive".
std::vector<RaceWindowCell> build_measurement_cells(std::string_view format, bool compare,
                                                    const RaceWindowColumn* presentation,
                                                    std::span<const std::string> log_ids,
                                                    std::span<const std::optional<double>> values) {
  // Lists of unequal length are cut to the shorter one, so both can be indexed.
  const std::size_t count = std::min(log_ids.size(), values.size());
  std::vector<RaceWindowCell> cells;
  cells.reserve(count);
  // Set apart from its declaration: gcc takes an optional built in a conditional for uninitialised.
  std::optional<double> reference;
  // If the first boat has no value, there is no reference and no cell gets a delta.
  if (!values.empty()) reference = values.front();
  const bool signed_by_delta = format == "meters" || format == "duration" || format == "time_delta";
  for (std::size_t i = 0; i < count; ++i) {
    RaceWindowCell cell;
    cell.log_id = log_ids[i];
    cell.value = values[i];
    cell.baseline = i == 0;
    // Needs all four conditions: not the baseline, a comparing row, a reference and a value of its
    // own.
    if (!cell.baseline && compare && reference && cell.value) cell.delta = *cell.value - *reference;
    cell.display_value = format_measurement_value(format, cell.value, cell.delta, cell.baseline, presentation);
    std::optional<double> x;
    if (signed_by_delta && !cell.baseline) x = cell.delta;
    // Signed metres are coloured by the value itself, so here even the baseline cell can be
    // positive or negative.
    if (format == "signed_meters") x = cell.value;
    if (!cell.value) {
      cell.sign = "empty";
    } else if (x && std::fabs(*x) >= kSignEpsilon) {
      cell.sign = *x > 0 ? "positive" : "negative";
    } else {
      // Also reached by formats that set no x, such as counts and metrics, by rows that do not
      // compare, and by differences below the threshold.
      cell.sign = "neutral";
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

// Where a cell has a delta, metres and durations show the difference from the first boat instead
// of the value. The baseline shows its own value.
std::string format_measurement_value(std::string_view format, std::optional<double> value,
                                     std::optional<double> delta, bool baseline,
                                     const RaceWindowColumn* presentation) {
  // Absent, NaN and infinite values end here, so the roundings below work on finite numbers.
  if (!value || !std::isfinite(*value)) return "-";
  const double v = *value;
  const bool shows_delta = !baseline && delta.has_value();
  if (format == "count") {
    const std::int32_t n = saturating_i32(std::floor(v + 0.5));
    // Counts are not shown below zero: -3 gives "0".
    return std::to_string(n < 1 ? 0 : n);
  }
  if (format == "meters") {
    if (shows_delta) return signed_meters_text(*delta);
    return std::to_string(saturating_i64(std::floor(v + 0.5))) + " m";
  }
  if (format == "signed_meters") return signed_meters_text(v);
  if (format == "duration") {
    if (shows_delta) return format_time_delta(*delta);
    // Negative durations count as zero and part seconds are dropped: 61999 ms is passed on as 61
    // seconds.
    return format_duration_clock_label(saturating_u64(std::floor(std::max(v, 0.0) / 1000)));
  }
  // The baseline has no text of its own, since this format shows only the distance in time from
  // it.
  if (format == "time_delta") return baseline ? std::string() : format_time_delta(delta.value_or(0.0));
  if (format == "metric") return metric_text(v, presentation);
  return format_plain_number(v);
}

}  // namespace bw::core

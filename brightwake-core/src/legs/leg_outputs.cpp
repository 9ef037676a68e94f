// Leg sources, fleet keys and numbering, and the mutations that store a log's legs.
#include "brightwake/core/legs/leg_outputs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "brightwake/core/legs/leg_segmentation.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"
#include "brightwake/core/session/mutation_checks.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Reads leg source columns, names fleets, numbers legs alike within a fleet, and turns the results
// into leg lists and session mutations. Value columns become change series, which keep only the
// samples where a value changes; build_leg_list derives leg bounds from them. renumber_fleet_legs
// needs fleet keys and leg kinds set beforehand. Sample positions are capped at the largest 32-bit
// integer, since the series store them in that type.
std::int32_t capped_index(std::size_t i) {
  return static_cast<std::int32_t>(std::min<std::size_t>(i, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// For columns the calculation cannot do without: absence becomes a diagnostic naming log and
// metric. The read_optional functions report the same absence as nullopt.
Result<const ResidentColumn*, SessionDiagnostic> resolve_leg_source(const ResidentLog& log, std::string_view key) {
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  if (column == nullptr) {
    return fail(core_error_with_detail("leg_source_missing",
                                       "Log " + log.log_id + " has no resident " + std::string(key) + " metric"));
  }
  return column;
}

Result<std::vector<double>, SessionDiagnostic> read_leg_source_column(const ResidentLog& log, std::string_view key) {
  auto column = resolve_leg_source(log, key);
  if (!column) return column.failure();
  return column_values(**column, log.length);
}

std::optional<std::vector<double>> read_optional_leg_column(const ResidentLog& log, std::string_view key) {
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  if (column == nullptr) return std::nullopt;
  return column_values(*column, log.length);
}

// The counterpart of read_leg_source_column that yields ColumnRows instead of a vector of doubles.
Result<ColumnRows, SessionDiagnostic> read_leg_source_rows(const ResidentLog& log, std::string_view key) {
  auto column = resolve_leg_source(log, key);
  if (!column) return column.failure();
  return ColumnRows::of_column(**column, log.length);
}

std::optional<ColumnRows> read_optional_leg_rows(const ResidentLog& log, std::string_view key) {
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  if (column == nullptr) return std::nullopt;
  return ColumnRows::of_column(*column, log.length);
}

// An absent, zero or negative number gives "all"; 3 gives "3".
std::string race_key_of_log(std::optional<std::int32_t> race_number) {
  return race_number && *race_number > 0 ? std::to_string(*race_number) : "all";
}

// Logs with equal keys pool their offset visits in renumber_fleet_legs, so any differing part
// separates them. A "Fleet Race" of race 2 starting at 1000.4 begins "ww/lw:1000:2:", followed by
// class, event, venue and day.
std::string leg_fleet_key(const ResidentLog& log, const ColumnRows& ts) {
  const LogMetadata& meta = log.metadata;
  std::string race_type = normalize_race_type(meta.race_type);
  // "none" and an empty race type must give the same key.
  if (race_type == "none") race_type.clear();
  const std::optional<double> start =
      meta.race_start_time && std::isfinite(*meta.race_start_time) ? meta.race_start_time : std::nullopt;
  // Absurd start times saturate instead of overflowing the integer.
  const std::string race_start = start ? std::to_string(saturating_i64(round_half_away(*start))) : "none";
  std::string sailing_class = meta.sailing_class;
  // A class that cannot be resolved stays as written, so two spellings of it make two fleets.
  if (auto resolved = resolve_log_sailing_class(meta.sailing_class, std::nullopt)) {
    sailing_class = resolved->canonical_class_id;
  }
  // The day comes from the race start, else from the first finite time, else stays 0. It keeps
  // logs without a start time apart when they were sailed on different days.
  std::int64_t day = 0;
  if (start) {
    day = utc_day_number(*start);
  } else if (auto first = std::find_if(ts.begin(), ts.end(), [](double t) { return std::isfinite(t); });
             first != ts.end()) {
    day = utc_day_number(*first);
  }
  return race_type + ":" + race_start + ":" + race_key_of_log(meta.race_number) + ":" + sailing_class + ":" +
         meta.event_name + ":" + meta.venue_name + ":" + std::to_string(day);
}

// Reduces the accepted words to four: "single" becomes "off", " Offset " becomes "on", and
// anything unknown falls back to "auto".
std::string normalize_offset_leg_mode(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return "auto";
  const std::string mode = ascii_lower(trimmed);
  if (mode == "on" || mode == "force" || mode == "offset") return "on";
  if (mode == "off" || mode == "none" || mode == "single") return "off";
  if (mode == "gate") return "gate";
  return "auto";
}

// Keeps case and does not merge dashes: "Wind shift, now!" becomes "Wind-shift--now", with only
// the outer dashes stripped.
std::string slugify_reason(std::string_view text) {
  std::string out;
  // One "-" per character: the continuation bytes of a UTF-8 sequence add nothing.
  for (const char c : trim(text)) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    out.push_back(is_ascii_alnum(c) || c == '_' ? c : '-');
  }
  const std::size_t first = out.find_first_not_of('-');
  // Text without a letter, digit or underscore leaves nothing to cut.
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

// Compares exactly, so callers round first, as build_leg_list does; NaN and unknown kinds give an
// empty name.
std::string_view leg_kind_name(double kind) {
  if (kind == kLegKindDownwind) return "downwind";
  if (kind == kLegKindPrestart) return "prestart";
  if (kind == kLegKindUpwind) return "upwind";
  if (kind == kLegKindReach) return "reach";
  if (kind == kLegKindOffset) return "offset";
  return {};
}

// Keeps the first sample of each new finite value. With finite times, 1, 1, 2, NaN, 2, 3 gives
// indexes 0, 2 and 5: the NaN neither counts as a change nor makes the following 2 one. Indexes
// come out ascending, which build_leg_list relies on.
ChangeSubsetSeries build_change_subset_series(const std::vector<double>& values, const ColumnRows& ts) {
  ChangeSubsetSeries out;
  const std::size_t n = std::min(values.size(), ts.size());
  double last = kNan;  // equal to no value until the first change
  const std::span<const double> rows(values.data(), n);
  for (std::size_t i = 0; i < n; ++i) {
    // A repeat of the last change is no change whatever its time: runs of it are passed first, as
    // most samples are.
    i = end_of_bit_run(rows, i, last);
    // The skipped run may reach the end, where values[i] would be out of bounds.
    if (i == n) break;
    // Catches values that are equal but differ in bits, such as -0 after 0.
    if (values[i] == last) continue;
    // `last` stays as it was, so a new value whose first time is not finite is recorded at its
    // next usable sample.
    if (!std::isfinite(values[i]) || !std::isfinite(ts[i])) continue;
    last = values[i];
    out.indexes.push_back(capped_index(i));
    out.timestamps.push_back(ts[i]);
    out.values.push_back(static_cast<float>(values[i]));
  }
  return out;
}

// Gives the same kind of series from runs, without visiting every sample. If a run starts at 4 and
// ts[4] is NaN, its change is placed at 5 when that time is finite.
ChangeSubsetSeries change_series_of_runs(const ValueRuns& runs, const std::vector<double>& run_values,
                                         const ColumnRows& ts) {
  ChangeSubsetSeries out;
  const std::size_t n = std::min(runs.size, ts.size());
  double last = kNan;
  for (std::size_t r = 0; r < runs.starts.size() && r < run_values.size() && runs.starts[r] < n; ++r) {
    // As sample by sample: a run repeating the last change, or without a finite value, adds nothing;
    // otherwise its first sample with a finite time is the change.
    const double v = run_values[r];
    if (v == last || !std::isfinite(v)) continue;
    const std::size_t end = std::min(runs.end_of(r), n);
    for (std::size_t i = runs.starts[r]; i < end; ++i) {
      if (!std::isfinite(ts[i])) continue;
      // Set only once a finite time is found: a run without one leaves no trace, and the next run
      // is compared with the last recorded change.
      last = v;
      out.indexes.push_back(capped_index(i));
      out.timestamps.push_back(ts[i]);
      out.values.push_back(static_cast<float>(v));
      break;
    }
  }
  return out;
}

// Numbers legs so that boats of one fleet agree even if some skip the offset leg. For upwind,
// offset, downwind the numbers are 1, 2, 3; a fleet mate sailing upwind, downwind gets 1, 3,
// because visit 1 is known to have an offset. Logs using SailGP source legs keep their numbers and
// have no entry in the result.
std::vector<std::optional<NumberedKindRuns>> renumber_fleet_legs(std::vector<PreparedLegLog>& logs) {
  std::vector<std::optional<NumberedKindRuns>> numbered(logs.size());
  std::map<std::string, std::set<std::uint64_t>> visits_by_fleet;
  for (std::size_t l = 0; l < logs.size(); ++l) {
    const PreparedLegLog& log = logs[l];
    if (log.uses_sail_gp_source_legs) continue;
    std::set<std::uint64_t>& visits = visits_by_fleet[log.fleet_key];
    numbered[l].emplace().kinds = value_runs(log.leg_kind);
    std::optional<double> previous;
    std::uint64_t visit = 0;
    double last_raw = std::numeric_limits<double>::quiet_NaN();
    // A run's other samples repeat its first bit for bit: they change nothing.
    for (const double raw : numbered[l]->kinds.values) {
      // A repeat of the last finite value rounds to `previous`: no change.
      if (!std::isfinite(raw) || raw == last_raw) continue;
      last_raw = raw;
      const double k = round_half_away(raw);
      if (previous && *previous == k) continue;
      // Each departure from an upwind leg is one visit, counted from 1; it is stored only if an
      // offset or reach follows. number_leg_runs looks these ordinals up.
      if (previous && *previous == kLegKindUpwind) {
        ++visit;
        if (k == kLegKindOffset || k == kLegKindReach) visits.insert(visit);
      }
      previous = k;
    }
  }
  // A second pass is needed because a later log can still add a visit to the fleet of an earlier
  // one.
  for (std::size_t l = 0; l < logs.size(); ++l) {
    if (!numbered[l]) continue;
    const std::set<std::uint64_t>& visits = visits_by_fleet[logs[l].fleet_key];
    numbered[l]->numbers =
        number_leg_runs(numbered[l]->kinds, std::vector<std::uint64_t>(visits.begin(), visits.end()));
    // Replaces the leg column with one number per sample of each run.
    fill_runs(numbered[l]->kinds, numbered[l]->numbers, logs[l].leg);
  }
  return numbered;
}

// A leg lasts until the sample before the next change, the final one until the end of the log:
// changes at 0, 100 and 250 in 400 samples give 0-99, 100-249 and 250-399.
std::vector<LegSummary> build_leg_list(const ResidentLog& log, const ChangeSubsetSeries& legs,
                                       const ChangeSubsetSeries& kinds) {
  // Only the leg ends are read, not whole columns.
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* lat = resolve_value_column(log, "lat", std::nullopt);
  const ResidentColumn* lon = resolve_value_column(log, "lon", std::nullopt);
  const ResidentColumn* x = resolve_value_column(log, "x", std::nullopt);
  const ResidentColumn* y = resolve_value_column(log, "y", std::nullopt);
  // A missing column, a position beyond the log and a value that is not finite all read as absent.
  auto at = [&](const ResidentColumn* column, std::size_t i) -> std::optional<double> {
    if (column == nullptr || i >= log.length) return std::nullopt;
    const std::optional<double> v = value_at(*column, i);
    return v && std::isfinite(*v) ? v : std::nullopt;
  };
  auto location = [&](std::size_t i) { return LegLocation{at(lat, i), at(lon, i), at(x, i), at(y, i)}; };
  const std::size_t last = log.length == 0 ? 0 : log.length - 1;
  std::vector<LegSummary> out;
  for (std::size_t j = 0; j < legs.indexes.size(); ++j) {
    if (legs.indexes[j] < 0) continue;
    const std::size_t start = std::min<std::size_t>(static_cast<std::size_t>(legs.indexes[j]), last);
    std::size_t end = last;
    if (j + 1 < legs.indexes.size() && legs.indexes[j + 1] >= 0) {
      const std::int64_t before_next = std::int64_t{legs.indexes[j + 1]} - 1;
      // Never ends a leg before its start: two changes at index 5 give the first a single sample,
      // 5 to 5.
      end = std::min(last, std::max(static_cast<std::size_t>(std::max<std::int64_t>(before_next, 0)), start));
    }
    if (j >= legs.values.size() || !legs.values[j]) continue;
    LegSummary leg;
    leg.leg_no = saturating_i32(*legs.values[j]);
    // The kind in force at the leg's first sample.
    const auto after = std::upper_bound(kinds.indexes.begin(), kinds.indexes.end(), static_cast<std::int64_t>(start),
                                        [](std::int64_t s, std::int32_t index) { return s < index; });
    // upper_bound finds the first kind change after the start, so the one before it applies. With
    // changes at 0 and 120, a leg starting at 100 takes the kind set at 0. If none precedes, the
    // kind is left at its default.
    if (after != kinds.indexes.begin()) {
      const std::size_t k = static_cast<std::size_t>(after - kinds.indexes.begin()) - 1;
      if (k < kinds.values.size() && kinds.values[k]) leg.kind = leg_kind_name(round_half_away(*kinds.values[k]));
    }
    leg.start_index = start;
    leg.end_index = end;
    leg.start_ts_ms = at(ts, start);
    leg.end_ts_ms = at(ts, end);
    leg.start_location = location(start);
    leg.end_location = location(end);
    out.push_back(std::move(leg));
  }
  return out;
}

CoreSessionMutationRequest mutation_request(std::uint64_t log_handle, std::string command, std::string key) {
  CoreSessionMutationRequest m;
  m.contract_name = std::string(kMutationRequestContractName);
  m.contract_version = kMutationRequestContractVersion;
  m.command = std::move(command);
  m.log_handle = log_handle;
  m.key = std::move(key);
  return m;
}

CoreSessionMutationRequest subset_series_mutation(std::uint64_t log_handle, std::string key, ChangeSubsetSeries series) {
  json::Object metadata;
  // Copies the key, which the mutation_request call below moves away.
  metadata.insert("derivedKey", key);
  metadata.insert("source", "derived");
  CoreSessionMutationRequest m = mutation_request(log_handle, "setSubsetSeries", std::move(key));
  m.values = std::move(series.values);
  m.indexes = std::move(series.indexes);
  m.timestamps = std::move(series.timestamps);
  m.subset_metadata = json::Value(std::move(metadata));
  return m;
}

// Stores one named annotation on a log; the leg list and the gate detection both go through here.
CoreSessionMutationRequest wind_annotation_mutation(std::uint64_t log_handle, std::string annotation_key,
                                                    json::Value value) {
  CoreSessionMutationRequest m = mutation_request(log_handle, "setWindAnnotations", "");
  // Placed, not listed: a list's elements would be copied, and with them the whole value.
  m.wind_annotations.emplace().push_back(PortableAnnotation{std::move(annotation_key), std::move(value)});
  return m;
}

CoreSessionMutationRequest wind_annotations_mutation(std::uint64_t log_handle, const std::vector<LegSummary>& legs) {
  return wind_annotation_mutation(log_handle, "legList", json::contract_to_value(legs));
}

}  // namespace bw::core

// Building the race window: request checks, the logs' legs, the sections and the race progress.
#include "brightwake/core/windows/race/race_window_payload.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/windows/race/race_leg_spans.h"
#include "brightwake/core/windows/race/race_measurements.h"
#include "brightwake/core/windows/race/race_progress.h"
#include "brightwake/core/windows/race/race_span_measurements.h"
#include "brightwake/core/windows/race/race_window_helpers.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Turns a race window request into the payload of sections, visible logs, counters and race
// progress. The request checks run first and gather their failures, so one answer can report
// several of them. Then the needed columns are loaded, and each usable log becomes an entry whose
// order equals its index in the entry vector. That index ties an entry to the spans and measures
// worked out for it in parallel items, from which the sections are then built one after another.
// Logs with the hidden role are measured like the others and leave the payload near the end.
constexpr std::string_view kRequestContractName = "BrightwakeRaceWindowRequest";
constexpr std::uint32_t kRequestContractVersion = 2;
constexpr std::string_view kNoRaceLogs = "No open race logs.";
constexpr std::string_view kNoSections = "No race or leg data found for the open logs.";
// The columns every race window reads, loaded before the selected metrics.
constexpr std::string_view kRaceWindowColumns[] = {"maneuver", "updistabs", "upwindleg", "ts", "seq", "x", "y"};

// Zero takes the plural as well, so an empty window reads "0 boats | 0 sections", while a count of
// 1 gives "1 boat".
std::string counted(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// Leg 1 ranks by the position at its start (distance to its mark on a reach, else furthest
// upwind); later legs by who started them first.
std::vector<const RaceWindowLogEntry*> leg_order(std::span<const RaceWindowLogEntry* const> entries, std::int32_t leg,
                                                 std::string_view kind, std::optional<PlanePoint> target) {
  const bool first = leg == 1;
  std::vector<RaceWindowOrderRow> rows;
  rows.reserve(entries.size());
  for (const RaceWindowLogEntry* entry : entries) {
    // at() throws for an entry without this leg, so the caller must pass only entries whose
    // leg_spans contain it.
    const LegSpan& span = entry->leg_spans.at(leg);
    rows.push_back({entry->log, entry->order, {{leg, {span.first_sample, span.start}}}});
  }
  // For leg 2 and later both ranking flags stay false, which leaves the sort with the start times
  // held in the rows.
  RaceWindowRowSort sort;
  sort.race_number = leg;
  sort.rank_by_target_distance = first && is_offset_or_reach_kind(kind) && target.has_value();
  sort.target = target;
  sort.rank_by_upwind_distance = first;
  sort_race_window_rows(rows, sort);
  std::vector<const RaceWindowLogEntry*> ordered;
  ordered.reserve(rows.size());
  for (const RaceWindowOrderRow& row : rows) {
    for (const RaceWindowLogEntry* entry : entries) {
      // The sorted rows carry the entry's order and no pointer, so each is matched back by that
      // number. Orders are unique among the entries, so a row adds one entry at most.
      if (entry->order == row.position) ordered.push_back(entry);
    }
  }
  return ordered;
}

// Erases by log id from both the id list and the row cells, so the two keep naming the same boats.
// Cells that stay are not worked out again, and a section left with no log disappears along with
// its rows.
void keep_visible(std::vector<RaceWindowSection>& sections, const std::set<std::string>& visible) {
  const auto hidden = [&](const std::string& id) { return !visible.contains(id); };
  for (RaceWindowSection& section : sections) {
    std::erase_if(section.log_ids, hidden);
    for (RaceWindowRow& row : section.rows) {
      std::erase_if(row.cells, [&](const RaceWindowCell& cell) { return hidden(cell.log_id); });
    }
  }
  std::erase_if(sections, [](const RaceWindowSection& s) { return s.log_ids.empty(); });
}

}  // namespace

Result<RaceWindowPayload, CoreError> build_race_window_payload(ResidentSession& session,
                                                               const RaceWindowRequest& request,
                                                               Executor& executor) {
  // A failed check does not return at once. The failures collect here until passed() is asked,
  // after the logs and metric keys have been looked at too.
  WindowRequestChecks checks("race_window");
  if (request.contract_name != kRequestContractName) {
    checks.fail("race_window_contract_name",
                "Expected " + std::string(kRequestContractName) + ", got " + request.contract_name);
  }
  if (request.contract_version != kRequestContractVersion) {
    checks.fail("race_window_contract_version", "Expected Race window version " +
                                                    std::to_string(kRequestContractVersion) + ", got " +
                                                    std::to_string(request.contract_version));
  }
  checks.check_fleet_role_scope(request.fleet_role_scope);
  // A missing wind passes this check and is later replaced by 0 degrees in the section settings.
  if (request.wind_degrees && !std::isfinite(*request.wind_degrees)) {
    checks.fail("race_window_wind_degrees", "Race wind degrees must be finite when provided");
  }
  // Not finite is race progress's own message; a finite start beyond a clock is refused here.
  if (request.progress_race_start_ts && beyond_page_clock(*request.progress_race_start_ts)) {
    checks.fail(kTimeOutOfRangeCode, time_out_of_range_message("progressRaceStartTs"));
  }
  if (!parse_speed_unit(request.speed_unit)) checks.fail("race_window_speed_unit", std::string(kSpeedUnitMessage));
  const std::string_view bearing = trim(request.bearing_reference);
  if (!is_window_bearing_reference(bearing)) {
    checks.fail("race_window_bearing_reference", "Race bearing reference must be true or magnetic");
  }
  std::vector<std::string> open_ids;
  std::vector<RaceWindowLogRequest> requested = request.logs;
  // The open ids are gathered in either case, because the filter below takes them along with the
  // request. A request that names no logs asks for each of these window logs, with the default
  // keys "leg" and "leg_kind".
  for (const WindowLog& log : window_logs(session, request.fleet_role_scope)) {
    open_ids.push_back(log.log->log_id);
    if (request.logs.empty()) requested.push_back({log.log->log_id, "leg", "leg_kind"});
  }
  CoreError log_failures;
  const std::vector<RaceWindowLogRequest> logs = filter_race_window_logs(std::move(requested), open_ids, log_failures);
  for (SessionDiagnostic& failure : log_failures) checks.fail(failure.code, std::move(failure.message));
  const std::vector<std::string> metric_keys = distinct_value_keys(request.metric_keys, kRaceWindowMaxMetricKeys);
  if (metric_keys.empty()) checks.fail("race_window_metric_keys", "Race window requires at least one metric key");
  // The limit applies to the list returned by distinct_value_keys and not to the raw request, and
  // the same list decides the number of metric rows later.
  if (metric_keys.size() > kRaceWindowMaxMetricKeys) {
    checks.fail("race_window_metric_count", "Race window supports at most " +
                                                std::to_string(kRaceWindowMaxMetricKeys) + " metric keys");
  }
  if (!checks.passed()) return fail(std::move(checks).take());

  // Loading has to come before the entries are made, since resolve_race_window_columns looks the
  // columns up in the resident logs. The fixed columns go first and the selected metrics follow.
  std::vector<std::string> hydrated(std::begin(kRaceWindowColumns), std::end(kRaceWindowColumns));
  hydrated.insert(hydrated.end(), metric_keys.begin(), metric_keys.end());
  if (auto loaded = hydrate_window_columns(session, hydrated); !loaded) return fail(std::move(loaded).error());

  const std::string race_filter = normalize_race_filter(request.race_filter);
  std::vector<RaceWindowLogEntry> entries;
  for (const RaceWindowLogRequest& log_request : logs) {
    const std::optional<std::uint64_t> handle = log_handle_for_id(session, log_request.log_id);
    const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
    // Logs that are not resident, have no rows or, further down, have no time column are passed
    // over without a diagnostic, so there can be fewer entries than requested logs.
    if (log == nullptr || log->length == 0) continue;
    RaceWindowLogEntry entry;
    entry.leg_key = canonical_leg_key(log_request.leg_key);
    entry.leg_kind_key = canonical_leg_kind_key(log_request.leg_kind_key);
    entry.columns = resolve_race_window_columns(*log, entry.leg_key, entry.leg_kind_key);
    if (!entry.columns.ts) continue;
    entry.log = log;
    // Taken just before the push, so it equals the entry's index even when earlier logs were
    // skipped. The section code relies on this when it reads leg_measures[entry->order].
    entry.order = entries.size();
    // The handle has a value here: without one, log would be null and the loop would have moved
    // on.
    entry.log_handle = *handle;
    entries.push_back(std::move(entry));
  }
  // Each item writes to its own entry alone, so the items need no lock. The leg spans come first
  // because race_span reads them.
  run_window_items(executor, entries.size(), [&](std::size_t i) {
    RaceWindowLogEntry& entry = entries[i];
    entry.leg_spans = build_leg_spans(*entry.log, entry.columns, race_filter);
    entry.race_span = race_span(*entry.log, entry.columns, entry.leg_spans, race_filter);
  });
  const FleetLegs fleet = fleet_legs(entries);
  // Each selected key is a row of every section, with a cell for each boat's span of it.
  std::uint64_t spans = 0;
  // A boat with four legs and a race span counts five spans. Three such boats with 10 metric keys
  // ask for 15 * 10 = 150 cells.
  for (const RaceWindowLogEntry& entry : entries) spans += entry.leg_spans.size() + (entry.race_span ? 1 : 0);
  // The product saturates instead of wrapping, so a huge request still compares as above the
  // limit. Checking here avoids measuring spans for a request that will be refused.
  if (const std::uint64_t cells = saturating_mul_u64(spans, metric_keys.size()); cells > kRaceWindowMaxMetricCells) {
    return fail(boxed_core_error_owned("race_window_metric_count",
                                       "Race window metric rows hold at most " +
                                           std::to_string(kRaceWindowMaxMetricCells) + " cells; these keys ask for " +
                                           std::to_string(cells)));
  }

  RaceWindowPayload payload;
  payload.race_progress = build_race_progress(entries, request.progress_race_start_ts, executor);
  const std::map<std::int32_t, PlanePoint> targets = next_mark_targets(entries);
  const WindowRevisions revisions = window_revisions(session, request.fleet_role_scope);
  payload.model_revision = revisions.model_revision;
  payload.selection_revision = revisions.selection_revision;
  payload.fleet_role_revision = revisions.fleet_role_revision;
  payload.race_filter = race_filter;
  if (!entries.empty()) {
    const ResidentLog& first = *entries.front().log;
    // The first entry decides the start for the whole window, whatever its fleet role. Its
    // recorded race start wins, and otherwise the time in row 0 is used, a row that exists because
    // empty logs were skipped.
    payload.race_start_ts = first.metadata.race_start_time ? first.metadata.race_start_time
                                                           : entries.front().columns.ts(0);
  }
  payload.selected_metric_keys = metric_keys;

  std::vector<const RaceWindowLogEntry*> all;
  // These pointers, and those derived from them, point into entries, so the vector must not grow
  // or be reordered from here on.
  for (const RaceWindowLogEntry& entry : entries) all.push_back(&entry);
  RaceSectionSettings race_settings;
  race_settings.metric_keys = metric_keys;
  race_settings.wind_degrees = request.wind_degrees.value_or(0.0);
  race_settings.speed_unit = request.speed_unit;
  race_settings.bearing_reference = bearing;
  race_settings.id = "race";
  race_settings.kind = "race";
  race_settings.title = "Race";
  race_settings.kind_label = "Race";
  std::map<std::int32_t, RaceSectionSettings> leg_settings;
  for (const std::int32_t leg : fleet.legs) {
    const auto kind = fleet.dominant_kind.find(leg);
    const std::string name = kind == fleet.dominant_kind.end() ? std::string() : kind->second;
    const auto target = targets.find(leg);
    // A leg starts as a copy of the race settings, so metric keys, wind, speed unit and bearing
    // reference are shared, and only the fields set below differ.
    RaceSectionSettings settings = race_settings;
    settings.next_mark_target = target == targets.end() ? std::nullopt : std::optional<PlanePoint>(target->second);
    settings.id = "leg:" + std::to_string(leg);
    settings.kind = "leg";
    // Leg 3 with the dominant kind "Reach" is titled "Leg 3 Reach"; without a kind the title is
    // just "Leg 3".
    settings.title = "Leg " + std::to_string(leg) + (name.empty() ? "" : " " + name);
    settings.leg_value = leg;
    settings.kind_label = name;
    settings.first_leg = leg == 1;
    leg_settings.emplace(leg, std::move(settings));
  }
  // Each log is measured over its race span and then over its legs in one part: the legs read again
  // the rows its race span has just brought into the cache.
  const bool has_race_section =
      std::any_of(entries.begin(), entries.end(), [](const RaceWindowLogEntry& e) { return e.race_span.has_value(); });
  // Both vectors get their full size before the parallel run, so each item fills the slot of its
  // own index and nothing is reallocated meanwhile.
  std::vector<std::optional<RaceSpanMeasures>> race_measures(entries.size());
  std::vector<std::map<std::int32_t, RaceSpanMeasures>> leg_measures(entries.size());
  const ResidentSession& reader = session;
  run_window_items(executor, entries.size(), [&](std::size_t i) {
    const RaceWindowLogEntry& entry = entries[i];
    if (has_race_section && entry.race_span) {
      race_measures[i] = measure_race_span(reader, race_settings, entry, *entry.race_span);
    }
    for (const auto& [leg, span] : entry.leg_spans) {
      // The items share leg_settings by reading it only. at() relies on fleet.legs holding each
      // leg found in the entries' spans, as a leg without settings would throw.
      leg_measures[i].emplace(leg, measure_race_span(reader, leg_settings.at(leg), entry, span));
    }
  });

  std::vector<SessionDiagnostic>& diagnostics = payload.diagnostics;
  if (has_race_section) {
    std::vector<const RaceSpanMeasures*> measured;
    // A log without a race span still adds a null pointer, which keeps this list parallel to all,
    // index by index.
    for (const auto& m : race_measures) measured.push_back(m ? &*m : nullptr);
    payload.sections.push_back(build_race_section(session, race_settings, all, diagnostics, measured));
  }
  for (const std::int32_t leg : fleet.legs) {
    std::vector<const RaceWindowLogEntry*> with_leg;
    for (const RaceWindowLogEntry* entry : all) {
      if (entry->leg_spans.contains(leg)) with_leg.push_back(entry);
    }
    if (with_leg.empty()) continue;
    const RaceSectionSettings& settings = leg_settings.at(leg);
    const auto ordered = leg_order(with_leg, leg, settings.kind_label, settings.next_mark_target);
    std::vector<const RaceSpanMeasures*> measured;
    // Follows the ranked order, so measured[i] belongs to ordered[i]. Looking up through
    // entry->order is needed because ranking has moved the entries away from their vector
    // positions.
    for (const RaceWindowLogEntry* entry : ordered) measured.push_back(&leg_measures[entry->order].at(leg));
    payload.sections.push_back(build_leg_section(session, settings, ordered, leg, diagnostics, measured));
  }

  std::set<std::string> visible;
  for (const RaceWindowLogEntry& entry : entries) {
    const FleetRole role = fleet_role_of_log(request.fleet_role_scope, entry.log->log_id);
    if (role == FleetRole::hidden) continue;
    payload.logs.push_back(race_window_log_identity(*entry.log, entry.log_handle, role));
    visible.insert(entry.log->log_id);
  }
  // Must follow the building of the sections and the filling of visible, and precede the summary
  // and section count, which describe what remains.
  keep_visible(payload.sections, visible);

  payload.summary_text = counted(payload.logs.size(), "boat") + " | " + counted(payload.sections.size(), "section");
  // With no visible log the first reason wins, even though the sections are then empty too.
  if (payload.logs.empty()) {
    payload.empty_reason = std::string(kNoRaceLogs);
  } else if (payload.sections.empty()) {
    payload.empty_reason = std::string(kNoSections);
  }
  RaceWindowDiagnostics& counters = payload.race_diagnostics;
  // Counts the measured logs, hidden ones included, so it can be larger than payload.logs, whereas
  // the section count below is taken after hiding.
  counters.log_count = entries.size();
  counters.section_count = payload.sections.size();
  counters.leg_count = fleet.legs.size();
  counters.has_prestart = fleet.has_prestart;
  counters.next_mark_target_count = targets.size();
  const auto racing_legs = static_cast<std::uint64_t>(std::count_if(
      fleet.dominant_kind.begin(), fleet.dominant_kind.end(), [](const auto& kind) { return kind.second != "Prestart"; }));
  // Legs whose dominant kind is "Prestart" are not expected to have a target: a prestart and two
  // racing legs with one target give 2 - 1 = 1 missing. The comparison keeps the unsigned
  // subtraction from wrapping when there are more targets than racing legs.
  counters.missing_next_mark_target_count = racing_legs > targets.size() ? racing_legs - targets.size() : 0;
  return payload;
}

}  // namespace bw::core

// Which start the window shows, the metric's label, the reaching start's first mark, the row order.
#include "brightwake/core/windows/start/start_window_helpers.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/lines/lines_state.h"
#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Kept in the form normalize_course_type produces, lower case with single spaces, because
// is_reach_start_log compares the two for equality. A capital, hyphen or underscore here would
// make every comparison fail.
constexpr std::string_view kReachStartCourseType = "ww/lw reaching start";
constexpr std::string_view kReachStartMarkKey = "reachStartM1";
constexpr std::string_view kReachStartDefaultSource = "auto";

// Gives an end only when both coordinates are present and finite, so resolve_start_reference can
// dereference its two results once it has tested them.
std::optional<StartGeoPoint> finite_end(const std::optional<LineSelectionEntry>& entry) {
  if (!entry || !entry->value.lat || !entry->value.lon) return std::nullopt;
  if (!std::isfinite(*entry->value.lat) || !std::isfinite(*entry->value.lon)) return std::nullopt;
  return StartGeoPoint{*entry->value.lat, *entry->value.lon};
}

std::optional<double> finite_number(const json::Value* v) {
  double out = 0;
  if (v == nullptr || !v->to_double(out) || !std::isfinite(out)) return std::nullopt;
  return out;
}

// The first annotation with the mark's key decides. If its value is not an object, or x or y is
// missing or not finite, the result is empty and later annotations with the same key are not
// tried.
std::optional<StartReachStart> read_manual_reach_start_mark(const ResidentLog& log) {
  for (const PortableAnnotation& a : log.annotations) {
    if (a.key != kReachStartMarkKey) continue;
    if (!a.value.is_object()) return std::nullopt;
    const auto x = finite_number(a.value.find("x"));
    const auto y = finite_number(a.value.find("y"));
    if (!x || !y) return std::nullopt;
    // Only x and y are required. A missing, non-string or blank source leaves "auto", and a manual
    // entry that is not a boolean leaves false; a usable source is stored untrimmed.
    StartReachStart mark{true, {*x, *y}, std::string(kReachStartDefaultSource), false};
    if (const json::Value* source = a.value.find("source"); source && source->is_string() && !trim(source->as_string()).empty()) {
      mark.source = source->as_string();
    }
    if (const json::Value* manual = a.value.find("manual"); manual && manual->is_bool()) mark.manual = manual->as_bool();
    return mark;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StartReferenceResolution> resolve_start_reference(const ResidentSession& session,
                                                                const std::set<std::string>& excluded,
                                                                std::optional<double> fallback_start_time_ms) {
  const RaceFileLinesResolution resolved = effective_line_selection(session.lines);
  const LineSelection& selection = resolved.selection;
  const auto port = finite_end(selection.start_port);
  const auto starboard = finite_end(selection.start_starboard);
  if (!port || !starboard) return std::nullopt;
  std::optional<double> gun;
  // A selected start time that is not finite counts as missing, so the fallback still gets its
  // turn.
  if (selection.start_time && std::isfinite(selection.start_time->value.ts_ms)) gun = selection.start_time->value.ts_ms;
  else if (fallback_start_time_ms && std::isfinite(*fallback_start_time_ms)) gun = fallback_start_time_ms;
  if (!gun) return std::nullopt;

  StartReferenceResolution out;
  out.source = resolved.source;
  if (resolved.conflict) out.warning = resolved.conflict->message;
  out.start_time_ms = round_half_away(*gun);
  out.port = *port;
  out.starboard = *starboard;
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log != nullptr && !excluded.contains(log->log_id)) out.available_log_ids.push_back(log->log_id);
  }
  // Traces the selected slots back to logs: slot to observation id, observation id to source log.
  // Slots without an observation id add nothing. The sets drop repeats, so both ends and the time
  // taken from one log give a single id, and the ids come out in string order, unlike
  // available_log_ids, which follow log_order.
  std::set<std::string> slot_ids;
  for (const auto* slot : {&selection.start_port, &selection.start_starboard, &selection.start_time}) {
    if (*slot && (*slot)->observation_id) slot_ids.insert(*(*slot)->observation_id);
  }
  std::set<std::string> contributing;
  for (const LineObservation& o : session.lines.observations) {
    if (!slot_ids.contains(o.id)) continue;
    const std::string log_id(trim(o.source_log_id));
    if (!log_id.empty() && !excluded.contains(log_id)) contributing.insert(log_id);
  }
  out.contributing_log_ids.assign(contributing.begin(), contributing.end());
  return out;
}

StartMetricFormatting start_metric_formatting(const ResidentSession& session, std::string_view key,
                                              std::string_view speed_unit) {
  const ValueDefinition definition = window_value_definition(session, key);
  StartMetricFormatting f;
  f.key = std::string(key);
  f.label = trimmed_or_default(definition.show_name, key);
  f.abbreviation = trimmed_or_default(definition.abbreviation, key);
  f.units = metric_units_label(key, definition, speed_unit);
  f.digits = definition.digits_show;
  return f;
}

std::string normalize_course_type(std::string_view text) {
  std::string spaced = ascii_lower(trim(text));
  // Separators become spaces before the split, so mixed runs collapse too: " WW/LW Reaching_-Start
  // " ends as "ww/lw reaching start". The slash stays.
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
  std::string out;
  for (const std::string_view word : split_whitespace(spaced)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The metadata tests come first and each can rule a log out, whatever its race type says; the
// course type is compared only for logs that pass them all.
bool is_reach_start_log(const ResidentLog& log) {
  const LogMetadata& m = log.metadata;
  if (m.is_sail_gp_csv) return false;
  if (ascii_iequals(trim(m.source_type), "influx")) return false;
  if (ascii_lower(m.file_source).find("sailgp") != std::string::npos) return false;
  if (!trim(m.sail_gp_session_id).empty() || !trim(m.sail_gp_config_id).empty() || !trim(m.sail_gp_venue).empty()) {
    return false;
  }
  return normalize_course_type(m.race_type) == kReachStartCourseType;
}

std::optional<StartReachStart> find_manual_reach_start_mark(const ResidentSession& session,
                                                            const std::set<std::string>& excluded) {
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr || excluded.contains(log->log_id) || !is_reach_start_log(*log)) continue;
    // Returns for the first eligible log even when that log has no usable mark; a mark in a later
    // log is not looked for.
    return read_manual_reach_start_mark(*log);
  }
  return std::nullopt;
}

std::optional<double> start_row_sort_value(const StartRankRow& row, std::string_view key) {
  using Field = std::optional<double> StartRankRow::*;
  // Pairs a sort key with the member it reads. A key that is not here, such as "lineDistAtGun",
  // falls through to the distance at the gun, so an unknown key still gives an order.
  static constexpr std::pair<std::string_view, Field> kFields[] = {
      {"dtlAt0", &StartRankRow::dtl_at0},
      {"dtlAt0TimeSec", &StartRankRow::dtl_at0_time_sec},
      {"dtlAt30s", &StartRankRow::dtl_at30s},
      {"dtlAt30sTimeSec", &StartRankRow::dtl_at30s_time_sec},
      {"dtlAt60s", &StartRankRow::dtl_at60s},
      {"dtlAt60sTimeSec", &StartRankRow::dtl_at60s_time_sec},
      {"lineTimeSec", &StartRankRow::line_time_sec},
      {"biasUsedM", &StartRankRow::bias_used_m},
      {"sogAtGun", &StartRankRow::sog_at_gun},
      {"vmgAtGun", &StartRankRow::vmg_at_gun},
      {"vmcAtGun", &StartRankRow::vmc_at_gun},
      {"valueAtGun", &StartRankRow::value_at_gun},
  };
  for (const auto& [name, member] : kFields) {
    if (name == key) return row.*member;
  }
  return row.line_dist_at_gun;
}

bool compare_start_rows(const StartRankRow& a, const StartRankRow& b, std::string_view key, bool descending) {
  // For the two text keys the number is left empty; the label, team name and log id go along in
  // each sort key, so start_row_before has them for either kind.
  const bool by_text = key == "team" || key == "distanceBasisLabel";
  const auto sort_key = [&](const StartRankRow& row) {
    return StartRowSortKey{row.distance_basis_label, row.team_name, row.log_id,
                           by_text ? std::nullopt : start_row_sort_value(row, key)};
  };
  return start_row_before(sort_key(a), sort_key(b), key, descending);
}

void sort_start_rows(std::vector<StartRankRow>& rows, std::string_view sort_key, std::string_view sort_direction) {
  const std::string_view key = trim(sort_key);
  const bool descending = ascii_iequals(trim(sort_direction), "desc");
  // Rows that compare equal keep their present order, which std::sort would not promise. Only
  // "desc", in any case and padding, sorts descending; other text, blank included, sorts
  // ascending.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const StartRankRow& a, const StartRankRow& b) { return compare_start_rows(a, b, key, descending); });
}

}  // namespace bw::core

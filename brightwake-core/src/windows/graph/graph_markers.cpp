// Leg change, maneuver and line event markers of the graph window.
#include "brightwake/core/windows/graph/graph_markers.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/window_routines.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// A leg change closer than this to the log's previous marker is the same change seen twice.
constexpr double kMinLegChangeGapMs = 150.0;

// Tried in this order, and a usable row number is preferred over a time member.
constexpr std::string_view kLegRowKeys[] = {"startIndex", "startIdx"};
constexpr std::string_view kLegTimeKeys[] = {"startTsMs", "startTs", "ts", "start_ts"};

// Both ends are inclusive. A NaN time fails both comparisons and so counts as outside.
bool inside_span(double t, double from_ms, double to_ms) { return t >= from_ms && t <= to_ms; }

// Serves only as the key for spotting duplicates; the markers keep their unrounded time. For
// example, 999.6 and 1000.4 both become 1000.
std::int64_t graph_marker_ms(double t) { return saturating_i64(round_half_away(t)); }

// A missing or non-string kind gives an empty string, which matches neither "prestart" nor "start"
// in the caller.
std::string leg_kind_lowered(const json::Value& element) {
  const json::Value* kind = element.find("kind");
  if (kind == nullptr || !kind->is_string()) return {};
  return ascii_lower(trim(kind->as_string()));
}

// The element's time: its row in the "ts" column first, then its own time members.
std::optional<double> leg_element_time(const json::Value& element, const ResidentColumn* ts) {
  // Only a value that is not a number moves on to the second row key. A negative row, an absent
  // "ts" column or a row without a value ends the row search, and the time keys decide instead.
  for (std::string_view key : kLegRowKeys) {
    const json::Value* member = element.find(key);
    if (member == nullptr) continue;
    const std::optional<double> row = graph_json_number(member);
    if (!row) continue;
    if (*row < 0 || ts == nullptr) break;
    // A fractional row is rounded first, so 12.6 reads row 13.
    const std::optional<double> t = value_at(*ts, saturating_u64(round_half_away(*row)));
    if (!t) break;
    return t;
  }
  for (std::string_view key : kLegTimeKeys) {
    if (auto t = graph_json_number(element.find(key))) return t;
  }
  return std::nullopt;
}

// The first "legList" annotation wins, whatever its value's type, so the caller has to check for
// an array. The pointer refers into the log's own annotations and is good only while they stay
// unchanged.
const json::Value* leg_list_of(const ResidentLog& log) {
  for (const PortableAnnotation& a : log.annotations) {
    if (a.key == "legList") return &a.value;
  }
  return nullptr;
}

// Places a marker where the rounded leg number differs from that of the last usable row. Rows
// outside the span or with a non-finite time or leg are skipped without touching the current
// number, so the first usable row only sets the baseline. Legs 1, 1, NaN, 2 give one marker, at
// the time of the last row.
void leg_changes_from_column(const ResidentLog& log, const ResidentColumn& ts, std::uint64_t log_index,
                             double from_ms, double to_ms, std::vector<GraphLegChangeMarker>& out) {
  const ResidentColumn* leg = resolve_value_column(log, "leg", std::nullopt);
  if (leg == nullptr) return;
  std::vector<double> times, legs;
  // The loop runs to the size of times and indexes legs with the same row, so both reads must
  // cover the same rows.
  read_column_rows(ts, 0, log.length, times);
  read_column_rows(*leg, 0, log.length, legs);
  std::optional<std::int64_t> current;
  std::optional<double> last_marker;
  for (std::size_t row = 0; row < times.size(); ++row) {
    const double t = times[row], v = legs[row];
    if (!std::isfinite(t) || !inside_span(t, from_ms, to_ms) || !std::isfinite(v)) continue;
    // Leg numbers are integers: values past the 64-bit range are one saturated leg.
    const std::int64_t number = saturating_i64(round_half_away(v));
    // The gap is measured from the last marker placed, not from the last change. Changes at 1000,
    // 1100 and 1200 ms give markers at 1000 and 1200: the second is only 100 ms after the first
    // marker, the third 200 ms. The absolute value covers times that run backwards.
    if (current && number != *current && (!last_marker || std::fabs(t - *last_marker) >= kMinLegChangeGapMs)) {
      out.push_back({log_index, t});
      last_marker = t;
    }
    // Updated even when the gap suppressed the marker; otherwise the next row of the same leg
    // would be taken for a change of its own.
    current = number;
  }
}

// Missing values, a missing key or a value that is not a number leaves the label empty instead of
// zero.
std::optional<std::int64_t> rounded_label(const json::Value* values, std::string_view key) {
  if (values == nullptr) return std::nullopt;
  const std::optional<double> v = graph_json_number(values->find(key));
  if (!v) return std::nullopt;
  return saturating_i64(round_half_away(*v));
}

}  // namespace

const json::RecordSpec& GraphLegChangeMarker::json_record() {
  using R = GraphLegChangeMarker;
  // Built once, on the first call, and shared by later calls. The strings are the JSON member
  // names, so changing one changes the JSON, while renaming a C++ field does not.
  static const json::RecordSpec record_spec("GraphLegChangeMarker", {
                                                                        field("logIndex", &R::log_index),
                                                                        field("timestampMs", &R::timestamp_ms),
                                                                    });
  return record_spec;
}

const json::RecordSpec& GraphManeuverMarker::json_record() {
  using R = GraphManeuverMarker;
  static const json::RecordSpec record_spec("GraphManeuverMarker", {
                                                                       field("logIndex", &R::log_index),
                                                                       field("timestampMs", &R::timestamp_ms),
                                                                       field("maneuverType", &R::maneuver_type),
                                                                       field("updistLabel", &R::updist_label),
                                                                       field("lossLabel", &R::loss_label),
                                                                   });
  return record_spec;
}

const json::RecordSpec& GraphStartEventMarker::json_record() {
  using R = GraphStartEventMarker;
  static const json::RecordSpec record_spec("GraphStartEventMarker", {
                                                                         field("eventId", &R::event_id),
                                                                         field("eventType", &R::event_type),
                                                                         field("timestampMs", &R::timestamp_ms),
                                                                         field("active", &R::active),
                                                                     });
  return record_spec;
}

// Accepts a JSON number or a string holding a decimal number; every other type gives nothing. Null
// is allowed so that callers can pass the result of find directly. The result is always finite, so
// callers compare and round it without a further check.
std::optional<double> graph_json_number(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  double d = 0;
  if (value->is_number()) {
    if (!value->to_double(d)) return std::nullopt;
  } else if (value->is_string()) {
    const std::optional<double> parsed = parse_decimal_number(value->as_string());
    if (!parsed) return std::nullopt;
    d = *parsed;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// The leg list takes precedence, and the "leg" column is read only when the list yields no marker
// inside the span. Markers from the list come out in list order, which need not be time order.
std::vector<GraphLegChangeMarker> graph_leg_change_times(const ResidentLog& log, std::uint64_t log_index,
                                                         double from_ms, double to_ms) {
  std::vector<GraphLegChangeMarker> out;
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  if (const json::Value* list = leg_list_of(log); list != nullptr && list->is_array()) {
    const json::Array& legs = list->as_array();
    std::set<std::int64_t> kept;
    // The first element only supplies the kind that precedes the second; it gets no marker because
    // no leg comes before it.
    std::string previous_kind = legs.empty() ? std::string() : leg_kind_lowered(legs[0]);
    for (std::size_t i = 1; i < legs.size(); ++i) {
      const json::Value& element = legs[i];
      std::string kind = leg_kind_lowered(element);
      const bool start_after_prestart = previous_kind == "prestart" && kind == "start";
      // Must follow the comparison, since the move empties kind, and precede the skip, so that a
      // skipped element still counts as the predecessor of the next. Kinds "prestart", "start",
      // "upwind" can therefore give a marker only for the third.
      previous_kind = std::move(kind);
      if (start_after_prestart || !element.is_object()) continue;
      const std::optional<double> t = leg_element_time(element, ts);
      if (!t || !inside_span(*t, from_ms, to_ms)) continue;
      // Of several elements falling on the same whole millisecond, the first is kept, with its own
      // unrounded time.
      if (kept.insert(graph_marker_ms(*t)).second) out.push_back({log_index, *t});
    }
  }
  if (out.empty() && ts != nullptr) leg_changes_from_column(log, *ts, log_index, from_ms, to_ms, out);
  return out;
}

// Keeps events of type "tack" or "gybe", ignoring case and surrounding blanks, that have a time
// inside the domain. Missing or wrongly typed event data gives an empty result.
std::vector<GraphManeuverMarker> graph_maneuver_markers_of_log(const ResidentLog& log, std::uint64_t log_index,
                                                               const GraphTimeDomain& domain) {
  std::vector<GraphManeuverMarker> out;
  if (!log.maneuver_data) return out;
  const json::Value* events = log.maneuver_data->find("events");
  if (events == nullptr || !events->is_array()) return out;
  std::set<std::pair<std::string, std::int64_t>> kept;
  for (const json::Value& event : events->as_array()) {
    if (!event.is_object()) continue;
    const json::Value* type = event.find("type");
    if (type == nullptr || !type->is_string()) continue;
    std::string kind = to_lower(trim(type->as_string()));
    if (kind != "tack" && kind != "gybe") continue;
    std::optional<double> t = graph_json_number(event.find("eventTs"));
    // Used only when "eventTs" holds no number. An "eventTs" outside the domain drops the event
    // without trying this one.
    if (!t) t = graph_json_number(event.find("htwTs"));
    if (!t || !inside_span(*t, domain.start_ms, domain.end_ms)) continue;
    // The type is part of the key, so a tack and a gybe at the same millisecond both stay. The key
    // takes a copy of kind, which is still needed for the marker below.
    if (!kept.emplace(kind, graph_marker_ms(*t)).second) continue;
    const json::Value* values = event.find("values");
    out.push_back({log_index, *t, std::move(kind), rounded_label(values, "updistm"), rounded_label(values, "lossm")});
  }
  return out;
}

// A marker's log index is the position in logs, so it is meaningful only against that same list.
// Each entry's log must be set, as it is dereferenced directly.
std::vector<GraphLegChangeMarker> collect_graph_leg_change_markers(std::span<const WindowLog> logs,
                                                                   const GraphTimeDomain& domain) {
  std::vector<GraphLegChangeMarker> out;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    std::vector<GraphLegChangeMarker> of_log = graph_leg_change_times(*logs[i].log, i, domain.start_ms, domain.end_ms);
    out.insert(out.end(), of_log.begin(), of_log.end());
  }
  // Needed even for a single log, because leg list order is not necessarily time order. Stability
  // keeps markers that compare equal in the order they were collected.
  std::stable_sort(out.begin(), out.end(), [](const GraphLegChangeMarker& a, const GraphLegChangeMarker& b) {
    return timed_marker_before({a.timestamp_ms, a.log_index, {}}, {b.timestamp_ms, b.log_index, {}});
  });
  return out;
}

std::vector<GraphManeuverMarker> collect_graph_maneuver_markers(std::span<const WindowLog> logs,
                                                                const GraphTimeDomain& domain) {
  std::vector<GraphManeuverMarker> out;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    std::vector<GraphManeuverMarker> of_log = graph_maneuver_markers_of_log(*logs[i].log, i, domain);
    std::move(of_log.begin(), of_log.end(), std::back_inserter(out));
  }
  // The type takes part in the comparison because one log can have a tack and a gybe at the same
  // time.
  std::stable_sort(out.begin(), out.end(), [](const GraphManeuverMarker& a, const GraphManeuverMarker& b) {
    return timed_marker_before({a.timestamp_ms, a.log_index, a.maneuver_type},
                               {b.timestamp_ms, b.log_index, b.maneuver_type});
  });
  return out;
}

std::vector<GraphStartEventMarker> collect_graph_start_event_markers(const ResidentSession& session,
                                                                     const GraphTimeDomain& domain) {
  std::vector<GraphStartEventMarker> out;
  for (const LinesProjectionRow& row : session.lines.projection.rows) {
    // The finite check has to be there: a NaN time would pass both range comparisons.
    if (!std::isfinite(row.ts_ms) || row.ts_ms < domain.start_ms || row.ts_ms > domain.end_ms) continue;
    const std::optional<std::string_view> type = line_event_marker_type(row.kind, row.side);
    if (!type) continue;
    // The marker is active when at least one slot uses the row.
    out.push_back({row.row_id, std::string(*type), row.ts_ms, !row.using_slots.empty()});
  }
  // std::sort is not stable, so ties on time are settled by type and then by event id. The strong
  // order ranks all doubles, placing -0 before +0.
  std::sort(out.begin(), out.end(), [](const GraphStartEventMarker& a, const GraphStartEventMarker& b) {
    if (const auto order = std::strong_order(a.timestamp_ms, b.timestamp_ms); order != 0) return order < 0;
    if (a.event_type != b.event_type) return a.event_type < b.event_type;
    return a.event_id < b.event_id;
  });
  return out;
}

}  // namespace bw::core

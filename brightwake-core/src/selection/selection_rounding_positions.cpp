// Where a rounding happened along the wind: the gate detection the leg calculation stored with the
// log, else the boat's own position at the change row.
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/small_routines.h"
#include "brightwake/core/selection/selection_rounding.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/core/text/ascii.h"

namespace bw::core {

namespace {

// Finds the position along the wind and the time for a rounding candidate. The gate detection
// annotation is tried first: an event must have a recognised side and an assignment for this log,
// and must agree with the candidate in race and legs. If no event yields a finite position, the
// boat's x and y at the change row are projected instead. Both paths end in gate_position, which
// rejects values that are not finite. This is the annotation key that is looked up.
constexpr std::string_view kGateDetectionKey = "gateDetection";

// Returns the first annotation with the key. The pointer refers into the log, so it is valid only
// while the log's annotations stay unchanged.
const json::Value* gate_detection_of(const ResidentLog& log) {
  for (const PortableAnnotation& a : log.annotations) {
    if (a.key == kGateDetectionKey) return &a.value;
  }
  return nullptr;
}

std::optional<double> number_of(const json::Value* v) {
  double d = 0;
  if (v == nullptr || !v->is_number() || !v->to_double(d)) return std::nullopt;
  return d;
}

// "windward" for upwind then downwind, "leeward" for the reverse; letters compared without case.
std::optional<std::string_view> gate_side(const json::Value& event) {
  const json::Value* prev = event.find("prevLegKind");
  const json::Value* next = event.find("nextLegKind");
  // Both kinds must be strings, because as_string is called on them next.
  if (prev == nullptr || next == nullptr || !prev->is_string() || !next->is_string()) return std::nullopt;
  const std::string p = ascii_lower(prev->as_string()), n = ascii_lower(next->as_string());
  if (p == "upwind" && n == "downwind") return "windward";
  if (p == "downwind" && n == "upwind") return "leeward";
  return std::nullopt;
}

// The row of the assignment's apex: its index when inside the log, else the row whose time lies
// nearest to the apex (or cluster) time, the earliest on a tie.
std::optional<std::uint64_t> apex_row(const json::Value& assignment, const json::Value& event, const ResidentLog& log) {
  // The index is accepted only as an unsigned number below the log length. Any other value falls
  // through to the search by time rather than failing.
  if (const json::Value* idx = assignment.find("apexIdx"); idx != nullptr && idx->is_unsigned() && idx->as_unsigned() < log.length) {
    return idx->as_unsigned();
  }
  // The assignment's own apex time takes precedence; the event's cluster time serves only when
  // that is not a number.
  std::optional<double> target = number_of(assignment.find("apexTs"));
  if (!target) target = number_of(event.find("clusterTs"));
  if (!target) return std::nullopt;
  const SelectionColumn ts = SelectionColumn::of(log, "ts");
  std::optional<std::uint64_t> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::uint64_t r = 0; r < log.length; ++r) {
    const std::optional<double> t = ts.at(r);
    if (!t) continue;
    const double d = std::fabs(*t - *target);
    // The strict comparison keeps the earlier row on a tie: for target 15 and times 10 and 20, the
    // row with 10 stays.
    if (!best || d < best_distance) {
      best = r;
      best_distance = d;
    }
  }
  return best;
}

// Copies of apex.x and apex.y, each when present; none without an apex.
std::optional<json::Value> apex_point(const json::Value& assignment) {
  const json::Value* apex = assignment.find("apex");
  if (apex == nullptr) return std::nullopt;
  json::Object point;
  // An apex that is not an object still yields a point, only an empty one, which differs from
  // having no apex at all.
  if (apex->is_object()) {
    for (std::string_view key : {"x", "y"}) {
      if (const json::Value* v = apex->find(key)) point.insert(std::string(key), *v);
    }
  }
  return json::Value(std::move(point));
}

std::optional<double> gate_position(const json::Value& event, std::optional<std::string_view> side, double wind_deg,
                                    const json::Value* point) {
  const std::optional<double> y = gate_position_along_wind(event, side, wind_deg, point);
  if (!y || !std::isfinite(*y)) return std::nullopt;
  return y;
}

// Walks the events in stored order and returns the first usable position. An event that fails a
// test is skipped, so a malformed entry does not hide a later good one.
std::optional<double> position_from_gates(const json::Value& document, const ResidentLog& log,
                                          const SelectionRoundingCandidate& c, double wind_deg) {
  const json::Value* events = document.is_object() ? document.find("events") : nullptr;
  if (events == nullptr || !events->is_array()) return std::nullopt;
  const RaceKeyReader race(log);
  for (const json::Value& event : events->as_array()) {
    if (!event.is_object()) continue;
    const std::optional<std::string_view> side = gate_side(event);
    if (!side) continue;
    const json::Value* assignments = event.find("assignments");
    if (assignments == nullptr || !assignments->is_array()) continue;
    const json::Value* assignment = nullptr;
    for (const json::Value& a : assignments->as_array()) {
      const json::Value* id = a.is_object() ? a.find("logId") : nullptr;
      // The first assignment with this log's id is the only one tried for the event.
      if (id != nullptr && id->is_string() && id->as_string() == log.log_id) {
        assignment = &a;
        break;
      }
    }
    if (assignment == nullptr) continue;
    std::optional<std::string> apex_race;
    // The race is read from the log at the apex row when possible; the assignment's raceKey is
    // passed along as the fallback text.
    if (const std::optional<std::uint64_t> row = apex_row(*assignment, event, log)) {
      if (const std::optional<double> n = race.at(*row)) apex_race = number_text(round_half_away(*n));
    }
    const json::Value* race_key = assignment->find("raceKey");
    const std::optional<std::string_view> fallback =
        race_key != nullptr && race_key->is_string() ? std::optional<std::string_view>(race_key->as_string()) : std::nullopt;
    if (!leg_texts_match(apex_race ? std::optional<std::string_view>(*apex_race) : std::nullopt, fallback, c.race_id)) {
      continue;
    }
    const std::optional<double> prev_leg = number_of(assignment->find("prevLegNo"));
    const std::optional<double> next_leg = number_of(assignment->find("nextLegNo"));
    // Candidate legs are already rounded, so the stored numbers are rounded too before the exact
    // comparison. A candidate across an offset leg must match its outer legs, such as 1 and 3.
    if (!prev_leg || !next_leg || round_half_away(*prev_leg) != c.from_leg || round_half_away(*next_leg) != c.to_leg) {
      continue;
    }
    // Held in a local variable because the call below takes a pointer to the value inside it.
    const std::optional<json::Value> apex = apex_point(*assignment);
    // A match without a finite position does not end the loop; a later event may still supply one.
    if (auto y = gate_position(event, side, wind_deg, apex ? &*apex : nullptr)) return y;
  }
  return std::nullopt;
}

}  // namespace

// t is in milliseconds and s in seconds, so t = 1000 and s = 5 search from 1000 to 6000. Only the
// first range is returned, even when the window holds several.
std::optional<RowRange> first_rows_in_window(const ResidentLog& log, double t, double s) {
  const RowRanges rows = rows_in_time_range(log, t, t + s * kMsPerSecond);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::optional<RoundingPosition> resolve_rounding_position(const SelectionRequest& request,
                                                          const std::vector<ResolvedSelectionLog>& logs,
                                                          const SelectionRoundingCandidate& candidate) {
  const ResolvedSelectionLog* resolved = nullptr;
  for (const ResolvedSelectionLog& l : logs) {
    if (l.handle == candidate.handle) {
      resolved = &l;
      break;
    }
  }
  // The candidate's handle must be among the resolved logs, so pass the same list that the
  // candidates were found in.
  if (resolved == nullptr) return std::nullopt;
  const ResidentLog& log = *resolved->log;
  std::optional<double> y;
  if (const json::Value* document = gate_detection_of(log)) {
    y = position_from_gates(*document, log, candidate, request.wind_angle_deg);
  }
  // Uses change_row, the first leg change, rather than rounding_row; the two differ when an offset
  // leg was crossed. Both coordinates are needed.
  if (!y) {
    const std::optional<double> x = column_value_at_row(log, "x", candidate.change_row);
    const std::optional<double> yy = column_value_at_row(log, "y", candidate.change_row);
    if (!x || !yy) return std::nullopt;
    json::Object point;
    point.insert("x", json::Value(*x));
    point.insert("y", json::Value(*yy));
    const json::Value p(std::move(point));
    // The empty event and absent side bring in no gate data, leaving the boat's point and the wind
    // angle as the inputs.
    y = gate_position(json::Value(json::Object{}), std::nullopt, request.wind_angle_deg, &p);
    if (!y) return std::nullopt;
  }
  const std::optional<double> ts = column_value_at_row(log, "ts", candidate.change_row);
  // The time comes from the change row even when the position came from the gates, so a row
  // without a time gives no result.
  if (!ts) return std::nullopt;
  return RoundingPosition{*y, *ts, resolved->request_log->log_id};
}

}  // namespace bw::core

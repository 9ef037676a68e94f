// Leg runs from the per-row leg columns in one pass, then the roundings: gate events of the log's
// "gateDetection" annotation, and upwind-downwind turns between contiguous runs of one race.
#include "brightwake/core/windows/track/overlays/track_leg_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/small_routines.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/windows/track/request/track_session_inputs.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Rounds before printing because "%.0f" normally sends ties to the even number: 2.5 must read "3",
// not "2". The buffer holds the longest finite double, 309 digits with a sign and the terminator.
std::string leg_number_text(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", round_half_away(value));
  return text;
}

// Takes the row's race value, then the fallback number, then "all". Runs and gate roundings both
// build their race keys here, so the keys can be compared as text.
std::string race_label_at(const ResidentColumn* race, std::uint64_t row, std::optional<std::int32_t> fallback) {
  if (race != nullptr) {
    if (const auto v = value_at(*race, row)) return leg_number_text(*v);
  }
  if (fallback) return format_i32_decimal(*fallback);
  return "all";
}

namespace {

// An "upwindleg" value no larger than this gives a reach no direction.
constexpr double kUpwindFlagEpsilon = 1e-9;

// The order of the keys is their priority. Blank keys are skipped, so an empty key from the caller
// falls through to the built-in names.
const ResidentColumn* first_resolved(const ResidentLog& log, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (trim(key).empty()) continue;
    if (const ResidentColumn* c = resolve_value_column(log, key, std::nullopt)) return c;
  }
  return nullptr;
}

std::uint32_t start_row_of(std::uint64_t row) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(row, kTrackLegRowLimit)); }
// Turns the last row of a run into an exclusive end, so row 9 gives 10. Capping before the
// addition keeps the result within kTrackLegRowLimit.
std::uint32_t end_row_of(std::uint64_t row) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(row, kTrackLegRowLimit - 1) + 1);
}

// Borrowed columns of one log, null where the log has none. Without ts, leg or kind there are no
// runs; upwind and race are optional.
struct LegColumns {
  const ResidentColumn* ts = nullptr;
  const ResidentColumn* leg = nullptr;
  const ResidentColumn* kind = nullptr;
  const ResidentColumn* upwind = nullptr;
  const ResidentColumn* race = nullptr;
};


// The text views string literals from row_kind, so it stays valid after the row is done. An empty
// sign means the row has no upwind or downwind direction.
struct RowKind {
  std::string_view text;
  std::optional<double> sign;
};

// A code outside -1 to 3 gives no kind, which makes leg_runs close the open run at that row.
std::optional<RowKind> row_kind(std::int32_t code, std::optional<double> upwind) {
  switch (code) {
    case -1: return RowKind{"downwind", -1.0};
    case 0: return RowKind{"prestart", std::nullopt};
    case 1: return RowKind{"upwind", 1.0};
    // A reach takes its direction from the upwind flag alone: -0.5 gives -1, 0.5 gives 1, and 0 or
    // a missing flag gives none.
    case 2: {
      std::optional<double> sign;
      if (upwind && std::fabs(*upwind) > kUpwindFlagEpsilon) sign = *upwind < 0 ? -1.0 : 1.0;
      return RowKind{"reach", sign};
    }
    case 3: return RowKind{"offset", std::nullopt};
    default: return std::nullopt;
  }
}

// Keeps one run open while race, leg and kind stay the same. If rows 0 to 4 and 6 to 9 are upwind
// on leg 1 and row 5 has no time, the result is two runs, [0, 5) and [6, 10).
std::vector<TrackLegRun> leg_runs(const ResidentLog& log, const LegColumns& c, std::optional<double> race_start) {
  std::vector<TrackLegRun> runs;
  if (c.ts == nullptr || c.leg == nullptr || c.kind == nullptr) return runs;
  std::optional<TrackLegRun> open;
  for (std::uint64_t row = 0; row < log.length; ++row) {
    const auto ts = value_at(*c.ts, row), leg = value_at(*c.leg, row), code = value_at(*c.kind, row);
    std::optional<RowKind> kind;
    if (ts && leg && code) {
      kind = row_kind(saturating_i32(round_half_away(*code)), c.upwind ? value_at(*c.upwind, row) : std::nullopt);
    }
    // A row that cannot be classified ends the run instead of being bridged. Runs therefore hold
    // no gaps, and the transition search can detect one by comparing a run's start with the
    // previous end.
    if (!kind) {
      if (open) runs.push_back(std::move(*open));
      // Moving the value out leaves the optional engaged; without the reset a later row would
      // extend or push the emptied run.
      open.reset();
      continue;
    }
    std::string race_key = race_label_at(c.race, row, log.metadata.race_number);
    // The race is part of the label because leg numbers repeat between races: race 2, leg 3
    // becomes "2|3".
    std::string label = race_key + "|" + leg_number_text(*leg);
    if (open && open->race_key == race_key && open->leg_label == label && open->kind == kind->text) {
      open->end_row = end_row_of(row);
      open->end_ts = *ts;
      // The run keeps a direction only while its rows agree. Once cleared it stays empty, even if
      // later rows return to the first direction.
      if (open->direction_sign && open->direction_sign != kind->sign) open->direction_sign.reset();
      continue;
    }
    if (open) runs.push_back(std::move(*open));
    open = TrackLegRun{kind->sign, *ts, *ts, race_start, std::string(kind->text), std::move(race_key), std::move(label),
                       start_row_of(row), end_row_of(row)};
  }
  if (open) runs.push_back(std::move(*open));
  return runs;
}

// Accepts null so that the result of a member lookup can be passed straight in; a missing,
// non-numeric or non-finite member reads as absent.
std::optional<double> finite_member(const json::Value* value) {
  double v = 0;
  if (value == nullptr || !value->to_double(v) || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The row whose time is nearest the target, the earliest on ties.
std::optional<std::uint64_t> nearest_row_in_time(const ResidentLog& log, const ResidentColumn* ts, double target) {
  if (ts == nullptr) return std::nullopt;
  std::optional<std::uint64_t> best;
  double best_distance = kInf;
  for (std::uint64_t row = 0; row < log.length; ++row) {
    const auto t = value_at(*ts, row);
    if (!t) continue;
    const double distance = std::fabs(*t - target);
    // The strict comparison keeps the earlier row on a tie.
    if (distance < best_distance) {
      best_distance = distance;
      best = row;
    }
  }
  return best;
}

// Accepts an unsigned number or a non-negative whole float and caps it at the last row: 120 in a
// log of 100 rows gives 99. A negative or fractional index gives nothing, and the caller then
// searches by time.
std::optional<std::uint64_t> apex_index(const json::Value* assignment, std::uint64_t row_count) {
  const json::Value* idx = assignment ? assignment->find("apexIdx") : nullptr;
  if (idx == nullptr || row_count == 0) return std::nullopt;
  if (idx->is_unsigned()) return std::min(idx->as_unsigned(), row_count - 1);
  // Infinity equals its own truncation, so the finite test is still needed.
  if (idx->is_float() && idx->as_float() >= 0 && std::trunc(idx->as_float()) == idx->as_float() &&
      std::isfinite(idx->as_float())) {
    return static_cast<std::uint64_t>(std::min(idx->as_float(), static_cast<double>(row_count - 1)));
  }
  return std::nullopt;
}

// Runs are in row order, so the last match is the nearest run that ended by the apex. With runs
// [0, 50) and [50, 90), apex 50 gives the first run here and the second in label_containing. Apex
// 60 gives the same pair, since the second run has not ended yet.
std::optional<std::string> label_before(const std::vector<TrackLegRun>& runs, std::uint64_t apex) {
  std::optional<std::string> label;
  for (const TrackLegRun& run : runs) {
    if (run.end_row <= apex) label = run.leg_label;
  }
  return label;
}

std::optional<std::string> label_containing(const std::vector<TrackLegRun>& runs, std::uint64_t apex) {
  for (const TrackLegRun& run : runs) {
    if (run.start_row <= apex && apex < run.end_row) return run.leg_label;
  }
  return std::nullopt;
}

// Used when an event has no apex row to read the race from. Numeric text is normalised, so "2.0"
// becomes "2" and matches the keys of the runs; other text is kept as written, and blank text
// falls back to the log's race number.
std::optional<std::string> event_race_key(const ResidentLog& log, const json::Value& event) {
  const json::Value* key = event.find("raceKey");
  if (key != nullptr && key->is_string() && !trim(key->as_string()).empty()) {
    const auto number = parse_decimal_number(key->as_string());
    if (number && std::isfinite(*number)) return leg_number_text(*number);
    return key->as_string();
  }
  if (log.metadata.race_number) return format_i32_decimal(*log.metadata.race_number);
  return std::nullopt;
}

// Turns each gate event whose mark can be resolved into two sides, one for the leg before and one
// for the leg after, with the same event id and apex.
void append_gate_roundings(const ResidentLog& log, const LegColumns& c, const std::vector<TrackLegRun>& runs,
                           double wind_angle_deg, std::vector<TrackRoundingSide>& out) {
  const json::Value* events = nullptr;
  for (const PortableAnnotation& annotation : log.annotations) {
    if (annotation.key == kGateDetectionAnnotation) {
      events = annotation.value.find("events");
      // Only the first annotation with this key is read.
      break;
    }
  }
  if (events == nullptr || !events->is_array()) return;
  const json::Array& list = events->as_array();
  for (std::size_t n = 0; n < list.size(); ++n) {
    const json::Value& event = list[n];
    if (!event.is_object()) continue;
    const json::Value* id = event.find("eventId");
    // The stand-by id uses the position in the event list, which keeps it distinct between unnamed
    // events of one log.
    std::string event_id = id && id->is_string() && !trim(id->as_string()).empty()
                               ? id->as_string()
                               : log.log_id + ":gate:" + std::to_string(n);
    const json::Value* assignment = nullptr;
    if (const json::Value* all = event.find("assignments"); all && all->is_array()) {
      // An event can carry assignments for several logs; the first one naming this log supplies
      // the apex.
      for (const json::Value& a : all->as_array()) {
        const json::Value* owner = a.find("logId");
        if (owner && owner->is_string() && owner->as_string() == log.log_id) {
          assignment = &a;
          break;
        }
      }
    }
    const std::optional<double> assigned_ts = assignment ? finite_member(assignment->find("apexTs")) : std::nullopt;
    const std::optional<double> cluster_ts = finite_member(event.find("clusterTs"));
    // The row comes from apexIdx, then apexTs, then clusterTs, while the time below considers only
    // the last two. An event with apexIdx but no apexTs thus has its own row and the cluster's
    // time.
    std::optional<std::uint64_t> apex_row = apex_index(assignment, log.length);
    if (!apex_row && assigned_ts) apex_row = nearest_row_in_time(log, c.ts, *assigned_ts);
    if (!apex_row && cluster_ts) apex_row = nearest_row_in_time(log, c.ts, *cluster_ts);
    const std::optional<double> apex_ts = assigned_ts ? assigned_ts : cluster_ts;
    const std::optional<std::string> race_key =
        apex_row ? std::optional<std::string>(race_label_at(c.race, *apex_row, log.metadata.race_number)) : event_race_key(log, event);

    const auto kind_of = [&](std::string_view member) {
      const json::Value* v = event.find(member);
      return v && v->is_string() ? ascii_lower(v->as_string()) : std::string();
    };
    const std::string prev_kind = kind_of("prevLegKind"), next_kind = kind_of("nextLegKind");
    // The role stays empty unless the two kinds are opposite; the event is still handed to
    // resolve_rounding_mark.
    std::optional<std::string_view> role;
    if (prev_kind == "upwind" && next_kind == "downwind") role = "windward";
    if (prev_kind == "downwind" && next_kind == "upwind") role = "leeward";
    std::optional<json::Value> apex_point;
    if (assignment != nullptr) {
      json::Object point;
      if (const json::Value* apex = assignment->find("apex")) {
        if (const json::Value* x = apex->find("x")) point.insert("x", *x);
        if (const json::Value* y = apex->find("y")) point.insert("y", *y);
      }
      // With an assignment the point is passed on even if x or y is missing from it; a null
      // pointer means there was no assignment at all.
      apex_point = json::Value(std::move(point));
    }
    const auto mark = resolve_rounding_mark(event, role, wind_angle_deg, apex_point ? &*apex_point : nullptr);
    if (!mark) continue;

    std::optional<std::string> before, after;
    if (apex_row) {
      before = label_before(runs, *apex_row);
      after = label_containing(runs, *apex_row);
    }
    const std::string race_or_all = race_key.value_or("all");
    // Leg numbers stated by the event replace the labels found from the runs. Race "2" with
    // prevLegNo 3 gives "2|3", the form leg_runs uses.
    if (const auto prev = finite_member(event.find("prevLegNo"))) before = race_or_all + "|" + leg_number_text(*prev);
    if (const auto next = finite_member(event.find("nextLegNo"))) after = race_or_all + "|" + leg_number_text(*next);
    const std::optional<std::uint32_t> row32 =
        apex_row ? std::optional<std::uint32_t>(start_row_of(*apex_row)) : std::nullopt;
    TrackRoundingSide side{mark->value, apex_ts, std::move(event_id), mark->role, race_key,
                           std::move(before), row32, true, mark->favored_side_match};
    // Copied, not moved, because the second side reuses the remaining fields and changes only the
    // label and the before flag.
    out.push_back(side);
    side.leg_label = std::move(after);
    side.is_before = false;
    out.push_back(std::move(side));
  }
}

bool opposite_kinds(std::string_view a, std::string_view b) {
  return (a == "upwind" && b == "downwind") || (a == "downwind" && b == "upwind");
}

// Finds roundings that no gate event reported, by looking for a change between upwind and downwind
// in neighbouring runs. It must run after the gate roundings are in the list, since those decide
// which pairs are already known.
void append_transition_roundings(const ResidentLog& log, const std::vector<TrackLegRun>& runs, double wind_angle_deg,
                                 std::vector<TrackRoundingSide>& out) {
  std::set<TrackLegLabelPair> known;
  for (const TrackRoundingSide& entry : out) {
    // Both sides of a rounding describe the same pair, so starting from the before side looks it
    // up once.
    if (!entry.is_before) continue;
    if (auto pair = pair_rounding_leg_labels(out, entry)) known.insert(std::move(*pair));
  }
  const ResidentColumn* x = resolve_value_column(log, "x", std::nullopt);
  const ResidentColumn* y = resolve_value_column(log, "y", std::nullopt);
  const json::Value no_event{json::Object{}};
  std::vector<TrackRoundingSide> found;
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    const TrackLegRun& from = runs[i];
    if (from.kind != "upwind" && from.kind != "downwind") continue;
    std::size_t j = i + 1;
    // Offset legs between the two runs are stepped over as long as rows and race continue. For
    // upwind [0, 50), offset [50, 58) and downwind [58, 90), the rounding lies at row 58.
    while (j < runs.size() && runs[j].start_row == runs[j - 1].end_row && runs[j].race_key == from.race_key &&
           runs[j].kind == "offset") {
      ++j;
    }
    // The run after the offsets must also join without a gap and in the same race, or the turn
    // itself was not recorded.
    if (j >= runs.size() || runs[j].start_row != runs[j - 1].end_row || runs[j].race_key != from.race_key) continue;
    const TrackLegRun& to = runs[j];
    if (!opposite_kinds(from.kind, to.kind)) continue;
    // A pair needs two different labels; a change of kind within one leg number is not a rounding.
    if ((!from.leg_label && !to.leg_label) || from.leg_label == to.leg_label) continue;
    if (known.count(TrackLegLabelPair{from.leg_label, to.leg_label})) continue;
    const std::uint64_t apex = to.start_row;
    // The mark is placed from the boat's position at the first row of the new leg, so without
    // coordinates there is no rounding.
    if (apex >= log.length || x == nullptr || y == nullptr) continue;
    const auto ax = value_at(*x, apex), ay = value_at(*y, apex);
    if (!ax || !ay) continue;
    const std::string_view role = from.kind == "downwind" ? "leeward" : "windward";
    json::Object point;
    point.insert("x", json::Value(*ax));
    point.insert("y", json::Value(*ay));
    const json::Value apex_point(std::move(point));
    const auto mark = resolve_rounding_mark(no_event, role, wind_angle_deg, &apex_point);
    if (!mark) continue;
    // Built from the labels, so the same turn gets the same id on each call: "2|1" to "2|2" gives
    // "transition:2|1>2|2|windward".
    std::string event_id = "transition:" + from.leg_label.value_or("unknown") + ">" + to.leg_label.value_or("unknown") +
                           "|" + std::string(role);
    // The closing 2 is the unknown state of the favoured side, since no gate event tells which
    // side was better.
    TrackRoundingSide side{mark->value, to.start_ts, std::move(event_id), "transition", to.race_key,
                           from.leg_label, to.start_row, true, 2};
    found.push_back(side);
    side.leg_label = to.leg_label;
    side.is_before = false;
    found.push_back(std::move(side));
  }
  out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

}  // namespace

// Resolves the columns once, builds the runs, and adds roundings only when segment winners are
// active. The caller's keys for leg and kind are tried before the built-in names.
TrackLegContext collect_track_leg_runs(const ResidentLog& log, std::string_view leg_key, std::string_view kind_key,
                                       std::optional<double> start_time, double wind_angle_deg,
                                       bool segment_winners_active) {
  LegColumns c;
  c.ts = first_resolved(log, {"ts"});
  c.leg = first_resolved(log, {leg_key, "leg", "trk_leg_num_unk", "trk_leg_num", "sailgp_leg"});
  c.kind = first_resolved(log, {kind_key, "leg_kind", "sailgp_leg_kind"});
  c.upwind = first_resolved(log, {"upwindleg"});
  c.race = first_resolved(log, {"race", "sailgp_race", "trk_race_num_unk", "trk_race_num"});
  // A start time that is missing or not finite gives way to the log's own race start, which must
  // be finite too; otherwise the runs carry none.
  std::optional<double> race_start = start_time && std::isfinite(*start_time) ? start_time : std::nullopt;
  if (!race_start && log.metadata.race_start_time && std::isfinite(*log.metadata.race_start_time)) {
    race_start = log.metadata.race_start_time;
  }
  TrackLegContext context;
  context.runs = leg_runs(log, c, race_start);
  if (!segment_winners_active) return context;
  append_gate_roundings(log, c, context.runs, wind_angle_deg, context.roundings);
  append_transition_roundings(log, context.runs, wind_angle_deg, context.roundings);
  std::stable_sort(context.roundings.begin(), context.roundings.end(),
                   [](const TrackRoundingSide& a, const TrackRoundingSide& b) {
                     // Sides with a time come first, in time order. The two sides of one event
                     // share time and id, so the last comparison puts the before side directly
                     // ahead of the after side.
                     if (a.apex_ts.has_value() != b.apex_ts.has_value()) return a.apex_ts.has_value();
                     if (a.apex_ts && total_order_less(*a.apex_ts, *b.apex_ts)) return true;
                     if (a.apex_ts && total_order_less(*b.apex_ts, *a.apex_ts)) return false;
                     if (a.event_id != b.event_id) return a.event_id < b.event_id;
                     return a.is_before && !b.is_before;
                   });
  return context;
}

}  // namespace bw::core

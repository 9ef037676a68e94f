// Event and diagnostic objects of the maneuver dataset, measured on the resident columns.
#include "brightwake/core/session/maneuver_detection/maneuver_events.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "brightwake/core/maneuver_presentation/maneuvers_presentation.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// The same sign feeds both letter helpers, so +1 gives "L" with "P" and -1 gives "W" with "S".
// Zero gives an empty string in both.
std::string_view side_letter(std::int8_t sign) { return sign > 0 ? "L" : sign < 0 ? "W" : ""; }
std::string_view tack_letter(std::int8_t sign) { return sign > 0 ? "P" : sign < 0 ? "S" : ""; }

std::string_view axis_name(std::uint8_t axis) {
  switch (axis) {
    case 1: return "upwind";
    case 2: return "downwind";
    case 3: return "head_to_wind";
    case 4: return "dead_downwind";
    default: return "";
  }
}

// Only the gybe code is tested, so any other code is written as "tack".
std::string_view type_name(std::uint8_t type) { return type == kManeuverTypeGybe ? "gybe" : "tack"; }

// The result can be null when the log has no such column, so callers check it before reading or
// pass it to sample, which does.
const ResidentColumn* column_for(const ResidentLog& log, std::string_view key) {
  return resolve_value_column(log, key, std::nullopt);
}

// First row whose time is not (present and below t), or not (present and at most t) when `inclusive`.
std::uint64_t time_bound(const ResidentColumn& ts, std::uint64_t n, double t, bool inclusive) {
  // Binary search, so row times must not decrease. For times 0, 1000, 2000, 3000 and t = 2000 the
  // result is 2, or 3 when inclusive. It is n when every probed row lies below the bound.
  std::uint64_t lo = 0, hi = n;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const auto v = value_at(ts, mid);
    // A row without a time counts as not below t and moves the upper end down, so the search still
    // ends.
    if (v && (inclusive ? *v <= t : *v < t)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Reads a column at any time by linear interpolation between the two rows around it. With 10 at
// 1000 and 14 at 2000, t = 1250 gives f = 0.25 and a value of 11.
std::optional<double> sample(const ResidentColumn* ts, const ResidentColumn* values, std::uint64_t n, double t) {
  if (n == 0 || !std::isfinite(t) || ts == nullptr || values == nullptr) return std::nullopt;
  const std::uint64_t i = time_bound(*ts, n, t, false);
  // Outside the recorded span the first or last row's value is held rather than extrapolated.
  // These exits also keep i - 1 and i valid indexes below.
  if (i == 0) return value_at(*values, 0);
  if (i == n) return value_at(*values, n - 1);
  const auto ta = value_at(*ts, i - 1);
  const auto tb = value_at(*ts, i);
  if (!ta || !tb) return std::nullopt;
  const auto prev = value_at(*values, i - 1);
  const auto next = value_at(*values, i);
  // The time test keeps the divisor positive. An exact hit on row i gives f = 1 and so that row's
  // value.
  if (prev && next && *tb > *ta) {
    const double f = std::clamp((t - *ta) / (*tb - *ta), 0.0, 1.0);
    return *prev + (*next - *prev) * f;
  }
  // With a reading on only one side, that reading is used as it stands; with neither, the result
  // is empty.
  return prev ? prev : next;
}


}  // namespace

// The reason number is the index, so the order of this table and of the code table below must both
// stay in step with the numbers the detector stores.
std::string_view candidate_reason_key(std::uint8_t reason) {
  static constexpr std::string_view kKeys[] = {"keep",
                                               "lateral",
                                               "angle",
                                               "min_gap",
                                               "deduped_by_lateral",
                                               "gybe_disabled",
                                               "wrong_axis_head_to_wind",
                                               "wrong_axis_dead_downwind",
                                               "angle_axis_missing"};
  return reason < std::size(kKeys) ? kKeys[reason] : "unknown";
}

// "UNK" is returned for reason 8 and also for numbers past the table. Only the key tells them
// apart: "angle_axis_missing" against "unknown".
std::string_view candidate_reason_code(std::uint8_t reason) {
  static constexpr std::string_view kCodes[] = {"OK", "LAT", "ANG", "GAP", "DED", "OFF", "HTW", "DDW", "UNK"};
  return reason < std::size(kCodes) ? kCodes[reason] : "UNK";
}

// Keeps the key present whatever the value, so a reader cannot tell a measured zero from a NaN or
// infinity. Use insert_present_number where that difference matters.
void insert_number_or_zero(json::Object& object, std::string key, double value) {
  object.insert(std::move(key), json::Value(std::isfinite(value) ? value : 0.0));
}

// Leaves the key out for an empty or non-finite value, so absence means there is no measurement.
void insert_present_number(json::Object& object, std::string key, std::optional<double> value) {
  if (value && std::isfinite(*value)) object.insert(std::move(key), json::Value(*value));
}

// Writes a candidate whether it was kept or dropped. Numbers go through insert_number_or_zero, so
// their keys are present in each diagnostic; only the side and tack pairs can be missing.
json::Value candidate_diagnostic_to_value(const SideChangeCandidateRecord& r) {
  json::Object o;
  o.insert("type", json::Value(type_name(r.type_code)));
  insert_number_or_zero(o, "eventTs", r.event_ts);
  insert_number_or_zero(o, "htwTs", r.htw_ts);
  o.insert("sourceIndex", json::Value(r.source_index));
  insert_number_or_zero(o, "maneuverStartTs", r.maneuver_start_ts);
  insert_number_or_zero(o, "maneuverEndTs", r.maneuver_end_ts);
  insert_number_or_zero(o, "windowStartTs", r.window_start_ts);
  insert_number_or_zero(o, "windowEndTs", r.window_end_ts);
  // Sign 0 means no side is known, and the keys are left out instead of being written as empty
  // strings.
  if (r.from_side_sign != 0) {
    o.insert("fromSide", json::Value(side_letter(r.from_side_sign)));
    o.insert("fromTack", json::Value(tack_letter(r.from_side_sign)));
  }
  if (r.to_side_sign != 0) {
    o.insert("toSide", json::Value(side_letter(r.to_side_sign)));
    o.insert("toTack", json::Value(tack_letter(r.to_side_sign)));
  }
  o.insert("angleSource", json::Value("starboard"));
  insert_number_or_zero(o, "crossingAngleBeforeDeg", r.crossing_angle_before_deg);
  insert_number_or_zero(o, "crossingAngleAfterDeg", r.crossing_angle_after_deg);
  o.insert("axis", json::Value(axis_name(r.axis_code)));
  o.insert("status", json::Value(r.status_code == 1 ? "keep" : "drop"));
  o.insert("reasonKey", json::Value(candidate_reason_key(r.reason_code)));
  o.insert("reasonCode", json::Value(candidate_reason_code(r.reason_code)));
  const std::pair<const char*, double> lateral[] = {
      {"lateralBeforeM", r.lateral_before_m},           {"lateralAfterM", r.lateral_after_m},
      {"lateralTargetM", r.lateral_target_m},           {"lateralBeforePointTs", r.lateral_before_point_ts},
      {"lateralBeforePointX", r.lateral_before_point_x}, {"lateralBeforePointY", r.lateral_before_point_y},
      {"lateralAfterPointTs", r.lateral_after_point_ts}, {"lateralAfterPointX", r.lateral_after_point_x},
      {"lateralAfterPointY", r.lateral_after_point_y},   {"lateralCrossX", r.lateral_cross_x},
      {"lateralCrossY", r.lateral_cross_y},             {"lateralCrossWindDeg", r.lateral_cross_wind_deg},
      {"lateralBeforeRotX", r.lateral_before_rot_x},     {"lateralAfterRotX", r.lateral_after_rot_x},
      {"lateralCrossRotX", r.lateral_cross_rot_x}};
  // The array order is the order in which the keys are inserted, so moving an entry above changes
  // that sequence.
  for (const auto& [key, value] : lateral) insert_number_or_zero(o, key, value);
  return json::Value(std::move(o));
}

// Tallies dropped candidates by reason key. A kept record, one with reason 2 and a dropped one
// with reason 0 give angle 1 and unknown 1.
std::map<std::string, std::uint64_t> count_candidate_rejections(std::span<const SideChangeCandidateRecord> diagnostics) {
  std::map<std::string, std::uint64_t> counts;
  for (const SideChangeCandidateRecord& r : diagnostics) {
    if (r.status_code == 1) continue;
    const std::uint8_t reason = r.reason_code;
    // Reason 0 would map to "keep", which makes no sense as a rejection, so it is counted as
    // "unknown" together with numbers above 8.
    ++counts[std::string(reason >= 1 && reason <= 8 ? candidate_reason_key(reason) : "unknown")];
  }
  return counts;
}

// A missing time or value column gives an empty result, because sample checks both pointers.
std::optional<double> sample_column_at_ts(const ResidentLog& log, std::string_view key, double t) {
  return sample(column_for(log, "ts"), column_for(log, key), log.length, t);
}

// Reports a leg change between this row and the next. With leg 2 at row 10, leg 3 at row 11 and a
// non-zero gate at row 10, the point holds leg 2, the time of row 11 and the position of row 10.
std::optional<LegAdvancePoint> leg_advance_at(const ResidentLog& log, std::string_view leg_key,
                                              std::string_view gate_key, std::uint64_t row) {
  const ResidentColumn* legs = column_for(log, leg_key);
  const ResidentColumn* gate = column_for(log, gate_key);
  const ResidentColumn* ts = column_for(log, "ts");
  const ResidentColumn* x = column_for(log, "x");
  const ResidentColumn* y = column_for(log, "y");
  if (legs == nullptr || gate == nullptr || ts == nullptr || x == nullptr || y == nullptr) return std::nullopt;
  if (row >= log.length) return std::nullopt;
  const std::optional<double> here = value_at(*legs, row);
  if (!here) return std::nullopt;
  // Leg numbers are stored as doubles, so they are rounded half up before comparing: 1.9 and 2.1
  // both count as leg 2. The saturating conversion keeps huge values within the integer range.
  const std::int64_t leg = saturating_i64(std::floor(*here + 0.5));
  const std::optional<double> gate_value = value_at(*gate, row);
  if (!gate_value || *gate_value == 0) return std::nullopt;
  // The last row has no successor to compare with, so it cannot report an advance.
  if (row + 1 >= log.length) return std::nullopt;
  const std::optional<double> next = value_at(*legs, row + 1);
  // The maximum is tested first because leg + 1 would overflow a signed integer there. Only a step
  // of exactly one counts: 2 to 4, or 5 back to 1, gives nothing.
  if (!next || leg == std::numeric_limits<std::int64_t>::max() ||
      saturating_i64(std::floor(*next + 0.5)) != leg + 1) {
    return std::nullopt;
  }
  const std::optional<double> next_ts = value_at(*ts, row + 1);
  const std::optional<double> at_x = value_at(*x, row);
  const std::optional<double> at_y = value_at(*y, row);
  if (!next_ts || !at_x || !at_y) return std::nullopt;
  return LegAdvancePoint{leg, *next_ts, *at_x, *at_y};
}

// Returns the presentation object as a copy, so a caller can change its own without touching the
// cached one.
json::Value maneuver_type_spec(std::string_view type) {
  const auto written = [](std::string_view t) {
    json::Value presentation = maneuver_type_presentation_to_value(lookup_maneuver_type_presentation(t));
    // Transitions cross no wind axis.
    if (t == "h2h1" || t == "h1f" || t == "h2f") presentation.as_object().erase("crossLabel");
    return presentation;
  };
  // The built-in document never changes, so the detected types are written once per process.
  static const std::map<std::string, json::Value, std::less<>> detected = [&] {
    std::map<std::string, json::Value, std::less<>> m;
    for (std::string_view t : {"tack", "gybe", "h2h1", "h1f", "h2f", "roundup", "bearaway", "reachtodw"}) {
      m.emplace(std::string(t), written(t));
    }
    return m;
  }();
  if (const auto at = detected.find(type); at != detected.end()) return at->second;
  // A type outside the cached list, such as the empty one of an unknown transition code, is looked
  // up and built on each call.
  return written(type);
}

// Samples speed and "updistabs" at the maneuver and window bounds, then writes one event object. A
// missing column or reading drops the figures that depend on it, while the event itself is still
// returned.
json::Value measure_maneuver(const ResidentLog& log, const SideChangeCandidateRecord& c,
                             const ResidentSailGpInvertTiming* invert_timing, const SailGpInvertTimingRecord* invert) {
  const ResidentColumn* ts = column_for(log, "ts");
  const ResidentColumn* sog = column_for(log, "sog");
  const ResidentColumn* updist = column_for(log, "updistabs");
  const std::uint64_t n = log.length;
  const double ms = c.maneuver_start_ts, me = c.maneuver_end_ts, ws = c.window_start_ts, we = c.window_end_ts;
  const double ev = c.event_ts;
  json::Object values;

  const std::optional<double> entry_speed = sample(ts, sog, n, ms);
  std::optional<double> min_speed;
  // The minimum needs a finite, non-empty span; otherwise minSpeed is left out even when
  // entrySpeed is present.
  if (std::isfinite(ms) && std::isfinite(me) && ms < me && ts != nullptr && sog != nullptr) {
    double m = kInf;
    // The exclusive bound for the start and the inclusive one for the end make the loop cover rows
    // exactly at ms and at me.
    const std::uint64_t i1 = time_bound(*ts, n, me, true);
    for (std::uint64_t i = time_bound(*ts, n, ms, false); i < i1; ++i) {
      if (const auto v = value_at(*sog, i)) m = std::min(m, *v);
    }
    // The interpolated ends join the minimum because rows may miss the bounds. With rows at 1000
    // and 2000 and a maneuver from 1200 to 1800 the loop sees no row, and only these two samples
    // count.
    if (entry_speed) m = std::min(m, *entry_speed);
    if (const auto at_end = sample(ts, sog, n, me)) m = std::min(m, *at_end);
    // m is still infinite when no speed was read, and minSpeed then stays empty.
    if (std::isfinite(m)) min_speed = m;
  }
  insert_present_number(values, "entrySpeed", entry_speed);
  insert_present_number(values, "minSpeed", min_speed);

  const auto u0 = sample(ts, updist, n, ms);
  const auto u1 = sample(ts, updist, n, me);
  std::optional<double> updistm;
  // Net change over the maneuver, kept as the result unless the split at the event time below
  // replaces it.
  if (u0 && u1) updistm = std::fabs(*u1 - *u0);
  const auto uws = sample(ts, updist, n, ws);
  const auto uwe = sample(ts, updist, n, we);
  if (u0 && u1 && uws && uwe) {
    const double pre = (ms - ws) / 1000.0, man = (me - ms) / 1000.0, post = (we - me) / 1000.0;
    const double made = *u1 - *u0, before = *u0 - *uws, after = *uwe - *u1;
    // All three spans must be positive, since each is a divisor below. If a window edge coincides
    // with a maneuver edge, the whole group of rates is left out.
    if (std::isfinite(pre) && std::isfinite(man) && std::isfinite(post) && std::isfinite(pre + post) &&
        std::isfinite(made) && std::isfinite(before) && std::isfinite(after) && pre > 0 && man > 0 && post > 0 &&
        pre + post > 0) {
      // Distance before and after is pooled over the pooled time, so the longer side weighs more.
      // With 60 in 10 s before, 30 in 10 s after and 20 made in a 10 s maneuver, the benchmark is
      // 4.5 and lossm is 45 - 20 = 25.
      const double benchmark = (std::fabs(before) + std::fabs(after)) / (pre + post);
      insert_present_number(values, "prevmg", std::fabs(before) / pre);
      insert_present_number(values, "postvmg", std::fabs(after) / post);
      insert_present_number(values, "maneuvervmg", std::fabs(made) / man);
      insert_present_number(values, "benchmarkvmg", benchmark);
      // What the boat would have made at its straight-line VMG, less what it made.
      insert_present_number(values, "lossm", man * benchmark - std::fabs(made));
    }
  }
  // Splitting at the event keeps gains and losses from cancelling. Readings of 100, 130 and 110 at
  // start, event and end give 30 + 20 = 50 instead of the net 10. The event must lie strictly
  // inside the maneuver.
  if (u0 && u1 && ms < ev && ev < me) {
    if (const auto uev = sample(ts, updist, n, ev)) updistm = std::fabs(*u1 - *uev) + std::fabs(*uev - *u0);
  }
  insert_present_number(values, "updistm", updistm);
  insert_present_number(values, "crossingAngleBeforeDeg", c.crossing_angle_before_deg);
  insert_present_number(values, "crossingAngleAfterDeg", c.crossing_angle_after_deg);

  const std::string_view type = type_name(c.type_code);
  json::Object o;
  o.insert("type", json::Value(type));
  o.insert("family", json::Value("side_change"));
  // Signs +1 and -1 give "P->S"; a zero sign leaves its side of the arrow empty.
  o.insert("label", json::Value(std::string(tack_letter(c.from_side_sign)) + "->" + std::string(tack_letter(c.to_side_sign))));
  o.insert("eventTs", json::Value(c.event_ts));
  o.insert("htwTs", json::Value(c.event_ts));
  o.insert("sourceIndex", json::Value(c.source_index));
  o.insert("windowStartTs", json::Value(ws));
  o.insert("windowEndTs", json::Value(we));
  o.insert("maneuverStartTs", json::Value(ms));
  o.insert("maneuverEndTs", json::Value(me));
  o.insert("fromSide", json::Value(side_letter(c.from_side_sign)));
  o.insert("toSide", json::Value(side_letter(c.to_side_sign)));
  o.insert("fromTack", json::Value(tack_letter(c.from_side_sign)));
  o.insert("toTack", json::Value(tack_letter(c.to_side_sign)));
  o.insert("crossingAngleBeforeDeg", json::Value(c.crossing_angle_before_deg));
  o.insert("crossingAngleAfterDeg", json::Value(c.crossing_angle_after_deg));
  o.insert("typeSpec", maneuver_type_spec(type));
  // The per-log timing sources are written only together with a timing record for this maneuver,
  // so invert_timing without invert adds nothing.
  if (invert != nullptr) {
    if (invert_timing != nullptr) {
      o.insert("invertTwaSource", json::Value(invert_timing->invert_twa_source));
      o.insert("ca1Source", json::Value(invert_timing->ca1_source));
    }
    insert_present_number(o, "twaFlipTs", invert->twa_flip_ts);
    insert_present_number(o, "ca1FlipTs", invert->ca1_flip_ts);
    insert_present_number(o, "invertTimeSec", invert->invert_time_sec);
    insert_present_number(values, "invertTimeSec", invert->invert_time_sec);
  }
  // values is moved from here, so anything that belongs in it must be inserted above this line.
  // The speeds that follow come from locals and are unaffected.
  o.insert("values", json::Value(std::move(values)));
  insert_present_number(o, "entrySpeed", entry_speed);
  insert_present_number(o, "minSpeed", min_speed);
  insert_present_number(o, "entrySpeedKn", entry_speed);
  insert_present_number(o, "minSpeedKn", min_speed);
  return json::Value(std::move(o));
}

// Builds the event for a change of SailGP mode. Channel values are point samples at the event
// time, not figures over the window.
json::Value measure_sailgp_transition(const ResidentLog& log, const SailGpTransitionRecord& t) {
  // Both tables are indexed by the record's codes, so their order is fixed. Index 0 stands for no
  // type or no boundary, and codes past the end fall back to the same strings.
  static constexpr std::string_view kTypes[] = {"", "h2h1", "h1f", "h2f"};
  static constexpr std::string_view kBoundaries[] = {"none",   "rh400", "rh600", "rh900", "heel4",
                                                     "heel8", "heel15", "rh700", "heel9"};
  const auto mode_label = [](std::int32_t mode) -> std::string_view {
    return mode == kSailGpModeH2 ? "H2" : mode == kSailGpModeH1 ? "H1" : mode == kSailGpModeF ? "F" : "?";
  };
  const std::string_view type = t.type_code < std::size(kTypes) ? kTypes[t.type_code] : "";
  const std::string label = std::string(mode_label(t.mode_from)) + "->" + std::string(mode_label(t.mode_to));
  json::Object values;
  values.insert("modeFrom", json::Value(t.mode_from));
  values.insert("modeTo", json::Value(t.mode_to));
  for (const char* channel : {"sog", "twa_sgp_deg", "vmg", "sailgpmode", "length_rh_lw_mm", "angle_ca1_deg",
                              "angle_ca2_deg", "angle_ca3_deg", "angle_ca4_deg"}) {
    // Channels the log lacks are skipped, so the set of keys in values varies from log to log.
    insert_present_number(values, channel, sample_column_at_ts(log, channel, t.event_ts));
  }
  auto heel = sample_column_at_ts(log, "heel", t.event_ts);
  // The second column name is tried when the first gives no finite reading at this instant, not
  // only when its column is absent. Pitch follows the same rule.
  if (!heel || !std::isfinite(*heel)) heel = sample_column_at_ts(log, "heel_deg", t.event_ts);
  insert_present_number(values, "heel", heel);
  auto pitch = sample_column_at_ts(log, "pitch", t.event_ts);
  if (!pitch || !std::isfinite(*pitch)) pitch = sample_column_at_ts(log, "pitch_deg", t.event_ts);
  insert_present_number(values, "pitch", pitch);

  json::Object o;
  o.insert("type", json::Value(type));
  o.insert("family", json::Value("sailgp_transition"));
  o.insert("label", json::Value(label));
  o.insert("transitionLabel", json::Value(label));
  o.insert("eventTs", json::Value(t.event_ts));
  o.insert("htwTs", json::Value(t.event_ts));
  o.insert("sourceIndex", json::Value(t.source_index));
  o.insert("candidateTs", json::Value(t.candidate_ts));
  o.insert("modeFrom", json::Value(t.mode_from));
  o.insert("modeTo", json::Value(t.mode_to));
  o.insert("boundaryKey", json::Value(t.boundary_code < std::size(kBoundaries) ? kBoundaries[t.boundary_code] : "none"));
  o.insert("windowStartTs", json::Value(t.window_start_ts));
  o.insert("windowEndTs", json::Value(t.window_end_ts));
  // A transition has no separate maneuver span, so its window serves as both, and readers of the
  // maneuver bounds, such as the interval projection, find them filled.
  o.insert("maneuverStartTs", json::Value(t.window_start_ts));
  o.insert("maneuverEndTs", json::Value(t.window_end_ts));
  o.insert("synthesized", json::Value(t.synthesized));
  o.insert("nativeStatus", json::Value(t.status_code == 1 ? "keep" : "drop"));
  o.insert("nativeReasonKey", json::Value(sailgp_transition_reason_name(t.reason_code)));
  o.insert("preUnstableMs", json::Value(t.pre_unstable_ms));
  o.insert("firstViolationTs", json::Value(t.first_violation_ts));
  o.insert("typeSpec", maneuver_type_spec(type));
  o.insert("values", json::Value(std::move(values)));
  return json::Value(std::move(o));
}

// A bare crossing with no measurements. It carries htwTs but no eventTs, so maneuver_event_time
// takes its time from htwTs.
json::Value wind_cross_event(const SideChangeCandidateRecord& c) {
  json::Object o;
  o.insert("type", json::Value("wind_cross"));
  o.insert("htwTs", json::Value(c.event_ts));
  o.insert("fromSide", json::Value(side_letter(c.from_side_sign)));
  o.insert("toSide", json::Value(side_letter(c.to_side_sign)));
  o.insert("fromTack", json::Value(tack_letter(c.from_side_sign)));
  o.insert("toTack", json::Value(tack_letter(c.to_side_sign)));
  return json::Value(std::move(o));
}

}  // namespace bw::core

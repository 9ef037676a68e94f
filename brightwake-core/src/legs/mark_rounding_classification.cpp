// Gate classification of a rounding cluster, and the leg and metadata member readers.
#include "brightwake/core/legs/mark_rounding_classification.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/legs/gate_cluster_records.h"
#include "brightwake/core/maneuver/maneuver_roundings.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// The marks of a gate lie at least this many mean boat lengths apart.
constexpr double kGateSpacingBoatLengths = 3;
// Lower bound on any spacing worked out from boat lengths or the option: a result of 0.6 m is
// raised to 1 m. The fallback spacing does not pass through it.
constexpr double kMinGateSpacingM = 1;
// Spacing of a cluster whose boat lengths and option give nothing usable.
constexpr double kFallbackGateSpacingM = 18;
// Below this cross distance the bias angle is undefined.
constexpr double kMinCrossDistanceM = 1e-6;
// The three weights add up to 1 and each is multiplied by a share capped at 1, so the confidence
// tops out at 1. Change one and the others must move with it.
constexpr double kBoatCountWeight = 0.2;
constexpr double kTurnWeight = 0.35;
constexpr double kSpanWeight = 0.45;
// Each of these three values is the point where its share of the confidence is full; anything
// above it earns nothing more.
constexpr double kBoatsForFullCount = 4;
constexpr double kTurnForFullScoreDeg = 90;
constexpr double kSpanForFullScoreSpacings = 1.5;

// `gate_mark_json`: the chosen candidate of one side.
struct GateMark {
  // gate_mark_json fills this struct by position, so the members must stay in the order of its
  // value list. Swapping two of the doubles would still compile and would mix up the coordinates.
  std::string source_log_id;
  std::uint64_t source_apex_idx = 0;
  double source_apex_ts = 0;
  double x = 0;
  double y = 0;
  double lat = 0;
  double lon = 0;

  static const json::RecordSpec& json_record() {
    using json::field;
    using R = GateMark;
    static const json::RecordSpec record_spec("GateMark", {
                                                              field("sourceLogId", &R::source_log_id),
                                                              field("sourceApexIdx", &R::source_apex_idx),
                                                              field("sourceApexTs", &R::source_apex_ts),
                                                              field("x", &R::x),
                                                              field("y", &R::y),
                                                              field("lat", &R::lat),
                                                              field("lon", &R::lon),
                                                          });
    return record_spec;
  }
};

GateMark gate_mark_json(const GateRoundingCandidate& k) {
  return {k.log_id, k.row_index, k.ts, k.x, k.y, k.lat, k.lon};
}

// `GateEvent`: the windward form adds the two geometry members.
struct GateEvent {
  std::string event_id;
  std::string race_key;
  double cluster_ts = 0;
  std::string prev_leg_kind;
  std::string next_leg_kind;
  double confidence = 0;
  // classify_mark_roundings leaves this at its default, because a cluster that fails a test gives
  // no event at all instead of an event with a reason.
  json::Value rejection_reason;
  double min_gate_spacing_m = 0;
  double mark_distance_m = 0;
  double gate_span_m = 0;
  double bias_meters = 0;
  // Stays empty when the two marks lie almost exactly in line with the wind. Unlike the two
  // geometry members, it has no omit_when_absent.
  std::optional<double> bias_angle_deg;
  std::string favored_side;
  std::uint64_t mark_count = 2;
  GateMark port_mark;
  GateMark starboard_mark;
  std::vector<GateMemberRow> assignments;
  // Set for windward gates only; omit_when_absent keeps both members out of the leeward form.
  std::optional<std::string> geometry_source;
  std::optional<bool> geometry_unresolved;

  static const json::RecordSpec& json_record() {
    using json::field;
    using R = GateEvent;
    static const json::RecordSpec record_spec(
        "GateEvent", {
                         field("eventId", &R::event_id),
                         field("raceKey", &R::race_key),
                         field("clusterTs", &R::cluster_ts),
                         field("prevLegKind", &R::prev_leg_kind),
                         field("nextLegKind", &R::next_leg_kind),
                         field("confidence", &R::confidence),
                         field("rejectionReason", &R::rejection_reason),
                         field("minGateSpacingM", &R::min_gate_spacing_m),
                         field("markDistanceM", &R::mark_distance_m),
                         field("gateSpanM", &R::gate_span_m),
                         field("biasMeters", &R::bias_meters),
                         field("biasAngleDeg", &R::bias_angle_deg),
                         field("favoredSide", &R::favored_side),
                         field("markCount", &R::mark_count),
                         field("portMark", &R::port_mark),
                         field("starboardMark", &R::starboard_mark),
                         field("assignments", &R::assignments),
                         field("geometrySource", &R::geometry_source).omit_when_absent(),
                         field("geometryUnresolved", &R::geometry_unresolved).omit_when_absent(),
                     });
    return record_spec;
  }
};

// The side must not be empty, since the sum is divided by its size. classify_mark_roundings makes
// sure of that by returning early when either turn direction has no candidate.
double mean_of(std::span<const GateRoundingCandidate> side, double GateRoundingCandidate::*member) {
  double sum = 0;
  for (const GateRoundingCandidate& k : side) sum += k.*member;
  return sum / static_cast<double>(side.size());
}

// Takes the larger of three mean boat lengths and the requested minimum. A mean length of 7 m
// gives 21 m, and an option of 25 raises that to 25. A missing or non-finite option counts as 0.
// If the mean is NaN the comparison fails and the option is taken; if that is 0 too, the 18 m
// fallback applies.
double effective_gate_spacing(std::span<const GateRoundingCandidate> all, const GateOptions& options) {
  const double f = kGateSpacingBoatLengths * mean_of(all, &GateRoundingCandidate::boat_length_m);
  const double g =
      options.min_gate_spacing_m && std::isfinite(*options.min_gate_spacing_m) ? *options.min_gate_spacing_m : 0;
  const double m = f > g ? f : g;
  return std::isfinite(m) && m != 0 ? std::max(m, kMinGateSpacingM) : kFallbackGateSpacingM;
}

}  // namespace

// Absent members and values of other types all become the empty text, so a caller cannot tell them
// apart from an empty string.
std::string json_string_or_number_text(const json::Value* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->as_string();
  if (value->is_number()) return json::to_compact(*value);
  return {};
}

// Numbers are taken directly and strings are parsed as decimals. Whatever the source, a non-finite
// result counts as no number, so callers need not test for NaN or infinity.
std::optional<double> json_finite_number(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<double> number;
  if (double d = 0; value->to_double(d)) {
    number = d;
  } else if (value->is_string()) {
    number = parse_decimal_number(value->as_string());
  }
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// The second name is read only when the first yields no finite number. With neither usable the
// result is 0, which looks the same as a genuine row 0.
std::uint64_t json_row_index(const json::Value& object, std::string_view first, std::string_view second) {
  std::optional<double> number = json_finite_number(object.find(first));
  if (!number) number = json_finite_number(object.find(second));
  if (!number) return 0;
  return saturating_u64(round_half_away(*number));
}

std::string leg_kind_of(const json::Value& leg) { return normalize_leg_kind(json_string_or_number_text(leg.find("kind"))); }

// Each run of other characters becomes one hyphen, and hyphens at the ends are cut: "Race 3 / Day
// 2" gives "race-3-day-2".
std::string gate_race_slug(std::string_view race_key) {
  std::string slug;
  for (char c : to_lower(race_key)) {
    if (is_ascii_alnum(c)) {
      slug.push_back(c);
    } else if (slug.empty() || slug.back() != '-') {
      slug.push_back('-');
    }
  }
  const std::size_t first = slug.find_first_not_of('-');
  // A key that is empty or has no letter or digit leaves nothing to trim, and this return also
  // keeps npos out of the substr call below.
  if (first == std::string::npos) return "race";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

// Prefers the candidate furthest upwind, then the one furthest out on its own side, then the
// largest turn in either direction, then the smallest log id. The side must not be empty, because
// the result of min_element is dereferenced.
GateRoundingCandidate pick_gate_mark(std::span<const GateRoundingCandidate> side, bool starboard) {
  // The first of the smallest under this order is what a stable sort would put first.
  const auto before = [starboard](const GateRoundingCandidate& a, const GateRoundingCandidate& b) {
    if (const int c = compare_total(b.upwind_m, a.upwind_m); c != 0) return c < 0;
    // The outer end of the gate differs by side: the starboard mark wants the greatest crosswind
    // value and the port mark the smallest, hence the swapped arguments.
    if (const int c = starboard ? compare_total(b.crosswind_m, a.crosswind_m) : compare_total(a.crosswind_m, b.crosswind_m);
        c != 0) {
      return c < 0;
    }
    if (const int c = compare_total(std::fabs(b.turn_deg), std::fabs(a.turn_deg)); c != 0) return c < 0;
    return a.log_id < b.log_id;
  };
  return *std::min_element(side.begin(), side.end(), before);
}

std::optional<json::Value> classify_mark_roundings(std::string_view race_key,
                                                   std::span<const GateRoundingCandidate> candidates, double wind_deg,
                                                   const GateOptions& options, bool windward) {
  std::vector<GateRoundingCandidate> positive, negative;
  for (const GateRoundingCandidate& k : candidates) {
    // A candidate with a turn of exactly 0 joins neither group and can never be a mark, yet it
    // still counts in the spacing, the mean time, the boat count and the assignments.
    if (k.turn_deg > 0) positive.push_back(k);
    if (k.turn_deg < 0) negative.push_back(k);
  }
  if (positive.empty() || negative.empty()) return std::nullopt;
  const double spacing = effective_gate_spacing(candidates, options);
  const double cp = mean_of(positive, &GateRoundingCandidate::crosswind_m);
  const double cn = mean_of(negative, &GateRoundingCandidate::crosswind_m);
  // The first distance test compares the mean crosswind positions of the two groups, before any
  // single mark is picked.
  if (std::fabs(cp - cn) < spacing) return std::nullopt;
  // At a windward gate the positive turns must lie on the port side, at the lower crosswind value.
  // A leeward gate accepts either arrangement and takes its sides from the positions alone.
  if (windward && !(cp < cn)) return std::nullopt;
  const bool positive_is_starboard = cp >= cn;
  const GateRoundingCandidate starboard = pick_gate_mark(positive_is_starboard ? positive : negative, true);
  const GateRoundingCandidate port = pick_gate_mark(positive_is_starboard ? negative : positive, false);
  const double dx = starboard.x - port.x;
  const double dy = starboard.y - port.y;
  const double span = std::hypot(dx, dy);
  // Group means can be far enough apart while the two picked marks are not. With a spacing of 21
  // m, means 24 m apart pass the first test, but picked marks 15 m apart are turned down here.
  if (span < spacing) return std::nullopt;

  // Into [0, 360): a wind a hair below north is 0, whose sine is exactly 0.
  const double theta = norm360(wind_deg) * kDegToRad;
  // Splits the port-to-starboard vector into a part along the wind and a part across it. With wind
  // 0, dx 30 and dy 3, the bias is 3 m and the cross distance 30 m, which gives a bias angle of
  // about 5.7 degrees.
  const double bias = dx * std::sin(theta) + dy * std::cos(theta);
  const double cross = std::fabs(dx * std::cos(theta) - dy * std::sin(theta));
  const double n = static_cast<double>(candidates.size());
  const double t = round_half_away(mean_of(candidates, &GateRoundingCandidate::ts));
  double turn_sum = 0;
  for (const GateRoundingCandidate& k : candidates) turn_sum += std::fabs(k.turn_deg);

  GateEvent e;
  e.event_id = gate_race_slug(race_key) + (windward ? "-ww-gate-" : "-lw-gate-") +
               std::to_string(t > 0 ? saturating_u64(t) : std::uint64_t{0});
  e.race_key = std::string(race_key);
  e.cluster_ts = t;
  e.prev_leg_kind = windward ? "upwind" : "downwind";
  e.next_leg_kind = windward ? "downwind" : "upwind";
  // Example: 2 boats, a mean turn of 90 degrees, a spacing of 21 m and a span of 31.5 m give 0.2 *
  // 0.5 + 0.35 * 1 + 0.45 * 1 = 0.90.
  const double confidence =
      kBoatCountWeight * std::min(n / kBoatsForFullCount, 1.0) +
      kTurnWeight * std::min(turn_sum / n / kTurnForFullScoreDeg, 1.0) +
      kSpanWeight * std::min(span / std::max(kSpanForFullScoreSpacings * spacing, 1.0), 1.0);
  e.confidence = std::clamp(confidence, 0.0, 1.0);
  e.min_gate_spacing_m = spacing;
  e.mark_distance_m = span;
  e.gate_span_m = span;
  // Stored without its sign; favored_side carries the direction, and the bias angle keeps the
  // sign.
  e.bias_meters = std::fabs(bias);
  if (cross > kMinCrossDistanceM) e.bias_angle_deg = std::atan2(bias, cross) * kRadToDeg;
  // Starboard is favoured when its mark lies further upwind. A bias of exactly 0 reads as port.
  e.favored_side = bias > 0 ? "starboard" : "port";
  e.port_mark = gate_mark_json(port);
  e.starboard_mark = gate_mark_json(starboard);
  e.assignments = gate_member_rows(candidates, positive_is_starboard);
  if (windward) {
    e.geometry_source = "track_rounding_apices";
    e.geometry_unresolved = true;
  }
  return json::contract_to_value(e);
}

}  // namespace bw::core

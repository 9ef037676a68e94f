// Reach-start first marks.
#include "brightwake/core/legs/reach_start_marks.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <numbers>
#include <string>

#include "brightwake/core/legs/extreme_row.h"
#include "brightwake/core/legs/leg_segmentation.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The start reach runs this many degrees to port of the wind.
constexpr double kReachBearingOffsetDeg = 40;
// The first mark is estimated from each boat's first two minutes after the start.
constexpr double kEstimateWindowMs = 120000;
// The boats round the first mark within this time of the start.
constexpr double kRoundingWindowMs = 300000;
// Relative bearings closer to the wind line than this do not set the side.
constexpr double kBearingDeadBandDeg = 1e-9;
// Compared after trimming and without regard to ASCII case.
constexpr std::string_view kReachingStartRaceType = "WW/LW Reaching Start";

double rad(double deg) { return deg * std::numbers::pi / 180.0; }

// [0, 360) then above 180 minus 360.
double signed_deg(double deg) {
  // Result lies above -180 and up to 180: 270 becomes -90, while 180 stays 180.
  const double d = remainder360(deg);
  return d > 180 ? d - 360 : d;
}

struct MarkPoint {
  double x = 0;
  double y = 0;
};

// Looks for an override of this very race first and falls back to one for "all". The pointer
// refers into the caller's list, which must outlive it.
const ManualReachStartM1Override* chosen_override(const std::vector<ManualReachStartM1Override>& overrides,
                                                  const std::string& race_label) {
  std::vector<const ManualReachStartM1Override*> usable;
  for (const ManualReachStartM1Override& o : overrides) {
    if (std::isfinite(o.x) && std::isfinite(o.y)) usable.push_back(&o);
  }
  // Newest first, with undated overrides last. The sort is stable, so overrides of equal rank keep
  // the order in which they were given.
  std::stable_sort(usable.begin(), usable.end(), [](const auto* a, const auto* b) {
    if (!a->updated_ts || !b->updated_ts) return a->updated_ts.has_value() && !b->updated_ts.has_value();
    return *a->updated_ts > *b->updated_ts;
  });
  // Two separate passes put the race match above the date: an older override for this race beats a
  // newer one for "all".
  for (const auto* o : usable) {
    if (o->race_key == race_label) return o;
  }
  for (const auto* o : usable) {
    if (o->race_key == "all") return o;
  }
  return nullptr;
}

json::Value mark_object(const MarkPoint& m, const std::string& race_key, const ManualReachStartM1Override* manual) {
  json::Object out;
  out.insert("manual", manual != nullptr);
  out.insert("raceKey", race_key);
  out.insert("source", std::string(manual != nullptr ? "manual" : "auto"));
  out.insert("x", m.x);
  out.insert("y", m.y);
  // Only manual marks have this member; without a target time it holds a default value instead of
  // being left out.
  if (manual != nullptr) out.insert("ts", manual->target_ts ? json::Value(*manual->target_ts) : json::Value());
  return out;
}

// The boat's furthest point along the bearing (sin, cos) within two minutes of its start sample.
// Every later sample timed inside the window counts: one without a time is passed over, it does
// not end the walk.
std::optional<ExtremeRow> farthest_point_along_bearing(const PreparedLegLog& log, std::size_t start, double sin_theta,
                                                       double cos_theta) {
  // The caller must have checked that the log has x and y, and that start is a row of ts.
  const std::span<const double> ts = log.ts.span();
  const std::span<const double> x = log.x->span();
  const std::span<const double> y = log.y->span();
  if (!std::isfinite(ts[start])) return std::nullopt;
  const double window_end = ts[start] + kEstimateWindowMs;
  std::optional<ExtremeRow> best;
  for (std::size_t i = start; i < ts.size(); ++i) {
    if (!(ts[i] <= window_end)) continue;
    if (i >= x.size() || i >= y.size() || !std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    // The length of the position vector along the bearing, measured from the coordinate origin and
    // not from the boat's start.
    const double projection = y[i] * cos_theta + x[i] * sin_theta;
    // With equal projections the later sample wins.
    if (!best || std::strong_order(projection, best->projection) >= 0) best = ExtremeRow{projection, x[i], y[i]};
  }
  return best;
}

// The first sample after the start where the boat crosses the wind line through the mark.
std::optional<std::size_t> rounding_of(const PreparedLegLog& log, std::size_t q, const MarkPoint& m, double wind_deg) {
  const std::span<const double> ts = log.ts.span();
  const std::span<const double> x = log.x->span();
  const std::span<const double> y = log.y->span();
  const double window_end = ts[q] + kRoundingWindowMs;
  std::optional<double> previous;
  // Unlike the estimate above, this walk stops at the first time beyond the window. A NaN time
  // does not compare as later, so it does not stop the walk.
  for (std::size_t i = q; i < ts.size() && !(ts[i] > window_end); ++i) {
    if (i >= x.size() || i >= y.size() || !std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    const double bearing = std::atan2(x[i] - m.x, y[i] - m.y) * 180.0 / std::numbers::pi;
    // The bearing in 0 ... 360 before the wind comes off: a boat right on the wind line then reads +0,
    // on the side it came from, where a bearing taken into -180 ... 180 first could give -0.
    const double w = signed_deg(remainder360(bearing) - wind_deg);
    // A change of sign means the boat went from one side of the line to the other: -3 degrees
    // followed by 2 is a crossing. The line runs both ways through the mark, so 179 followed by
    // -179 counts too.
    if (previous && std::signbit(w) != std::signbit(*previous)) return i;
    // A sample practically on the line does not replace the remembered side, so the next clear
    // sample is compared with the last clear one.
    if (std::fabs(w) > kBearingDeadBandDeg) previous = w;
  }
  return std::nullopt;
}

// Makes the rows from the start through the rounding a reach, then rewrites the later legs as
// alternating codes that begin with downwind. Where the old codes run A, A, B, B, A, the new ones
// are downwind twice, its negative twice, then downwind.
void relabel_after_rounding(PreparedLegLog& log, std::size_t q, std::size_t rounding) {
  std::vector<double>& kinds = log.leg_kind;
  std::vector<double>& flags = log.upwindleg;
  for (std::size_t j = q; j <= rounding && j < kinds.size(); ++j) kinds[j] = kLegKindReach;
  for (std::size_t j = q; j <= rounding && j < flags.size(); ++j) flags[j] = kLegKindReach;
  if (rounding + 1 < kinds.size()) {
    double reference = kinds[rounding + 1];
    double code = kLegKindDownwind;
    for (std::size_t j = rounding + 1; j < kinds.size(); ++j) {
      // Read before the row is overwritten: leg changes are found by comparing old codes with old
      // codes, never with the new ones.
      const double original = kinds[j];
      // Rows with no usable leg code keep their value and leave both the reference and the current
      // code alone.
      if (!std::isfinite(original) || round_half_away(original) == 0) continue;
      if (round_half_away(original) != round_half_away(reference)) {
        code = -code;
        reference = original;
      }
      kinds[j] = code;
      if (j < flags.size()) flags[j] = code;
    }
  }
  // Must come last, since the leg numbers are derived from the rewritten kinds.
  log.leg = number_legs(kinds, {});
}

}  // namespace

// Each candidate holds the log's position in the list and its first row at or after the race
// start. The positions are valid only while the list keeps its order.
std::vector<ReachStartCandidate> reach_start_candidates(const std::vector<PreparedLegLog>& logs) {
  std::vector<ReachStartCandidate> out;
  for (std::size_t k = 0; k < logs.size(); ++k) {
    const PreparedLegLog& log = logs[k];
    if (log.uses_sail_gp_source_legs || !ascii_iequals(trim(log.race_type), kReachingStartRaceType) ||
        !log.race_start_time || !std::isfinite(*log.race_start_time)) {
      continue;
    }
    const double start = *log.race_start_time;
    // The binary search relies on ascending times. A log that ends before the race start has no
    // such row and gives no candidate.
    const auto at = std::partition_point(log.ts.begin(), log.ts.end(), [&](double t) { return t < start; });
    if (at != log.ts.end()) out.push_back({k, static_cast<std::size_t>(at - log.ts.begin())});
  }
  return out;
}

void detect_reach_start_marks(std::vector<PreparedLegLog>& logs, double wind_deg,
                              const std::vector<ManualReachStartM1Override>& overrides) {
  // Boats of one fleet share one mark. Grouping goes by fleet_key, while the override lookup and
  // the automatic label use the race_key of the group's first log.
  std::map<std::string, std::vector<ReachStartCandidate>> groups;
  for (const ReachStartCandidate& c : reach_start_candidates(logs)) groups[logs[c.log].fleet_key].push_back(c);
  // With the wind at 0 the bearing is -40 degrees, that is 320, with a sine of about -0.64 and a
  // cosine of about 0.77.
  const double theta = rad(wind_deg - kReachBearingOffsetDeg);
  const double s = std::sin(theta), c = std::cos(theta);
  for (const auto& [fleet_key, members] : groups) {
    const std::string race_label = logs[members.front().log].race_key;
    const ManualReachStartM1Override* manual = chosen_override(overrides, race_label);
    std::optional<MarkPoint> mark;
    if (manual != nullptr) {
      mark = MarkPoint{manual->x, manual->y};
    } else {
      std::optional<ExtremeRow> nearest;
      for (const ReachStartCandidate& m : members) {
        const PreparedLegLog& log = logs[m.log];
        if (!log.x || !log.y) continue;
        const std::optional<ExtremeRow> far = farthest_point_along_bearing(log, m.start, s, c);
        // Takes the smallest of the boats' furthest points. With projections of 410, 395 and 430
        // the mark goes to the boat at 395, so a single boat that sails on too far does not push
        // it out.
        if (far && (!nearest || total_order_less(far->projection, nearest->projection))) nearest = far;
      }
      if (nearest) mark = MarkPoint{nearest->x, nearest->y};
    }
    // Without an override or any usable track, the group's logs are left entirely as they were.
    if (!mark) continue;
    // An override keeps its own race key here, so the stored key can be "all".
    const json::Value object = mark_object(*mark, manual != nullptr ? manual->race_key : race_label, manual);
    for (const ReachStartCandidate& m : members) {
      PreparedLegLog& log = logs[m.log];
      // Set before the track test, so a log without coordinates still carries the fleet's mark;
      // only its legs stay unchanged.
      log.reach_start = object;
      if (!log.x || !log.y) continue;
      const std::optional<std::size_t> rounding = rounding_of(log, m.start, *mark, wind_deg);
      if (rounding && *rounding > m.start) relabel_after_rounding(log, m.start, *rounding);
    }
  }
}

CoreSessionMutationRequest build_reach_start_annotation_mutation(std::uint64_t log_handle,
                                                                 const std::optional<json::Value>& slot) {
  // An empty slot still produces a mutation, carrying a default value for the annotation.
  return wind_annotation_mutation(log_handle, "reachStartM1", slot.value_or(json::Value()));
}

}  // namespace bw::core

// Loop reaches: each boat's reach found geometrically in the wind frame, kept where the fleet agrees.
#include "brightwake/core/legs/loop_reaches.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>

#include "brightwake/core/legs/leg_segmentation.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Samples this far before and after a candidate show how the boat arrives and leaves.
constexpr double kReachWindowMs = 15000;
// A candidate lies at least this long after the rounding (or before the end).
constexpr double kMinCandidateGapMs = 12000;
// Change of the upwind coordinate that marks an upwind or downwind stretch within a window.
constexpr double kWindowRunM = 25;
// Candidates within this distance of the fleet's median reach end agree.
constexpr double kReachEndClusterM = 200;
// A boat without its own candidate passes this close to the fleet's reach ends.
constexpr double kClosestApproachM = 250;
// Final-reach candidates within this distance of the fleet's median turn agree.
constexpr double kFinalTurnClusterM = 150;
// Weights for a candidate's score, where lower is better. Each one multiplies the slope of a
// stretch away from its ideal direction, so a perfectly square turn scores 0. The wind-aligned
// window gets the full weight of 1, which makes it dominate the choice.
constexpr double kScoreArrive = 0.25;
constexpr double kScoreLeave = 1;
constexpr double kScoreReach = 0.15;

struct ReachPoint {
  double u = 0;
  double v = 0;
};

double point_distance(const ReachPoint& a, const ReachPoint& b) { return std::hypot(a.u - b.u, a.v - b.v); }

// One log in the wind frame: u across the wind, v towards it.
struct WindFrameLog {
  // Index into the full logs vector, not the position within the group that the candidates' member
  // field holds.
  std::size_t log = 0;
  // Borrowed from the prepared log, so the logs vector must not be resized while a frame is in
  // use.
  const ColumnRows* ts = nullptr;
  std::vector<ReachPoint> p;
  std::vector<bool> valid;

  // Last sample at least one window earlier than i, never below lo. The binary search relies on
  // ascending times. Near lo the window shrinks, so callers check that the result is still less
  // than i.
  std::size_t before(std::size_t i, std::size_t lo) const {
    const double limit = (*ts)[i] - kReachWindowMs;
    const auto at = std::partition_point(ts->begin(), ts->end(), [&](double t) { return t <= limit; });
    const std::size_t last = at == ts->begin() ? 0 : static_cast<std::size_t>(at - ts->begin()) - 1;
    return std::max(lo, last);
  }
  // Mirror of before(): first sample at least one window later than i, capped at hi. When no
  // sample is that late the search yields the vector's size, and the cap brings it back to hi.
  std::size_t after(std::size_t i, std::size_t hi) const {
    const double limit = (*ts)[i] + kReachWindowMs;
    const auto at = std::partition_point(ts->begin(), ts->end(), [&](double t) { return t < limit; });
    return std::min(hi, static_cast<std::size_t>(at - ts->begin()));
  }
  // Also rejects indices past the frame, which can be shorter than leg_kind. The range test must
  // come first.
  bool ok(std::size_t i) const { return i < valid.size() && valid[i]; }
};

// Rotates x and y by the wind angle. At 0 degrees u is x and v is y; at 90 degrees u is -y and v
// is x, so v grows towards the side the wind angle points to.
WindFrameLog wind_frame(const PreparedLegLog& log, std::size_t index, double wind_deg) {
  WindFrameLog out;
  out.log = index;
  out.ts = &log.ts;
  const double w = wind_deg * std::numbers::pi / 180.0;
  const double c = std::cos(w), s = std::sin(w);
  // A log without x or y gets an empty frame, so ok() is false for each index and the searches
  // find nothing.
  const std::size_t n = std::min({log.ts.size(), log.x ? log.x->size() : 0, log.y ? log.y->size() : 0});
  out.p.resize(n);
  out.valid.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = (*log.x)[i], y = (*log.y)[i];
    out.p[i] = {x * c - y * s, x * s + y * c};
    out.valid[i] = std::isfinite(x) && std::isfinite(y) && std::isfinite(log.ts[i]);
  }
  return out;
}

struct ReachCandidate {
  std::size_t member = 0;  // position in the group
  // The point on which the fleet has to agree: where the reach ends for a windward visit, but
  // where it begins for a final reach.
  ReachPoint end;
  std::size_t start = 0;
  std::size_t stop = 0;  // exclusive
  double score = 0;
};

void keep_best_candidate(std::optional<ReachCandidate>& best, ReachCandidate c) {
  // The strict comparison keeps the earliest of equally scored candidates.
  if (!best || c.score < best->score) best = c;
}

// Looks for a reach that follows the rounding: the boat crosses the wind from j to i, then bears
// away downwind. Samples j up to but not including i become the reach.
std::optional<ReachCandidate> forward_search(const WindFrameLog& f, std::size_t member, const LoopWindwardVisit& visit,
                                        double L) {
  const std::span<const double> ts = f.ts->span();
  const std::size_t j = visit.rounding, l = visit.downwind_end;
  // Guards the two subtractions below, which would wrap around on zero.
  if (l == 0 || ts.empty()) return std::nullopt;
  const std::size_t h = std::min(l - 1, ts.size() - 1);
  if (!(j + 2 < h) || !f.ok(j)) return std::nullopt;
  const ReachPoint pj = f.p[j];
  std::optional<ReachCandidate> best;
  for (std::size_t i = j + 1; i < h; ++i) {
    // The window after i must fit inside the downwind stretch. Times ascend, so no later i can
    // qualify either.
    if (ts[i] > ts[h] - kReachWindowMs) break;
    if (!(ts[i] - ts[j] >= kMinCandidateGapMs)) continue;
    const std::size_t a = f.before(i, j), b = f.after(i, h);
    if (!(a < i && i < b) || !f.ok(i) || !f.ok(a) || !f.ok(b)) continue;
    const ReachPoint pi = f.p[i], pa = f.p[a], pb = f.p[b];
    // With L = 100, a reach 80 across and 60 down is 100 long and passes here, but fails the next
    // test because 80 is less than 1.4 * 60 = 84. One 90 across and 45 down passes both.
    if (!(point_distance(pj, pi) >= L) || !(std::fabs(pi.u - pj.u) >= 0.7 * L)) continue;
    if (!(std::fabs(pi.u - pj.u) >= 1.4 * std::fabs(pi.v - pj.v)) ||
        !(std::fabs(pi.u - pa.u) >= 1.4 * std::fabs(pi.v - pa.v))) {
      continue;
    }
    // After the turn v must fall by more than 25 m with little sideways movement: for a 40 m drop,
    // at most 26 m across.
    if (!(pb.v - pi.v < -kWindowRunM) || !(std::fabs(pb.u - pi.u) <= 0.65 * std::fabs(pb.v - pi.v))) continue;
    // Example: arriving 50 across and 5 down gives 0.25 * 0.1, leaving 10 across and 50 down gives
    // 1 * 0.2, and a whole reach of 200 across and 20 down gives 0.15 * 0.1, in total 0.24.
    const double score = kScoreArrive * std::fabs((pi.v - pa.v) / (pi.u - pa.u)) +
                         kScoreLeave * std::fabs((pb.u - pi.u) / (pb.v - pi.v)) +
                         kScoreReach * std::fabs((pi.v - pj.v) / (pi.u - pj.u));
    keep_best_candidate(best, {member, pi, j, i, score});
  }
  return best;
}

// Covers the opposite order: the boat climbs upwind to i, reaches across to j and turns downwind
// there. The end is therefore fixed at j, and only the start of the reach is searched.
std::optional<ReachCandidate> backward_search(const WindFrameLog& f, std::size_t member, const LoopWindwardVisit& visit,
                                         double L) {
  const std::span<const double> ts = f.ts->span();
  const std::size_t k = visit.first_upwind, j = visit.rounding, l = visit.downwind_end;
  if (!(j + 2 < l) || !(k + 2 < j) || !f.ok(j)) return std::nullopt;
  const ReachPoint pj = f.p[j];
  const double limit = ts[j] + kReachWindowMs;
  const auto at = std::partition_point(ts.begin(), ts.end(), [&](double t) { return t < limit; });
  // Same window rule as after(), applied to the rounding itself. The departure from j is shared by
  // all candidates, so it is tested once before the loop.
  const std::size_t b0 = std::min(l - 1, static_cast<std::size_t>(at - ts.begin()));
  if (!f.ok(b0)) return std::nullopt;
  const ReachPoint pb0 = f.p[b0];
  if (!(pb0.v - pj.v < -kWindowRunM) || !(std::fabs(pb0.u - pj.u) <= 0.65 * std::fabs(pb0.v - pj.v))) {
    return std::nullopt;
  }
  std::optional<ReachCandidate> best;
  for (std::size_t i = k; i < j; ++i) {
    if (!(ts[j] - ts[i] >= kMinCandidateGapMs)) continue;
    const std::size_t a = f.before(i, k), b = f.after(i, j);
    if (!(a < i && i < b) || !f.ok(i) || !f.ok(a) || !f.ok(b)) continue;
    const ReachPoint pi = f.p[i], pa = f.p[a], pb = f.p[b];
    if (!(point_distance(pi, pj) >= L)) continue;
    if (!(std::fabs(pj.u - pi.u) >= 0.7 * L) || !(std::fabs(pj.u - pi.u) >= 1.4 * std::fabs(pj.v - pi.v))) continue;
    // Signed on purpose: the boat must have gained at least 25 m to windward before i, not merely
    // moved along the wind axis.
    if (!(pi.v - pa.v >= kWindowRunM) || !(std::fabs(pi.u - pa.u) <= 0.65 * (pi.v - pa.v))) continue;
    if (!(std::fabs(pb.u - pi.u) >= 1.4 * std::fabs(pb.v - pi.v))) continue;
    // The full weight goes to the upwind window before i here, since that is the wind-aligned side
    // of this turn.
    const double score = kScoreArrive * std::fabs((pb.v - pi.v) / (pb.u - pi.u)) +
                         kScoreLeave * std::fabs((pi.u - pa.u) / (pi.v - pa.v)) +
                         kScoreReach * std::fabs((pj.v - pi.v) / (pj.u - pi.u));
    keep_best_candidate(best, {member, pj, i, j, score});
  }
  return best;
}

struct FinalRun {
  std::size_t member = 0;
  std::size_t first = 0;  // d: first sample of the last downwind run
  std::size_t last = 0;   // e: last sample with a finite kind
};

// Finds the last downwind run and the log's last classified sample. Other kinds may lie between
// them. The two points must be at least L apart for the boat to count in the final vote.
std::optional<FinalRun> final_run(const PreparedLegLog& log, const WindFrameLog& f, std::size_t member, double L) {
  const std::vector<double>& kinds = log.leg_kind;
  std::optional<std::size_t> e;
  for (std::size_t i = kinds.size(); i-- > 0;) {
    if (std::isfinite(kinds[i])) {
      e = i;
      break;
    }
  }
  if (!e) return std::nullopt;
  std::optional<std::size_t> down;
  for (std::size_t i = *e + 1; i-- > 0;) {
    if (round_half_away(kinds[i]) == -1) {
      down = i;
      break;
    }
  }
  if (!down) return std::nullopt;
  std::size_t d = *down;
  while (d > 0 && round_half_away(kinds[d - 1]) == -1) --d;
  if (!f.ok(d) || !f.ok(*e) || !(point_distance(f.p[d], f.p[*e]) >= L)) return std::nullopt;
  return FinalRun{member, d, *e};
}

// Looks for a downwind run from d that turns at i into a reach lasting to e. The limits across the
// wind are looser than in the windward searches, 0.8 instead of 1.4, so a more slanted last reach
// is accepted.
std::optional<ReachCandidate> final_search(const WindFrameLog& f, const FinalRun& run, double L) {
  const std::span<const double> ts = f.ts->span();
  const std::size_t d = run.first, e = run.last;
  if (!(d + 2 < e) || !f.ok(d) || !f.ok(e)) return std::nullopt;
  const ReachPoint pd = f.p[d], pe = f.p[e];
  std::optional<ReachCandidate> best;
  for (std::size_t i = d + 1; i < e; ++i) {
    if (!(ts[e] - ts[i] >= kMinCandidateGapMs)) continue;
    const std::size_t a = f.before(i, d), b = f.after(i, e);
    if (!(a < i && i < b) || !f.ok(i) || !f.ok(a) || !f.ok(b)) continue;
    const ReachPoint pi = f.p[i], pa = f.p[a], pb = f.p[b];
    if (!(pi.v - pd.v < -L) || !(std::fabs(pi.u - pd.u) <= 0.7 * std::fabs(pi.v - pd.v))) continue;
    if (!(point_distance(pi, pe) >= L) || !(std::fabs(pe.u - pi.u) >= 0.7 * L)) continue;
    if (!(pi.v - pa.v < -kWindowRunM) || !(std::fabs(pi.u - pa.u) <= 0.7 * std::fabs(pi.v - pa.v))) continue;
    if (!(std::fabs(pe.u - pi.u) >= 0.8 * std::fabs(pe.v - pi.v)) ||
        !(std::fabs(pb.u - pi.u) >= 0.8 * std::fabs(pb.v - pi.v))) {
      continue;
    }
    const double score = kScoreArrive * std::fabs((pb.v - pi.v) / (pb.u - pi.u)) +
                         kScoreLeave * std::fabs((pi.u - pa.u) / (pi.v - pa.v)) +
                         kScoreReach * std::fabs((pe.v - pi.v) / (pe.u - pi.u));
    // The stored point is the turn, not the finish, and e + 1 makes the exclusive stop include the
    // last classified sample.
    keep_best_candidate(best, {run.member, pi, i, e + 1, score});
  }
  return best;
}

// Needs at least one value, because n - 1 would wrap around on an empty vector; the majority
// checks ensure this. For four values it averages indices 2 and 1, for five it uses index 2 twice.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end(), total_order_less);
  const std::size_t n = values.size();
  return (values[n / 2] + values[(n - 1) / 2]) / 2;
}

// Takes each axis separately, so the result may be a place no boat visited: (0, 0), (10, 100) and
// (20, 10) give (10, 10). One stray boat hardly moves it.
ReachPoint median_point(const std::vector<ReachPoint>& points) {
  std::vector<double> u, v;
  for (const ReachPoint& p : points) {
    u.push_back(p.u);
    v.push_back(p.v);
  }
  return {median(std::move(u)), median(std::move(v))};
}

// Writes both vectors, each bounded by its own length, over the half-open range from start to
// stop.
void mark_reach(PreparedLegLog& log, std::size_t start, std::size_t stop) {
  for (std::size_t i = start; i < stop && i < log.leg_kind.size(); ++i) log.leg_kind[i] = kLegKindReach;
  for (std::size_t i = start; i < stop && i < log.upwindleg.size(); ++i) log.upwindleg[i] = kLegKindReach;
}

// The majority rule: more than half of `total` must agree.
bool majority(std::size_t agreeing, std::size_t total) { return 2 * agreeing > total; }

// Handles one fleet in two passes: first the reaches around each windward visit, then the final
// reach. Boats are compared by visit number, the first visit of one with the first of another.
void mark_group(std::vector<PreparedLegLog>& logs, const std::vector<std::size_t>& group, double wind_deg, double L) {
  std::vector<WindFrameLog> frames;
  std::vector<std::vector<LoopWindwardVisit>> visits;
  std::size_t most = 0;
  for (std::size_t k : group) {
    frames.push_back(wind_frame(logs[k], k, wind_deg));
    // Visits are collected before anything is marked, so their indices do not shift when marking
    // overwrites leg_kind.
    visits.push_back(loop_windward_visits(logs[k].leg_kind));
    most = std::max(most, visits.back().size());
  }
  for (std::size_t m = 0; m < most; ++m) {
    std::vector<std::size_t> visiting;
    std::vector<ReachCandidate> found;
    for (std::size_t g = 0; g < group.size(); ++g) {
      if (visits[g].size() <= m) continue;
      visiting.push_back(g);
      std::optional<ReachCandidate> c = forward_search(frames[g], g, visits[g][m], L);
      if (!c) c = backward_search(frames[g], g, visits[g][m], L);
      if (c) found.push_back(*c);
    }
    // Both votes count against all boats that made this visit, not just those with a candidate.
    // With K = 5 and three candidates, all three must lie near the median; with K = 4, two are not
    // enough.
    const std::size_t K = visiting.size();
    if (found.empty() || !majority(found.size(), K)) continue;
    std::vector<ReachPoint> ends;
    for (const ReachCandidate& c : found) ends.push_back(c.end);
    const ReachPoint B = median_point(ends);
    std::vector<ReachCandidate> agreeing;
    for (const ReachCandidate& c : found) {
      if (point_distance(c.end, B) <= kReachEndClusterM) agreeing.push_back(c);
    }
    if (!majority(agreeing.size(), K)) continue;
    std::vector<ReachPoint> starts;
    for (const ReachCandidate& c : agreeing) starts.push_back(frames[c.member].p[c.start]);
    const ReachPoint A = median_point(starts);
    for (std::size_t g : visiting) {
      const WindFrameLog& f = frames[g];
      std::optional<std::pair<std::size_t, std::size_t>> reach;
      const auto own = std::find_if(agreeing.begin(), agreeing.end(), [&](const ReachCandidate& c) { return c.member == g; });
      if (own != agreeing.end()) {
        reach = std::pair{own->start, own->stop};
      } else {
        // No agreeing candidate of its own, either because none was found or because it lay too
        // far from the median. The samples nearest the fleet's start A and end B stand in,
        // provided both are close and A is passed first.
        std::optional<std::size_t> a, b;
        double da = INFINITY, db = INFINITY;
        for (std::size_t i = visits[g][m].first_upwind; i < visits[g][m].downwind_end; ++i) {
          if (!f.ok(i)) continue;
          if (const double d = point_distance(f.p[i], A); d < da) da = d, a = i;
          if (const double d = point_distance(f.p[i], B); d < db) db = d, b = i;
        }
        if (a && b && da <= kClosestApproachM && db <= kClosestApproachM && *a < *b) reach = std::pair{*a, *b};
      }
      if (!reach) continue;
      const auto [s, t] = *reach;
      // Own candidates already meet the length; this matters for the stretch taken from closest
      // approaches.
      if (f.ok(s) && f.ok(t) && point_distance(f.p[s], f.p[t]) >= L) mark_reach(logs[f.log], s, t);
    }
  }

  // Must follow the windward pass, since final_run reads leg_kind with the reaches just marked
  // there.
  std::vector<FinalRun> runs;
  for (std::size_t g = 0; g < group.size(); ++g) {
    if (auto run = final_run(logs[group[g]], frames[g], g, L)) runs.push_back(*run);
  }
  std::vector<ReachCandidate> finals;
  for (const FinalRun& run : runs) {
    if (auto c = final_search(frames[run.member], run, L)) finals.push_back(*c);
  }
  if (runs.empty() || !majority(finals.size(), runs.size())) return;
  std::vector<ReachPoint> turns;
  for (const ReachCandidate& c : finals) turns.push_back(c.end);
  const ReachPoint T = median_point(turns);
  std::vector<const ReachCandidate*> agreeing;
  for (const ReachCandidate& c : finals) {
    if (point_distance(c.end, T) <= kFinalTurnClusterM) agreeing.push_back(&c);
  }
  if (!majority(agreeing.size(), runs.size())) return;
  // Unlike the windward pass, boats outside the agreement get nothing filled in here.
  for (const ReachCandidate* c : agreeing) mark_reach(logs[frames[c->member].log], c->start, c->stop);
}

}  // namespace

// A visit needs an upwind sample directly followed by a downwind one; another kind in between
// means no visit. Up, up, down, down, up gives first_upwind 0, rounding 2 and an exclusive
// downwind_end of 4.
std::vector<LoopWindwardVisit> loop_windward_visits(const std::vector<double>& leg_kind) {
  std::vector<LoopWindwardVisit> out;
  auto is = [&](std::size_t i, double code) { return round_half_away(leg_kind[i]) == code; };
  for (std::size_t j = 1; j < leg_kind.size(); ++j) {
    if (!is(j - 1, kLegKindUpwind) || !is(j, kLegKindDownwind)) continue;
    std::size_t k = j - 1;
    while (k > 0 && is(k - 1, kLegKindUpwind)) --k;
    std::size_t l = j + 1;
    while (l < leg_kind.size() && is(l, kLegKindDownwind)) ++l;
    out.push_back({k, j, l});
  }
  return out;
}

// Groups the eligible logs by fleet key, so boats vote only within their own fleet, and changes
// the logs in place. Each log belongs to at most one group.
void mark_loop_reaches(std::vector<PreparedLegLog>& logs, double wind_deg, double min_loop_reach_length_m) {
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t k = 0; k < logs.size(); ++k) {
    if (!logs[k].uses_sail_gp_source_legs && is_outer_inner_loop_race_type(logs[k].race_type)) {
      groups[logs[k].fleet_key].push_back(k);
    }
  }
  for (const auto& [key, group] : groups) mark_group(logs, group, wind_deg, min_loop_reach_length_m);
}

}  // namespace bw::core

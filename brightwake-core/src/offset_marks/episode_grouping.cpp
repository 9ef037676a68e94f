// Episode grouping and the mark consensus of each episode.
#include "brightwake/core/offset_marks/episode_grouping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

constexpr double kGroupTimeWindows = 3;
constexpr double kGroupAgreementM = 300;
constexpr double kAgreementCapM = 100;
constexpr double kAgreementWeight = 0.25;
constexpr double kRefineSearchMs = 3000;
constexpr double kRefineArmMs = 4000;
constexpr double kRefineMinTurn = 0.02;
constexpr double kEpisodePortClearanceM = 2;
constexpr double kNearBestScore = 2;
constexpr double kMinSpreadM = 2;
constexpr double kInterruptionMs = 30000;
constexpr double kEpisodeSharpBend = 0.08;
constexpr double kDetectedSpreadM = 20;
constexpr double kEarlierLapWindows = 2;
constexpr double kEarlierLapMaxM = 40;
constexpr double kOverrideWindows = 2;
constexpr double kEpisodeLengthFloor = 1e-9;

double agreement(const CorridorCandidate& k, const CorridorCandidate& q) {
  return k.cost + kAgreementWeight * (std::min(kAgreementCapM, distance(k.ww, q.ww)) +
                                      std::min(kAgreementCapM, distance(k.off, q.off)));
}

double member_pivot_median(const EpisodeGroup& group, std::span<const FrameTrack> tracks) {
  std::vector<double> times;
  for (const PivotWindow& m : group) times.push_back(tracks[m.track].ts(m.pivot));
  return median_of_finite(std::move(times));
}

bool interrupted_window(const PivotWindow& m, const FrameTrack& track) {
  for (std::size_t i = m.start + 1; i <= m.end; ++i) {
    if (!track.usable(i) || !track.usable(i - 1) || track.ts(i) - track.ts(i - 1) > kInterruptionMs) return true;
  }
  return false;
}

const Mark& mark_of(const Episode& e, bool ww) { return ww ? e.ww_mark : e.offset_mark; }

bool borrow_earlier_lap(FrameMark& mark, bool ww, const MarkEstimate& estimate, double window_ms,
                        const WindFrame& frame, std::span<const Episode> earlier) {
  for (auto e = earlier.rbegin(); e != earlier.rend(); ++e) {
    if (e->race_key != estimate.race_key || !(estimate.center_ts - e->center_ts > kEarlierLapWindows * window_ms)) {
      continue;
    }
    const Mark& m = mark_of(*e, ww);
    if (m.status != "Manual" && m.status != "Detected") continue;
    const FramePoint p = frame.to_frame(m.x, m.y);
    if (distance(p, mark.point) <= std::min(mark.spread, kEarlierLapMaxM)) {
      mark.point = p;
      return true;
    }
  }
  return false;
}

void apply_override(FrameMark& mark, std::string_view type, const MarkEstimate& estimate, double window_ms,
                    const WindFrame& frame, std::span<const Override> overrides) {
  const Override* taken = nullptr;
  auto away = [&](const Override& o) { return o.target_ts ? std::fabs(*o.target_ts - estimate.center_ts) : 0.0; };
  for (const Override& o : overrides) {
    if (o.race_key != estimate.race_key || o.mark_type != type || !std::isfinite(o.x) || !std::isfinite(o.y)) continue;
    if (o.target_ts && !(std::fabs(*o.target_ts - estimate.center_ts) <= kOverrideWindows * window_ms)) continue;
    if (taken == nullptr || (taken->target_ts && away(o) < away(*taken))) taken = &o;
  }
  if (taken == nullptr) return;
  mark.point = frame.to_frame(taken->x, taken->y);
  mark.status = "Manual";
}

}  // namespace

std::vector<EpisodeGroup> group_offset_episodes(std::span<const PivotWindow> windows,
                                                std::span<const FrameTrack> tracks, double window_ms) {
  std::vector<EpisodeGroup> groups;
  for (const PivotWindow& w : windows) {
    const FrameTrack& track = tracks[w.track];
    EpisodeGroup* joined = nullptr;
    for (EpisodeGroup& g : groups) {
      if (tracks[g.front().track].input().race_key != track.input().race_key) continue;
      if (std::any_of(g.begin(), g.end(), [&](const PivotWindow& m) { return m.track == w.track; })) continue;
      if (!(std::fabs(member_pivot_median(g, tracks) - track.ts(w.pivot)) <= kGroupTimeWindows * window_ms)) continue;
      const bool agree = std::any_of(g.front().candidates.begin(), g.front().candidates.end(), [&](const auto& q) {
        return std::any_of(w.candidates.begin(), w.candidates.end(), [&](const auto& r) {
          return distance(q.ww, r.ww) + distance(q.off, r.off) < kGroupAgreementM;
        });
      });
      if (!agree) continue;
      joined = &g;
      break;
    }
    if (joined != nullptr) {
      joined->push_back(w);
    } else {
      groups.push_back({w});
    }
  }
  return groups;
}

namespace {

// One member's candidates as columns, padded to an even count with a cost that never wins.
struct CorridorCandidateColumns {
  std::vector<double> cost, ww_x, ww_y, off_x, off_y;

  void assign(const std::vector<CorridorCandidate>& candidates) {
    const std::size_t n = candidates.size() + candidates.size() % 2;
    for (std::vector<double>* c : {&cost, &ww_x, &ww_y, &off_x, &off_y}) c->assign(n, kInf);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      cost[k] = candidates[k].cost;
      ww_x[k] = candidates[k].ww.x;
      ww_y[k] = candidates[k].ww.y;
      off_x[k] = candidates[k].off.x;
      off_y[k] = candidates[k].off.y;
    }
  }
};

// `consensus_score` with each member's best candidate of the previous call looked at first: the
// candidates of one member sit together in the pool, so the best of one usually bounds the next
// closely. The minimum does not depend on the order the candidates are looked at in, and two
// candidates are taken at a time with the same arithmetic per lane.
double hinted_consensus_score(const CorridorCandidate& candidate, const EpisodeGroup& members,
                              std::span<const CorridorCandidateColumns> columns, std::span<std::size_t> hints) {
  double sum = 0;
#if defined(__SSE2__)
  const __m128d cap = _mm_set1_pd(kAgreementCapM);
  const __m128d weight = _mm_set1_pd(kAgreementWeight);
  const __m128d ww_x = _mm_set1_pd(candidate.ww.x);
  const __m128d ww_y = _mm_set1_pd(candidate.ww.y);
  const __m128d off_x = _mm_set1_pd(candidate.off.x);
  const __m128d off_y = _mm_set1_pd(candidate.off.y);
#endif
  for (std::size_t g = 0; g < members.size(); ++g) {
    const std::vector<CorridorCandidate>& candidates = members[g].candidates;
    const CorridorCandidateColumns& c = columns[g];
    double best = kInf;
    std::size_t best_at = hints[g];
    if (hints[g] < candidates.size()) best = agreement(candidates[hints[g]], candidate);
    // The agreement is never below the candidate's own cost: such a candidate cannot lower the
    // minimum, nor can any after it (candidates rise in cost).
    for (std::size_t at = 0; at < candidates.size() && !(c.cost[at] >= best); at += 2) {
      std::array<double, 2> lanes;
#if defined(__SSE2__)
      auto capped = [&](__m128d x, __m128d y, const std::vector<double>& kx, const std::vector<double>& ky) {
        const __m128d dx = _mm_sub_pd(x, _mm_loadu_pd(kx.data() + at));
        const __m128d dy = _mm_sub_pd(y, _mm_loadu_pd(ky.data() + at));
        // min(distance, cap) as std::min(cap, distance) gives it: the cap for a NaN distance.
        return _mm_min_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy))), cap);
      };
      const __m128d first = capped(ww_x, ww_y, c.ww_x, c.ww_y);
      const __m128d second = capped(off_x, off_y, c.off_x, c.off_y);
      _mm_storeu_pd(lanes.data(),
                    _mm_add_pd(_mm_loadu_pd(c.cost.data() + at), _mm_mul_pd(weight, _mm_add_pd(first, second))));
#else
      for (std::size_t l = 0; l < 2; ++l) {
        lanes[l] = at + l < candidates.size() ? agreement(candidates[at + l], candidate) : kInf;
      }
#endif
      for (std::size_t l = 0; l < 2; ++l) {
        if (lanes[l] < best) {
          best = lanes[l];
          best_at = at + l;
        }
      }
    }
    hints[g] = best_at;
    sum += best;
  }
  return sum / static_cast<double>(std::max<std::size_t>(1, members.size()));
}

std::vector<CorridorCandidateColumns> corridor_candidate_columns(const EpisodeGroup& members) {
  std::vector<CorridorCandidateColumns> out(members.size());
  for (std::size_t g = 0; g < members.size(); ++g) out[g].assign(members[g].candidates);
  return out;
}

}  // namespace

double consensus_score(const CorridorCandidate& candidate, const EpisodeGroup& members) {
  std::vector<std::size_t> hints(members.size(), 0);
  return hinted_consensus_score(candidate, members, corridor_candidate_columns(members), hints);
}

const CorridorCandidate& member_candidate_near(const PivotWindow& member, const CorridorCandidate& chosen) {
  std::size_t best = 0;
  double best_value = kInf;
  for (std::size_t k = 0; k < member.candidates.size(); ++k) {
    const double v = agreement(member.candidates[k], chosen);
    if (k == 0 || total_order_less(v, best_value)) {
      best_value = v;
      best = k;
    }
  }
  return member.candidates[best];
}

FramePoint refine_ray_endpoint(const PivotWindow& member, const FrameTrack& track, std::size_t b) {
  const double tb = track.ts(b);
  const std::size_t first = std::max(member.start, track.first_at_or_after(tb - kRefineSearchMs));
  const std::size_t stop = std::min(member.end + 1, track.first_after(tb + kRefineSearchMs));
  double best_turn = kRefineMinTurn;
  std::size_t best = b;
  for (std::size_t i = first; i < stop; ++i) {
    if (!track.usable(i)) continue;
    const std::size_t a = std::max(member.start, track.first_at_or_after(track.ts(i) - kRefineArmMs));
    const std::size_t z = std::min(member.end, track.first_at_or_after(track.ts(i) + kRefineArmMs));
    if (!(a < i && i < z) || !track.usable(a) || !track.usable(z)) continue;
    const double turn = bend(track.at(a), track.at(i), track.at(z));
    if (turn > best_turn) {
      best_turn = turn;
      best = i;
    }
  }
  return track.at(best);
}

MarkEstimate estimate_marks(const EpisodeGroup& group, std::span<const FrameTrack> tracks,
                            std::span<const WindowPoints> windows, double window_ms,
                            const WindFrame& frame, std::span<const Episode> earlier,
                            std::span<const Override> overrides) {
  MarkEstimate out;
  out.race_key = tracks[group.front().track].input().race_key;
  out.center_ts = member_pivot_median(group, tracks);

  std::vector<const CorridorCandidate*> pool;
  for (const PivotWindow& m : group) {
    for (const CorridorCandidate& k : m.candidates) pool.push_back(&k);
  }
  out.candidate_count = pool.size();
  std::vector<double> scores;
  scores.reserve(pool.size());
  std::size_t chosen = 0;
  std::vector<std::size_t> hints(group.size(), 0);
  const std::vector<CorridorCandidateColumns> columns = corridor_candidate_columns(group);
  for (std::size_t k = 0; k < pool.size(); ++k) {
    scores.push_back(hinted_consensus_score(*pool[k], group, columns, hints));
    if (total_order_less(scores[k], scores[chosen])) chosen = k;
  }
  out.chosen = *pool[chosen];
  out.chosen_score = scores[chosen];

  std::vector<double> wwx, wwy, offx, offy, wwb, offb;
  for (std::size_t g = 0; g < group.size(); ++g) {
    const PivotWindow& m = group[g];
    const FrameTrack& track = tracks[m.track];
    CorridorCandidate ray = member_candidate_near(m, out.chosen);
    const auto [b1, b2] = windows[g].nearest_usable({ray.ww, ray.off}, m.pivot);
    const FramePoint e1 = refine_ray_endpoint(m, track, b1);
    const FramePoint e2 = refine_ray_endpoint(m, track, b2);
    if (e2.x - e1.x < -1) {
      const double l = std::max(distance(e1, e2), kEpisodeLengthFloor);
      const FramePoint n{-(e2.y - e1.y) / l, (e2.x - e1.x) / l};
      ray.ww = {e1.x + kEpisodePortClearanceM * n.x, e1.y + kEpisodePortClearanceM * n.y};
      ray.off = {e2.x + kEpisodePortClearanceM * n.x, e2.y + kEpisodePortClearanceM * n.y};
    }
    wwx.push_back(ray.ww.x);
    wwy.push_back(ray.ww.y);
    offx.push_back(ray.off.x);
    offy.push_back(ray.off.y);
    wwb.push_back(ray.ww_bend);
    offb.push_back(ray.off_bend);
    out.rays.push_back(ray);
  }
  out.ww.point = {median_of_finite(wwx), median_of_finite(wwy)};
  out.off.point = {median_of_finite(offx), median_of_finite(offy)};
  out.ww_bend_median = median_of_finite(wwb);
  out.off_bend_median = median_of_finite(offb);

  out.ww.spread = kMinSpreadM;
  out.off.spread = kMinSpreadM;
  for (std::size_t k = 0; k < pool.size(); ++k) {
    if (!(scores[k] <= out.chosen_score + kNearBestScore)) continue;
    const double dw = distance(pool[k]->ww, out.ww.point);
    const double doff = distance(pool[k]->off, out.off.point);
    if (!std::isnan(dw)) out.ww.spread = std::max(out.ww.spread, dw);
    if (!std::isnan(doff)) out.off.spread = std::max(out.off.spread, doff);
  }
  out.interrupted = std::any_of(group.begin(), group.end(),
                                [&](const PivotWindow& m) { return interrupted_window(m, tracks[m.track]); });
  auto first_status = [&](double bend_median, double spread) {
    return bend_median > kEpisodeSharpBend && spread < kDetectedSpreadM && !out.interrupted ? "Detected" : "Guessed";
  };
  out.ww.status = first_status(out.ww_bend_median, out.ww.spread);
  out.off.status = first_status(out.off_bend_median, out.off.spread);
  for (const auto& [mark, ww, label] : {std::tuple{&out.ww, true, "WW"}, {&out.off, false, "OFFSET"}}) {
    if (mark->status != "Guessed") continue;
    if (borrow_earlier_lap(*mark, ww, out, window_ms, frame, earlier)) out.borrowed.emplace_back(label);
  }
  apply_override(out.ww, "W", out, window_ms, frame, overrides);
  apply_override(out.off, "O", out, window_ms, frame, overrides);
  return out;
}

}  // namespace bw::core

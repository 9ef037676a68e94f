// Presence, passages and evidence notes of an offset episode.
#include "brightwake/core/offset_marks/offset_evidence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Judges whether one mark or a pair explains the boats' tracks, and finds when each boat passed
// the two marks. `build_episode` calls `single_mark_residual` for each member, hands the medians
// to `offset_presence`, then gives the solved marks to `member_passage`, which runs
// `find_ray_crossing` once per mark, and turns the figures into text with `evidence_notes`.
// Nothing is kept between calls. Points are in the wind-aligned frame, where a boat passes a mark
// by moving to lower x', and times are in milliseconds.
constexpr double kEvidenceResidualCapM = 30;
constexpr double kComplexityAllowanceM = 2;
constexpr double kNoEvidenceBelowM = 0.5;
// On the scale of `bend`, 1 minus the cosine of the turn, 0.08 is a turn of about 23 degrees.
constexpr double kSharpBend = 0.08;
// A crossing step must lower x' by more than this, which also keeps the divisor of the
// interpolation away from zero.
constexpr double kPortMove = 1e-9;
// Score per millisecond: a sample 2000 ms off and 1 m away scores 3, and loses to one 500 ms off
// and 2 m away, which scores 2.5.
constexpr double kApproachSecondsWeight = 0.001;

// The largest double has 309 digits before the point, so 400 characters hold any value at the few
// decimals used here.
std::string fixed_evidence_text(double v, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string flag(bool v) { return v ? "true" : "false"; }

std::string envelope_note(std::string_view label, const EnvelopeSolution& s) {
  return std::string(label) + " port-side envelope: " + std::to_string(s.boats_checked) +
         " boats checked; wrong-side boats " + std::to_string(s.wrong_side_at_prior) + " -> " +
         std::to_string(s.wrong_side_at_solution) + "; moved " + fixed_evidence_text(s.shift, 1) + " m; remaining violation " +
         fixed_evidence_text(s.largest_violation, 2) + " m; search bounded: " + flag(s.bounded);
}

}  // namespace

// Tries inner samples as the only mark: one line from the first sample to it, one from it to the
// last, scored by the mean capped distance. The lowest mean wins. Four samples or fewer give
// infinity, which `median_of_finite` later drops, so a short window has no vote.
double single_mark_residual(const PivotWindow& member, const FrameTrack& track) {
  std::vector<FramePoint> s;
  for (std::size_t i : downsample_window(track, member.start, member.end)) s.push_back(track.at(i));
  const std::size_t n = s.size();
  if (n <= 4) return kInf;
  double best = kInf;
  // At least two samples stay on either side of the split: five samples allow only m = 2.
  for (std::size_t m = 2; m + 3 <= n; ++m) {
    const FrameLine before(s[0], s[0], s[m]);
    const FrameLine after(s[m], s[m], s[n - 1]);
    double sum = 0;
    // The cap limits a stray sample: 100 m off among ten samples adds 3 m to the mean, not 10.
    for (std::size_t k = 0; k < m; ++k) sum += std::min(before.distance(s[k]), kEvidenceResidualCapM);
    for (std::size_t k = m; k < n; ++k) sum += std::min(after.distance(s[k]), kEvidenceResidualCapM);
    best = std::min(best, sum / static_cast<double>(n));
  }
  return best;
}

// The ray runs from the mark towards greater y'. The first pass takes real crossings, the one
// nearest `reference_ts` winning; only when there is none does the second pass return the
// best-scoring sample as a guess. Both accept only times after `not_before`, and an empty range
// gives nothing.
std::optional<Crossing> find_ray_crossing(const WindowPoints& window, std::size_t from, std::size_t to, FramePoint mark,
                                          double reference_ts, double not_before) {
  const FrameTrack& track = window.track();
  const double gap = window.gap_limit_ms(from, to);
  std::optional<Crossing> best;
  double best_away = kInf;
  for (std::size_t i = from + 1; i <= to && i < track.length(); ++i) {
    // A crossing step goes from one side of the mark's x' to the other.
    if (const std::size_t beside = window.run_end_beside(i, mark.x); beside != i) {
      // `beside` is the last sample of its run, so the loop goes on with the first sample of the
      // next run, and the step between the two runs is still tested.
      i = beside;
      continue;
    }
    if (!track.usable(i) || !track.usable(i - 1)) continue;
    const FramePoint a = window.at(i - 1);
    const FramePoint b = window.at(i);
    const double t0 = track.ts(i - 1);
    const double t1 = track.ts(i);
    // The negated tests also turn away NaN. A step longer than the gap limit is skipped, as the
    // path inside it is unknown.
    if (!(t1 > t0) || t1 - t0 > gap || !(b.x - a.x < -kPortMove) || !(b.x <= mark.x && mark.x <= a.x)) continue;
    // From x' 4 to -6 with the mark at 0, f = -4 / -10 = 0.4, so a step from 1000 to 2000 ms
    // crosses at 1400.
    const double f = (mark.x - a.x) / (b.x - a.x);
    const double yc = a.y + f * (b.y - a.y);
    const double tc = t0 + f * (t1 - t0);
    if (!(yc >= mark.y) || !(tc > not_before)) continue;
    const double away = std::fabs(tc - reference_ts);
    if (!best || away < best_away) {
      // `index` is the sample that ends the step. The distance here is measured along the ray from
      // the mark; for a guess it is the distance by which the sample misses the ray.
      best = Crossing{tc, i, false, yc - mark.y};
      best_away = away;
    }
  }
  if (best || from > to) return best;
  double best_score = kInf;
  for (std::size_t k = from; k <= to && k < track.length(); ++k) {
    if (!track.usable(k) || !(track.ts(k) > not_before)) continue;
    // The distance adds to the time term: a time term already at the best score cannot win.
    const double away = std::fabs(track.ts(k) - reference_ts) * kApproachSecondsWeight;
    if (best && away >= best_score) continue;
    const FramePoint p = window.at(k);
    // Beyond the mark only the sideways offset counts: with the mark at (0, 0), (3, 4) is 3 m off,
    // while (3, -4) is 5 m off.
    const double d = std::hypot(p.x - mark.x, std::max(0.0, mark.y - p.y));
    const double score = away + d;
    if (!best || score < best_score) {
      best = Crossing{track.ts(k), k, true, d};
      best_score = score;
    }
  }
  return best;
}

// With both bends sharp, residuals of 6 and 3 m give "Offset likely", 3.2 and 3 give "No offset
// evidence", and 4 and 3 stay "Uncertain". Without two sharp bends the answer is "Uncertain"
// whatever the residuals.
std::string offset_presence(double single, double pair, double ww_bend_median, double off_bend_median) {
  const bool sharp = ww_bend_median > kSharpBend && off_bend_median > kSharpBend;
  const double diff = single - pair;
  if (diff > kComplexityAllowanceM) return sharp ? "Offset likely" : "Uncertain";
  if (sharp && diff < kNoEvidenceBelowM) return "No offset evidence";
  return "Uncertain";
}

// The chosen candidate only supplies reference times, through the samples nearest its two corners;
// the crossings are sought on the rays of `ww` and `off`. The passage gets both ends or neither,
// and a reason in the second case.
Passage member_passage(const PivotWindow& member, const WindowPoints& window, const CorridorCandidate& chosen,
                       FramePoint ww, FramePoint off) {
  const FrameTrack& track = window.track();
  Passage out;
  out.log_id = track.input().log_id;
  out.pivot_index = member.pivot;
  const CorridorCandidate& k = member_candidate_near(member, chosen);
  const auto [iw, io] = window.nearest_usable({k.ww, k.off}, member.pivot);
  std::optional<Crossing> first =
      find_ray_crossing(window, member.start, std::max(iw, io), ww, track.ts(iw), -std::numeric_limits<double>::infinity());
  std::optional<Crossing> second;
  if (first) {
    // Starting at the end of the first crossing's step, and asking for a later time, keeps the two
    // passages in order.
    second = find_ray_crossing(window, std::min<std::size_t>(member.end, first->index), member.end, off, track.ts(io),
                               first->ts);
  }
  // Boats move to lower x', so the WW ray can come first only when its mark has the greater x'.
  if (ww.x > off.x && first && second && second->ts > first->ts) {
    out.start = first;
    out.end = second;
  } else {
    out.reason = "No valid ordered ray passages";
  }
  return out;
}

std::vector<std::string> evidence_notes(const EvidenceInputs& in) {
  std::string borrowed;
  for (const std::string& label : in.borrowed) borrowed += (borrowed.empty() ? "" : ", ") + label;
  // The 2 m allowance is spelled out in the text, so a change to `kComplexityAllowanceM` needs the
  // same change here.
  return {
      std::to_string(in.boat_count) + " independent boat passages; bounded three-section corridor fit; score " +
          fixed_evidence_text(in.chosen_score, 2) + "; single-mark residual " + fixed_evidence_text(in.single, 2) + " m versus pair " +
          fixed_evidence_text(in.pair, 2) + " m (2 m complexity allowance)",
      "WW bend evidence " + fixed_evidence_text(in.ww_bend_median, 3) + "; offset bend evidence " + fixed_evidence_text(in.off_bend_median, 3) +
          "; candidate spread " + fixed_evidence_text(in.ww_uncertainty_m, 1) + "/" + fixed_evidence_text(in.off_uncertainty_m, 1) + " m",
      "Fleet port-side envelope uses a 2 m clearance prior; wide turns do not outvote tighter passages; exact buoy "
      "clearance is not observed by GPS",
      envelope_note("WW", in.ww_solve),
      envelope_note("OFFSET", in.off_solve),
      "Recording interrupted in this episode: " + flag(in.interrupted) +
          "; final endpoint refinement uses original sampling",
      "Earlier supported lap used inside current uncertainty region: " + borrowed,
      "Weak endpoint evidence is labelled Guessed; wind-aligned rays use full-resolution samples",
  };
}

}  // namespace bw::core

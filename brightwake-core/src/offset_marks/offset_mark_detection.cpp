// The offset mark detection run: order, rotate, find windows, group, and build one episode per group.
#include "brightwake/core/offset_marks/offset_mark_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/offset_marks/episode_grouping.h"
#include "brightwake/core/offset_marks/offset_evidence.h"
#include "brightwake/core/offset_marks/port_side_envelope.h"
#include "brightwake/core/offset_marks/rounding_pivots.h"

namespace bw::core {

namespace {

// Turns raw tracks into episodes: tracks are sorted and rotated into the wind frame, searched for
// pivot windows, and the windows are sorted, grouped and built into one episode per group. Windows
// refer to tracks by position, so the track list must not be reordered once they are found. Within
// an episode the marks are estimated first, then moved by the envelope solve, and only then used
// for status, passages and notes. Finished episodes are passed to the later ones, so the order of
// the groups can affect the result.
constexpr std::size_t kMinTrackSamples = 7;
// A solve that moves a mark further than this leaves it guessed.
constexpr double kMaxDetectedShiftM = 5;

// Race key "r1" and centre 1234.6 give "r1:1235". Centres of one race that round to the same
// millisecond share an id.
std::string episode_id(std::string_view race_key, double center_ts) {
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", center_ts);
  return std::string(race_key) + ":" + text;
}

// Rotates the solved point back to the coordinates of the input and settles how far the mark can
// be relied on.
Mark final_mark(const FrameMark& mark, const EnvelopeSolution& solve, std::size_t boat_count, const WindFrame& frame) {
  Mark out;
  const FramePoint p = frame.from_frame(solve.point);
  out.x = p.x;
  out.y = p.y;
  // The larger figure counts: a spread of 3 m and a shift of 4.5 m give 4.5. A NaN shift leaves
  // the spread alone.
  out.uncertainty_m = std::isnan(solve.shift) ? mark.spread : std::max(mark.spread, solve.shift);
  out.status = mark.status;
  // A manual mark keeps its status whatever the solve reports. For others a shift of exactly 5 m
  // still passes, while one wrong-side boat, a bounded search or a boat left unchecked is enough
  // for "Guessed".
  if (mark.status != "Manual" && (solve.shift > kMaxDetectedShiftM || solve.wrong_side_at_solution > 0 ||
                                  solve.bounded || solve.boats_checked < boat_count)) {
    out.status = "Guessed";
  }
  return out;
}

// `windows` is scratch space, reused from one episode to the next.
Episode build_episode(const EpisodeGroup& group, std::span<const FrameTrack> tracks, double wind_deg,
                      double window_ms, bool applied, const WindFrame& frame, std::span<const Episode> earlier,
                      std::span<const Override> overrides, std::vector<WindowPoints>& windows) {
  // The scratch list only grows, so it may hold entries of an earlier, larger group; the span
  // below is cut to this group's size to leave them out.
  if (windows.size() < group.size()) windows.resize(group.size());
  for (std::size_t k = 0; k < group.size(); ++k) windows[k].assign(tracks[group[k].track], group[k].start, group[k].end);
  const std::span<const WindowPoints> points(windows.data(), group.size());
  const MarkEstimate estimate = estimate_marks(group, tracks, points, window_ms, frame, earlier, overrides);
  std::vector<std::vector<FrameSegment>> segments;
  for (std::size_t k = 0; k < group.size(); ++k) segments.push_back(port_going_segments(points[k]));
  const auto [ww, off] = solve_port_side_envelopes({estimate.ww.point, estimate.off.point}, segments,
                                                   {estimate.ww.status == "Manual", estimate.off.status == "Manual"});

  Episode e;
  e.race_key = estimate.race_key;
  e.center_ts = estimate.center_ts;
  e.id = episode_id(e.race_key, e.center_ts);
  // Starting from the infinities lets the first finite time win. When no member has one, they
  // remain.
  e.start_ts = std::numeric_limits<double>::infinity();
  e.end_ts = -std::numeric_limits<double>::infinity();
  std::vector<double> singles, pairs;
  for (std::size_t k = 0; k < group.size(); ++k) {
    const PivotWindow& m = group[k];
    const FrameTrack& track = tracks[m.track];
    if (std::isfinite(track.ts(m.start))) e.start_ts = std::min(e.start_ts, track.ts(m.start));
    if (std::isfinite(track.ts(m.end))) e.end_ts = std::max(e.end_ts, track.ts(m.end));
    singles.push_back(single_mark_residual(m, track));
    const CorridorCandidate& ray = estimate.rays[k];
    // `rays` is read by member position, so it must follow the order of the group. A cost of 1.4
    // with bends of 0.1 and 0.2 gives 1.4 + 0.6 = 2.0.
    pairs.push_back(ray.cost + 2 * (ray.ww_bend + ray.off_bend));
  }
  e.wind_deg = wind_deg;
  e.ww_mark = final_mark(estimate.ww, ww, group.size(), frame);
  e.offset_mark = final_mark(estimate.off, off, group.size(), frame);
  // Infinite residuals of short windows are dropped here; if none is finite the median is 0.
  const double single = median_of_finite(std::move(singles));
  const double pair = median_of_finite(std::move(pairs));
  e.presence = offset_presence(single, pair, estimate.ww_bend_median, estimate.off_bend_median);
  e.applied = applied;
  e.boat_count = group.size();
  e.candidate_count = estimate.candidate_count;
  for (std::size_t k = 0; k < group.size(); ++k) {
    // The crossings need wind-frame points, so the solved points are passed and not the marks of
    // `e`, which are already rotated back.
    e.passages.push_back(member_passage(group[k], points[k], estimate.chosen, ww.point, off.point));
  }
  EvidenceInputs notes;
  notes.boat_count = group.size();
  notes.chosen_score = estimate.chosen_score;
  notes.single = single;
  notes.pair = pair;
  notes.ww_bend_median = estimate.ww_bend_median;
  notes.off_bend_median = estimate.off_bend_median;
  // Read from the finished marks, so the notes show the same uncertainty as the episode.
  notes.ww_uncertainty_m = e.ww_mark.uncertainty_m;
  notes.off_uncertainty_m = e.offset_mark.uncertainty_m;
  notes.ww_solve = ww;
  notes.off_solve = off;
  notes.interrupted = estimate.interrupted;
  notes.borrowed = estimate.borrowed;
  e.evidence = evidence_notes(notes);
  return e;
}

}  // namespace

std::vector<Episode> detect_offset_marks(std::vector<OffsetTrackInput> inputs, double wind_deg, double window_ms,
                                         double min_distance_m, bool applied, std::span<const Override> overrides) {
  // Makes the result independent of the order of the inputs, except among those with equal race
  // key and log id, which keep theirs.
  std::stable_sort(inputs.begin(), inputs.end(), [](const OffsetTrackInput& a, const OffsetTrackInput& b) {
    if (a.race_key != b.race_key) return a.race_key < b.race_key;
    return a.log_id < b.log_id;
  });
  const WindFrame frame(wind_deg);
  std::vector<FrameTrack> tracks;
  // `FrameTrack` holds spans into its own vectors, which a plain member copy would leave pointing
  // at the old object; reserving avoids relocation while the list fills.
  tracks.reserve(inputs.size());
  for (OffsetTrackInput& input : inputs) tracks.emplace_back(std::move(input), frame.sin_theta, frame.cos_theta);

  std::vector<PivotWindow> windows;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    // A short track is skipped but stays in the list, so `t` still matches its position.
    if (tracks[t].length() < kMinTrackSamples) continue;
    std::vector<PivotWindow> found = pivot_windows(tracks[t], t, window_ms, min_distance_m);
    std::move(found.begin(), found.end(), std::back_inserter(windows));
  }
  std::stable_sort(windows.begin(), windows.end(), [&](const PivotWindow& a, const PivotWindow& b) {
    const std::string& ka = tracks[a.track].input().race_key;
    const std::string& kb = tracks[b.track].input().race_key;
    if (ka != kb) return ka < kb;
    // A pivot time may be NaN, and plain `<` would then give the sort an inconsistent order.
    return total_order_less(tracks[a.track].ts(a.pivot), tracks[b.track].ts(b.pivot));
  });
  std::vector<Episode> episodes;
  std::vector<WindowPoints> points;
  for (const EpisodeGroup& group : group_offset_episodes(windows, tracks, window_ms)) {
    // The new episode is appended only after the build has returned, so the view of earlier
    // episodes stays valid throughout it.
    episodes.push_back(build_episode(group, tracks, wind_deg, window_ms, applied, frame, episodes, overrides, points));
  }
  return episodes;
}

}  // namespace bw::core

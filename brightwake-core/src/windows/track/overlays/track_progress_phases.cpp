// Progress phases of the track payload: clipped segments of a boat's level, passages between two
// progress levels, the start segments, leg and rounding references, podium candidates and paths.
#include "brightwake/core/windows/track/overlays/track_progress_phases.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/track/geometry/track_ranges.h"

namespace bw::core {
namespace {

// Progress levels or steps closer than this are equal.
constexpr double kPhaseProgressEpsilon = 1e-9;
// Start times of one fleet may differ by this much.
constexpr double kStartTimeToleranceMs = 0.02;

// Stays at the maximum because adding one there would be signed overflow.
std::int32_t next_row_or_seq(std::int32_t v) { return v == std::numeric_limits<std::int32_t>::max() ? v : v + 1; }

// The shortest of the three columns sets how many points can be read, so loops bounded by it may
// index each of them. The seq and x columns are not covered and need their own checks.
std::size_t phase_point_count(const TrackLevelPoints& level) {
  return std::min({level.source_index.size(), level.ts.size(), level.y.size()});
}

// Starts inverted so that the first progress value replaces both ends. An extent that met no
// usable step stays infinite, which is how callers recognise it.
struct PhaseProgressExtent {
  double lowest = kInf;
  double highest = -kInf;
};

// Broken and outside steps are passed over without ending the scan, so the extent can join
// stretches on both sides of a gap. With lower_ts set, progress before that time is left out.
PhaseProgressExtent progress_extent(const TrackLevelPoints& level, const TrackSelectionWindow& window, double g,
                                    double gap, std::optional<double> lower_ts) {
  PhaseProgressExtent e;
  const std::size_t n = phase_point_count(level);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const ClippedStep step = track_segment_between(level, i, g, window, gap, lower_ts);
    if (const auto* s = std::get_if<StepUsable>(&step)) {
      for (const double p : {s->p0, s->p1}) {
        if (std::isnan(p)) continue;
        e.lowest = std::min(e.lowest, p);
        e.highest = std::max(e.highest, p);
      }
    }
  }
  return e;
}

// Progress at time t from the first usable step (lower bound t) that holds it.
std::optional<double> progress_at(const TrackLevelPoints& level, const TrackSelectionWindow& window, double g,
                                  double gap, double t) {
  const std::size_t n = phase_point_count(level);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Passing t as the lower bound drops the steps that end before it and makes the step holding t
    // begin exactly there. If the window itself opens after t, no step can hold it and the result
    // is empty, as it is when t falls in a gap.
    const ClippedStep step = track_segment_between(level, i, g, window, gap, t);
    const auto* s = std::get_if<StepUsable>(&step);
    if (s == nullptr || !(s->t0 <= t && t <= s->t1)) continue;
    // When t is the end of a step, clipping leaves zero length and the division below would fail.
    // With steps 0 to 10 and 10 to 20 and t = 10, the first becomes 10 to 10 and its end progress
    // is returned.
    if (s->t1 - s->t0 <= 0) return s->p0;
    return s->p0 + (s->p1 - s->p0) * std::clamp((t - s->t0) / (s->t1 - s->t0), 0.0, 1.0);
  }
  return std::nullopt;
}

// Absent texts equal each other, so a run without a race key matches a leg without one.
bool same_optional_text(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

bool usable_phase_kind(std::string_view kind) { return kind == "upwind" || kind == "downwind" || kind == "reach"; }

// The leg only supplies the race key and label to search for; the times come from the first
// fitting entry in runs. Progress at the start is required, while a leg without a usable end still
// gives a window. The gap is a parameter so that a caller can reuse one value for several passes.
std::optional<LegProgressWindow> leg_progress_window_with_gap(const TrackLevelPoints& level,
                                                              const TrackSelectionWindow& window,
                                                              std::span<const TrackLegRun> runs, const TrackLegRun& leg,
                                                              double g, double gap) {
  const auto run = std::find_if(runs.begin(), runs.end(), [&](const TrackLegRun& r) {
    return same_optional_text(r.race_key, leg.race_key) && same_optional_text(r.leg_label, leg.leg_label) && usable_phase_kind(r.kind) &&
           r.direction_sign && r.start_ts;
  });
  if (run == runs.end()) return std::nullopt;
  const double leg_start = *run->start_ts;
  const std::optional<double> start_progress = progress_at(level, window, g, gap, leg_start);
  if (!start_progress) return std::nullopt;
  // Stays empty both when the run has no end time and when no usable step holds that time.
  const std::optional<double> end_progress =
      run->end_ts ? progress_at(level, window, g, gap, *run->end_ts) : std::nullopt;
  return LegProgressWindow{leg_start, *start_progress, end_progress};
}

}  // namespace

// Clips one step to the window and reports progress as g times y. Take times 0 to 1000, y from -30
// to -50, g = -1 and a lower limit of 250: progress runs 30 to 50 and the clipped step starts at
// 250 with 35. Points beyond the shortest column are outside, not broken.
ClippedStep track_segment_between(const TrackLevelPoints& level, std::size_t i, double g,
                                  const TrackSelectionWindow& window, double max_gap_ms,
                                  std::optional<double> extra_lower_ts) {
  if (i + 1 >= phase_point_count(level)) return StepOutside{};
  const std::int32_t s0 = level.source_index[i], s1 = level.source_index[i + 1];
  if (std::max(s0, s1) < window.source_start || std::min(s0, s1) >= window.source_end) return StepOutside{};
  double lower = window.lower_ts.value_or(-kInf);
  // The extra limit can only tighten the window, since the later of the two is kept.
  if (extra_lower_ts) lower = std::max(lower, *extra_lower_ts);
  const double upper = window.upper_ts.value_or(kInf);
  const double ta = level.ts[i], tb = level.ts[i + 1];
  // Steps beyond the limits leave before continuity is examined, so a gap outside the window does
  // not show up as a break.
  if (tb < lower || ta > upper) return StepOutside{};
  // Sequence numbers are mandatory here: a step whose second point has none is broken.
  const bool seq_continues = i + 1 < level.seq.size() && level.seq[i + 1] == next_row_or_seq(level.seq[i]);
  const bool times = std::isfinite(ta) && std::isfinite(tb) && ta < tb && tb - ta <= max_gap_ms;
  const double p0 = g * level.y[i], p1 = g * level.y[i + 1];
  // A usable step needs consecutive rows and sequence numbers, rising times within the gap and
  // finite progress at both ends. Rising times also keep the interpolation below from dividing by
  // zero.
  if (!seq_continues || s1 != next_row_or_seq(s0) || !times || !std::isfinite(p0) || !std::isfinite(p1)) return StepBroken{};
  const double t0 = std::max(ta, lower), t1 = std::min(tb, upper);
  // Reached when the lower limit is later than the upper one and both fall inside this step.
  if (t0 > t1) return StepOutside{};
  const auto at = [&](double t) { return p0 + (p1 - p0) * std::clamp((t - ta) / (tb - ta), 0.0, 1.0); };
  return StepUsable{t0, t1, at(t0), at(t1)};
}

// Hands the steps to first_band_passage one index at a time, so clipping happens on demand. The
// number of steps is one less than the number of points, with zero points handled apart to avoid
// unsigned wrap.
std::optional<BandTraversal> level_passage_time(const TrackLevelPoints& level, double a, double b, double g,
                                                const TrackSelectionWindow& window, std::optional<double> lower_ts) {
  const double gap = gap_threshold(level.ts);
  const std::size_t n = phase_point_count(level);
  return first_band_passage(n == 0 ? 0 : n - 1, a, b, [&](std::size_t i) {
    return track_segment_between(level, i, g, window, gap, lower_ts);
  });
}

// Needs progress at the start time itself, so a boat with a gap there has no reference. The extent
// covers the whole window, including time before the start, which means lowest may lie below
// start_progress. The result points at boat and must not outlive it.
std::optional<TrackStartReference> start_reference_of_boat(double start_ms, double g, const TrackBoatContext& boat) {
  if (boat.level == nullptr) return std::nullopt;
  const double gap = gap_threshold(boat.level->ts);
  const std::optional<double> at_start = progress_at(*boat.level, boat.window, g, gap, start_ms);
  if (!at_start) return std::nullopt;
  const PhaseProgressExtent e = progress_extent(*boat.level, boat.window, g, gap, std::nullopt);
  if (!std::isfinite(e.lowest) || !std::isfinite(e.highest)) return std::nullopt;
  return TrackStartReference{&boat, *at_start, e.lowest, e.highest};
}

// Segment 1 is timed from the start signal, not from entering the band: lower is unused there, the
// entry is start_ms and the elapsed time runs until upper is reached. Later segments use the
// ordinary passage between lower and upper. The reference must hold a boat with a level, as
// start_reference_of_boat ensures.
std::optional<BandTraversal> segment_passage_of_boat(std::uint64_t segment_number, double start_ms, double lower,
                                                     double upper, double g, const TrackStartReference& reference) {
  const TrackBoatContext& boat = *reference.boat;
  if (segment_number != 1) return level_passage_time(*boat.level, lower, upper, g, boat.window, start_ms);
  const double gap = gap_threshold(boat.level->ts);
  if (!progress_at(*boat.level, boat.window, g, gap, start_ms)) return std::nullopt;
  const std::size_t n = phase_point_count(*boat.level);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const ClippedStep step = track_segment_between(*boat.level, i, g, boat.window, gap, start_ms);
    if (std::holds_alternative<StepOutside>(step)) continue;
    // A break before upper is reached ends the search, because the boat could have passed upper
    // inside the gap and a later crossing would give a wrong time.
    if (std::holds_alternative<StepBroken>(step)) return std::nullopt;
    const StepUsable& s = std::get<StepUsable>(step);
    if (!(start_ms <= s.t1)) continue;
    const std::optional<double> u = step_reach_time(s, upper);
    // The crossing must come strictly after the start, so an elapsed time of zero is not accepted.
    if (u && start_ms < *u) return BandTraversal{start_ms, *u, *u - start_ms};
  }
  return std::nullopt;
}

// Splits the progress that the referenced boats have in common into equal segments and ranks the
// boats over one of them. With start progress 10 and 14 and highest progress 74 and 90, the shared
// stretch is 14 to 74; three segments are 20 each, and segment 2 is 34 to 54.
std::optional<TrackSegmentWinner> build_start_segment_winner(std::span<const StartFleetBoat> fleet,
                                                             std::uint64_t segment_count_setting,
                                                             const TrackLabelMap& labels, std::uint64_t segment_number) {
  if (fleet.empty()) return std::nullopt;
  const double g = fleet.front().g, start = fleet.front().start_ms;
  for (const StartFleetBoat& b : fleet) {
    // One null boat, differing g or start time out of tolerance voids the segment for the whole
    // fleet. Times are compared with the first boat, not pairwise.
    if (b.boat == nullptr || b.g != g || !(std::fabs(b.start_ms - start) <= kStartTimeToleranceMs)) return std::nullopt;
  }
  std::vector<TrackStartReference> refs;
  for (const StartFleetBoat& b : fleet) {
    // A boat without a reference is merely left out, unlike the fleet checks above, but at least
    // two must remain.
    if (auto r = start_reference_of_boat(b.start_ms, b.g, *b.boat)) refs.push_back(*r);
  }
  if (refs.size() < 2) return std::nullopt;
  double v = -kInf, w = kInf;
  for (const TrackStartReference& r : refs) {
    // The stretch begins where the most advanced boat started and ends at the smallest highest
    // progress, so that each referenced boat has both ends within its reach.
    v = std::max(v, r.start_progress);
    w = std::min(w, r.highest);
  }
  const std::uint64_t segments = segment_count_setting >= 3 ? 3 : 2;
  const double size = (w - v) / static_cast<double>(segments);
  // Also rejects a negative size, which arises when one boat's highest progress lies below
  // another's start. Segment numbers count from 1.
  if (!(size > kPhaseProgressEpsilon) || segment_number < 1 || segment_number > segments) return std::nullopt;
  const double lower = v + static_cast<double>(segment_number - 1) * size;
  const double upper = v + static_cast<double>(segment_number) * size;
  struct Crossed {
    const TrackStartReference* ref;
    BandTraversal passage;
  };
  // Entries point into refs, so refs must not grow or move from here on.
  std::vector<Crossed> crossed;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    // The first boat's start time is used for the whole fleet, which gives segment 1 a common zero
    // despite the small differences allowed above.
    if (auto p = segment_passage_of_boat(segment_number, fleet.front().start_ms, lower, upper, g, refs[k])) {
      crossed.push_back({&refs[k], *p});
    }
  }
  if (crossed.size() < 2) return std::nullopt;
  // Shortest elapsed time first; equal times are settled by the smaller log_id, so the order of
  // the fleet does not decide between different logs.
  std::stable_sort(crossed.begin(), crossed.end(), [](const Crossed& a, const Crossed& b) {
    if (total_order_less(a.passage.elapsed, b.passage.elapsed)) return true;
    if (total_order_less(b.passage.elapsed, a.passage.elapsed)) return false;
    return a.ref->boat->log_id < b.ref->boat->log_id;
  });
  const Crossed& first = crossed.front();
  TrackSegmentWinner w_record;
  // The record counts segments from 0 while the argument counts from 1.
  w_record.segment_index = segment_number - 1;
  w_record.log_id = first.ref->boat->log_id;
  w_record.log_index = first.ref->boat->log_index;
  if (const auto label = labels.find(w_record.log_id); label != labels.end()) w_record.label = label->second;
  // Multiplying by g turns progress back into y. With g = -1 the band 34 to 54 becomes -34 to -54,
  // so lower_y can be the larger number: lower and upper follow the direction of progress.
  w_record.lower_y = w_record.nominal_lower_y = lower * g;
  w_record.upper_y = w_record.nominal_upper_y = upper * g;
  w_record.edge = "trailing";
  w_record.phase = "start";
  w_record.direction = g;
  w_record.elapsed_ms = first.passage.elapsed;
  w_record.elapsed_label = elapsed_seconds_label(first.passage.elapsed);
  w_record.entry_ts_ms = first.passage.entry_ts;
  w_record.exit_ts_ms = first.passage.exit_ts;
  // Eligible boats are those that completed the segment, whereas candidates include fleet members
  // dropped on the way.
  w_record.eligible_count = crossed.size();
  w_record.candidate_count = fleet.size();
  w_record.distance_m = upper - lower;
  // Competitors keep the ranking order, winner included. The divisor is positive because size is
  // above zero and the segment number at least 1.
  for (const Crossed& c : crossed) {
    w_record.competitors.push_back({c.ref->boat->log_id, c.passage.entry_ts, c.passage.exit_ts, c.passage.elapsed,
                                    c.ref->lowest * g, c.ref->highest * g,
                                    std::clamp((c.ref->highest - v) / (upper - v), 0.0, 1.0)});
  }
  return w_record;
}

// Segments without a winner are skipped, so a position in the result need not equal the segment;
// use segment_index for that. The segment count must follow the same rule as in
// build_start_segment_winner, or numbers would be missed or refused.
std::vector<TrackSegmentWinner> start_segment_winners(std::span<const StartFleetBoat> fleet,
                                                      std::uint64_t segment_count_setting, const TrackLabelMap& labels) {
  std::vector<TrackSegmentWinner> winners;
  const std::uint64_t segments = segment_count_setting >= 3 ? 3 : 2;
  for (std::uint64_t h = 1; h <= segments; ++h) {
    if (auto w = build_start_segment_winner(fleet, segment_count_setting, labels, h)) winners.push_back(std::move(*w));
  }
  return winners;
}

std::optional<LegProgressWindow> leg_progress_window(const TrackLevelPoints& level, const TrackSelectionWindow& window,
                                                     std::span<const TrackLegRun> runs, const TrackLegRun& leg,
                                                     double g) {
  return leg_progress_window_with_gap(level, window, runs, leg, g, gap_threshold(level.ts));
}

// Looks up the boat's own runs for the given leg and measures its extent from that run's start. No
// upper time is set at the leg's end, so the extent goes on to the end of the boat's window. The
// reference keeps a pointer to boat.
std::optional<LegReference> leg_reference_of_boat(const TrackLegRunsByLog& runs, const TrackLegRun& leg, double g,
                                                  const TrackBoatContext& boat) {
  const auto own = runs.find(boat.log_id);
  if (own == runs.end() || boat.level == nullptr) return std::nullopt;
  // One gap serves both passes over the boat's segments.
  const double gap = gap_threshold(boat.level->ts);
  const auto leg_window = leg_progress_window_with_gap(*boat.level, boat.window, own->second, leg, g, gap);
  if (!leg_window) return std::nullopt;
  const PhaseProgressExtent e = progress_extent(*boat.level, boat.window, g, gap, leg_window->leg_start_ms);
  // An infinite end means that no usable step followed the leg start.
  if (!std::isfinite(e.lowest) || !std::isfinite(e.highest)) return std::nullopt;
  return LegReference{&boat, e.lowest, e.highest, leg_window->leg_start_ms};
}

// True only when exactly one entry fits the side, race and leg, and that entry has a finite mark
// value. A second fit makes it false even if it has no value itself.
bool has_unique_rounding_side(const TrackRoundingsByLog& roundings, bool is_before, const TrackLegRun& run,
                              const TrackBoatContext& boat) {
  const auto own = roundings.find(boat.log_id);
  if (own == roundings.end()) return false;
  const auto matches = [&](const TrackRoundingSide& e) {
    return e.is_before == is_before && same_optional_text(e.race_key, run.race_key) && same_optional_text(e.leg_label, run.leg_label);
  };
  const auto first = std::find_if(own->second.begin(), own->second.end(), matches);
  if (first == own->second.end() || !first->mark_value || !std::isfinite(*first->mark_value)) return false;
  return std::find_if(std::next(first), own->second.end(), matches) == own->second.end();
}

// Consumes rest up to and including the run it returns, so a second call with the same span
// continues behind it. match_rounding_entry relies on this to detect a second fit. The pointer
// refers to the underlying storage, not to the span.
const TrackLegRun* find_leg_run_for_entry(std::span<const TrackLegRun>& rest, const TrackRoundingSide& entry) {
  while (!rest.empty()) {
    const TrackLegRun& run = rest.front();
    rest = rest.subspan(1);
    // The direction sign must be clearly nonzero; a NaN fails the comparison too.
    if (same_optional_text(run.leg_label, entry.leg_label) && same_optional_text(run.race_key, entry.race_key) &&
        usable_phase_kind(run.kind) && run.direction_sign && std::fabs(*run.direction_sign) > 0.5) {
      return &run;
    }
  }
  return nullptr;
}

// Links a rounding to a leg in two stages, both of which must be unambiguous: one entry with the
// key's race, event and mark role, then one run with that entry's leg and race. The result points
// into both maps and at boat, so these must stay alive and unchanged while it is used.
std::optional<RoundingMatch> match_rounding_entry(const TrackRoundingsByLog& roundings, const TrackLegRunsByLog& runs,
                                                  bool is_before, const TrackRoundingKey& key,
                                                  const TrackBoatContext& boat) {
  const auto own = roundings.find(boat.log_id);
  if (own == roundings.end()) return std::nullopt;
  const auto matches = [&](const TrackRoundingSide& e) {
    return e.is_before == is_before && same_optional_text(e.race_key, key.race_key) && e.event_id == key.event_id &&
           e.mark_role == key.mark_role;
  };
  const auto entry = std::find_if(own->second.begin(), own->second.end(), matches);
  // The end test has to come first, since stepping past the end iterator is undefined.
  if (entry == own->second.end() || std::find_if(std::next(entry), own->second.end(), matches) != own->second.end()) {
    return std::nullopt;
  }
  const auto boat_runs = runs.find(boat.log_id);
  if (boat_runs == runs.end()) return std::nullopt;
  std::span<const TrackLegRun> rest = boat_runs->second;
  const TrackLegRun* found = find_leg_run_for_entry(rest, *entry);
  // A second fitting run makes the leg ambiguous.
  if (found == nullptr || find_leg_run_for_entry(rest, *entry) != nullptr) return std::nullopt;
  return RoundingMatch{&boat, found, &*entry};
}

namespace {

// Unlike phase_point_count this includes x, because the functions below need full positions.
std::size_t checked_point_count(const TrackLevelPoints& level) {
  return std::min({level.source_index.size(), level.ts.size(), level.x.size(), level.y.size()});
}

// The index must be below checked_point_count, as no bounds are tested here. A negative source
// index makes a point invalid even when its coordinates are finite.
bool valid_point(const TrackLevelPoints& level, std::size_t i) {
  return level.source_index[i] >= 0 && std::isfinite(level.x[i]) && std::isfinite(level.y[i]) && std::isfinite(level.ts[i]);
}

}  // namespace

// Groups neighbouring valid points; an invalid one ends the run. Valid points 0, 1 and 3 give a
// run at 0 with count 2 and a run at 3 with count 1. Only validity splits runs, not time gaps or
// jumps in source rows.
std::vector<ValidPointRun> valid_point_runs(const TrackLevelPoints& level) {
  std::vector<ValidPointRun> runs;
  const std::size_t n = checked_point_count(level);
  for (std::size_t i = 0; i < n; ++i) {
    if (!valid_point(level, i)) continue;
    // The last run grows only if it ends right before i, which is what separates runs after a
    // skipped point.
    if (!runs.empty() && runs.back().first + runs.back().count == i) {
      ++runs.back().count;
      runs.back().last_source = level.source_index[i];
    } else {
      runs.push_back({i, 1, level.source_index[i], level.source_index[i]});
    }
  }
  return runs;
}

bool has_valid_point(const TrackLevelPoints& level) {
  const std::size_t n = checked_point_count(level);
  for (std::size_t i = 0; i < n; ++i) {
    if (valid_point(level, i)) return true;
  }
  return false;
}

// Places points by distance sailed within the valid runs; the space between runs adds no length
// and gets no points. With runs of length 30 and 70, fraction 0.5 aims at 50, which is 20 into the
// second run. Time is interpolated along with the position.
std::vector<TrackPointState> track_points_at_distance_fractions(const TrackLevelPoints& level,
                                                                std::span<const double> fractions) {
  const std::vector<ValidPointRun> runs = valid_point_runs(level);
  const auto step_length = [&](std::size_t i) {
    return std::hypot(static_cast<double>(level.x[i + 1]) - level.x[i], static_cast<double>(level.y[i + 1]) - level.y[i]);
  };
  double total = 0;
  for (const ValidPointRun& r : runs) {
    for (std::size_t i = r.first; i + 1 < r.first + r.count; ++i) total += step_length(i);
  }
  std::vector<TrackPointState> points;
  // Without movement there is no distance to divide, so the result is empty whatever the
  // fractions.
  if (!(total > 0)) return points;
  for (const double fraction : fractions) {
    const double target = std::clamp(fraction, 0.0, 1.0) * total;
    // Lengths are added in the same order as for total, so the walk arrives at the same sum and
    // fraction 1 is not missed through rounding.
    double walked = 0;
    std::optional<TrackPointState> found;
    for (const ValidPointRun& r : runs) {
      for (std::size_t i = r.first; i + 1 < r.first + r.count && !found; ++i) {
        const double length = step_length(i);
        // Steps of zero length are passed over to avoid dividing by zero, so fraction 0 gives the
        // start of the first step that moves.
        if (walked + length >= target && length > 0) {
          const double f = (target - walked) / length;
          found = TrackPointState{level.x[i] + f * (static_cast<double>(level.x[i + 1]) - level.x[i]),
                                  level.y[i] + f * (static_cast<double>(level.y[i + 1]) - level.y[i]),
                                  level.ts[i] + f * (level.ts[i + 1] - level.ts[i])};
        }
        walked += length;
      }
      if (found) break;
    }
    // A fraction that no step satisfies, such as NaN, adds nothing, so the result can be shorter
    // than the input.
    if (found) points.push_back(*found);
  }
  return points;
}

// The metric key decides which kind of coverage is acceptable and which value is ranked. A boat
// needs at least one valid point as well as coverage, and the candidate keeps a pointer to it.
std::optional<PodiumCandidate> build_podium_candidate(const TrackCoverageByLog& coverage, std::string_view metric_key,
                                                      const PodiumBasis& basis, const TrackBoatContext& boat) {
  if (boat.level == nullptr || !has_valid_point(*boat.level)) return std::nullopt;
  const auto own = coverage.find(boat.log_id);
  if (own == coverage.end()) return std::nullopt;
  const TrackElapsedCoverage& c = own->second;
  bool flag = false;
  double value = 0;
  if (metric_key == "leg_elapsed") {
    if (c.kind != "complete_leg" || c.race_id != basis.race_id || c.leg_id != basis.leg_id) return std::nullopt;
    flag = c.available;
    value = c.value;
  } else if (metric_key == "race_elapsed") {
    // A race time counts only if the covered index equals the expected number of legs; without an
    // expected number there is no candidate.
    if (c.kind != "complete_race" || c.race_id != basis.race_id || !basis.expected_leg_count ||
        c.index != *basis.expected_leg_count) {
      return std::nullopt;
    }
    flag = c.available;
    value = c.value;
  } else if (metric_key == "rounding_elapsed") {
    if (c.kind != "rounding_distance") return std::nullopt;
    flag = c.available;
    value = c.value;
  } else {
    // Other metric keys rank by the secondary value, whose presence takes the place of the
    // available flag. The zero is never returned, as a missing value is refused below.
    flag = c.secondary_value.has_value();
    value = c.secondary_value.value_or(0);
  }
  if (!flag || !std::isfinite(value)) return std::nullopt;
  return PodiumCandidate{&boat, value};
}

// Trims a run to the time limits and interpolates its two ends. With times 100, 200, 300 and a
// lower limit of 150, the path starts halfway between the first two points and ends on the last.
// The run must belong to this level, since its first and count are used as indices.
std::optional<SelectedPath> build_selected_path(const TrackLevelPoints& level, std::optional<double> lower_ts,
                                                std::optional<double> upper_ts, const ValidPointRun& run) {
  // An empty run would make the index of the last point wrap.
  if (run.count == 0 || run.first + run.count > std::min(level.ts.size(), std::min(level.x.size(), level.y.size()))) {
    return std::nullopt;
  }
  const std::size_t last = run.first + run.count - 1;
  double from = level.ts[run.first];
  // A NaN first time gives way to the lower limit, since comparing with NaN would otherwise keep
  // it.
  if (lower_ts) from = std::isnan(from) ? *lower_ts : std::max(from, *lower_ts);
  double to = level.ts[last];
  if (upper_ts) to = std::min(to, *upper_ts);
  // The negated comparison also refuses a NaN end, along with limits that leave no time in the
  // run.
  if (!std::isfinite(from) || !(from <= to)) return std::nullopt;
  const auto state_at = [&](double t) -> std::optional<TrackPointState> {
    for (std::size_t i = run.first; i <= last; ++i) {
      // An exact hit returns the stored point. The strict comparisons below then guarantee a time
      // difference above zero for the division.
      if (level.ts[i] == t) return TrackPointState{level.x[i], level.y[i], t};
      if (i < last && level.ts[i] < t && t < level.ts[i + 1]) {
        const double f = (t - level.ts[i]) / (level.ts[i + 1] - level.ts[i]);
        return TrackPointState{level.x[i] + f * (static_cast<double>(level.x[i + 1]) - level.x[i]),
                               level.y[i] + f * (static_cast<double>(level.y[i + 1]) - level.y[i]), t};
      }
    }
    return std::nullopt;
  };
  const auto start = state_at(from), end = state_at(to);
  if (!start || !end) return std::nullopt;
  // The source rows are those of the whole run; they are not narrowed to the trimmed times.
  return SelectedPath{*start, *end, run.first_source, run.last_source};
}

}  // namespace bw::core

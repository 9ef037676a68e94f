// Segment winners: the band of progress of a phase cut into segments, each measured by the band
// traversals of the boats that cover it, fastest first.
#include "brightwake/core/windows/track/overlays/track_segment_winners.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/small_routines.h"
#include "brightwake/core/windows/track/geometry/track_ranges.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

const json::RecordSpec& TrackGateTransition::json_record() {
  using R = TrackGateTransition;
  // Built on the first call and shared by later ones. The strings are the JSON names, so changing
  // one changes the written format, while renaming the C++ member alone does not.
  static const json::RecordSpec record_spec(
      "TrackGateTransition",
      {field("eventId", &R::event_id), field("raceId", &R::race_id), field("legId", &R::leg_id),
       field("rung", &R::rung), field("incoming", &R::incoming), field("sourceIndex", &R::source_index),
       field("y", &R::y), field("timestampMs", &R::timestamp_ms), field("favored", &R::favored)});
  return record_spec;
}

const json::RecordSpec& TrackSegmentCompetitor::json_record() {
  using R = TrackSegmentCompetitor;
  static const json::RecordSpec record_spec(
      "TrackSegmentCompetitor",
      {field("logId", &R::log_id), field("entryTsMs", &R::entry_ts_ms), field("exitTsMs", &R::exit_ts_ms),
       field("elapsedMs", &R::elapsed_ms), field("projectedLowerY", &R::projected_lower_y),
       field("projectedUpperY", &R::projected_upper_y), field("coverageRatio", &R::coverage_ratio)});
  return record_spec;
}

const json::RecordSpec& TrackSegmentWinner::json_record() {
  using R = TrackSegmentWinner;
  static const json::RecordSpec record_spec(
      "TrackSegmentWinner",
      {field("segmentIndex", &R::segment_index), field("label", &R::label), field("logIndex", &R::log_index),
       field("logId", &R::log_id), field("lowerY", &R::lower_y), field("upperY", &R::upper_y),
       field("edge", &R::edge), field("phase", &R::phase), field("direction", &R::direction),
       field("elapsedMs", &R::elapsed_ms), field("elapsedLabel", &R::elapsed_label),
       field("entryTsMs", &R::entry_ts_ms), field("exitTsMs", &R::exit_ts_ms),
       field("eligibleCount", &R::eligible_count), field("candidateCount", &R::candidate_count),
       field("distanceM", &R::distance_m), field("nominalLowerY", &R::nominal_lower_y),
       field("nominalUpperY", &R::nominal_upper_y), field("trimmed", &R::trimmed),
       field("competitors", &R::competitors)});
  return record_spec;
}

// Rounds to a tenth of a second: 12340 ms reads "12.3 s". Minutes are not split off, so long times
// stay in seconds.
std::string elapsed_seconds_label(double elapsed_ms) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f s", elapsed_ms / 1000.0);
  return text;
}

namespace {

// Bands and segments no longer than this carry no winner.
constexpr double kBandEpsilon = 1e-6;
// Also the slack in the coverage tests and in telling a trimmed band from its nominal one. Without
// it a rounding error in the last digits could drop a boat that covers its whole segment.
constexpr double kSegmentEpsilon = 1e-9;
// The share of the first and last segments a boat must cover; inner segments need all of it.
constexpr double kEdgeSegmentCoverage = 0.9;

// Zero counts as forward, so the result is always 1 or -1 and multiplying by it twice gives the
// value back.
double sign_of(double direction) { return direction < 0 ? -1.0 : 1.0; }

// The extremes start inverted at infinity, so the first usable step sets both. A range still
// infinite afterwards had no usable step, which is how measure() recognises a boat to leave out.
struct ProgressRange {
  double lowest = kInf;
  double highest = -kInf;
  std::optional<double> first;  // progress where the span's usable steps begin
  std::optional<double> last;   // and where they end
};

// Walks neighbouring level points, clips each step to the candidate's span and gathers the
// extremes. Progress is y times sign, so it grows in the direction of travel whichever way the
// boat sails.
ProgressRange progress_range(const SegmentWinnerCandidate& c, double sign) {
  ProgressRange range;
  const TrackLevelPoints& level = *c.level;
  const double gap = gap_threshold(level.ts);
  // Written as k + 1 < size because size - 1 would wrap round to a huge number for an empty level.
  for (std::size_t k = 0; k + 1 < level.source_index.size(); ++k) {
    const ClippedStep clipped = clip_step(level, k, sign, c.span, gap, std::nullopt);
    const auto* step = std::get_if<StepUsable>(&clipped);
    if (step == nullptr) continue;
    range.lowest = std::min({range.lowest, step->p0, step->p1});
    range.highest = std::max({range.highest, step->p0, step->p1});
    // First and last follow time, lowest and highest follow value, and they can differ: progress
    // going 10, 8, 30 has first 10 but lowest 8. The leg band is built from the former, the
    // coverage tests from the latter.
    if (!range.first) range.first = step->p0;
    range.last = step->p1;
  }
  return range;
}

// Points into the caller's candidates, which must outlive it.
struct Measured {
  const SegmentWinnerCandidate* candidate = nullptr;
  ProgressRange range;
};

// Points into the vector of Measured, so that vector must not grow or move while passages exist.
// Both callers finish measuring before they collect any passage.
struct WinnerPassage {
  const Measured* boat = nullptr;
  BandTraversal traversal;
};

// Share of a nominal segment that the boat's range covers. A range of 0 to 95 against the segment
// 90 to 100 with step 10 overlaps by 5 and gives 0.5; a range that misses the segment overlaps
// negatively and clamps to 0. The step must be above zero.
double overlap_ratio(const ProgressRange& r, double lower, double upper, double step) {
  const double overlap = std::min(r.highest, upper) - std::max(r.lowest, lower);
  return std::clamp(overlap / step, 0.0, 1.0);
}

// Fastest first in the IEEE total order, ties by log id bytes.
void order_passages(std::vector<WinnerPassage>& passages) {
  std::stable_sort(passages.begin(), passages.end(), [](const WinnerPassage& a, const WinnerPassage& b) {
    const double x = a.traversal.elapsed, y = b.traversal.elapsed;
    // Both directions are asked through the total order before the ids are compared. A plain <
    // would treat NaN as equal to everything and break the ordering that the sort relies on.
    if (total_order_less(x, y)) return true;
    if (total_order_less(y, x)) return false;
    return a.boat->candidate->log_id < b.boat->candidate->log_id;
  });
}

// All four limits are signed progress, not y. Measured and nominal differ only where
// phase_segment_winners trims an edge segment.
struct SegmentBand {
  std::uint64_t index = 0;
  double lower = 0, upper = 0;          // measured
  double nominal_lower = 0, nominal_upper = 0;
};

// Takes the passages by value because it sorts them; the front one is then the winner and the rest
// follow as competitors. A lone boat has nobody to beat, so fewer than two passages give no
// winner.
std::optional<TrackSegmentWinner> winner_of(std::vector<WinnerPassage> passages, const SegmentBand& band, double sign,
                                            double step, std::string_view phase, std::uint64_t candidate_count,
                                            const TrackLabelMap& labels) {
  if (passages.size() < 2) return std::nullopt;
  order_passages(passages);
  TrackSegmentWinner w;
  w.segment_index = band.index;
  const WinnerPassage& first = passages.front();
  w.log_id = first.boat->candidate->log_id;
  w.log_index = first.boat->candidate->log_index;
  if (const auto label = labels.find(w.log_id); label != labels.end()) w.label = label->second;
  // Multiplying by sign turns progress back into y. With sign -1 the band 10 to 20 becomes lower_y
  // -10 and upper_y -20, so lower_y is the end entered first, not necessarily the smaller number.
  w.lower_y = band.lower * sign;
  w.upper_y = band.upper * sign;
  // Every phase other than arrival, "leg" included, reads as trailing.
  w.edge = phase == "arrival" ? "leading" : "trailing";
  w.phase = std::string(phase);
  w.direction = sign;
  w.elapsed_ms = first.traversal.elapsed;
  w.elapsed_label = elapsed_seconds_label(w.elapsed_ms);
  w.entry_ts_ms = first.traversal.entry_ts;
  w.exit_ts_ms = first.traversal.exit_ts;
  // Eligible boats are those with a traversal of this band. The candidate count covers the whole
  // set passed in, also boats that had no level or no usable step, so it can be larger.
  w.eligible_count = passages.size();
  w.candidate_count = candidate_count;
  w.distance_m = band.upper - band.lower;
  w.nominal_lower_y = band.nominal_lower * sign;
  w.nominal_upper_y = band.nominal_upper * sign;
  w.trimmed = std::fabs(band.lower - band.nominal_lower) > kSegmentEpsilon ||
              std::fabs(band.upper - band.nominal_upper) > kSegmentEpsilon;
  // The winner is listed here too, as the first competitor. Coverage is taken against the nominal
  // segment, so in a trimmed edge segment a boat can show 0.95 although it sailed all of the
  // measured band.
  for (const WinnerPassage& p : passages) {
    const ProgressRange& r = p.boat->range;
    w.competitors.push_back({p.boat->candidate->log_id, p.traversal.entry_ts, p.traversal.exit_ts, p.traversal.elapsed,
                             r.lowest * sign, r.highest * sign,
                             overlap_ratio(r, band.nominal_lower, band.nominal_upper, step)});
  }
  return w;
}

// A count outside the limits is moved to the nearer limit instead of being refused, so the number
// of segments can differ from the one asked for.
std::uint64_t clamped_segment_count(std::uint64_t count) {
  return std::clamp(count, kSegmentWinnersMinSegments, kSegmentWinnersMaxSegments);
}

// The common sign of every candidate's span direction; none when they differ or one has none.
std::optional<double> common_sign(std::span<const SegmentWinnerCandidate> candidates) {
  if (candidates.empty() || !candidates.front().span.direction) return std::nullopt;
  const double sign = sign_of(*candidates.front().span.direction);
  for (const SegmentWinnerCandidate& c : candidates) {
    // One candidate that differs empties the result for the whole set. Bands are laid out on a
    // single signed axis, and boats going opposite ways would have no common lower and upper end.
    if (!c.span.direction || sign_of(*c.span.direction) != sign) return std::nullopt;
  }
  return sign;
}

// Leaves out candidates without a level and those whose range never got a usable step. The results
// keep the candidates' order and point at them.
std::vector<Measured> measure(std::span<const SegmentWinnerCandidate> candidates, double sign) {
  std::vector<Measured> measured;
  for (const SegmentWinnerCandidate& c : candidates) {
    if (c.level == nullptr) continue;
    ProgressRange range = progress_range(c, sign);
    if (std::isfinite(range.lowest) && std::isfinite(range.highest)) measured.push_back({&c, range});
  }
  return measured;
}

// The band runs from the median start to the median end, so one boat that starts early or ends
// late does not stretch it. Starts 0, 5 and 12 with ends 980, 1000 and 1010 give 5 to 1000, and
// five segments of 199. There is no separate coverage test here: a boat takes part in a segment
// when band_traversal returns a passage for it.
std::vector<TrackSegmentWinner> leg_segment_winners(std::span<const SegmentWinnerCandidate> candidates,
                                                    std::uint64_t segment_count, const TrackLabelMap& labels) {
  const std::optional<double> sign = common_sign(candidates);
  if (!sign) return {};
  const std::vector<Measured> measured = measure(candidates, *sign);
  std::vector<double> starts, ends;
  for (const Measured& m : measured) {
    if (m.range.first && m.range.last) {
      starts.push_back(*m.range.first);
      ends.push_back(*m.range.last);
    }
  }
  const std::optional<double> lower = lower_median_all_finite(starts);
  const std::optional<double> upper = lower_median_all_finite(ends);
  // Medians can be missing, or the end can lie at or before the start; in both cases there is no
  // band to cut.
  if (!lower || !upper || *upper - *lower <= kBandEpsilon) return {};
  const std::uint64_t n = clamped_segment_count(segment_count);
  const double step = (*upper - *lower) / static_cast<double>(n);
  if (step <= kSegmentEpsilon) return {};
  std::vector<TrackSegmentWinner> winners;
  for (std::uint64_t k = 0; k < n; ++k) {
    // Each edge is computed from the band's lower end, not by adding steps up, so rounding errors
    // do not pile up and neighbouring segments share their edge.
    const double a = *lower + static_cast<double>(k) * step, b = *lower + static_cast<double>(k + 1) * step;
    std::vector<WinnerPassage> passages;
    for (const Measured& m : measured) {
      if (auto t = band_traversal(*m.candidate->level, a, b, *sign, m.candidate->span, std::nullopt)) {
        passages.push_back({&m, *t});
      }
    }
    // The nominal limits equal the measured ones, so leg winners are never marked as trimmed.
    const SegmentBand band{k, a, b, a, b};
    if (auto w = winner_of(std::move(passages), band, *sign, step, "leg", candidates.size(), labels)) {
      winners.push_back(std::move(*w));
    }
  }
  return winners;
}

// The first pass records which boats hold each leg, the second collects the spans for the first
// leg held by two or more. That is first in key order, not in sailing order: a missing race id
// sorts before any other, and leg "10" comes before leg "2" because ids compare as text.
std::vector<SegmentWinnerCandidate> leg_candidates(std::span<const SegmentWinnerBoat> boats) {
  // Leg keys that at least two boats share among their usable upwind or downwind spans with progress.
  using Key = std::pair<std::optional<std::string>, std::string>;
  std::map<Key, std::set<std::size_t>> holders;
  for (std::size_t b = 0; b < boats.size(); ++b) {
    if (boats[b].level == nullptr) continue;
    for (const TrackPhaseSpan& span : boats[b].spans) {
      if (!span_usable(span) || (span.leg_kind != "upwind" && span.leg_kind != "downwind")) continue;
      if (!span_has_progress(span, *boats[b].level)) continue;
      // Storing boat indices in a set makes a boat with several spans on the same leg count once.
      holders[{span.race_id, *span.leg_id}].insert(b);
    }
  }
  for (const auto& [key, held] : holders) {
    if (held.size() < 2) continue;
    std::vector<SegmentWinnerCandidate> candidates;
    for (const SegmentWinnerBoat& boat : boats) {
      if (boat.level == nullptr) continue;
      // The views borrow from the map's key, which stays in place as long as holders is not
      // changed.
      const TrackSpanKey span_key{key.first ? std::optional<std::string_view>(*key.first) : std::nullopt,
                                  std::string_view(key.second)};
      if (const TrackPhaseSpan* span = find_span(boat.spans, span_key)) {
        candidates.push_back({boat.log_id, boat.log_index, boat.level, *span});
      }
    }
    return candidates;
  }
  return {};
}

// Only the first event that two or more boats share is used. Its median y splits the view into an
// arrival part and a departure part, and each part is then judged on its own with its own
// direction.
std::vector<TrackSegmentWinner> rounding_segment_winners(std::span<const SegmentWinnerBoat> boats,
                                                         std::uint64_t segment_count, double y_min, double y_max,
                                                         const TrackLabelMap& labels) {
  // Events in the order they first appear, boat by boat.
  std::vector<std::string> events;
  std::map<std::string, std::set<std::size_t>, std::less<>> boats_of_event;
  for (std::size_t b = 0; b < boats.size(); ++b) {
    for (const TrackGateTransition& t : boats[b].transitions) {
      auto& held = boats_of_event[t.event_id];
      // An empty set means the event has not been seen before, so this test must come before the
      // insert.
      if (held.empty()) events.push_back(t.event_id);
      held.insert(b);
    }
  }
  for (const std::string& event : events) {
    if (boats_of_event[event].size() < 2) continue;
    std::vector<SegmentWinnerCandidate> arrival, departure;
    std::vector<double> ys;
    for (const SegmentWinnerBoat& boat : boats) {
      bool arrives = false, departs = false;
      for (const TrackGateTransition& t : boat.transitions) {
        if (t.event_id != event) continue;
        // Collected before the level check, so a boat without a level still helps to place the
        // mark. A missing y goes in as NaN and still counts as a value.
        ys.push_back(t.y.value_or(kNan));
        // Each boat joins each side at most once. The flag is set only after a span is found, so a
        // transition without one leaves room for a later transition on the same side.
        if (boat.level == nullptr || (t.incoming ? arrives : departs)) continue;
        const TrackSpanKey key{t.race_id ? std::optional<std::string_view>(*t.race_id) : std::nullopt,
                               t.leg_id ? std::optional<std::string_view>(*t.leg_id) : std::nullopt};
        const TrackPhaseSpan* span = find_span(boat.spans, key);
        if (span == nullptr) continue;
        (t.incoming ? arrival : departure).push_back({boat.log_id, boat.log_index, boat.level, *span});
        (t.incoming ? arrives : departs) = true;
      }
    }
    if (ys.size() < 2) return {};
    const std::optional<double> d = lower_median_all_finite(ys);
    if (!d) return {};
    std::vector<TrackSegmentWinner> winners =
        phase_segment_winners(arrival, segment_count, y_min, y_max, "arrival", *d, labels);
    std::vector<TrackSegmentWinner> after =
        phase_segment_winners(departure, segment_count, y_min, y_max, "departure", *d, labels);
    // Arrival rows come first, then departure rows. Segment indices restart at 0 in the second
    // group, so a row is identified by phase and index together.
    winners.insert(winners.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    return winners;
  }
  return {};
}

}  // namespace

// Cuts a fixed view into segments and keeps those that at least two boats cover well enough.
// Unlike the leg version it tests coverage first, then times the boats over a stretch that all of
// them sailed.
std::vector<TrackSegmentWinner> phase_segment_winners(std::span<const SegmentWinnerCandidate> candidates,
                                                      std::uint64_t segment_count, double y_min, double y_max,
                                                      std::string_view phase, double phase_distance_y,
                                                      const TrackLabelMap& labels) {
  const std::optional<double> sign = common_sign(candidates);
  if (!sign) return {};
  // With sign -1 the limits swap as well as change sign, so lower stays below upper: y from 0 to
  // 400 becomes progress from -400 to 0.
  double lower = *sign > 0 ? y_min : -y_max;
  double upper = *sign > 0 ? y_max : -y_min;
  // Arrival ends at the mark and departure begins there; NaN leaves the band uncut. With sign -1,
  // y from 0 to 400 and the mark at 300, arrival covers progress -400 to -300.
  if (!std::isnan(phase_distance_y)) {
    const double o = phase_distance_y * *sign;
    if (phase == "arrival") upper = std::min(upper, o);
    if (phase == "departure") lower = std::max(lower, o);
  }
  // Written as a negated comparison so that a NaN limit also ends here.
  if (!(upper - lower > kBandEpsilon)) return {};
  const std::vector<Measured> measured = measure(candidates, *sign);
  const std::uint64_t n = clamped_segment_count(segment_count);
  const double step = (upper - lower) / static_cast<double>(n);
  std::vector<TrackSegmentWinner> winners;
  for (std::uint64_t k = 0; k < n; ++k) {
    const double a = lower + static_cast<double>(k) * step, b = lower + static_cast<double>(k + 1) * step;
    // With a single segment, that segment is both first and last and gets the edge rule.
    const bool edge = k == 0 || k + 1 == n;
    const double required = edge ? kEdgeSegmentCoverage : 1.0;
    std::vector<const Measured*> taking_part;
    for (const Measured& m : measured) {
      if (overlap_ratio(m.range, a, b, step) + kSegmentEpsilon >= required) taking_part.push_back(&m);
    }
    if (taking_part.size() < 2) continue;
    SegmentBand band{k, a, b, a, b};
    // Boats may miss up to a tenth of an edge segment, so it shrinks to the part they share;
    // otherwise their times would cover different distances. Each boat can pass alone while the
    // shared part fails: in 0 to 10, one boat starting at 0.8 and another ending at 9.5 leave 8.7,
    // below the 9 required, and the segment is skipped.
    if (edge) {
      for (const Measured* m : taking_part) {
        band.lower = std::max(band.lower, m->range.lowest);
        band.upper = std::min(band.upper, m->range.highest);
      }
      if (band.upper - band.lower < kEdgeSegmentCoverage * step - kSegmentEpsilon) continue;
    }
    std::vector<WinnerPassage> passages;
    for (const Measured* m : taking_part) {
      if (auto t = band_traversal(*m->candidate->level, band.lower, band.upper, *sign, m->candidate->span, std::nullopt)) {
        passages.push_back({m, *t});
      }
    }
    if (auto w = winner_of(std::move(passages), band, *sign, step, phase, candidates.size(), labels)) {
      winners.push_back(std::move(*w));
    }
  }
  return winners;
}

// Rounding mode works inside the given y limits. Leg mode finds its own band from the boats, yet
// an empty or NaN y range stops it too. Mode "auto" acts as "leg", and an unknown mode gives an
// empty list.
std::vector<TrackSegmentWinner> segment_winners(std::string_view mode, bool shown, std::span<const SegmentWinnerBoat> boats,
                                                std::uint64_t segment_count, double y_min, double y_max,
                                                const TrackLabelMap& labels) {
  if (!shown || boats.size() < 2 || !(y_max - y_min > kBandEpsilon)) return {};
  if (mode == "rounding") return rounding_segment_winners(boats, segment_count, y_min, y_max, labels);
  if (mode == "leg" || mode == "auto") {
    const std::vector<SegmentWinnerCandidate> candidates = leg_candidates(boats);
    if (candidates.size() < 2) return {};
    return leg_segment_winners(candidates, segment_count, labels);
  }
  return {};
}

}  // namespace bw::core

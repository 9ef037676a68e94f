// One boat in one RaceSense race, and the turning regions its boats share.
#include "brightwake/core/race_cut/racesense_boat.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/race_cut/finish_gap_estimate.h"
#include "brightwake/core/race_cut/finish_gap_steps.h"

namespace bw::core {

namespace {

// Course samples are thinned to at least this far apart (ms).
constexpr double kCourseSpacingMs = 5000;
// A turn is a retreat of at least this far (m) from the extreme, confirmed this long after it (ms).
constexpr double kReversalM = 300;
// Distance alone is not enough: a 300 m jump from one bad position a second after the extreme does
// not count as a turn.
constexpr double kReversalConfirmMs = 20'000;
// Turns closer than this (ms) are one turn.
constexpr double kMinLegMs = 120'000;
// The start crossing is looked for within this long after the gun (ms); finishes only after it.
constexpr double kStartWindowMs = 300'000;
// A start crossing between samples further apart than this (ms) is not trusted.
constexpr double kMaxStartStepMs = 10'000;
// Windward turns reach at least, leeward turns at most, these shares of the first windward turn.
constexpr double kWindwardShare = 0.45;
// The two shares overlap on purpose of tolerance: with a first windward turn at 1,000 m, later
// windward turns need at least 450 m and leeward turns at most 550 m.
constexpr double kLeewardShare = 0.55;
// Recording that stops within this (ms) of the finish leaves it unconfirmed.
constexpr double kEarlyEndMs = 5000;
// A turn is refined to the extreme sample within this (ms) of it.
constexpr double kRefineMs = 5000;
// An offset mark: a transverse departure of this much (m) from 10 s to 2 min after the windward turn,
// without falling back more than 60 m.
constexpr double kOffsetFromMs = 10'000;
constexpr double kOffsetToMs = 120'000;
constexpr double kOffsetFallbackM = 60;
constexpr double kOffsetAlongM = 40;
constexpr double kGapAtVisitMs = 10'000;
// The route after the finish (ms), and the most route points per 250 course samples.
constexpr double kRouteAfterFinishMs = 60'000;
// Sets the thinning step in add_route; it is a divisor there and so must not be zero.
constexpr std::size_t kRoutePoints = 250;
// Visits of one lap and kind within this (m) of a region's first visit join it.
constexpr double kRegionRadiusM = 150;

constexpr std::string_view kFirstEvidence = "RaceSense gun packet (not individual start crossing).";
constexpr std::string_view kNoGeometry = "Missing valid RaceSense start-line or supplied finish-line geometry.";
constexpr std::string_view kNoFinish =
    "No complete WW/LW sequence followed by a downwind finish-line crossing before the next gun or recording end.";
constexpr std::string_view kSeveralLaps =
    "Several lap counts fit finish-line crossings. Specify laps and preview again.";
constexpr std::string_view kOutsideLine = "Candidate crossing lies outside the finish line plus 20 m allowance.";
constexpr std::string_view kLateRecording = "Recording begins after the gun; prestart/start coverage is incomplete.";
constexpr std::string_view kEarlyEnd = "Recording stops at the candidate finish; finish is unconfirmed.";
constexpr std::string_view kShortPadding = "Requested post-finish context is not fully recorded.";
constexpr std::string_view kVisitEvidence =
    "Sustained course-axis reversal; track-derived region, rounding member/side not surveyed.";
constexpr std::string_view kOffsetEvidence =
    "Short transverse departure near windward reversal; review against course drawing.";
constexpr std::string_view kGapAtVisit = "A recording gap overlaps a rounding candidate; course passage is uncertain.";
constexpr std::string_view kGapWithPadding = "Finish-gap review requires zero post-finish padding.";
constexpr std::string_view kUndecidedGap =
    "Finish crossing lies in a recording gap longer than 10 seconds. Choose its boundary.";
constexpr std::string_view kDisagree = "RaceSense start-line observations disagree by more than 30 m.";
constexpr std::string_view kRegionEvidence =
    "Pooled track-derived candidate visits; not surveyed mark or verified gate membership.";

// index refers to the full track, not to the thinned course, so the position can be read from the
// track's latitude and longitude columns. along and across are metres relative to the start line,
// and across grows towards the windward end of the course.
struct CourseSample {
  std::size_t index = 0;
  double ts = 0;
  double along = 0;
  double across = 0;
};

// The flag tells whether the sample is a greatest or a least value of across, and so which way
// refine_visit searches.
struct Visit {
  CourseSample at;
  bool windward = true;
};

// A finish crossing with the turns that came before it; laps is the number of windward turns among
// them.
struct FinishCandidate {
  RaceSenseCrossing crossing;
  std::vector<Visit> visits;
  std::uint64_t laps = 0;
};

// Keeps samples from the gun to the end, thinned to one per five seconds or more. Samples for
// which no frame can be made are left out.
std::vector<CourseSample> course_samples(const BoatTrack& track, const RaceCutLine& line, double o, double gun,
                                         double end) {
  std::vector<CourseSample> out;
  const std::span<const double> ts = track.ts.first(track.size());
  const std::size_t last = samples_up_to(ts, end);
  const TrackLineFrames frames(track, line, o);
  for (std::size_t i = first_sample_at_or_after(ts, gun); i < last; ++i) {
    // Spacing is measured from the last kept sample, so one without a frame does not use up the
    // interval. Once a sample is kept, the negated test also drops a NaN time.
    if (!out.empty() && !(ts[i] >= out.back().ts + kCourseSpacingMs)) continue;
    if (const auto frame = frames.at(i)) out.push_back({i, ts[i], frame->along, frame->across});
  }
  return out;
}

// Tracks one extreme at a time and alternates between windward and leeward, beginning with
// windward. If across peaks at 1,500 m at 600 s and is down to 1,190 m at 640 s, the retreat of
// 310 m over 40 s confirms a windward turn, stored with the sample at 600 s. A turn without enough
// retreat before the course ends is not reported.
std::vector<Visit> course_reversals(const std::vector<CourseSample>& course) {
  std::vector<Visit> visits;
  if (course.empty()) return visits;
  bool windward = true;
  CourseSample extreme = course.front();
  for (const CourseSample& s : course) {
    // The strict comparison keeps the earliest of equal extremes.
    if (windward ? s.across > extreme.across : s.across < extreme.across) extreme = s;
    const double retreat = windward ? extreme.across - s.across : s.across - extreme.across;
    if (retreat < kReversalM || s.ts - extreme.ts < kReversalConfirmMs) continue;
    if (!visits.empty()) {
      // Too close to the last turn: the search goes on with the same extreme and direction until a
      // later sample goes beyond it.
      if (extreme.ts - visits.back().at.ts < kMinLegMs) continue;
      if (windward && extreme.across < kReversalM) continue;
    } else if (extreme.across < kReversalM) {
      continue;
    }
    visits.push_back({extreme, windward});
    windward = !windward;
    // The next search starts from the confirming sample, not from the turn itself, as later
    // samples alone can hold the opposite extreme.
    extreme = s;
  }
  return visits;
}

// Pairs each crossing with the turns before it and keeps it if they form a plausible race. Turns
// windward, leeward, windward before the crossing make two laps. cv is the across value of the
// first windward turn, from which the limits for the others are scaled. A given lap count must
// match exactly.
std::vector<FinishCandidate> finish_candidates(const std::vector<RaceSenseCrossing>& crossings,
                                               const std::vector<Visit>& visits, double cv,
                                               std::optional<std::uint64_t> laps) {
  std::vector<FinishCandidate> out;
  for (const RaceSenseCrossing& c : crossings) {
    FinishCandidate candidate{c, {}, 0};
    bool fits = true;
    for (const Visit& v : visits) {
      // The turns are in time order, so the first one not before the crossing ends the scan.
      if (!(v.at.ts < c.ts)) break;
      candidate.visits.push_back(v);
      if (v.windward) {
        ++candidate.laps;
        fits = fits && v.at.across >= kWindwardShare * cv;
      } else {
        fits = fits && v.at.across <= kLeewardShare * cv;
      }
    }
    // The last turn must be windward, which makes the final leg a downwind one. Testing for at
    // least one lap first also keeps back() from being called on an empty list.
    fits = fits && candidate.laps >= 1 && candidate.visits.back().windward && (!laps || *laps == candidate.laps);
    if (fits) out.push_back(std::move(candidate));
  }
  return out;
}

void add_route(ExperimentalRaceBoat& out, const BoatTrack& track, const std::vector<CourseSample>& course, double from,
               double to) {
  // Integer division, at least 1: 499 course samples give a step of 1 and up to 499 points, while
  // 500 give a step of 2 and up to 250.
  const std::size_t step = std::max<std::size_t>(1, course.size() / kRoutePoints);
  std::size_t taken = 0;
  for (const CourseSample& s : course) {
    if (!(from <= s.ts && s.ts <= to)) continue;
    // Only samples inside the time range are counted, so the first of them is always in the route.
    if (taken++ % step == 0) out.route.push_back({s.ts, track.lat[s.index], track.lon[s.index]});
  }
}

// The turn moved to the most extreme sample near it.
CourseSample refine_visit(const BoatTrack& track, const RaceCutLine& line, double o, const Visit& v) {
  const std::span<const double> ts = track.ts.first(track.size());
  // Starting from the thinned sample means there is a result even if no frame can be made nearby.
  CourseSample best = v.at;
  const std::size_t end = samples_up_to(ts, v.at.ts + kRefineMs);
  const TrackLineFrames frames(track, line, o);
  // Looks at the full track, because the thinned course can miss the real extreme by a few
  // seconds.
  for (std::size_t i = first_sample_at_or_after(ts, v.at.ts - kRefineMs); i < end; ++i) {
    const auto frame = frames.at(i);
    if (!frame) continue;
    if (v.windward ? frame->across > best.across : frame->across < best.across) {
      best = {i, ts[i], frame->along, frame->across};
    }
  }
  return best;
}

void add_visits(ExperimentalRaceBoat& out, const BoatTrack& track, const RaceCutLine& line, double o,
                const std::vector<CourseSample>& course, const FinishCandidate& chosen,
                const ExperimentalRaceCutOptions& options) {
  const std::span<const double> ts = track.ts.first(track.size());
  const std::size_t n = ts.size();
  for (const Visit& v : chosen.visits) {
    // Counts the windward turns up to and including this one, so turns windward, leeward, windward
    // get laps 1, 1 and 2: a leeward turn belongs to the lap of the windward turn before it.
    const auto lap = static_cast<std::uint64_t>(std::count_if(
        chosen.visits.begin(), chosen.visits.end(), [&](const Visit& w) { return w.windward && w.at.ts <= v.at.ts; }));
    const CourseSample at = refine_visit(track, line, o, v);
    const std::string kind = v.windward ? (options.windward == "gate" ? "windward_gate_candidate" : "windward_mark_candidate")
                                        : (options.leeward == "gate" ? "leeward_gate_candidate" : "leeward_mark_candidate");
    out.visits.push_back({kind, at.ts, track.lat[at.index], track.lon[at.index], lap, std::string(kVisitEvidence)});
    if (v.windward && (options.windward == "offset" || options.windward == "auto")) {
      // Picks the qualifying sample furthest along from the turn, the later one on a tie. With the
      // turn at across 1,500 m and along 0, a sample 40 s later at 1,470 m and 70 m along
      // qualifies; at 1,430 m it has fallen back too far. A sample that fails is skipped and does
      // not end the search.
      const CourseSample* offset = nullptr;
      for (const CourseSample& u : course) {
        if (!(at.ts + kOffsetFromMs < u.ts && u.ts <= at.ts + kOffsetToMs)) continue;
        if (!(u.across > at.across - kOffsetFallbackM) || !(std::fabs(u.along - at.along) >= kOffsetAlongM)) continue;
        if (offset == nullptr || std::fabs(u.along - at.along) >= std::fabs(offset->along - at.along)) offset = &u;
      }
      if (offset != nullptr) {
        out.visits.push_back({"offset_candidate", offset->ts, track.lat[offset->index], track.lon[offset->index], lap,
                              std::string(kOffsetEvidence)});
      }
    }
    // The intervals before and after the turn are both tested, since a gap on either side can hide
    // the true rounding. The index limits cover a turn at the first or last sample.
    const std::size_t k = first_sample_at_or_after(ts, at.ts);
    if ((k > 0 && k < n && ts[k] - ts[k - 1] > kGapAtVisitMs) || (k + 1 < n && ts[k + 1] - ts[k] > kGapAtVisitMs)) {
      out.review_reasons.emplace_back(kGapAtVisit);
    }
  }
}

// One object per lap count in the map's order: its laps, finish time and place along the finish line.
std::vector<json::Value> finish_alternatives_to_value(const std::map<std::uint64_t, const FinishCandidate*>& in_line) {
  std::vector<json::Value> out;
  out.reserve(in_line.size());
  // The map is ordered by lap count, so the alternatives are listed from fewest laps to most. Its
  // pointers lead into the caller's candidates, which must outlive this call.
  for (const auto& [laps, c] : in_line) {
    json::Object alternative;
    alternative.insert("laps", json::Value(laps));
    alternative.insert("finishTs", json::Value(c->crossing.ts));
    alternative.insert("lineFraction", json::Value(c->crossing.line_fraction));
    out.push_back(json::Value(std::move(alternative)));
  }
  return out;
}

}  // namespace

// Takes one boat from track to proposed cut: the turns are found first, then the finish crossings
// are matched against them, and one candidate is chosen. Doubts do not stop the analysis; they are
// collected as review reasons, and these later decide between "supported" and "needs_review".
// Without line geometry or a fitting finish, the finish and cut end stay unset.
ExperimentalRaceBoat analyze_racesense_boat(const RaceSenseRaceFrame& race, const RaceSenseBoat& boat,
                                            const ExperimentalRaceCutOptions& options, double prestart_ms,
                                            double post_finish_ms) {
  const BoatTrack track = boat.track();
  const std::size_t n = track.size();
  const double gun = race.gun_ts;
  ExperimentalRaceBoat out;
  out.cut_id = fmt::format("experimental:{}:{}", race.id, boat.log_id);
  out.log_handle = boat.log_handle;
  out.log_id = boat.log_id;
  out.label = boat.label;
  out.evidence.emplace_back(kFirstEvidence);
  // A boat without samples gets the gun as its first time, so the cut starts the full prestart
  // length before the gun. Otherwise a recording that begins later than that moves the start.
  const double first_ts = n > 0 ? track.ts[0] : gun;
  out.cut_start_ts = first_ts > gun - prestart_ms ? first_ts : gun - prestart_ms;

  if (!race.start_line || !race.finish_geometry) {
    out.review_reasons.emplace_back(kNoGeometry);
  } else {
    const RaceCutLine& start = *race.start_line;
    const RaceCutLine& finish = *race.finish_geometry;
    const double o = race.orientation;
    const double last_ts = n > 0 ? track.ts[n - 1] : gun;
    // The race ends at the next gun or the last sample, whichever comes first. A NaN last time
    // leaves the next gun as the end.
    const double end = std::isnan(last_ts) ? race.next_gun : std::min(race.next_gun, last_ts);
    const std::vector<CourseSample> course = course_samples(track, start, o, gun, end);
    const std::vector<Visit> visits = course_reversals(course);
    const auto first_windward = std::find_if(visits.begin(), visits.end(), [](const Visit& v) { return v.windward; });
    // Infinity stands for "no windward turn"; finish_candidates then finds no laps and rejects
    // each crossing anyway.
    const double cv = first_windward == visits.end() ? std::numeric_limits<double>::infinity() : first_windward->at.across;

    for (const RaceSenseCrossing& c : line_crossings_between(track, start, o, gun, gun + kStartWindowMs, false)) {
      // A crossing lies between samples index - 1 and index. The first one that is near enough to
      // the line and closely sampled is taken; without one the start crossing stays unset.
      if (within_line_allowance(start, c.line_fraction) && track.ts[c.index] - track.ts[c.index - 1] <= kMaxStartStepMs) {
        out.start_crossing_ts = c.ts;
        break;
      }
    }

    const double kx = metres_per_degree_lon(start.port.lat), ky = metres_per_degree_lat(start.port.lat);
    // The dot product of the two lines, each from port to stbd. Differences are scaled to metres
    // first, since a degree of longitude is shorter than one of latitude away from the equator. If
    // the start line runs east and the finish line west, the product is negative and the
    // orientation is flipped, so that crossings of both lines are judged in the same sense.
    const double dot = (start.stbd.lon - start.port.lon) * kx * (finish.stbd.lon - finish.port.lon) * kx +
                       (start.stbd.lat - start.port.lat) * ky * (finish.stbd.lat - finish.port.lat) * ky;
    const double finish_o = dot >= 0 ? o : -o;
    const std::vector<FinishCandidate> candidates = finish_candidates(
        line_crossings_between(track, finish, finish_o, gun + kStartWindowMs, end, true), visits, cv, options.laps);

    std::map<std::uint64_t, const FinishCandidate*> in_line;
    for (const FinishCandidate& c : candidates) {
      // try_emplace keeps the first crossing for each lap count and ignores later ones. The
      // pointers stay valid because the candidates are not changed afterwards.
      if (within_line_allowance(finish, c.crossing.line_fraction)) in_line.try_emplace(c.laps, &c);
    }
    if (candidates.empty()) {
      out.review_reasons.emplace_back(kNoFinish);
      add_route(out, track, course, gun, end);
    } else {
      // With crossings inside the line, the fewest laps win: for 2 and 3 laps the 2-lap finish is
      // used and the doubt is noted. If none is inside, the first candidate is used and marked as
      // outside.
      const FinishCandidate& chosen = in_line.empty() ? candidates.front() : *in_line.begin()->second;
      const double finish_ts = chosen.crossing.ts;
      out.finish_ts = finish_ts;
      out.laps = chosen.laps;
      out.cut_end_ts = std::isnan(end) ? finish_ts + post_finish_ms : std::min(finish_ts + post_finish_ms, end);
      // Provisional: a review reason found further down changes it.
      out.status = "supported";
      out.alternatives = finish_alternatives_to_value(in_line);
      if (in_line.size() >= 2) out.review_reasons.emplace_back(kSeveralLaps);
      if (!within_line_allowance(finish, chosen.crossing.line_fraction)) out.review_reasons.emplace_back(kOutsideLine);
      if (!options.laps) {
        out.evidence.push_back(fmt::format("Inferred {} lap(s) from ordered windward/leeward region visits.", chosen.laps));
      }
      if (n > 0 && track.ts[0] > gun) out.review_reasons.emplace_back(kLateRecording);
      if (end <= finish_ts + kEarlyEndMs) out.review_reasons.emplace_back(kEarlyEnd);
      // One millisecond of slack absorbs rounding. This must come before the finish-gap step,
      // which replaces the cut end with a time that has no padding.
      if (*out.cut_end_ts < finish_ts + post_finish_ms - 1) out.review_reasons.emplace_back(kShortPadding);
      add_visits(out, track, start, o, course, chosen, options);
      out.finish_gap = estimate_finish_gap(boat.log_id, track.ts.first(n), track.lat.first(n), track.lon.first(n),
                                           chosen.crossing.index, finish_ts, options.gap_decisions);
      if (out.finish_gap) {
        if (post_finish_ms > 0) out.review_reasons.emplace_back(kGapWithPadding);
        // The chosen boundary takes the place of the padded end, which is why a request for
        // padding is noted for review just above.
        out.cut_end_ts = chosen_finish_time(*out.finish_gap);
        if (out.finish_gap->requires_decision) out.review_reasons.emplace_back(kUndecidedGap);
      }
      if (!out.review_reasons.empty()) out.status = "needs_review";
      out.evidence.push_back(fmt::format(
          "Downwind GPS crossing fraction {:.4f}; line segment plus 20 m allowance. Post-crossing recorded coverage: "
          "{:.1f} seconds.",
          chosen.crossing.line_fraction, (end - finish_ts) / 1000));
      const double route_end = std::isnan(end) ? finish_ts + kRouteAfterFinishMs : std::min(finish_ts + kRouteAfterFinishMs, end);
      add_route(out, track, course, out.cut_start_ts, route_end);
    }
  }
  // Applies to boats with and without geometry. The status is lowered here again because the
  // earlier test has already run, and a status other than "supported" is left alone.
  if (race.lines_disagree) {
    out.review_reasons.emplace_back(kDisagree);
    if (out.status == "supported") out.status = "needs_review";
  }
  return out;
}

// Groups visits by lap and kind, then by nearness, and returns one object per region. Boats that
// share a region also get a line of evidence. The regions hold pointers into the boats and their
// visits, so neither list may grow or shrink while they are in use.
std::vector<json::Value> pool_rounding_regions(std::vector<ExperimentalRaceBoat>& boats) {
  struct Region {
    std::vector<std::pair<const RaceCutMarkVisit*, const std::string*>> visits;
  };
  // The ordered map makes the regions come out by lap and then by kind, whatever the order of the
  // visits.
  std::map<std::pair<std::uint64_t, std::string>, std::vector<Region>> groups;
  for (const ExperimentalRaceBoat& boat : boats) {
    for (const RaceCutMarkVisit& v : boat.visits) {
      std::vector<Region>& regions = groups[{v.lap, v.kind}];
      // Distance is measured to the region's first visit, not to a moving centre. Two members can
      // thus be up to about 300 m apart, and the grouping depends on the order of the boats. A NaN
      // distance fails the test, so that visit opens a new region.
      const auto near = std::find_if(regions.begin(), regions.end(), [&](const Region& r) {
        const RaceCutMarkVisit& first = *r.visits.front().first;
        return local_distance_m(first.lat, first.lon, v.lat, v.lon) <= kRegionRadiusM;
      });
      if (near == regions.end()) {
        regions.push_back({{{&v, &boat.log_id}}});
      } else {
        near->visits.emplace_back(&v, &boat.log_id);
      }
    }
  }
  std::vector<json::Value> out;
  std::vector<std::pair<std::set<std::string>, std::string>> shared;  // log ids and the line they get
  // Runs on over all laps and kinds, starting from 1, so it is unique within the result.
  std::uint64_t candidate_index = 0;
  for (const auto& [key, regions] : groups) {
    for (const Region& region : regions) {
      double lat = 0, lon = 0;
      std::set<std::string> log_ids;
      // The centre is the mean over visits, so a boat with two visits here weighs twice, while the
      // set counts it once as a boat.
      for (const auto& [v, log_id] : region.visits) {
        lat += v->lat;
        lon += v->lon;
        log_ids.insert(*log_id);
      }
      lat /= static_cast<double>(region.visits.size());
      lon /= static_cast<double>(region.visits.size());
      double radius = 0;
      for (const auto& [v, log_id] : region.visits) {
        const double d = local_distance_m(lat, lon, v->lat, v->lon);
        // Distances that are not finite are left out, so the radius stays a number even when a
        // position is missing.
        if (std::isfinite(d)) radius = std::max(radius, d);
      }
      json::Object o;
      o.insert("lap", json::Value(key.first));
      o.insert("kind", json::Value(key.second));
      o.insert("candidateIndex", json::Value(++candidate_index));
      o.insert("lat", json::Value(lat));
      o.insert("lon", json::Value(lon));
      o.insert("radiusMeters", json::Value(radius));
      o.insert("boatCount", json::Value(static_cast<std::uint64_t>(log_ids.size())));
      json::Array ids;
      for (const std::string& id : log_ids) ids.push_back(json::Value(id));
      o.insert("logIds", json::Value(std::move(ids)));
      o.insert("evidence", json::Value(std::string(kRegionEvidence)));
      out.push_back(json::Value(std::move(o)));
      // Two visits by the same log do not make a region shared.
      if (log_ids.size() > 1) {
        shared.emplace_back(log_ids, fmt::format("{} boat(s) share a {} candidate region on lap {} (spread {:.0f} m).",
                                                 log_ids.size(), key.second, key.first, radius));
      }
    }
  }
  // Each boat gets one line per shared region that it belongs to, in the order of the regions.
  for (const auto& [log_ids, line] : shared) {
    for (ExperimentalRaceBoat& boat : boats) {
      if (log_ids.contains(boat.log_id)) boat.evidence.push_back(line);
    }
  }
  return out;
}

}  // namespace bw::core

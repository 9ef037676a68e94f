// The track payload's overlays: boats at a time, values along the track, course lines, labels,
// board movements, the podium and its basis, and the fleet's start comparison.
#include "brightwake/core/windows/track/overlays/track_payload_overlays.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/track/presentation/track_presentation.h"
#include "brightwake/core/track/presentation_labels.h"
#include "brightwake/core/windows/track/overlays/track_boat_overlays.h"
#include "brightwake/core/windows/track/overlays/track_course_overlays.h"
#include "brightwake/core/windows/track/overlays/track_vmg_coverage.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/window_shared.h"

namespace bw::core {

namespace {

// Magnitudes at and above this are written without decimals along the track.
constexpr double kWholeNumberMagnitude = 100;
// Board events of opposite directions this close in time make one movement.
constexpr double kBoardPairingMs = 60'000;
// Boats the podium badges.
constexpr std::uint64_t kPodiumPlaces = 3;
// The step of the badge fractions from one podium place to the next.
constexpr double kPodiumBadgeShift = 0.05;

// Explains why some boats are missing from a ranking on the given basis; a basis not named here is
// treated as VMG.
std::string podium_missing_coverage(std::string_view basis) {
  if (basis == "rounding_elapsed") return std::string(kRoundingCutCoverageUnavailable);
  if (basis == "race_elapsed") return std::string(kRaceFinishCoverageUnavailable);
  if (basis == "leg_elapsed") return "leg_boundary_coverage_unavailable";
  return std::string(kVmgUnavailable);
}

// Expects lower-case units, as its caller supplies them. The three speed limits are one speed in
// different units: 20 knots is 37.04 km/h or 10.28888 m/s. Other units switch at 10.
double units_threshold(std::string_view units) {
  if (units == "kn" || units == "kt" || units == "kts" || units == "knots") return 20;
  if (units == "kmh" || units == "kph" || units == "km/h") return 37.04;
  if (units == "m/s" || units == "mps") return 10.28888;
  return 10;
}

}  // namespace

// The boat's position at time t inside one of the level's runs, interpolated between neighbours.
std::optional<TrackPoint> track_position_at_time(const TrackLevelPoints& level, const TrackRuns& runs, double t) {
  if (!std::isfinite(t)) return std::nullopt;
  for (const TrackRun& run : runs.runs) {
    const auto begin = level.ts.begin() + static_cast<std::ptrdiff_t>(run.point_offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(run.point_count);
    // Both ends of a run count as inside, and a time between two runs gives no position. The empty
    // test comes first because an empty run has no last element to read.
    if (run.point_count == 0 || t < *begin || t > *(end - 1)) continue;
    // Relies on times rising within a run.
    const auto right = std::lower_bound(begin, end, t);
    const std::size_t r = static_cast<std::size_t>(right - level.ts.begin());
    // An exact hit needs no neighbour. Returning here also keeps r - 1 below from reaching outside
    // the run.
    if (level.ts[r] == t || right == begin) return TrackPoint{level.x[r], level.y[r]};
    const std::size_t l = r - 1;
    // The left time is below t and the right one above it, so the divisor is positive. With times
    // 1000 and 3000, t = 1500 gives 0.25, and x going from 10 to 18 gives 12.
    const double f = (t - level.ts[l]) / (level.ts[r] - level.ts[l]);
    return TrackPoint{level.x[l] + f * (level.x[r] - level.x[l]), level.y[l] + f * (level.y[r] - level.y[l])};
  }
  return std::nullopt;
}

// The sparse spacing is first and the crowded one second; both are plain doubles, so the order is
// the only distinction.
std::pair<double, double> along_track_spacing_px() {
  const ValuesAlongTrackRendering& along = ensure_track_presentation_contract().rendering.values_along_track;
  return {along.sparse_spacing_px, along.crowded_spacing_px};
}

// Candidates of values along the track, thinned to one per spacing interval of each piece.
std::vector<TrackValueAlongTrack> values_along_track(const TrackLevelPoints& selected, std::span<const float> metric,
                                                     double gap_ms, double spacing_m, const TrackMetricFormatting& f) {
  std::vector<TrackValueAlongTrack> out;
  std::uint64_t run = 0;
  double distance = 0;
  std::optional<std::pair<std::uint64_t, double>> last_key;
  for (std::size_t i = 0; i < selected.x.size(); ++i) {
    const bool valid = std::isfinite(selected.x[i]) && std::isfinite(selected.y[i]) && std::isfinite(selected.ts[i]);
    if (i == 0 && !valid) run = 1;
    if (!valid) continue;
    if (i > 0) {
      const bool prev_valid = std::isfinite(selected.x[i - 1]) && std::isfinite(selected.y[i - 1]) &&
                              std::isfinite(selected.ts[i - 1]);
      // A piece continues only if the previous point is valid, the sequence number rises by
      // exactly one and the time step is within gap_ms. Otherwise a new piece starts and its
      // distance restarts at 0.
      const bool follows = prev_valid && selected.seq[i] == selected.seq[i - 1] + 1 &&
                           selected.ts[i] - selected.ts[i - 1] <= gap_ms;
      if (!follows) {
        ++run;
        distance = 0;
      } else {
        // The distance grows before the metric is checked, so a point without a value still moves
        // the track forward.
        distance += std::hypot(selected.x[i] - selected.x[i - 1], selected.y[i] - selected.y[i - 1]);
      }
    }
    const std::int32_t s = selected.source_index[i];
    // The source index leads from the thinned level back to the full metric array. The negative
    // test must precede the cast, which would turn -1 into a huge index.
    if (s < 0 || static_cast<std::size_t>(s) >= metric.size() || !std::isfinite(metric[static_cast<std::size_t>(s)])) continue;
    // Groups points by spacing interval. At a spacing of 50, distances 0, 30, 60, 90 and 110 fall
    // into intervals 0, 0, 1, 1 and 2, so those at 0, 60 and 110 are kept.
    const std::pair<std::uint64_t, double> key{run, std::floor(distance / spacing_m)};
    // Comparing with the last key is enough because neither the piece number nor the distance
    // within a piece goes down. The first point with a finite value represents its interval.
    if (last_key && *last_key == key) continue;
    last_key = key;
    out.push_back({selected.x[i], selected.y[i], selected.ts[i], s, run, distance,
                   along_track_value_text(metric[static_cast<std::size_t>(s)], f.units, f.digits)});
  }
  return out;
}

// Course lines in the wind frame, in the context's order; a line whose ends do not turn into it
// ends the list.
void add_course_lines(TrackWindowOverlays& overlays, const TrackSessionContext& context, double angle,
                      const TrackWindowFeatureSettings& resolved) {
  for (const TrackSceneLine& line : context.lines) {
    const bool gate = line.kind == "gate";
    // Hiding the gate bias removes the gate lines only; start and finish lines are still added.
    if (gate && resolved.gate_bias_mode == "hide") continue;
    TrackPayloadLine out = gate ? gate_line(line, angle, resolved) : rotate_track_line(line, angle).first;
    if (!std::isfinite(out.a_x) || !std::isfinite(out.a_y) || !std::isfinite(out.b_x) || !std::isfinite(out.b_y)) break;
    (gate ? overlays.gate_lines : overlays.start_finish_lines).push_back(std::move(out));
  }
  for (const TrackReachStart& start : context.reach_starts) overlays.reach_starts.push_back(rotate_reach_start(start, angle));
  for (const TrackSceneBoundary& boundary : context.xml_boundaries) {
    TrackSceneBoundary out{boundary.label, boundary.color, {}};
    for (const TrackSceneMark& p : boundary.points) {
      const TrackWindPoint r = rotate_track_point(p.x, p.y, angle);
      out.points.push_back({p.kind, p.label, p.color, r.x, r.y});
    }
    overlays.xml_boundaries.push_back(std::move(out));
  }
  for (const TrackSceneMark& mark : context.xml_marks) overlays.xml_marks.push_back(rotate_track_mark(mark, angle));
  // Copied without turning: a cut holds a single distance, a kind and a label, so it has no x and
  // y pair to rotate.
  overlays.rounding_cuts = context.rounding_cuts;
}

// The names are abbreviated together in one call, and the result is keyed by team name. Lengths of
// 0 are raised to 1 before they are used.
TeamLabels team_labels(const TrackSessionContext& context, const TrackWindowFeatureSettings& resolved) {
  TeamLabels labels;
  labels.min_chars = std::max<std::uint64_t>(resolved.team_name_abbreviation_min_chars, 1);
  labels.max_chars = std::max<std::uint64_t>(resolved.team_name_abbreviation_max_chars, 1);
  std::vector<PresentationLabelEntry> entries;
  for (const TrackLogContext& log : context.logs) entries.push_back({log.identity.team_name, log.identity.team_name});
  for (PresentationLabel& label : abbreviate_names(entries, labels.min_chars, labels.max_chars)) {
    // Logs of one team share a name and thus one entry; emplace keeps the first.
    labels.fleet.emplace(label.id, std::move(label.label));
  }
  return labels;
}

// "hidden" gives no text and "full" gives the name cut to a length. Any other mode uses the
// fleet's abbreviation, or shortens the name alone if the fleet map lacks it.
std::string boat_label_text(const TrackLogIdentity& identity, const TrackWindowFeatureSettings& resolved,
                            const TeamLabels& labels) {
  if (resolved.team_name_mode == "hidden") return {};
  if (resolved.team_name_mode == "full") {
    std::u32string wide;
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < identity.team_name.size() && chars < resolved.team_name_full_max_chars; ++chars) {
      // The lead byte tells the length of a UTF-8 sequence, so the limit counts code points and
      // does not split one. "Åland" cut to 2 gives "Ål", which is three bytes.
      std::size_t len = 1;
      const unsigned char c = static_cast<unsigned char>(identity.team_name[i]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      // Append stops at the end of the string, so a sequence cut short there copies only the bytes
      // that exist.
      out.append(identity.team_name, i, len);
      i += len;
    }
    return out;
  }
  if (auto it = labels.fleet.find(identity.team_name); it != labels.fleet.end()) return it->second;
  return short_presentation_label(identity.team_name, labels.min_chars, labels.max_chars);
}

// The rows stay half-open, as in the run. They were capped at kTrackLegRowLimit when the run was
// built, before this narrowing to 32 signed bits.
TrackPhaseSpan phase_span_of(const TrackLegRun& run) {
  TrackPhaseSpan span;
  span.direction = run.direction_sign;
  span.start_ts_ms = run.start_ts;
  span.end_ts_ms = run.end_ts;
  span.race_start_time_ms = run.race_start_time;
  span.leg_kind = run.kind;
  span.race_id = run.race_key;
  span.leg_id = run.leg_label;
  span.source_start = static_cast<std::int32_t>(run.start_row);
  span.source_end = static_cast<std::int32_t>(run.end_row);
  return span;
}

// The source index is left unset when the side has no apex row, and the favoured flag when its
// state is unknown.
TrackGateTransition gate_transition_of(const TrackRoundingSide& side) {
  TrackGateTransition out;
  out.event_id = side.event_id;
  out.race_id = side.race_key;
  out.leg_id = side.leg_label;
  out.rung = side.mark_role;
  out.incoming = side.is_before;
  if (side.apex_row) out.source_index = static_cast<std::int32_t>(*side.apex_row);  // rows stop at kTrackLegRowLimit
  out.y = side.mark_value;
  out.timestamp_ms = side.apex_ts;
  // The side's tri-state: 1 favoured, 0 not, 2 unknown.
  if (side.favored_side <= 1) out.favored = side.favored_side == 1;
  return out;
}

// Board events of one side paired into movements: an event followed within a minute by one of the
// other direction moves the board both ways.
void add_board_movements(std::vector<TrackBoardMovement>& out, std::span<const TrackBoardEvent> events,
                         const TrackLevelPoints& level, const TrackRuns& runs, std::uint64_t log_index) {
  if (runs.runs.empty()) return;
  std::vector<std::vector<TrackBoardEvent>> groups;
  // The sides are grouped apart so that a port event cannot pair with a starboard one; events with
  // another board value are left out.
  for (const std::string_view side : {"P", "S"}) {
    std::vector<TrackBoardEvent> of_side;
    for (const TrackBoardEvent& e : events) {
      if (e.board == side) of_side.push_back(e);
    }
    std::stable_sort(of_side.begin(), of_side.end(), [](const auto& a, const auto& b) { return total_order_less(a.ts, b.ts); });
    for (std::size_t k = 0; k < of_side.size(); ++k) {
      // Sorting has made neighbours adjacent in time. Down at 0 s and up at 40 s form one
      // movement; with up at 70 s there are two.
      if (k + 1 < of_side.size() && of_side[k + 1].is_down != of_side[k].is_down &&
          of_side[k + 1].ts - of_side[k].ts <= kBoardPairingMs) {
        groups.push_back({of_side[k], of_side[k + 1]});
        // Skips the partner so that it is not used twice: down at 0 s, up at 20 s and down at 40 s
        // give one pair and one single event.
        ++k;
      } else {
        groups.push_back({of_side[k]});
      }
    }
  }
  // Merges the two sides back into time order; at equal times "P" stays ahead of "S".
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return total_order_less(a.front().ts, b.front().ts); });
  for (const auto& group : groups) {
    // The movement is placed where the boat was at its first event, and dropped if that time lies
    // outside the sailed runs.
    const auto at = track_position_at_time(level, runs, group.front().ts);
    if (!at) continue;
    out.push_back({log_index, group.front().ts, at->x, at->y, group.front().board, board_direction_texts(group)});
  }
}

// Ranks every boat of the fleet on the chosen basis and badges the drawn leaders along their tracks.
void place_podium(BrightwakeTrackWindowPayload& payload, std::span<const TrackElapsedCoverage> coverage,
                  std::span<const TrackBoatContext> boats, std::span<const TrackLogIdentity* const> identities,
                  const TrackWindowFeatureSettings& resolved) {
  const TrackPodiumBasis basis = choose_podium_basis(coverage);
  // Written before the early return, so the payload names the basis and the reason even when
  // nobody is ranked.
  payload.overlays.podium_basis = basis.basis;
  payload.overlays.podium_unavailable_reason = basis.unavailable_reason;
  if (!basis.ranked) return;
  // Elapsed times rank from the smallest up and average VMG from the largest down.
  const bool elapsed = basis.basis != "average_vmg";
  TrackCoverageByLog by_log;
  // Coverage, boats and identities are matched by index, so they must list the same boats in the
  // same order.
  for (std::size_t i = 0; i < boats.size(); ++i) by_log.emplace(boats[i].log_id, coverage[i]);
  struct Ranked {
    PodiumCandidate candidate;
    const TrackLogIdentity* identity = nullptr;
  };
  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < boats.size(); ++i) {
    if (auto c = build_podium_candidate(by_log, basis.basis, basis.of, boats[i])) ranked.push_back({*c, identities[i]});
  }
  // A reason given by the basis itself is kept; this one is added only when a boat had no
  // candidate and no reason was set.
  if (ranked.size() < boats.size() && !payload.overlays.podium_unavailable_reason) {
    payload.overlays.podium_unavailable_reason = podium_missing_coverage(basis.basis);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
    if (const int order = compare_total(a.candidate.value, b.candidate.value); order != 0) {
      return elapsed ? order < 0 : order > 0;
    }
    // Equal values are settled by title and then log id, so the order does not depend on how the
    // boats were listed.
    return std::tie(a.identity->title, a.identity->log_id) < std::tie(b.identity->title, b.identity->log_id);
  });
  // Turning the badges off comes after the basis and the reason are settled, so both are still
  // reported.
  if (!resolved.show_podium_badges) return;
  std::uint64_t position = 0;
  for (const Ranked& r : ranked) {
    if (position == kPodiumPlaces) break;
    const std::uint64_t index = r.candidate.boat->log_index;
    const TrackLevelPoints* level = r.candidate.boat->level;
    // A boat that is not drawn still uses up its place. If the leader is missing from the payload,
    // the badges show ranks 2 and 3, and the fourth boat does not move up.
    if (index >= payload.logs.size() || level == nullptr) {
      ++position;
      continue;
    }
    // Three badges along the sailed distance, shifted per place so neighbouring boats' badges part.
    const double shift = kPodiumBadgeShift * static_cast<double>(position % 3);
    // First place sits at 0.5, 0.22 and 0.78 of the distance; third place, shifted by 0.10, at
    // 0.60, 0.32 and 0.88.
    const std::array<double, 3> fractions = {0.5 + shift, 0.22 + shift, 0.78 + shift};
    const TrackLogIdentity& identity = *r.identity;
    for (const TrackPointState& at : track_points_at_distance_fractions(*level, fractions)) {
      payload.overlays.podium.push_back(build_podium_label(
          {identity.log_id, identity.title, identity.team_name, index, position}, {at.x, at.y, at.ts}));
    }
    ++position;
  }
}

// The fleet's start comparison: the race start signal, and per boat the direction of the first leg
// it sails after the signal; a boat without one takes no part.
std::vector<StartFleetBoat> fleet_start_reference(std::span<const TrackBoatContext> boats,
                                                  std::span<const TrackLogContext* const> logs,
                                                  std::optional<double> start_ms) {
  // The entries point into boats, so the result must not outlive that storage. Without a finite
  // start signal the fleet is empty.
  std::vector<StartFleetBoat> fleet;
  if (!start_ms || !std::isfinite(*start_ms)) return fleet;
  for (std::size_t i = 0; i < boats.size(); ++i) {
    for (const TrackLegRun& run : logs[i]->legs.runs) {
      // Prestart runs and runs without a clear direction cannot serve as the first leg.
      if (run.kind == "prestart" || !run.direction_sign || !(std::fabs(*run.direction_sign) > 0.5)) continue;
      // A run already under way at the signal counts, because only its end is compared; a run
      // without an end time counts too.
      if (run.end_ts && *run.end_ts < *start_ms) continue;
      fleet.push_back({&boats[i], *run.direction_sign > 0 ? 1.0 : -1.0, *start_ms});
      break;
    }
  }
  return fleet;
}

// Picks one basis for the whole fleet from the coverage entries that have a kind. Rounding comes
// first, then race, then leg, and average VMG is what remains. If no entry has a kind the fleet
// ranks by average VMG; if each one is "prestart" nothing is ranked.
TrackPodiumBasis choose_podium_basis(std::span<const TrackElapsedCoverage> coverage) {
  std::vector<const TrackElapsedCoverage*> entries;
  for (const TrackElapsedCoverage& c : coverage) {
    if (!c.kind.empty()) entries.push_back(&c);
  }
  if (entries.empty()) return {"average_vmg", std::nullopt, true, {}};
  if (std::all_of(entries.begin(), entries.end(), [](const auto* c) { return c->kind == "prestart"; })) {
    return {"unavailable", std::string(kPrestartOnly), false, {}};
  }
  // Searches in fleet order, not in the order of the kinds listed.
  const auto first = [&](std::initializer_list<std::string_view> kinds) -> const TrackElapsedCoverage* {
    for (const TrackElapsedCoverage* c : entries) {
      if (std::find(kinds.begin(), kinds.end(), c->kind) != kinds.end()) return c;
    }
    return nullptr;
  };
  if (first({"rounding_distance"})) return {"rounding_elapsed", std::nullopt, true, {}};
  // The first boat with race coverage, complete or not, sets the race id and index the others are
  // compared on.
  if (const auto* race = first({"complete_race", "incomplete_race"})) {
    return {"race_elapsed", std::nullopt, true, {race->race_id, std::nullopt, race->index}};
  }
  if (const auto* leg = first({"complete_leg"})) return {"leg_elapsed", std::nullopt, true, {leg->race_id, leg->leg_id, {}}};
  return {"average_vmg", std::nullopt, true, {}};
}

// Small values get more decimals, but never more than digits allows. With digits at 2, 12.34 kn
// keeps two decimals, 25.5 kn gets one and 120 kn none.
std::string along_track_value_text(double value, std::string_view units, std::uint8_t digits) {
  const std::string u = ascii_lower(units);
  int wanted = 0;
  // Angles are tested first, so a heading of 245.5 keeps its decimal although it is above the
  // whole-number limit.
  if (u == "\u00B0" || u == "deg" || u == "degree" || u == "degrees") {
    wanted = 1;
  } else if (std::fabs(value) >= kWholeNumberMagnitude) {
    wanted = 0;
  } else {
    wanted = std::fabs(value) < units_threshold(u) ? 2 : 1;
  }
  const int shown = std::min<int>(digits, wanted);
  std::string text = format_numeric_presentation(value, static_cast<std::uint64_t>(shown), false);
  // Zeros are stripped only behind a decimal point: "5.50" becomes "5.5" and "7.00" becomes "7".
  // Without the test "100" would shrink to "1", and an exponent could lose its last digit.
  if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace bw::core

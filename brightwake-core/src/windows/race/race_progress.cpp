// Race progress of the race window.
#include "brightwake/core/windows/race/race_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "brightwake/core/kf2_v4/file_source_flags.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/race/race_span_measurements.h"
#include "brightwake/core/windows/race/race_window_ranking.h"
#include "brightwake/core/windows/window_shared.h"

namespace bw::core {
namespace {

// Turns the logs of one race into checkpoint passages, estimated ranks and places won or lost
// between checkpoints. build_race_progress first settles that the logs belong to one race and
// gives each boat an identity, then takes the checkpoint list from one reference boat and times
// the whole fleet against it. Refusals come back early, with one of the texts below, before any
// passage is timed. Ranks and places compare boats with each other, so they are worked out only
// after the per-boat pass has filled the passages. These keep checkpoint order, and the ranking
// helpers index them by checkpoint position.
constexpr std::string_view kNoBoats = "No boats are available for Race progress.";
constexpr std::string_view kMultipleRaces = "Progress requires one canonical race identity; multiple races were selected.";
constexpr std::string_view kStartNotFinite = "Progress race start identity must be finite.";
constexpr std::string_view kStartMismatch = "One or more logs do not match the selected race occurrence/start.";
constexpr std::string_view kMultipleDates = "Progress requires one race occurrence; selected logs span multiple dates.";
constexpr std::string_view kNoIdentities = "No unambiguous boat identities are available for progress.";
constexpr std::string_view kNoM1 = "M1 is unavailable because the first canonical racing leg is not a complete upwind leg.";
constexpr std::string_view kTooFewCheckpoints = "Race progress needs M1 and at least one later canonical checkpoint.";
constexpr std::string_view kFinishLabel = "Measured finish / cut";

// How far a boat's start may lie from the selected race start, ms.
constexpr double kOccurrenceToleranceMs = 600000;
constexpr double kMsPerDay = 86400000;
// Gap tolerance between two legs: this many median sampling steps, and never less than the floor.
constexpr double kToleranceSteps = 6;
// Short sampling steps end up at this floor: 6 * 200 ms = 1200 ms is raised to 2000 ms. It is also
// the answer for a log without a time column.
constexpr double kToleranceFloorMs = 2000;
// Used when the time column exists but never steps forward, as in a log of one sample.
constexpr double kToleranceWithoutStepsMs = 6000;
constexpr std::size_t kBiggestListLength = 3;

// The pointer refers into the entry's own map, so it holds only while that entry lives unchanged.
// Null means the boat has no span for this leg.
const LegSpan* span_of(const RaceWindowLogEntry& entry, std::int32_t leg) {
  const auto at = entry.leg_spans.find(leg);
  return at == entry.leg_spans.end() ? nullptr : &at->second;
}

// Times are compared for ties after this rounding: 999.6 and 1000.4 both become 1000.
std::int64_t whole_ms(double t) { return saturating_i64(round_half_away(t)); }

// Competition ranks (1, 2, 2, 4) of the boats timed at the checkpoint, ties by key.
std::map<std::string, std::uint64_t> ranks_at(std::span<const RaceProgressBoat> boats, std::size_t checkpoint,
                                              bool key_is_log_id, const std::set<std::string>* only = nullptr) {
  std::vector<BoatCheckpointProgress> progress;
  std::set<std::string> participants;
  for (const RaceProgressBoat& boat : boats) {
    const std::string& key = key_is_log_id ? boat.log_id : boat.boat_key;
    if (only != nullptr && !only->contains(key)) continue;
    // The boat goes in with a single passage, the one asked for, which is why the ranking call
    // below reads index 0 whatever the checkpoint is.
    progress.push_back({key, {boat.passages[checkpoint].timestamp_ms}});
    participants.insert(key);
  }
  return rank_boats_at_checkpoint(progress, 0, participants);
}

// Picks the boats with the largest moves in one direction. A boat with zero places appears in
// neither list, and a list may hold fewer than three boats or none.
std::vector<RaceProgressPlaces> biggest(std::span<const RaceProgressPlaces> net, bool gains) {
  std::vector<RaceProgressPlaces> out;
  for (const RaceProgressPlaces& p : net) {
    if (gains ? p.places > 0 : p.places < 0) out.push_back(p);
  }
  std::stable_sort(out.begin(), out.end(), [gains](const RaceProgressPlaces& a, const RaceProgressPlaces& b) {
    // Largest move first: +3 before +1 for gains, -3 before -1 for losses. The log id settles
    // equal moves, so the cut to three does not depend on input order.
    if (a.places != b.places) return gains ? a.places > b.places : a.places < b.places;
    return a.log_id < b.log_id;
  });
  if (out.size() > kBiggestListLength) out.resize(kBiggestListLength);
  return out;
}

}  // namespace

bool is_race_progress_boat(const ResidentLog& log) {
  return !read_kf2_file_source_flags(log_metadata_to_value(log.metadata));
}

// The start in the metadata wins. Without it the earliest start among the spans that are not
// prestart is used, and a log with neither gives no value, which callers treat as unknown rather
// than as a mismatch.
std::optional<double> race_progress_start_ts(const RaceWindowLogEntry& entry) {
  if (entry.log->metadata.race_start_time) return entry.log->metadata.race_start_time;
  std::optional<double> earliest;
  for (const auto& [number, span] : entry.leg_spans) {
    if (!is_prestart_kind(span.kind) && (!earliest || span.start < *earliest)) earliest = span.start;
  }
  return earliest;
}

// Builds the identity by which logs of the same boat are recognised. Spaces, punctuation and
// non-ASCII bytes are dropped and case is folded: "Team A-1" with number 12 gives
// "number:12|name:teama1", and without a number "name:teama1". Logs with neither a number nor a
// usable name all share the key "name:", so two of them count as ambiguous.
std::string race_progress_boat_key(const LogMetadata& metadata) {
  std::string name;
  for (char c : metadata.team_name) {
    if (is_ascii_alnum(c)) name += ascii_lower_char(c);
  }
  if (!metadata.boat_number) return "name:" + name;
  const std::string number = "number:" + std::to_string(*metadata.boat_number);
  return name.empty() ? number : number + "|name:" + name;
}

// Accepts a log only if no racing leg is entered twice and no leg follows directly on a higher
// one. Legs 1, 2, 3 pass; 1, 2, 1 fails, and so does 1, 0, 1, because the set remembers leg 1
// across the zero. Missing samples are skipped and do not end a leg.
bool has_canonical_leg_sequence(const RaceWindowLogEntry& entry) {
  const RaceColumn& leg = entry.columns.leg;
  if (!leg) return false;
  std::optional<std::int32_t> previous;
  // NaN equals nothing, so the first real value is always examined.
  double previous_value = std::numeric_limits<double>::quiet_NaN();
  std::set<std::int32_t> entered;
  const std::uint64_t length = entry.log->length;
  for (std::uint64_t i = 0; i < length;) {
    const double value = leg.at(i);
    if (std::isnan(value)) {
      ++i;
      continue;
    }
    // Within a run the stored value repeats: only a change can start another leg.
    i = leg.run_end(i + 1, length, value);
    if (value == previous_value) continue;
    previous_value = value;
    const std::int32_t v = round_leg_number(value);
    // Different stored values can round to the same leg number; that is no new entry.
    if (previous && *previous == v) continue;
    if (v > 0) {
      if (entered.contains(v) || (previous && *previous > 0 && v < *previous)) return false;
      entered.insert(v);
    }
    previous = v;
  }
  return true;
}

// Gives the largest time gap still accepted between two adjoining legs, scaled to the log's own
// sampling. A steady step of 500 ms gives 6 * 500 = 3000 ms.
double sampling_tolerance_ms(const ResidentLog& log) {
  const RaceColumn ts(resolve_value_column(log, "ts", std::nullopt));
  if (!ts) return kToleranceFloorMs;
  // A log sampled at one rate has the median at hand: the steps are only gathered when one differs.
  // The common step; 0 when there is no step, NaN when the steps differ.
  const double uniform_step = ts.visit([&](const auto& read) {
    // Zero stands for "no forward step seen yet", so repeated times also pass through the equality
    // test below without effect.
    double first = 0;
    double previous = read(0);
    for (std::uint64_t i = 1; i < log.length; ++i) {
      const double t = read(i);
      const double step = t - previous;  // NaN when either time is missing
      previous = t;
      if (step == first) continue;  // the common case first: the rate holds
      // Written as a negation so that a NaN step is skipped too, along with backward and infinite
      // ones.
      if (!(step > 0) || !std::isfinite(step)) continue;
      // A second, different step: NaN tells the code below to work out the median.
      if (first != 0) return std::numeric_limits<double>::quiet_NaN();
      first = step;
    }
    return first;
  });
  if (!std::isnan(uniform_step)) {
    return uniform_step > 0 ? std::max(kToleranceSteps * uniform_step, kToleranceFloorMs) : kToleranceWithoutStepsMs;
  }
  std::vector<double> steps;
  for (std::uint64_t j = 1; j < log.length; ++j) {
    const double step = ts.at(j) - ts.at(j - 1);
    if (std::isfinite(step) && step > 0) steps.push_back(step);
  }
  // The element a full sort would put at count / 2.
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  // This point is reached only after two different forward steps were seen, so the list is not
  // empty and the middle element exists. With four steps it is the third smallest.
  std::nth_element(steps.begin(), middle, steps.end());
  return std::max(kToleranceSteps * *middle, kToleranceFloorMs);
}

// Names a checkpoint by its place in the racing order. For Upwind, Downwind, Upwind, Downwind the
// labels are M1, Gate 1, M2 and the finish label; the last position takes the finish label
// whatever its kind.
std::string race_progress_checkpoint_label(std::span<const LegSpan> racing_spans, std::size_t index) {
  if (index == 0) return "M1";
  if (index + 1 == racing_spans.size()) return std::string(kFinishLabel);
  const std::string& kind = racing_spans[index].kind;
  // Counts the spans of this kind up to and including this one, so numbering starts at 1 for each
  // kind.
  const std::size_t k = static_cast<std::size_t>(
      std::count_if(racing_spans.begin(), racing_spans.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                    [&](const LegSpan& s) { return s.kind == kind; }));
  if (kind == "Downwind") return "Gate " + std::to_string(k);
  if (kind == "Upwind") return "M" + std::to_string(k);
  if (kind == "Reach" || kind == "Offset") return "Offset " + std::to_string(k);
  return "Checkpoint " + std::to_string(index + 1);
}

// Finds the time at which the last leg really ended, since no following leg exists to confirm it.
// No value means the log holds no evidence of a finish, and the boat stays untimed there.
std::optional<double> race_progress_finish_ts(const ResidentLog& log, const LegSpan& span) {
  const LogMetadata& meta = log.metadata;
  // With finite start times in both the race lines and the metadata, the end of the span itself is
  // taken as the finish.
  if (meta.race_lines && std::isfinite(meta.race_lines->race_start_time) && meta.race_start_time &&
      std::isfinite(*meta.race_start_time)) {
    return span.end;
  }
  if (!meta.vakaros_race_identity) return std::nullopt;
  const ResidentColumn* completed = resolve_value_column(log, "vakaros_race_completed", std::nullopt);
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  if (completed == nullptr || ts == nullptr) return std::nullopt;
  // Otherwise the first sample in the span whose completion flag is 1 and which has a time
  // decides; a flagged sample without a time is passed over.
  for (std::uint64_t i = span.first_sample; i <= span.last_sample; ++i) {
    const std::optional<double> flag = value_at(*completed, i);
    if (!flag || round_leg_number(*flag) != 1) continue;
    if (const std::optional<double> t = value_at(*ts, i)) return t;
  }
  return std::nullopt;
}

// Compares two checkpoints over the boats that can be ranked at both. Ranks are recomputed within
// that group, so a boat missing at one end does not shift the others.
std::vector<RaceProgressPlaces> race_progress_places(std::span<const RaceProgressBoat> boats, std::size_t from,
                                                     std::size_t to) {
  std::map<std::int64_t, std::size_t> at_from, at_to;
  for (const RaceProgressBoat& boat : boats) {
    // Counts every boat timed here, even one without a time at the other checkpoint, so a tie with
    // such a boat still shows.
    if (const auto& t = boat.passages[from].timestamp_ms) ++at_from[whole_ms(*t)];
    if (const auto& t = boat.passages[to].timestamp_ms) ++at_to[whole_ms(*t)];
  }
  std::set<std::string> cohort;
  for (const RaceProgressBoat& boat : boats) {
    const auto& a = boat.passages[from].timestamp_ms;
    const auto& b = boat.passages[to].timestamp_ms;
    // A boat that shares its whole millisecond with another at either end is left out, because the
    // order between them is not known.
    if (a && b && at_from[whole_ms(*a)] == 1 && at_to[whole_ms(*b)] == 1) cohort.insert(boat.log_id);
  }
  const auto rank_from = ranks_at(boats, from, true, &cohort);
  const auto rank_to = ranks_at(boats, to, true, &cohort);
  std::vector<RaceProgressPlaces> places;
  for (const std::string& log_id : cohort) {
    // Positive means places won: going from rank 4 to rank 2 gives +2. The ranks are unsigned, so
    // they are converted before subtracting.
    const auto gained = static_cast<std::int64_t>(rank_from.at(log_id)) - static_cast<std::int64_t>(rank_to.at(log_id));
    places.push_back({log_id, static_cast<std::int32_t>(gained)});
  }
  return places;
}

RaceProgressResult build_race_progress(std::span<const RaceWindowLogEntry> entries,
                                       std::optional<double> progress_race_start_ts, Executor& executor) {
  std::vector<const RaceWindowLogEntry*> boats;
  for (const RaceWindowLogEntry& entry : entries) {
    if (is_race_progress_boat(*entry.log)) boats.push_back(&entry);
  }
  if (boats.empty()) return unavailable_race_progress(std::string(kNoBoats));

  std::set<std::int32_t> races;
  for (const RaceWindowLogEntry* boat : boats) {
    // Logs without a race number are let through; only two different numbers cause a refusal.
    if (boat->log->metadata.race_number) races.insert(*boat->log->metadata.race_number);
  }
  if (races.size() > 1) return unavailable_race_progress(std::string(kMultipleRaces));

  if (progress_race_start_ts) {
    if (!std::isfinite(*progress_race_start_ts)) return unavailable_race_progress(std::string(kStartNotFinite));
    for (const RaceWindowLogEntry* boat : boats) {
      const std::optional<double> start = race_progress_start_ts(*boat);
      // With a selected start, one log more than ten minutes away refuses the whole request. A log
      // with no known start cannot contradict it.
      if (start && std::fabs(*start - *progress_race_start_ts) > kOccurrenceToleranceMs) {
        return unavailable_race_progress(std::string(kStartMismatch));
      }
    }
  } else {
    std::set<std::int64_t> days;
    for (const RaceWindowLogEntry* boat : boats) {
      if (const std::optional<double> start = race_progress_start_ts(*boat)) {
        // Floor rather than truncation keeps times just before zero apart from those just after:
        // -1 ms falls in day -1, not day 0.
        days.insert(saturating_i64(std::floor(*start / kMsPerDay)));
      }
    }
    if (days.size() > 1) return unavailable_race_progress(std::string(kMultipleDates));
  }

  std::map<std::string, std::vector<const RaceWindowLogEntry*>> by_key;
  for (const RaceWindowLogEntry* boat : boats) by_key[race_progress_boat_key(boat->log->metadata)].push_back(boat);
  std::vector<std::string> ambiguous;
  std::vector<std::pair<std::string, const RaceWindowLogEntry*>> singles;
  for (const auto& [key, logs] : by_key) {
    // When several logs share a key, all of them are set aside, since nothing here tells which one
    // should stand for the boat.
    if (logs.size() > 1) {
      ambiguous.push_back(key);
    } else {
      singles.emplace_back(key, logs.front());
    }
  }
  // The leg check reads each log's leg column whole: each boat on a part.
  std::vector<std::uint8_t> canonical(singles.size(), 0);
  // Each item writes only its own byte. A vector<bool> would pack neighbouring results into one
  // word, and parallel writes would then collide.
  run_window_items(executor, singles.size(),
                   [&](std::size_t i) { canonical[i] = has_canonical_leg_sequence(*singles[i].second) ? 1 : 0; });
  std::vector<std::pair<std::string, const RaceWindowLogEntry*>> fleet;
  for (std::size_t i = 0; i < singles.size(); ++i) {
    // Moves the pair out, so singles must not be read after this loop. The fleet keeps the key
    // order of the map.
    if (canonical[i] != 0) fleet.push_back(std::move(singles[i]));
  }
  if (fleet.empty()) return unavailable_race_progress(std::string(kNoIdentities));

  const RaceWindowLogEntry* reference = fleet.front().second;
  for (const auto& [key, boat] : fleet) {
    // The boat with the most leg spans defines the course. On equal counts the later one in key
    // order wins, so the choice does not depend on the order of the logs.
    if (boat->leg_spans.size() >= reference->leg_spans.size()) reference = boat;
  }
  std::vector<LegSpan> racing;
  for (const auto& [number, span] : reference->leg_spans) {
    if (!is_prestart_kind(span.kind)) racing.push_back(span);
  }
  // The map is ordered by leg number, but checkpoints must follow the order in which the legs were
  // sailed.
  std::stable_sort(racing.begin(), racing.end(),
                   [](const LegSpan& a, const LegSpan& b) { return a.first_sample < b.first_sample; });
  // The unsigned cast lets one comparison accept only 0 and 1: a leg number of -1 becomes
  // 4294967295 and is refused.
  if (racing.empty() || !ascii_iequals(racing.front().kind, "upwind") || !racing.front().has_number ||
      static_cast<std::uint32_t>(racing.front().number) > 1) {
    return unavailable_race_progress(std::string(kNoM1));
  }
  if (racing.size() < 2) return unavailable_race_progress(std::string(kTooFewCheckpoints));

  RaceProgressResult result;
  RaceProgressScope& scope = result.report_logs;
  scope.fleet_count = fleet.size();
  for (std::size_t i = 0; i < racing.size(); ++i) {
    const std::int32_t leg = racing[i].has_number ? racing[i].number : 0;
    scope.checkpoints.push_back({"leg-end:" + std::to_string(leg), race_progress_checkpoint_label(racing, i), leg,
                                 ascii_lower(racing[i].kind), 0});
  }
  const std::int32_t finish_leg = scope.checkpoints.back().leg_value;

  // Each boat's sampling step and passages read its log: each boat on a part, kept in fleet order.
  scope.boats.resize(fleet.size());
  // The boats were sized beforehand and each item fills only its own slot, while the checkpoints
  // are merely read, so the items need no lock.
  run_window_items(executor, fleet.size(), [&](std::size_t f) {
    const auto& [key, entry] = fleet[f];
    const LogMetadata& meta = entry->log->metadata;
    const double tolerance = sampling_tolerance_ms(*entry->log);
    RaceProgressBoat& boat = scope.boats[f];
    boat.log_id = entry->log->log_id;
    boat.boat_key = key;
    boat.name = race_boat_display_name(meta);
    boat.boat_number = meta.boat_number;
    for (std::size_t i = 0; i < scope.checkpoints.size(); ++i) {
      RaceProgressPassage passage{scope.checkpoints[i].id, std::nullopt, std::nullopt};
      const std::int32_t leg = scope.checkpoints[i].leg_value;
      if (const LegSpan* s = span_of(*entry, leg)) {
        const LegSpan* t = i + 1 < scope.checkpoints.size() ? span_of(*entry, scope.checkpoints[i + 1].leg_value) : nullptr;
        const std::uint64_t after = s->last_sample == kU64Max ? kU64Max : s->last_sample + 1;
        const double gap = t ? t->start - s->end : kNan;
        // A leg end counts as a passage only if the boat's next leg starts on the very next sample
        // and within the tolerance. With 3000 ms allowed, a gap of 2500 ms passes, while 4000 ms
        // or a negative gap leaves the passage untimed.
        if (t && t->first_sample == after && std::isfinite(gap) && gap >= 0 && gap <= tolerance) {
          passage.timestamp_ms = s->end;
        } else if (leg == finish_leg) {
          passage.timestamp_ms = race_progress_finish_ts(*entry->log, *s);
        }
      }
      // Added even when untimed: each boat needs one passage per checkpoint, because later code
      // indexes them by checkpoint position.
      boat.passages.push_back(std::move(passage));
    }
  });

  for (std::size_t i = 0; i < scope.checkpoints.size(); ++i) {
    // Needs every boat's passage at this checkpoint, so it cannot move into the per-boat pass.
    // Untimed boats get no rank.
    const auto ranks = ranks_at(scope.boats, i, false);
    for (RaceProgressBoat& boat : scope.boats) {
      const auto at = ranks.find(boat.boat_key);
      if (at != ranks.end()) boat.passages[i].estimated_rank = at->second;
    }
    scope.checkpoints[i].coverage_count = ranks.size();
  }
  for (std::size_t i = 0; i + 1 < scope.checkpoints.size(); ++i) {
    RaceProgressLeg leg;
    leg.from_checkpoint_id = scope.checkpoints[i].id;
    leg.to_checkpoint_id = scope.checkpoints[i + 1].id;
    leg.gains = race_progress_places(scope.boats, i, i + 1);
    leg.cohort_count = leg.gains.size();
    std::int64_t sum = 0;
    for (const RaceProgressPlaces& p : leg.gains) sum += p.places;
    // Places won and lost within one cohort should cancel out; the flag records whether they did.
    leg.zero_sum = sum == 0;
    scope.legs.push_back(std::move(leg));
  }
  const std::vector<RaceProgressPlaces> net = race_progress_places(scope.boats, 0, scope.checkpoints.size() - 1);
  for (RaceProgressBoat& boat : scope.boats) {
    for (const RaceProgressPlaces& p : net) {
      // Boats outside the net cohort, such as one without a finish time, are left without a net
      // figure.
      if (p.log_id == boat.log_id) boat.net_from_m1 = p.places;
    }
  }
  scope.biggest_gains = biggest(net, true);
  scope.biggest_losses = biggest(net, false);
  for (const RaceProgressCheckpoint& c : scope.checkpoints) {
    if (!scope.coverage_text.empty()) scope.coverage_text += " | ";
    // Builds text such as "M1 5/6 | Gate 1 4/6": boats timed out of the fleet that passed the
    // identity and leg checks.
    scope.coverage_text += c.label + " " + std::to_string(c.coverage_count) + "/" + std::to_string(scope.fleet_count);
  }
  if (!ambiguous.empty()) {
    std::string text = "Excluded ambiguous boat identities: ";
    for (std::size_t i = 0; i < ambiguous.size(); ++i) text += (i ? ", " : "") + ambiguous[i];
    scope.diagnostics.push_back(std::move(text));
  }
  return result;
}

}  // namespace bw::core

// Line observations of the open logs' metadata, their store beside the held observations, and the
// Lines context that follows the open logs.
#include "brightwake/core/session/lines/line_sets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/legacy_start_observations.h"
#include "brightwake/core/session/lines/lines_state.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/join.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Marks items built from the flat start fields of a log. import_metadata_line_observations
// compares the raw source with it, so that just these items may lack a usable position without
// failing the import.
constexpr std::string_view kLegacyStartSource = "legacy_start_metadata";
constexpr std::string_view kRaceSenseCanonical = "racesense_canonical";

// One step of the source kind search: a lower-case substring to look for and the kind it yields.
struct SourceKindRule {
  std::string_view substring;
  std::string_view kind;
};
// The order decides, as parse_line_source_kind stops at the first substring found. A text such as
// "velocitek|vkx" holds two of them and becomes "vtk", because the velocitek rule stands before
// the vkx one. The substrings must stay lower case, since the searched text is lowered first.
constexpr std::array<SourceKindRule, 8> kSourceKindRules = {{
    {"sailgp", "sailgp"},
    {"vakaros_api", "vakaros_api"},
    {"vtk", "vtk"},
    {"velocitek", "vtk"},
    {"vkx", "vkx"},
    {"racesense", "vkx"},
    {"expedition", "expedition"},
    {"tf35", "tf35"},
}};

// Follows log_order and passes over handles that resolve to no log. The pointers are borrowed from
// the session, so they hold only while its logs stay in place.
std::vector<const ResidentLog*> open_logs(const ResidentSession& session) {
  std::vector<const ResidentLog*> logs;
  for (std::uint64_t handle : session.log_order) {
    if (const ResidentLog* log = session.log_for_handle(handle)) logs.push_back(log);
  }
  return logs;
}

// A missing member, a value that is no number and a number that is not finite all read as absent,
// so callers have a single empty case to handle.
std::optional<double> finite_number(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  double x = 0;
  value->to_double(x);
  return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// A missing member or one that is no string gives the empty string, the same as a blank one.
std::string trimmed_string(const json::Value* value) {
  return value != nullptr && value->is_string() ? std::string(trim(value->as_string())) : std::string();
}

// The first of two members that holds a value of the wanted kind.
const json::Value* first_member(const json::Value& object, std::string_view a, std::string_view b, bool number) {
  // A member of the wrong kind does not block the second key: with "ts" holding the string "12"
  // and "tsMs" the number 5000, the number search returns the 5000.
  for (std::string_view key : {a, b}) {
    const json::Value* v = object.find(key);
    if (v != nullptr && (number ? v->is_number() : v->is_string())) return v;
  }
  return nullptr;
}

// Reads one event leniently and checks nothing. Absent parts stay empty, and
// import_metadata_line_observations decides whether the item is dropped, refused or stored.
MetadataLineItem event_item(const json::Value& event) {
  MetadataLineItem item;
  item.type = trimmed_string(first_member(event, "eventType", "type", false));
  item.time = finite_number(first_member(event, "ts", "tsMs", true));
  item.lat = finite_number(event.find("lat"));
  item.lon = finite_number(event.find("lon"));
  item.source = trimmed_string(event.find("sourceMode"));
  return item;
}

std::optional<double> usable(const LegacyNumber& n) { return n.usable() ? n.value : std::nullopt; }

// Imports each observation the walk finds in one start reference. A reference that is no object
// counts as nothing to import, not as an error.
Result<void, CoreError> import_start_reference(const LineImportContext& context, const json::Value& reference) {
  if (!reference.is_object()) return {};
  // The walk's callback can hand back only a Status, so the full import error is kept here,
  // outside the callback, for the caller.
  Result<void, CoreError> outcome;
  const Status walked = legacy_start_observations(reference, [&](const LegacyStartObservation& o) -> Status {
    outcome = import_metadata_line_observations(
        context, MetadataLineItem{std::string(o.name), usable(o.time), usable(o.lat), usable(o.lon), o.source_mode});
    // A failed Status ends the walk at the first refused observation. Its text goes no further, as
    // the walk's status is discarded and the outcome carries the error.
    return outcome ? Status{} : Status(fail(std::string("stop")));
  });
  (void)walked;
  return outcome;
}

// Takes a log's start data from one of two places: the imported events when the log has them,
// otherwise its flat start fields. Observations go to the context's output in reading order, and
// the first failure ends the import of the log.
Result<void, CoreError> import_log_events(const LineImportContext& context, const ResidentLog& log) {
  const LogMetadata& m = log.metadata;
  if (!m.imported_start_events) {
    // A log of this kind without imported events contributes no observations; its flat start
    // fields are passed over.
    if (m.is_sail_gp_csv) return {};
    // The flat fields give three items at the one race start time: the two line ends with their
    // positions, and the start signal without one.
    for (const MetadataLineItem& item :
         {MetadataLineItem{"port_end", m.race_start_time, m.port_start_lat, m.port_start_lon, std::string(kLegacyStartSource)},
          MetadataLineItem{"stbd_end", m.race_start_time, m.stbd_start_lat, m.stbd_start_lon, std::string(kLegacyStartSource)},
          MetadataLineItem{"start_time", m.race_start_time, std::nullopt, std::nullopt, std::string(kLegacyStartSource)}}) {
      BW_TRY_STATUS(import_metadata_line_observations(context, item));
    }
    return {};
  }
  const json::Value& events = *m.imported_start_events;
  if (!events.is_object()) return {};
  for (std::string_view key : {"manual", "events"}) {
    // A list that is missing or is no array is skipped, so one odd member does not keep the others
    // from being read.
    const json::Value* list = events.find(key);
    if (list == nullptr || !list->is_array()) continue;
    for (const json::Value& event : list->as_array()) {
      // Entries that are no objects are skipped, but an object with a finite time and an
      // unsupported type still fails the whole import.
      if (event.is_object()) BW_TRY_STATUS(import_metadata_line_observations(context, event_item(event)));
    }
  }
  for (std::string_view key : {"raceSense", "lineSets"}) {
    const json::Value* list = events.find(key);
    if (list == nullptr || !list->is_array()) continue;
    for (const json::Value& reference : list->as_array()) BW_TRY_STATUS(import_start_reference(context, reference));
  }
  if (const json::Value* set = events.find("defaultStartSet")) BW_TRY_STATUS(import_start_reference(context, *set));
  return {};
}

// Matches both the observations as imported and the canonical ones made from them, so canonical
// entries of an earlier run join the pool again when they come back as held. The mode is
// normalized first, while the provider has to match exactly.
bool is_racesense_observation(const LineObservation& o) {
  if (o.provider != "vkx") return false;
  const std::string mode = normalize_line_token(o.source_mode);
  return mode == "racesense" || mode == kRaceSenseCanonical;
}

// The whole second that identifies a start across logs. Signals at 11,600 ms and 12,400 ms both
// give 12, so they count as one start, while 12,600 ms gives 13.
std::int64_t start_second(const LineObservation& signal) { return saturating_i64(std::round(signal.ts_ms / 1000)); }

// A line end paired with the nearest start signal of its own log. The pointers lead into the
// collected or held list, which must outlive the candidate. The distance is in whole milliseconds,
// and fresh tells that the line end's id occurs among the collected observations.
struct RaceSenseCandidate {
  const LineObservation* line_end = nullptr;
  const LineObservation* signal = nullptr;
  std::int64_t distance = 0;
  bool fresh = false;
};

// Whether `a` stands before `b` for the same gun and side.
bool candidate_first(const RaceSenseCandidate& a, const RaceSenseCandidate& b) {
  // The smaller distance wins, then a canonical line end, then the lower asset id, log id and
  // observation id. These fixed keys keep the choice from depending on pool order. When they all
  // tie, neither stands first and the candidate already standing stays.
  if (a.distance != b.distance) return a.distance < b.distance;
  const bool a_canonical = a.line_end->source_mode == kRaceSenseCanonical;
  const bool b_canonical = b.line_end->source_mode == kRaceSenseCanonical;
  if (a_canonical != b_canonical) return a_canonical;
  if (a.line_end->source_asset_id != b.line_end->source_asset_id) {
    return a.line_end->source_asset_id < b.line_end->source_asset_id;
  }
  if (a.line_end->source_log_id != b.line_end->source_log_id) return a.line_end->source_log_id < b.line_end->source_log_id;
  return a.line_end->id < b.line_end->id;
}

// The first live held observation of each id.
std::unordered_map<std::string_view, const LineObservation*> live_by_id(const std::vector<LineObservation>& held) {
  // The keys are views into the ids of the held observations, so the map is valid only while that
  // list is neither changed nor destroyed.
  std::unordered_map<std::string_view, const LineObservation*> by_id;
  by_id.reserve(held.size());
  for (const LineObservation& o : held) {
    if (!o.tombstone) by_id.try_emplace(o.id, &o);
  }
  return by_id;
}

// Rounds to whole milliseconds, so signals 10.2 ms and 9.8 ms away are equally near. Both searches
// of NearestSignals use this one measure and therefore agree on ties.
std::int64_t signal_distance(double ts_ms, const LineObservation& signal) {
  return saturating_i64(std::round(std::fabs(ts_ms - signal.ts_ms)));
}

// A log's start signals ordered by time: the nearest to a time is found by halving, and among the
// equally near ones (a run of that order) the first listed, as a scan in list order keeps it.
class NearestSignals {
 public:
  // Sorts list positions by time and builds a table of range minimums over them. The signals are
  // kept by reference, so the list must outlive this object.
  explicit NearestSignals(const std::vector<const LineObservation*>& signals) : signals_(signals) {
    // A time that is NaN has no place in an ordering, and sorting by it would be undefined. With
    // any time that is not finite the table is left out and nearest scans the list instead.
    ordered_ = std::all_of(signals.begin(), signals.end(), [](const LineObservation* s) { return std::isfinite(s->ts_ms); });
    if (!ordered_) return;
    std::vector<std::size_t> order(signals.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return signals[a]->ts_ms < signals[b]->ts_ms; });
    // least_[k][i]: the least list position among order[i .. i + 2^k).
    least_.push_back(std::move(order));
    // Each level joins two neighbouring windows of the level below, doubling their width. Five
    // signals give levels of 5, 4 and 2 entries, for windows of 1, 2 and 4.
    for (std::size_t width = 1; 2 * width <= signals.size(); width *= 2) {
      const std::vector<std::size_t>& below = least_.back();
      std::vector<std::size_t> level(below.size() - width);
      for (std::size_t i = 0; i < level.size(); ++i) level[i] = std::min(below[i], below[i + width]);
      least_.push_back(std::move(level));
    }
  }

  // The nearest signal to `ts_ms` in whole milliseconds, the first listed on a tie, and its distance.
  std::pair<const LineObservation*, std::int64_t> nearest(double ts_ms) const {
    // The halving below relies on ordered times and a finite target; otherwise the plain scan
    // answers. The table path also needs at least one signal, which holds because
    // build_line_set_store creates a log's list only when it adds a signal to it.
    if (!ordered_ || !std::isfinite(ts_ms)) return scanned(ts_ms);
    const std::vector<std::size_t>& order = least_.front();
    const auto distance = [&](std::size_t i) { return signal_distance(ts_ms, *signals_[order[i]]); };
    // The distance falls up to the first signal not before `ts_ms` and grows after it.
    const std::size_t split = static_cast<std::size_t>(
        std::partition_point(order.begin(), order.end(), [&](std::size_t p) { return signals_[p]->ts_ms < ts_ms; }) -
        order.begin());
    // The nearest signal is one of the two neighbours of the split, so the lesser of their
    // distances is the least overall. For times 100, 200, 200, 300 and a target of 210 the split
    // is 3, the distances are 10 and 90, and the least is 10.
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    if (split > 0) least = distance(split - 1);
    if (split < order.size()) least = std::min(least, distance(split));
    std::size_t from = split, to = split;
    // Widens the run to the left in halving steps as long as the distance stays at the least. In
    // the example, from goes from 3 to 1, taking in both signals at 200 and leaving out the one at
    // 100. The lower bound of 1 keeps bit_floor from giving 0.
    for (std::size_t step = std::bit_floor(std::max<std::size_t>(split, 1)); step > 0; step /= 2) {
      if (from >= step && distance(from - step) <= least) from -= step;
    }
    // The same to the right, with to standing one past the run. It tests the last signal a step
    // would take in, which is enough because distances do not fall after the split.
    for (std::size_t step = std::bit_floor(std::max<std::size_t>(order.size() - split, 1)); step > 0; step /= 2) {
      if (to + step <= order.size() && distance(to + step - 1) <= least) to += step;
    }
    // The run holds at least one signal, so k is not negative. Two windows of width 2^k, one from
    // each end, cover it: a run from 3 up to 8 is covered by 3 to 6 and 4 to 7. Their overlap does
    // no harm to a minimum.
    const std::size_t k = static_cast<std::size_t>(std::bit_width(to - from) - 1);
    const std::size_t first = std::min(least_[k][from], least_[k][to - (std::size_t{1} << k)]);
    return {signals_[first], least};
  }

 private:
  // The strict comparison keeps the first listed signal on a tie, matching the table path. The
  // pointer is null only for an empty list.
  std::pair<const LineObservation*, std::int64_t> scanned(double ts_ms) const {
    std::pair<const LineObservation*, std::int64_t> best{nullptr, 0};
    for (const LineObservation* signal : signals_) {
      const std::int64_t distance = signal_distance(ts_ms, *signal);
      if (best.first == nullptr || distance < best.second) best = {signal, distance};
    }
    return best;
  }

  const std::vector<const LineObservation*>& signals_;
  bool ordered_ = false;
  // Level 0 is the time order itself, which nearest also uses for its split; the higher levels
  // hold the window minimums.
  std::vector<std::vector<std::size_t>> least_;
};

}  // namespace

// Gives the provider and the label that later form an observation's source identity. The SailGP
// flag outranks the text search. The label is the first non-blank of metadata signature and file
// name, and the log id when both are blank.
LineSourceKind parse_line_source_kind(const ResidentLog& log) {
  const LogMetadata& m = log.metadata;
  LineSourceKind source{"unknown", {}};
  if (m.is_sail_gp_csv) {
    source.kind = "sailgp";
  } else {
    // The bar keeps the two fields apart, so that "vt" followed by "k" cannot read as "vtk".
    const std::string text = ascii_lower(m.file_source + "|" + m.source_type);
    for (const SourceKindRule& rule : kSourceKindRules) {
      if (text.find(rule.substring) != std::string::npos) {
        source.kind = std::string(rule.kind);
        break;
      }
    }
  }
  for (std::string_view candidate : {std::string_view(m.kf2_metadata_signature), std::string_view(m.original_file_name)}) {
    if (!trim(candidate).empty()) {
      source.label = std::string(trim(candidate));
      return source;
    }
  }
  source.label = log.log_id;
  return source;
}

// Tells logs that carry start marks from boat logs of the same kind. Class and name are compared
// after normalizing, so their spelling may vary as far as normalize_line_token evens it out.
bool is_start_mark_log(const ResidentLog& log) {
  return parse_line_source_kind(log).kind == "vtk" &&
         (normalize_line_token(log.metadata.sailing_class) == "racesense_mark" ||
          normalize_line_token(log.metadata.log_name) == "velocitek_marks");
}

// Turns one item into a validated observation and appends it to the context's output. The time is
// checked before the type, so an item without a finite time is dropped even when its type is
// unknown, while a timed item of unknown type is an error.
Result<void, CoreError> import_metadata_line_observations(const LineImportContext& context, const MetadataLineItem& item) {
  if (!item.time || !std::isfinite(*item.time)) return {};
  const auto slot = line_slot_of_legacy_event_type(normalize_line_token(item.type));
  if (!slot) return fail(boxed_core_error("lines_import_type", "Imported Line observation type is unsupported."));
  LineObservation o;
  o.contract_name = std::string(kLineObservationContract);
  o.contract_version = 1;
  o.kind = std::string(line_slot_kind(*slot));
  if (const auto side = line_slot_side(*slot)) o.side = std::string(*side);
  o.ts_ms = *item.time;
  o.lat = item.lat;
  o.lon = item.lon;
  o.source_identity = context.provider + ":" + context.source_asset_id;
  o.provider = context.provider;
  o.source_log_id = context.log->log_id;
  o.source_asset_id = context.source_asset_id;
  o.source_mode = normalize_line_token(item.source);
  o.participant_name = std::string(trim(context.log->metadata.team_name));
  o.imported = true;
  // Both stamps take the event's own time and not the clock, so decoding the same log again yields
  // the same stamps.
  o.created_at_ms = *item.time;
  o.updated_at_ms = *item.time;
  o.revision = context.revision;
  auto valid = validate_line_observation(std::move(o));
  if (valid) {
    context.output->push_back(std::move(valid).value());
    return {};
  }
  // Legacy start fields without a usable position are dropped silently.
  if (item.source == kLegacyStartSource && valid.error().code == "lines_observation_location") return {};
  return fail(lines_error_to_diagnostics(valid.error()));
}

// The common gate for decoded and merged lists, and for lists a request brings. It takes the list
// over and returns either the normalized one or a diagnostic error.
CoreResult<std::vector<LineObservation>> admit_line_observations(std::vector<LineObservation> observations) {
  auto normalized = normalize_line_observations(std::move(observations));
  if (!normalized) return fail(lines_error_to_diagnostics(normalized.error()));
  return std::move(normalized).value();
}

// Works in two passes, because whether a start-mark log counts depends on the other open logs: the
// first pass gathers the sources of the boat logs, the second imports.
CoreResult<std::vector<LineObservation>> decode_line_sets_metadata(const ResidentSession& session) {
  const std::vector<const ResidentLog*> logs = open_logs(session);
  std::set<std::pair<std::string, std::string>> boat_keys;
  for (const ResidentLog* log : logs) {
    if (is_start_mark_log(*log)) continue;
    LineSourceKind source = parse_line_source_kind(*log);
    boat_keys.emplace(std::move(source.kind), std::move(source.label));
  }
  std::vector<LineObservation> collected;
  for (const ResidentLog* log : logs) {
    LineSourceKind source = parse_line_source_kind(*log);
    const bool start_marks = is_start_mark_log(*log);
    // A start-mark log with the same kind and label as a boat log would import under the same
    // source identity, so the boat log stands alone for that source.
    if (start_marks && boat_keys.contains({source.kind, source.label})) continue;
    // The rank becomes the revision of the imported observations: 2 for a boat log of kind "vtk",
    // 1 for the rest.
    const std::uint64_t rank = source.kind == "vtk" && !start_marks ? 2 : 1;
    const LineImportContext context{source.kind, source.label, log, rank, &collected};
    BW_TRY_STATUS(import_log_events(context, *log));
  }
  return admit_line_observations(std::move(collected));
}

// Gives an observation an identity that depends on the start second and not on its log, so second
// 1200 reads "vkx:racesense:gun:1200" whichever log it came from. A time of zero or one that is
// not finite leaves the update stamp as it was.
CoreResult<LineObservation> canonical_racesense_observation(LineObservation observation, std::int64_t second,
                                                            double now_ms) {
  observation.source_identity = fmt::format("vkx:racesense:gun:{}", second);
  observation.source_mode = std::string(kRaceSenseCanonical);
  if (std::isfinite(now_ms) && now_ms > 0) observation.updated_at_ms = now_ms;
  auto valid = validate_line_observation(std::move(observation));
  if (!valid) return fail(lines_error_to_diagnostics(valid.error()));
  return std::move(valid).value();
}

// Merges RaceSense observations of several logs into one set per start. Other collected
// observations pass through, and RaceSense ones, collected or held, are pooled, paired with a
// start signal and reduced to one line end per second and side. The result holds what to store,
// including tombstones for superseded held entries; held observations of other sources are not
// repeated in it.
CoreResult<std::vector<LineObservation>> build_line_set_store(const std::vector<LineObservation>& collected,
                                                              const std::vector<LineObservation>& held, double now_ms) {
  std::vector<LineObservation> output;
  std::vector<const LineObservation*> pool;
  for (const LineObservation& o : collected) {
    if (!is_racesense_observation(o)) output.push_back(o);
  }
  // Held observations enter the pool before collected ones, so on a full tie the held copy is the
  // one that stays.
  for (const LineObservation& o : held) {
    if (!o.tombstone && is_racesense_observation(o)) pool.push_back(&o);
  }
  std::set<std::string> fresh_ids;
  for (const LineObservation& o : collected) {
    if (is_racesense_observation(o)) pool.push_back(&o);
    fresh_ids.insert(o.id);
  }
  if (pool.empty()) return output;

  std::map<std::string, std::vector<const LineObservation*>> signals_by_log;
  for (const LineObservation* o : pool) {
    if (o->kind == kStartSignal) signals_by_log[o->source_log_id].push_back(o);
  }
  // The searches refer to the signal lists inside signals_by_log, and the keys are views of its
  // keys, so that map must not change from here on.
  std::map<std::string_view, NearestSignals> nearest_by_log;
  for (const auto& [log, signals] : signals_by_log) nearest_by_log.emplace(log, signals);
  // (start second, side) -> the standing candidate.
  std::map<std::pair<std::int64_t, std::string>, RaceSenseCandidate> standing;
  for (const LineObservation* o : pool) {
    // Held observations arrive as the page kept them: a side other than these two is no line end.
    if (o->kind != kStartLineEnd || !o->side || (*o->side != kPortSide && *o->side != kStarboardSide)) continue;
    const auto signals = nearest_by_log.find(o->source_log_id);
    // Without a start signal in its own log a line end cannot be assigned to a start, and it is
    // left out.
    if (signals == nearest_by_log.end()) continue;
    const auto [signal, distance] = signals->second.nearest(o->ts_ms);
    const RaceSenseCandidate candidate{o, signal, distance, fresh_ids.contains(o->id)};
    // A line end at 10,000 ms whose nearest signal is at 12,400 ms competes for second 12 on its
    // side with a distance of 2,400. Another log's end for that second and side replaces it only
    // if candidate_first prefers it.
    auto [it, inserted] = standing.try_emplace({start_second(*candidate.signal), *o->side}, candidate);
    if (!inserted && candidate_first(candidate, it->second)) it->second = candidate;
  }

  std::vector<LineObservation> canonical_ends, canonical_signals;
  std::set<std::string> canonical_ids;
  std::map<std::int64_t, RaceSenseCandidate> first_by_second;
  const std::unordered_map<std::string_view, const LineObservation*> live = live_by_id(held);
  const auto live_with_id = [&](std::string_view id) {
    const auto found = live.find(id);
    return found != live.end() ? found->second : nullptr;
  };
  for (const auto& [key, candidate] : standing) {
    auto canonical = canonical_racesense_observation(*candidate.line_end, key.first, now_ms);
    if (!canonical) return canonical.failure();
    const LineObservation* known = live_with_id(canonical->id);
    // An unchanged time and position returns the held entry itself, with its revision and stamps,
    // so repeating the merge does not count as a change.
    if (known != nullptr && known->ts_ms == canonical->ts_ms && known->lat == canonical->lat &&
        known->lon == canonical->lon) {
      canonical_ends.push_back(*known);
    } else {
      // A changed entry must outrank the held one of the same id: a held revision of 3 becomes 4.
      if (known != nullptr) canonical->revision = saturating_add_u64(known->revision, 1);
      canonical_ends.push_back(std::move(canonical).value());
    }
    canonical_ids.insert(canonical_ends.back().id);
    // Both sides of a start may point at different signals within the second. The better candidate
    // of the two supplies the single signal for that second.
    auto [first, inserted] = first_by_second.try_emplace(key.first, candidate);
    if (!inserted && candidate_first(candidate, first->second)) first->second = candidate;
  }
  for (const auto& [second, candidate] : first_by_second) {
    auto canonical = canonical_racesense_observation(*candidate.signal, second, now_ms);
    if (!canonical) return canonical.failure();
    const LineObservation* known = live_with_id(canonical->id);
    // A held signal of the same id is kept as it is, without comparing times.
    canonical_signals.push_back(known != nullptr ? *known : std::move(canonical).value());
    canonical_ids.insert(canonical_signals.back().id);
  }

  std::set<std::int64_t> fresh_seconds;
  for (const auto& [key, candidate] : standing) {
    if (candidate.fresh) fresh_seconds.insert(key.first);
  }
  // A log's held observations are retired when any of its signals falls in a fresh second.
  std::set<std::string_view> retired_logs;
  for (const auto& [log, signals] : signals_by_log) {
    if (std::any_of(signals.begin(), signals.end(),
                    [&](const LineObservation* s) { return fresh_seconds.contains(start_second(*s)); })) {
      retired_logs.insert(log);
    }
  }
  for (const LineObservation& o : held) {
    // Entries already hidden, entries of other sources and the canonical ones chosen above are
    // exempt from retirement.
    if (o.tombstone || !is_racesense_observation(o) || canonical_ids.contains(o.id)) continue;
    if (!retired_logs.contains(o.source_log_id)) continue;
    // The held list is read only, so the retirement is a copy with a higher revision that goes out
    // with the results.
    LineObservation tombstone = o;
    tombstone.tombstone = true;
    tombstone.revision = saturating_add_u64(tombstone.revision, 1);
    tombstone.updated_at_ms = rounded_or_zero(now_ms);
    output.push_back(std::move(tombstone));
  }
  output.insert(output.end(), canonical_ends.begin(), canonical_ends.end());
  output.insert(output.end(), canonical_signals.begin(), canonical_signals.end());
  return admit_line_observations(std::move(output));
}

std::vector<RaceLines> open_log_race_lines(const ResidentSession& session) {
  std::vector<RaceLines> lines;
  for (const ResidentLog* log : open_logs(session)) {
    if (log->metadata.race_lines) lines.push_back(*log->metadata.race_lines);
  }
  return lines;
}

// Rebuilds the Lines state when the set of open logs has changed, then refreshes the projection.
// The order of the two early returns and the assignments below decides when a selection survives.
Result<void, CoreError> load_log_line_sets(ResidentSession& session) {
  std::vector<std::string> ids;
  for (const ResidentLog* log : open_logs(session)) ids.push_back(log->log_id);
  // Sorting makes the context independent of the order of opening: logs b and a give "open:a|b"
  // either way.
  std::sort(ids.begin(), ids.end());
  const std::string joined = ids.empty() ? std::string("none") : join(ids, "|");
  LinesState& state = session.lines;
  // The same set of logs keeps its observations and selection; only a changed set is decoded anew.
  if (state.context_open && state.open_log_ids == joined) return {};
  // A context the page named that does not follow the open logs is left alone.
  if (!state.context_open && state.context_given) return {};
  state.context_id = "open:" + joined;
  state.open_log_ids = joined;
  state.context_open = true;
  state.session_selection.reset();
  state.embedded_race_lines = open_log_race_lines(session);
  auto collected = decode_line_sets_metadata(session);
  if (!collected) return collected.failure();
  // With no held observations and a time of zero there is nothing to retire, and the canonical
  // entries keep the update stamps of their logs.
  auto store = build_line_set_store(*collected, {}, 0);
  if (!store) return store.failure();
  state.observations = std::move(store).value();
  state.auto_start_pending = true;
  return run_lines_query(session, true);
}

}  // namespace bw::core

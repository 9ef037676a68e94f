// Offset detection queries, offset decisions with the relabelled legs, and the overlay annotation.
#include "brightwake/core/legs/offset_legs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "brightwake/core/legs/leg_segmentation.h"
#include "brightwake/core/legs/reference_boat_length.h"
#include "brightwake/core/offset_marks/offset_mark_detection.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// The buffer holds any finite double at the one or two decimals used here: the largest has 309
// digits before the point, plus sign, point and terminator.
std::string fixed(double v, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// One passage with both crossings in time order is enough for the whole episode. Passages without
// them are passed over later, when the legs are relabelled.
bool ordered_crossings(const Episode& e) {
  return std::any_of(e.passages.begin(), e.passages.end(),
                     [](const Passage& p) { return p.start && p.end && p.end->ts > p.start->ts; });
}

struct Verdict {
  bool applied = false;
  std::string reason;
};

// A distance that is not a number fails the length test in both modes, so the reason always
// agrees with the applied flag.
Verdict decide(std::string_view mode, const Episode& e, double distance_bl, double minimum) {
  // The comparison is strict: with a minimum of 1.5, a distance of exactly 1.5 boat lengths is not
  // long enough.
  const bool long_enough = std::isfinite(distance_bl) && distance_bl > minimum;
  // Comes before the mode is looked at, so not even "on" can apply an episode that has no ordered
  // pair of crossings to relabel between.
  if (!ordered_crossings(e)) return {false, "ordered_crossings_unavailable"};
  // In this mode everything that gets here is applied, and the tests only choose the reason.
  // Uncertainty is looked at before length, so a short uncertain episode reports the uncertainty.
  if (mode == "on") {
    if (e.presence == "Uncertain") return {true, "uncertain_estimate_included"};
    if (!long_enough) return {true, "on_overrode_minimum_length"};
    return {true, "included"};
  }
  // Outside "on", missing evidence and a short distance both refuse the offset. Length comes
  // before uncertainty here, so an uncertain episode is applied only when it is long enough.
  if (e.presence == "No offset evidence") return {false, "clear_no_offset_evidence"};
  if (!long_enough) return {false, "at_or_below_minimum_length"};
  if (e.presence == "Uncertain") return {true, "uncertain_estimate_included"};
  return {true, "included"};
}

// Writes the half-open range from ... to. The caller must keep `to` within leg_kind, which is not
// checked here; upwindleg may be shorter and is.
void write_kind(PreparedLegLog& log, std::size_t from, std::size_t to, double kind, double flag) {
  for (std::size_t i = from; i < to; ++i) {
    log.leg_kind[i] = kind;
    if (i < log.upwindleg.size()) log.upwindleg[i] = flag;
  }
}

// Rewrites the rows around each passage as upwind, offset, downwind. With 100 rows, start 45, end
// 60 and pivot 40, rows 40 to 44 become upwind, 45 to 59 offset and row 60 downwind. With pivot
// 70, no row becomes upwind and rows 60 to 69 become downwind.
void relabel_offset_legs(std::vector<PreparedLegLog>& logs, const Episode& e) {
  for (const Passage& p : e.passages) {
    if (!p.start || !p.end) continue;
    auto log = std::find_if(logs.begin(), logs.end(), [&](const PreparedLegLog& l) { return l.log_id == p.log_id; });
    if (log == logs.end()) continue;
    const std::size_t n = log->leg_kind.size();
    const std::size_t last = n == 0 ? 0 : n - 1;
    const std::size_t s = static_cast<std::size_t>(p.start->index);
    // Capped at the last row rather than the row count, so that the row where the downwind part
    // begins exists.
    const std::size_t end = std::min(static_cast<std::size_t>(p.end->index), last);
    const std::size_t pivot = std::min(static_cast<std::size_t>(p.pivot_index), n);
    // Nothing is left between the crossings after the cap, or the log has no rows; the labels stay
    // as they were.
    if (s >= end) continue;
    if (pivot < s) write_kind(*log, pivot, s, kLegKindUpwind, kLegKindUpwind);
    // The two columns differ on purpose of their codes: leg_kind gets the offset code, while
    // upwindleg gets the reach code.
    write_kind(*log, s, end, kLegKindOffset, kLegKindReach);
    // The end + 1 makes sure that at least the row of the end crossing turns downwind, even when
    // the pivot lies before it.
    write_kind(*log, end, std::min(n, std::max(pivot, end + 1)), kLegKindDownwind, kLegKindDownwind);
  }
}

}  // namespace

// A log qualifies only if its race type allows an offset and a pending-offset visit lists it. Mode
// "on" lifts the windward-leeward requirement but none of the other exclusions.
bool offset_detection_eligible(const PreparedLegLog& log, std::string_view mode,
                               const std::vector<WindwardVisit>& arrangements) {
  const std::string race_type = normalize_race_type(log.race_type);
  if (log.uses_sail_gp_source_legs || race_type.empty() || race_type == "none" ||
      is_outer_inner_loop_race_type(log.race_type)) {
    return false;
  }
  if (mode != "on" && !is_windward_leeward_race_type(log.race_type)) return false;
  return std::any_of(arrangements.begin(), arrangements.end(), [&](const WindwardVisit& v) {
    return v.arrangement == "pending-offset" &&
           std::find(v.log_ids.begin(), v.log_ids.end(), log.log_id) != v.log_ids.end();
  });
}

std::vector<OffsetTrackInput> build_offset_detection_input(const std::vector<PreparedLegLog>& logs,
                                                           std::string_view mode,
                                                           const std::vector<WindwardVisit>& arrangements,
                                                           const ResidentSession& session) {
  std::vector<OffsetTrackInput> out;
  for (const PreparedLegLog& log : logs) {
    if (!offset_detection_eligible(log, mode, arrangements)) continue;
    const ResidentLog* resident = session.log_for_handle(log.log_handle);
    OffsetTrackInput input;
    // The input carries the resident log's id when the session knows the handle. The pivots below
    // are still looked up under the prepared log's own id.
    input.log_id = resident != nullptr ? resident->log_id : log.log_id;
    input.race_key = log.fleet_key;
    input.ts = log.ts;
    if (log.x) input.x = *log.x;
    if (log.y) input.y = *log.y;
    // A log may take part in several pending visits, so it can collect several pivots, in the
    // order of the arrangements.
    for (const WindwardVisit& v : arrangements) {
      if (v.arrangement != "pending-offset") continue;
      if (const auto at = v.pivots.find(log.log_id); at != v.pivots.end()) input.pivots.push_back(at->second);
    }
    out.push_back(std::move(input));
  }
  return out;
}

// Changes its arguments as well as returning decisions: each episode gets its applied flag and an
// evidence line, and applied ones relabel the logs. Episodes are handled in order, so where two
// overlap on a log the later labels win. A second call on the same episodes would add a second
// evidence line.
std::vector<OffsetDecision> classify_offset_evidence(std::vector<PreparedLegLog>& logs, std::vector<Episode>& episodes,
                                                     std::string_view mode, double min_offset_length_bl) {
  std::vector<OffsetDecision> out;
  for (Episode& e : episodes) {
    const ReferenceBoatLength reference = episode_reference_length(e, logs);
    OffsetDecision d;
    d.episode_id = e.id;
    d.race_key = e.race_key;
    d.mode = std::string(mode);
    d.distance_m = std::hypot(e.offset_mark.x - e.ww_mark.x, e.offset_mark.y - e.ww_mark.y);
    // Expresses the mark distance in reference boat lengths: 21 m with a 7 m reference is 3. The
    // minimum is given in the same unit.
    d.distance_bl = d.distance_m / reference.length_m;
    d.reference_boat_length_m = reference.length_m;
    d.reference_length_fallback = reference.fallback;
    const Verdict verdict = decide(mode, e, d.distance_bl, min_offset_length_bl);
    d.applied = verdict.applied;
    d.reason = verdict.reason;
    d.uncertain = e.presence == "Uncertain";
    d.detector_revision = std::string(kOffsetDetectionAlgorithm);
    e.applied = d.applied;
    e.evidence.push_back("Offset decision mode=" + d.mode + "; distance " + fixed(d.distance_m, 1) + " m (" +
                         fixed(d.distance_bl, 2) + " BL); minimum " + fixed(min_offset_length_bl, 2) +
                         " BL; reference boat length " + fixed(d.reference_boat_length_m, 2) + " m" +
                         (d.reference_length_fallback ? " (7 m fallback used for one or more unknown classes)" : "") +
                         "; result=" + d.reason);
    if (d.applied) relabel_offset_legs(logs, e);
    // Copied only after the flag and the evidence line are set, because the overlay entries are
    // built from this copy and not from the caller's episode.
    d.episode = e;
    out.push_back(std::move(d));
  }
  return out;
}

namespace {

// The entry without the passage: the same for every log of the episode.
std::optional<json::Value> offset_overlay_entry_of(const OffsetDecision& decision) {
  json::Value entry = json::contract_to_value(decision.episode);
  if (!entry.is_object()) return std::nullopt;
  json::Object& o = entry.as_object();
  const Episode& e = decision.episode;
  o.insert("algorithm", std::string(kOffsetDetectionAlgorithm));
  o.insert("source", "shared_o_mark");
  o.insert("clusterKey", e.id);
  o.insert("clusterTs", e.center_ts);
  o.insert("pair", e.id);
  o.insert("raceKey", e.race_key);
  o.insert("oMark", json::contract_to_value(e.offset_mark));
  o.insert("mode", decision.mode);
  o.insert("distanceM", decision.distance_m);
  o.insert("distanceBL", decision.distance_bl);
  o.insert("referenceBoatLengthM", decision.reference_boat_length_m);
  o.insert("referenceLengthFallback", decision.reference_length_fallback);
  o.insert("decisionReason", decision.reason);
  return entry;
}

// The pointer refers into the episode's own passages, so it is valid only while that list is
// unchanged. If a log has several passages, the first one is returned.
const Passage* log_passage(const Episode& e, std::string_view log_id) {
  const auto passage = std::find_if(e.passages.begin(), e.passages.end(),
                                    [&](const Passage& p) { return p.log_id == log_id; });
  return passage == e.passages.end() ? nullptr : &*passage;
}

// Takes the entry by value, so the passage goes into a copy and the entry shared between logs
// stays free of it.
std::optional<json::Value> with_log_passage(std::optional<json::Value> entry, const Episode& e, std::string_view log_id) {
  if (!entry) return entry;
  if (const Passage* passage = log_passage(e, log_id)) entry->as_object().insert("passage", json::contract_to_value(*passage));
  return entry;
}

}  // namespace

// Returns the entry even when the log has no passage in the episode; only the passage member is
// then missing.
std::optional<json::Value> write_offset_overlay_entry(const OffsetDecision& decision, std::string_view log_id) {
  return with_log_passage(offset_overlay_entry_of(decision), decision.episode, log_id);
}

// A decision without an entry keeps an empty slot, so that position k here still belongs to
// decision k.
std::vector<std::optional<json::Value>> offset_overlay_entries(const std::vector<OffsetDecision>& decisions) {
  std::vector<std::optional<json::Value>> out;
  out.reserve(decisions.size());
  for (const OffsetDecision& d : decisions) out.push_back(offset_overlay_entry_of(d));
  return out;
}

CoreSessionMutationRequest build_offset_overlay_mutation(std::uint64_t log_handle, std::string_view log_id,
                                                         const std::vector<OffsetDecision>& decisions) {
  // Builds the entries for this one call. When many logs share the same decisions, build them once
  // and use the overload below.
  return build_offset_overlay_mutation(log_handle, log_id, decisions, offset_overlay_entries(decisions));
}

// The two lists are matched by position, so the entries must come from these same decisions in the
// same order.
CoreSessionMutationRequest build_offset_overlay_mutation(std::uint64_t log_handle, std::string_view log_id,
                                                         const std::vector<OffsetDecision>& decisions,
                                                         const std::vector<std::optional<json::Value>>& entries) {
  json::Array searches;
  for (std::size_t k = 0; k < decisions.size() && k < entries.size(); ++k) {
    const OffsetDecision& d = decisions[k];
    // Keeps episodes that this log did not sail through out of its overlay. If none remain, the
    // mutation is still built, with an empty search list.
    if (log_passage(d.episode, log_id) == nullptr) continue;
    if (auto entry = with_log_passage(entries[k], d.episode, log_id)) searches.push_back(std::move(*entry));
  }
  json::Object overlay;
  overlay.insert("searches", std::move(searches));
  return wind_annotation_mutation(log_handle, "offsetLegOverlay", json::Value(std::move(overlay)));
}

}  // namespace bw::core

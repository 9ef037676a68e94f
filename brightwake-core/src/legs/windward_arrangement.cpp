// The windward course arrangement of a fleet's visits and the course labels.
#include "brightwake/core/legs/windward_arrangement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "brightwake/core/legs/leg_segmentation.h"
#include "brightwake/core/legs/windward_visit_analysis.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Points of one fleet visit lie within this time of the point that opened it.
constexpr double kMaxVisitWindowMs = 120000;
// The analysis's boat length of a log whose class cannot be resolved.
constexpr double kUnresolvedBoatLengthM = 7;

// One upwind-to-downwind turn of one log. The sample is a row index in that log, and the time is
// NaN when the log has no time for that row.
struct VisitPoint {
  std::string fleet_key;
  std::string log_id;
  double time = 0;
  std::uint64_t sample = 0;
};

// Turns of different boats taken as the same visit. The founding time stays that of the first
// point, so the window does not slide as members join. Members are keyed by log id, with one row
// for each log.
struct VisitCluster {
  std::string fleet_key;
  double founding_time = 0;
  std::map<std::string, std::uint64_t> members;
};

bool reaching_start(std::string_view race_type) { return ascii_iequals(trim(race_type), "ww/lw reaching start"); }

// The windward visit analysis's view of each eligible log, and its gate evidence per visit id.
std::vector<json::Value> fleet_gate_evidence(const std::vector<PreparedLegLog>& logs,
                                             const std::vector<std::vector<LegRun>>& runs,
                                             const std::map<std::string, std::map<std::uint64_t, std::uint64_t>>& ordinals,
                                             const LegCalculationRequest& request, const ResidentSession& session) {
  std::vector<WindwardVisitLogInput> profiles;
  for (std::size_t l = 0; l < logs.size(); ++l) {
    const PreparedLegLog& log = logs[l];
    if (!fleet_visit_log_eligible(log)) continue;
    WindwardVisitLogInput p;
    // The runs are looked up by the log's position, so runs must be parallel to logs, including
    // the logs that are skipped as ineligible.
    for (const LegRun& run : runs[l]) {
      json::Object leg;
      leg.insert("kind", run.kind);
      leg.insert("startIndex", run.start_index);
      leg.insert("endIndex", run.end_index);
      leg.insert("legNo", run.leg_no);
      p.legs.emplace_back(std::move(leg));
    }
    json::Object metadata;
    metadata.insert("raceType", log.race_type);
    metadata.insert("race", log.fleet_key);
    const auto resolved = resolve_log_sailing_class(log.sailing_class, std::nullopt);
    metadata.insert("boatLengthM", resolved ? resolved->length_m : kUnresolvedBoatLengthM);
    // This stays a default value when the log has no ordinals. Otherwise the rows become text
    // keys, because JSON object keys are strings: row 512 in visit 2 becomes "512": 2.
    json::Value visit_ordinals;
    if (const auto own = ordinals.find(log.log_id); own != ordinals.end()) {
      json::Object by_row;
      for (const auto& [sample, ordinal] : own->second) by_row.insert(std::to_string(sample), ordinal);
      visit_ordinals = std::move(by_row);
    }
    metadata.insert("windwardVisitOrdinals", std::move(visit_ordinals));
    p.metadata = std::move(metadata);
    p.log_id = log.log_id;
    p.ts = log.ts;
    if (log.x) p.x = *log.x;
    if (log.y) p.y = *log.y;
    if (const ResidentLog* resident = session.log_for_handle(log.log_handle)) {
      const ResidentColumn* lat = resolve_value_column(*resident, "lat", std::nullopt);
      const ResidentColumn* lon = resolve_value_column(*resident, "lon", std::nullopt);
      // Latitude and longitude are handed over only as a pair; a log with just one of them gets
      // neither.
      if (lat != nullptr && lon != nullptr) {
        p.lat = lat;
        p.lon = lon;
      }
    }
    profiles.push_back(std::move(p));
  }
  return analyze_windward_visits(profiles, request.wind_deg, request).events;
}

}  // namespace

// Cuts the rows into consecutive runs that cover each row once, with inclusive ends and leg
// numbers from 1. Three rows of kinds 1, 1, 2 give rows 0 to 1 as leg 1 and row 2 as leg 2. Empty
// input gives no runs.
std::vector<LegRun> leg_runs_from_kinds(const std::vector<double>& kinds) {
  std::vector<LegRun> out;
  if (kinds.empty()) return out;
  std::size_t start = 0;
  // Closes the run that began at start. Runs are split on the raw values and only named from the
  // rounded one, so 1.0 and 1.2 form two runs with the same kind name. The leg number is taken
  // before the push, hence the + 1.
  auto emit = [&](std::size_t last) {
    const double k = round_half_away(kinds[start]);
    out.push_back({std::string(leg_kind_name(static_cast<double>(saturating_i32(k)))), start, last, out.size() + 1});
  };
  for (std::size_t i = 1; i < kinds.size(); ++i) {
    // A NaN is a run of its own; other runs are passed by their bits first.
    if (!std::isnan(kinds[start])) i = end_of_bit_run(kinds, i, kinds[start]);
    if (i == kinds.size()) break;
    // The bit-wise skip stops at values that are equal but differ in bits, such as 0.0 and -0.0.
    // This comparison keeps them in one run.
    if (kinds[i] == kinds[start]) continue;
    emit(i - 1);
    start = i;
  }
  // The loop emits a run only when the next one begins, so the last run is closed here. The early
  // return for empty input keeps the subtraction from wrapping.
  emit(kinds.size() - 1);
  return out;
}

// A visit is the first row of a downwind run that directly follows an upwind run. Upwind rows 0 to
// 99 followed by downwind rows from 100 give 100; a run of another kind between them gives no
// visit. The k + 1 bound also covers an empty list without underflow.
std::vector<std::uint64_t> windward_visit_indices(const std::vector<LegRun>& runs) {
  std::vector<std::uint64_t> out;
  for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
    if (runs[k].kind == "upwind" && runs[k + 1].kind == "downwind") out.push_back(runs[k + 1].start_index);
  }
  return out;
}

// "pending-offset" here means that the class settles nothing, and arrange_windward_course then
// goes on to the fleet evidence.
std::string class_default_arrangement(std::string_view sailing_class) {
  auto resolved = resolve_log_sailing_class(sailing_class, std::nullopt);
  if (!resolved || resolved->canonical_class_id.empty()) return "pending-offset";
  const std::string id = ascii_lower(resolved->canonical_class_id);
  if (id == "m32" || id == "ac40") return "gate";
  if (id == "49er") return "single";
  return "pending-offset";
}

bool fleet_visit_log_eligible(const PreparedLegLog& log) {
  const std::string race_type = normalize_race_type(log.race_type);
  return !log.uses_sail_gp_source_legs && !is_outer_inner_loop_race_type(log.race_type) && !race_type.empty() &&
         race_type != "none";
}

// Collects each eligible log's turns, groups them into fleet visits, numbers the visits, and only
// then asks for gate evidence, because that analysis receives the numbers. The result has one
// record per visit, with the row of each participating log as its pivot.
std::vector<WindwardVisit> arrange_windward_course(const std::vector<PreparedLegLog>& logs,
                                                   const std::vector<std::vector<LegRun>>& runs, std::string_view mode,
                                                   const LegCalculationRequest& request,
                                                   const ResidentSession& session) {
  // The requested window can only shorten the limit: 60000 stays 60000, while 300000 becomes
  // 120000. NaN is tested separately because std::min would return it here, and then no point
  // could join an existing cluster.
  const double window = std::isnan(request.mark_search_window_ms)
                            ? kMaxVisitWindowMs
                            : std::min(request.mark_search_window_ms, kMaxVisitWindowMs);
  std::vector<VisitPoint> points;
  std::vector<std::vector<std::uint64_t>> visits_of(logs.size());
  for (std::size_t l = 0; l < logs.size(); ++l) {
    if (!fleet_visit_log_eligible(logs[l])) continue;
    visits_of[l] = windward_visit_indices(runs[l]);
    for (std::uint64_t sample : visits_of[l]) {
      const double t = sample < logs[l].ts.size() ? logs[l].ts[sample] : std::nan("");
      points.push_back({logs[l].fleet_key, logs[l].log_id, t, sample});
    }
  }
  // Sorting by fleet and then time makes clusters open in time order, which the numbering below
  // relies on. The total order gives NaN times a fixed place, where a plain comparison would break
  // the ordering std::stable_sort requires. The log id settles equal times.
  std::stable_sort(points.begin(), points.end(), [](const VisitPoint& a, const VisitPoint& b) {
    if (a.fleet_key != b.fleet_key) return a.fleet_key < b.fleet_key;
    if (total_order_key(a.time) != total_order_key(b.time)) return total_order_less(a.time, b.time);
    return a.log_id < b.log_id;
  });
  std::vector<VisitCluster> clusters;
  for (const VisitPoint& p : points) {
    VisitCluster* into = nullptr;
    // The newest cluster is tried first, and a boat cannot join one twice. With a window of
    // 120000, A at 0 and B at 50000 share a visit, A at 100000 opens a second one, and C at 110000
    // joins that second one. A NaN time fails the comparison and opens its own cluster.
    for (auto c = clusters.rbegin(); c != clusters.rend(); ++c) {
      if (c->fleet_key == p.fleet_key && p.time - c->founding_time <= window && !c->members.contains(p.log_id)) {
        into = &*c;
        break;
      }
    }
    if (into == nullptr) into = &clusters.emplace_back(VisitCluster{p.fleet_key, p.time, {}});
    into->members[p.log_id] = p.sample;
  }
  std::map<std::string, std::map<std::uint64_t, std::uint64_t>> ordinals;
  std::map<std::string, std::uint64_t> counts;
  for (const VisitCluster& c : clusters) {
    // Numbering starts at 1 and runs separately for each fleet key.
    const std::uint64_t ordinal = ++counts[c.fleet_key];
    for (const auto& [log_id, sample] : c.members) ordinals[log_id][sample] = ordinal;
  }
  const std::vector<json::Value> evidence = fleet_gate_evidence(logs, runs, ordinals, request, session);

  std::map<std::string, WindwardVisit> records;
  for (std::size_t l = 0; l < logs.size(); ++l) {
    const PreparedLegLog& log = logs[l];
    for (std::uint64_t sample : visits_of[l]) {
      const std::uint64_t ordinal = ordinals[log.log_id][sample];
      const std::string id = log.fleet_key + ":visit:" + std::to_string(ordinal);
      // Evidence is matched by the visit id text, so the raceKey must equal the fleet key,
      // ":visit:" and the ordinal exactly.
      const auto gate_evidence = std::find_if(evidence.begin(), evidence.end(), [&](const json::Value& e) {
        const json::Value* race_key = e.find("raceKey");
        return race_key != nullptr && race_key->is_string() && race_key->as_string() == id;
      });
      std::string arrangement = "pending-offset";
      std::string source = "track-offset-search";
      // The order of these branches is the precedence: a reaching start, then a manual mode, then
      // the class default, then fleet evidence. Mode "on" stays pending on purpose of the later
      // step, since resolve_pending_offset_visits settles it from the offset decisions.
      if (reaching_start(log.race_type)) {
        arrangement = "gate";
        source = "course-family";
      } else if (mode == "gate" || mode == "off" || mode == "on") {
        arrangement = mode == "gate" ? "gate" : mode == "off" ? "single" : "pending-offset";
        source = "manual";
      } else if (const std::string by_class = class_default_arrangement(log.sailing_class); by_class != "pending-offset") {
        arrangement = by_class;
        source = "class-default";
      } else if (gate_evidence != evidence.end()) {
        arrangement = "gate";
        source = "fleet-rounding-evidence";
      }
      // The first log to reach a visit, in input order, sets its arrangement, source and opening
      // evidence. Later logs of the same visit add their id and pivot without changing those.
      auto [at, created] = records.try_emplace(id);
      WindwardVisit& visit = at->second;
      if (created) {
        visit.id = id;
        visit.fleet_key = log.fleet_key;
        visit.visit_ordinal = ordinal;
        visit.arrangement = arrangement;
        visit.source = source;
        visit.evidence.push_back("Windward visit " + std::to_string(ordinal) + ": " + source + "; base family " +
                                 log.race_type + " retained");
        visit.unresolved = arrangement == "pending-offset";
        visit.geometry_unresolved = true;
      }
      visit.log_ids.push_back(log.log_id);
      visit.pivots[log.log_id] = sample;
      // The geometry is attached even when a manual mode or the class chose the gate, provided the
      // analysis found an event for this visit. locate_gate_marks skips gate visits that have
      // none.
      if (arrangement == "gate" && gate_evidence != evidence.end()) {
        visit.gate = *gate_evidence;
        visit.evidence.emplace_back(
            "Separated opposite outward fleet turns meet minimum three boat lengths; gate members are track "
            "estimates, not surveyed marks");
      }
    }
  }
  std::vector<WindwardVisit> out;
  out.reserve(records.size());
  // The records come out in the text order of their ids, not by ordinal: "F:visit:10" precedes
  // "F:visit:2".
  for (auto& [id, visit] : records) out.push_back(std::move(visit));
  return out;
}

// Settles the visits still pending after arrange_windward_course and leaves the others untouched.
// Each pending visit ends as "offset" or "single"; the unresolved flag tells whether evidence
// backed that outcome.
void resolve_pending_offset_visits(std::vector<WindwardVisit>& visits, const std::vector<OffsetDecision>& decisions,
                                   std::string_view mode) {
  for (WindwardVisit& visit : visits) {
    if (visit.arrangement != "pending-offset") continue;
    std::vector<const OffsetDecision*> own;
    for (const OffsetDecision& d : decisions) {
      // A decision belongs to a visit when one of its passages has the same log and exactly the
      // same pivot row. Pivots that were moved before this call would no longer match.
      const bool passes = std::any_of(d.episode.passages.begin(), d.episode.passages.end(), [&](const Passage& p) {
        const auto at = visit.pivots.find(p.log_id);
        return at != visit.pivots.end() && at->second == p.pivot_index;
      });
      if (passes) own.push_back(&d);
    }
    // One applied decision is enough, whatever the other decisions for the visit say.
    if (std::any_of(own.begin(), own.end(), [](const OffsetDecision* d) { return d->applied; })) {
      visit.arrangement = "offset";
      visit.unresolved = false;
      visit.offset_applied = true;
      visit.evidence.emplace_back(
          "Offset included from ordered passage evidence; missing boat passage retains fleet offset slot");
      continue;
    }
    visit.arrangement = mode == "on" ? "offset" : "single";
    // Evidence against an offset counts only from an episode with more than one boat; a single
    // boat leaves the visit unresolved.
    const bool clear_no_offset = std::any_of(own.begin(), own.end(), [](const OffsetDecision* d) {
      return d->reason == "clear_no_offset_evidence" && d->episode.boat_count > 1;
    });
    if (clear_no_offset) {
      visit.unresolved = false;
      visit.source = "fleet-no-offset-evidence";
      visit.evidence.emplace_back(
          "Fleet evidence supports no offset for this visit; earlier offsets retained and no later slot reserved");
    } else {
      visit.unresolved = true;
      visit.source = mode == "on" ? "manual-offset-unresolved" : "offset-evidence-unresolved";
      visit.evidence.emplace_back(
          "No ordered qualifying offset accepted; single approximate boundary retained, course change unproven");
    }
  }
}

// Builds the display label from the arrangements of all visits. Two "offset" entries in a
// windward-leeward race give "WW/LW · Mark with offset", while "gate" with "single" gives the
// mixed label. Without arrangements, the race type is returned unchanged.
std::string windward_course_label(std::string_view race_type, const std::vector<std::string>& arrangements) {
  if (reaching_start(race_type) || arrangements.empty() || is_outer_inner_loop_race_type(race_type)) {
    return std::string(race_type);
  }
  const std::set<std::string> distinct(arrangements.begin(), arrangements.end());
  std::string label = "Mixed windward arrangement";
  if (distinct.size() == 1) {
    const std::string& only = *distinct.begin();
    label = only == "offset" ? "Mark with offset" : only == "gate" ? "Windward gate" : "Single mark";
  }
  const std::string family = is_windward_leeward_race_type(race_type) ? "WW/LW" : std::string(race_type);
  return family + " \u00b7 " + label;
}

}  // namespace bw::core

// Cluster summaries and member rows of the gate analyses.
#include "brightwake/core/legs/gate_cluster_records.h"

#include <cmath>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/record.h"

namespace bw::core {

// Turns gate clusters into per-cluster summaries and rounding candidates into flat member rows,
// and describes how both map to JSON. The two builders are independent: each reads its input span,
// keeps no state between calls and returns a new vector in input order. Both split turns by the
// same test, turn_deg above zero, so a summary's counts agree with the signs of the rows built
// from the same candidates.
const json::RecordSpec& GateClusterSummary::json_record() {
  using json::field;
  using R = GateClusterSummary;
  // Built once, on the first call, and kept for the rest of the program, so the returned reference
  // stays valid. The strings are the external names; changing one changes the JSON even if the
  // member keeps its name.
  static const json::RecordSpec record_spec("GateClusterSummary", {
                                                                      field("raceKey", &R::race_key),
                                                                      field("candidateCount", &R::candidate_count),
                                                                      field("positiveCount", &R::positive_count),
                                                                      field("negativeCount", &R::negative_count),
                                                                      field("twoSided", &R::two_sided),
                                                                      field("centerTs", &R::center_ts),
                                                                  });
  return record_spec;
}

const json::RecordSpec& GateApex::json_record() {
  using json::field;
  using R = GateApex;
  static const json::RecordSpec record_spec("GateApex", {
                                                            field("x", &R::x),
                                                            field("y", &R::y),
                                                            field("lat", &R::lat),
                                                            field("lon", &R::lon),
                                                        });
  return record_spec;
}

const json::RecordSpec& GateWindFrame::json_record() {
  using json::field;
  using R = GateWindFrame;
  static const json::RecordSpec record_spec("GateWindFrame", {
                                                                 field("up", &R::up),
                                                                 field("crossRight", &R::cross_right),
                                                             });
  return record_spec;
}

const json::RecordSpec& GateMemberRow::json_record() {
  using json::field;
  using R = GateMemberRow;
  // apex and windFrame are nested structs with their own specs above, so a change to their fields
  // belongs there.
  static const json::RecordSpec record_spec("GateMemberRow", {
                                                                 field("logId", &R::log_id),
                                                                 field("teamName", &R::team_name),
                                                                 field("boatNumber", &R::boat_number),
                                                                 field("side", &R::side),
                                                                 field("turnSign", &R::turn_sign),
                                                                 field("turnStrengthDeg", &R::turn_strength_deg),
                                                                 field("apexIdx", &R::apex_idx),
                                                                 field("apexTs", &R::apex_ts),
                                                                 field("apex", &R::apex),
                                                                 field("windFrame", &R::wind_frame),
                                                                 field("prevLegNo", &R::prev_leg_no),
                                                                 field("nextLegNo", &R::next_leg_no),
                                                             });
  return record_spec;
}

std::vector<GateClusterSummary> gate_cluster_summaries(std::span<const GateCluster> clusters, std::size_t limit) {
  std::vector<GateClusterSummary> out;
  // Takes the leading clusters as given, without ranking them, so the caller's order decides which
  // ones survive the limit. A limit of 0 gives an empty result.
  for (std::size_t c = 0; c < clusters.size() && c < limit; ++c) {
    const GateCluster& cluster = clusters[c];
    GateClusterSummary s;
    s.race_key = cluster.race_key;
    s.candidate_count = cluster.candidates.size();
    double sum = 0;
    for (const GateRoundingCandidate& k : cluster.candidates) {
      if (k.turn_deg > 0) ++s.positive_count;
      sum += k.ts;
    }
    // Everything not above zero lands here, including a turn of exactly 0. Turns of 80, -70 and 0
    // give one positive and two negative, hence two_sided.
    s.negative_count = s.candidate_count - s.positive_count;
    s.two_sided = s.positive_count != 0 && s.negative_count != 0;
    // The centre is the mean candidate time: 1000 and 1001 sum to 2001, so 1000.5 goes to
    // rounding. An empty cluster keeps the default center_ts, since dividing would be 0/0.
    if (!cluster.candidates.empty()) s.center_ts = round_half_away(sum / static_cast<double>(s.candidate_count));
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<GateMemberRow> gate_member_rows(std::span<const GateRoundingCandidate> candidates,
                                            bool positive_turns_right) {
  std::vector<GateMemberRow> out;
  out.reserve(candidates.size());
  for (const GateRoundingCandidate& k : candidates) {
    const bool positive = k.turn_deg > 0;
    GateMemberRow row;
    row.log_id = k.log_id;
    row.team_name = k.team_name;
    row.boat_number = k.boat_number;
    // The side is starboard when the sign and the flag agree. With positive_turns_right true, a
    // turn of -75 gives port; with it false, the same turn gives starboard. turn_sign stays -1 and
    // turn_strength_deg 75 in both cases, so only the side depends on the flag.
    row.side = positive == positive_turns_right ? "starboard" : "port";
    row.turn_sign = positive ? 1 : -1;
    row.turn_strength_deg = std::fabs(k.turn_deg);
    row.apex_idx = k.row_index;
    row.apex_ts = k.ts;
    // Filled by position, so the values must follow the member order of GateApex; swapping two of
    // these doubles would still compile. The wind frame below has the same constraint, upwind
    // before crosswind.
    row.apex = {k.x, k.y, k.lat, k.lon};
    row.wind_frame = {k.upwind_m, k.crosswind_m};
    row.prev_leg_no = k.leg_no_before;
    row.next_leg_no = k.leg_no_after;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace bw::core

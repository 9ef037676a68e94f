// How the gate analyses report a cluster of roundings: a summary that counts its turns by direction,
// and one member row per rounding with the boat's side of the gate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/legs/gate_rounding.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct GateClusterSummary {
  std::string race_key;
  std::uint64_t candidate_count = 0;
  std::uint64_t positive_count = 0;
  std::uint64_t negative_count = 0;  // a turn of 0 or not a number counts here
  bool two_sided = false;
  std::optional<double> center_ts;  // mean apex time, rounded; none for an empty cluster

  static const json::RecordSpec& json_record();
};

struct GateApex {
  double x = 0;
  double y = 0;
  double lat = 0;
  double lon = 0;

  static const json::RecordSpec& json_record();
};

struct GateWindFrame {
  double up = 0;
  double cross_right = 0;

  static const json::RecordSpec& json_record();
};

// One boat of a gate event; non-finite numbers are written as null.
struct GateMemberRow {
  std::string log_id;
  std::string team_name;
  double boat_number = 0;
  std::string side;  // "port" or "starboard"
  std::int32_t turn_sign = 0;
  double turn_strength_deg = 0;
  std::uint64_t apex_idx = 0;
  double apex_ts = 0;
  GateApex apex;
  GateWindFrame wind_frame;
  double prev_leg_no = 0;
  double next_leg_no = 0;

  static const json::RecordSpec& json_record();
};

// One summary for each of the first `limit` clusters.
std::vector<GateClusterSummary> gate_cluster_summaries(std::span<const GateCluster> clusters, std::size_t limit);
// `positive_turns_right`: the candidates turning counter-clockwise lie to the right of the others.
std::vector<GateMemberRow> gate_member_rows(std::span<const GateRoundingCandidate> candidates,
                                            bool positive_turns_right);

}  // namespace bw::core

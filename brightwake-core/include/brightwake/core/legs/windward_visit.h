// A windward-mark visit of a fleet, as the leg calculation records it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/json/record.h"

namespace bw::core {

// `WindwardVisit`: "gate" is written only when the visit has one.
struct WindwardVisit {
  std::string id;
  std::string fleet_key;
  std::uint64_t visit_ordinal = 0;
  std::string arrangement;  // "gate", "single", "offset" or "pending-offset"
  std::string source;
  std::vector<std::string> evidence;
  bool unresolved = false;
  bool geometry_unresolved = false;
  bool offset_applied = false;
  std::string boundary = "approximate-wind-axis-turn";
  std::vector<std::string> log_ids;
  std::map<std::string, std::uint64_t> pivots;  // log id -> sample index of the turn
  std::optional<json::Value> gate;

  static const json::RecordSpec& json_record();
};

json::Value windward_visit_to_value(const WindwardVisit& visit);

}  // namespace bw::core

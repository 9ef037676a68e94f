// Leg records: the legs the leg calculation stores as a log's "legList" annotation, and the view of
// a leg that maneuver detection reads back from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brightwake/json/record.h"

#include "brightwake/core/maneuver/maneuver_roundings.h"

namespace bw::core {

// `LegLocation`: one end of a leg.
struct LegLocation {
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> x;
  std::optional<double> y;

  static const json::RecordSpec& json_record();
  bool operator==(const LegLocation&) const = default;
};

// `LegSummary`: one leg with its index range, times and end positions.
struct LegSummary {
  std::int32_t leg_no = 0;
  std::string kind;
  std::uint64_t start_index = 0;
  std::uint64_t end_index = 0;
  std::optional<double> start_ts_ms;
  std::optional<double> end_ts_ms;
  LegLocation start_location;
  LegLocation end_location;

  static const json::RecordSpec& json_record();
};


json::Value leg_summary_to_value(const LegSummary& leg);
json::Value leg_location_to_value(const LegLocation& location);
Result<ManeuverRoundingLeg> maneuver_rounding_leg_from_value_object(json::Value value);

}  // namespace bw::core

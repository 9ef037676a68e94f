// The finish boundary of a race cut whose finish crossing lies in a gap of the recording.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `RaceCutLinePoint`: a position in degrees.
struct RaceCutLinePoint {
  double lat = 0;
  double lon = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceCutLinePoint& other) const = default;
};

// `RaceCutRoutePoint`: a recorded point around the gap; time in Unix milliseconds.
struct RaceCutRoutePoint {
  double ts = 0;
  double lat = 0;
  double lon = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceCutRoutePoint& other) const = default;
};

// `RaceCutFinishGap` (11 fields).
struct RaceCutFinishGap {
  std::string key;
  double before_ts = 0;
  double after_ts = 0;
  double estimated_ts = 0;
  RaceCutLinePoint before_point;
  RaceCutLinePoint after_point;
  RaceCutLinePoint estimated_point;
  std::vector<RaceCutRoutePoint> route;
  std::optional<std::string> recommendation;
  std::optional<std::string> choice;
  bool requires_decision = false;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceCutFinishGap& other) const = default;
};

// The member's position in declaration order, or the member count for any other name.
std::size_t race_cut_finish_gap_field_from_key(std::string_view key);

json::Value race_cut_line_point_to_value(const RaceCutLinePoint& point);
json::Value race_cut_route_point_to_value(const RaceCutRoutePoint& point);
json::Value race_cut_gap_estimate_to_value(const RaceCutFinishGap& gap);

}  // namespace bw::core

// The boat drawing of the start and track windows: hull outlines turned to the course and to the
// heading at the device point, and their closest approach to a reference segment.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/numeric/small_routines.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct BoatLineDistance {
  BoatPoint boat;  // on the hulls, or the device point
  BoatPoint line;  // on the segment
  double meters = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const BoatLineDistance&) const = default;
};

using BoatOutline = std::vector<BoatPoint>;

struct BoatSceneGeometry {
  std::string contract_name = "BrightwakeBoatSceneGeometry";
  std::uint32_t contract_version = 1;
  std::vector<BoatOutline> cog_hulls;
  std::vector<BoatOutline> heading_hulls;
  std::optional<BoatPoint> gps_device_point;
  std::optional<BoatLineDistance> cog_distance;
  std::optional<BoatLineDistance> heading_distance;

  static const json::RecordSpec& json_record();
  bool operator==(const BoatSceneGeometry&) const = default;
};

struct BoatSegment {
  BoatPoint from;
  BoatPoint to;
};

struct BoatSceneRequest {
  BoatPoint device;
  std::span<const BoatOutline> outlines;  // boat frame, device at the origin
  double cog_deg = 0;
  bool cog_known = false;
  double heading_deg = 0;
  bool heading_known = false;
  bool include_device_point = false;
  std::optional<BoatSegment> segment;
};

BoatSceneGeometry build_boat_scene_geometry(const BoatSceneRequest& request);

// Closest approach of placed outlines (those of three or more points count) to a segment; from the
// device point when no outline counts. A line end inside an outline or a crossing gives 0 metres
// there, the crossing taken on the line.
BoatLineDistance boat_line_distance(BoatPoint device, std::span<const BoatOutline> hulls, BoatSegment segment);

json::Value boat_scene_geometry_to_value(const BoatSceneGeometry& geometry);

}  // namespace bw::core

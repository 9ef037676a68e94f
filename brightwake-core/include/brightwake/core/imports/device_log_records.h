// Start records of device logs: the RTK start snapshots and start events of a Velocitek VTK log as the
// boat log's metadata keeps them, and the start-line ends both VTK and TF35 start sets are made of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A timed fix as metadata writes it: {"ts", "lat", "lon"}; a coordinate that is not finite is null.
struct TimedPosition {
  std::int64_t ts = 0;
  double lat = 0.0;
  double lon = 0.0;

  static const json::RecordSpec& json_record();
};

// One end of a start line: "side" is "port" (pin) or "stbd" (committee boat).
struct StartMarkFix {
  std::string side;
  std::int64_t ts = 0;
  double lat = 0.0;
  double lon = 0.0;

  static const json::RecordSpec& json_record();
};

// Plain mean of the two ends' degrees, with no wrap at +-180.
struct StartLineMidpoint {
  double lat = 0.0;
  double lon = 0.0;

  static const json::RecordSpec& json_record();
};
StartLineMidpoint start_line_midpoint(const StartMarkFix& port, const StartMarkFix& stbd);

struct VtkStartFix {
  std::int64_t time = 0;  // Unix ms
  double latitude = 0.0;
  double longitude = 0.0;
};

struct VtkStartSnapshot {
  std::optional<VtkStartFix> boat;
  std::optional<VtkStartFix> port;
  std::optional<VtkStartFix> stbd;
  std::optional<std::uint32_t> fixState;
  std::int64_t gunTime = 0;
  float bowDtlM = 0.0f;  // bow's distance to the line, metres
  float cog = 0.0f;      // degrees
  float sog = 0.0f;      // knots
  bool bowDtlValid = false;
  bool startOcs = false;
};

struct VtkStartEvent {
  std::string eventType;
  std::string sourceMode;
  std::int64_t ts = 0;
  double lat = 0.0;
  double lon = 0.0;

  static const json::RecordSpec& json_record();
};

// "vtkRtkStartSnapshots": one object per snapshot, in order.
json::Value vtk_start_snapshot_values(const std::vector<VtkStartSnapshot>& snapshots);
// "importedStartEvents"."manual": one object per event, in order.
json::Value vtk_start_event_values(const std::vector<VtkStartEvent>& events);
// The start line of a snapshot that has both marks.
std::optional<json::Value> vtk_snapshot_line_set(const VtkStartSnapshot& snapshot);

}  // namespace bw::core

// What the VTK decoder keeps while it walks the records: the log being built, the per-row lists that
// become columns at the end, the events and start-line data, and the origins.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "brightwake/core/imports/vtk/vtk_events.h"
#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/core/imports/vtk/vtk_record.h"

namespace bw::core {

// The second and device uptime a run of sub-second times counts from.
struct VtkSubSecondBase {
  bool valid = false;
  std::uint64_t second = 0;
  std::uint64_t uptimeMs = 0;
};

struct VtkDecodeState {
  DecodedVtkLog log;
  std::vector<float> subSecond;
  std::array<std::vector<float>, 4> quaternion;
  std::vector<std::optional<float>> fixState;
  // Unknown trackpoint fields by number: (row, raw value) where a row has the field.
  std::map<std::uint32_t, std::vector<std::pair<std::size_t, std::uint64_t>>> unknownColumns;
  std::vector<VtkEvent> events;
  std::vector<std::uint32_t> gunTimes;
  std::vector<VtkRecord> snapshotRecords;
  VtkKindSequences sequences;
  VtkCodebooks codebooks;
  std::optional<std::int64_t> timeOrigin;
  bool hasCoordinateOrigin = false;
  VtkSubSecondBase trackBase;
  VtkSubSecondBase portBase;
  VtkSubSecondBase stbdBase;
  bool hasRow = false;
  double lastTimeMs = 0;
  double lastLatitude = 0;
  double lastLongitude = 0;
};

// Milliseconds of a second and an uptime, counting sub-seconds from the base while the second lasts
// and the uptime does not go back; at most 999 ms into the second.
std::int64_t vtk_sub_second_time_ms(VtkSubSecondBase& base, std::uint64_t second, std::uint64_t uptime_ms);

// A position in 1e-7 degree that is within range, finite and not exactly (0, 0).
bool is_valid_vtk_fix(std::optional<std::int32_t> lat_e7, std::optional<std::int32_t> lon_e7);

// Every record other than a trackpoint: its event, start-line data and counters.
void add_vtk_device_record(VtkDecodeState& state, VtkRecord record, std::size_t nominal_row);
// Gun times, start snapshots and start sets, once all records are read.
void finish_vtk_start_data(VtkDecodeState& state);

}  // namespace bw::core

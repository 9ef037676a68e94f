// The polar window's bulk data: decimated (angle, speed) dots per boat with its target dots, or
// 128 x 128 density grids of a time-weighted Gaussian splat; and the ring scale of the diagram.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// Cells per side of a density grid, and cells of one grid.
inline constexpr std::uint64_t kPolarGridSide = 128;
inline constexpr std::uint64_t kPolarGridCells = kPolarGridSide * kPolarGridSide;

// A kept row of a boat: speed in knots until the display unit is applied.
struct PolarKeptSample {
  double ts = 0;
  float angle = 0;  // degrees in (-180, 180]
  float speed = 0;
  std::optional<double> tws_kmh;
};

struct PolarTargetDot {
  float angle = 0;
  float speed = 0;
};

// One series record of the payload.
struct PolarSeries {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t fleet_role_order = 0;
  std::uint64_t source_point_count = 0;
  std::uint64_t cadence_point_count = 0;
  std::uint64_t eligible_point_count = 0;
  std::uint64_t point_offset = 0;
  std::uint64_t point_count = 0;
  std::uint64_t target_point_offset = 0;
  std::uint64_t target_point_count = 0;
  std::string target_status;
  std::string target_file_name;
  std::string target_match_kind;
  bool target_fallback = false;
  std::uint64_t density_offset = 0;
  std::uint64_t density_count = 0;

  bool operator==(const PolarSeries&) const = default;
  static const json::RecordSpec& json_record();
};

// A boat with kept samples, as the payload builder hands it to the packing: its series record with
// the identity, usable-row count and target fields filled, the packing fills the rest.
struct PolarBoat {
  PolarSeries entry;
  std::vector<PolarKeptSample> samples;
  std::vector<PolarTargetDot> target_dots;
};

struct PolarHeatmap {
  std::uint64_t grid_width = kPolarGridSide;
  std::uint64_t grid_height = kPolarGridSide;
  std::uint64_t radius_cells = 2;
  std::uint64_t sample_count = 0;
  double max_density = 0;

  bool operator==(const PolarHeatmap&) const = default;
  static const json::RecordSpec& json_record();
};

struct PolarRingScale {
  double step = 0;
  double top = 0;
  std::vector<double> values;
};
// Rings of 1, 2 or 5 times a power of ten, about eight of them, up to just past the top speed.
PolarRingScale polar_ring_scale(double top_speed);

struct PolarPacked {
  std::optional<PolarHeatmap> heatmap;
  std::string packed_kind;
  std::string packed_offset_unit;
  Bytes packed;
  std::vector<PolarSeries> series;
  std::uint64_t packed_point_stride_bytes = 0;
  std::uint64_t render_sample_step = 1;
};

// Dots, or the density grids with each boat's grid on a part of the executor.
PolarPacked build_polar_packed_series(std::span<const PolarBoat> boats, std::string_view display_mode,
                                      std::uint64_t max_points, std::uint64_t point_total, double cutoff,
                                      double top_scale, Executor& executor = sequential_executor());

}  // namespace bw::core

// The XY window's bulk data: decimated (x, y) dots of every boat, or 224 x 192 density grids of a
// time-weighted Gaussian splat, one for the fleet or one per boat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/xy/xy_window_payload.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"

namespace bw::core {

// Columns and rows of a density grid (column 0 at the X minimum, row 0 at the Y maximum), and its cells.
inline constexpr std::uint64_t kXyGridWidth = 224;
inline constexpr std::uint64_t kXyGridHeight = 192;
inline constexpr std::uint64_t kXyGridCells = kXyGridWidth * kXyGridHeight;
// Cells a sample's Gaussian reaches from its centre.
inline constexpr std::uint64_t kXySplatRadiusCells = 3;

// One used sample of a boat, after unit and bearing conversion.
struct XyPoint {
  double ts = 0;  // Unix ms
  float x = 0;
  float y = 0;
};

// A boat with used samples: its series record (identity, counts, statistics) and its points.
struct XySeries {
  XyFleetLog entry;
  std::vector<XyPoint> points;
};

struct XyAxisBounds {
  double x_min = 0;
  double x_max = 1;
  double y_min = 0;
  double y_max = 1;
};

struct XyPacked {
  std::optional<XyDensityGrid> heatmap;
  std::string packed_kind;
  std::string packed_offset_unit;
  Bytes packed;
  std::vector<XyFleetLog> series;  // in the order given, offsets filled
  std::uint64_t packed_point_stride_bytes = 0;
  std::uint64_t render_sample_step = 1;
};

// Dots ("dots"), one grid per boat ("boat_heatmap") or one fleet grid (any other mode), each boat's
// grid on a part of the executor. The points are consumed.
XyPacked pack_xy_window_payload(std::vector<XySeries> series, std::string_view display_mode, std::uint64_t max_points,
                                std::uint64_t total_points, const XyAxisBounds& bounds,
                                Executor& executor = sequential_executor());

}  // namespace bw::core

// Derived wind columns: from a log's position, time, course, speed and heel and one wind direction,
// the columns relative to the wind (rotated position, distance up the wind and its turns, angle to
// the wind, VMG, tack side and changes, leg direction, tack- and leg-normalised metrics, windward
// and leeward sensor pairs, SailGP hull mode). Every output is one f32 buffer per column, written in
// place and handed over whole; the packed form reads its inputs from one byte payload.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/wind/derived_value_kernels.h"
#include "brightwake/core/wind/wind_input_refs.h"
#include "brightwake/core/wind/wind_source_column.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

inline constexpr std::string_view kPackedWindKernelName = "packed_wind_base_columns";
inline constexpr std::string_view kWindOutputScalarType = "float32";

// A windward or legwise metric: its normalised key and its column, or the kernel's own `atw` / `vmg`.
struct WindKeyInput {
  std::string key;
  WindSourceColumn column;
  bool computed = false;
};

// A port/starboard sensor pair with normalised keys; an absent side reads no value.
struct WindPairInput {
  std::string port_key;
  std::string stbd_key;
  std::string ww_key;
  std::string lw_key;
  WindSourceColumn port;
  WindSourceColumn stbd;
};

// The kernel's inputs once every column is located, whatever holds them.
struct WindKernelInput {
  std::uint64_t rows = 0;
  double wind_deg = 0;
  std::optional<double> up_ref_y;
  ChangeMarkerSettings changes;
  bool sailgpmode = false;
  WindSourceColumn ts, x, y, sog, cog, sail_gp_side, heel, heel_deg;
  std::vector<WindKeyInput> windward;
  std::vector<WindKeyInput> legwise;
  std::vector<WindPairInput> pairs;
  // When the call began, so that locating the columns counts as its set-up.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct WindOutputColumn {
  std::string name;
  std::string scalar_type{kWindOutputScalarType};
  std::uint64_t offset = 0;       // in the response payload
  std::uint64_t byte_length = 0;  // count x 4
  std::uint32_t count = 0;
};

// The response: `columns[i]` describes `buffers[i]`; the payload is the buffers back to back.
struct PackedWindResult {
  std::string kernel{kPackedWindKernelName};
  std::string layout = "columnar";
  std::vector<WindOutputColumn> columns;
  std::vector<std::vector<float>> buffers;
  std::uint64_t payload_length = 0;
  std::vector<CalculationTimingEntry> timings;
  double total_ms = 0;
};

// The fixed outputs and every requested key or pair output; the row-count texts otherwise.
Result<PackedWindResult, std::string> compute_wind_columns(WindKernelInput input);

struct PackedWindSources {
  std::optional<WindInputColumnRef> sog, cog, sail_gp_side, heel, heel_deg;
};

struct PackedWindRequest {
  std::optional<double> up_ref_y;
  std::optional<double> updistabs_changes_min_peak;
  std::optional<double> updistabs_changes_min_time_ms;
  std::optional<double> updistabs_changes_frequency;
  std::vector<std::uint8_t> payload;
  WindInputColumnRef ts, x, y;
  std::vector<WindInputColumnRef> windward_keys;
  std::vector<WindInputColumnRef> legwise_keys;
  std::vector<ResolvedPortStarboardPair> pairs;
  std::optional<PackedWindSources> sources;
  std::uint64_t row_count = 0;
  double wind_deg = 0;
  bool sailgpmode = false;
};

// Checks every column range of the request before computing; the first problem is the answer.
Result<PackedWindResult, std::string> compute_packed_wind_columns(PackedWindRequest request);

// None when the range and its bytes fit the payload, else the refusal text.
std::optional<std::string> validate_wind_column(std::uint64_t payload_length, const WindInputColumnRef& column,
                                                std::uint64_t row_count, std::string_view name);
// The readable view of a packed column; absent when its type is not accepted or its range overflows.
WindSourceColumn compile_wind_column(const std::vector<std::uint8_t>& payload, const WindInputColumnRef& column);

// Thresholds of the SailGP hull modes: ride height in mm, heel to windward in degrees.
inline constexpr double kRideHeightLowMm = 400.0;
inline constexpr double kRideHeightMidMm = 700.0;
inline constexpr double kRideHeightHighMm = 900.0;
inline constexpr double kHeelLowDeg = 4.0;
inline constexpr double kHeelMidDeg = 9.0;
inline constexpr double kHeelHighDeg = 15.0;

// The SailGP hull mode of a row, shared with the maneuver transitions: 1 (H2), 2 (H1) or 3 (F) from
// heel (degrees) and ride height (mm); NaN when undecided.
double classify_foiling_mode(double heel_deg, double ride_height_mm);

}  // namespace bw::core

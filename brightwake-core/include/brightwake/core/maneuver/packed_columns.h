// The packed column framing shared by the maneuver kernels: column references into one byte
// payload, their validation, value reads by row and by time, and the payload a resident caller builds.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

struct ManeuverByteRange {
  std::uint64_t offset = 0;
  std::uint64_t byte_length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverByteRange&) const = default;
};

struct ManeuverInputColumnRef {
  std::optional<std::string> key;  // informative only
  std::string type;
  ManeuverByteRange bytes;
  std::uint64_t length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverInputColumnRef&) const = default;
};

enum class ManeuverScalar : std::uint8_t { f64, f32, i32 };

// Payload values are little-endian and read in place.
static_assert(std::endian::native == std::endian::little);

std::optional<ManeuverScalar> maneuver_scalar_type(std::string_view name);

// A validated column: reads row i in place, NaN past the readable rows.
class PackedColumn {
 public:
  PackedColumn() = default;
  PackedColumn(std::span<const std::uint8_t> payload, const ManeuverInputColumnRef& ref);

  // Inline: the kernels read every row through it.
  double at(std::uint64_t row) const {
    if (row >= readable_) return std::numeric_limits<double>::quiet_NaN();
    if (scalar_ == ManeuverScalar::f64) {
      double v;
      std::memcpy(&v, base_ + row * 8, 8);  // the host is little-endian, as the payload is
      return v;
    }
    if (scalar_ == ManeuverScalar::f32) {
      float v;
      std::memcpy(&v, base_ + row * 4, 4);
      return v;
    }
    std::int32_t v;
    std::memcpy(&v, base_ + row * 4, 4);
    return v;
  }
  std::uint64_t readable_rows() const { return readable_; }

 private:
  const std::uint8_t* base_ = nullptr;
  std::uint64_t readable_ = 0;  // rows within `length`, the byte range and the payload
  ManeuverScalar scalar_ = ManeuverScalar::f64;
};

// Width of a column that holds `rows` values inside a payload of `payload_length` bytes, or the refusal.
Result<std::uint32_t> validate_maneuver_column(std::uint64_t payload_length, const ManeuverInputColumnRef& ref,
                                               std::uint64_t rows, std::string_view name);

double read_packed_value(std::span<const std::uint8_t> payload, const ManeuverInputColumnRef& ref, std::uint64_t row);

// First row of [0, n) whose time is not below t; a non-finite time counts as not below.
std::uint64_t packed_time_lower_bound(const PackedColumn& ts, std::uint64_t n, double t);
// The column interpolated at t on the `ts` axis; the nearer end outside it.
double packed_value_at_time(const PackedColumn& ts, const PackedColumn& values, std::uint64_t n, double t);
// The same with the lower bound k of t already found, so several columns share one search.
double packed_value_at_bound(const PackedColumn& ts, const PackedColumn& values, std::uint64_t n, double t,
                             std::uint64_t k);

ManeuverInputColumnRef append_float_column(std::vector<std::uint8_t>& payload, std::string_view name,
                                           std::span<const double> values);

// Counts of the packed answers are unsigned 32-bit and stop at the largest value.
std::uint32_t count_u32(std::uint64_t count);
// A row index as a signed 32-bit value, stopping at the largest.
std::int32_t row_i32(std::uint64_t row);

// Angle in (-180, 180]; NaN when not finite.
double normalize_crossing_angle(double degrees);

}  // namespace bw::core

// Column references into a packed maneuver payload: checks, reads in place, and resident packing.
#include "brightwake/core/maneuver/packed_columns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"

namespace bw::core {

using json::field;

namespace {

std::uint32_t packed_scalar_width(ManeuverScalar scalar) { return scalar == ManeuverScalar::f64 ? 8 : 4; }

}  // namespace

// The spec is a function-local static, built on the first call and shared afterwards. The quoted
// names are the JSON keys, so renaming one changes the message format.
const json::RecordSpec& ManeuverByteRange::json_record() {
  static const json::RecordSpec record_spec("ManeuverByteRange", {
                                                                     field("offset", &ManeuverByteRange::offset).usize(),
                                                                     field("byteLength", &ManeuverByteRange::byte_length).usize(),
                                                                 });
  return record_spec;
}

const json::RecordSpec& ManeuverInputColumnRef::json_record() {
  using R = ManeuverInputColumnRef;
  static const json::RecordSpec record_spec("ManeuverInputColumnRef", {
                                                                          field("key", &R::key),
                                                                          field("type", &R::type),
                                                                          field("bytes", &R::bytes),
                                                                          field("length", &R::length).usize(),
                                                                      });
  return record_spec;
}

// Either spelling is accepted in any letter case. The caller decides what an unknown name means:
// the validator fails, while the PackedColumn constructor returns early.
std::optional<ManeuverScalar> maneuver_scalar_type(std::string_view name) {
  if (ascii_iequals(name, "f64") || ascii_iequals(name, "float64")) return ManeuverScalar::f64;
  if (ascii_iequals(name, "f32") || ascii_iequals(name, "float32")) return ManeuverScalar::f32;
  if (ascii_iequals(name, "i32") || ascii_iequals(name, "int32")) return ManeuverScalar::i32;
  return std::nullopt;
}

// Reports no error: a bad reference returns before any member is assigned here, and a range that
// runs past the payload is cut to the whole values that fit. With a 100-byte payload, offset 80,
// byte length 40 and f64, end is 100 and at most 20 / 8 = 2 rows are readable.
PackedColumn::PackedColumn(std::span<const std::uint8_t> payload, const ManeuverInputColumnRef& ref) {
  const auto scalar = maneuver_scalar_type(ref.type);
  const std::uint64_t offset = ref.bytes.offset;
  // The overflow test subtracts, because adding offset and length first could wrap to a small,
  // plausible end.
  if (!scalar || offset > payload.size() || ref.bytes.byte_length > kU64Max - offset) return;
  const std::uint64_t width = packed_scalar_width(*scalar);
  const std::uint64_t end = std::min<std::uint64_t>(offset + ref.bytes.byte_length, payload.size());
  scalar_ = *scalar;
  base_ = payload.data() + offset;
  readable_ = std::min(ref.length, (end - offset) / width);
}

// Returns the element width in bytes once the range fits the payload and covers the given row
// count. The column may be longer than rows, but not shorter.
Result<std::uint32_t> validate_maneuver_column(std::uint64_t payload_length, const ManeuverInputColumnRef& ref,
                                               std::uint64_t rows, std::string_view name) {
  const std::uint64_t offset = ref.bytes.offset;
  const std::uint64_t byte_length = ref.bytes.byte_length;
  // This must come before the sum below, which is then exact.
  if (byte_length > kU64Max - offset) return fail("Maneuver packed byte range overflows.");
  const std::uint64_t end = offset + byte_length;
  if (end > payload_length) {
    return fail("Maneuver packed byte range " + std::to_string(offset) + ".." + std::to_string(end) +
                " exceeds payload length " + std::to_string(payload_length) + ".");
  }
  if (ref.length < rows) {
    return fail("Maneuver column " + std::string(name) + " length " + std::to_string(ref.length) +
                " is shorter than row count " + std::to_string(rows) + ".");
  }
  const auto scalar = maneuver_scalar_type(ref.type);
  if (!scalar) return fail("Maneuver column " + std::string(name) + " has unsupported type '" + ref.type + "'.");
  const std::uint32_t width = packed_scalar_width(*scalar);
  // rows <= length and the range fits the payload, so a byte length that covers them cannot overflow.
  if (rows > byte_length / width) {
    // The division drops a partial value: 20 bytes of f64 hold 2, so 3 rows end up here.
    return fail("Maneuver column " + std::string(name) + " byte length " + std::to_string(byte_length) +
                " is shorter than " + std::to_string(rows) + " rows of " + std::to_string(width) + " bytes.");
  }
  return width;
}

// Resolves the type and range again on each call, so a loop does better to build one PackedColumn
// and keep it.
double read_packed_value(std::span<const std::uint8_t> payload, const ManeuverInputColumnRef& ref, std::uint64_t row) {
  return PackedColumn(payload, ref).at(row);
}

// Returns the first row whose time is not below t, or n when there is none; the finite times must
// ascend. For times 0, 100, 200, t = 150 gives 2, t = 100 gives 1 and t = 300 gives 3.
std::uint64_t packed_time_lower_bound(const PackedColumn& ts, std::uint64_t n, double t) {
  std::uint64_t lo = 0;
  std::uint64_t hi = n;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const double v = ts.at(mid);
    // A non-finite time counts as not below t, so the search continues to its left.
    if (std::isfinite(v) && v < t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

double packed_value_at_time(const PackedColumn& ts, const PackedColumn& values, std::uint64_t n, double t) {
  if (!std::isfinite(t)) return kNan;
  return packed_value_at_bound(ts, values, n, t, packed_time_lower_bound(ts, n, t));
}

// k must be the lower bound of t over the same ts and n. Passing it in lets several columns be
// read at one time for the cost of one search.
double packed_value_at_bound(const PackedColumn& ts, const PackedColumn& values, std::uint64_t n, double t,
                             std::uint64_t k) {
  if (!std::isfinite(t)) return kNan;
  // Outside the recorded times the end value is held, not extrapolated. Testing k == 0 first also
  // keeps n - 1 from wrapping when n and k are both 0.
  if (k == 0) return values.at(0);
  if (k == n) return values.at(n - 1);
  const double ta = ts.at(k - 1);
  const double tb = ts.at(k);
  const double ya = values.at(k - 1);
  const double yb = values.at(k);
  // Without a usable segment the earlier value is taken, or the later one if the earlier is not
  // finite; the result can therefore still be non-finite.
  if (!std::isfinite(ta) || !std::isfinite(tb) || ta >= tb || !std::isfinite(ya) || !std::isfinite(yb)) {
    return std::isfinite(ya) ? ya : yb;
  }
  // With times 100 and 200, values 10 and 20 and t = 150, f is 0.5 and the result 15.
  const double f = std::clamp((t - ta) / (tb - ta), 0.0, 1.0);
  return ya + (yb - ya) * f;
}

// The reference stores an offset and not a pointer, so it stays valid when later appends make the
// payload reallocate.
ManeuverInputColumnRef append_float_column(std::vector<std::uint8_t>& payload, std::string_view name,
                                           std::span<const double> values) {
  const std::uint64_t offset = payload.size();
  payload.resize(offset + values.size() * sizeof(double));
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(payload.data() + offset, values.data(), values.size() * sizeof(double));  // host is little-endian
  return ManeuverInputColumnRef{std::string(name), "f64", {offset, values.size() * sizeof(double)}, values.size()};
}

// Saturates, since a plain cast would wrap a huge count to a small one.
std::uint32_t count_u32(std::uint64_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// Rows beyond 2147483647 all report that value, so an index never turns negative.
std::int32_t row_i32(std::uint64_t row) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(row, std::numeric_limits<std::int32_t>::max()));
}

// Maps an angle into (-180, 180]: 190 becomes -170, and -180 becomes 180. fmod leaves a value
// strictly between -360 and 360, so one correction by a full turn is enough.
double normalize_crossing_angle(double degrees) {
  if (!std::isfinite(degrees)) return kNan;
  double r = std::fmod(degrees, 360.0);
  if (r <= -180.0) r += 360.0;
  if (r > 180.0) r -= 360.0;
  return r;
}

}  // namespace bw::core

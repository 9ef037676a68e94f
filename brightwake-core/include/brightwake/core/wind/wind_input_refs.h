// References to the wind kernel's input columns in one packed byte buffer (f64 per row, or named
// as computed by the kernel itself), and the kernel side of a port/starboard pair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::core {

inline constexpr std::string_view kPackedWindScalarType = "f64";
inline constexpr std::string_view kComputedWindScalarType = "computed";

struct WindInputColumnRef {
  std::string scalar_type;  // "f64" packed, "computed" by the kernel
  std::optional<std::string> key;  // normalised; only windward and legwise key columns carry one
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;
  std::uint64_t element_count = 0;
  bool operator==(const WindInputColumnRef&) const = default;
};

struct ResolvedPortStarboardPair {
  std::string port_key;
  std::string stbd_key;
  std::string ww_key;
  std::string lw_key;
  std::optional<WindInputColumnRef> port;
  std::optional<WindInputColumnRef> stbd;
  bool operator==(const ResolvedPortStarboardPair&) const = default;
};
// The scalar type of a packed reference: "f64", "f32" or "i32" from the spellings the kernel
// accepts ("f64"/"float64", "f32"/"float32", "i32"/"int32", any case); none otherwise.
std::optional<std::string_view> parse_packed_scalar_type(std::string_view text);

struct WindPairSource {
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
  std::string_view scalar_type;
  std::uint64_t element_count = 0;
  bool operator==(const WindPairSource&) const = default;
};
struct CompiledWindPair {
  std::string port_key;
  std::string stbd_key;
  std::string ww_key;
  std::string lw_key;
  std::optional<WindPairSource> port;
  std::optional<WindPairSource> stbd;
  std::vector<float> windward;  // row count of NaN, filled by the kernel
  std::vector<float> leeward;
};
// The kernel side of one pair; none when all four keys are blank. A reference whose range
// overflows or whose scalar type is not accepted counts as absent.
std::optional<CompiledWindPair> compile_wind_pair(std::uint64_t row_count, const ResolvedPortStarboardPair& pair);

}  // namespace bw::core

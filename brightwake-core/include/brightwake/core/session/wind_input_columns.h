// Input columns of the wind kernel: each packed into one byte buffer as f64 per row and described
// by a reference, or named as computed by the kernel itself; port/starboard pairs and their
// preparation for the packed kernel.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/wind_recompute_request.h"

namespace bw::core {

inline constexpr std::string_view kPackedWindScalarType = "f64";
inline constexpr std::string_view kComputedWindScalarType = "computed";

struct WindInputColumnRef {
  std::string scalar_type;  // "f64" packed, "computed" by the kernel
  std::string key;          // normalised
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;
  std::uint64_t element_count = 0;
  bool operator==(const WindInputColumnRef&) const = default;
};

// Appends the log's row count of f64 (NaN where the row has no value) for the column the key
// resolves to; none when it resolves to no column.
std::optional<WindInputColumnRef> pack_wind_input_column(const ResidentLog& log, std::string_view key,
                                                         std::vector<std::uint8_t>& packed);
WindInputColumnRef computed_wind_source(std::string_view key, std::uint64_t row_count);

// "atw" is computed; "heel" and "heel_deg" are packed as inputs of their own and give none here.
std::optional<WindInputColumnRef> resolve_windward_wind_source(const ResidentLog& log, std::vector<std::uint8_t>& packed,
                                                               std::string_view key);
// "vmg" is computed; every other key is packed.
std::optional<WindInputColumnRef> resolve_legwise_wind_source(const ResidentLog& log, std::vector<std::uint8_t>& packed,
                                                              std::string_view key);

struct ResolvedPortStarboardPair {
  std::string port_key;
  std::string stbd_key;
  std::string ww_key;
  std::string lw_key;
  std::optional<WindInputColumnRef> port;
  std::optional<WindInputColumnRef> stbd;
  bool operator==(const ResolvedPortStarboardPair&) const = default;
};
// Packs the port column, then the starboard one; none when neither packs.
std::optional<ResolvedPortStarboardPair> resolve_port_starboard_pair(const ResidentLog& log,
                                                                     std::vector<std::uint8_t>& packed,
                                                                     const WindRecomputePortStarboardPair& pair);
// Whether the pair writes one of the keys (its windward or leeward output key, normalised).
bool pair_targets_key_set(const std::set<std::string>& keys, const WindRecomputePortStarboardPair& pair);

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

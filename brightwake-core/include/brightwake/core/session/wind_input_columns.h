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
#include "brightwake/core/wind/wind_input_refs.h"

namespace bw::core {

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

// Packs the port column, then the starboard one; none when neither packs.
std::optional<ResolvedPortStarboardPair> resolve_port_starboard_pair(const ResidentLog& log,
                                                                     std::vector<std::uint8_t>& packed,
                                                                     const WindRecomputePortStarboardPair& pair);
// Whether the pair writes one of the keys (its windward or leeward output key, normalised).
bool pair_targets_key_set(const std::set<std::string>& keys, const WindRecomputePortStarboardPair& pair);

}  // namespace bw::core

// Packing of the wind kernel's input columns and the preparation of port/starboard pairs.
#include "brightwake/core/session/wind_input_columns.h"

#include <cstring>
#include <limits>

#include "brightwake/core/columns/value_key.h"

namespace bw::core {

// Appends one double per row to the shared buffer and returns where they lie. When the log has no
// such column the buffer is left untouched, so a failed lookup leaves no gap.
std::optional<WindInputColumnRef> pack_wind_input_column(const ResidentLog& log, std::string_view key,
                                                         std::vector<std::uint8_t>& packed) {
  const std::string normalised = normalize_value_key(key);
  const ResidentColumn* column = resolve_value_column(log, normalised, std::nullopt);
  if (column == nullptr) return std::nullopt;
  // The old size is where this column starts: with an empty buffer and 100 rows, the first column
  // gets offset 0 and the next one 800.
  const std::uint64_t offset = packed.size();
  packed.resize(packed.size() + log.length * sizeof(double));
  // The pointer is taken after the resize, which may move the buffer to new memory.
  std::uint8_t* out = packed.data() + offset;
  for (std::uint64_t row = 0; row < log.length; ++row, out += sizeof(double)) {
    // A row without a value is written as NaN, so row n always sits at offset plus 8n.
    const double v = value_at(*column, row).value_or(std::numeric_limits<double>::quiet_NaN());
    std::memcpy(out, &v, sizeof v);  // the host is little-endian, as the buffer is
  }
  return WindInputColumnRef{std::string(kPackedWindScalarType), normalised, offset, log.length * sizeof(double),
                            log.length};
}

// A computed source takes no bytes of the buffer, hence the zero offset and length, but it still
// states its row count.
WindInputColumnRef computed_wind_source(std::string_view key, std::uint64_t row_count) {
  return WindInputColumnRef{std::string(kComputedWindScalarType), std::string(key), 0, 0, row_count};
}

std::optional<WindInputColumnRef> resolve_windward_wind_source(const ResidentLog& log, std::vector<std::uint8_t>& packed,
                                                               std::string_view key) {
  const std::string normalised = normalize_value_key(key);
  if (normalised.empty() || normalised == "heel" || normalised == "heel_deg") return std::nullopt;
  // This test comes before the lookup, so atw is computed even when the log has a column of that
  // name.
  if (normalised == "atw") return computed_wind_source("atw", log.length);
  return pack_wind_input_column(log, normalised, packed);
}

// Works like the windward variant, with vmg as the computed key and without the exclusion of the
// heel keys.
std::optional<WindInputColumnRef> resolve_legwise_wind_source(const ResidentLog& log, std::vector<std::uint8_t>& packed,
                                                              std::string_view key) {
  const std::string normalised = normalize_value_key(key);
  if (normalised.empty()) return std::nullopt;
  if (normalised == "vmg") return computed_wind_source("vmg", log.length);
  return pack_wind_input_column(log, normalised, packed);
}

std::optional<ResolvedPortStarboardPair> resolve_port_starboard_pair(const ResidentLog& log,
                                                                     std::vector<std::uint8_t>& packed,
                                                                     const WindRecomputePortStarboardPair& pair) {
  ResolvedPortStarboardPair out{normalize_value_key(pair.port_key), normalize_value_key(pair.stbd_key),
                                normalize_value_key(pair.ww_key), normalize_value_key(pair.lw_key), std::nullopt,
                                std::nullopt};
  if (!out.port_key.empty()) out.port = pack_wind_input_column(log, out.port_key, packed);
  if (!out.stbd_key.empty()) out.stbd = pack_wind_input_column(log, out.stbd_key, packed);
  // One side is enough for a pair. The side that was not found stays empty, though its normalised
  // key is still reported.
  if (!out.port && !out.stbd) return std::nullopt;
  return out;
}

// The keys in the set must already be normalised, because only the pair's own keys are normalised
// here.
bool pair_targets_key_set(const std::set<std::string>& keys, const WindRecomputePortStarboardPair& pair) {
  return keys.contains(normalize_value_key(pair.ww_key)) || keys.contains(normalize_value_key(pair.lw_key));
}

}  // namespace bw::core

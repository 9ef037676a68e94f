// Packing of the wind kernel's input columns and the preparation of port/starboard pairs.
#include "brightwake/core/session/wind_input_columns.h"

#include <cstring>
#include <limits>

#include "brightwake/core/session/value_key.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

std::optional<WindInputColumnRef> pack_wind_input_column(const ResidentLog& log, std::string_view key,
                                                         std::vector<std::uint8_t>& packed) {
  const std::string normalised = normalize_value_key(key);
  const ResidentColumn* column = resolve_value_column(log, normalised, std::nullopt);
  if (column == nullptr) return std::nullopt;
  const std::uint64_t offset = packed.size();
  packed.resize(packed.size() + log.length * sizeof(double));
  std::uint8_t* out = packed.data() + offset;
  for (std::uint64_t row = 0; row < log.length; ++row, out += sizeof(double)) {
    const double v = value_at(*column, row).value_or(std::numeric_limits<double>::quiet_NaN());
    std::memcpy(out, &v, sizeof v);  // the host is little-endian, as the buffer is
  }
  return WindInputColumnRef{std::string(kPackedWindScalarType), normalised, offset, log.length * sizeof(double),
                            log.length};
}

WindInputColumnRef computed_wind_source(std::string_view key, std::uint64_t row_count) {
  return WindInputColumnRef{std::string(kComputedWindScalarType), std::string(key), 0, 0, row_count};
}

std::optional<WindInputColumnRef> resolve_windward_wind_source(const ResidentLog& log, std::vector<std::uint8_t>& packed,
                                                               std::string_view key) {
  const std::string normalised = normalize_value_key(key);
  if (normalised.empty() || normalised == "heel" || normalised == "heel_deg") return std::nullopt;
  if (normalised == "atw") return computed_wind_source("atw", log.length);
  return pack_wind_input_column(log, normalised, packed);
}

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
  if (!out.port && !out.stbd) return std::nullopt;
  return out;
}

bool pair_targets_key_set(const std::set<std::string>& keys, const WindRecomputePortStarboardPair& pair) {
  return keys.contains(normalize_value_key(pair.ww_key)) || keys.contains(normalize_value_key(pair.lw_key));
}

std::optional<std::string_view> parse_packed_scalar_type(std::string_view text) {
  if (ascii_iequals(text, "f64") || ascii_iequals(text, "float64")) return "f64";
  if (ascii_iequals(text, "f32") || ascii_iequals(text, "float32")) return "f32";
  if (ascii_iequals(text, "i32") || ascii_iequals(text, "int32")) return "i32";
  return std::nullopt;
}

namespace {

std::optional<WindPairSource> pair_source(const std::optional<WindInputColumnRef>& ref) {
  if (!ref) return std::nullopt;
  if (ref->byte_length > std::numeric_limits<std::uint64_t>::max() - ref->byte_offset) return std::nullopt;
  const std::optional<std::string_view> type = parse_packed_scalar_type(ref->scalar_type);
  if (!type) return std::nullopt;
  return WindPairSource{ref->byte_offset, ref->byte_offset + ref->byte_length, *type, ref->element_count};
}

}  // namespace

std::optional<CompiledWindPair> compile_wind_pair(std::uint64_t row_count, const ResolvedPortStarboardPair& pair) {
  const auto clean = [](std::string_view key) { return ascii_lower(trim(key)); };
  CompiledWindPair out;
  out.port_key = clean(pair.port_key);
  out.stbd_key = clean(pair.stbd_key);
  out.ww_key = clean(pair.ww_key);
  out.lw_key = clean(pair.lw_key);
  if (out.port_key.empty() && out.stbd_key.empty() && out.ww_key.empty() && out.lw_key.empty()) return std::nullopt;
  out.port = pair_source(pair.port);
  out.stbd = pair_source(pair.stbd);
  out.windward.assign(row_count, std::numeric_limits<float>::quiet_NaN());
  out.leeward.assign(row_count, std::numeric_limits<float>::quiet_NaN());
  return out;
}

}  // namespace bw::core

// The kernel side of the wind inputs: packed scalar types and port/starboard pair sources.
#include "brightwake/core/wind/wind_input_refs.h"

#include <limits>

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Turns resolved wind input references into the form the kernel takes, with scalar type spellings
// folded to three short names and keys trimmed and lowercased. compile_wind_pair handles both
// sides through pair_source, and a side that can't be used is left empty without rejecting the
// pair.
std::optional<std::string_view> parse_packed_scalar_type(std::string_view text) {
  if (ascii_iequals(text, "f64") || ascii_iequals(text, "float64")) return "f64";
  if (ascii_iequals(text, "f32") || ascii_iequals(text, "float32")) return "f32";
  if (ascii_iequals(text, "i32") || ascii_iequals(text, "int32")) return "i32";
  return std::nullopt;
}

namespace {

std::optional<WindPairSource> pair_source(const std::optional<WindInputColumnRef>& ref) {
  if (!ref) return std::nullopt;
  // Offset plus length becomes the end position below, so a sum that would wrap is refused first.
  if (ref->byte_length > std::numeric_limits<std::uint64_t>::max() - ref->byte_offset) return std::nullopt;
  // The parsed type views a string literal, so it doesn't depend on the lifetime of the
  // reference's own text.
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
  // One non-blank key of the four is enough to keep the pair.
  if (out.port_key.empty() && out.stbd_key.empty() && out.ww_key.empty() && out.lw_key.empty()) return std::nullopt;
  out.port = pair_source(pair.port);
  out.stbd = pair_source(pair.stbd);
  // Both outputs get their full length here, and a row that is never written stays NaN.
  out.windward.assign(row_count, std::numeric_limits<float>::quiet_NaN());
  out.leeward.assign(row_count, std::numeric_limits<float>::quiet_NaN());
  return out;
}

}  // namespace bw::core

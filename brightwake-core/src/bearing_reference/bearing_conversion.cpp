// Bearing reference conversion.
#include "brightwake/core/bearing_reference/bearing_conversion.h"

#include <cmath>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Converts a bearing between true and magnetic north, and supplies a stock heading entry for VKX
// files. Reference text goes through read_bearing_reference first, so the conversion compares only
// the lower-case words "true", "magnetic" and "unknown". It then refuses with a code, keeps the
// angle's reference, or applies the declination that resolve_declination finds.
std::string trimmed_lower(std::string_view text) { return ascii_lower(trim(text)); }

BearingSourceValue bearing_reference_key_names_once_init() {
  return BearingSourceValue{"heading", "magnetic", std::string("declination_deg")};
}

// What older VKX logs without bearing metadata are given for their heading, built once.
const BearingSourceValue& legacy_vkx_heading_bearing_source() {
  static const BearingSourceValue value = bearing_reference_key_names_once_init();
  return value;
}

}  // namespace

std::optional<std::string> read_bearing_reference(std::string_view text) {
  std::string r = trimmed_lower(text);
  if (r == "true" || r == "magnetic" || r == "unknown") return r;
  return std::nullopt;
}

// Bearing entries name value columns, so their keys normalise as value keys do.
std::string normalize_bearing_key(std::string_view text) { return normalize_value_key(text); }

BearingConversionResult convert_bearing_reference(const BearingConversionRequest& request) {
  BearingConversionResult out;
  const auto source = read_bearing_reference(request.source_reference);
  const auto target = read_bearing_reference(request.target_reference);
  out.source_reference = source.value_or("unknown");
  out.target_reference = target.value_or("unknown");
  // Both references are filled in before a refusal can happen, so a refused result still tells
  // which ones were read, with unreadable text as "unknown".
  auto refuse = [&out](std::string code) {
    out.declination_source = "unavailable";
    out.code = std::move(code);
    return out;
  };
  // The first failed check decides the code: a NaN bearing with a bad target reports
  // bearing_unavailable.
  if (!request.bearing || !std::isfinite(*request.bearing)) return refuse("bearing_unavailable");
  if (!target || *target == "unknown") return refuse("target_reference_invalid");
  if (!source || *source == "unknown") return refuse("source_reference_unknown");
  // The plain remainder: a tiny negative bearing comes out as 360, which the result's range holds.
  if (*source == *target) {
    out.bearing = remainder360(*request.bearing);
    out.declination = 0.0;
    out.declination_source = "not_required";
    out.converted = true;
    return out;
  }
  DeclinationResult declination = resolve_declination(request.declination);
  if (!declination.resolved || !declination.declination) return refuse(declination.code.value_or(""));
  const double d = *declination.declination;
  // Equal and unknown references have returned by now, so a source that is not magnetic is true
  // and the target is the other one. With a declination of 15, magnetic 350 gives 365, wrapped to
  // 5, and true 5 gives -10, wrapped to 350.
  out.bearing = remainder360(*source == "magnetic" ? *request.bearing + d : *request.bearing - d);
  out.declination = d;
  out.declination_source = std::move(declination.source);
  out.converted = true;
  return out;
}

// Source type, file ending and key must all match, or there is no entry; case and outer blanks in
// the first two do not matter.
std::optional<BearingSourceValue> fallback_bearing_source(std::string_view source_type,
                                                          std::string_view original_file_name,
                                                          std::string_view value_key) {
  if (trimmed_lower(source_type) != "vakaros vkx") return std::nullopt;
  if (!trimmed_lower(original_file_name).ends_with(".vkx")) return std::nullopt;
  if (normalize_bearing_key(value_key) != "heading") return std::nullopt;
  return legacy_vkx_heading_bearing_source();
}

}  // namespace bw::core

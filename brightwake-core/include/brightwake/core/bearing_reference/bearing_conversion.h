// Bearings between true, magnetic and unknown north, with the declination from a logged value or
// the built-in geomagnetic model; and the bearing source that older Vakaros VKX logs imply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brightwake/core/bearing_reference/bearing_source_metadata.h"
#include "brightwake/core/bearing_reference/geomagnetic_model.h"

namespace bw::core {

// "true", "magnetic" or "unknown" after trimming and ASCII lower-casing; none for anything else.
std::optional<std::string> read_bearing_reference(std::string_view text);

// The key of a bearing entry: trimmed, ASCII letters lower-cased, digits kept, every run of other
// characters between two kept ones one "_" ("Heading (Mag)" -> "heading_mag"); possibly empty.
std::string normalize_bearing_key(std::string_view text);

// The references a window request may ask bearings in.
inline constexpr std::array<std::string_view, 2> kWindowBearingReferences = {"true", "magnetic"};
inline bool is_window_bearing_reference(std::string_view text) {
  for (std::string_view reference : kWindowBearingReferences) {
    if (text == reference) return true;
  }
  return false;
}

struct BearingConversionRequest {
  std::optional<double> bearing;
  std::string source_reference;
  std::string target_reference;
  DeclinationInput declination;
};

// `BrightwakeBearingConversionResult`.
struct BearingConversionResult {
  std::optional<double> bearing;
  std::optional<double> declination;
  std::string contract_name = "BrightwakeBearingConversionResult";
  std::string source_reference;
  std::string target_reference;
  std::string declination_source;  // "not_required", "logged", "wmm2025" or "unavailable"
  std::optional<std::string> code;
  std::uint32_t contract_version = 1;
  bool converted = false;
};

// Never fails: the result says why no bearing was produced. Bearings come out in [0, 360).
BearingConversionResult convert_bearing_reference(const BearingConversionRequest& request);

// The built-in heading entry for logs without bearing source metadata: provider "vakaros vkx", a
// ".vkx" file and a key normalising to "heading" (all compared trimmed and ASCII lower-cased).
std::optional<BearingSourceValue> fallback_bearing_source(std::string_view source_type,
                                                          std::string_view original_file_name,
                                                          std::string_view value_key);

}  // namespace bw::core

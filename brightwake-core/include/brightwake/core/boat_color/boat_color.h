// Boat colours: the built-in boat colour policy ("BrightwakeBoatColorPolicy" version 1) and the
// style of a boat's mark against a background, with WCAG 2 luminance and contrast.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The policy as a JSON tree, parsed once per process; read by key. A policy that does not parse, or
// lacks a key the style reads, is a broken build and stops the process.
const json::Value& boat_color_policy();

struct RgbColor {
  double r = 0;  // 0..1
  double g = 0;
  double b = 0;
};
// "#RGB" or "#RRGGBB".
Result<RgbColor> parse_hex_color(std::string_view text);
// WCAG 2 relative luminance, 0..1.
Result<double> relative_luminance(std::string_view color);
// WCAG 2 contrast ratio of two luminances, 1..21.
double contrast_ratio(double luminance_a, double luminance_b);

// The resolved style: fill "#RRGGBB", and an outline when the fill would vanish on the background.
struct BoatStyle {
  std::string fill;
  std::optional<std::string> outline;  // "#000000" or "#FFFFFF"
  double outline_opacity = 0;
  double outline_width = 0;

  static const json::RecordSpec& json_record();
};

// Style request object: "background" (required), "boatNumber" (decides when present) or "color",
// and "kind" ("text", "line" or "shape").
Result<BoatStyle> resolve_boat_style(const json::Value& request);

}  // namespace bw::core

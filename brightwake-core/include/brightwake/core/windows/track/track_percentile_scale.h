// The percentile colour scale of the track window: a value's position among sorted values, the
// palette colours, and for the fleet scope the palette edges and the legend ticks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record_fwd.h"

namespace bw::core {

// In [0, 1]: mid-ranks of equal values, linear between neighbouring values; 0.5 when the values
// do not spread. `sorted` is ascending in the IEEE total order.
double percentile_position(float x, std::span<const float> sorted);

// Shades + 1 evenly ranked samples (shades clamped to 3..20); none without values.
std::vector<double> palette_edges(std::span<const float> sorted, std::uint64_t shades);

struct PaletteTick {
  double value = 0;
  double position = 0;
  static const json::RecordSpec& json_record();
  bool operator==(const PaletteTick&) const = default;
};
// Minimum, quartiles and maximum without repeats; a scale that spans zero shows 0 in place of its
// inner tick nearest zero. Positions are flipped when lower is better.
std::vector<PaletteTick> palette_ticks(std::span<const float> sorted, bool lower_is_better);

// "#rrggbb" of a hue (degrees), saturation and lightness (0..1).
std::string hsl_colour_text(double hue_degrees, double saturation, double lightness);
// N colours from worst to best: red to green for "green_red" (any ASCII case), else black to white.
std::vector<std::string> palette_colours(std::string_view palette, std::uint64_t shades);

}  // namespace bw::core

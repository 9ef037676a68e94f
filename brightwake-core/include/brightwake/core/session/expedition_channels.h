// The value map of one row of an Expedition log: channel values scaled and angle channels wrapped.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace bw::core {

// Adds one channel's value to the row's map: positions ("lat", "lon") and values that are not
// finite are left out; a scale factor multiplies the value; angle channels wrap into [0, 360).
void collect_expedition_row_values(const std::map<std::string, float, std::less<>>& scale_factors,
                                   std::map<std::string, double, std::less<>>& row, std::string_view key, double value);

}  // namespace bw::core

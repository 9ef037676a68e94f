// Channel values of Expedition log rows.
#include "brightwake/core/session/expedition_channels.h"

#include "brightwake/core/numeric/angles.h"

#include <array>
#include <cmath>

namespace bw::core {

namespace {

// Turns one raw channel value into an entry of the row map: filter, scale, wrap, store. The angle
// list here decides which keys are wrapped.
constexpr std::array<std::string_view, 9> kExpeditionAngleChannels = {"cog", "hdg",     "twd",      "twg",         "twdg",
                                                             "heading", "heading2", "twd_plus_90", "twd_minus_90"};

// The match is exact and case-sensitive, so "HDG" would be stored unwrapped.
bool is_angle_channel(std::string_view key) {
  for (const std::string_view angle : kExpeditionAngleChannels) {
    if (key == angle) return true;
  }
  return false;
}

}  // namespace

void collect_expedition_row_values(const std::map<std::string, float, std::less<>>& scale_factors,
                                   std::map<std::string, double, std::less<>>& row, std::string_view key, double value) {
  if (key == "lat" || key == "lon" || !std::isfinite(value)) return;
  // Scaling comes before wrapping: 200 with a factor of 2 becomes 400 and is stored as 40.
  if (const auto factor = scale_factors.find(key); factor != scale_factors.end()) {
    value *= static_cast<double>(factor->second);
  }
  if (is_angle_channel(key)) value = norm360(value);  // never 360
  // A repeated key overwrites, so the last value wins.
  row.insert_or_assign(std::string(key), value);
}

}  // namespace bw::core

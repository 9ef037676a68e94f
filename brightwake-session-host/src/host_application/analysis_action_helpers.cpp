// The suggested-wind action's direction and the cross-log directory error.
#include "brightwake/host/host_application/analysis_action_helpers.h"

#include <cmath>

#include "brightwake/foundation/text.h"

namespace bw::host {

namespace {

constexpr double kFullTurnDeg = 360.0;
constexpr double kHalfTurnDeg = 180.0;

// Into [0, 360) by the remainder truncated toward zero.
double wrap_degrees(double deg) {
  const double r = std::fmod(deg, kFullTurnDeg);
  return r < 0 ? r + kFullTurnDeg : r;
}

}  // namespace

double choose_swd_action_direction(SwdActionMemory& memory, std::string_view action_key, double current_deg,
                                   double suggested_deg) {
  const double current = wrap_degrees(current_deg);
  // A NaN remembered or current direction never compares equal, so it never repeats.
  const bool repeat = memory.action_key && *memory.action_key == action_key && memory.last_direction_deg &&
                      *memory.last_direction_deg == current;
  const double result = repeat ? wrap_degrees(current + kHalfTurnDeg) : wrap_degrees(round_half_away(suggested_deg));
  memory.action_key = std::string(action_key);
  memory.last_direction_deg = result;
  return result;
}

BrightwakeCoreSessionHostError crosslog_directory_too_large_error() {
  return host_error("computeCrosslogDetachedPacked", host_code::kSerializationFailed,
                    "crosslog result directory too large");
}

}  // namespace bw::host

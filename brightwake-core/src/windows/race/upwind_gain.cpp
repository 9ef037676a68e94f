// Upwind gains of the race window's measurements.
#include "brightwake/core/windows/race/upwind_gain.h"

#include <cmath>

namespace bw::core {

// Gives each boat its upwind distance from the reference, in input order, with an empty slot where
// the log, row or distance is missing. Without a reference, a boat that has a distance gains 0.
// The sign of "upwindleg" turns the result: 120 against 100 gives 20, or -20 on a negative side,
// and a missing or zero side counts as positive.
std::vector<std::optional<double>> upwind_gains(std::span<const UpwindGainBoat> boats, std::optional<double> reference) {
  std::vector<std::optional<double>> gains;
  gains.reserve(boats.size());
  for (const UpwindGainBoat& boat : boats) {
    std::optional<double> gain;
    if (boat.log != nullptr && boat.row) {
      const ResidentColumn* updistabs = resolve_value_column(*boat.log, "updistabs", std::nullopt);
      const std::optional<double> distance = updistabs ? value_at(*updistabs, *boat.row) : std::nullopt;
      if (distance) {
        double sign = 1.0;
        if (const ResidentColumn* leg = resolve_value_column(*boat.log, "upwindleg", std::nullopt)) {
          const std::optional<double> side = value_at(*leg, *boat.row);
          if (side && *side != 0) sign = std::copysign(1.0, *side);
        }
        // + 0.0: a boat level with the reference gains 0, not -0, on a leg signed -1.
        gain = (*distance - reference.value_or(*distance)) * sign + 0.0;
      }
    }
    gains.push_back(gain);
  }
  return gains;
}

}  // namespace bw::core

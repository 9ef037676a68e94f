// The race window's per-boat upwind gain at one moment: "updistabs" at the boat's row relative to
// a reference, signed by the boat's "upwindleg".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brightwake/core/session/resident_session.h"

namespace bw::core {

struct UpwindGainBoat {
  const ResidentLog* log = nullptr;
  std::optional<std::uint64_t> row;  // the boat's row of the moment
};

// One gain per boat, in boat order; none without a row or an "updistabs" value there. Without a
// reference each boat is measured against itself (gain 0).
std::vector<std::optional<double>> upwind_gains(std::span<const UpwindGainBoat> boats, std::optional<double> reference);

}  // namespace bw::core

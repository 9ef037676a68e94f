// The memory of the "apply the suggested wind direction" action: applying the same action again
// while the wind still stands where the last one put it turns the wind by 180 degrees.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "brightwake/core/selection/analysis_control_intent.h"
#include "brightwake/core/snapshot/revision_snapshot.h"

namespace bw::host {

struct SwdActionMemory {
  std::optional<double> last_direction_deg;  // [0, 360) unless the inputs were not finite
  std::optional<std::string> action_key;
  bool operator==(const SwdActionMemory&) const = default;
};

// Compact JSON (members sorted at every level) of the intent's filters without the maneuver
// dataset key, its time bounds, the open log handles, the metadata and value revisions and the
// recommendation's source fingerprint.
std::string swd_action_key(const core::AnalysisControlIntent& intent, const core::RevisionSnapshot& revisions,
                           std::span<const std::uint64_t> open_log_handles,
                           const std::optional<std::string>& source_fingerprint);

// The direction to apply: the opposite of the current one for a repeat of the last action, else the
// suggestion rounded to a whole degree; both in [0, 360). The memory then holds the action.
double choose_swd_action_direction(SwdActionMemory& memory, const std::string& action_key, double current_deg,
                                   double suggested_deg);

}  // namespace bw::host

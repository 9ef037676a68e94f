// Pairing the two entries of a mark rounding.
#include "brightwake/core/windows/track/overlays/track_rounding_sides.h"

namespace bw::core {

// The given entry supplies the first label and the first after-side entry with the same event and
// race the second; with no such entry the result is empty.
std::optional<TrackLegLabelPair> pair_rounding_leg_labels(std::span<const TrackRoundingSide> entries,
                                                          const TrackRoundingSide& entry) {
  for (const TrackRoundingSide& other : entries) {
    if (!other.is_before && other.event_id == entry.event_id && other.race_key == entry.race_key) {
      return TrackLegLabelPair{entry.leg_label, other.leg_label};
    }
  }
  return std::nullopt;
}

}  // namespace bw::core

// A mark rounding of one log as two entries, one for the leg before the mark and one for the leg
// after it, and the pairing of the two labels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace bw::core {

// `TrackRoundingSide`
struct TrackRoundingSide {
  std::optional<double> mark_value;  // the mark along the wind axis, metres
  std::optional<double> apex_ts;
  std::string event_id;
  std::string mark_role;  // "windward", "leeward", "transition", "single-mark" or the role asked for
  std::optional<std::string> race_key;
  std::optional<std::string> leg_label;
  std::optional<std::uint32_t> apex_row;
  bool is_before = true;
  std::uint8_t favored_side = 2;  // 1 favoured, 0 not, 2 unknown

  bool operator==(const TrackRoundingSide&) const = default;
};

struct TrackLegLabelPair {
  std::optional<std::string> before;
  std::optional<std::string> after;

  auto operator<=>(const TrackLegLabelPair&) const = default;
};

// The labels of `entry` and of the first after-mark entry of the same event and race; none
// without one.
std::optional<TrackLegLabelPair> pair_rounding_leg_labels(std::span<const TrackRoundingSide> entries,
                                                          const TrackRoundingSide& entry);

}  // namespace bw::core

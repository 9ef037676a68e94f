// Segment winners of the track window: a stretch of the race cut into equal bands of progress along
// the leg and, for each band, the boat that passed through it fastest with every competitor.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_level_points.h"
#include "brightwake/core/windows/track/overlays/track_phase_spans.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// The segment count setting is clamped to this range.
inline constexpr std::uint64_t kSegmentWinnersMinSegments = 2;
inline constexpr std::uint64_t kSegmentWinnersMaxSegments = 30;

struct TrackSegmentCompetitor {
  std::string log_id;
  double entry_ts_ms = 0;
  double exit_ts_ms = 0;
  double elapsed_ms = 0;
  double projected_lower_y = 0;
  double projected_upper_y = 0;
  double coverage_ratio = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackSegmentCompetitor&) const = default;
};

struct TrackSegmentWinner {
  std::uint64_t segment_index = 0;
  std::string label;
  std::uint64_t log_index = 0;
  std::string log_id;
  double lower_y = 0;
  double upper_y = 0;
  std::string edge;   // "leading" or "trailing"
  std::string phase;  // "arrival", "departure", "leg" or "start"
  double direction = 1;
  double elapsed_ms = 0;
  std::string elapsed_label;
  double entry_ts_ms = 0;
  double exit_ts_ms = 0;
  std::uint64_t eligible_count = 0;
  std::uint64_t candidate_count = 0;
  double distance_m = 0;
  double nominal_lower_y = 0;
  double nominal_upper_y = 0;
  bool trimmed = false;
  std::vector<TrackSegmentCompetitor> competitors;  // fastest first

  static const json::RecordSpec& json_record();
  bool operator==(const TrackSegmentWinner&) const = default;
};

// Log id to the short label drawn beside the winner.
using TrackLabelMap = std::map<std::string, std::string, std::less<>>;

// One boat in one phase: its drawn level and its span of the stretch.
struct SegmentWinnerCandidate {
  std::string log_id;
  std::uint64_t log_index = 0;
  const TrackLevelPoints* level = nullptr;
  TrackPhaseSpan span;
};

// A boat passing a mark: into the leg before it (incoming) or out into the leg after it.
struct TrackGateTransition {
  std::string event_id;
  std::optional<std::string> race_id;
  std::optional<std::string> leg_id;
  std::string rung;
  bool incoming = true;
  std::optional<std::int32_t> source_index;
  std::optional<double> y;  // the mark along the track frame's y axis
  std::optional<double> timestamp_ms;
  std::optional<bool> favored;

  static const json::RecordSpec& json_record();
};

// One boat taking part: its level, its phase spans and its gate transitions in event order.
struct SegmentWinnerBoat {
  std::string log_id;
  std::uint64_t log_index = 0;
  const TrackLevelPoints* level = nullptr;
  std::span<const TrackPhaseSpan> spans;
  std::span<const TrackGateTransition> transitions;
};

// "12.3 s" of a time in milliseconds.
std::string elapsed_seconds_label(double elapsed_ms);

// The winners of one phase ("arrival", "departure" or "leg") over the content's y range [y_min,
// y_max]; for a rounding phase, `phase_distance_y` is where the mark lies (NaN: no cut).
std::vector<TrackSegmentWinner> phase_segment_winners(std::span<const SegmentWinnerCandidate> candidates,
                                                      std::uint64_t segment_count, double y_min, double y_max,
                                                      std::string_view phase, double phase_distance_y,
                                                      const TrackLabelMap& labels);

// The winners of the request's mode ("leg", "auto", "rounding"; any other text gives none), when
// shown and at least two boats take part. The "start" mode needs the fleet's start references and
// is served by `start_segment_winners`.
std::vector<TrackSegmentWinner> segment_winners(std::string_view mode, bool shown, std::span<const SegmentWinnerBoat> boats,
                                                std::uint64_t segment_count, double y_min, double y_max,
                                                const TrackLabelMap& labels);

}  // namespace bw::core

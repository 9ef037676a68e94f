// The legs of one log as the track window uses them: runs of rows of one race, leg number and leg
// kind, and, with segment winners asked for, the mark roundings between them (stored gate events
// first, then the upwind-downwind turns no gate event covers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/track/overlays/track_rounding_sides.h"

namespace bw::core {

// Rows are stored as unsigned 32-bit numbers no larger than this.
inline constexpr std::uint32_t kTrackLegRowLimit = 2147483647;
// Annotation that holds a log's detected gate events.
inline constexpr std::string_view kGateDetectionAnnotation = "gateDetection";

// `TrackLegRun`
struct TrackLegRun {
  std::optional<double> direction_sign;  // +1 upwind, -1 downwind; absent when the rows disagree
  std::optional<double> start_ts;
  std::optional<double> end_ts;
  std::optional<double> race_start_time;
  std::string kind;  // "downwind", "prestart", "upwind", "reach" or "offset"
  std::optional<std::string> race_key;
  std::optional<std::string> leg_label;  // race key, "|", leg number
  std::uint32_t start_row = 0;
  std::uint32_t end_row = 0;  // exclusive

  bool operator==(const TrackLegRun&) const = default;
};

struct TrackLegContext {
  std::vector<TrackLegRun> runs;               // in row order
  std::vector<TrackRoundingSide> roundings;  // by apex time, event id, before first
};

// A number rounded half away from zero as whole decimal digits; a negative zero keeps its sign.
std::string leg_number_text(double value);
// The race of a sample: the race column's finite value there, rounded, else the fallback race
// number, else "all".
std::string race_label_at(const ResidentColumn* race, std::uint64_t row, std::optional<std::int32_t> fallback);

// The log's leg runs and, when segment winners are active, its roundings. `leg_key` and `kind_key`
// are the leg columns the session chose for the log (empty: none); `start_time` the race start
// signal, else the log's own.
TrackLegContext collect_track_leg_runs(const ResidentLog& log, std::string_view leg_key, std::string_view kind_key,
                                       std::optional<double> start_time, double wind_angle_deg,
                                       bool segment_winners_active);

}  // namespace bw::core

// The SailGP race-mode filter of the maneuver windows and reads: which tacks and gybes of a SailGP
// log count as touch-and-go or foiling, judged from the log's "sailgpmode" channel inside each
// maneuver's window. Pure functions of the log and the filter settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/maneuver/maneuver_detail_read_request.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct LogMetadata;
struct ResidentColumn;
struct ResidentLog;

inline constexpr std::string_view kSailGpFilterOff = "off";
inline constexpr std::string_view kSailGpFilterTouchAndGo = "touch_and_go";
inline constexpr std::string_view kSailGpFilterMode3Only = "mode3_only";

// `SailGpModeRun`: one stretch of one race mode (class 1, 2 or 3) inside a maneuver window, in ms.
struct SailGpModeRun {
  double start = 0;
  int mode_class = 0;
  double end = 0;
};

// A log the filter applies to: the SailGP CSV flag, or an "influx" source (trimmed, any ASCII case).
bool is_sailgp_mode_log(const LogMetadata& metadata);

// "off", "touch_and_go" or "mode3_only" for a type: only tacks take touch-and-go, tacks and gybes
// take mode3_only, everything else is off.
std::string_view effective_sailgp_filter_mode(std::string_view type_id, const ManeuverSailGpFilterConfig& config);
// "Touch-and-go", "Foiling" or empty.
std::string_view sailgp_filter_label(std::string_view type_id, const ManeuverSailGpFilterConfig& config);

// The stored event time: "eventTs", else "htwTs"; none when the key's value is not a number.
std::optional<double> maneuver_event_time(const json::Value& event);

bool event_passes_sailgp_mode(const json::Value& event, std::string_view filter_mode,
                              const ManeuverSailGpFilterConfig& config, std::uint64_t sample_count,
                              const ResidentColumn& ts, const ResidentColumn& sailgp_mode);

// The events of one log the filter keeps, in order. A log that is not a SailGP log keeps them all.
std::vector<const json::Value*> filter_events_by_sailgp_mode(const ResidentLog& log,
                                                             std::span<const json::Value* const> events,
                                                             const ManeuverSailGpFilterConfig& config);

}  // namespace bw::core

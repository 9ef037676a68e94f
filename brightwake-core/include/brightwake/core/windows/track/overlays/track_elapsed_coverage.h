// Per-log measures the track window takes before it builds a payload: the elapsed time through a
// rounding zone (entry line first crossed to exit line last crossed), the foot of a point on the
// start line, and VMG signed so that progress reads positive on downwind legs too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/request/track_window_request.h"

namespace bw::core {

inline constexpr std::string_view kRoundingCutCoverageUnavailable = "rounding_cut_coverage_unavailable";

// `TrackElapsedCoverage`: how much of a race, leg or rounding one log covers, and how long it took.
struct TrackElapsedCoverage {
  bool available = false;
  double value = 0;  // elapsed milliseconds
  std::optional<double> secondary_value;
  std::string kind;  // "rounding_distance", "complete_race", "incomplete_race", "complete_leg", "partial", "prestart"
  std::optional<std::string> race_id;
  std::optional<std::string> leg_id;
  std::optional<std::string> unavailable_reason;
  std::uint64_t index = 0;

  bool operator==(const TrackElapsedCoverage&) const = default;
};

// One byte per row: 1 where the row lies in a [start, end) pair (negative ends read as 0; an odd
// last number is ignored).
std::vector<std::uint8_t> row_range_mask(std::span<const std::int32_t> ranges, std::uint64_t row_count);

// The log's own ranges of the request (its per-log entry, else `fallback`).
std::span<const std::int32_t> request_ranges_of(const TrackWindowRequest& request, std::string_view log_id,
                                                std::span<const std::int32_t> fallback);

// Inside the request's time window (no window: always).
bool inside_time_window(const TrackWindowRequest& request, double ts);

// The rounding zone of a log: the axis the entry and exit distances are measured along.
struct TrackRoundingZone {
  std::string kind;  // "windward" counts as windward, any other text as leeward
  double axis_x = 0;
  double axis_y = 0;
  double entry_distance = 0;
  double exit_distance = 0;
};

TrackElapsedCoverage measure_rounding_cut_coverage(const ResidentLog& log, const TrackWindowRequest& request,
                                                   std::span<const std::int32_t> ranges, const TrackRoundingZone& zone);

struct TrackReferencePoint {
  std::string id;
  double x = 0;
  double y = 0;
  std::uint8_t flag = 0;
};

struct StartLineFoot {
  std::string id;
  double x = 0;
  double y = 0;
  double foot_x = 0;
  double foot_y = 0;
  std::uint8_t flag = 0;
  bool operator==(const StartLineFoot&) const = default;
};

// The point dropped onto the first "start" line (clamped to its ends); none without a point or
// a sound first start line.
std::vector<StartLineFoot> project_on_start_line(std::span<const TrackSceneLine> lines,
                                                 const std::optional<TrackReferencePoint>& point);

// "vmg" in any ASCII case, white space around it allowed.
bool is_vmg_key(std::string_view key);

// VMG negated on downwind rows (leg kind -1, or without a known kind a negative "upwindleg");
// other metrics unchanged.
double sign_vmg_by_leg_kind(std::string_view metric_key, double value, std::optional<double> leg_kind,
                            std::optional<double> upwind_leg);

}  // namespace bw::core

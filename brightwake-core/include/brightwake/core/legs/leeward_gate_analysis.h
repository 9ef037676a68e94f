// The leeward gate analysis: every boat's rounding from a downwind into the next upwind leg, the
// roundings of one race clustered in time, and a gate event for each cluster that shows one. The
// steps it shares with the windward visit analysis are declared here too.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/legs/gate_rounding.h"
#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `LeewardGateLogInput`: `columns` holds "ts", "x", "y", "lat", "lon" as far as the log has them.
struct LeewardGateLogInput {
  std::vector<json::Value> legs;
  json::Value metadata;
  std::string log_id;
  std::uint64_t row_count = 0;
  std::map<std::string, const ResidentColumn*> columns;
};

// The options after their defaults and lower bounds.
struct EffectiveGateOptions {
  double pre_window_ms = 0;
  double post_window_ms = 0;
  double cluster_window_ms = 0;
  double min_turn_deg = 0;
  double min_vector_distance_m = 0;
  double default_boat_length_m = 0;
};

EffectiveGateOptions effective_gate_options(const GateOptions& options);
// The wind direction reduced into [0, 360), in radians.
double gate_wind_radians(double wind_deg);
// Lower-cased "raceType" of the metadata; a log whose text is empty or "none" takes no part.
bool gate_race_type_takes_part(const json::Value& metadata);
// "raceId", "race", "raceNumber", "raceName": the first that is neither absent nor null decides.
std::string gate_race_key(const json::Value& metadata);
// The first boat-length member that holds a finite number above 0, else `default_length_m`.
double gate_boat_length(const json::Value& metadata, double default_length_m);
// The rounding point R and the approach and departure points A and B of one rounding.
struct GateRoundingPoints {
  double rx = 0, ry = 0, ax = 0, ay = 0, bx = 0, by = 0;
};

// The candidate of a rounding whose approach and departure are long enough (at a windward mark also
// climbing in and falling away) and whose turn is sharp enough: position, wind frame, turn, the legs'
// numbers and the boat from the metadata; the caller adds log, race key, row, time and length.
std::optional<GateRoundingCandidate> gate_rounding_candidate(const GateRoundingPoints& points,
                                                             const EffectiveGateOptions& options, double w,
                                                             bool windward, const json::Value& metadata,
                                                             const json::Value& prev, const json::Value& next);

// Sorting, grouping by race key, clustering in time, summaries, one classification per cluster and
// the profile of the run.
GateAnalysisResult finish_gate_analysis(std::vector<GateRoundingCandidate> candidates, double wind_deg,
                                        const GateOptions& options, bool windward);

GateAnalysisResult analyze_leeward_gate(const std::vector<LeewardGateLogInput>& inputs, double wind_deg,
                                        const LegCalculationRequest& request);

// The approach and departure rows of a rounding at row r: scanning from `back_from` down to
// `back_to` for the first time at or before t_r - pre, and from r + 1 up to `forward_to` for the
// first time at or after t_r + post; with none that far, the timed row nearest r (approach) or the
// last timed row met (departure). None when a scan meets no timed row.
template <class TimeAt>
std::optional<std::pair<std::uint64_t, std::uint64_t>> gate_rounding_rows(TimeAt time_at, std::uint64_t back_from,
                                                                          std::uint64_t back_to, std::uint64_t r,
                                                                          std::uint64_t forward_to, double t_r,
                                                                          double pre_ms, double post_ms) {
  std::optional<std::uint64_t> a;
  for (std::uint64_t i = back_from + 1; i-- > back_to;) {
    const std::optional<double> t = time_at(i);
    if (!t) continue;
    if (!a || *t <= t_r - pre_ms) a = i;
    if (*t <= t_r - pre_ms) break;
  }
  std::optional<std::uint64_t> b;
  for (std::uint64_t i = r + 1; i <= forward_to; ++i) {
    const std::optional<double> t = time_at(i);
    if (!t) continue;
    b = i;
    if (*t >= t_r + post_ms) break;
  }
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

}  // namespace bw::core

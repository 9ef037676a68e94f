// A finish crossing inside a hole of the recording: the gap described with its key, its route and
// whether a straight-line estimate is plausible, and the decision the request already holds for it.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/snapshot/race_cut_finish_gap.h"

namespace bw::core {

// A hole longer than this (ms) around a finish crossing needs a decision.
inline constexpr double kFinishGapMinMs = 10'000;

// Windows of equal extent around the crossing; `i` is the sample just after it. None when the crossing
// does not sit strictly inside a hole of more than ten seconds between finite positions.
std::optional<RaceCutFinishGap> estimate_finish_gap(std::string_view log_id, std::span<const double> ts,
                                                    std::span<const double> lat, std::span<const double> lon,
                                                    std::size_t i, double crossing_ts,
                                                    std::span<const RaceCutGapDecision> decisions);
// The finite samples up to three before and three after the gap.
std::vector<RaceCutRoutePoint> finish_gap_route(std::span<const double> ts, std::span<const double> lat,
                                                std::span<const double> lon, std::size_t i);

}  // namespace bw::core

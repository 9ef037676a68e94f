// How far a boat advanced along its leg over row spans of one log: the track cut into fragments of
// consecutive usable rows on one leg, each measured from its first to its last point along the wind
// axis, or towards its leg's target mark when the leg has one; with the time spent and the VMG.
#pragma once

#include <cstdint>
#include <span>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

// A leg's target mark in the track's plane.
struct LegTargetPoint {
  std::int64_t leg = 0;
  double x = 0;
  double y = 0;
};

struct LegProgress {
  bool has_value = false;  // seconds > 0 and at least one fragment
  double progress_m = 0;
  double vmg_kn = 0;
  double seconds = 0;
  std::uint64_t fragment_count = 0;
  std::uint64_t exact_target_count = 0;
  std::uint64_t wind_axis_count = 0;
  std::uint64_t rejected_count = 0;
};

// Reads "ts", "x", "y" and the optional "seq", "leg" and "leg_kind" columns of the log.
LegProgress accumulate_leg_progress(const ResidentLog& log, std::span<const MetricRowSpan> spans, double wind_deg,
                                    std::span<const LegTargetPoint> targets);

}  // namespace bw::core

// Leg progress: how far a boat advanced along its leg over row spans, towards the leg's target
// mark when it has one, else along the wind axis, with the time it took and the VMG it made. The
// track is cut into fragments (runs of consecutive usable rows on one leg), each measured from its
// first point to its last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/wind/wind_source_column.h"

namespace bw::core {

// A leg's target mark, in the track's plane (metres).
struct LegTargetPoint {
  std::int64_t leg = 0;
  double x = 0;
  double y = 0;
};

// The columns progress reads; any may be absent. A row is usable when ts, x and y hold a value.
struct LegProgressColumns {
  WindSourceColumn ts, x, y, seq, leg, leg_kind;
  WindSourceColumn starboard;  // read by the split only
  std::uint64_t row_count = 0;
};

struct SideProgress {
  bool has_value = false;
  double progress_m = 0;
  double vmg_kn = 0;
  double seconds = 0;
  bool operator==(const SideProgress&) const = default;
};

struct LegProgress {
  bool has_value = false;
  double progress_m = 0;
  double vmg_kn = 0;  // meaningful when has_value
  double seconds = 0;
  std::uint64_t fragment_count = 0;
  std::uint64_t exact_target_count = 0;
  std::uint64_t wind_axis_count = 0;
  std::uint64_t rejected_count = 0;
  std::optional<SideProgress> port;       // the split only
  std::optional<SideProgress> starboard;  // the split only
  bool operator==(const LegProgress&) const = default;
};

// Spans are clipped and sorted but not merged: no fragment runs from one span into the next.
// `wind_degrees` is the direction the wind axis points to; NaN measures no wind-axis fragment.
LegProgress accumulate_leg_progress(const LegProgressColumns& columns, std::span<const MetricRowSpan> spans,
                                    double wind_degrees, std::span<const LegTargetPoint> targets);
// The same with each fragment's steps shared out to port and starboard by the side of their end row.
LegProgress accumulate_leg_progress_split(const LegProgressColumns& columns, std::span<const MetricRowSpan> spans,
                                          double wind_degrees, std::span<const LegTargetPoint> targets);

// The race window's form: one span, and no progress at all unless the log has leg and leg kind
// columns (resolved by the caller under its own keys).
LegProgress accumulate_race_leg_progress(const LegProgressColumns& columns, MetricRowSpan span, double wind_degrees,
                                         std::span<const LegTargetPoint> targets);

// A candidate entry into a leg; `order` is its place in the caller's list.
struct LegTransition {
  std::int64_t leg = 0;
  double ts = 0;
  double x = 0;
  double y = 0;
  std::uint64_t order = 0;
  bool operator==(const LegTransition&) const = default;
};
// The first entry into each leg (earliest time, then lowest order), legs ascending; candidates
// without a finite time or position are dropped.
std::vector<LegTransition> earliest_leg_transitions(std::span<const LegTransition> candidates);

}  // namespace bw::core

// Legs of a boat's track (phase spans) as the segment winners and leg trimming use them: which are
// usable, a step of the track clipped to a leg with its progress along the leg, and the time a boat
// took through a band of progress. Progress is the wind-frame y times the sign of the leg's
// direction, so it grows as the boat advances, upwind or downwind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "brightwake/core/columns/resident_column.h"
#include "brightwake/core/windows/track/geometry/track_level_points.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// One leg of a boat's track: read by the segment winners and written in the scene source.
struct TrackPhaseSpan {
  std::optional<double> direction;
  std::optional<double> start_ts_ms;
  std::optional<double> end_ts_ms;
  std::optional<double> race_start_time_ms;
  std::string leg_kind;
  std::optional<std::string> race_id;
  std::optional<std::string> leg_id;
  std::int32_t source_start = 0;
  std::int32_t source_end = 0;  // exclusive

  static const json::RecordSpec& json_record();
};

// A leg kind of "upwind", "downwind" or "reach", a leg id, source rows and finite times.
bool span_usable(const TrackPhaseSpan& span);

struct TrackSpanKey {
  std::optional<std::string_view> race_id;
  std::optional<std::string_view> leg_id;
};
// The first usable span with a direction of magnitude above 0.5 and the key's race and leg.
const TrackPhaseSpan* find_span(std::span<const TrackPhaseSpan> spans, const TrackSpanKey& key);

struct StepOutside {};
struct StepBroken {};
struct StepUsable {
  double t0 = 0, t1 = 0;
  double p0 = 0, p1 = 0;
};
using ClippedStep = std::variant<StepOutside, StepBroken, StepUsable>;

// The step from row k to k + 1 clipped to the span's time (from the start override, or the span's
// start, and never before the race start).
ClippedStep clip_step(const TrackLevelPoints& level, std::size_t k, double sign, const TrackPhaseSpan& span,
                      double gap_ms, std::optional<double> start_override);

bool span_has_progress(const TrackPhaseSpan& span, const TrackLevelPoints& level);

struct BandTraversal {
  double entry_ts = 0;
  double exit_ts = 0;
  double elapsed = 0;
};
// The time a step that does not go backwards reaches progress `target` (its start for a flat step
// at the target); none when it does not reach it.
std::optional<double> step_reach_time(const StepUsable& step, double target);

// The first passage through progress [a, b] over the steps 0 .. count - 1 that `step_at` clips: a
// broken step after entering cancels it. Nothing when b - a is 1e-9 or less.
template <class StepAt>
std::optional<BandTraversal> first_band_passage(std::size_t count, double a, double b, StepAt step_at) {
  constexpr double kBandEpsilon = 1e-9;
  if (b - a <= kBandEpsilon) return std::nullopt;
  std::optional<double> entry;
  for (std::size_t k = 0; k < count; ++k) {
    const ClippedStep step = step_at(k);
    if (std::holds_alternative<StepOutside>(step)) continue;
    if (std::holds_alternative<StepBroken>(step)) {
      if (entry) return std::nullopt;
      continue;
    }
    const StepUsable& s = std::get<StepUsable>(step);
    if (!entry) entry = step_reach_time(s, a);
    if (!entry) continue;
    if (const auto exit = step_reach_time(s, b); exit && *entry < *exit) return BandTraversal{*entry, *exit, *exit - *entry};
  }
  return std::nullopt;
}

// The first passage through progress [a, b]; none when the boat stops sampling after entering.
std::optional<BandTraversal> band_traversal(const TrackLevelPoints& level, double a, double b, double sign,
                                            const TrackPhaseSpan& span, std::optional<double> start_override);

// The session side's crossing test at row i: rows i - 1 and i inside one filter range and one
// selection range, the bounded value within its bounds at both, and the projection on the leg's
// direction passing `threshold` in the leg's forward sense (backward when `forward` is false).
struct ThresholdColumns {
  const ResidentColumn* bounded = nullptr;
  const ResidentColumn* x = nullptr;
  const ResidentColumn* y = nullptr;
  const ResidentColumn* time = nullptr;
};
struct ThresholdBounds {
  bool enabled = true;  // off: neither bound applies
  std::optional<double> minimum;
  std::optional<double> maximum;
};
struct ThresholdLeg {
  double dx = 0;
  double dy = 0;
  std::string_view kind;  // "windward" advances along (dx, dy), any other kind against it
};
bool crosses_threshold(std::uint64_t i, std::span<const std::int32_t> filter_ranges,
                       std::span<const std::int32_t> selection_ranges, const ThresholdBounds& bounds,
                       const ThresholdColumns& columns, const ThresholdLeg& leg, bool forward, double threshold);

}  // namespace bw::core

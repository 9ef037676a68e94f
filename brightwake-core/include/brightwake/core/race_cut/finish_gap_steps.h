// Race cut slicing and planning helpers: planar steps across a finish gap, the straight-sailing test
// of a gap, the chosen time of a finish gap, and the direction a series changes at a row.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "brightwake/core/snapshot/race_cut_finish_gap.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr const char* kRaceCutRowCountExceeds = "Race Cut output row count exceeds KF2 limits.";
inline constexpr const char* kRaceCutByteRangeOverflow = "Race Cut byte range overflow.";
// The finish gap method when the steps before and after the gap both sail straight across it.
inline constexpr const char* kFinishGapInterpolated = "interpolated";

// x and y columns with the scale that turns an x difference into the y unit (slicing passes
// longitude, latitude and the cosine of a reference latitude).
struct FinishGapPositions {
  std::span<const double> x;
  std::span<const double> y;
  double x_scale = 1;
};

struct PlanarStep {
  double dx = 0;
  double dy = 0;
};

// The caller keeps a and b within the columns.
PlanarStep finish_gap_step(std::span<const double> ts, const FinishGapPositions& positions, std::size_t a, std::size_t b);
// At most 10 s, speed within 0.6 to 1.67 times the reference's, and within 20 degrees of it.
bool is_straight_finish_gap(std::span<const double> ts, const FinishGapPositions& positions, std::size_t a,
                            std::size_t b, PlanarStep reference, double reference_duration_ms);

double chosen_finish_time(const RaceCutFinishGap& gap);
// No decision needed, a choice made, and its time equal to `ts`.
bool finish_gap_resolves_to(const RaceCutFinishGap& gap, double ts);
// A reading error becomes its message text.
Result<RaceCutFinishGap> race_cut_finish_gap_from_value(json::Value value);

// +1 rising, -1 falling between rows i - 1 and i (i >= 1, both within the columns); none when the
// times do not advance, a value is not finite, or the change is within 1e-9.
std::optional<int> change_direction_at_row(std::span<const double> ts, std::span<const double> values, std::size_t i);

}  // namespace bw::core

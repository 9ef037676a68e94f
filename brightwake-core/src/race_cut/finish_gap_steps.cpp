// Finish gap steps and choices of race cut slicing, and series change direction of planning.
#include "brightwake/core/race_cut/finish_gap_steps.h"

#include <cmath>

#include "brightwake/json/record.h"

namespace bw::core {
namespace {

constexpr double kMaxStraightGapMs = 10'000;
constexpr double kMinSpeedRatio = 0.6;
constexpr double kMaxSpeedRatio = 1.67;
constexpr double kCos20Deg = 0.9396926207859084;
constexpr double kGapChangeEpsilon = 1e-9;

}  // namespace

PlanarStep finish_gap_step(std::span<const double>, const FinishGapPositions& p, std::size_t a, std::size_t b) {
  return {(p.x[b] - p.x[a]) * p.x_scale, p.y[b] - p.y[a]};
}

bool is_straight_finish_gap(std::span<const double> ts, const FinishGapPositions& positions, std::size_t a,
                            std::size_t b, PlanarStep reference, double reference_duration_ms) {
  const double dt = ts[b] - ts[a];
  if (!(dt > 0 && dt <= kMaxStraightGapMs)) return false;
  const PlanarStep s = finish_gap_step(ts, positions, a, b);
  // The squared lengths are tested, as the gap's recommendation states: a step so short that its
  // square underflows to 0 has no direction to compare, even where its length would not be 0.
  if (!(s.dx * s.dx + s.dy * s.dy > 0 && reference.dx * reference.dx + reference.dy * reference.dy > 0)) return false;
  const double s_len = std::hypot(s.dx, s.dy);
  const double r_len = std::hypot(reference.dx, reference.dy);
  const double ratio = (s_len / dt) / (r_len / reference_duration_ms);
  if (!(ratio >= kMinSpeedRatio && ratio <= kMaxSpeedRatio)) return false;
  const double cosine = (s.dx * reference.dx + s.dy * reference.dy) / (s_len * r_len);
  return cosine >= kCos20Deg;
}

double chosen_finish_time(const RaceCutFinishGap& gap) {
  if (gap.choice == "last_point") return gap.before_ts;
  if (gap.choice == "next_point") return gap.after_ts;
  return gap.estimated_ts;
}

bool finish_gap_resolves_to(const RaceCutFinishGap& gap, double ts) {
  return !gap.requires_decision && gap.choice.has_value() && chosen_finish_time(gap) == ts;
}

Result<RaceCutFinishGap> race_cut_finish_gap_from_value(json::Value value) {
  return json::read_contract_from_value<RaceCutFinishGap>(std::move(value));
}

std::optional<int> change_direction_at_row(std::span<const double> ts, std::span<const double> values, std::size_t i) {
  const double t0 = ts[i - 1];
  const double t1 = ts[i];
  if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 < t1)) return std::nullopt;
  const double v0 = values[i - 1];
  const double v1 = values[i];
  if (!std::isfinite(v0) || !std::isfinite(v1)) return std::nullopt;
  const double d = v1 - v0;
  if (std::fabs(d) <= kGapChangeEpsilon) return std::nullopt;
  return d > 0 ? 1 : -1;
}

}  // namespace bw::core

// Finish gaps of the race cut: key, route, recommendation and the decision already taken.
#include "brightwake/core/race_cut/finish_gap_estimate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "brightwake/core/race_cut/finish_gap_steps.h"

namespace bw::core {
namespace {

// A straight-line estimate is offered only for holes up to this long (ms).
constexpr double kMaxRecommendedGapMs = 120'000;

// The exact bits go into the key, so times or coordinates that differ only in the last bit give
// different keys, as do 0.0 and -0.0.
std::string bits_hex(double x) { return fmt::format("{:x}", std::bit_cast<std::uint64_t>(x)); }

bool is_gap_choice(std::string_view choice) {
  return choice == "interpolated" || choice == "last_point" || choice == "next_point";
}

}  // namespace

std::vector<RaceCutRoutePoint> finish_gap_route(std::span<const double> ts, std::span<const double> lat,
                                                std::span<const double> lon, std::size_t i) {
  const std::size_t m = std::min({ts.size(), lat.size(), lon.size()});
  std::vector<RaceCutRoutePoint> route;
  if (m == 0) return route;
  // Takes up to three points on each side of the gap: i = 5 gives 2 to 7, and i = 2 starts at 0.
  // Points with a non-finite value are dropped, so the route can be shorter.
  for (std::size_t k = i > 3 ? i - 3 : 0; k <= std::min(m - 1, i + 2); ++k) {
    if (std::isfinite(ts[k]) && std::isfinite(lat[k]) && std::isfinite(lon[k])) route.push_back({ts[k], lat[k], lon[k]});
  }
  return route;
}

std::optional<RaceCutFinishGap> estimate_finish_gap(std::string_view log_id, std::span<const double> ts,
                                                    std::span<const double> lat, std::span<const double> lon,
                                                    std::size_t i, double h,
                                                    std::span<const RaceCutGapDecision> decisions) {
  const std::size_t m = std::min({ts.size(), lat.size(), lon.size()});
  if (i < 1 || i >= m) return std::nullopt;
  const double tb = ts[i - 1], ta = ts[i];
  // Written as negated comparisons so that a NaN time fails too. A crossing exactly on a sample is
  // not a gap.
  if (!(tb < h && h < ta) || !(ta - tb > kFinishGapMinMs)) return std::nullopt;
  if (!std::isfinite(lat[i - 1]) || !std::isfinite(lon[i - 1]) || !std::isfinite(lat[i]) || !std::isfinite(lon[i])) {
    return std::nullopt;
  }
  RaceCutFinishGap gap;
  gap.key = fmt::format("{}:{}:{}:{}:{}:{}:{}:{}", log_id, bits_hex(tb), bits_hex(ta), bits_hex(h),
                        bits_hex(lat[i - 1]), bits_hex(lon[i - 1]), bits_hex(lat[i]), bits_hex(lon[i]));
  // The first decision with this key and a known choice wins; an unknown choice is passed over and
  // the search goes on.
  for (const RaceCutGapDecision& decision : decisions) {
    if (decision.key == gap.key && is_gap_choice(decision.choice)) {
      gap.choice = decision.choice;
      break;
    }
  }
  gap.route = finish_gap_route(ts.first(m), lat.first(m), lon.first(m), i);
  // The straightness test needs a step on either side of the gap, from i - 2 and to i + 1. Without
  // them the gap is still returned, just with no recommendation set here.
  if (i >= 2 && i + 1 < m && ta - tb <= kMaxRecommendedGapMs) {
    // Longitude differences are scaled by the cosine of the latitude, so at 60 degrees one degree
    // east counts as half a degree north.
    const FinishGapPositions positions{lon.first(m), lat.first(m), std::cos(lat[i - 1] * std::numbers::pi / 180)};
    const PlanarStep across = finish_gap_step(ts, positions, i - 1, i);
    if (is_straight_finish_gap(ts, positions, i - 2, i - 1, across, ta - tb) &&
        is_straight_finish_gap(ts, positions, i, i + 1, across, ta - tb)) {
      gap.recommendation = std::string(kFinishGapInterpolated);
    }
  }
  gap.before_ts = tb;
  gap.after_ts = ta;
  gap.estimated_ts = h;
  gap.before_point = {lat[i - 1], lon[i - 1]};
  gap.after_point = {lat[i], lon[i]};
  // before + (after - before)·(h - t_b) / (t_a - t_b), in that order: a fraction worked out first
  // rounds differently.
  const auto at_crossing = [&](double before, double after) { return before + (after - before) * (h - tb) / (ta - tb); };
  // With tb = 0, ta = 40000 and h = 10000, latitudes 10 and 14 give 10 + 4 * 10000 / 40000 = 11.
  gap.estimated_point = {at_crossing(lat[i - 1], lat[i]), at_crossing(lon[i - 1], lon[i])};
  // A recommendation does not settle the gap; finish_gap_resolves_to stays false until a choice is
  // recorded.
  gap.requires_decision = !gap.choice.has_value();
  return gap;
}

}  // namespace bw::core

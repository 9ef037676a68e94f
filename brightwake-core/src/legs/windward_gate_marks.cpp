// Inbound crossings of windward gates.
#include "brightwake/core/legs/windward_gate_marks.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <optional>

#include "brightwake/core/legs/leg_segmentation.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// The crossing is sought this far back from the turn at most.
constexpr double kMaxSearchWindowMs = 120000;
// A longer step between two samples ends the search.
constexpr double kGateMaxStepMs = 10000;
// Gates narrower than this are refused, which also keeps the divisions by width in GateLine away
// from zero.
constexpr double kMinGateWidthM = 1;
// Both samples of the crossing step lie this far from the line, on either side.
constexpr double kLineClearanceM = 0.5;
constexpr double kMinUpwindProgressM = 1;
// The crossing lies between the marks, away from either end by this share of the width.
constexpr double kGateEndShare = 0.05;

// The line starts at the port mark (px, py), and (gx, gy) leads to the starboard mark. side is the
// signed distance from the line; along is 0 at the port mark and 1 at the starboard mark. For
// marks at (0, 0) and (10, 0) with orientation 1, the point (5, -2) has side -2 and along 0.5.
struct GateLine {
  double px = 0, py = 0, gx = 0, gy = 0, width = 0, orientation = 1;

  double side(double x, double y) const { return orientation * ((y - py) * gx - (x - px) * gy) / width; }
  double along(double x, double y) const { return ((x - px) * gx + (y - py) * gy) / (width * width); }
};

// A missing mark, a missing axis, a value that does not convert and NaN all give no number, so
// gate_line needs just one test per coordinate.
std::optional<double> mark_number(const json::Value& gate, std::string_view mark, std::string_view axis) {
  const json::Value* m = gate.find(mark);
  const json::Value* v = m != nullptr ? m->find(axis) : nullptr;
  double d = 0;
  if (v == nullptr || !v->to_double(d) || std::isnan(d)) return std::nullopt;
  return d;
}

std::optional<GateLine> gate_line(const json::Value& gate, double w) {
  const auto px = mark_number(gate, "portMark", "x"), py = mark_number(gate, "portMark", "y");
  const auto sx = mark_number(gate, "starboardMark", "x"), sy = mark_number(gate, "starboardMark", "y");
  if (!px || !py || !sx || !sy) return std::nullopt;
  GateLine line{*px, *py, *sx - *px, *sy - *py, 0, 1};
  line.width = std::hypot(line.gx, line.gy);
  if (!std::isfinite(line.width) || line.width < kMinGateWidthM) return std::nullopt;
  // This is the gate vector's component across the wind axis. The orientation makes side grow in
  // the upwind direction, so swapping the two marks does not change which side is which. At w = 0,
  // a gate vector of (10, 0) gives 1 and (-10, 0) gives -1.
  const double across = std::cos(w) * line.gx - std::sin(w) * line.gy;
  line.orientation = !(across >= 0) ? -1 : 1;
  return line;
}

// Every sample of [start, v] placed at a valid latitude and longitude; logs not open are not checked.
bool placed_window(const PreparedLegLog& log, const ResidentSession& session, std::size_t start, std::size_t v) {
  const ResidentLog* resident = session.log_for_handle(log.log_handle);
  if (resident == nullptr) return true;
  const ResidentColumn* lat = resolve_value_column(*resident, "lat", std::nullopt);
  const ResidentColumn* lon = resolve_value_column(*resident, "lon", std::nullopt);
  if (lat == nullptr || lon == nullptr) return false;
  for (std::size_t k = start; k <= v; ++k) {
    const std::optional<double> a = value_at(*lat, k);
    const std::optional<double> o = value_at(*lon, k);
    // One missing or out-of-range position rejects the whole window, not just that sample.
    if (!a || !o || std::fabs(*a) > 90 || std::fabs(*o) > 180) return false;
  }
  return true;
}

// The one clean inbound crossing before the turn at v, or none.
std::optional<std::size_t> inbound_crossing(const PreparedLegLog& log, const GateLine& line, double w,
                                            std::size_t start, std::size_t v) {
  if (!log.x || !log.y) return std::nullopt;
  const std::span<const double> x = log.x->span();
  const std::span<const double> y = log.y->span();
  const std::span<const double> ts = log.ts.span();
  std::optional<std::size_t> found;
  std::size_t count = 0;
  for (std::size_t k = start; k < v; ++k) {
    // Short columns, non-finite positions, and times that stall, run backwards or jump too far end
    // the search with no result. These checks come before the leg kind test, so a bad step on a
    // row that is not upwind counts too.
    if (k + 1 >= x.size() || k + 1 >= y.size() || k + 1 >= ts.size()) return std::nullopt;
    if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || !std::isfinite(x[k + 1]) || !std::isfinite(y[k + 1])) {
      return std::nullopt;
    }
    if (!std::isfinite(ts[k]) || !std::isfinite(ts[k + 1]) || !(ts[k] < ts[k + 1]) || ts[k + 1] - ts[k] > kGateMaxStepMs) {
      return std::nullopt;
    }
    const bool upwind = k + 1 < log.leg_kind.size() && round_half_away(log.leg_kind[k]) == kLegKindUpwind &&
                        round_half_away(log.leg_kind[k + 1]) == kLegKindUpwind;
    if (!upwind) continue;
    const double a0 = line.side(x[k], y[k]);
    const double a1 = line.side(x[k + 1], y[k + 1]);
    // A step from -2 to 3 passes, while one from -0.3 to 4 starts too close to the line. The
    // negated form also rejects NaN.
    if (!(a0 < -kLineClearanceM && a1 > kLineClearanceM)) continue;
    // The part of the step that lies along the wind axis, positive when the boat gains upwind.
    const double progress = std::sin(w) * (x[k + 1] - x[k]) + std::cos(w) * (y[k + 1] - y[k]);
    if (!(progress > kMinUpwindProgressM)) continue;
    // The share of the step at which the line is met: sides of -2 and 3 give 2 / 5 = 0.4. The
    // clearance test makes the divisor greater than 1.
    const double f = -a0 / (a1 - a0);
    const double u = line.along(x[k] + f * (x[k + 1] - x[k]), y[k] + f * (y[k + 1] - y[k]));
    if (!(u > kGateEndShare && u < 1 - kGateEndShare)) continue;
    found = k + 1;
    ++count;
  }
  // Two or more crossings are treated like none, because nothing here tells which one was the
  // rounding.
  if (count != 1) return std::nullopt;
  return found;
}

}  // namespace

// Moves the upwind-downwind boundary of each log in a gate visit from the turn back to where the
// boat crossed the gate line. It changes the leg kinds and the visit's pivot together. Runs cut
// from the leg kinds beforehand keep the old boundary.
void locate_gate_marks(std::vector<PreparedLegLog>& logs, std::vector<WindwardVisit>& visits,
                       const LegCalculationRequest& request, const ResidentSession& session) {
  const double window = std::isnan(request.mark_search_window_ms)
                            ? kMaxSearchWindowMs
                            : std::min(request.mark_search_window_ms, kMaxSearchWindowMs);
  const double w = request.wind_deg * kDegToRad;
  for (WindwardVisit& visit : visits) {
    if (visit.arrangement != "gate" || !visit.gate) continue;
    for (PreparedLegLog& log : logs) {
      if (std::find(visit.log_ids.begin(), visit.log_ids.end(), log.log_id) == visit.log_ids.end()) continue;
      const auto pivot = visit.pivots.find(log.log_id);
      if (pivot == visit.pivots.end()) continue;
      const std::size_t v = static_cast<std::size_t>(std::min<std::uint64_t>(pivot->second, SIZE_MAX));
      const std::optional<GateLine> line = gate_line(*visit.gate, w);
      std::optional<std::size_t> crossing;
      if (line && v < log.ts.size()) {
        // The first sample of [0, v] not earlier than the window (a missing time counts as not earlier).
        const auto end = log.ts.begin() + static_cast<std::ptrdiff_t>(v) + 1;
        // The binary search relies on times in ascending order. With the turn at 500000 and a
        // window of 120000, the search starts at the first sample at or after 380000.
        const std::size_t start =
            static_cast<std::size_t>(std::lower_bound(log.ts.begin(), end, log.ts[v] - window) - log.ts.begin());
        if (placed_window(log, session, start, v)) crossing = inbound_crossing(log, *line, w, start, v);
      }
      // On failure the leg kinds and the pivot stay as they were, and only a note is added; the
      // visit's other logs are still tried.
      if (!crossing) {
        visit.evidence.push_back(log.log_id +
                                 ": inbound gate crossing unavailable or ambiguous; original wind-axis boundary retained");
        continue;
      }
      // The turn's own row v is left alone. A crossing at 940 with the turn at 950 relabels rows
      // 940 to 949.
      for (std::size_t k = *crossing; k < v; ++k) {
        log.leg_kind[k] = kLegKindDownwind;
        if (k < log.upwindleg.size()) log.upwindleg[k] = kLegKindDownwind;
      }
      pivot->second = *crossing;
      visit.boundary = "approximate-track-gate-crossing";
      visit.evidence.push_back(log.log_id + ": unique valid inbound finite-line crossing at original sample " +
                               std::to_string(*crossing) + "; rounding apex " + std::to_string(v) +
                               "; gate line remains track-estimated");
    }
  }
}

}  // namespace bw::core

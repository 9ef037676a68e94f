// Leg progress: fragments of consecutive usable rows, measured end to end. Spans are walked one by
// one and never joined, so no fragment bridges two spans.
#include "brightwake/core/metrics/leg_progress.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {
namespace {

// Metres per second to knots, as the table window has always converted its VMG.
constexpr double kLegProgressKnotsPerMs = 1.943844492;

struct ProgressSample {
  std::uint64_t row = 0;
  double ts = 0;
  double x = 0;
  double y = 0;
  std::optional<std::int64_t> seq;
  std::optional<std::int64_t> leg;
  std::optional<std::int64_t> leg_kind;
};

std::optional<std::int64_t> integer_at(const ResidentColumn* column, std::uint64_t row) {
  if (column == nullptr) return std::nullopt;
  const std::optional<double> v = value_at(*column, row);
  if (!v) return std::nullopt;
  return saturating_i64(round_half_away(*v));
}

bool continues(const ProgressSample& last, const ProgressSample& next) {
  if (next.row != last.row + 1 || next.leg != last.leg || next.leg_kind != last.leg_kind) return false;
  if (last.seq) return next.seq && *next.seq == *last.seq + 1;
  return !next.seq;
}

class ProgressAccumulator {
 public:
  ProgressAccumulator(double wind_deg, std::span<const LegTargetPoint> targets)
      : wind_rad_(norm360_plain(wind_deg) * kDegToRad), targets_(targets) {}

  void close(const ProgressSample& a, const ProgressSample& b) {
    if (a.row == b.row) {
      ++out_.rejected_count;
      return;
    }
    const double dt = (b.ts - a.ts) / 1000.0;
    if (!std::isfinite(dt) || !(dt > 0)) {
      ++out_.rejected_count;
      return;
    }
    if (a.leg_kind == 0) return;  // no leg: left out without a count
    const double along_wind = std::cos(wind_rad_) * (b.y - a.y) + std::sin(wind_rad_) * (b.x - a.x);
    double progress = along_wind;
    const LegTargetPoint* target = nullptr;
    if ((a.leg_kind == 2 || a.leg_kind == 3) && a.leg) {
      const auto found = std::find_if(targets_.begin(), targets_.end(),
                                      [&](const LegTargetPoint& t) { return t.leg == *a.leg; });
      if (found != targets_.end() && std::isfinite(found->x) && std::isfinite(found->y)) target = &*found;
    }
    if (target != nullptr) {
      ++out_.exact_target_count;
      progress = std::hypot(a.x - target->x, a.y - target->y) - std::hypot(b.x - target->x, b.y - target->y);
    } else {
      ++out_.wind_axis_count;
      if (a.leg_kind == -1) progress = -along_wind;
    }
    if (!std::isfinite(progress)) {
      ++out_.rejected_count;
      return;
    }
    out_.progress_m += progress;
    out_.seconds += dt;
    ++out_.fragment_count;
  }

  LegProgress result() const {
    LegProgress r = out_;
    r.has_value = r.seconds > 0 && r.fragment_count > 0;
    r.vmg_kn = r.has_value ? r.progress_m / r.seconds * kLegProgressKnotsPerMs : 0.0;
    return r;
  }

 private:
  // The plain remainder by 360, plus 360 when negative.
  static double norm360_plain(double deg) {
    const double r = std::fmod(deg, 360.0);
    return r < 0 ? r + 360.0 : r;
  }

  double wind_rad_;
  std::span<const LegTargetPoint> targets_;
  LegProgress out_;
};

}  // namespace

LegProgress accumulate_leg_progress(const ResidentLog& log, std::span<const MetricRowSpan> spans, double wind_deg,
                                    std::span<const LegTargetPoint> targets) {
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* x = resolve_value_column(log, "x", std::nullopt);
  const ResidentColumn* y = resolve_value_column(log, "y", std::nullopt);
  const ResidentColumn* seq = resolve_value_column(log, "seq", std::nullopt);
  const ResidentColumn* leg = resolve_value_column(log, "leg", std::nullopt);
  const ResidentColumn* leg_kind = resolve_value_column(log, "leg_kind", std::nullopt);
  ProgressAccumulator acc(wind_deg, targets);
  if (ts == nullptr || x == nullptr || y == nullptr) return acc.result();

  std::vector<MetricRowSpan> ordered;
  for (const MetricRowSpan& s : spans) {
    const std::uint64_t end = std::min(s.end_row_exclusive, log.length);
    if (s.start_row < end) ordered.push_back({s.start_row, end});
  }
  std::sort(ordered.begin(), ordered.end(), [](const MetricRowSpan& a, const MetricRowSpan& b) {
    return a.start_row != b.start_row ? a.start_row < b.start_row : a.end_row_exclusive < b.end_row_exclusive;
  });
  for (const MetricRowSpan& span : ordered) {
    std::optional<ProgressSample> first, last;
    for (std::uint64_t r = span.start_row; r < span.end_row_exclusive; ++r) {
      const std::optional<double> t = value_at(*ts, r), px = value_at(*x, r), py = value_at(*y, r);
      if (!t || !px || !py) {
        if (first) acc.close(*first, *last);
        first.reset();
        continue;
      }
      const ProgressSample s{r, *t, *px, *py, integer_at(seq, r), integer_at(leg, r), integer_at(leg_kind, r)};
      if (first && !continues(*last, s)) {
        acc.close(*first, *last);
        first.reset();
      }
      if (!first) first = s;
      last = s;
    }
    if (first) acc.close(*first, *last);
  }
  return acc.result();
}

}  // namespace bw::core

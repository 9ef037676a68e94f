// Dots, density grids and the ring scale of the polar window.
#include "brightwake/core/windows/polar/polar_packing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

constexpr std::size_t kPolarMaxRings = 32;
constexpr double kRingRounding = 1e8;
constexpr double kPolarSplatRadius = 2.0;
// Cells a splat spans along an axis: floor - radius .. ceil + radius.
constexpr std::size_t kPolarSplatSpan = 2 * static_cast<std::size_t>(kPolarSplatRadius) + 2;
constexpr double kMinSampleWeight = 0.1;
constexpr double kMaxSampleWeight = 2.0;
constexpr double kGridLast = static_cast<double>(kPolarGridSide - 1);
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

PolarSeries series_of(const PolarBoat& b) {
  PolarSeries s = b.entry;
  s.cadence_point_count = b.samples.size();
  return s;
}

void put_dot(Bytes& packed, float angle, float speed) {
  const std::size_t at = packed.size();
  packed.resize(at + 8);
  std::uint8_t* p = packed.data() + at;
  put_point_f32(p, angle);
  put_point_f32(p, speed);
}

// Seconds from each eligible sample to the next, NaN after the last one.
void eligible_gaps(std::span<const PolarKeptSample* const> eligible, std::vector<double>& gaps) {
  gaps.resize(eligible.size());
  for (std::size_t i = 0; i + 1 < eligible.size(); ++i) gaps[i] = (eligible[i + 1]->ts - eligible[i]->ts) / 1000.0;
  if (!gaps.empty()) gaps.back() = std::numeric_limits<double>::quiet_NaN();
}

// Seconds to the next eligible sample, else from the previous, else 0.1; held to 0.1..2.
double sample_weight(std::span<const double> gaps, std::size_t i) {
  const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  double dt = kMinSampleWeight;
  if (positive(gaps[i])) dt = gaps[i];
  else if (i > 0 && positive(gaps[i - 1])) dt = gaps[i - 1];
  return std::min(kMaxSampleWeight, std::max(kMinSampleWeight, dt));
}

// exp(-k²/2) for the k-th cell of a splat's span along an axis.
const std::array<double, kPolarSplatSpan>& cell_step_factors() {
  static const std::array<double, kPolarSplatSpan> factors = [] {
    std::array<double, kPolarSplatSpan> f{};
    for (std::size_t k = 0; k < kPolarSplatSpan; ++k) f[k] = std::exp(-static_cast<double>(k * k) / 2.0);
    return f;
  }();
  return factors;
}

// The cells lo..hi along one axis around `centre`: each one's squared distance, and its Gaussian
// factor over the first cell's, exp(-(d0+k)²/2) / exp(-d0²/2) = exp(-d0)^k · exp(-k²/2), so an
// axis costs one exponential. The radius test reads the squared distances unchanged.
std::size_t axis_gaussian(double lo, double hi, double centre, std::array<double, kPolarSplatSpan>& factor,
                          std::array<double, kPolarSplatSpan>& square) {
  const std::array<double, kPolarSplatSpan>& steps = cell_step_factors();
  const double step = std::exp(centre - lo);
  // lo and hi are whole cells at most kPolarSplatSpan - 1 apart.
  const std::size_t n = hi >= lo ? std::min(kPolarSplatSpan, static_cast<std::size_t>(hi - lo) + 1) : 0;
  double power = 1.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double d = lo + static_cast<double>(k) - centre;
    square[k] = d * d;
    factor[k] = power * steps[k];
    power *= step;
  }
  return n;
}

// Adds one sample's Gaussian to the grid; true when some cell took a part of it. The kernel is
// separable, exp(-(dx²+dy²)/2) = exp(-dx²/2)·exp(-dy²/2), and the first cell's factors of both axes
// are one exponential, so a sample costs three.
bool splat(std::vector<float>& grid, const PolarKeptSample& s, double weight, double top_scale) {
  const double r = std::min(1.0, std::max(0.0, s.speed / std::max(top_scale, 1e-9)));
  const double a = s.angle * kDegToRad;
  const double x = (0.5 + 0.5 * r * std::sin(a)) * kGridLast;
  const double y = (0.5 - 0.5 * r * std::cos(a)) * kGridLast;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  constexpr double kRadiusSquared = kPolarSplatRadius * kPolarSplatRadius;
  const double row_lo = std::max(0.0, std::floor(y) - kPolarSplatRadius);
  const double row_hi = std::min(kGridLast, std::ceil(y) + kPolarSplatRadius);
  const double col_lo = std::max(0.0, std::floor(x) - kPolarSplatRadius);
  const double col_hi = std::min(kGridLast, std::ceil(x) + kPolarSplatRadius);
  std::array<double, kPolarSplatSpan> gx{}, gy{}, dx2{}, dy2{};
  const std::size_t cols = axis_gaussian(col_lo, col_hi, x, gx, dx2);
  const std::size_t rows = axis_gaussian(row_lo, row_hi, y, gy, dy2);
  const double corner = std::exp(-(dx2[0] + dy2[0]) / 2.0) * weight;
  const std::size_t first_col = static_cast<std::size_t>(col_lo);
  bool added = false;
  for (std::size_t i = 0; i < rows; ++i) {
    float* line = grid.data() + (static_cast<std::size_t>(row_lo) + i) * kPolarGridSide + first_col;
    const double row_weight = gy[i] * corner;
    // The cells within the radius are one run of the row (the distance grows both ways from the
    // centre), so only that run is visited.
    std::size_t lo = 0, hi = cols;
    while (lo < hi && dx2[lo] + dy2[i] > kRadiusSquared) ++lo;
    while (hi > lo && dx2[hi - 1] + dy2[i] > kRadiusSquared) --hi;
    for (std::size_t j = lo; j < hi; ++j) {
      const float add = static_cast<float>(gx[j] * row_weight);
      if (!(add > 0) || !std::isfinite(add)) continue;
      line[j] += add;
      added = true;
    }
  }
  return added;
}

}  // namespace

const json::RecordSpec& PolarSeries::json_record() {
  using R = PolarSeries;
  static const json::RecordSpec record_spec("PolarSeries", {
                                                               field("logId", &R::log_id),
                                                               field("logHandle", &R::log_handle),
                                                               field("title", &R::title),
                                                               field("teamName", &R::team_name),
                                                               field("boatNumber", &R::boat_number),
                                                               field("fleetRole", &R::fleet_role),
                                                               field("fleetRoleOrder", &R::fleet_role_order),
                                                               field("sourcePointCount", &R::source_point_count),
                                                               field("cadencePointCount", &R::cadence_point_count),
                                                               field("eligiblePointCount", &R::eligible_point_count),
                                                               field("pointOffset", &R::point_offset),
                                                               field("pointCount", &R::point_count),
                                                               field("targetPointOffset", &R::target_point_offset),
                                                               field("targetPointCount", &R::target_point_count),
                                                               field("targetStatus", &R::target_status),
                                                               field("targetFileName", &R::target_file_name),
                                                               field("targetMatchKind", &R::target_match_kind),
                                                               field("targetFallback", &R::target_fallback),
                                                               field("densityOffset", &R::density_offset),
                                                               field("densityCount", &R::density_count),
                                                           });
  return record_spec;
}

const json::RecordSpec& PolarHeatmap::json_record() {
  using R = PolarHeatmap;
  static const json::RecordSpec record_spec("PolarHeatmap", {
                                                                field("gridWidth", &R::grid_width),
                                                                field("gridHeight", &R::grid_height),
                                                                field("radiusCells", &R::radius_cells),
                                                                field("sampleCount", &R::sample_count),
                                                                field("maxDensity", &R::max_density),
                                                            });
  return record_spec;
}

PolarRingScale polar_ring_scale(double top_speed) {
  const double s = std::max(top_speed, 1.0) * 1.02;
  const double raw = s * 0.125;
  const double m = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-9))));
  double step = 10 * m;
  for (double k : {1.0, 2.0, 5.0}) {
    if (k * m >= raw) {
      step = k * m;
      break;
    }
  }
  step = std::max(step, 1e-9);
  PolarRingScale out;
  out.step = step;
  out.top = std::max(std::ceil(s / step), 1.0) * step;
  for (double v = step; v <= out.top + step / 2 && out.values.size() < kPolarMaxRings; v += step) {
    out.values.push_back(std::round(v * kRingRounding) / kRingRounding);
  }
  return out;
}

PolarPacked build_polar_packed_series(std::span<const PolarBoat> boats, std::string_view display_mode,
                                      std::uint64_t max_points, std::uint64_t point_total, double cutoff,
                                      double top_scale) {
  PolarPacked out;
  if (display_mode == "dots") {
    out.packed_kind = "polar-f32";
    out.packed_offset_unit = "points";
    out.packed_point_stride_bytes = 8;
    const std::uint64_t step = std::max<std::uint64_t>(1, point_total / max_points + (point_total % max_points != 0));
    out.render_sample_step = step;
    out.packed.reserve((point_total / step + 1) * 8);
    std::uint64_t n = 0, written = 0;
    for (const PolarBoat& b : boats) {
      PolarSeries s = series_of(b);
      s.point_offset = written;
      for (const PolarKeptSample& k : b.samples) {
        if (k.speed < cutoff) continue;
        ++s.eligible_point_count;
        if (n++ % step == 0) put_dot(out.packed, k.angle, k.speed);
      }
      s.point_count = out.packed.size() / 8 - written;
      written += s.point_count;
      s.target_point_offset = written;
      for (const PolarTargetDot& d : b.target_dots) {
        if (n++ % step == 0) put_dot(out.packed, d.angle, d.speed);
      }
      s.target_point_count = out.packed.size() / 8 - written;
      written += s.target_point_count;
      out.series.push_back(std::move(s));
    }
    return out;
  }

  const bool per_boat = display_mode == "boat_heatmap";
  out.packed_kind = per_boat ? "boat-density-f32" : "fleet-density-f32";
  out.packed_offset_unit = "float32-scalars";
  PolarHeatmap heatmap;
  std::vector<float> fleet(kPolarGridCells, 0.0f), grid(kPolarGridCells);
  std::vector<const PolarKeptSample*> eligible;
  std::vector<double> gaps;
  for (const PolarBoat& b : boats) {
    PolarSeries s = series_of(b);
    eligible.clear();
    eligible.reserve(b.samples.size());
    for (const PolarKeptSample& k : b.samples) {
      if (k.speed >= cutoff) eligible.push_back(&k);
    }
    s.eligible_point_count = eligible.size();
    std::fill(grid.begin(), grid.end(), 0.0f);
    eligible_gaps(eligible, gaps);
    for (std::size_t i = 0; i < eligible.size(); ++i) {
      if (splat(grid, *eligible[i], sample_weight(gaps, i), top_scale)) ++heatmap.sample_count;
    }
    for (std::size_t c = 0; c < kPolarGridCells; ++c) fleet[c] += grid[c];
    if (per_boat) {
      s.density_offset = kPolarGridCells * out.series.size();
      s.density_count = kPolarGridCells;
      append_f32_values(out.packed, grid);
    }
    out.series.push_back(std::move(s));
  }
  if (!per_boat) append_f32_values(out.packed, fleet);
  heatmap.max_density = density_grid_max(fleet);
  out.heatmap = heatmap;
  return out;
}

}  // namespace bw::core

// Dots, density grids and the ring scale of the polar window.
#include "brightwake/core/windows/polar/polar_packing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/windows/density_splat.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// A backstop on the ring list. The step chosen in polar_ring_scale is at least an eighth of the
// padded top speed, so ordinary speeds give eight rings or fewer.
constexpr std::size_t kPolarMaxRings = 32;
// Rounds ring values to eight decimals, which drops the residue of repeated addition: three steps
// of 0.2 sum to 0.6000000000000001 and are stored as 0.6.
constexpr double kRingRounding = 1e8;
constexpr std::size_t kPolarSplatRadius = 2;
// Twice the variance of the Gaussian: a standard deviation of one cell.
constexpr double kPolarSplatTwoVariance = 2.0;
constexpr double kMinSampleWeight = 0.1;
constexpr double kMaxSampleWeight = 2.0;
// Index of the last cell in a row or column. Scaling by it rather than by the side length keeps a
// place on the far rim on the last cell, not one past it.
constexpr double kGridLast = static_cast<double>(kPolarGridSide - 1);
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Both packing branches start from this copy, so the boats stay unchanged. The sample count is
// taken here, before the cut-off, while the eligible count is filled in by the branch.
PolarSeries series_of(const PolarBoat& b) {
  PolarSeries s = b.entry;
  s.cadence_point_count = b.samples.size();
  return s;
}

// Appends one dot as two 32-bit floats, angle then speed. The write position is worked out after
// the resize because growing may move the storage. The builder relies on the size of exactly 8
// bytes when it turns the buffer length back into a number of dots.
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
  // The last sample has no successor, and NaN makes sample_weight look at the gap before it. A
  // lone sample has neither and gets the minimum weight.
  if (!gaps.empty()) gaps.back() = std::numeric_limits<double>::quiet_NaN();
}

// Seconds to the next eligible sample, else from the previous, else 0.1; held to 0.1..2.
double sample_weight(std::span<const double> gaps, std::size_t i) {
  // Zero and negative gaps come from repeated or backward times and are rejected like NaN, so they
  // also fall through to the previous gap.
  const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  double dt = kMinSampleWeight;
  if (positive(gaps[i])) dt = gaps[i];
  else if (i > 0 && positive(gaps[i - 1])) dt = gaps[i - 1];
  // A 30 second pause therefore weighs 2, and rows 20 ms apart weigh 0.1 each.
  return std::min(kMaxSampleWeight, std::max(kMinSampleWeight, dt));
}

// A sample's place on the diagram in cell units: column x, row y.
struct PolarCell {
  double x;
  double y;
};

PolarCell polar_cell(const PolarKeptSample& s, double top_scale) {
  // Speed as a share of the outer ring. Anything faster than the scale is held on the rim, and the
  // tiny floor keeps a zero scale from dividing by zero.
  const double r = std::min(1.0, std::max(0.0, s.speed / std::max(top_scale, 1e-9)));
  const double angle = s.angle * kDegToRad;
  // Zero degrees points to row 0 and positive angles go towards higher columns. At 90 degrees and
  // half the top scale, x is 0.75 and y is 0.5 of the last cell index.
  return {(0.5 + 0.5 * r * std::sin(angle)) * kGridLast, (0.5 - 0.5 * r * std::cos(angle)) * kGridLast};
}

}  // namespace

// The static is built on the first call and then shared, so callers may hold the reference. Each
// entry ties a JSON name to a member, and a new member needs its own entry here to be part of the
// record.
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

// Picks a round ring step of 1, 2, 5 or 10 times a power of ten, aiming at about eight rings with
// 2% headroom. A top speed of 30 gives 30.6 padded, a raw step of 3.825, a step of 5 and an outer
// ring at 35. With no speed at all the floor of 1 still gives a step of 0.2 and a top of 1.2.
PolarRingScale polar_ring_scale(double top_speed) {
  const double s = std::max(top_speed, 1.0) * 1.02;
  const double raw = s * 0.125;
  const double m = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-9))));
  // Stands when the raw step is above five times the power of ten: 7 becomes 10.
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
  // The top is a whole number of steps, so the outermost ring falls exactly on the edge of the
  // scale.
  out.top = std::max(std::ceil(s / step), 1.0) * step;
  // The half step of slack keeps the outer ring when the running sum lands slightly above the top.
  // The next value is a full step further, so no extra ring gets in.
  for (double v = step; v <= out.top + step / 2 && out.values.size() < kPolarMaxRings; v += step) {
    out.values.push_back(std::round(v * kRingRounding) / kRingRounding);
  }
  return out;
}

PolarPacked build_polar_packed_series(std::span<const PolarBoat> boats, std::string_view display_mode,
                                      std::uint64_t max_points, std::uint64_t point_total, double cutoff,
                                      double top_scale, Executor& executor) {
  PolarPacked out;
  if (display_mode == "dots") {
    out.packed_kind = "polar-f32";
    out.packed_offset_unit = "points";
    out.packed_point_stride_bytes = 8;
    // Division rounded up, so the dots written stay within max_points: 2500 points with room for
    // 1000 give a step of 3 and 834 dots. It needs a max_points above zero and a point_total that
    // counts the eligible samples and the target dots together. The outer maximum covers a total
    // of zero.
    const std::uint64_t step = std::max<std::uint64_t>(1, point_total / max_points + (point_total % max_points != 0));
    out.render_sample_step = step;
    out.packed.reserve((point_total / step + 1) * 8);
    // The counter n runs on through all boats and through samples and target dots alike.
    // Restarting it for each list would keep every list's first dot and could exceed the limit.
    std::uint64_t n = 0, written = 0;
    for (const PolarBoat& b : boats) {
      PolarSeries s = series_of(b);
      s.point_offset = written;
      for (const PolarKeptSample& k : b.samples) {
        if (k.speed < cutoff) continue;
        ++s.eligible_point_count;
        // The counter moves on for dropped dots too, and it skips samples below the cut-off, which
        // point_total does not include.
        if (n++ % step == 0) put_dot(out.packed, k.angle, k.speed);
      }
      // The buffer length over 8 is the number of dots so far, so taking off those already counted
      // leaves this boat's own. Offsets are therefore in points, not bytes.
      s.point_count = out.packed.size() / 8 - written;
      written += s.point_count;
      s.target_point_offset = written;
      // No cut-off test here: the payload builder makes target dots just for samples that already
      // passed it.
      for (const PolarTargetDot& d : b.target_dots) {
        if (n++ % step == 0) put_dot(out.packed, d.angle, d.speed);
      }
      s.target_point_count = out.packed.size() / 8 - written;
      written += s.target_point_count;
      out.series.push_back(std::move(s));
    }
    return out;
  }

  // Any mode other than dots ends up here, and any other than boat_heatmap gives the one fleet
  // grid.
  const bool per_boat = display_mode == "boat_heatmap";
  out.packed_kind = per_boat ? "boat-density-f32" : "fleet-density-f32";
  out.packed_offset_unit = "float32-scalars";
  PolarHeatmap heatmap;
  // One slot per boat, sized beforehand. Each callback writes the slot of its own boat, so
  // callbacks on different boats do not touch the same element.
  std::vector<std::uint64_t> eligible_counts(boats.size(), 0);
  const GaussianSplat<kPolarSplatRadius> splat(kPolarGridSide, kPolarGridSide, kPolarSplatTwoVariance);
  const DensityGrids grids =
      build_density_grids(executor, boats.size(), kPolarGridCells, [&](std::size_t b, std::span<float> grid) {
        // Holds pointers into the boat's samples, so the boats must stay put and unchanged while
        // the grids are built.
        std::vector<const PolarKeptSample*> eligible;
        eligible.reserve(boats[b].samples.size());
        for (const PolarKeptSample& k : boats[b].samples) {
          if (k.speed >= cutoff) eligible.push_back(&k);
        }
        eligible_counts[b] = eligible.size();
        std::vector<double> gaps;
        eligible_gaps(eligible, gaps);
        // The places first, in a loop of their own: a sample's sine and cosine are long chains of
        // dependent steps, and a loop of nothing else keeps many samples' chains under way at once.
        std::vector<GaussianSplat<kPolarSplatRadius>::Point> points(eligible.size());
        for (std::size_t i = 0; i < eligible.size(); ++i) {
          const PolarCell at = polar_cell(*eligible[i], top_scale);
          points[i] = {at.x, at.y, sample_weight(gaps, i)};
        }
        return splat.add_all(grid, points);
      });
  heatmap.sample_count = grids.sample_count;
  for (std::size_t b = 0; b < boats.size(); ++b) {
    PolarSeries s = series_of(boats[b]);
    s.eligible_point_count = eligible_counts[b];
    if (per_boat) {
      // Counted in floats: the third boat starts at twice the cell count. This must run before the
      // series is pushed, and the grids must be appended in the same order as the series.
      s.density_offset = kPolarGridCells * out.series.size();
      s.density_count = kPolarGridCells;
      append_f32_values(out.packed, grids.boats[b]);
    }
    out.series.push_back(std::move(s));
  }
  const std::vector<float>& fleet = grids.fleet;
  if (!per_boat) append_f32_values(out.packed, fleet);
  // The maximum comes from the fleet grid in both modes, so all boats' grids share one reference
  // value.
  heatmap.max_density = density_grid_max(fleet);
  out.heatmap = heatmap;
  return out;
}

}  // namespace bw::core

// Suggested wind direction estimator: resampling, speed fences, turning filter, speed-by-course
// histogram, mirror-symmetry axis search, bilateral evidence and orientation.
#include "brightwake/core/swd/swd_estimation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/statistics.h"

namespace bw::core {

namespace {

// Estimates a wind direction from speed and course, with recommend_swd driving the stages. Samples
// are reduced to one weighted value per boat and second, spread into a speed-by-course histogram,
// and 180 whole-degree axes are scored by how well the histogram mirrors about them. The best axis
// is refined, checked for evidence on both sides and given a direction by the speed halves, an
// anchor or heel. Later stages must use the samples the histogram returns, since their weights are
// the ones in its cells. Too few samples or one-sided evidence gives a recommendation with
// diagnostics but no direction.
constexpr std::size_t kMinRetainedSamples = 20;
constexpr double kMinBoatWeightDivisor = 30;   // a boat's total weight is at most 1
constexpr double kFenceSpreadFloorKn = 0.5;
constexpr double kFenceSpreadFactor = 3.0;
constexpr double kTurnNeighbourMaxSec = 2.5;
constexpr double kEstimationTurnRateDegPerSec = 6.0;
constexpr int kMirrorFirst = 12;   // mirrored pairs k = 12..168 about the axis
constexpr int kMirrorLast = 168;
constexpr int kForbiddenHalfWidth = 11;
constexpr double kUnmatchedPenalty = 0.35;
constexpr double kForbiddenPenalty = 1.5;
constexpr int kRunnerUpMinDistance = 4;
constexpr std::uint64_t kMinSideCount = 7;     // each side needs more than this
constexpr double kMinSideWeightShare = 0.1;
constexpr double kHalfBalanceShare = 0.2;
constexpr double kMinHeelDeg = 3.0;
constexpr std::uint64_t kMinHeelSeconds = 20;
constexpr std::uint64_t kMinHeelSideCount = 8;
constexpr double kMinHeelAgreement = 0.7;
constexpr std::size_t kEstimationAxisCount = 180;

// 16 bytes: one key per input sample, so the padding of another member order would cost a third more.
struct SampleKey {
  std::int64_t second;
  std::int32_t boat;
  std::uint32_t index;
};

// Boat first, then second: the grouping loops rely on equal keys lying side by side, and
// find_heel_group searches in this same order.
bool sample_key_less(const SampleKey& a, const SampleKey& b) {
  return a.boat != b.boat ? a.boat < b.boat : a.second < b.second;
}

// Linear-interpolated quantile of the sorted order, by selection.
double quantile_in_place(std::vector<double>& v, double p) {
  const std::size_t n = v.size();
  // The list must not be empty, or n - 1 would wrap. For 6 values and p = 0.25, h is 1.25, so the
  // result is 0.75 of the second smallest plus 0.25 of the third.
  const double h = static_cast<double>(n - 1) * p;
  const std::size_t i = static_cast<std::size_t>(std::floor(h));
  const double frac = h - static_cast<double>(i);
  auto at = v.begin() + static_cast<std::ptrdiff_t>(i);
  // A lambda rather than the function's address, so the selection's comparisons are inlined.
  const auto less = [](double a, double b) { return total_order_less(a, b); };
  std::nth_element(v.begin(), at, v.end(), less);
  const double lo = *at;
  // After the selection nothing behind the chosen place is smaller than it, so the smallest value
  // there is the next one in sorted order.
  const double hi = i + 1 < n ? *std::min_element(at + 1, v.end(), less) : lo;
  return lo * (1 - frac) + hi * frac;
}

// Any whole degree is folded into 0..359 first, so callers may step past either end of the circle:
// -5 reads cell 355.
double cell(std::span<const double> h, std::size_t bin, int deg) {
  const int d = ((deg % 360) + 360) % 360;
  return h[bin * 360 + static_cast<std::size_t>(d)];
}

int whole_axis(double axis_deg) {
  const double r = std::round(axis_deg);
  const std::int64_t a = saturating_i64(r);
  // An axis and its opposite are the same axis, hence 180: 179.6 rounds to 180 and becomes 0, and
  // -1 becomes 179.
  return static_cast<int>(((a % 180) + 180) % 180);
}

struct HeelGroup {
  std::int32_t boat;
  std::int64_t second;
  double median;
  SwdHeelPolicy policy;
};

// Heel samples grouped by (boat, second), each group with its median and its first policy.
std::vector<HeelGroup> group_heel_samples(std::span<const SwdHeelSample> heel_samples) {
  std::vector<SampleKey> keys;
  keys.reserve(heel_samples.size());
  for (std::size_t i = 0; i < heel_samples.size(); ++i) {
    const SwdHeelSample& h = heel_samples[i];
    // Samples without a policy are dropped here, so every group that comes out is either leeward
    // or windward.
    if (!std::isfinite(h.ts) || !std::isfinite(h.heel) || h.policy == SwdHeelPolicy::none) continue;
    const auto second = floor_to_i64(h.ts / 1000.0);
    if (!second) continue;  // an absurd time lies outside every second
    keys.push_back({*second, h.boat, static_cast<std::uint32_t>(i)});
  }
  if (!std::is_sorted(keys.begin(), keys.end(), sample_key_less)) {
    // A stable sort keeps the input order within a second, which makes the group's policy that of
    // the earliest sample given.
    std::stable_sort(keys.begin(), keys.end(), sample_key_less);
  }
  std::vector<HeelGroup> groups;
  std::vector<double> scratch;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    scratch.clear();
    // The run of equal keys is one group; i then jumps to its end, so each key is read once and no
    // group is empty.
    while (j < keys.size() && keys[j].boat == keys[i].boat && keys[j].second == keys[i].second) {
      scratch.push_back(heel_samples[keys[j].index].heel);
      ++j;
    }
    groups.push_back({keys[i].boat, keys[i].second, median_in_place(scratch),
                      heel_samples[keys[i].index].policy});
    i = j;
  }
  return groups;
}

struct TenthDegreeUnitVector {
  double cos;
  double sin;
};

// Resampled courses are whole tenths of a degree: their unit vectors are computed once.
const std::array<TenthDegreeUnitVector, 3600>& tenth_degree_units() {
  static const std::array<TenthDegreeUnitVector, 3600> table = [] {
    std::array<TenthDegreeUnitVector, 3600> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double rad = static_cast<double>(i) / 10.0 * kDegToRad;
      t[i] = {std::cos(rad), std::sin(rad)};
    }
    return t;
  }();
  return table;
}

// The resampled course of a second holding one sample, by that sample's tenth of a degree: the
// resampling's own sums and atan2 done once per tenth, so the answer is the same to the bit.
const std::array<double, 3600>& single_sample_courses() {
  static const std::array<double, 3600> table = [] {
    std::array<double, 3600> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      double sum_cos = 0, sum_sin = 0;
      sum_cos += tenth_degree_units()[i].cos;
      sum_sin += tenth_degree_units()[i].sin;
      t[i] = norm360(std::atan2(sum_sin, sum_cos) * kRadToDeg);
    }
    return t;
  }();
  return table;
}

const HeelGroup* find_heel_group(const std::vector<HeelGroup>& groups, std::int32_t boat, std::int64_t second) {
  // Works only on the order in which group_heel_samples builds its list. The pointer returned
  // leads into that list and is valid while the list is unchanged; null means no heel for that
  // second.
  auto it = std::lower_bound(groups.begin(), groups.end(), std::pair{boat, second},
                             [](const HeelGroup& g, const std::pair<std::int32_t, std::int64_t>& k) {
                               return g.boat != k.first ? g.boat < k.first : g.second < k.second;
                             });
  if (it == groups.end() || it->boat != boat || it->second != second) return nullptr;
  return &*it;
}

}  // namespace

// Adds three parts with weights 0.45, 0.25 and 0.3: matched mass, balance of the two sides, and
// lead over the runner-up. A zero total or an empty side contributes nothing and causes no
// division by zero.
double swd_confidence(double total_weight, double matched, double best, double runner_up,
                      double positive_weight, double negative_weight) {
  const double coverage =
      total_weight > 0 ? 0.45 * std::clamp(matched / (2 * total_weight), 0.0, 1.0) : 0.0;
  const double larger = std::max(positive_weight, negative_weight);
  // Sides weighing 0.6 and 0.3 are balanced by half and give 0.125.
  const double balance = larger > 0 ? 0.25 * std::min(positive_weight, negative_weight) / larger : 0.0;
  const double margin =
      0.3 * std::clamp(5 * std::max(best - runner_up, 0.0) /
                           std::max(std::fabs(best) + std::fabs(runner_up), 1e-9),
                       0.0, 1.0);
  return std::clamp(coverage + balance + margin, 0.0, 1.0);
}

double swd_runner_up_score(std::span<const SwdAxisScore> scores, std::size_t best, std::span<const std::size_t> candidates) {
  double runner_up = -std::numeric_limits<double>::infinity();
  bool found = false;
  for (std::size_t a : candidates) {
    const std::size_t d = a > best ? a - best : best - a;
    // Axes close to the best one score well merely by being close, so they are no rivals. Distance
    // runs round the 180-degree circle: axes 1 and 178 are 177 apart one way but 3 the other, and
    // are passed over.
    if (std::min(d, kEstimationAxisCount - d) < static_cast<std::size_t>(kRunnerUpMinDistance)) continue;
    if (!found || scores[a].score > runner_up) runner_up = scores[a].score;
    found = true;
  }
  // With no distant candidate the best score is its own rival, so the margin becomes zero rather
  // than infinite.
  return found ? runner_up : scores[best].score;
}

// Puts a parabola through the best score and its two neighbours and takes its vertex. With scores
// 8, 10 and 9 the offset is 0.5 * (8 - 9) / (8 - 20 + 9), about 0.17 of a degree towards the
// higher neighbour. The neighbours of axis 0 are 179 and 1.
double refine_swd_axis(std::span<const SwdAxisScore> scores, std::size_t best) {
  const double p = scores[(best + kEstimationAxisCount - 1) % kEstimationAxisCount].score;
  const double n = scores[(best + 1) % kEstimationAxisCount].score;
  const double b = scores[best].score;
  const double den = p - 2 * b + n;
  // Three scores in a straight line have no vertex, so the whole-degree axis stands. The clamp
  // keeps the result within half a degree of the axis that won.
  const double offset = std::fabs(den) > 1e-9 ? std::clamp(0.5 * (p - n) / den, -0.5, 0.5) : 0.0;
  double axis = std::fmod(static_cast<double>(best) + offset, 180.0);
  // Axis 0 with an offset of -0.3 comes out as 179.7.
  if (axis < 0) axis += 180.0;
  return axis;
}

// Turns raw samples into one value per boat and second, drops speed outliers and turning seconds,
// and weights what is left. The output is grouped by boat and runs in time order within each boat.
// Every drop is counted in the diagnostics under its own reason.
SwdPreparedSamples prepare_swd_samples(std::span<const SwdSample> samples) {
  SwdPreparedSamples out;
  SwdEstimationDiagnostics& diag = out.diagnostics;
  diag.input_samples = samples.size();

  std::vector<SampleKey> keys;
  keys.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SwdSample& s = samples[i];
    const bool valid = std::isfinite(s.ts) && std::isfinite(s.speed) && s.speed > 0 && std::isfinite(s.course);
    const auto second = valid ? floor_to_i64(s.ts / 1000.0) : std::nullopt;
    if (!second) {  // invalid, or a finite time too large for any second
      ++diag.invalid_samples;
      continue;
    }
    // Negative boat numbers all become boat 0 and are resampled as one boat. The key holds the
    // sample's index, so the samples themselves are neither copied nor moved.
    keys.push_back({*second, std::max(s.boat, 0), static_cast<std::uint32_t>(i)});
  }
  // Logs arrive in time order; sort only when they do not. Stable keeps each second's input order.
  if (!std::is_sorted(keys.begin(), keys.end(), sample_key_less)) {
    std::stable_sort(keys.begin(), keys.end(), sample_key_less);
  }

  std::vector<SwdWeightedSample> seconds;  // one boat's resampled seconds
  std::vector<double> speeds;              // scratch: one second's speeds, then one boat's
  std::vector<char> kept;
  out.samples.reserve(keys.size() / 4 + 1);

  std::size_t i = 0;
  while (i < keys.size()) {
    const std::int32_t boat = keys[i].boat;
    seconds.clear();
    // Resample the boat's seconds.
    while (i < keys.size() && keys[i].boat == boat) {
      const std::int64_t second = keys[i].second;
      double sum_ts = 0, sum_cos = 0, sum_sin = 0;
      std::size_t count = 0;
      std::size_t tenth = 0;
      speeds.clear();
      for (; i < keys.size() && keys[i].boat == boat && keys[i].second == second; ++i) {
        const SwdSample& s = samples[keys[i].index];
        // Courses are rounded to tenths so that the unit vector can be looked up: 123.46 becomes
        // tenth 1235, or 123.5 degrees.
        double tenths = std::round(norm360(s.course) * 10.0);
        if (tenths >= 3600.0) tenths -= 3600.0;  // 359.95 and above round up to a whole turn
        tenth = static_cast<std::size_t>(tenths);
        const TenthDegreeUnitVector& unit = tenth_degree_units()[tenth];
        sum_ts += s.ts;
        sum_cos += unit.cos;
        sum_sin += unit.sin;
        speeds.push_back(s.speed);
        ++count;
      }
      // Courses are averaged as vectors because they wrap: 359 and 1 average to 0, where a plain
      // mean would give 180.
      const double course =
          count == 1 ? single_sample_courses()[tenth] : norm360(std::atan2(sum_sin, sum_cos) * kRadToDeg);
      // The median keeps one bad speed reading in a second from shifting its value, as a mean
      // would.
      const double speed = count == 1 ? speeds[0] : median_in_place(speeds);
      seconds.push_back({sum_ts / static_cast<double>(count), speed, course, 0.0, boat});
    }
    diag.resampled_seconds += seconds.size();
    if (!std::is_sorted(seconds.begin(), seconds.end(),
                        [](const SwdWeightedSample& a, const SwdWeightedSample& b) { return a.ts < b.ts; })) {
      std::stable_sort(seconds.begin(), seconds.end(),
                       [](const SwdWeightedSample& a, const SwdWeightedSample& b) { return a.ts < b.ts; });
    }

    // Speed fences from the boat's quartiles.
    speeds.clear();
    // The quantiles reorder their list, so they work on a copy of the speeds and the time order of
    // the seconds is kept for the turning test.
    for (const auto& s : seconds) speeds.push_back(s.speed);
    const double q25 = quantile_in_place(speeds, 0.25);
    const double q75 = quantile_in_place(speeds, 0.75);
    // For a boat at a steady 6 kn the quartiles coincide; without the floor both fences would sit
    // at 6 and reject every small change. The floor of 0.5 puts them at 4.5 and 7.5.
    const double spread = std::max(q75 - q25, kFenceSpreadFloorKn);
    const double lower = std::max(q25 - kFenceSpreadFactor * spread, 0.0);
    const double upper = q75 + kFenceSpreadFactor * spread;

    const std::size_t m = seconds.size();
    kept.assign(m, 0);
    std::size_t kept_count = 0;
    for (std::size_t j = 0; j < m; ++j) {
      const SwdWeightedSample& s = seconds[j];
      if (s.speed < lower || s.speed > upper) {
        ++diag.speed_outliers;
        continue;
      }
      // The first and last second have a neighbour on one side only and skip the turning test.
      if (j > 0 && j + 1 < m) {
        // The neighbours are taken from all resampled seconds, rejected ones included, so a
        // second's fate does not depend on what was dropped before it.
        const SwdWeightedSample& prev = seconds[j - 1];
        const SwdWeightedSample& next = seconds[j + 1];
        const double span = (next.ts - prev.ts) / 1000.0;
        // Across a gap of more than 2.5 s on either side the rate would say little about this
        // second, so it is kept. Otherwise a change of 20 degrees over 2 s is 10 per second, above
        // the limit of 6.
        if ((s.ts - prev.ts) / 1000.0 <= kTurnNeighbourMaxSec && (next.ts - s.ts) / 1000.0 <= kTurnNeighbourMaxSec &&
            span > 0 && std::fabs(wrap180(next.course - prev.course)) / span > kEstimationTurnRateDegPerSec) {
          ++diag.turning_samples;
          continue;
        }
      }
      kept[j] = 1;
      ++kept_count;
    }
    // A boat with nothing left is not counted as retained; this test also ends its turn before any
    // weight is worked out.
    if (kept_count == 0) continue;
    ++diag.retained_boats;
    // Each boat weighs at most 1 however long it sailed. With 60 seconds kept each weighs 1/60,
    // and with 15 each weighs 1/30, so that boat counts only half.
    const double weight = 1.0 / std::max(static_cast<double>(kept_count), kMinBoatWeightDivisor);
    for (std::size_t j = 0; j < m; ++j) {
      if (!kept[j]) continue;
      SwdWeightedSample s = seconds[j];
      s.weight = weight;
      out.samples.push_back(s);
    }
  }
  diag.retained_samples = out.samples.size();
  return out;
}

SwdSpeedBins compute_swd_speed_bins(std::span<const SwdWeightedSample> samples) {
  SwdSpeedBins bins;
  // No samples leave the bins at their defaults; front() below needs at least one.
  if (samples.empty()) return bins;
  double lo = samples.front().speed, hi = lo;
  for (const auto& s : samples) {
    if (total_order_less(s.speed, lo)) lo = s.speed;
    if (total_order_less(hi, s.speed)) hi = s.speed;
  }
  bins.speed_min_kn = lo;
  bins.speed_max_kn = hi;
  const double range = std::max(hi - lo, 0.0);
  // The width is chosen in quarter knots so that about 24 bins cover the range, within 0.5 and 2
  // kn. A range of 10 kn gives 10 / 23 * 4 = 1.74, rounded to 2, so 0.5 kn and 21 bins.
  bins.speed_bin_width_kn = std::clamp(std::round(range / 23.0 * 4.0) * 0.25, 0.5, 2.0);
  // The cap can leave the fastest speeds beyond the last bin; build_swd_histogram then puts them
  // into that bin.
  bins.speed_bin_count = std::min<std::uint64_t>(
      saturating_u64(std::floor(range / bins.speed_bin_width_kn)) + 1, 24);
  return bins;
}

SwdHistogram build_swd_histogram(std::span<const SwdWeightedSample> samples, const SwdSpeedBins& bins) {
  SwdHistogram out;
  // At least one bin is made even for default bins, so bin_count - 1 below cannot wrap.
  const std::size_t bin_count = static_cast<std::size_t>(std::max<std::uint64_t>(bins.speed_bin_count, 1));
  out.cells.assign(bin_count * 360, 0.0);
  // The caller's samples are copied because their weights are replaced; out.samples is the list
  // that agrees with the cells.
  out.samples.assign(samples.begin(), samples.end());

  // Per-boat counts of this list: boats sorted once and counted, each sample's found by binary search
  // among the distinct boats (a log's samples are one boat's).
  std::vector<std::int32_t> boats;
  boats.reserve(samples.size());
  for (const auto& s : samples) boats.push_back(s.boat);
  if (!std::is_sorted(boats.begin(), boats.end())) std::sort(boats.begin(), boats.end());
  std::vector<std::pair<std::int32_t, double>> boat_weights;
  for (std::size_t i = 0; i < boats.size();) {
    std::size_t j = i + 1;
    while (j < boats.size() && boats[j] == boats[i]) ++j;
    // Weights follow the number of samples in this very list, not the weights they came with, so a
    // shorter list of the same boats is again held to at most 1 per boat.
    boat_weights.emplace_back(boats[i], 1.0 / std::max(static_cast<double>(j - i), kMinBoatWeightDivisor));
    i = j;
  }
  for (auto& s : out.samples) {
    const auto it = std::lower_bound(boat_weights.begin(), boat_weights.end(), s.boat,
                                     [](const auto& w, std::int32_t boat) { return w.first < boat; });
    // The search cannot miss, as the table was built from these same samples.
    s.weight = it->second;
  }

  const double last_bin = static_cast<double>(bin_count - 1);
  for (const auto& s : out.samples) {
    const double t = (s.speed - bins.speed_min_kn) / bins.speed_bin_width_kn;
    // Prepared samples are finite; anything else handed in adds no mass rather than an invalid cell.
    if (!std::isfinite(t) || !std::isfinite(s.course) || !std::isfinite(s.weight)) continue;
    const double u = std::floor(t);
    const double lo_d = std::clamp(u, 0.0, last_bin);
    const std::size_t lo = static_cast<std::size_t>(lo_d);
    const std::size_t hi = std::min(lo + 1, bin_count - 1);
    // The part above the bin goes to the next one up. The last bin has none, so everything stays
    // in it and no mass is lost.
    const double e = lo == bin_count - 1 ? 0.0 : std::clamp(t - u, 0.0, 1.0);
    const double o = norm360(s.course);
    const double fl = std::floor(o);
    const std::size_t i = static_cast<std::size_t>(fl) % 360;
    const std::size_t j = (i + 1) % 360;
    const double f = o - fl;
    // Each sample is spread over two courses and two bins. With a lowest speed of 4, a width of
    // 0.5, speed 5.2 and course 359.7, t is 2.4, so bins 2 and 3 and cells 359 and 0 receive 0.18,
    // 0.42, 0.12 and 0.28 of the weight. The shares add up to the whole weight, and spreading them
    // softens the jump at cell edges.
    const double shares[4] = {s.weight * (1 - f) * (1 - e), s.weight * f * (1 - e), s.weight * (1 - f) * e,
                              s.weight * f * e};
    const std::size_t cells[4] = {lo * 360 + i, lo * 360 + j, hi * 360 + i, hi * 360 + j};
    for (int c = 0; c < 4; ++c) {
      if (shares[c] != 0) out.cells[cells[c]] += shares[c];
    }
  }
  return out;
}

namespace {

// Cells of one bin are read about an axis in [0, 180) from the bin laid out from -180° to 540°: every
// cell read lies there without a remainder (`at[d]` is the cell at axis + d degrees).
constexpr std::size_t kCircleCells = 720;

void lay_out_circle(const double* row, double* circle) {
  // Index 180 of the circle is course 0. The reads run from axis 0 minus 168 to axis 179 plus 191,
  // which are indices 12 to 550, so they all fall inside the 720 cells.
  std::copy(row + 180, row + 360, circle);
  std::copy(row, row + 360, circle + 180);
  std::copy(row, row + 180, circle + 540);
}

// One bin's part of the score about the axis whose cell is `at`; bins are added in order, so the sums
// keep their order.
void add_bin_score(const double* at, SwdAxisScore& score) {
  for (int k = kMirrorFirst; k <= kMirrorLast; ++k) {
    const double x = at[-k];
    const double y = at[k];
    // Cells of 3 and 5 add 6 to matched and 2 to unmatched: the common part counts for both sides,
    // the rest counts as lack of symmetry.
    score.matched += 2 * std::min(x, y);
    score.unmatched += std::fabs(x - y);
  }
  // Adds the 23 cells within 11 degrees of the axis, the axis cell included. The mirrored pairs
  // start at 12, so no cell near the axis counts in both sums.
  for (int d = -kForbiddenHalfWidth; d <= kForbiddenHalfWidth; ++d) score.forbidden += at[d];
  // 22 cells about the opposite direction: the opposite cell itself is neutral.
  for (int d = 169; d <= 191; ++d) {
    if (d != 180) score.forbidden += at[d];
  }
}

// Two axes' sums side by side; the scoring runs kScoreBlockAxes axes at once.
using AxisLanes = double __attribute__((vector_size(2 * sizeof(double))));
// The block size must divide the 180 axes evenly, as the assertion checks: 18 blocks of 10 leave
// no remainder, and none is handled.
constexpr std::size_t kScoreBlockLanes = 5;
constexpr std::size_t kScoreBlockAxes = 2 * kScoreBlockLanes;
static_assert(kEstimationAxisCount % kScoreBlockAxes == 0);

AxisLanes abs_lanes(AxisLanes v) {
  using Bits = std::uint64_t __attribute__((vector_size(2 * sizeof(std::uint64_t))));
  // Clearing the sign bit gives the same result as std::fabs for every value, negative zero
  // included, which keeps these sums equal to those of score_swd_axis.
  constexpr std::uint64_t kMagnitude = ~(std::uint64_t{1} << 63);
  const Bits magnitude = {kMagnitude, kMagnitude};
  return reinterpret_cast<AxisLanes>(reinterpret_cast<Bits>(v) & magnitude);
}

void finish_score(SwdAxisScore& score) {
  // Matched 10, unmatched 4 and forbidden 1 score 10 - 1.4 - 1.5 = 7.1. The score can go below
  // zero when most of the mass lies close to the axis.
  score.score = score.matched - kUnmatchedPenalty * score.unmatched - kForbiddenPenalty * score.forbidden;
}

}  // namespace

// Scores one axis of any value, rounded to a whole degree. It must stay in step with
// score_swd_axes, which promises the same sums: a change to the pairs, the forbidden cells or the
// order of adding belongs in both.
SwdAxisScore score_swd_axis(std::span<const double> histogram, const SwdSpeedBins& bins, double axis_deg) {
  SwdAxisScore score;
  const int a = whole_axis(axis_deg);
  const std::size_t bin_count = histogram.size() / 360;
  (void)bins;
  std::array<double, kCircleCells> circle;
  for (std::size_t b = 0; b < bin_count; ++b) {
    lay_out_circle(histogram.data() + b * 360, circle.data());
    add_bin_score(circle.data() + 180 + a, score);
  }
  finish_score(score);
  return score;
}

void score_swd_axes(std::span<const double> histogram, const SwdSpeedBins& bins, std::span<SwdAxisScore> scores) {
  // The number of bins follows from the histogram's size, so the cells must come as full rows of
  // 360.
  const std::size_t bin_count = histogram.size() / 360;
  (void)bins;
  // The axes run innermost, each with sums of its own: an axis still adds bin after bin and pair after
  // pair as score_swd_axis does, so the sums are the same to the bit, and the loops run over
  // contiguous cells. An empty bin adds only zeros, which leave every sum as it is, and is passed over.
  std::array<double, kEstimationAxisCount> matched{}, unmatched{}, forbidden{};
  std::array<double, kCircleCells> circle;
  for (std::size_t b = 0; b < bin_count; ++b) {
    const double* row = histogram.data() + b * 360;
    if (std::all_of(row, row + 360, [](double c) { return c == 0; })) continue;
    lay_out_circle(row, circle.data());
    const double* at = circle.data() + 180;
    // A block of axes at a time, its sums held in registers across all the pairs.
    for (std::size_t a0 = 0; a0 < kEstimationAxisCount; a0 += kScoreBlockAxes) {
      AxisLanes m[kScoreBlockLanes], u[kScoreBlockLanes];
      // The sums of the earlier bins are loaded, added to and stored back, so they build up across
      // bins. Copying with memcpy asks for no vector alignment of the arrays.
      std::memcpy(m, matched.data() + a0, sizeof m);
      std::memcpy(u, unmatched.data() + a0, sizeof u);
      for (int k = kMirrorFirst; k <= kMirrorLast; ++k) {
        // For a fixed k the cells of neighbouring axes are neighbours in memory: below[i] and
        // above[i] are the mirrored pair of axis a0 + i, so one load serves two axes.
        const double* below = at + a0 - k;
        const double* above = at + a0 + k;
#pragma GCC unroll 5
        for (std::size_t j = 0; j < kScoreBlockLanes; ++j) {
          AxisLanes x, y;
          std::memcpy(&x, below + 2 * j, sizeof x);
          std::memcpy(&y, above + 2 * j, sizeof y);
          // std::min(x, y) and std::fabs(x - y) lane by lane.
          m[j] += 2 * (y < x ? y : x);
          u[j] += abs_lanes(x - y);
        }
      }
      std::memcpy(matched.data() + a0, m, sizeof m);
      std::memcpy(unmatched.data() + a0, u, sizeof u);
    }
    for (int d = -kForbiddenHalfWidth; d <= kForbiddenHalfWidth; ++d) {
      for (std::size_t a = 0; a < kEstimationAxisCount; ++a) forbidden[a] += at[d + static_cast<int>(a)];
    }
    for (int d = 169; d <= 191; ++d) {
      if (d == 180) continue;
      for (std::size_t a = 0; a < kEstimationAxisCount; ++a) forbidden[a] += at[d + static_cast<int>(a)];
    }
  }
  for (std::size_t a = 0; a < scores.size(); ++a) {
    // The span may be of any length: a shorter one receives the first axes, and a longer one
    // repeats them from axis 0.
    const std::size_t axis = a % kEstimationAxisCount;
    SwdAxisScore score;
    score.matched = matched[axis];
    score.unmatched = unmatched[axis];
    score.forbidden = forbidden[axis];
    finish_score(score);
    scores[a] = score;
  }
}

SwdBilateralEvidence measure_swd_bilateral_evidence(std::span<const SwdWeightedSample> samples,
                                                    std::span<const double> histogram,
                                                    const SwdSpeedBins& bins, double axis_deg) {
  (void)bins;
  // Shows whether both sides of the axis were sailed at all, which a good symmetry score alone
  // does not prove. Counts and weights come from the samples, the shared speed bins from the
  // histogram.
  SwdBilateralEvidence ev;
  for (const auto& s : samples) {
    const double side = wrap180(s.course - axis_deg);
    const double mag = std::fabs(side);
    // Uses the same band as the mirrored pairs: with the axis at 40, a course of 50 is only 10 off
    // and is ignored, 85 counts as positive and 355 as negative.
    if (mag < kMirrorFirst || mag > kMirrorLast) continue;
    if (side > 0) {
      ++ev.positive_count;
      ev.positive_weight += s.weight;
    } else {
      ++ev.negative_count;
      ev.negative_weight += s.weight;
    }
  }
  // The axis may round up to 180, and centre plus or minus l may leave the circle; cell() folds
  // both.
  const int centre = static_cast<int>(saturating_i64(std::round(axis_deg)) % 360);
  const std::size_t bin_count = histogram.size() / 360;
  for (std::size_t b = 0; b < bin_count; ++b) {
    double plus = 0, minus = 0;
    for (int l = kMirrorFirst; l <= kMirrorLast; ++l) {
      plus += cell(histogram, b, centre + l);
      minus += cell(histogram, b, centre - l);
    }
    // A speed bin counts only when it has mass on both sides, so one tack sailed slowly and the
    // other fast may share none. The small threshold ignores rounding remains.
    if (plus > 1e-9 && minus > 1e-9) ++ev.bilateral_speed_bins;
  }
  const double total = ev.positive_weight + ev.negative_weight;
  // All conditions must hold: at least 8 samples on each side, at least a tenth of the weight on
  // each side, and one speed bin common to both.
  ev.sufficient = ev.positive_count > kMinSideCount && ev.negative_count > kMinSideCount && total > 0 &&
                  ev.positive_weight >= kMinSideWeightShare * total &&
                  ev.negative_weight >= kMinSideWeightShare * total && ev.bilateral_speed_bins > 0;
  return ev;
}

std::optional<double> weighted_median_speed(std::span<const SwdWeightedSample> samples) {
  // Speeds as their total-order keys: the sort makes the same comparisons as by total_order_less, so
  // equal speeds end in the same order and the running sum is the same; the key gives the speed back.
  std::vector<std::pair<std::int64_t, double>> pairs;
  pairs.reserve(samples.size());
  for (const auto& s : samples) {
    // Speeds that are not finite and weights of zero or less are left out; if nothing remains, the
    // total stays zero and no median is given.
    if (std::isfinite(s.speed) && s.weight > 0) pairs.emplace_back(total_order_key(s.speed), s.weight);
  }
  auto speed_of = [](std::int64_t key) {
    // The mask is built from the sign bit alone: zero for a non-negative key, the lower 63 bits
    // for a negative one. The xor leaves the sign bit in place, so the same step that made the key
    // also undoes it.
    const std::int64_t bits = key ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(key >> 63) >> 1);
    double speed;
    std::memcpy(&speed, &bits, sizeof speed);
    return speed;
  };
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Equal weights (one boat's samples) give the same running sums in any order: the median is then the
  // speed at the rank where the sum reaches half, found by selection instead of a sort.
  const bool equal_weights = std::all_of(pairs.begin(), pairs.end(), [&](const auto& p) {
    return std::bit_cast<std::uint64_t>(p.second) == std::bit_cast<std::uint64_t>(pairs.front().second);
  });
  if (equal_weights && !pairs.empty()) {
    const double w = pairs.front().second;
    double total = 0;
    // The total is added up step by step and not multiplied, so that it rounds just as the sum in
    // the general path does.
    for (std::size_t i = 0; i < pairs.size(); ++i) total += w;
    if (!(total > 0)) return std::nullopt;
    const double half = total / 2;
    double running = 0;
    std::size_t rank = pairs.size() - 1;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      running += w;
      // Four samples of 0.25 total 1, and the running sum reaches 0.5 at rank 1. An even count
      // therefore gives the lower of the two middle speeds, not their mean.
      if (running >= half) {
        rank = i;
        break;
      }
    }
    const auto at = pairs.begin() + static_cast<std::ptrdiff_t>(rank);
    std::nth_element(pairs.begin(), at, pairs.end(), by_key);
    return speed_of(at->first);
  }
  std::sort(pairs.begin(), pairs.end(), by_key);
  double total = 0;
  for (const auto& p : pairs) total += p.second;
  if (!(total > 0)) return std::nullopt;
  const double half = total / 2;
  double running = 0;
  for (const auto& p : pairs) {
    running += p.second;
    // The first speed at which the running weight reaches half is the median, so the result is a
    // speed that occurs in the samples.
    if (running >= half) return speed_of(p.first);
  }
  return speed_of(pairs.back().first);
}

BrightwakeSwdRecommendation build_unavailable_swd_recommendation(bool has_axis, double axis_deg,
                                                                 SwdEstimationDiagnostics diagnostics) {
  BrightwakeSwdRecommendation rec;
  if (has_axis) rec.axis_deg = axis_deg;
  // The confidence is read from the diagnostics before they are moved away two lines below. The
  // direction is left unset, which is how callers such as resolve_saved_wind tell that there is no
  // estimate.
  rec.confidence = diagnostics.confidence;
  rec.orientation_source = "unavailable";
  rec.diagnostics = std::move(diagnostics);
  return rec;
}

BrightwakeSwdRecommendation recommend_swd(std::span<const SwdSample> samples,
                                          std::span<const SwdHeelSample> heel_samples,
                                          bool has_anchor, double anchor_deg) {
  SwdPreparedSamples prepared = prepare_swd_samples(samples);
  SwdEstimationDiagnostics diag = std::move(prepared.diagnostics);
  // Counts retained seconds, not raw samples: 100 readings within 10 s leave at most 10 for one
  // boat and stop here.
  if (prepared.samples.size() < kMinRetainedSamples) {
    diag.reason = "too_few_samples";
    diag.window_samples = prepared.samples.size();
    return build_unavailable_swd_recommendation(false, 0, std::move(diag));
  }

  const SwdSpeedBins bins = compute_swd_speed_bins(prepared.samples);
  const SwdHistogram hist = build_swd_histogram(prepared.samples, bins);
  diag.window_samples = hist.samples.size();
  diag.speed_bin_width_kn = bins.speed_bin_width_kn;
  diag.speed_bin_count = bins.speed_bin_count;
  diag.speed_min_kn = bins.speed_min_kn;
  diag.speed_max_kn = bins.speed_max_kn;

  // Axis search over the 180 whole-degree axes.
  std::array<SwdAxisScore, kEstimationAxisCount> scores;
  score_swd_axes(hist.cells, bins, scores);
  std::size_t m = 0;
  for (std::size_t a = 1; a < kEstimationAxisCount; ++a) {
    // A tie keeps the lower axis, so the result does not vary between runs.
    if (scores[a].score > scores[m].score) m = a;
  }
  const double best = scores[m].score;
  std::array<std::size_t, kEstimationAxisCount> every_axis;
  for (std::size_t a = 0; a < kEstimationAxisCount; ++a) every_axis[a] = a;
  const double runner_up = swd_runner_up_score(scores, m, every_axis);
  // The unrounded axis serves all the later steps; only the reported value is rounded to a tenth.
  const double axis = refine_swd_axis(scores, m);

  const SwdBilateralEvidence ev = measure_swd_bilateral_evidence(hist.samples, hist.cells, bins, axis);
  double total_weight = 0;
  for (const auto& s : hist.samples) total_weight += s.weight;
  const double confidence = swd_confidence(total_weight, scores[m].matched, best, runner_up, ev.positive_weight,
                                           ev.negative_weight);
  diag.positive_count = ev.positive_count;
  diag.negative_count = ev.negative_count;
  diag.positive_weight = ev.positive_weight;
  diag.negative_weight = ev.negative_weight;
  diag.bilateral_speed_bins = ev.bilateral_speed_bins;
  diag.matched_mass = scores[m].matched;
  diag.unmatched_mass = scores[m].unmatched;
  diag.forbidden_mass = scores[m].forbidden;
  diag.best_score = best;
  diag.score_margin = std::max(best - runner_up, 0.0);
  diag.confidence = confidence;
  const double axis_deg = round1(norm360(axis));
  // The diagnostics are filled in before this test, so a refusal still reports the axis, the
  // scores and the confidence.
  if (!ev.sufficient) {
    diag.reason = "insufficient_bilateral_evidence";
    return build_unavailable_swd_recommendation(true, axis_deg, std::move(diag));
  }

  // Orientation by the speed of the two halves, else the anchor, else the axis itself.
  std::vector<SwdWeightedSample> first_half, opposite_half;
  double first_weight = 0, opposite_weight = 0;
  for (const auto& s : hist.samples) {
    // Splits the circle at right angles to the axis. The first half is centred on the axis itself,
    // the other on its opposite, and a course exactly 90 degrees off goes to the first.
    if (std::fabs(wrap180(s.course - axis)) <= 90) {
      first_half.push_back(s);
      first_weight += s.weight;
    } else {
      opposite_half.push_back(s);
      opposite_weight += s.weight;
    }
  }
  const auto first_median = weighted_median_speed(first_half);
  const auto opposite_median = weighted_median_speed(opposite_half);
  diag.orientation_first_median_kn = first_median;
  diag.orientation_opposite_median_kn = opposite_median;
  diag.orientation_first_weight = first_weight;
  diag.orientation_opposite_weight = opposite_weight;
  const double halves_total = first_weight + opposite_weight;
  // If one half has less than a fifth of the weight, its median rests on too little to compare.
  // Weights of 0.15 and 0.85 are unbalanced, so the speed rule is passed over.
  const bool unbalanced = !(halves_total > 0) || first_weight < kHalfBalanceShare * halves_total ||
                          opposite_weight < kHalfBalanceShare * halves_total;

  double swd = axis;
  std::string source;
  if (first_median && opposite_median && !unbalanced &&
      std::fabs(*first_median - *opposite_median) >= std::max(0.05 * std::min(*first_median, *opposite_median), 0.5)) {
    // The wind comes from the slower half.
    swd = *first_median < *opposite_median ? axis : axis + 180;
    source = "speed_halves";
  } else if (has_anchor && std::isfinite(anchor_deg)) {
    const double v = norm360(axis), w = norm360(axis + 180);
    // Of the two directions the one nearer the anchor wins: axis 30 offers 30 and 210, and an
    // anchor of 200 picks 210. An equal distance keeps the axis.
    swd = std::fabs(wrap180(w - anchor_deg)) < std::fabs(wrap180(v - anchor_deg)) ? w : v;
    source = "anchor";
  } else {
    swd = axis;
    source = "ambiguous_default";
  }

  // Heel evidence overrides the orientation when it is strong.
  const std::vector<HeelGroup> heel_groups = group_heel_samples(heel_samples);
  double agree = 0, disagree = 0;
  double cells[2][2] = {{0, 0}, {0, 0}};  // [side positive?][disagree?]
  for (const auto& s : hist.samples) {
    const double side = wrap180(axis - s.course);
    const double mag = std::fabs(side);
    // Only courses from 30 to 150 degrees off the axis are used; close to the axis or its
    // opposite, a small error in the axis would swap the side.
    if (mag < 30 || mag > 150) continue;
    const auto second = floor_to_i64(s.ts / 1000.0);
    if (!second) continue;
    // Matches by boat and whole second. The resampled time is the mean of its second's samples, so
    // flooring it leads back to the same second that grouped the heel.
    const HeelGroup* g = find_heel_group(heel_groups, s.boat, *second);
    if (!g) continue;
    const double x = g->median;
    if (std::fabs(x) < kMinHeelDeg) continue;
    // Turns the sign so that both sides can be judged alike. With the course 45 degrees below the
    // axis, side is +45; a heel of -10 gives xs = 10, which agrees with the axis under the leeward
    // policy and disagrees under windward.
    const double xs = side > 0 ? -x : x;
    const bool agrees = (g->policy == SwdHeelPolicy::leeward && xs > 0) ||
                        (g->policy == SwdHeelPolicy::windward && xs < 0);
    cells[side > 0 ? 1 : 0][agrees ? 0 : 1] += s.weight;
    (agrees ? agree : disagree) += s.weight;
    ++diag.heel_usable_seconds;
    if (side > 0) ++diag.heel_positive_count;
    else ++diag.heel_negative_count;
  }
  // The share of the weight on the stronger verdict, whichever that is, so it is at least 0.5 once
  // there is any heel evidence and 0 without it.
  diag.heel_agreement = agree + disagree > 0 ? std::max(agree, disagree) / (agree + disagree) : 0.0;
  const int majority = disagree > agree ? 1 : 0;
  auto side_holds_majority = [&](int side) {
    const double side_weight = cells[side][0] + cells[side][1];
    // Each side must support the overall verdict by itself. A sensor stuck at +5 degrees agrees on
    // one side and disagrees on the other, so it fails here even if one side carries most of the
    // weight.
    return cells[side][majority] >= kMinHeelAgreement * side_weight;
  };
  if (diag.heel_usable_seconds >= kMinHeelSeconds && diag.heel_positive_count >= kMinHeelSideCount &&
      diag.heel_negative_count >= kMinHeelSideCount && diag.heel_agreement >= kMinHeelAgreement &&
      side_holds_majority(0) && side_holds_majority(1)) {
    // A majority that disagrees means that the wind comes from the opposite end of the axis. This
    // replaces whatever the speed halves or the anchor chose, and the source changes with it; the
    // confidence stays as it was.
    swd = majority == 1 ? axis + 180 : axis;
    source = "heel";
  }

  diag.reason = "ok";
  BrightwakeSwdRecommendation rec;
  // The direction may be axis + 180 and is folded back into one turn: an axis of 179.7 turned
  // round gives 359.7.
  rec.swd_deg = round1(norm360(swd));
  rec.axis_deg = axis_deg;
  rec.confidence = confidence;
  rec.orientation_source = std::move(source);
  rec.diagnostics = std::move(diag);
  return rec;
}

const json::RecordSpec& SwdEstimationDiagnostics::json_record() {
  using json::field;
  using D = SwdEstimationDiagnostics;
  // Built on the first call and shared afterwards. The keys are the stored form of the
  // diagnostics, so renaming one changes what readers of saved metadata find. Of these fields only
  // sourceFingerprint is marked to be left out when absent.
  static const json::RecordSpec record_spec(
      "SwdEstimationDiagnostics",
      {
          field("reason", &D::reason),
          field("inputSamples", &D::input_samples),
          field("invalidSamples", &D::invalid_samples),
          field("resampledSeconds", &D::resampled_seconds),
          field("speedOutliers", &D::speed_outliers),
          field("turningSamples", &D::turning_samples),
          field("retainedSamples", &D::retained_samples),
          field("retainedBoats", &D::retained_boats),
          field("windowSamples", &D::window_samples),
          field("speedBinWidthKn", &D::speed_bin_width_kn),
          field("speedBinCount", &D::speed_bin_count),
          field("speedMinKn", &D::speed_min_kn),
          field("speedMaxKn", &D::speed_max_kn),
          field("positiveCount", &D::positive_count),
          field("negativeCount", &D::negative_count),
          field("positiveWeight", &D::positive_weight),
          field("negativeWeight", &D::negative_weight),
          field("bilateralSpeedBins", &D::bilateral_speed_bins),
          field("matchedMass", &D::matched_mass),
          field("unmatchedMass", &D::unmatched_mass),
          field("forbiddenMass", &D::forbidden_mass),
          field("bestScore", &D::best_score),
          field("scoreMargin", &D::score_margin),
          field("confidence", &D::confidence),
          field("heelUsableSeconds", &D::heel_usable_seconds),
          field("heelPositiveCount", &D::heel_positive_count),
          field("heelNegativeCount", &D::heel_negative_count),
          field("heelAgreement", &D::heel_agreement),
          field("sourceFingerprint", &D::source_fingerprint).omit_when_absent(),
          field("orientationFirstMedianKn", &D::orientation_first_median_kn),
          field("orientationOppositeMedianKn", &D::orientation_opposite_median_kn),
          field("orientationFirstWeight", &D::orientation_first_weight),
          field("orientationOppositeWeight", &D::orientation_opposite_weight),
      });
  return record_spec;
}

const json::RecordSpec& BrightwakeSwdRecommendation::json_record() {
  using json::field;
  using R = BrightwakeSwdRecommendation;
  // The diagnostics are nested under their own key here, while resolve_saved_wind stores them
  // without this outer record.
  static const json::RecordSpec record_spec("BrightwakeSwdRecommendation",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("swdDeg", &R::swd_deg),
                                                field("axisDeg", &R::axis_deg),
                                                field("confidence", &R::confidence),
                                                field("orientationSource", &R::orientation_source),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

json::Value serialize_swd_estimation_diagnostics(const SwdEstimationDiagnostics& diagnostics) {
  // Goes through the record spec above, so a new diagnostics member appears in the output only
  // once it has a field there.
  return json::contract_to_value(diagnostics);
}

}  // namespace bw::core

// Steady windows, runs, sectors and tack symmetry of the compass window. Every threshold is a fixed
// constant: the window is a diagnostic, not a calibration.
#include "brightwake/core/windows/compass/compass_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// A window closes once a sample lies this far after its first; shorter or sparser ones are no evidence.
constexpr double kSteadyWindowMs = 30000.0;
// With only two rows, one long gap between consecutive rows could pass as full coverage; a third
// forces at least one reading inside the window.
constexpr std::size_t kSteadyWindowMinSamples = 3;
// Share of a window's span its consecutive rows must cover.
constexpr double kSteadyWindowCoverage = 0.9;
// Steadiness: speed variation and the spreads of wind, COG and heading.
constexpr double kMaxSpeedVariation = 0.15;
constexpr double kMaxSpreadDeg = 5.0;
// Two steady windows join one run unless separated by more than these.
constexpr double kMaxMergeGapMs = 3000.0;
constexpr double kMaxMergeJumpDeg = 10.0;
// Runs paired across tacks: the upwind band, and the largest angle, time and relative speed gaps.
constexpr double kPairMinWindAngleDeg = 25.0;
constexpr double kPairMaxWindAngleDeg = 70.0;
constexpr double kPairMaxAngleGapDeg = 10.0;
constexpr double kPairMaxMidpointGapMs = 600000.0;
constexpr double kPairMaxRelativeSpeedGap = 0.2;
// Cost of a candidate pair per degree, per millisecond and per relative speed gap.
constexpr double kPairCostPerDeg = 1000.0;
// The midpoint gap enters the cost unscaled, so 1 degree of angle gap weighs as much as 1 s
// between midpoints, and a relative speed gap of 0.1 as much as 6 s.
constexpr double kPairCostPerRelativeSpeed = 60000.0;
// The verdict: pairs needed, common component above, sign agreement at least.
constexpr std::uint64_t kMinPairs = 3;
constexpr double kAsymmetryDeg = 5.0;
// With three pairs all must agree, since 2 of 3 is 0.67; with four, 3 of 4 is just enough.
constexpr double kMinSignAgreement = 0.75;
// Floor of every divisor.
constexpr double kDivisorFloor = std::numeric_limits<double>::epsilon();

// Weighted sine and cosine sums, because directions can't be averaged as plain numbers: 350 and 10
// with equal weights must give north, not 180.
struct UnitSums {
  double sin = 0;
  double cos = 0;
  double weight = 0;
  void add(double s, double c, double w) {
    sin += w * s;
    cos += w * c;
    weight += w;
  }
  // [0, 360)
  double mean() const {
    // The division leaves the angle unchanged and the floor only avoids dividing by zero. Sums
    // without weight yield 0, which looks like a real direction, so callers have to check for
    // weight or wind themselves.
    const double d = std::max(weight, kDivisorFloor);
    return norm360(std::atan2(sin / d, cos / d) * kRadToDeg);
  }
};

// Negative and positive results are the two sides of the wind: COG 320 with wind 0 gives -40, COG
// 40 gives 40. Meaningful only for a sample with has_wind set, as wind_deg is not filled in
// otherwise.
double signed_wind_angle(const CompassSample& s) { return wrap180_shift180(s.cog_deg - s.wind_deg); }

void add_heading_minus_cog(UnitSums& sums, const CompassSample& s) {
  sums.add(s.difference_sin, s.difference_cos, s.weight);
}

void add_wind_angle(UnitSums& sums, const CompassSample& s) { sums.add(s.wind_angle_sin, s.wind_angle_cos, s.weight); }

// norm360 keeps the quotient from going negative before the unsigned cast, and the clamp keeps a
// quotient rounded up to the sector count from indexing past the last sector.
std::uint64_t sector_of(double heading_deg) {
  return std::min<std::uint64_t>(kCompassSectorCount - 1, static_cast<std::uint64_t>(norm360(heading_deg) / kCompassSectorDeg));
}

// Weighted spread of the angles around their weighted circular mean.
struct SpreadSums {
  // Has to hold the same samples and weights that are later passed to spread(), which takes both
  // its mean and its divisor from here.
  UnitSums unit;
  template <class Angle>
  double spread(std::span<const CompassSample> w, Angle angle) const {
    const double mean = unit.mean();
    double sum = 0;
    for (const CompassSample& s : w) {
      // The deviation is wrapped so that 359 against a mean of 1 counts as 2 degrees, not 358.
      const double d = wrap180_shift180(angle(s) - mean);
      sum += s.weight * (d * d);
    }
    return std::sqrt(sum / std::max(unit.weight, kDivisorFloor));
  }
};

// Needs the weights that close_steady_window has just set, with total_weight as their sum. The
// last sample weighs 0, so it does not move the means or spreads, yet its wind side still counts
// in the check below.
bool steady(std::span<const CompassSample> w, double total_weight) {
  double speed_sum = 0;
  SpreadSums cog, heading, wind;
  bool below = false, above = false, winded = false;
  for (const CompassSample& s : w) {
    speed_sum += s.weight * s.sog_kn;
    cog.unit.add(s.cog_sin, s.cog_cos, s.weight);
    heading.unit.add(s.heading_sin, s.heading_cos, s.weight);
    if (!s.has_wind) continue;
    winded = true;
    wind.unit.add(s.wind_sin, s.wind_cos, s.weight);
    const double a = signed_wind_angle(s);
    // An angle of exactly 0 belongs to neither side and so never causes a rejection by itself.
    below |= a < 0;
    above |= a > 0;
  }
  // A window with samples on both sides of the wind holds a change of tack or a wind shift across
  // the course, and is refused however small the angles or weights are.
  if (below && above) return false;
  const double mean_speed = speed_sum / std::max(total_weight, kDivisorFloor);
  double speed_var = 0;
  for (const CompassSample& s : w) {
    const double d = s.sog_kn - mean_speed;
    speed_var += s.weight * (d * d);
  }
  // Deviation relative to the mean speed: 1 kn around a mean of 6 kn is 0.167 and fails, the same
  // 1 kn around 8 kn is 0.125 and passes. If every speed is 0 the numerator is 0 too, so the floor
  // makes the ratio 0.
  const double cv = std::sqrt(speed_var / std::max(total_weight, kDivisorFloor)) / std::max(mean_speed, kDivisorFloor);
  if (cv > kMaxSpeedVariation) return false;
  if (cog.spread(w, [](const CompassSample& s) { return s.cog_deg; }) > kMaxSpreadDeg) return false;
  if (heading.spread(w, [](const CompassSample& s) { return s.heading_deg; }) > kMaxSpreadDeg) return false;
  // Only the samples with a wind direction have a say in its spread.
  if (winded) {
    // SpreadSums::spread would visit the windless samples as well, so the same sum is written out
    // here with them skipped; the divisor is likewise the weight of the samples with wind alone.
    const double mean = wind.unit.mean();
    double sum = 0;
    for (const CompassSample& s : w) {
      if (!s.has_wind) continue;
      const double d = wrap180_shift180(s.wind_deg - mean);
      sum += s.weight * (d * d);
    }
    if (std::sqrt(sum / std::max(wind.unit.weight, kDivisorFloor)) > kMaxSpreadDeg) return false;
  }
  return true;
}

}  // namespace

const json::RecordSpec& CompassRunSummary::json_record() {
  using R = CompassRunSummary;
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. The quoted names are the JSON keys; renaming a member leaves them as they are.
  static const json::RecordSpec record_spec("CompassRunSummary", {
                                                                     field("id", &R::id),
                                                                     field("startMs", &R::start_ms).null_as_nan(),
                                                                     field("endMs", &R::end_ms).null_as_nan(),
                                                                     field("acceptedSeconds", &R::accepted_seconds).null_as_nan(),
                                                                     field("speedKn", &R::speed_kn).null_as_nan(),
                                                                     field("cogDeg", &R::cog_deg).null_as_nan(),
                                                                     field("headingDeg", &R::heading_deg).null_as_nan(),
                                                                     field("differenceDeg", &R::difference_deg).null_as_nan(),
                                                                     field("absoluteWindAngleDeg", &R::absolute_wind_angle_deg),
                                                                     field("tack", &R::tack),
                                                                     field("sectorIndex", &R::sector_index),
                                                                     field("sectorIndices", &R::sector_indices),
                                                                 });
  return record_spec;
}

const json::RecordSpec& CompassSector::json_record() {
  using R = CompassSector;
  static const json::RecordSpec record_spec("CompassSector", {
                                                                 field("index", &R::index),
                                                                 field("startDeg", &R::start_deg),
                                                                 field("endDeg", &R::end_deg),
                                                                 field("medianDifferenceDeg", &R::median_difference_deg),
                                                                 field("spreadDeg", &R::spread_deg),
                                                                 field("acceptedMinutes", &R::accepted_minutes).null_as_nan(),
                                                                 field("runCount", &R::run_count),
                                                             });
  return record_spec;
}

const json::RecordSpec& TackSymmetry::json_record() {
  using R = TackSymmetry;
  static const json::RecordSpec record_spec("TackSymmetry", {
                                                                field("commonComponentDeg", &R::common_component_deg),
                                                                field("signAgreement", &R::sign_agreement),
                                                                field("pairCount", &R::pair_count),
                                                            });
  return record_spec;
}

// Computes the sine and cosine once, so that one wind can be handed to several samples without
// repeating the trigonometry.
CompassWind compass_wind(double deg) { return {deg, std::sin(deg * kDegToRad), std::cos(deg * kDegToRad)}; }

CompassSample make_compass_sample(std::optional<double> wind_deg, std::uint64_t row, double ts, double cog_deg,
                                  double heading_deg, double sog_kn) {
  // The local optional outlives the call below, and the pointer overload copies the values out
  // instead of keeping the pointer.
  const std::optional<CompassWind> wind = wind_deg ? std::optional<CompassWind>(compass_wind(*wind_deg)) : std::nullopt;
  return make_compass_sample(wind ? &*wind : nullptr, row, ts, cog_deg, heading_deg, sog_kn);
}

// Caches the sines and cosines that the window, run and sector sums use later. The weight is not
// set here: it depends on the next row and is assigned when the window closes.
CompassSample make_compass_sample(const CompassWind* wind, std::uint64_t row, double ts, double cog_deg,
                                  double heading_deg, double sog_kn) {
  CompassSample s;
  s.has_wind = wind != nullptr;
  s.row = row;
  s.ts = ts;
  s.cog_deg = cog_deg;
  s.heading_deg = heading_deg;
  s.sog_kn = sog_kn;
  s.cog_sin = std::sin(cog_deg * kDegToRad);
  s.cog_cos = std::cos(cog_deg * kDegToRad);
  s.heading_sin = std::sin(heading_deg * kDegToRad);
  s.heading_cos = std::cos(heading_deg * kDegToRad);
  // Positive when the heading lies clockwise of the COG: heading 5 and COG 355 give 10.
  const double difference = wrap180_shift180(heading_deg - cog_deg) * kDegToRad;
  s.difference_sin = std::sin(difference);
  s.difference_cos = std::cos(difference);
  if (wind != nullptr) {
    // wind_deg and cog_deg must both be in place before signed_wind_angle(s) reads them. Without
    // wind this whole block is skipped, so readers must test has_wind before using these fields.
    s.wind_deg = wind->deg;
    s.wind_sin = wind->sin;
    s.wind_cos = wind->cos;
    const double wind_angle = signed_wind_angle(s) * kDegToRad;
    s.wind_angle_sin = std::sin(wind_angle);
    s.wind_angle_cos = std::cos(wind_angle);
  }
  return s;
}

// Discards the open window and the open run without storing them. Runs already stored and the
// rejected count stay, so break_window has to come first if the open run is to be kept.
void CompassRunBuilder::begin_range() {
  window_.clear();
  current_.clear();
}

// Expects samples in time order. With rows at 0, 10, 20 and 30 s, the last one closes the window 0
// to 30 and also becomes the first sample of the next.
void CompassRunBuilder::add_window_sample(const CompassSample& sample) {
  if (!window_.empty() && sample.ts - window_.front().ts >= kSteadyWindowMs) {
    // Consecutive windows share their boundary sample.
    window_.push_back(sample);
    // Passing false means that a window with too few samples, such as two rows 40 s apart, is
    // dropped without being counted; an unsteady one is counted either way.
    close_steady_window(false);
  }
  window_.push_back(sample);
}

// With samples in time order, the window left open here is still short of the full span, since
// add_window_sample closes it on reaching that. It is therefore counted as rejected if it has any
// length, and the run gathered before it is stored.
void CompassRunBuilder::break_window() {
  close_steady_window(true);
  flush_current_run();
}

void CompassRunBuilder::flush_current_run() {
  if (current_.empty()) return;
  runs_.push_back(std::move(current_));
  // Puts current_ back into a known empty state after the move, which the next steady window
  // relies on to start a new run.
  current_ = {};
}

// Three outcomes: a window that is too short or has too few samples is dropped and leaves the open
// run alone, a poorly covered or unsteady one is counted and ends the run, and a steady one
// starts, extends or replaces it.
void CompassRunBuilder::close_steady_window(bool counting) {
  CompassRun w = std::move(window_);
  window_ = {};
  if (w.empty()) return;
  // The next window spans as long: one allocation instead of its growth.
  window_.reserve(w.size() + 1);
  const double span = w.back().ts - w.front().ts;
  if (w.size() < kSteadyWindowMinSamples || span < kSteadyWindowMs) {
    // After a regular close the next window holds just the shared boundary sample; its span of 0
    // keeps it from being counted as a rejected interval.
    if (counting && span > 0) ++rejected_intervals_;
    return;
  }
  double total = 0;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    // Only consecutive rows carry time: a skipped row's time is lost.
    w[i].weight = w[i + 1].row == w[i].row + 1 ? std::max(w[i + 1].ts - w[i].ts, 0.0) / 1000.0 : 0.0;
    total += w[i].weight;
  }
  // The last sample has no successor here. If it also opens the next window, its time is weighed
  // there, so nothing is counted twice.
  w.back().weight = 0;
  // A 30 s window needs 27 s covered, so a 4 s hole from a skipped row is enough to reject it. The
  // weights must be complete before steady() is called.
  if (total < kSteadyWindowCoverage * span / 1000.0 || !steady(w, total)) {
    ++rejected_intervals_;
    flush_current_run();
    return;
  }
  if (current_.empty()) {
    current_ = std::move(w);
    return;
  }
  // This refers into current_ and must not be read once current_ has been flushed, replaced or
  // shortened.
  const CompassSample& last = current_.back();
  const CompassSample& first = w.front();
  // For back-to-back steady windows both ends are the same sample, so the gap and jumps are 0 and
  // the run simply grows. The product is negative only when the wind angles have opposite signs;
  // an angle of 0 does not split the run.
  const bool new_run = first.ts - last.ts > kMaxMergeGapMs ||
                       (last.has_wind && first.has_wind && signed_wind_angle(last) * signed_wind_angle(first) < 0) ||
                       std::fabs(wrap180_shift180(first.cog_deg - last.cog_deg)) > kMaxMergeJumpDeg ||
                       std::fabs(wrap180_shift180(first.heading_deg - last.heading_deg)) > kMaxMergeJumpDeg;
  if (new_run) {
    flush_current_run();
    current_ = std::move(w);
    return;
  }
  // The shared boundary sample stays once: its copy in the new window carries the weight.
  if (last.row == first.row) current_.pop_back();
  current_.insert(current_.end(), w.begin(), w.end());
}

// The result lies in [0, 360), so a heading 5 degrees left of the COG comes out as 355; callers
// wanting a signed value must wrap it. No samples, or no weight, gives 0.
double mean_heading_minus_cog(std::span<const CompassSample> samples) {
  UnitSums sums;
  for (const CompassSample& s : samples) add_heading_minus_cog(sums, s);
  return sums.mean();
}

CompassRunSummary summarize_compass_run(std::span<const CompassSample> run, std::uint64_t id) {
  CompassRunSummary r;
  r.id = id;
  // An empty run returns with its id alone; everything else, the tack included, keeps its default.
  if (run.empty()) return r;
  r.start_ms = run.front().ts;
  r.end_ms = run.back().ts;
  double speed = 0;
  UnitSums cog, heading, difference, wind_angle;
  bool winded = false;
  std::array<bool, kCompassSectorCount> touched{};
  for (const CompassSample& s : run) {
    r.accepted_seconds += s.weight;
    speed += s.weight * s.sog_kn;
    cog.add(s.cog_sin, s.cog_cos, s.weight);
    heading.add(s.heading_sin, s.heading_cos, s.weight);
    add_heading_minus_cog(difference, s);
    if (s.has_wind) {
      winded = true;
      add_wind_angle(wind_angle, s);
    }
    // A sample without weight stands for no time, so a final sample that just crosses into another
    // sector does not mark it as visited.
    if (s.weight > 0) touched[sector_of(s.heading_deg)] = true;
  }
  // Averages over accepted time, which is less than end minus start where rows were skipped.
  r.speed_kn = speed / std::max(r.accepted_seconds, kDivisorFloor);
  r.cog_deg = cog.mean();
  r.heading_deg = heading.mean();
  r.difference_deg = wrap180_shift180(difference.mean());
  if (winded) {
    // mean() returns [0, 360), so the sign has to be restored first: 320 becomes -40, stored as 40
    // on starboard. An angle of exactly 0 falls to port.
    const double s = wrap180_shift180(wind_angle.mean());
    r.absolute_wind_angle_deg = std::fabs(s);
    r.tack = s < 0 ? "starboard" : "port";
  } else {
    r.tack = "unknown";
  }
  // This is the sector of the mean heading, while sector_indices lists in ascending order each
  // sector where the run spent weighted time.
  r.sector_index = sector_of(r.heading_deg);
  for (std::uint64_t i = 0; i < kCompassSectorCount; ++i) {
    if (touched[i]) r.sector_indices.push_back(i);
  }
  return r;
}

// Each run gives a sector one value, its own weighted mean there, so a long run has no more say in
// the median than a short one; duration shows only in the accepted minutes. A run that crosses
// sectors is split among them.
std::vector<CompassSector> build_compass_sectors(std::span<const CompassRun> runs) {
  std::vector<std::vector<double>> differences(kCompassSectorCount);
  std::vector<double> seconds(kCompassSectorCount, 0.0);
  for (const CompassRun& run : runs) {
    std::array<UnitSums, kCompassSectorCount> by_sector{};
    for (const CompassSample& s : run) {
      if (s.weight > 0) add_heading_minus_cog(by_sector[sector_of(s.heading_deg)], s);
    }
    for (std::size_t i = 0; i < kCompassSectorCount; ++i) {
      // Without this, a sector the run never visited would add a false difference of 0.
      if (by_sector[i].weight <= 0) continue;
      differences[i].push_back(wrap180_shift180(by_sector[i].mean()));
      seconds[i] += by_sector[i].weight;
    }
  }
  std::vector<CompassSector> out(kCompassSectorCount);
  for (std::size_t i = 0; i < kCompassSectorCount; ++i) {
    CompassSector& s = out[i];
    s.index = i;
    s.start_deg = static_cast<double>(i) * kCompassSectorDeg;
    s.end_deg = static_cast<double>(i + 1) * kCompassSectorDeg;
    // A sector without runs passes an empty list, so its median and spread stay unset.
    const CircularMedianSpread m = circular_median_and_spread(differences[i]);
    s.median_difference_deg = m.median;
    s.spread_deg = m.spread;
    s.accepted_minutes = seconds[i] / 60.0;
    // A run counts once in each sector it visited, so these counts can add up to more than the
    // number of runs.
    s.run_count = differences[i].size();
  }
  return out;
}

// Angles have no natural order across the wrap, so the values are first laid out around their
// circular mean and then treated as plain numbers. For 170 and -170 the mean is 180, the values
// become 170 and 190, the median is 180 and the spread 185 - 175 = 10.
CircularMedianSpread circular_median_and_spread(std::span<const double> values) {
  if (values.empty()) return {};
  double sin_sum = 0, cos_sum = 0;
  for (double v : values) {
    sin_sum += std::sin(v * kDegToRad);
    cos_sum += std::cos(v * kDegToRad);
  }
  const double m = std::atan2(sin_sum, cos_sum) * kRadToDeg;
  std::vector<double> u;
  u.reserve(values.size());
  for (double v : values) u.push_back(wrap180_shift180(v - m) + m);
  std::sort(u.begin(), u.end());
  // Interpolates between neighbouring sorted values: with four values, p = 0.25 lands at position
  // 0.75, three quarters of the way from the first to the second. A single value is its own
  // quantile, so its spread is 0.
  const auto quantile = [&](double p) {
    const double at = p * static_cast<double>(u.size() - 1);
    const auto a = static_cast<std::size_t>(std::floor(at));
    const auto b = static_cast<std::size_t>(std::ceil(at));
    return u[a] + (at - static_cast<double>(a)) * (u[b] - u[a]);
  };
  // Only the median is wrapped back; the spread is a distance between unwrapped values.
  return {wrap180_shift180(quantile(0.5)), quantile(0.75) - quantile(0.25)};
}

// Compares port and starboard runs sailed under like conditions, so that what remains after
// averaging a pair is common to both tacks. Candidates are taken cheapest first and each run is
// used at most once; this does not seek the lowest total cost.
TackSymmetry assess_tack_symmetry(std::span<const CompassRunSummary> runs) {
  struct Candidate {
    double cost;
    std::size_t port;
    std::size_t starboard;
  };
  const auto upwind = [](const CompassRunSummary& r, std::string_view tack) {
    // Both band limits are included. The test for a present angle must come before the
    // dereferences, and the loop below relies on it when it reads the angles.
    return r.tack == tack && r.absolute_wind_angle_deg && *r.absolute_wind_angle_deg >= kPairMinWindAngleDeg &&
           *r.absolute_wind_angle_deg <= kPairMaxWindAngleDeg;
  };
  std::vector<Candidate> candidates;
  for (std::size_t p = 0; p < runs.size(); ++p) {
    if (!upwind(runs[p], "port")) continue;
    for (std::size_t s = 0; s < runs.size(); ++s) {
      if (!upwind(runs[s], "starboard")) continue;
      const CompassRunSummary& a = runs[p];
      const CompassRunSummary& b = runs[s];
      const double angle_gap = std::fabs(*a.absolute_wind_angle_deg - *b.absolute_wind_angle_deg);
      const double mid_gap = std::fabs((a.start_ms + a.end_ms) / 2 - (b.start_ms + b.end_ms) / 2);
      // Relative to the faster run: 6 and 5 kn give 0.17 and may pair, 6 and 4.5 kn give 0.25 and
      // may not.
      const double speed_gap = std::fabs(a.speed_kn - b.speed_kn) / std::max(std::max(a.speed_kn, b.speed_kn), kDivisorFloor);
      if (angle_gap > kPairMaxAngleGapDeg || mid_gap > kPairMaxMidpointGapMs || speed_gap > kPairMaxRelativeSpeedGap) {
        continue;
      }
      // An angle gap of 4 degrees, midpoints 60 s apart and a speed gap of 0.1 cost 4000 + 60000 +
      // 6000 = 70000.
      candidates.push_back({angle_gap * kPairCostPerDeg + mid_gap + speed_gap * kPairCostPerRelativeSpeed, p, s});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    // strong_order ranks every double, NaN included, so the comparison stays a valid ordering for
    // std::sort. The ids settle equal costs, which keeps the pairing repeatable as long as they
    // are distinct.
    if (const auto order = std::strong_order(a.cost, b.cost); order != 0) return order < 0;
    if (runs[a.port].id != runs[b.port].id) return runs[a.port].id < runs[b.port].id;
    return runs[a.starboard].id < runs[b.starboard].id;
  });
  std::vector<bool> paired(runs.size(), false);
  std::vector<double> values;
  for (const Candidate& c : candidates) {
    if (paired[c.port] || paired[c.starboard]) continue;
    paired[c.port] = paired[c.starboard] = true;
    const double dp = runs[c.port].difference_deg;
    // The circular midpoint of the two differences: leeway flips with the tack and cancels.
    values.push_back(wrap180_shift180(dp + wrap180_shift180(runs[c.starboard].difference_deg - dp) / 2));
  }
  TackSymmetry out;
  out.pair_count = values.size();
  if (values.empty()) return out;
  // The dereference relies on the return above, as the median is set only for a non-empty list.
  const double median = *circular_median_and_spread(values).median;
  out.common_component_deg = median;
  std::uint64_t agreeing = 0;
  // Compares sign bits, so a value of +0 sides with the positive ones. Values 6, 7 and -1 have the
  // median 6 and an agreement of 2/3.
  for (double v : values) agreeing += std::signbit(v) == std::signbit(median) ? 1 : 0;
  out.sign_agreement = static_cast<double>(agreeing) / static_cast<double>(values.size());
  return out;
}

// The checks go from weakest evidence to strongest, and the first that applies decides. A large
// common component whose signs agree too rarely also ends as no_clear_inconsistency.
std::string_view compass_verdict(std::span<const CompassSector> sectors, const TackSymmetry& symmetry) {
  const bool evidence = std::any_of(sectors.begin(), sectors.end(), [](const CompassSector& s) { return s.run_count > 0; });
  if (!evidence) return "insufficient_evidence";
  if (symmetry.pair_count < kMinPairs) return "sector_evidence_only";
  const bool asymmetric = symmetry.common_component_deg && std::fabs(*symmetry.common_component_deg) > kAsymmetryDeg &&
                          symmetry.sign_agreement && *symmetry.sign_agreement >= kMinSignAgreement;
  return asymmetric ? "repeated_asymmetry" : "no_clear_inconsistency";
}

}  // namespace bw::core

// The SWD series: one axis search per window of time-ordered samples, restricted around the anchor's
// axis and oriented by it. Runs of windows that cannot hold enough samples are counted without
// being visited, so a long gap (or a corrupt multi-year span) costs nothing.
#include "brightwake/core/swd/swd_series.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Applies twice: to the whole prepared input, and again to each window before it is scored.
constexpr std::size_t kMinWindowSamples = 20;
constexpr double kMinWindowSec = 30;
// Half of kMinWindowSec, in milliseconds.
constexpr double kMinHalfWidthMs = 15000;
constexpr double kMinIntervalSec = 1;
constexpr double kMinDeviationDeg = 1;
constexpr double kMaxDeviationDeg = 20;
// Rounding in the angle differences must not drop a direction lying exactly on the limit.
constexpr double kDeviationTolerance = 1e-9;
// One bin per degree. An axis and its opposite are the same line, so 180 bins cover the circle.
constexpr std::size_t kAxisCount = 180;
// Candidate axes lie within this many degrees of the anchor's axis; the perpendicular one never.
constexpr int kCandidateSpan = 89;

// Zero, NaN and infinity count as unset. A negative value passes through, and the caller's lower
// limits raise it.
double setting_or(double value, double fallback) { return value == 0 || !std::isfinite(value) ? fallback : value; }

// Used when the input is refused before any window is visited; the diagnostics then hold the
// reason alone.
SwdSeries empty_series(std::string_view reason) {
  SwdSeries out;
  json::Object d;
  d.insert("reason", std::string(reason));
  out.diagnostics = json::Value(std::move(d));
  return out;
}

}  // namespace

const json::RecordSpec& SwdSeriesPoint::json_record() {
  using P = SwdSeriesPoint;
  using json::field;
  static const json::RecordSpec record_spec("SwdSeriesPoint", {
                                                                 field("ts", &P::ts),
                                                                 field("v", &P::v),
                                                                 field("confidence", &P::confidence),
                                                             });
  return record_spec;
}

const json::RecordSpec& SwdSeriesStats::json_record() {
  using S = SwdSeriesStats;
  using json::field;
  static const json::RecordSpec record_spec("SwdSeriesStats", {
                                                                 field("windows", &S::windows),
                                                                 field("kept", &S::kept),
                                                                 field("skipFewPoints", &S::skip_few_points),
                                                                 field("skipOneTack", &S::skip_one_tack),
                                                                 field("skipOutsideAnchor", &S::skip_outside_anchor),
                                                             });
  return record_spec;
}

const json::RecordSpec& SwdSeriesSettings::json_record() {
  using json::field;
  using S = SwdSeriesSettings;
  static const json::RecordSpec record_spec("SwdSeriesSettings", {
                                                                     field("windowSec", &S::window_sec).defaulted(),
                                                                     field("intervalSec", &S::interval_sec).defaulted(),
                                                                     field("maxDeviationDeg", &S::max_deviation_deg).defaulted(),
                                                                 });
  return record_spec;
}

// Turns user settings into usable ones. A windowSec of 0 becomes 300 s, so a half width of 150000
// ms; 10 becomes 30 s, so 15000 ms. The interval never drops below 1000 ms, which keeps the step a
// nonzero divisor, and a deviation of 45 is cut to 20.
ResolvedSwdSeriesSettings resolve_swd_series_settings(const SwdSeriesSettings& settings) {
  ResolvedSwdSeriesSettings out;
  const double window = setting_or(settings.window_sec, 300.0);
  // The factor 500 converts seconds to milliseconds and halves the width at once.
  out.half_width_ms = std::max(std::round(std::max(window, kMinWindowSec) * 500.0), kMinHalfWidthMs);
  out.interval_ms = std::round(std::max(setting_or(settings.interval_sec, 10.0), kMinIntervalSec) * 1000.0);
  out.max_deviation_deg = std::clamp(setting_or(settings.max_deviation_deg, 20.0), kMinDeviationDeg, kMaxDeviationDeg);
  return out;
}

SwdSeries build_swd_series(std::span<const SwdSample> samples, double anchor_deg, const SwdSeriesSettings& settings) {
  if (!std::isfinite(anchor_deg)) return empty_series("anchor_required");
  SwdPreparedSamples prepared = prepare_swd_samples(samples);
  if (prepared.samples.size() < kMinWindowSamples) return empty_series("too_few_samples");
  // The bins come from the whole series and are shared by every window. They must be computed
  // before the samples are moved out below.
  const SwdSpeedBins bins = compute_swd_speed_bins(prepared.samples);
  const ResolvedSwdSeriesSettings resolved = resolve_swd_series_settings(settings);
  const double anchor = norm360(anchor_deg);
  // Folds the anchor direction onto its axis bin: 270 gives 90, and 359.6 rounds to 360 and gives
  // 0.
  const std::size_t anchor_bin = static_cast<std::size_t>(std::llround(anchor)) % kAxisCount;
  std::vector<SwdWeightedSample> ordered = std::move(prepared.samples);
  // The binary searches and the contiguous window span both need time order. Samples with equal
  // times keep their prepared order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const SwdWeightedSample& a, const SwdWeightedSample& b) { return a.ts < b.ts; });
  // Runs parallel to `ordered`: an index found here is the index of the same sample there.
  std::vector<double> times;
  times.reserve(ordered.size());
  for (const SwdWeightedSample& s : ordered) times.push_back(s.ts);

  std::array<std::size_t, 2 * kCandidateSpan + 1> candidates;
  for (int d = -kCandidateSpan; d <= kCandidateSpan; ++d) {
    // The offset is made positive before the unsigned cast. With anchor bin 10, d = -89 gives (10
    // + 180 + 91) % 180 = 101; the perpendicular, 100, is left out.
    candidates[static_cast<std::size_t>(d + kCandidateSpan)] =
        (anchor_bin + kAxisCount + static_cast<std::size_t>(d + static_cast<int>(kAxisCount))) % kAxisCount;
  }

  SwdSeries out;
  const double first = times.front();
  const double step = resolved.interval_ms;
  const double h = resolved.half_width_ms;
  // Windows are centred at first + i * step for every i whose centre is not past the last sample.
  const std::uint64_t last_index = saturating_u64(std::floor((times.back() - first) / step));
  std::uint64_t i = 0;
  while (true) {
    // Computed from the index, not accumulated, so rounding errors do not build up and the loop
    // can jump ahead.
    const double centre = first + static_cast<double>(i) * step;
    // Both window edges are inclusive: a sample exactly h before or after the centre belongs to
    // it.
    const auto lo = std::lower_bound(times.begin(), times.end(), centre - h);
    const auto hi = std::upper_bound(times.begin(), times.end(), centre + h);
    out.stats.windows = bw::saturating_add_u64(out.stats.windows, 1);
    if (static_cast<std::size_t>(hi - lo) < kMinWindowSamples) {
      out.stats.skip_few_points = bw::saturating_add_u64(out.stats.skip_few_points, 1);
      // Must come before the jump, whose clamp needs i + 1 to be no greater than last_index.
      if (i >= last_index) break;
      // Until the next sample enters at centre + h >= its time, samples only leave the window, so
      // every window before that is short too: count them without visiting them.
      std::uint64_t skipped = last_index - i;  // no sample enters again
      std::uint64_t next = last_index;
      if (hi != times.end()) {
        // With first = 0, step 10000, h 150000 and the next sample at 1000000, `entering` is 85
        // and `next` is 84. From i = 5 that counts windows 6 to 83, which is 78. The lower clamp
        // bound i + 1 guarantees progress.
        const std::uint64_t entering = saturating_u64(std::ceil((*hi - h - first) / step));
        // The window before `entering` is certainly short; it is visited, the ones before it counted.
        next = std::clamp(entering > 0 ? entering - 1 : 0, i + 1, last_index);
        skipped = next - (i + 1);
      }
      out.stats.windows = bw::saturating_add_u64(out.stats.windows, skipped);
      out.stats.skip_few_points = bw::saturating_add_u64(out.stats.skip_few_points, skipped);
      if (hi == times.end()) break;
      i = next;
      continue;
    }
    const std::span<const SwdWeightedSample> window(ordered.data() + (lo - times.begin()),
                                                    static_cast<std::size_t>(hi - lo));
    const SwdHistogram hist = build_swd_histogram(window, bins);
    std::array<SwdAxisScore, kAxisCount> scores;
    score_swd_axes(hist.cells, bins, scores);
    // Starting at the anchor's bin with a strict comparison lets the anchor's axis win a tie for
    // the best score.
    std::size_t best = anchor_bin;
    for (std::size_t a : candidates) {
      if (scores[a].score > scores[best].score) best = a;
    }
    const double runner_up = swd_runner_up_score(scores, best, candidates);
    const double axis = refine_swd_axis(scores, best);
    const SwdBilateralEvidence evidence = measure_swd_bilateral_evidence(hist.samples, hist.cells, bins, axis);
    // Each visited window with enough samples ends in exactly one of three counters: one tack,
    // kept or outside anchor.
    if (!evidence.sufficient) {
      ++out.stats.skip_one_tack;
    } else {
      const double v = round1(norm360(axis));
      const double w = norm360(v + 180.0);
      // An axis has two ends; the one nearer the anchor is taken. For axis 10 and anchor 185, 190
      // is 5 degrees away and 10 is 175 away, so 190 is chosen.
      const double direction = std::fabs(wrap180(w - anchor)) < std::fabs(wrap180(v - anchor)) ? w : v;
      if (std::fabs(wrap180(direction - anchor)) <= resolved.max_deviation_deg + kDeviationTolerance) {
        double total_weight = 0;
        for (const SwdWeightedSample& s : hist.samples) total_weight += s.weight;
        ++out.stats.kept;
        out.points.push_back({centre, direction,
                              swd_confidence(total_weight, scores[best].matched, scores[best].score, runner_up,
                                             evidence.positive_weight, evidence.negative_weight)});
      } else {
        ++out.stats.skip_outside_anchor;
      }
    }
    if (i >= last_index) break;
    ++i;
  }

  json::Value diagnostics = serialize_swd_estimation_diagnostics(prepared.diagnostics);
  // A reference into `diagnostics`, so the inserts must finish before that value is moved into the
  // result.
  json::Object& d = diagnostics.as_object();
  d.insert("reason", std::string(out.stats.kept > 0 ? "ok" : "no_valid_windows"));
  d.insert("anchorWindDeg", anchor);
  d.insert("maxDeviationDeg", resolved.max_deviation_deg);
  d.insert("anchorPolicy", std::string("fixed_slider"));
  out.diagnostics = std::move(diagnostics);
  return out;
}

}  // namespace bw::core

// The wind-aligned frame of the offset-mark detection and its shared small steps.
#include "brightwake/core/offset_marks/offset_frame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// A window is thinned to about this many samples, never closer than the minimum spacing.
constexpr double kDownsampleParts = 160;
constexpr double kMinSpacingMs = 3000;
constexpr double kGapStepFactor = 5;
constexpr double kMinGapMs = 3000;
constexpr double kMaxGapMs = 30000;
constexpr double kFrameLengthFloor = 1e-9;
constexpr double kFrameNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kFrameNanBits = std::bit_cast<std::uint64_t>(kFrameNan);
// A window's usable samples are boxed in runs of this many.
constexpr std::size_t kWindowBoxSamples = 32;
// Below this magnitude both rotated coordinates stay far from overflowing.
constexpr double kSurelyFiniteM = 1e300;

// The first position of [from, size) where `reached` holds, for a test that stays true once true:
// probes at doubling distances, then bisects; `size` when none.
template <class Reached>
std::size_t first_reached(std::size_t from, std::size_t size, Reached reached) {
  std::size_t lo = from;
  std::size_t step = 1;
  std::size_t hi = size;
  while (lo < size) {
    const std::size_t probe = lo + std::min(step, size - lo) - 1;
    if (reached(probe)) {
      hi = probe;
      break;
    }
    lo = probe + 1;
    step *= 2;
  }
  if (hi == size) return size;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (reached(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace

FrameTrack::FrameTrack(OffsetTrackInput input, double sin_theta, double cos_theta)
    : input_(std::move(input)), sin_theta_(sin_theta), cos_theta_(cos_theta) {
  length_ = std::min({input_.ts.size(), input_.x.size(), input_.y.size()});
  const std::span<const double> ts = input_.ts.span().first(length_);
  xs_ = input_.x.span().first(length_);
  ys_ = input_.y.span().first(length_);
  usable_mask_.resize(length_);
  // One branch-free pass: a sample whose time is finite and whose coordinates are small is usable;
  // a timed sample with a large or non-finite coordinate is settled by a second look.
  std::size_t usable = 0;
  std::size_t unsure = 0;
  bool untimed = false;
  bool falls = false;  // a time below the one before: the usable times may not rise
  // Plain pointers: a byte store could alias the members, which would be read again every sample.
  const double* const tp = ts.data();
  const double* const xp = xs_.data();
  const double* const yp = ys_.data();
  std::uint8_t* const mask = usable_mask_.data();
  const std::size_t n = length_;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Two samples per step: the same tests on both lanes.
  const __m128d abs_bits = _mm_castsi128_pd(_mm_set1_epi64x(0x7fff'ffff'ffff'ffff));
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  const __m128d surely_finite = _mm_set1_pd(kSurelyFiniteM);
  __m128d previous = _mm_set1_pd(-std::numeric_limits<double>::infinity());
  int falls_bits = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d t = _mm_loadu_pd(tp + i);
    const __m128d timed = _mm_cmplt_pd(_mm_and_pd(t, abs_bits), infinity);
    const __m128d small = _mm_and_pd(_mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(xp + i), abs_bits), surely_finite),
                                     _mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(yp + i), abs_bits), surely_finite));
    const int ok = _mm_movemask_pd(_mm_and_pd(timed, small));
    const int timed_bits = _mm_movemask_pd(timed);
    mask[i] = static_cast<std::uint8_t>(ok & 1);
    mask[i + 1] = static_cast<std::uint8_t>(ok >> 1);
    usable += static_cast<std::size_t>((ok & 1) + (ok >> 1));
    const int unsure_bits = timed_bits & ~ok;
    unsure += static_cast<std::size_t>((unsure_bits & 1) + (unsure_bits >> 1));
    untimed |= timed_bits != 3;
    falls_bits |= _mm_movemask_pd(_mm_cmplt_pd(t, _mm_shuffle_pd(previous, t, 1)));
    previous = t;
  }
  falls = falls_bits != 0;
  double last_time = i > 0 ? tp[i - 1] : -std::numeric_limits<double>::infinity();
#else
  double last_time = -std::numeric_limits<double>::infinity();
#endif
  for (; i < n; ++i) {
    const double t = tp[i];
    const bool timed = std::isfinite(t);
    const bool small = (std::fabs(xp[i]) <= kSurelyFiniteM) & (std::fabs(yp[i]) <= kSurelyFiniteM);
    const bool ok = timed & small;
    mask[i] = ok ? 1 : 0;
    usable += ok ? 1 : 0;
    unsure += (timed & !small) ? 1 : 0;
    untimed |= !timed;
    falls |= t < last_time;
    last_time = t;
  }
  // A time that is not finite may be any NaN or an infinity: those read as the plain NaN.
  bool odd_times = false;
  for (std::size_t k = 0; untimed && k < n && !odd_times; ++k) {
    odd_times = !std::isfinite(tp[k]) && std::bit_cast<std::uint64_t>(tp[k]) != kFrameNanBits;
  }
  for (std::size_t k = 0; unsure > 0 && k < length_; ++k) {
    if (usable_mask_[k] != 0 || !std::isfinite(ts[k])) continue;
    --unsure;
    if (!std::isfinite(xs_[k]) || !std::isfinite(ys_[k])) continue;
    const FramePoint p = at(k);  // finite coordinates this large may overflow when rotated
    if (std::isfinite(p.x) && std::isfinite(p.y)) {
      usable_mask_[k] = 1;
      ++usable;
    }
  }
  usable_count_ = usable;
  ts_ = ts;
  if (odd_times) {
    own_ts_.reserve(length_);
    for (double t : ts) own_ts_.push_back(std::isfinite(t) ? t : kFrameNan);
    ts_ = own_ts_;
  }
  if (usable_count_ == length_) {
    usable_times_ = ts_;  // every sample usable: the times themselves, all finite
    usable_times_rise_ = !falls;
  } else {
    usable_.reserve(usable_count_);
    usable_ts_.reserve(usable_count_);
    for (std::size_t i = 0; i < length_; ++i) {
      if (usable_mask_[i] == 0) continue;
      usable_.push_back(i);
      usable_ts_.push_back(ts_[i]);
    }
    usable_times_ = usable_ts_;
    usable_times_rise_ = std::is_sorted(usable_times_.begin(), usable_times_.end());
  }
  if (!untimed) {
    search_ts_ = ts_;
    times_rise_ = !falls;
  } else {
    for (std::size_t i = 0; i < length_; ++i) {
      if (!std::isfinite(ts_[i])) continue;
      timed_.push_back(i);
      timed_ts_.push_back(ts_[i]);
    }
    search_ts_ = timed_ts_;
    times_rise_ = std::is_sorted(search_ts_.begin(), search_ts_.end());
  }
}

std::size_t FrameTrack::timed_sample(std::size_t k) const { return timed_.empty() ? k : timed_[k]; }

std::size_t FrameTrack::first_at_or_after(double t) const {
  const auto at = std::lower_bound(search_ts_.begin(), search_ts_.end(), t);
  return at == search_ts_.end() ? length_ : timed_sample(static_cast<std::size_t>(at - search_ts_.begin()));
}

std::size_t FrameTrack::first_at_or_after(double t, std::size_t& cursor) const {
  if (!times_rise_) return first_at_or_after(t);
  // Sorted times: the lower bound of a larger t never lies before the previous one.
  cursor = first_reached(cursor, search_ts_.size(), [&](std::size_t k) { return !(search_ts_[k] < t); });
  return cursor == search_ts_.size() ? length_ : timed_sample(cursor);
}

std::size_t FrameTrack::next_spaced(std::size_t k, double base, double spacing, std::size_t& stride) const {
  const std::size_t size = usable_times_.size();
  // The difference, not a sum, as the spacing is judged: it never falls as the time rises.
  const auto reached = [&](std::size_t at) { return usable_times_[at] - base >= spacing; };
  if (!usable_times_rise_) {
    while (k < size && !reached(k)) ++k;
    return k;
  }
  // Steady sampling: the last distance again is the answer when the sample before it falls short.
  const std::size_t guess = k + stride - 1;
  std::size_t found = 0;
  if (stride > 0 && guess < size && reached(guess) && (guess == k || !reached(guess - 1))) {
    found = guess;
  } else {
    found = first_reached(k, size, reached);
  }
  stride = found - k + 1;
  return found;
}

std::size_t FrameTrack::usable_position(std::size_t i) const {
  if (usable_.empty()) return std::min(i, usable_count_);
  return static_cast<std::size_t>(std::lower_bound(usable_.begin(), usable_.end(), i) - usable_.begin());
}

std::size_t FrameTrack::first_after(double t) const {
  const auto at = std::upper_bound(search_ts_.begin(), search_ts_.end(), t);
  return at == search_ts_.end() ? length_ : timed_sample(static_cast<std::size_t>(at - search_ts_.begin()));
}

std::optional<std::size_t> FrameTrack::last_at_or_before(double t) const {
  const auto at = std::upper_bound(search_ts_.begin(), search_ts_.end(), t);
  if (at == search_ts_.begin()) return std::nullopt;
  return timed_sample(static_cast<std::size_t>(at - search_ts_.begin()) - 1);
}

WindFrame::WindFrame(double wind_deg) : sin_theta(std::sin(wind_deg * kDegToRad)), cos_theta(std::cos(wind_deg * kDegToRad)) {}

FramePoint WindFrame::to_frame(double x, double y) const {
  return {x * cos_theta - y * sin_theta, x * sin_theta + y * cos_theta};
}

FramePoint WindFrame::from_frame(FramePoint p) const {
  return {p.x * cos_theta + p.y * sin_theta, -p.x * sin_theta + p.y * cos_theta};
}

double median_of_finite(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return 0;
  // Two partial selections give the two middle values of the sorted order without a full sort.
  const std::size_t k = values.size();
  const auto upper = values.begin() + static_cast<std::ptrdiff_t>(k / 2);
  std::nth_element(values.begin(), upper, values.end(), total_order_less);
  const double high = *upper;
  const double low = k % 2 == 1 ? high : *std::max_element(values.begin(), upper, total_order_less);
  return (low + high) / 2;
}

std::vector<std::size_t> downsample_window(const FrameTrack& track, std::size_t start, std::size_t end) {
  std::vector<std::size_t> out;
  if (end >= track.length()) return out;
  double spacing = (track.ts(end) - track.ts(start)) / kDownsampleParts;
  spacing = std::isnan(spacing) ? kMinSpacingMs : std::max(spacing, kMinSpacingMs);
  std::size_t stride = 0;
  for (std::size_t k = track.usable_position(start); k < track.usable_count();) {
    const std::size_t i = track.usable_sample(k);
    if (i > end) break;
    out.push_back(i);
    k = track.next_spaced(k + 1, track.ts(i), spacing, stride);
  }
  if (track.usable(end) && (out.empty() || out.back() != end)) out.push_back(end);
  return out;
}

double bend(FramePoint a, FramePoint b, FramePoint c) {
  const double l1 = std::max(distance(a, b), kFrameLengthFloor);
  const double l2 = std::max(distance(b, c), kFrameLengthFloor);
  const double dot = ((b.x - a.x) / l1) * ((c.x - b.x) / l2) + ((b.y - a.y) / l1) * ((c.y - b.y) / l2);
  return 1 - std::clamp(dot, -1.0, 1.0);
}

double gap_limit_ms(const FrameTrack& track, std::size_t from, std::size_t to) {
  // A steadily sampled window has one step length, its median: no list to select from.
  double first_step = 0;
  bool steady = true;
  for (std::size_t a = from + 1; a <= to && a < track.length() && steady; ++a) {
    const double step = track.ts(a) - track.ts(a - 1);
    if (!(step > 0)) continue;
    if (first_step == 0) first_step = step;
    steady = step == first_step;
  }
  double median = first_step;
  if (!steady || !std::isfinite(first_step)) {
    std::vector<double> steps;
    for (std::size_t a = from + 1; a <= to && a < track.length(); ++a) {
      const double step = track.ts(a) - track.ts(a - 1);
      if (step > 0) steps.push_back(step);
    }
    median = median_of_finite(std::move(steps));
  }
  return std::clamp(kGapStepFactor * median, kMinGapMs, kMaxGapMs);
}

void WindowPoints::assign(const FrameTrack& track, std::size_t start, std::size_t end) {
  track_ = &track;
  start_ = start;
  points_.clear();
  boxes_.clear();
  positive_steps_.clear();
  steady_ = false;
  steady_step_ = 0;
  if (start >= track.length()) return;
  const std::size_t last = std::min(end, track.length() - 1);
  if (last < start) return;
  const std::size_t count = last - start + 1;
  points_.resize(count);
  positive_steps_.resize(count);
  boxes_.assign((count + kWindowBoxSamples - 1) / kWindowBoxSamples, Box{kInf, kInf, -kInf, -kInf});
  // Plain pointers: stores through them cannot change the vectors' own members.
  FramePoint* const points = points_.data();
  std::uint32_t* const steps = positive_steps_.data();
  Box* const boxes = boxes_.data();
  double first_step = 0;
  bool steady = true;
  std::uint32_t positive = 0;
  double previous_ts = track.ts(start);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = start + k;
    const FramePoint q = track.at(i);
    points[k] = q;
    const double t = track.ts(i);
    if (k > 0) {
      // As `gap_limit_ms` judges the steps.
      const double step = t - previous_ts;
      if (step > 0) {
        ++positive;
        if (first_step == 0) first_step = step;
        steady = steady && step == first_step;
      }
    }
    previous_ts = t;
    steps[k] = positive;
    if (track.usable(i)) {
      Box& box = boxes[k / kWindowBoxSamples];
      box.min_x = std::min(box.min_x, q.x);
      box.min_y = std::min(box.min_y, q.y);
      box.max_x = std::max(box.max_x, q.x);
      box.max_y = std::max(box.max_y, q.y);
    }
  }
  steady_ = steady && std::isfinite(first_step);
  steady_step_ = first_step;
}

double WindowPoints::gap_limit_ms(std::size_t from, std::size_t to) const {
  if (!steady_ || empty() || from < start_ || to > end()) return bw::core::gap_limit_ms(*track_, from, to);
  // Every positive step of the window has one length: a part of it has that median, or none.
  const bool any = to > from && positive_steps_[to - start_] > positive_steps_[from - start_];
  return std::clamp(kGapStepFactor * (any ? steady_step_ : 0.0), kMinGapMs, kMaxGapMs);
}

std::size_t WindowPoints::run_end_beside(std::size_t i, double x) const {
  const std::size_t k = i - start_;
  if (k % kWindowBoxSamples == 0 || k >= points_.size()) return i;  // the step in comes from the run before
  const std::size_t run = k / kWindowBoxSamples;
  const Box& box = boxes_[run];
  if (!(x < box.min_x || x > box.max_x)) return i;
  return start_ + std::min((run + 1) * kWindowBoxSamples, points_.size()) - 1;
}

void WindowPoints::scan_box(std::size_t b, FramePoint p, Nearest& best, bool& found) const {
  const std::size_t first = start_ + b * kWindowBoxSamples;
  const std::size_t stop = std::min(first + kWindowBoxSamples, start_ + points_.size());
  for (std::size_t i = first; i < stop; ++i) {
    if (!track_->usable(i)) continue;
    const FramePoint q = at(i);
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    const double d = std::sqrt(dx * dx + dy * dy);  // as `distance` gives it
    if (d < best.distance || (found && d == best.distance && i < best.index)) {
      best = {i, d};
      found = true;
    }
  }
}

std::array<std::size_t, 2> WindowPoints::nearest_usable(std::array<FramePoint, 2> points, std::size_t fallback) const {
  std::array<std::size_t, 2> out = {fallback, fallback};
  for (std::size_t k = 0; k < 2; ++k) {
    const FramePoint p = points[k];
    if (boxes_.empty() || !std::isfinite(p.x) || !std::isfinite(p.y)) {
      // No box can be trusted to bound a distance from here: look at every sample in order.
      Nearest best{fallback, kInf};
      bool found = false;
      for (std::size_t b = 0; b < boxes_.size(); ++b) scan_box(b, p, best, found);
      out[k] = best.index;
      continue;
    }
    // No sample in a box lies nearer than its box, as rounded arithmetic gives both distances.
    auto below = [&](const Box& box) {
      const double dx = std::max({box.min_x - p.x, p.x - box.max_x, 0.0});
      const double dy = std::max({box.min_y - p.y, p.y - box.max_y, 0.0});
      return std::sqrt(dx * dx + dy * dy);
    };
    std::size_t closest = 0;
    double closest_below = kInf;
    for (std::size_t b = 0; b < boxes_.size(); ++b) {
      const double d = below(boxes_[b]);
      if (d < closest_below) {
        closest_below = d;
        closest = b;
      }
    }
    Nearest best{fallback, kInf};
    bool found = false;
    scan_box(closest, p, best, found);
    for (std::size_t b = 0; b < boxes_.size(); ++b) {
      if (b != closest && !(below(boxes_[b]) > best.distance)) scan_box(b, p, best, found);
    }
    out[k] = best.index;
  }
  return out;
}

}  // namespace bw::core

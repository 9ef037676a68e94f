// Travel, rate and turning-point kernels. Each walks its rows once in ascending order (the
// turning-point walk twice: preparation, then the two trackers), reading sources through cursors.
#include "brightwake/core/wind/derived_value_kernels.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brightwake/core/numeric/angles.h"

namespace bw::core {

namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// The short way round; +180 and -180 stay as they are.
double wrap_short(double d) {
  if (d > 180.0) return d - 360.0;
  if (d < -180.0) return d + 360.0;
  return d;
}

double difference(double from, double to, bool is_360_degrees) {
  return is_360_degrees ? wrap_short(norm360(to) - norm360(from)) : to - from;
}

bool usable_step(double dt) { return std::isfinite(dt) && dt > 0; }

void store(DerivedSeries& out, std::uint64_t row, double value) {
  if (!std::isfinite(value)) return;
  out.values[row] = static_cast<float>(value);
  ++out.count;
}

// A dense f64 time column, the usual one, read without the cursor's per-row dispatch.
struct DenseTimes {
  const std::uint8_t* values;
  std::uint64_t rows;
  double at(std::uint64_t row) const {
    if (row >= rows) return std::numeric_limits<double>::quiet_NaN();
    double v;
    std::memcpy(&v, values + row * sizeof(double), sizeof(double));
    return v;
  }
};

// A dense f64 time column whose rows the walk reads are all finite, and values that are finite or
// NaN: a row without a value fails every comparison of the walk, so no row needs a test of its own.
struct FiniteTimes {
  const std::uint8_t* values;
  double at(std::uint64_t row) const {
    double v;
    std::memcpy(&v, values + row * sizeof(double), sizeof(double));
    return v;
  }
};

template <class Times>
constexpr bool kTimesNeedTests = true;
template <>
constexpr bool kTimesNeedTests<FiniteTimes> = false;

// Whether rows [0, rows) of a dense f64 time column are all finite. The exponent plus one carries
// into the sign bit only when it is all ones (inf or NaN).
bool all_times_finite(const std::uint8_t* values, std::uint64_t rows) {
  constexpr std::uint64_t kExponentBits = 0x7ff0000000000000ULL;
  constexpr std::uint64_t kExponentOne = 0x0010000000000000ULL;
  std::uint64_t i = 0;
  bool missing = false;
#if defined(__SSE2__)
  // Two rows at a time (the compiler will not vectorise an or of 64-bit lanes on its own).
  const __m128i exponent = _mm_set1_epi64x(static_cast<long long>(kExponentBits));
  const __m128i one = _mm_set1_epi64x(static_cast<long long>(kExponentOne));
  __m128i carried = _mm_setzero_si128();
  for (; rows - i >= 2; i += 2) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i * sizeof(double)));
    carried = _mm_or_si128(carried, _mm_add_epi64(_mm_and_si128(bits, exponent), one));
  }
  missing = _mm_movemask_pd(_mm_castsi128_pd(carried)) != 0;
#endif
  for (; i < rows; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, values + i * sizeof(double), sizeof(double));
    missing |= ((bits & kExponentBits) + kExponentOne) >> 63 != 0;
  }
  return !missing;
}

// Steps 3 to 5 of the changes kernel over prepared values (NaN: no value); marks land in `out`.
template <class Value, class Times>
void mark_turning_points(std::span<const Value> u, Times peak_ts, Times trough_ts, double first_ts,
                         const ChangeMarkerSettings& settings, std::span<float> out) {
  const auto usable = [](double value, double ts) {
    if constexpr (kTimesNeedTests<Times>) return std::isfinite(value) && std::isfinite(ts);
    return true;
  };
  const std::uint64_t n = u.size();
  const double min_peak = std::isfinite(settings.min_peak) ? std::max(settings.min_peak, 0.0) : 0.0;
  const double min_time = std::isfinite(settings.min_time_ms) ? std::max(settings.min_time_ms, 0.0) : 0.0;
  const float mark = settings.frequency == 0 || !std::isfinite(settings.frequency)
                         ? 60.0f
                         : static_cast<float>(60.0 * std::max(settings.frequency, 1.0));
  // Times that need no tests are read only where a rule uses them, and a tracked row's time is read
  // back from its row (what the row held when it was tracked); others are read once per row, before
  // the row's tests, and a tracked row's time is kept.
  constexpr bool kReadWhenUsed = !kTimesNeedTests<Times>;
  double high = -std::numeric_limits<double>::infinity();
  double low = std::numeric_limits<double>::infinity();
  std::uint64_t peak_row = 0;
  std::uint64_t trough_row = 0;
  // The time of the tracked rows; every row they move to has a present timestamp, row 0 excepted.
  double peak_row_ts = first_ts;
  double trough_row_ts = first_ts;
  const auto tracked_time = [&](Times& times, std::uint64_t row, double kept) {
    if constexpr (kReadWhenUsed) return times.at(row);
    return kept;
  };
  bool peak_armed = false;
  bool trough_armed = false;
  double last_peak_time = std::isfinite(first_ts) ? first_ts : 0.0;
  double last_trough_time = last_peak_time;
  std::uint64_t p = 0;
  std::uint64_t q = 0;
  const auto remembered = [](double ts, double fallback) { return std::isfinite(ts) && ts != 0 ? ts : fallback; };
  while (true) {
    if (++p >= n) break;
    double tp = 0;
    if constexpr (!kReadWhenUsed) tp = peak_ts.at(p);
    const auto time_p = [&] {
      if constexpr (kReadWhenUsed) return peak_ts.at(p);
      return tp;
    };
    if (usable(u[p], tp)) {
      if (u[p] > high) {
        // Armed stays armed until a turn is confirmed; most rows of a long rise find it so.
        if (!peak_armed && time_p() - last_trough_time > min_time && u[p] - low > min_peak) peak_armed = true;
        high = u[p];
        peak_row = p;
        if constexpr (!kReadWhenUsed) peak_row_ts = tp;
      } else if (peak_armed && high - u[p] > min_peak && time_p() - last_peak_time > min_time) {
        const double t = time_p();
        out[peak_row] = mark;
        last_trough_time = t;
        last_peak_time = remembered(tracked_time(peak_ts, peak_row, peak_row_ts), last_peak_time);
        peak_armed = trough_armed = false;
        low = std::numeric_limits<double>::infinity();
        q = p;
        trough_row = p;
        trough_row_ts = t;
      }
    }
    if (++q >= n) break;
    double tq = 0;
    if constexpr (!kReadWhenUsed) tq = trough_ts.at(q);
    const auto time_q = [&] {
      if constexpr (kReadWhenUsed) return trough_ts.at(q);
      return tq;
    };
    if (usable(u[q], tq)) {
      if (u[q] < low) {
        if (!trough_armed && time_q() - last_trough_time > min_time && high - u[q] > min_peak) trough_armed = true;
        low = u[q];
        trough_row = q;
        if constexpr (!kReadWhenUsed) trough_row_ts = tq;
      } else if (trough_armed && u[q] - low > min_peak && time_q() - last_trough_time > min_time) {
        const double t = time_q();
        out[trough_row] = mark;
        last_peak_time = t;
        last_trough_time = remembered(tracked_time(trough_ts, trough_row, trough_row_ts), last_trough_time);
        peak_armed = trough_armed = false;
        high = -std::numeric_limits<double>::infinity();
        p = q;
        peak_row = q;
        peak_row_ts = t;
      }
    }
  }
}

// `finite_or_nan`: no value of `u` is infinite.
template <class Value>
void mark_turning_points(std::span<const Value> u, const WindSourceColumn& ts, const ChangeMarkerSettings& settings,
                         std::span<float> out, bool finite_or_nan) {
  const double first_ts = SourceCursor(ts).at(0);
  if (ts.change_rows == nullptr && ts.scalar == SourceScalar::f64) {
    if (finite_or_nan && ts.rows >= u.size() && all_times_finite(ts.values, u.size())) {
      const FiniteTimes times{ts.values};
      mark_turning_points(u, times, times, first_ts, settings, out);
      return;
    }
    const DenseTimes times{ts.values, ts.rows};
    mark_turning_points(u, times, times, first_ts, settings, out);
  } else {
    mark_turning_points(u, SourceCursor(ts), SourceCursor(ts), first_ts, settings, out);
  }
}

}  // namespace

DerivedSeries derive_rate_series(std::uint64_t rows, const WindSourceColumn& ts, const WindSourceColumn& values,
                                 bool is_360_degrees) {
  DerivedSeries out{std::vector<float>(rows, kNoValue), 0};
  SourceCursor t(ts);
  SourceCursor x(values);
  if (rows == 0) return out;
  double prev_t = t.at(0);
  double prev_x = x.at(0);
  for (std::uint64_t i = 1; i < rows; ++i) {
    const double ti = t.at(i);
    const double xi = x.at(i);
    if (std::isfinite(prev_t) && std::isfinite(prev_x) && std::isfinite(ti) && std::isfinite(xi)) {
      const double dt = ti - prev_t;
      if (usable_step(dt)) store(out, i - 1, difference(prev_x, xi, is_360_degrees) / dt * 1000.0);
    }
    prev_t = ti;
    prev_x = xi;
  }
  return out;
}

DerivedSeries derive_travel_series(std::uint64_t rows, const WindSourceColumn& ts, const WindSourceColumn& values,
                                   bool is_360_degrees) {
  DerivedSeries out{std::vector<float>(rows, kNoValue), 0};
  SourceCursor t(ts);
  SourceCursor x(values);
  if (rows == 0) return out;
  double prev_t = t.at(0);
  // The last present value and its row, for the bounded look-back.
  double last_x = x.at(0);
  std::uint64_t last_row = 0;
  bool have_last = std::isfinite(last_x);
  for (std::uint64_t i = 1; i < rows; ++i) {
    const double ti = t.at(i);
    const double xi = x.at(i);
    if (std::isfinite(xi)) {
      if (have_last && i - last_row <= kTravelLookBackRows && std::isfinite(prev_t) && std::isfinite(ti)) {
        const double dt = ti - prev_t;
        if (usable_step(dt)) store(out, i, std::fabs(difference(last_x, xi, is_360_degrees)) / dt * 60000.0);
      }
      last_x = xi;
      last_row = i;
      have_last = true;
    }
    prev_t = ti;
  }
  return out;
}

DerivedSeries derive_changes_series(std::uint64_t rows, const WindSourceColumn& ts, const WindSourceColumn& values,
                                    const ChangeMarkerSettings& settings, bool is_360_degrees) {
  DerivedSeries out{std::vector<float>(rows, kNoValue), 0};
  std::vector<double> u(rows, std::numeric_limits<double>::quiet_NaN());
  SourceCursor x(values);
  double prev_x = 0;
  double prev_u = 0;
  bool have_prev = false;
  for (std::uint64_t j = 0; j < rows; ++j) {
    const double xj = x.at(j);
    if (!std::isfinite(xj)) continue;
    // The first value is taken as it is; angles after it are unwrapped onto a continuous scale.
    u[j] = have_prev && is_360_degrees ? prev_u + wrap_short(norm360(xj) - norm360(prev_x)) : xj;
    prev_x = xj;
    prev_u = u[j];
    have_prev = true;
    out.values[j] = 0.0f;
    ++out.count;
  }
  if (rows <= 1 || out.count == 0) return out;
  // A finite value plus steps of at most 180 stays finite.
  mark_turning_points(std::span<const double>(u), ts, settings, out.values, true);
  return out;
}

std::vector<float> derive_changes_series_packed(const WindSourceColumn& ts, std::span<const float> values,
                                                const ChangeMarkerSettings& settings) {
  const std::uint64_t rows = std::min<std::uint64_t>(ts.present() ? ts.rows : 0, values.size());
  // The finite values are the prepared ones as they stand; no working copy is needed. Finite is
  // tested on the bits, and whole chunks of a fixed length, so the compiler vectorises the pass;
  // each chunk is appended from a small buffer, so the output is written once, not zero-filled first.
  std::vector<float> out;
  out.reserve(rows);
  constexpr std::uint32_t kExponent = 0x7f800000;
  const std::uint32_t no_value = std::bit_cast<std::uint32_t>(kNoValue);
  std::uint32_t any = 0;
  std::uint32_t infinite = 0;
  constexpr std::uint64_t kChunk = 1024;
  std::array<float, kChunk> chunk;
  const auto mark = [&](std::uint64_t j, std::uint64_t at) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[j]);
    const std::uint32_t present = (bits & kExponent) != kExponent;
    chunk[at] = std::bit_cast<float>(present ? 0u : no_value);
    any |= present;
    infinite |= (bits & 0x7fffffff) == kExponent;
  };
  std::uint64_t j = 0;
  for (; j + kChunk <= rows; j += kChunk) {
    for (std::uint64_t k = 0; k < kChunk; ++k) mark(j + k, k);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  for (std::uint64_t k = 0; j + k < rows; ++k) mark(j + k, k);
  out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(rows - j));
  if (rows <= 1 || !any) return out;
  mark_turning_points(values.first(rows), ts, settings, out, infinite == 0);
  return out;
}

}  // namespace bw::core

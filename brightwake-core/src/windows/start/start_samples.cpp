// A boat's samples around the start and the searches on them.
#include "brightwake/core/windows/start/start_samples.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "brightwake/core/numeric/angles.h"

namespace bw::core {
namespace {

// Steps the fallback searches look to each side of a sample.
constexpr std::size_t kNearestSampleReach = 20;
// Distances this close to zero are on the line.
constexpr double kOnLineM = 1e-6;
// Time steps and distance changes below this are no interval.
constexpr double kStartEpsilon = 1e-9;
// Slack (m) on the hull's reach from its device, far above the rounding of a turned point.
constexpr double kCrossingReachMarginM = 1e-3;

// The column's first `rows` values as f64: a dense f64 buffer in place, anything else read into
// `storage` (NaN where a row has none).
std::span<const double> column_view(const ResidentColumn& column, std::size_t rows, std::vector<double>& storage) {
  if (column.storage_mode == StorageMode::dense && column.values) {
    if (const auto* f64 = std::get_if<std::vector<double>>(column.values.get()); f64 && f64->size() >= rows) {
      return {f64->data(), rows};
    }
  }
  storage.resize(rows);
  for (std::size_t r = 0; r < rows; ++r) storage[r] = value_at(column, r).value_or(std::nan(""));
  return storage;
}

// Without a branch, so that a pass over every row runs straight: a NaN fails every comparison, an
// infinity the range.
bool usable_position(double t, double lat, double lon) {
  return (std::fabs(t) <= std::numeric_limits<double>::max()) & (std::fabs(lon) <= 180) & (std::fabs(lat) <= 90);
}

bool start_finite(double v) { return std::isfinite(v); }

double linear_value(double a, double b, double f) {
  if (start_finite(a) && start_finite(b)) return a + (b - a) * f;
  if (start_finite(a)) return a;
  if (start_finite(b)) return b;
  return std::nan("");
}

double course_value(double a, double b, double f) {
  if (start_finite(a) && start_finite(b)) {
    double d = norm360(b - a);
    if (d > 180) d -= 360;
    return norm360(a + d * f);
  }
  if (start_finite(a)) return norm360(a);
  if (start_finite(b)) return norm360(b);
  return std::nan("");
}

std::optional<double> nearest_finite(const StartSamples& samples, std::size_t i, StartSampleField f, bool course) {
  for (std::size_t k = 0; k <= kNearestSampleReach; ++k) {
    for (const bool before : {true, false}) {
      if (before && k > i) continue;
      const std::size_t at = before ? i - k : i + k;
      if (at >= samples.size()) continue;
      const double v = samples.field(f, at);
      if (start_finite(v)) return course ? norm360(v) : v;
    }
  }
  return std::nullopt;
}

// Where between samples A and B of distances dA and dB the boat is on the line, as a fraction.
std::optional<double> pair_crossing(double da, double db, double dt) {
  if (!start_finite(da) || !start_finite(db)) return std::nullopt;
  if (std::fabs(da) < kOnLineM || std::fabs(db) < kOnLineM) {
    if (std::fabs(dt) < kStartEpsilon) return std::nullopt;
    return std::fabs(da) < kOnLineM ? 0.0 : 1.0;
  }
  if ((da < 0) == (db < 0) || std::fabs(dt) < kStartEpsilon || std::fabs(da - db) < kStartEpsilon) return std::nullopt;
  return std::clamp(da / (da - db), 0.0, 1.0);
}

// The signed distances of samples on the chosen basis (NaN when one cannot be measured), and the
// crossing between two neighbours.
struct CrossingMeasure {
  const StartLocalFrame& frame;
  const StartLineFrame& line;
  std::span<const BoatOutline> hulls;
  bool hull_basis = false;
  double reach = kCrossingReachMarginM;  // no hull point lies further than this from the device

  // The device distance as one linear form of latitude and longitude, for the long scans.
  double per_lat = 0, per_lon = 0, offset = 0;

  CrossingMeasure(const StartLocalFrame& f, const StartLineFrame& l, std::span<const BoatOutline> h, bool hull)
      : frame(f), line(l), hulls(h), hull_basis(hull) {
    per_lat = frame.metres_per_deg_lat * line.normal.y;
    per_lon = frame.metres_per_deg_lon * line.normal.x;
    offset = -frame.origin_lat * per_lat - frame.origin_lon * per_lon - line.starboard.x * line.normal.x -
             line.starboard.y * line.normal.y;
    if (!hull_basis) return;
    double radius = 0;
    for (const BoatOutline& outline : hulls) {
      for (const BoatPoint& p : outline) radius = std::max(radius, std::hypot(p.x, p.y));
    }
    reach += radius;
  }

  double distance(double lat, double lon, double heading, double cog) const {
    const BoatPoint p = frame.to_local(lat, lon);
    if (!hull_basis) return line.signed_distance(p);
    const double angle = start_finite(heading) ? heading : cog;
    if (!start_finite(angle)) return std::nan("");
    return hull_distance_to_line(p, angle, hulls, line).value_or(std::nan(""));
  }
  double distance(const StartSamples& s, std::size_t i) const {
    return distance(s.lat(i), s.lon(i), s.field(StartSampleField::heading, i), s.field(StartSampleField::cog, i));
  }
  // Within rounding of the signed distance of the device; only ever compared with the reach.
  double device(const StartSamples& s, std::size_t i) const { return s.lat(i) * per_lat + s.lon(i) * per_lon + offset; }

  // Two samples whose devices lie beyond the hull's reach on one side of the line cannot cross it,
  // whatever the hull's turn: most of a long log is passed over without measuring a hull.
  bool apart(double a, double b) const { return (a > reach && b > reach) || (a < -reach && b < -reach); }

  // The crossing between samples k and k + 1 measured on the basis.
  std::optional<double> crossing(const StartSamples& s, std::size_t k) const {
    return pair_crossing(distance(s, k), distance(s, k + 1), s.ts(k + 1) - s.ts(k));
  }
};

struct FoundCrossing {
  std::size_t pair = 0;
  double f = 0;
  double ts_ms = 0;
};

// The first crossing in sample order whose time is at or after `limit`. Crossing times never
// decrease from pair to pair, so the first found is also the nearest.
std::optional<FoundCrossing> earliest_from(const StartSamples& s, const CrossingMeasure& m, double limit) {
  const std::span<const double> t = s.times();
  const std::size_t first = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), limit) - t.begin());
  std::size_t k = first == 0 ? 0 : first - 1;
  if (k + 1 >= s.size()) return std::nullopt;
  for (double a = m.device(s, k); k + 1 < s.size(); ++k) {
    const double b = m.device(s, k + 1);
    const bool apart = m.apart(a, b);
    a = b;
    if (apart) continue;
    if (auto f = m.crossing(s, k)) {
      const double when = t[k] + (t[k + 1] - t[k]) * *f;
      if (when >= limit) return FoundCrossing{k, *f, when};
    }
  }
  return std::nullopt;
}

// The latest crossing whose time is at or before `limit`, the earliest in sample order among
// crossings of that same time.
std::optional<FoundCrossing> latest_until(const StartSamples& s, const CrossingMeasure& m, double limit) {
  const std::span<const double> t = s.times();
  if (s.size() < 2) return std::nullopt;
  const std::size_t after = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), limit) - t.begin());
  std::optional<FoundCrossing> best;
  std::size_t k = std::min(after == 0 ? 0 : after - 1, s.size() - 2);
  for (double b = m.device(s, k + 1);; --k) {
    if (best && t[k + 1] < best->ts_ms) break;  // no earlier pair reaches the found time
    const double a = m.device(s, k);
    const bool apart = m.apart(a, b);
    b = a;
    if (!apart) {
      if (auto f = m.crossing(s, k)) {
        const double when = t[k] + (t[k + 1] - t[k]) * *f;
        if (when <= limit && (!best || when >= best->ts_ms)) best = FoundCrossing{k, *f, when};
      }
    }
    if (k == 0) break;
  }
  return best;
}

}  // namespace

StartSamples StartSamples::from_columns(const ResidentColumn& ts, const ResidentColumn& lat, const ResidentColumn& lon,
                                        std::span<const ResidentColumn* const, kStartSampleFields> fields) {
  StartSamples s;
  std::copy(fields.begin(), fields.end(), s.columns_.begin());
  const std::size_t rows = static_cast<std::size_t>(std::min({ts.row_count, lat.row_count, lon.row_count}));
  std::vector<double> t_storage, lat_storage, lon_storage;
  const std::span<const double> t = column_view(ts, rows, t_storage);
  const std::span<const double> la = column_view(lat, rows, lat_storage);
  const std::span<const double> lo = column_view(lon, rows, lon_storage);
  // The usual log: every row usable and in time order, so samples are rows.
  // Checked a block at a time without a branch per row: the test reads every row of the log.
  constexpr std::size_t kPlainBlock = 256;
  bool plain = true;
  for (std::size_t from = 0; from < rows && plain; from += kPlainBlock) {
    const std::size_t to = std::min(rows, from + kPlainBlock);
    unsigned ok = 1;
    for (std::size_t r = from; r < to; ++r) {
      const double previous = r == 0 ? -std::numeric_limits<double>::infinity() : t[r - 1];
      ok &= static_cast<unsigned>(usable_position(t[r], la[r], lo[r])) & static_cast<unsigned>(t[r] >= previous);
    }
    plain = ok != 0;
  }
  if (plain) {
    s.own_ts_ = std::move(t_storage);
    s.own_lat_ = std::move(lat_storage);
    s.own_lon_ = std::move(lon_storage);
    s.ts_ = s.own_ts_.empty() ? t : std::span<const double>(s.own_ts_);
    s.lat_ = s.own_lat_.empty() ? la : std::span<const double>(s.own_lat_);
    s.lon_ = s.own_lon_.empty() ? lo : std::span<const double>(s.own_lon_);
    return s;
  }
  s.rows_.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    if (usable_position(t[r], la[r], lo[r])) s.rows_.push_back(static_cast<std::uint32_t>(r));
  }
  std::stable_sort(s.rows_.begin(), s.rows_.end(), [&](std::uint32_t a, std::uint32_t b) { return t[a] < t[b]; });
  for (const std::uint32_t r : s.rows_) {
    s.own_ts_.push_back(t[r]);
    s.own_lat_.push_back(la[r]);
    s.own_lon_.push_back(lo[r]);
  }
  s.ts_ = s.own_ts_;
  s.lat_ = s.own_lat_;
  s.lon_ = s.own_lon_;
  return s;
}

StartSamples StartSamples::from_samples(std::span<const StartSample> samples) {
  StartSamples s;
  for (const StartSample& x : samples) {
    s.own_ts_.push_back(x.ts_ms);
    s.own_lat_.push_back(x.lat);
    s.own_lon_.push_back(x.lon);
    const double fields[] = {x.sog, x.cog, x.heading, x.dtl, x.value};
    for (std::size_t f = 0; f < kStartSampleFields; ++f) s.owned_[f].push_back(fields[f]);
  }
  s.ts_ = s.own_ts_;
  s.lat_ = s.own_lat_;
  s.lon_ = s.own_lon_;
  return s;
}

bool StartSamples::has_field(StartSampleField f) const {
  const auto index = static_cast<std::size_t>(f);
  return columns_[index] != nullptr || !owned_[index].empty();
}

double StartSamples::field(StartSampleField f, std::size_t i) const {
  const auto index = static_cast<std::size_t>(f);
  if (const ResidentColumn* column = columns_[index]) return value_at(*column, row(i)).value_or(std::nan(""));
  const std::vector<double>& owned = owned_[index];
  return i < owned.size() ? owned[i] : std::nan("");
}

StartSample StartSamples::at(std::size_t i) const {
  return {field(StartSampleField::sog, i),     field(StartSampleField::cog, i), field(StartSampleField::heading, i),
          field(StartSampleField::dtl, i),     field(StartSampleField::value, i), ts_[i], lat_[i], lon_[i]};
}

std::optional<InterpolatedStartSample> interpolate_start_sample(const StartSamples& samples, double ts_ms) {
  const std::size_t n = samples.size();
  if (n < 2 || !(ts_ms >= samples.ts(0)) || !(ts_ms <= samples.ts(n - 1))) return std::nullopt;
  const std::span<const double> t = samples.times();
  const std::size_t k =
      std::min(static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), ts_ms) - t.begin()), n - 1);
  if (t[k] == ts_ms) return InterpolatedStartSample{samples.at(k), k == 0 ? 0 : k - 1};
  const std::size_t p = k == 0 ? 0 : k - 1;
  const double dt = t[k] - t[p];
  if (!start_finite(dt) || std::fabs(dt) < kStartEpsilon) return std::nullopt;
  const double f = std::clamp((ts_ms - t[p]) / dt, 0.0, 1.0);
  const StartSample a = samples.at(p);
  const StartSample b = samples.at(k);
  StartSample out;
  out.sog = linear_value(a.sog, b.sog, f);
  out.dtl = linear_value(a.dtl, b.dtl, f);
  out.value = linear_value(a.value, b.value, f);
  out.cog = course_value(a.cog, b.cog, f);
  out.heading = course_value(a.heading, b.heading, f);
  out.ts_ms = ts_ms;
  out.lat = a.lat + (b.lat - a.lat) * f;
  out.lon = a.lon + (b.lon - a.lon) * f;
  return InterpolatedStartSample{out, p};
}

std::optional<double> nearest_finite_heading(const StartSamples& samples, std::size_t i) {
  return nearest_finite(samples, i, StartSampleField::heading, true);
}
std::optional<double> nearest_finite_cog(const StartSamples& samples, std::size_t i) {
  return nearest_finite(samples, i, StartSampleField::cog, true);
}
std::optional<double> nearest_finite_sog(const StartSamples& samples, std::size_t i) {
  return nearest_finite(samples, i, StartSampleField::sog, false);
}
std::optional<double> nearest_finite_value(const StartSamples& samples, std::size_t i) {
  return nearest_finite(samples, i, StartSampleField::value, false);
}

std::optional<StartLineCrossing> find_start_line_crossing(const StartSamples& samples,
                                                          const InterpolatedStartSample& gun, double gun_ms,
                                                          const StartLocalFrame& frame, const StartLineFrame& line,
                                                          std::span<const BoatOutline> hulls,
                                                          std::string_view basis) {
  const CrossingMeasure measure(frame, line, hulls, basis == kStartHullBasis);
  const StartSample& g = gun.sample;
  const double d0 = measure.distance(g.lat, g.lon, g.heading, g.cog);
  if (!start_finite(d0)) return std::nullopt;
  if (std::fabs(d0) < kOnLineM) return StartLineCrossing{gun_ms, g.lat, g.lon};
  // Behind the line the boat is still to cross it; over it, it crossed before the gun.
  std::optional<FoundCrossing> found =
      d0 > 0 ? earliest_from(samples, measure, gun_ms) : latest_until(samples, measure, gun_ms);
  // No crossing on that side: every crossing lies on the other, where the nearest is the one next to the gun.
  if (!found) found = d0 > 0 ? latest_until(samples, measure, gun_ms) : earliest_from(samples, measure, gun_ms);
  if (!found) return std::nullopt;
  const std::size_t a = found->pair;
  return StartLineCrossing{found->ts_ms, samples.lat(a) + found->f * (samples.lat(a + 1) - samples.lat(a)),
                           samples.lon(a) + found->f * (samples.lon(a + 1) - samples.lon(a))};
}

}  // namespace bw::core

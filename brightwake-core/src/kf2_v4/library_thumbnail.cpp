// The library thumbnail: simplification, validation, payloads, and the library summary record.
#include "brightwake/core/kf2_v4/library_thumbnail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

const json::RecordSpec& LibraryThumbnailPayload::json_record() {
  using json::field;
  using P = LibraryThumbnailPayload;
  static const json::RecordSpec record_spec("LibraryThumbnailPayload", {
      field("contractName", &P::contractName),
      field("contractVersion", &P::contractVersion),
      field("schemaVersion", &P::schemaVersion),
      field("algorithm", &P::algorithm),
      field("maxPoints", &P::maxPoints),
      field("pointCount", &P::pointCount),
      field("viewBoxWidth", &P::viewBoxWidth),
      field("viewBoxHeight", &P::viewBoxHeight),
      field("points", &P::points),
      field("emptyReason", &P::emptyReason).omit_when_absent(),
      field("source", &P::source),
  });
  return record_spec;
}

const json::RecordSpec& LibrarySummary::json_record() {
  using json::field;
  using S = LibrarySummary;
  static const json::RecordSpec record_spec("LibrarySummary", {
      field("rows", &S::rows),
      field("firstTs", &S::firstTs),
      field("lastTs", &S::lastTs),
      field("firstLat", &S::firstLat),
      field("firstLon", &S::firstLon),
      field("thumbPoints", &S::thumbPoints),
      field("thumbLatLon", &S::thumbLatLon),
      field("thumbnail", &S::thumbnail),
      field("importedValueNames", &S::importedValueNames),
      field("importedValueKeys", &S::importedValueKeys),
  });
  return record_spec;
}

namespace {

constexpr double kViewBoxMargin = 4;
constexpr double kDrawWidth = 92;   // view box width less both margins
constexpr double kDrawHeight = 52;  // view box height less both margins
constexpr double kMinSpan = 0.000001;
constexpr double kStillDistanceM = 0.25;  // below this a fix keeps the previous bearing
constexpr double kTurnDeg = 16;

std::uint64_t effective_max(std::uint64_t max_points) {
  return max_points > kMinThumbnailPoints ? max_points : kMinThumbnailPoints;
}

struct ThumbnailFix {
  bool ts_known = false;
  double ts = 0;
  double lat = 0;
  double lon = 0;
};

struct FlatStep {
  double east = 0;
  double north = 0;
};

[[gnu::always_inline]] inline FlatStep flat_step(double lat_a, double lon_a, double lat_b, double lon_b) {
  const double mid = (lat_a + lat_b) / 2;
  FlatStep s;
  s.east = metres_per_degree_lon(mid) * longitude_difference_deg(lon_a, lon_b);
  s.north = (lat_b - lat_a) * metres_per_degree_lat(mid);
  return s;
}

double flat_distance(const FlatStep& s) { return std::hypot(s.east, s.north); }

// The turn from one bearing to another, both in [0, 360] (or the first in (-180, 180]), in [0, 180].
double turn_between(double to, double from) {
  const double apart = std::fabs(to - from);
  // Below 360 the remainder is the difference itself.
  double turn = apart < 360 ? apart : std::fmod(apart, 360.0);
  if (turn > 180) turn = 360 - turn;
  return turn;
}

// The selection compares distances and their sums with limits. std::hypot is slow, so the sums are
// first taken over plain square roots, which differ from it by a few units in the last place: a
// comparison of such a sum over at most kPlainSumTerms steps is settled when the sum lies outside a
// band of kPlainSumBand around the limit (far wider than the error), and otherwise redone on
// std::hypot's own values, in the same order.
constexpr double kPlainSumBand = 1e-9;
constexpr std::uint64_t kPlainSumTerms = 100'000;

double plain_distance(const FlatStep& s) { return std::sqrt(s.east * s.east + s.north * s.north); }

// Whether a sum lies plainly above or plainly below `limit` (neither when too near to tell). Plain
// flags, not an optional: the per-row tests stay in registers.
[[gnu::always_inline]] inline bool sum_plainly_above(double plain_sum, double limit) {
  return plain_sum > limit * (1 + kPlainSumBand);
}
[[gnu::always_inline]] inline bool sum_plainly_below(double plain_sum, double limit) {
  return plain_sum < limit * (1 - kPlainSumBand);
}

std::uint64_t saturating_index(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// "a,b" with `decimals` digits after the point, as printf's "%.*f" writes them: both round the exact
// binary value, ties to even. The values are degrees or drawing units, far inside each half's room.
void append_pair(std::string& out, int decimals, double a, double b) {
  char buffer[96];
  char* end = std::to_chars(buffer, buffer + sizeof buffer / 2, a, std::chars_format::fixed, decimals).ptr;
  *end++ = ',';
  end = std::to_chars(end, buffer + sizeof buffer, b, std::chars_format::fixed, decimals).ptr;
  if (!out.empty()) out.push_back(' ');
  out.append(buffer, end);
}

// The retained fixes of the movement rule over the usable rows, or fewer than two.
std::vector<ThumbnailFix> select_movement_fixes(std::uint64_t rows, const Kf2CoreColumnBytes& core, std::uint64_t m) {
  const ByteSpan ts = core.ts, lat = core.lat, lon = core.lon;
  // Rows past either position column read as no position, which is never usable.
  const std::uint64_t positioned = std::min({rows, lat.size() / 8, lon.size() / 8});
  auto f64_in = [](ByteSpan bytes, std::uint64_t row) {
    double v;
    std::memcpy(&v, bytes.data() + row * 8, 8);
    return v;
  };

  std::uint64_t usable = 0;
  double min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;
  std::optional<double> first_ts, last_ts;
  for (std::uint64_t i = 0; i < positioned; ++i) {
    const double la = f64_in(lat, i), lo = f64_in(lon, i);
    if (!usable_track_fix(la, lo)) continue;
    if (usable++ == 0) {
      min_lat = max_lat = la;
      min_lon = max_lon = lo;
    } else {
      min_lat = std::min(min_lat, la), max_lat = std::max(max_lat, la);
      min_lon = std::min(min_lon, lo), max_lon = std::max(max_lon, lo);
    }
    const double t = f64_column_at(ts, i);
    if (std::isfinite(t)) {
      if (!first_ts) first_ts = t;
      last_ts = t;
    }
  }
  if (usable < 2) return {};

  const double mid = (min_lat + max_lat) / 2;
  double diagonal = std::hypot(metres_per_degree_lon(mid) * longitude_difference_deg(min_lon, max_lon),
                               (max_lat - min_lat) * metres_per_degree_lat(mid));
  if (std::isnan(diagonal)) diagonal = 0;
  const double duration_s = first_ts && *first_ts <= *last_ts ? std::max((*last_ts - *first_ts) / 1000, 0.0) : 0.0;

  const double divisor = std::max(static_cast<double>(std::min<std::uint64_t>(m, 120)) * 0.9, 18.0);
  const double distance_threshold = std::max(std::max(diagonal, 0.0) / divisor, 4.0);
  const double turn_distance_threshold = std::max(0.35 * distance_threshold, 2.0);
  const double rounds = std::round(static_cast<double>(m) / 6);
  const double time_threshold = std::max(duration_s / std::max(rounds, 6.0), 45.0);

  std::vector<ThumbnailFix> kept;
  ThumbnailFix keeper;
  std::uint64_t last_usable = 0;  // a row: copying the fix at every row stalls the loop
  // The distance since the keeper: a sum of plain square roots until a comparison needs the exact
  // one, which is then summed again from the row after the keeper (`run_start`) and kept exact.
  double accumulated = 0;
  bool accumulated_exact = false;
  std::uint64_t run_start = 0, run_terms = 0;
  auto exact_run_sum = [&](std::uint64_t through, const ThumbnailFix& from) {
    double sum = 0;
    for (std::uint64_t r = run_start; r <= through; ++r) {
      const double la = f64_in(lat, r), lo = f64_in(lon, r);
      if (usable_track_fix(la, lo)) sum += flat_distance(flat_step(from.lat, from.lon, la, lo));
    }
    return sum;
  };
  double bearing = 0;
  bool bearing_known = false;
  for (std::uint64_t i = 0; i < positioned; ++i) {
    const double la = f64_in(lat, i), lo = f64_in(lon, i);
    if (!usable_track_fix(la, lo)) continue;
    const double t = f64_column_at(ts, i);
    const ThumbnailFix p{std::isfinite(t), t, la, lo};
    last_usable = i;
    if (kept.empty()) {
      kept.push_back(p);
      keeper = p;
      run_start = i + 1;
      continue;
    }
    const FlatStep step = flat_step(keeper.lat, keeper.lon, p.lat, p.lon);
    const double plain = plain_distance(step);
    const bool moved = sum_plainly_above(plain, kStillDistanceM) ||
                       (!sum_plainly_below(plain, kStillDistanceM) && flat_distance(step) > kStillDistanceM);
    if (accumulated_exact) {
      accumulated += flat_distance(step);
    } else {
      accumulated += plain;
      if (++run_terms >= kPlainSumTerms) {
        accumulated = exact_run_sum(i, keeper);
        accumulated_exact = true;
      }
    }
    // The sum against a limit, made exact when too near to tell.
    auto reaches = [&](double limit) {
      if (!accumulated_exact) {
        if (sum_plainly_above(accumulated, limit)) return true;
        if (sum_plainly_below(accumulated, limit)) return false;
        accumulated = exact_run_sum(i, keeper);
        accumulated_exact = true;
      }
      return accumulated >= limit;
    };
    const bool has_bearing = moved || bearing_known;
    // The step's bearing is worked out only when a turn or a kept fix needs it.
    auto step_bearing = [&] {
      if (!moved) return bearing;
      // Within [-180, 180]: the remainder by 360 would leave it unchanged.
      double b = std::atan2(step.east, step.north) * kRadToDeg;
      if (b < 0) b += 360;
      return b;
    };
    double elapsed = 0;
    if (keeper.ts_known && p.ts_known) {
      const double e = (p.ts - keeper.ts) / 1000;
      elapsed = std::isnan(e) ? 0 : std::max(e, 0.0);
    }
    bool keep = reaches(distance_threshold);
    std::optional<double> b;
    if (!keep && reaches(turn_distance_threshold) && has_bearing && bearing_known) {
      // A step plainly short of a turn needs no exact bearing: the approximate one lies within
      // 0.001° of it, and so does the turn measured from it.
      constexpr double kApproximateTurnMarginDeg = 0.01;
      if (!moved || turn_between(approximate_plane_bearing_deg(step.east, step.north), bearing) >=
                        kTurnDeg - kApproximateTurnMarginDeg) {
        b = step_bearing();
        keep = turn_between(*b, bearing) >= kTurnDeg;
      }
    }
    if (keep || elapsed >= time_threshold) {
      kept.push_back(p);
      if (has_bearing) {
        bearing = b ? *b : step_bearing();
        bearing_known = true;
      }
      keeper = p;
      accumulated = 0;
      accumulated_exact = false;
      run_start = i + 1;
      run_terms = 0;
    }
  }
  const double last_t = f64_column_at(ts, last_usable);
  const ThumbnailFix last{std::isfinite(last_t), last_t, f64_column_at(lat, last_usable), f64_column_at(lon, last_usable)};
  if (last.lat != kept.back().lat || last.lon != kept.back().lon) kept.push_back(last);
  return kept;
}

// At most m points evenly spread over the retained ones, or all of them when that collapses.
std::vector<ThumbnailFix> resample(std::vector<ThumbnailFix> kept, std::uint64_t m) {
  const std::uint64_t n = kept.size();
  if (n <= m) return kept;
  std::vector<ThumbnailFix> out;
  out.reserve(m);
  for (std::uint64_t k = 0; k < m; ++k) {
    const std::uint64_t idx =
        saturating_index(std::round(static_cast<double>(k) * static_cast<double>(n - 1) / static_cast<double>(m - 1)));
    if (idx >= n) continue;
    const ThumbnailFix& p = kept[idx];
    if (!out.empty() && out.back().lat == p.lat && out.back().lon == p.lon) continue;
    out.push_back(p);
  }
  if (out.size() <= 1) return kept;
  return out;
}

}  // namespace

double f64_column_at(ByteSpan bytes, std::uint64_t row) {
  if (row >= bytes.size() / 8) return std::numeric_limits<double>::quiet_NaN();
  double v;
  std::memcpy(&v, bytes.data() + row * 8, 8);
  return v;
}

bool usable_track_fix(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180 &&
         !(lat == 0 && lon == 0);
}

ThumbnailTrack simplify_thumbnail_track(const Kf2ColumnarRecord& log, std::uint64_t max_points) {
  return simplify_thumbnail_track(log.rowCount, log.coreColumns, max_points);
}

ThumbnailTrack simplify_thumbnail_track(std::uint32_t row_count, const Kf2CoreColumnBytes& core,
                                        std::uint64_t max_points) {
  const std::uint64_t m = effective_max(max_points);
  if (row_count == 0) return {};
  std::vector<ThumbnailFix> kept = select_movement_fixes(row_count, core, m);
  if (kept.size() < 2) return {};
  const std::vector<ThumbnailFix> s = resample(std::move(kept), m);

  const double lat0 = s.front().lat, lon0 = s.front().lon;
  const double kx = metres_per_degree_lon(lat0), ky = metres_per_degree_lat(lat0);
  if (!usable_metres_per_degree(kx) || !usable_metres_per_degree(ky)) return {};
  const std::uint64_t step = std::max<std::uint64_t>((s.size() + m - 1) / m, 1);

  std::vector<std::pair<double, double>> drawn;
  drawn.reserve(s.size() / step + 1);
  for (std::uint64_t i = 0; i < s.size(); i += step) drawn.emplace_back((s[i].lon - lon0) * kx, (s[i].lat - lat0) * ky);
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
  for (const auto& [x, y] : drawn) {
    if (!std::isnan(x)) min_x = std::min(min_x, x), max_x = std::max(max_x, x);
    if (!std::isnan(y)) min_y = std::min(min_y, y), max_y = std::max(max_y, y);
  }
  const double span_x = std::max(max_x - min_x, kMinSpan);
  const double span_y = std::max(max_y - min_y, kMinSpan);
  const double scale = std::min(kDrawWidth / span_x, kDrawHeight / span_y);
  const double offset_y = kViewBoxMargin + (kDrawHeight - span_y * scale) / 2;

  ThumbnailTrack track;
  track.points.reserve(drawn.size() * 10);
  for (const auto& [x, y] : drawn) {
    append_pair(track.points, 1, kViewBoxMargin + (x - min_x) * scale, offset_y + (max_y - y) * scale);
  }
  track.lat_lon.reserve(s.size() * 24);
  for (const ThumbnailFix& p : s) append_pair(track.lat_lon, 7, p.lat, p.lon);
  return track;
}

std::optional<std::uint64_t> count_normalized_points(std::string_view text) {
  std::uint64_t count = 0;
  for (const std::string_view piece : split_whitespace(text)) {
    if (piece.empty()) continue;
    const std::size_t comma = piece.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto x = parse_decimal_number(piece.substr(0, comma));
    const auto y = parse_decimal_number(piece.substr(comma + 1));
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
    if (*x < 0 || *x > 100 || *y < 0 || *y > 60) return std::nullopt;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return count;
}

LibraryThumbnailPayload empty_library_thumbnail(std::uint64_t max_points, std::string_view reason,
                                                std::string_view source) {
  LibraryThumbnailPayload p;
  p.maxPoints = effective_max(max_points);
  p.emptyReason = std::string(reason);
  p.source = std::string(source);
  return p;
}

LibraryThumbnailPayload build_library_thumbnail(const ThumbnailTrack& track, std::uint64_t max_points,
                                                std::string_view source) {
  const std::uint64_t m = effective_max(max_points);
  const std::string_view p = trim(track.points);
  const auto count = count_normalized_points(p);
  if (count && *count >= 2) {
    LibraryThumbnailPayload payload;
    payload.maxPoints = m;
    payload.pointCount = *count;
    payload.points = std::string(p);
    payload.source = std::string(source);
    return payload;
  }
  const bool invalid = !count && !p.empty();
  return empty_library_thumbnail(m, invalid ? kThumbnailInvalidPoints : kThumbnailInsufficientPoints, source);
}

LibraryThumbnailPayload rebuild_library_thumbnail(const Kf2ColumnarRecord& log, std::uint64_t max_points) {
  return rebuild_library_thumbnail(log.rowCount, log.coreColumns, max_points);
}

LibraryThumbnailPayload rebuild_library_thumbnail(std::uint32_t row_count, const Kf2CoreColumnBytes& core,
                                                  std::uint64_t max_points) {
  const std::uint64_t m = effective_max(max_points);
  return build_library_thumbnail(simplify_thumbnail_track(row_count, core, m), m, "rebuilt");
}

std::optional<LibraryThumbnailPayload> embedded_library_thumbnail(const Kf2MetaOnly& meta, std::uint64_t max_points) {
  const std::uint64_t m = effective_max(max_points);
  const auto is = [](const std::optional<std::int64_t>& v, std::uint64_t want) {
    return v && *v >= 0 && static_cast<std::uint64_t>(*v) == want;
  };
  if (!is(meta.thumbnailSchemaVersion, 1) || !meta.thumbnailAlgorithm ||
      trim(*meta.thumbnailAlgorithm) != kThumbnailAlgorithm || !is(meta.thumbnailMaxPoints, m) ||
      !meta.thumbnailPointCount || *meta.thumbnailPointCount < 0) {
    return std::nullopt;
  }
  const std::string_view p = meta.thumbnailPoints ? trim(*meta.thumbnailPoints) : std::string_view();
  const auto stored_count = static_cast<std::uint64_t>(*meta.thumbnailPointCount);
  if (stored_count == 0 && p.empty()) return empty_library_thumbnail(m, kThumbnailInsufficientPoints, "embedded");
  const auto count = count_normalized_points(p);
  if (!count || *count < 2 || *count != stored_count) return std::nullopt;
  LibraryThumbnailPayload payload;
  payload.maxPoints = m;
  payload.pointCount = *count;
  payload.points = std::string(p);
  payload.source = "embedded";
  return payload;
}

void apply_thumbnail_metadata(json::Value& meta, const LibraryThumbnailPayload& payload, std::string_view lat_lon) {
  if (!meta.is_object()) return;
  json::Object& object = meta.as_object();
  object.insert("thumbnailSchemaVersion", payload.schemaVersion);
  object.insert("thumbnailAlgorithm", payload.algorithm);
  object.insert("thumbnailMaxPoints", payload.maxPoints);
  object.insert("thumbnailPointCount", payload.pointCount);
  if (!payload.points.empty()) {
    object.insert("thumbnailPoints", payload.points);
    object.insert("thumbnailLatLon", lat_lon);
  } else {
    object.erase("thumbnailPoints");
    object.erase("thumbnailLatLon");
  }
}

LibrarySummary library_summary_from_kf2_meta(const Kf2MetaOnly& meta) {
  LibrarySummary summary;
  summary.importedValueKeys = meta.schemaColumns;
  std::sort(summary.importedValueKeys.begin(), summary.importedValueKeys.end());
  summary.importedValueKeys.erase(std::unique(summary.importedValueKeys.begin(), summary.importedValueKeys.end()),
                                  summary.importedValueKeys.end());
  summary.importedValueNames = summary.importedValueKeys.size();
  auto embedded = embedded_library_thumbnail(meta, kLibraryThumbnailPoints);
  summary.thumbnail = embedded ? std::move(*embedded)
                               : empty_library_thumbnail(kLibraryThumbnailPoints, kThumbnailMissingMetadata, "empty");
  summary.rows = meta.rowsCount;
  if (meta.firstTs) summary.firstTs = static_cast<double>(*meta.firstTs);
  if (meta.lastTs) summary.lastTs = static_cast<double>(*meta.lastTs);
  summary.firstLat = meta.firstLat;
  summary.firstLon = meta.firstLon;
  summary.thumbPoints = meta.thumbnailPoints.value_or("");
  summary.thumbLatLon = meta.thumbnailLatLon.value_or("");
  return summary;
}

// Compact text keeps the payload's own key order inside the sorted objects it is placed in.
json::Value track_thumbnail_to_value(const LibraryThumbnailPayload& payload) {
  return json::Value(json::CompactText{json::write_contract_compact(payload)});
}

json::Value library_summary_to_value(const LibrarySummary& summary) {
  json::Value out = json::contract_to_value(summary);
  // The summary's keys are sorted; its thumbnail keeps the payload's own order.
  out.as_object().insert("thumbnail", track_thumbnail_to_value(summary.thumbnail));
  return out;
}

}  // namespace bw::core

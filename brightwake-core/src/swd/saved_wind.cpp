// Saved wind resolution: samples a written log's own speed, course and heel (bounded and spread
// by time buckets) and stores the estimated direction with its provenance in the metadata.
#include "brightwake/core/swd/saved_wind.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "brightwake/core/metadata/display_identity.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Fills in a wind direction for a log that carries none, using the boat's own track.
// needs_saved_wind decides from the metadata and holds_finite_wind from the columns.
// resolve_saved_wind then resolves each column name once, walks the rows in order, takes at most
// one sample per time bucket and hands the samples to recommend_swd. Reads go through value_at,
// which turns absent and non-finite values alike into no value. The metadata is written only at
// the very end, so every earlier return leaves the log as it was.
constexpr std::array<std::string_view, 5> kWindColumns = {"twd", "twd_mag", "twd_sgp_deg", "twd_deg", "swd"};
constexpr std::array<std::string_view, 6> kCourseColumns = {"cog", "gps_cog_deg", "heading_deg",
                                                            "heading", "hdg", "hdgtrue"};
constexpr double kMinBucketMs = 1000;     // samples never closer than one second
constexpr double kTurnNeighbourMaxMs = 2500;
constexpr double kTurnRateDegPerSec = 6.0;
constexpr int kEstimatorVersion = 2;

// A dense column's scalar type, told apart once per column rather than once per value.
enum class DenseKind : std::uint8_t { f32, f64, i64 };

DenseKind dense_kind(std::string_view type) {
  if (type == "f64" || type == "float64") return DenseKind::f64;
  if (type == "i64" || type == "int64") return DenseKind::i64;
  // Every other type name is read as 32-bit floats, so an unknown type also gets a width of 4
  // bytes.
  return DenseKind::f32;
}

std::size_t dense_width(DenseKind kind) { return kind == DenseKind::f32 ? 4 : 8; }

// Rows held by a dense column's bytes.
std::uint64_t dense_rows_in_data(const WrittenDenseColumn& c, DenseKind kind) {
  // Whole elements only: 10 bytes of f32 hold 2 rows, and the 2 bytes left over are not read.
  return c.data.size() / dense_width(kind);
}

double dense_value(const WrittenDenseColumn& c, DenseKind kind, std::uint64_t row) {
  // The row must lie below dense_rows_in_data, as there is no bounds check here. The value is
  // copied out with memcpy because the bytes need not be aligned for its type.
  const std::uint8_t* p = c.data.data() + row * dense_width(kind);
  if (kind == DenseKind::f64) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  if (kind == DenseKind::i64) {
    std::int64_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
  }
  float v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<double>(v);
}

// Value of the last change at or before the row; none before the first change.
std::optional<double> change_value(const WrittenChangeColumn& c, bool sorted, std::uint64_t row) {
  // The two lists may differ in length; only entries that have both a row and a value count.
  const std::size_t n = std::min(c.rows.size(), c.values.size());
  const auto rows = c.rows.first(n);
  std::optional<std::size_t> found;
  if (sorted) {
    // The entry before the first later change is the one in force: with changes at rows 0, 10 and
    // 20, row 15 stops at index 2 and takes index 1.
    auto it = std::upper_bound(rows.begin(), rows.end(), row, [](std::uint64_t r, std::uint32_t v) { return r < v; });
    if (it != rows.begin()) found = static_cast<std::size_t>(it - rows.begin()) - 1;
  } else {
    // Unsorted rows need a full scan, and the last matching entry in storage order wins, not the
    // one with the highest row.
    for (std::size_t i = 0; i < n; ++i) {
      if (rows[i] <= row) found = i;
    }
  }
  if (!found) return std::nullopt;
  return static_cast<double>(c.values[*found]);
}

// A column name resolved once: its first dense and first change-based column.
struct ColumnRef {
  const WrittenDenseColumn* dense = nullptr;
  const WrittenChangeColumn* change = nullptr;
  DenseKind dense_kind = DenseKind::f32;
  std::uint64_t dense_rows = 0;
  bool change_sorted = true;
};

// The returned pointers lead into the log's own column lists, so a ColumnRef is valid only while
// those lists stay unchanged.
ColumnRef resolve_column(const WrittenLogView& log, std::string_view name) {
  ColumnRef ref;
  for (const auto& c : log.dense_columns) {
    if (c.name == name) {
      ref.dense = &c;
      ref.dense_kind = dense_kind(c.scalar_type);
      ref.dense_rows = dense_rows_in_data(c, ref.dense_kind);
      break;
    }
  }
  for (const auto& c : log.change_columns) {
    if (c.name == name) {
      ref.change = &c;
      // Checked once here, so that change_value can use a binary search for each row without
      // testing the order again.
      ref.change_sorted = std::is_sorted(c.rows.begin(), c.rows.end());
      break;
    }
  }
  return ref;
}

std::optional<double> value_at(const ColumnRef& ref, std::uint64_t row) {
  std::optional<double> v;
  // The dense column wins for rows it holds; the change column answers only when there is no dense
  // one or the row lies past its end.
  if (ref.dense && row < ref.dense_rows) v = dense_value(*ref.dense, ref.dense_kind, row);
  else if (ref.change) v = change_value(*ref.change, ref.change_sorted, row);
  // A NaN in the dense column ends the lookup with no value; the change column is not tried in its
  // place.
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool holds_finite_wind(const WrittenLogView& log) {
  auto is_wind = [](std::string_view name) {
    return std::find(kWindColumns.begin(), kWindColumns.end(), name) != kWindColumns.end();
  };
  for (const auto& c : log.dense_columns) {
    if (!is_wind(c.name)) continue;
    const DenseKind kind = dense_kind(c.scalar_type);
    // The smaller of the declared rows and the rows present in the bytes bounds the scan, so it
    // neither reads past the data nor counts padding as wind.
    const std::uint64_t rows = std::min(c.logical_rows, dense_rows_in_data(c, kind));
    for (std::uint64_t r = 0; r < rows; ++r) {
      if (std::isfinite(dense_value(c, kind, r))) return true;
    }
  }
  for (const auto& c : log.change_columns) {
    if (!is_wind(c.name)) continue;
    for (float v : c.values) {
      if (std::isfinite(v)) return true;
    }
  }
  return false;
}

// `headerTwd` as a number, or as a text holding one.
bool has_finite_header_twd(const json::Object& metadata) {
  const json::Value* v = metadata.find("headerTwd");
  if (!v) return false;
  double d = 0;
  // A numeric member settles the answer by itself; only a member that is no number goes on to the
  // text check.
  if (v->to_double(d)) return std::isfinite(d);
  if (!v->is_string()) return false;
  return parse_finite_decimal(bw::trim(v->as_string())).has_value();
}

}  // namespace

// Suits single lookups: every call searches the columns and tests the change rows for order again.
// Loops over rows should keep a ColumnRef, as resolve_saved_wind does.
std::optional<double> written_log_value_at(const WrittenLogView& log, std::string_view name, std::uint64_t row) {
  return value_at(resolve_column(log, name), row);
}

bool needs_saved_wind(const json::Value& metadata) {
  // Only the members the decision reads are copied: the metadata may carry a large archive.
  if (!metadata.is_object()) return true;
  json::Object picked;
  for (std::string_view key : {"logKind", "isVkxRaceSenseMark", "sourceFormat", "sailingClass", "fileSource", "headerTwd"}) {
    if (const json::Value* v = metadata.find(key)) picked.insert(std::string(key), *v);
  }
  json::Value relevant(std::move(picked));
  const json::Value canonical = derive_log_display_identity(std::move(relevant));
  if (!canonical.is_object()) return true;
  const json::Object& o = canonical.as_object();
  if (const json::Value* kind = o.find("logKind"); kind && kind->is_string() && kind->as_string() == "mark") {
    return false;
  }
  if (const json::Value* cls = o.find("sailingClass"); cls && cls->is_string()) {
    // Marks are also recognised by class name in any letter case, for logs whose kind does not say
    // so.
    if (ascii_iequals(cls->as_string(), "racesense mark") || ascii_iequals(cls->as_string(), "mark")) return false;
  }
  return !has_finite_header_twd(o);
}

bool resolve_saved_wind(WrittenLogView& log, SailingClassHeelPolicyFn heel_policy_of_class) {
  if (log.metadata == nullptr || !needs_saved_wind(*log.metadata)) return false;
  if (holds_finite_wind(log)) return false;
  const std::uint32_t rows = log.row_count;
  // The timestamps must cover every row, since the loop below indexes them by row without further
  // checks.
  if (rows < kSavedWindMinRows || log.ts.size() < rows) return false;
  const double first = log.ts[0];
  const double last = log.ts[rows - 1];
  if (!std::isfinite(first) || !std::isfinite(last)) return false;

  std::string_view sailing_class = "unknown";
  if (const json::Value* cls = log.metadata->find("sailingClass"); cls && cls->is_string()) {
    sailing_class = cls->as_string();
  }
  // With no policy function the heel samples carry the policy none, which the estimator drops, so
  // heel then has no say in the direction.
  const SwdHeelPolicy policy = heel_policy_of_class ? heel_policy_of_class(sailing_class) : SwdHeelPolicy::none;

  const ColumnRef sog = resolve_column(log, "sog");
  std::array<ColumnRef, kCourseColumns.size()> courses;
  for (std::size_t i = 0; i < courses.size(); ++i) courses[i] = resolve_column(log, kCourseColumns[i]);
  const ColumnRef heel = resolve_column(log, "heel");
  const ColumnRef heel_deg = resolve_column(log, "heel_deg");
  // A row's course is asked for as the row itself and as both neighbours of the rows beside it: the
  // last three answers are kept, one slot per row modulo 3.
  std::array<std::uint64_t, 3> course_rows;
  // Marks the slots as empty: rows are 32-bit here, so none can equal the 64-bit maximum.
  course_rows.fill(std::numeric_limits<std::uint64_t>::max());
  std::array<std::optional<double>, 3> course_values;
  auto course_at = [&](std::uint64_t row) -> std::optional<double> {
    const std::size_t slot = row % 3;
    if (course_rows[slot] == row) return course_values[slot];
    std::optional<double> found;
    for (const auto& c : courses) {
      // The first course column with a finite value at this row wins, so the order of
      // kCourseColumns is a ranking and different rows may draw on different columns.
      if ((found = value_at(c, row))) break;
    }
    course_rows[slot] = row;
    course_values[slot] = found;
    return found;
  };

  // Buckets are compared as floats: an absurd timestamp gives a huge bucket, never an overflow.
  const double width = std::max((last - first) / static_cast<double>(kSavedWindMaxSamples), kMinBucketMs);
  std::vector<SwdSample> samples;
  std::vector<SwdHeelSample> heels;
  samples.reserve(std::min<std::size_t>(rows, kSavedWindMaxSamples));
  std::optional<double> taken_bucket;
  for (std::uint32_t r = 0; r < rows && samples.size() < kSavedWindMaxSamples; ++r) {
    const double ts = log.ts[r];
    if (!std::isfinite(ts)) continue;
    const double bucket = std::floor((ts - first) / width);
    // With a width of 1000 ms, rows at 2500 and 2900 ms both fall in bucket 2, so the second is
    // skipped once the first is taken. Rows rejected below do not mark the bucket as taken.
    if (taken_bucket && *taken_bucket == bucket) continue;
    const auto speed = value_at(sog, r);
    if (!speed || !(*speed > 0)) continue;
    const auto course = course_at(r);
    if (!course) continue;
    if (r > 0 && r + 1 < rows) {
      const double tb = log.ts[r - 1], ta = log.ts[r + 1];
      const auto cb = course_at(r - 1), ca = course_at(r + 1);
      if (cb && ca && std::isfinite(tb) && std::isfinite(ta)) {
        const double span = (ta - tb) / 1000.0;
        // A course going from 350 to 10 degrees in 2 s turns 20 degrees, or 10 per second, and is
        // rejected. If a neighbour is missing or further off than the limit, the rate says little
        // and the row is kept.
        if (span > 0 && ts - tb <= kTurnNeighbourMaxMs && ta - ts <= kTurnNeighbourMaxMs &&
            std::fabs(wrap180(*ca - *cb)) / span > kTurnRateDegPerSec) {
          continue;  // turning: the bucket stays open for a later row
        }
      }
    }
    samples.push_back({ts, *speed, *course, 0});
    taken_bucket = bucket;
    auto h = value_at(heel, r);
    if (!h) h = value_at(heel_deg, r);
    // Heel takes the timestamp of the accepted sample, so the estimator can pair the two by
    // second. A sample without heel is still used for the axis.
    if (h) heels.push_back({ts, *h, 0, policy});
  }

  // No anchor is passed, so the direction can come only from the speed halves, from heel or from
  // the axis itself.
  BrightwakeSwdRecommendation rec = recommend_swd(samples, heels, false, 0);
  // An estimate without a direction, such as one resting on one-sided evidence, stores nothing at
  // all, not even its diagnostics.
  if (!rec.swd_deg || !log.metadata->is_object()) return false;
  json::Object provenance;
  provenance.insert("contractName", "BrightwakeSavedWind");
  provenance.insert("contractVersion", std::uint64_t{1});
  provenance.insert("source", "automatic_swd");
  provenance.insert("estimatorVersion", std::uint64_t{kEstimatorVersion});
  provenance.insert("method", rec.orientation_source);
  provenance.insert("confidence", rec.confidence);
  provenance.insert("diagnostics", serialize_swd_estimation_diagnostics(rec.diagnostics));
  json::Object& meta = log.metadata->as_object();
  meta.insert("headerTwd", json::Value(*rec.swd_deg));
  meta.insert("windProvenance", json::Value(std::move(provenance)));
  return true;
}

}  // namespace bw::core

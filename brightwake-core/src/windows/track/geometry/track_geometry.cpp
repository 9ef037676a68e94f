// Level points in the wind frame, their restriction to row ranges, the packed column writer and
// the bounds tree.
#include "brightwake/core/windows/track/geometry/track_geometry.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/track/geometry/track_levels.h"
#include "brightwake/core/windows/track/request/track_session_inputs.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr float kFloatNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();
// A coordinate at or beyond this many metres is left out of the bounds tree.
constexpr double kBoundsCoordinateLimit = 1e8;

// Both comparisons are strict, so a coordinate of exactly 1e8 or -1e8 is out. leaf_in_bounds_tree
// must accept and refuse the same values, or the two ways of computing a leaf would disagree.
bool in_bounds_tree(float x, float y) {
  return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < kBoundsCoordinateLimit && std::fabs(y) < kBoundsCoordinateLimit;
}

using BoundsLanes = float __attribute__((vector_size(4 * sizeof(float))));
using BoundsLaneBits = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));
// The leaf size must be a multiple of this, because the lane loops step by it and read whole lanes
// up to the end of the leaf.
constexpr std::size_t kBoundsLanes = 4;
static_assert(kTrackBoundsLeafSize % kBoundsLanes == 0);

// Loads four floats through memcpy, so p may have any float's alignment rather than the stricter
// one of the vector type.
BoundsLanes bounds_lanes_at(const float* p) {
  BoundsLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether all of a leaf's points lie in the tree (the limit is a float exactly, and no NaN or
// infinity is below it).
bool leaf_in_bounds_tree(const float* x, const float* y) {
  constexpr float limit = static_cast<float>(kBoundsCoordinateLimit);
  static_assert(limit == kBoundsCoordinateLimit);
  // Clearing the top bit of a float's pattern gives its absolute value: -1.0f is 0xbf800000 and
  // becomes 0x3f800000, which is 1.0f.
  const BoundsLaneBits magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  const BoundsLanes vlimit = {limit, limit, limit, limit};
  // A vector comparison gives -1 in a lane that holds and 0 in one that does not. Starting from
  // all ones and only and-ing, a lane that fails once stays 0 to the end.
  BoundsLaneBits in = {-1, -1, -1, -1};
  for (std::size_t j = 0; j < kTrackBoundsLeafSize; j += kBoundsLanes) {
    const BoundsLanes ax = reinterpret_cast<BoundsLanes>(reinterpret_cast<BoundsLaneBits>(bounds_lanes_at(x + j)) & magnitude);
    const BoundsLanes ay = reinterpret_cast<BoundsLanes>(reinterpret_cast<BoundsLaneBits>(bounds_lanes_at(y + j)) & magnitude);
    in &= (ax < vlimit) & (ay < vlimit);
  }
  return (in[0] & in[1] & in[2] & in[3]) != 0;
}

// The starting bounds are inverted infinities, so the first point taken in replaces them. A leaf
// with no point in the tree keeps them with count 0, and merging it into a parent changes nothing
// there.
struct LeafBounds {
  float min_x = kFloatInf, max_x = -kFloatInf, min_y = kFloatInf, max_y = -kFloatInf;
  std::uint32_t count = 0;
};

// Point by point: of equal values the first stays, which settles the sign of a zero bound.
LeafBounds leaf_bounds_in_order(const float* x, const float* y, std::size_t points) {
  LeafBounds b;
  for (std::size_t p = 0; p < points; ++p) {
    if (!in_bounds_tree(x[p], y[p])) continue;
    b.min_x = std::min(b.min_x, x[p]), b.max_x = std::max(b.max_x, x[p]);
    b.min_y = std::min(b.min_y, y[p]), b.max_y = std::max(b.max_y, y[p]);
    ++b.count;
  }
  return b;
}

// A full leaf lanes at a time; point by point when a point lies outside the tree or a bound is zero.
LeafBounds leaf_bounds(const float* x, const float* y, std::size_t points) {
  // The lane loop reads exactly kTrackBoundsLeafSize points, so a short last leaf must not reach
  // it. It also has no way to skip one point, so a leaf with any point outside the tree goes
  // through the ordered loop.
  if (points != kTrackBoundsLeafSize || !leaf_in_bounds_tree(x, y)) return leaf_bounds_in_order(x, y, points);
  // Lane j keeps the extremes of points j, j + 4, j + 8 and so on. The four lanes are folded into
  // one bound after the loop.
  BoundsLanes lo_x = bounds_lanes_at(x), hi_x = lo_x, lo_y = bounds_lanes_at(y), hi_y = lo_y;
  for (std::size_t j = kBoundsLanes; j < kTrackBoundsLeafSize; j += kBoundsLanes) {
    const BoundsLanes vx = bounds_lanes_at(x + j), vy = bounds_lanes_at(y + j);
    lo_x = vx < lo_x ? vx : lo_x, hi_x = hi_x < vx ? vx : hi_x;
    lo_y = vy < lo_y ? vy : lo_y, hi_y = hi_y < vy ? vy : hi_y;
  }
  LeafBounds b;
  for (std::size_t j = 0; j < kBoundsLanes; ++j) {
    b.min_x = std::min(b.min_x, lo_x[j]), b.max_x = std::max(b.max_x, hi_x[j]);
    b.min_y = std::min(b.min_y, lo_y[j]), b.max_y = std::max(b.max_y, hi_y[j]);
  }
  // Lanes meet the points in another order, so they can keep the other sign of zero. With 0.0 at
  // point 4 and -0.0 at point 1 as the smallest values, the fold sees lane 0 first and keeps 0.0,
  // while the ordered loop keeps -0.0. Recomputing in order makes both ways give identical bytes.
  if (b.min_x == 0 || b.max_x == 0 || b.min_y == 0 || b.max_y == 0) return leaf_bounds_in_order(x, y, points);
  b.count = kTrackBoundsLeafSize;
  return b;
}

// Rows above 2147483647 all map to that value instead of wrapping to a negative index, which would
// read as a separator.
std::int32_t capped_row(std::uint64_t row) { return static_cast<std::int32_t>(std::min<std::uint64_t>(row, kI32Max)); }

// A sequence number that is NaN or infinite is replaced by the capped row number. A finite one is
// rounded with halves away from zero, so 2.5 gives 3.
std::int32_t seq_of(double seq, std::uint64_t row) {
  return std::isfinite(seq) ? saturating_i32(round_half_away(seq)) : capped_row(row);
}

// The default value doubles as the separator between runs: NaN coordinates and a source index of
// -1. Real rows have a source index of 0 or more, and select_track_level_runs relies on that
// difference.
struct RawPoint {
  float x = kFloatNan, y = kFloatNan;
  double ts = kNan;
  std::int32_t seq = -1;
  std::int32_t source_index = -1;
};

// The five columns grow together, so an index found in source_index is valid in the others.
void push(TrackLevelPoints& out, const RawPoint& p) {
  out.x.push_back(p.x);
  out.y.push_back(p.y);
  out.ts.push_back(p.ts);
  out.seq.push_back(p.seq);
  out.source_index.push_back(p.source_index);
}

RawPoint point_at(const TrackLevelPoints& level, std::size_t i) {
  return {level.x[i], level.y[i], level.ts[i], level.seq[i], level.source_index[i]};
}

// Without column views the row still yields a point, with NaN position and time but its own source
// index and sequence number. A level therefore keeps one point for each of its rows even when the
// log's bytes cannot be read.
RawPoint raw_row(const std::optional<TrackColumnViews>& views, std::uint64_t row, const TrackFrameTurn& turn) {
  RawPoint p;
  p.source_index = capped_row(row);
  p.seq = capped_row(row);
  if (!views) return p;
  // The turn into the wind frame is applied to the stored values first, and only its result is
  // narrowed to float.
  const TrackWindPoint r = turn(views->x.at(row), views->y.at(row));
  p.x = static_cast<float>(r.x);
  p.y = static_cast<float>(r.y);
  p.ts = views->ts.at(row);
  p.seq = seq_of(views->seq.at(row), row);
  return p;
}

// A binary search, so source_index must be in ascending order; a list that contains separators
// would not qualify. Among equal entries the first is returned.
std::optional<std::size_t> find_source(const TrackLevelPoints& level, std::int32_t row) {
  const auto it = std::lower_bound(level.source_index.begin(), level.source_index.end(), row);
  if (it == level.source_index.end() || *it != row) return std::nullopt;
  return static_cast<std::size_t>(it - level.source_index.begin());
}

// The boat at a source row: the level's point, the other level's finite point, else the raw row.
std::optional<RawPoint> track_anchor_at_source_row(const TrackLevelPoints& level, const TrackLevelPoints& other,
                                                   const TrackSourceLog& source,
                                                   const std::optional<TrackColumnViews>& views, std::int32_t row,
                                                   double angle_deg) {
  // The candidates are tried from cheapest to dearest. The level's own point is taken even if its
  // coordinates are not finite, whereas the other level's point must be finite, or the raw row is
  // read instead.
  if (row < 0) return std::nullopt;
  if (auto i = find_source(level, row)) return point_at(level, *i);
  if (auto i = find_source(other, row); i && std::isfinite(other.x[*i]) && std::isfinite(other.y[*i])) {
    return point_at(other, *i);
  }
  if (static_cast<std::uint64_t>(row) >= source.log.row_count) return std::nullopt;
  // The angle is used as it comes, with no normalising here or in select_track_level_runs, so
  // their callers pass one that is already normalised. build_track_level_points normalises its
  // own.
  return raw_row(views, static_cast<std::uint64_t>(row), TrackFrameTurn::by_normalized_angle(angle_deg));
}

}  // namespace

const json::RecordSpec& TrackLevelBounds::json_record() {
  using R = TrackLevelBounds;
  using json::field;
  // Built on the first call and shared by later ones. The quoted names are those of the record's
  // fields and can differ from the member names, as firstInvalidSrcIdx does, so renaming a member
  // leaves them unchanged.
  static const json::RecordSpec record_spec(
      "TrackBoundsTree",
      {field("leafSize", &R::leaf_size), field("leafBase", &R::leaf_base), field("nodeCount", &R::node_count),
       field("invalidCoordinateCount", &R::invalid_coordinate_count),
       field("firstInvalidSrcIdx", &R::first_invalid_src_idx), field("minX", &R::min_x), field("maxX", &R::max_x),
       field("minY", &R::min_y), field("maxY", &R::max_y), field("finiteCount", &R::finite_count)});
  return record_spec;
}

// Brings an angle into one turn: -90 gives 270, 725 gives 5, and NaN or infinity gives 0. The
// result is also what the cache key is made from, so equal directions should come out as equal
// bits.
double normalize_track_angle(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  double r = std::fmod(degrees, 360.0);
  // fmod keeps the sign of its input, hence the added turn. A tiny negative such as -1e-20 rounds
  // to exactly 360.0 here, so 360 is a possible result and normalising twice is not the same as
  // once.
  if (r < 0) r += 360.0;
  // fmod(-360, 360) is -0.0, which equals 0.0 but has different bits. Returning a plain 0.0 stops
  // the cache key from treating them as two angles.
  return r == 0 ? 0.0 : r;
}

// Turns each row of the level into one point, in the order of rows. The column views are resolved
// once for the whole level; when the log has no bytes or the views do not resolve, the points have
// NaN positions.
TrackLevelPoints build_track_level_points(const TrackSourceLog& source, const TrackLevelRows& rows, double angle_deg) {
  TrackLevelPoints out;
  out.lod = rows.level();
  const TrackFrameTurn turn = TrackFrameTurn::by_normalized_angle(normalize_track_angle(angle_deg));
  const auto views = source.bytes ? resolve_track_column_views(*source.bytes, source.log) : std::nullopt;
  const std::uint64_t n = rows.size();
  out.x.reserve(n), out.y.reserve(n), out.ts.reserve(n), out.seq.reserve(n), out.source_index.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) push(out, raw_row(views, rows[i], turn));
  return out;
}

// The ranges are flat pairs of start and end source rows, the end excluded. Each run gets the
// level's points inside it plus points at its first and last row, so a drawn run reaches its true
// ends. With level rows 0, 10, 20, 30 and the range 5 to 25, the output rows are 5, 10, 20, 24.
// Runs are parted by one separator point.
TrackLevelPoints select_track_level_runs(const TrackLevelPoints& level, const TrackLevelPoints& other,
                                         const TrackSourceLog& source, std::span<const std::int32_t> ranges,
                                         double angle_deg) {
  // No ranges means no restriction: the whole level is returned, with neither edge points nor
  // trimming.
  if (ranges.empty()) return level;
  TrackLevelPoints out;
  out.lod = level.lod;
  // Most requests draw most of a level: room for all of it and the edge points.
  const std::size_t room = level.x.size() + ranges.size() * 2;
  out.x.reserve(room), out.y.reserve(room), out.ts.reserve(room), out.seq.reserve(room), out.source_index.reserve(room);
  const auto views = source.bytes ? resolve_track_column_views(*source.bytes, source.log) : std::nullopt;
  // The source row appended last, so that the same row is not put out twice in succession. It goes
  // back to -1 after a separator, because the next run may begin with the row that ended this one.
  std::int32_t last = -1;
  bool since_separator = false;
  const auto append = [&](const RawPoint& p) {
    if (p.source_index < 0 || p.source_index == last) return;
    push(out, p);
    last = p.source_index;
    since_separator = true;
  };
  // Reads two values at a time, so an odd value left at the end is ignored.
  for (std::size_t k = 0; k + 1 < ranges.size(); k += 2) {
    // A negative start is treated as row 0. A range that is then empty or reversed is skipped and
    // leaves no separator.
    const std::int32_t start = std::max(ranges[k], 0);
    const std::int32_t end = ranges[k + 1];
    if (start >= end) continue;
    const auto& si = level.source_index;
    const auto first = std::lower_bound(si.begin(), si.end(), start);
    // The search can begin at first because end is greater than start. Together they bound the
    // level's points with start <= row < end.
    const auto stop = std::lower_bound(first, si.end(), end);
    // The end is excluded, so the last row of the run is end - 1. For a run of one row both edges
    // are the same row and only one is looked up.
    std::int32_t edges[2] = {start, end - 1};
    const std::size_t edge_count = start == end - 1 ? 1 : 2;
    std::size_t e = 0;
    for (auto it = first; it != stop; ++it) {
      // An edge that lies before the next level point is put out first, which keeps the run in
      // ascending row order. An edge equal to that point is passed over, as the level's own point
      // stands for it.
      while (e < edge_count && edges[e] < *it) {
        if (auto a = track_anchor_at_source_row(level, other, source, views, edges[e], angle_deg)) append(*a);
        ++e;
      }
      while (e < edge_count && edges[e] == *it) ++e;
      append(point_at(level, static_cast<std::size_t>(it - si.begin())));
    }
    // Edges beyond the last level point are still waiting here. When the level has no point inside
    // the range, both edges are, and the run is drawn from them alone.
    for (; e < edge_count; ++e) {
      if (auto a = track_anchor_at_source_row(level, other, source, views, edges[e], angle_deg)) append(*a);
    }
    // Only a run that produced points is closed with a separator, so runs whose edges could not be
    // found leave no double gaps.
    if (since_separator) {
      push(out, RawPoint{});
      last = -1;
      since_separator = false;
    }
  }
  // The last run's separator has nothing after it to part, so it is removed.
  if (!out.x.empty() && out.source_index.back() < 0) {
    out.x.pop_back(), out.y.pop_back(), out.ts.pop_back(), out.seq.pop_back(), out.source_index.pop_back();
  }
  // Points without a finite position are trimmed from the end, however many there are. Those at
  // the start or in the middle stay.
  while (!out.x.empty() && !(std::isfinite(out.x.back()) && std::isfinite(out.y.back()))) {
    out.x.pop_back(), out.y.pop_back(), out.ts.pop_back(), out.seq.pop_back(), out.source_index.pop_back();
  }
  return out;
}

// Joins what the prepared geometry depends on. The angle goes in as the 16 hex digits of its bits,
// so angles that differ in the last place get different keys without decimal rounding: 90 becomes
// 4056800000000000.
std::string track_geometry_cache_key(std::uint64_t source_revision, std::uint64_t projection_revision,
                                     std::uint64_t wind_revision, double normalized_angle) {
  // Sixteen hex digits and the terminating zero.
  char bits[17];
  std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(normalized_angle)));
  return "src:" + std::to_string(source_revision) + "|projection:" + std::to_string(projection_revision) +
         "|wind:" + std::to_string(wind_revision) + "|angle:" + bits;
}

const json::RecordSpec& TrackLevelColumns::json_record() {
  using R = TrackLevelColumns;
  using json::field;
  static const json::RecordSpec record_spec(
      "TrackLevelColumns", {field("x", &R::x), field("y", &R::y), field("ts", &R::ts), field("seq", &R::seq),
                            field("sourceIndex", &R::source_index), field("cog", &R::cog), field("heading", &R::heading)});
  return record_spec;
}

const json::RecordSpec& TrackLevelGeometry::json_record() {
  using R = TrackLevelGeometry;
  using json::field;
  static const json::RecordSpec record_spec(
      "TrackLevelGeometry", {field("lod", &R::lod), field("epsilonMeters", &R::epsilon_meters),
                             field("pointCount", &R::point_count), field("columns", &R::columns),
                             field("bounds", &R::bounds)});
  return record_spec;
}

const json::RecordSpec& TrackLogGeometry::json_record() {
  using R = TrackLogGeometry;
  using json::field;
  static const json::RecordSpec record_spec(
      "TrackLogGeometry", {field("logId", &R::log_id), field("levels", &R::levels), field("angleDeg", &R::angle_deg),
                           field("windRevision", &R::wind_revision),
                           field("projectionRevision", &R::projection_revision)});
  return record_spec;
}

// prepare_track_geometry assigns the revisions, counts, timings, logs and bytes. It does not
// assign contractName, contractVersion, sourceFrame, storage, layout or source, which therefore
// keep the values the record starts with.
const json::RecordSpec& BrightwakeTrackPreparedGeometry::json_record() {
  using R = BrightwakeTrackPreparedGeometry;
  using json::field;
  static const json::RecordSpec record_spec(
      "BrightwakeTrackPreparedGeometry",
      {field("contractName", &R::contract_name), field("contractVersion", &R::contract_version),
       field("cacheKey", &R::cache_key), field("sourceFrame", &R::source_frame), field("storage", &R::storage),
       field("layout", &R::layout), field("source", &R::source), field("logs", &R::logs),
       field("packedBytes", &R::packed_bytes), field("generation", &R::generation),
       field("sourceRevision", &R::source_revision), field("projectionRevision", &R::projection_revision),
       field("windRevision", &R::wind_revision), field("levelTimingsMs", &R::level_timings_ms),
       field("levelRowCounts", &R::level_row_counts), field("levelPointsMs", &R::level_points_ms),
       field("selectionMs", &R::selection_ms), field("combineMs", &R::combine_ms), field("prepareMs", &R::prepare_ms),
       field("sourceByteLength", &R::source_byte_length), field("packedByteLength", &R::packed_byte_length),
       field("registerMs", &R::register_ms), field("sourceLogCount", &R::source_log_count),
       field("rowCount", &R::row_count), field("pointCount", &R::point_count)});
  return record_spec;
}

// Lays the seven columns down in a fixed order. The writer's form decides whether this only
// measures or also writes, and both passes must make the same appends in the same order, since the
// offsets kept from measuring describe the bytes written later.
TrackLevelColumns pack_track_level_columns(const TrackSourceLog& log, const TrackLevelPoints& level,
                                           TrackPackedWriter& out, const TrackPackedAngles* angles) {
  const std::size_t n = level.source_index.size();
  TrackLevelColumns c;
  c.x = pack_float32_column(level.x, out);
  c.y = pack_float32_column(level.y, out);
  c.ts = out.append("float64", level.ts.size(), 8);
  out.fill(c.ts, level.ts.data());
  c.seq = pack_int32_column(level.seq, out);
  c.source_index = pack_int32_column(level.source_index, out);
  // The two angle columns are sized by the number of source indices, as their values come from the
  // log's rows or from angles and not from the level's points.
  c.cog = out.append("float32", n, 4);
  c.heading = out.append("float32", n, 4);
  // A measuring writer has no memory behind its columns, so the descriptors are all it can give.
  if (!out.writes()) return c;
  // Angles worked out beforehand are copied as they are. Each of the two arrays must hold at least
  // n floats, because fill copies the column's full byte length.
  if (angles != nullptr) {
    out.fill(c.cog, angles->cog);
    out.fill(c.heading, angles->heading);
  } else {
    // The gathering functions are handed the column's own room, which saves a temporary array.
    gather_course_column(level.source_index, log, out.room<float>(c.cog));
    gather_heading_column(level.source_index, log, out.room<float>(c.heading));
  }
  return c;
}

namespace {

// The log's own byte list: each level's columns, the finest level's bounds tree after its own.
void pack_log_geometry(const TrackSourceLog& log, const std::vector<TrackLevelPoints>& levels,
                       std::vector<TrackLevelGeometry>& entries, TrackPackedWriter& out) {
  // Entry k describes level k, so entries must be at least as long as levels and in the same
  // order.
  for (std::size_t k = 0; k < levels.size(); ++k) {
    TrackLevelGeometry& entry = entries[k];
    entry.columns = pack_track_level_columns(log, levels[k], out);
    // Sorted, so the first level is the finest.
    if (k == 0) entry.bounds = build_track_level_bounds(levels[k], out);
  }
}

}  // namespace

// A log with a blank id or no rows gives no geometry. The result points to the log instead of
// copying it, and write_log_geometry_bytes reads the log again through that pointer, so the log
// must outlive the result and stay unchanged.
std::optional<TrackPreparedLogGeometry> prepare_log_geometry(const TrackSourceLog& log, double angle_deg,
                                                             std::uint64_t wind_revision,
                                                             std::uint64_t source_projection_revision) {
  if (trim(log.log.log_id).empty() || log.log.row_count == 0) return std::nullopt;
  const double angle = normalize_track_angle(angle_deg);
  TrackPreparedLogGeometry out;
  out.source = &log;
  const auto started = std::chrono::steady_clock::now();
  out.levels.reserve(log.levels.size());
  for (const TrackLevelRows& rows : log.levels) out.levels.push_back(build_track_level_points(log, rows, angle_deg));
  // unique only removes neighbours, so the sort must come first. Because the sort is stable, the
  // first listed of several levels with the same lod survives: lods 2, 0, 2 become 0 and the
  // earlier 2.
  std::stable_sort(out.levels.begin(), out.levels.end(), [](const auto& a, const auto& b) { return a.lod < b.lod; });
  out.levels.erase(std::unique(out.levels.begin(), out.levels.end(), [](const auto& a, const auto& b) { return a.lod == b.lod; }),
                   out.levels.end());
  out.level_points_ms = since_ms(started);
  // Every level is packed.
  const auto selecting = std::chrono::steady_clock::now();
  const std::size_t packed_levels = out.levels.size();
  out.selection_ms = since_ms(selecting);

  TrackLogGeometry& geometry = out.geometry;
  geometry.log_id = log.log.log_id;
  geometry.angle_deg = angle;
  geometry.wind_revision = wind_revision;
  // A projection revision set on the log itself takes precedence over the source's.
  geometry.projection_revision = log.log.projection_revision.value_or(source_projection_revision);
  geometry.levels.reserve(packed_levels);
  for (std::size_t k = 0; k < packed_levels; ++k) {
    const TrackLevelPoints& level = out.levels[k];
    TrackLevelGeometry& entry = geometry.levels.emplace_back();
    entry.lod = level.lod;
    entry.epsilon_meters = track_level_tolerance(level.lod);
    // Counts that do not fit in 32 bits stay at the largest value instead of wrapping, and so does
    // the sum over levels.
    entry.point_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(level.x.size(), kU32Max));
    out.point_count = saturating_add_u32(out.point_count, entry.point_count);
  }
  // A dry run of the packing. It fills in the column descriptors, with offsets counted from the
  // log's own start, and gives the exact byte length that combine_log_geometries reserves.
  TrackPackedWriter measured = TrackPackedWriter::measuring();
  pack_log_geometry(log, out.levels, geometry.levels, measured);
  out.packed_byte_length = measured.size();
  out.row_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(log.log.row_count, kU32Max));
  return out;
}

// Repeats the packing, this time into memory. The span must hold at least packed_byte_length
// bytes. The descriptors produced on the way go into a scratch copy, so the prepared log is not
// changed and can be shared between threads for reading.
void write_log_geometry_bytes(const TrackPreparedLogGeometry& log, std::span<std::uint8_t> out) {
  // The appends that measured it, now written; their descriptors are those already kept.
  std::vector<TrackLevelGeometry> written = log.geometry.levels;
  TrackPackedWriter list = TrackPackedWriter::into(out.first(log.packed_byte_length));
  pack_log_geometry(*log.source, log.levels, written, list);
}

namespace {

// Moves a column from its place in the log's bytes to its place in the joined list. An offset that
// would overflow stays at the largest value, where a wrapped one would point back into the list.
void shift_column(TrackColumnRef& ref, std::uint64_t by) {
  ref.bytes.offset = ref.bytes.offset > kU64Max - by ? kU64Max : ref.bytes.offset + by;
}

}  // namespace

// Joins the logs in the order of the source, whatever order they are passed in. Places are fixed
// from the measured sizes first and the bytes are written afterwards, so the writing can be shared
// out.
TrackCombinedGeometry combine_log_geometries(std::vector<const TrackPreparedLogGeometry*> logs, Executor& executor) {
  const auto started = std::chrono::steady_clock::now();
  std::stable_sort(logs.begin(), logs.end(), [](const auto* a, const auto* b) { return a->source_position < b->source_position; });
  TrackCombinedGeometry out;
  // Running totals with one extra entry: sizes 160, 80 and 40 give 0, 160, 240, 280. Entry i is
  // where log i begins and the last is the total size.
  std::vector<std::uint64_t> start(logs.size() + 1, 0);
  for (std::size_t i = 0; i < logs.size(); ++i) start[i + 1] = start[i] + logs[i]->packed_byte_length;
  out.logs.reserve(logs.size());
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const TrackPreparedLogGeometry* log = logs[i];
    // A copy, so the prepared log keeps offsets relative to itself and could be combined again.
    TrackLogGeometry geometry = log->geometry;
    for (TrackLevelGeometry& level : geometry.levels) {
      TrackLevelColumns& c = level.columns;
      for (TrackColumnRef* ref : {&c.x, &c.y, &c.ts, &c.seq, &c.source_index, &c.cog, &c.heading}) shift_column(*ref, start[i]);
      // Only a log's finest level has a bounds tree, and its columns lie in the same bytes, so
      // they move by the same amount.
      if (level.bounds) {
        TrackLevelBounds& b = *level.bounds;
        for (TrackColumnRef* ref : {&b.min_x, &b.max_x, &b.min_y, &b.max_y, &b.finite_count}) shift_column(*ref, start[i]);
      }
    }
    out.logs.push_back(std::move(geometry));
    // These times are added up over the logs, so with several threads the sum can exceed the time
    // that actually passed.
    out.level_points_ms += log->level_points_ms;
    out.selection_ms += log->selection_ms;
    out.row_count = saturating_add_u32(out.row_count, log->row_count);
    out.point_count = saturating_add_u32(out.point_count, log->point_count);
  }
  // Each log's bytes are written once, straight into their place past the list's end in its
  // reserved room, by one part: the logs' own lists are never copied.
  out.packed.reserve(start.back());
  // Each item writes only the stretch from start[i] to start[i + 1]. The stretches do not overlap,
  // so the items need no lock.
  run_window_items(executor, logs.size(), [&](std::size_t i) {
    write_log_geometry_bytes(*logs[i], {out.packed.data() + start[i], logs[i]->packed_byte_length});
  });
  // Must follow the writing: until this point the list's own length does not cover the bytes
  // placed in its reserved room.
  take_written_spare(out.packed, start.back());
  out.combine_ms = since_ms(started);
  return out;
}

// Returns an error text, a superseded notice or the geometry. The cheap checks come first, and the
// stored geometry is given up only once it is known that a new one has to be built.
TrackGeometryOutcome prepare_track_geometry(TrackWindowStore& store, const TrackGeometryRequest& request,
                                            Executor& executor) {
  if (request.contract_name != kTrackPrepareGeometryContract || request.contract_version != kTrackPrepareGeometryVersion) {
    return std::string("Unsupported Track prepare geometry contract.");
  }
  // A request is superseded when its generation is below the store's limit: with cancel_before at
  // 8, generation 7 is dropped and 8 goes on. The limit is read afresh at each call, so raising it
  // takes effect while logs are being prepared.
  const auto superseded = [&] { return request.generation < store.cancel_before; };
  if (superseded()) return TrackSuperseded{request.generation, store.cancel_before};
  if (!store.registered) return std::string("Track prepared source is not registered.");
  const RegisteredTrackSource& source = *store.registered;
  const double angle = normalize_track_angle(request.wind_angle_deg);
  std::string key = track_geometry_cache_key(source.source_revision, source.projection_revision, request.wind_revision, angle);
  // The answer carries this request's generation, while the shared record keeps that of the
  // request which built it.
  if (store.geometry && store.geometry->record.cache_key == key) {
    return TrackGeometryAnswer{store.geometry, request.generation};
  }
  // The geometry it replaces, and the payload's tracks built on it, are let go before it is built.
  store.built_logs.reset();
  store.geometry.reset();
  const auto started = std::chrono::steady_clock::now();
  // One slot for each log, made beforehand, so the items fill separate elements and the vector
  // does not move under them.
  std::vector<std::optional<TrackPreparedLogGeometry>> prepared(source.logs.size());
  run_window_items(executor, source.logs.size(), [&](std::size_t i) {
    // Once the request is superseded, the items still to run return at once and leave their slots
    // empty.
    if (superseded()) return;
    // The request's angle as sent: each step normalises it once (a normalised 360 would give 0 again).
    prepared[i] =
        prepare_log_geometry(source.logs[i], request.wind_angle_deg, request.wind_revision, source.projection_revision);
    // The place in the source is recorded because logs without geometry drop out, after which an
    // index in the kept list no longer tells it.
    if (prepared[i]) prepared[i]->source_position = i;
  });
  // The earlier geometry has already been released, so giving up here leaves the store without one
  // and the next request has to build it.
  if (superseded()) return TrackSuperseded{request.generation, store.cancel_before};

  auto geometry = std::make_shared<TrackPreparedGeometry>();
  geometry->angle_deg = angle;
  // Pointers into prepared, which must not be resized or moved from until the logs have been
  // combined.
  std::vector<const TrackPreparedLogGeometry*> kept;
  for (const auto& log : prepared) {
    if (log) kept.push_back(&*log);
  }
  TrackCombinedGeometry combined = combine_log_geometries(kept, executor);
  BrightwakeTrackPreparedGeometry& r = geometry->record;
  r.cache_key = std::move(key);
  r.logs = std::move(combined.logs);
  r.packed_bytes = std::move(combined.packed);
  r.generation = request.generation;
  r.source_revision = source.source_revision;
  r.projection_revision = source.projection_revision;
  r.wind_revision = request.wind_revision;
  r.level_timings_ms = source.level_timings_ms;
  r.level_row_counts = source.level_row_counts;
  r.level_points_ms = combined.level_points_ms;
  r.selection_ms = combined.selection_ms;
  r.combine_ms = combined.combine_ms;
  r.source_byte_length = source.packed_byte_length();
  r.packed_byte_length = r.packed_bytes.size();
  r.register_ms = source.register_ms;
  r.source_log_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(source.logs.size(), kU32Max));
  r.row_count = combined.row_count;
  r.point_count = combined.point_count;
  // Combining is finished, so the logs can be moved out of prepared. The pointers in kept now lead
  // to emptied objects and only their number is still of use.
  geometry->logs.reserve(kept.size());
  for (auto& log : prepared) {
    if (log) geometry->logs.push_back(std::move(*log));
  }
  // The same order as combine_log_geometries uses, so geometry->logs[i] and the record's logs[i]
  // describe the same log.
  std::stable_sort(geometry->logs.begin(), geometry->logs.end(),
                   [](const auto& a, const auto& b) { return a.source_position < b.source_position; });
  // Taken last, so it covers preparing the logs, combining them and filling in the record.
  r.prepare_ms = since_ms(started);
  store.geometry = geometry;
  return TrackGeometryAnswer{std::move(geometry), request.generation};
}

// Tracks only the end position and stores no bytes. Offsets count on from at, so a measurement can
// begin part of the way into a list.
TrackPackedWriter TrackPackedWriter::measuring(std::uint64_t at) {
  TrackPackedWriter out;
  out.form_ = Form::measuring;
  out.end_ = at;
  return out;
}

// Writes into memory owned by the caller. Only the start of the list is kept, not its size, so the
// list must be as large as a measuring pass over the same appends has found.
TrackPackedWriter TrackPackedWriter::into(std::span<std::uint8_t> list, std::uint64_t at) {
  TrackPackedWriter out;
  out.form_ = Form::in_place;
  out.list_ = list.data();
  out.end_ = at;
  return out;
}

// Reserves the next column and returns its descriptor, for all three forms of writer. The values
// are written separately, through fill or room.
TrackColumnRef TrackPackedWriter::append(std::string_view type, std::size_t count, std::size_t width) {
  // Rounds the end up to a multiple of the element width. After 12 bytes, a float64 column starts
  // at (12 + 7) / 8 * 8 = 16 and leaves 4 bytes of padding.
  const std::uint64_t at = (end_ + width - 1) / width * width;
  TrackColumnRef ref{std::string(type), {at, static_cast<std::uint64_t>(count) * width}, std::min<std::uint64_t>(count, kU32Max)};
  const std::uint64_t end = at + ref.bytes.byte_length;
  // Resizing may move the bytes, so room taken from a growing writer must not be kept across a
  // later append.
  if (form_ == Form::growing) bytes_.resize(end);  // zeros for the padding, the room written over
  // The caller's memory may hold anything, so the gap is zeroed to make the output depend on the
  // data alone.
  if (form_ == Form::in_place && at != end_) std::memset(list_ + end_, 0, at - end_);
  end_ = end;
  return ref;
}

// Does nothing when measuring. Empty columns are skipped as well, because data may then be null
// and memcpy does not allow that even for zero bytes.
void TrackPackedWriter::fill(const TrackColumnRef& ref, const void* data) {
  if (writes() && ref.bytes.byte_length != 0) std::memcpy(room<std::uint8_t>(ref).data(), data, ref.bytes.byte_length);
}

// Callable only on a writer that is being given up, since it moves the bytes out.
Bytes TrackPackedWriter::take() && { return std::move(bytes_); }

TrackColumnRef pack_float32_column(std::span<const float> values, TrackPackedWriter& out) {
  TrackColumnRef ref = out.append("float32", values.size(), 4);
  out.fill(ref, values.data());  // little-endian hosts only
  return ref;
}

TrackColumnRef pack_int32_column(std::span<const std::int32_t> values, TrackPackedWriter& out) {
  TrackColumnRef ref = out.append("int32", values.size(), 4);
  out.fill(ref, values.data());
  return ref;
}

// The number of leaf slots, rounded up to a power of two so that the tree is complete: 5 leaves
// get 8 slots. Leaves then sit at nodes h to 2h - 1 and node k has children 2k and 2k + 1. No
// points at all still gives one slot.
std::uint64_t track_bounds_leaf_base(std::size_t points) {
  if (points < kTrackBoundsLeafSize + 1) return 1;
  return std::bit_ceil(static_cast<std::uint64_t>((points + kTrackBoundsLeafSize - 1) / kTrackBoundsLeafSize));
}

namespace {

// The record's size, from the level's point count; the points left out still to be counted.
TrackLevelBounds bounds_tree_shape(const TrackLevelPoints& level) {
  // Takes the shorter of the two coordinate columns, as the functions that fill or count the tree
  // do, so the shape and the contents agree.
  const std::uint64_t h = track_bounds_leaf_base(std::min(level.x.size(), level.y.size()));
  TrackLevelBounds out;
  out.leaf_base = static_cast<std::uint32_t>(std::min<std::uint64_t>(h, kU32Max));
  // Twice the leaf slots, because node 0 is counted although the tree starts at node 1.
  out.node_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * h, kU32Max));
  return out;
}

}  // namespace

// Counts the points left out without building any node, for the measuring pass. Its result must
// equal what write_track_level_bounds reports for the same level, since the record kept is the one
// made while measuring.
TrackLevelBounds track_level_bounds_record(const TrackLevelPoints& level) {
  const std::size_t n = std::min(level.x.size(), level.y.size());
  TrackLevelBounds out = bounds_tree_shape(level);
  for (std::size_t p = 0; p < n; ++p) {
    // The test of a whole leaf applies only at a leaf's first point and only when a full leaf
    // remains, because it reads that many points.
    if (p % kTrackBoundsLeafSize == 0 && n - p >= kTrackBoundsLeafSize &&
        leaf_in_bounds_tree(level.x.data() + p, level.y.data() + p)) {
      // Steps to the leaf's last point; the loop's own increment then goes on to the next leaf.
      p += kTrackBoundsLeafSize - 1;
      continue;
    }
    if (in_bounds_tree(level.x[p], level.y[p])) continue;
    out.invalid_coordinate_count = saturating_add_u32(out.invalid_coordinate_count, 1);
    // Points are visited in order, so the first one left out gives the index and later ones only
    // add to the count.
    if (!out.first_invalid_src_idx && p < level.source_index.size()) out.first_invalid_src_idx = level.source_index[p];
  }
  return out;
}

// Fills the leaves from the points and then the parents from the leaves. Each span must have room
// for 2h nodes, and whatever it held before is overwritten.
TrackBoundsLeftOut write_track_level_bounds(const TrackLevelPoints& level, const TrackLevelBoundsSpans& out) {
  const std::size_t n = std::min(level.x.size(), level.y.size());
  const std::uint64_t h = track_bounds_leaf_base(n);
  const std::span<float> min_x = out.min_x.first(2 * h), max_x = out.max_x.first(2 * h);
  const std::span<float> min_y = out.min_y.first(2 * h), max_y = out.max_y.first(2 * h);
  const std::span<std::uint32_t> count = out.finite_count.first(2 * h);
  // Every node but the root and the leaves past the points is written below.
  const std::size_t leaves = (n + kTrackBoundsLeafSize - 1) / kTrackBoundsLeafSize;
  const auto clear = [&](std::size_t from, std::size_t to) {
    // The same empty bounds as an unused LeafBounds has, so cleared leaves do not widen their
    // parents.
    std::fill(min_x.begin() + from, min_x.begin() + to, kFloatInf);
    std::fill(max_x.begin() + from, max_x.begin() + to, -kFloatInf);
    std::fill(min_y.begin() + from, min_y.begin() + to, kFloatInf);
    std::fill(max_y.begin() + from, max_y.begin() + to, -kFloatInf);
    std::fill(count.begin() + from, count.begin() + to, 0u);
  };
  clear(0, 1);
  clear(h + leaves, 2 * h);
  TrackBoundsLeftOut left_out;
  for (std::size_t leaf = 0; leaf < leaves; ++leaf) {
    const std::size_t first = leaf * kTrackBoundsLeafSize;
    // The last leaf may hold fewer points than the others.
    const std::size_t points = std::min<std::size_t>(kTrackBoundsLeafSize, n - first);
    const LeafBounds b = leaf_bounds(level.x.data() + first, level.y.data() + first, points);
    min_x[h + leaf] = b.min_x, max_x[h + leaf] = b.max_x, min_y[h + leaf] = b.min_y, max_y[h + leaf] = b.max_y;
    count[h + leaf] = b.count;
    if (b.count == points) continue;
    // The leaf's own points again, only in the first leaf that leaves one out.
    if (left_out.count == 0) {
      // The loop has no end check and needs none: the leaf's count is below its points, so one of
      // them is certain to fail the test.
      std::size_t p = first;
      while (in_bounds_tree(level.x[p], level.y[p])) ++p;
      if (p < level.source_index.size()) left_out.first_source_index = level.source_index[p];
    }
    left_out.count = saturating_add_u32(left_out.count, static_cast<std::uint32_t>(points - b.count));
  }
  // Goes from high to low because children have higher numbers than their parent and must be
  // complete first. With a single leaf h is 1, the loop does not run, and node 1 is both leaf and
  // top.
  for (std::size_t k = h - 1; k >= 1; --k) {
    min_x[k] = std::fmin(min_x[2 * k], min_x[2 * k + 1]), max_x[k] = std::fmax(max_x[2 * k], max_x[2 * k + 1]);
    min_y[k] = std::fmin(min_y[2 * k], min_y[2 * k + 1]), max_y[k] = std::fmax(max_y[2 * k], max_y[2 * k + 1]);
    count[k] = saturating_add_u32(count[2 * k], count[2 * k + 1]);
  }
  return left_out;
}

// The order of these five is part of the layout, so both branches of build_track_level_bounds
// reserve their columns through here.
void append_track_level_bounds_room(TrackLevelBounds& b, TrackPackedWriter& out) {
  b.min_x = out.append("float32", b.node_count, 4);
  b.max_x = out.append("float32", b.node_count, 4);
  b.min_y = out.append("float32", b.node_count, 4);
  b.max_y = out.append("float32", b.node_count, 4);
  b.finite_count = out.append("uint32", b.node_count, 4);
}

// Builds the same tree in separate arrays instead of a packed list, for use without a writer.
TrackLevelBoundsColumns track_level_bounds_columns(const TrackLevelPoints& level) {
  TrackLevelBoundsColumns tree;
  tree.record = bounds_tree_shape(level);
  // Computed again and not taken from the record, whose node count is capped at 32 bits, while
  // write_track_level_bounds needs the full 2h in each array.
  const std::size_t nodes = 2 * track_bounds_leaf_base(std::min(level.x.size(), level.y.size()));
  tree.min_x.resize(nodes), tree.max_x.resize(nodes), tree.min_y.resize(nodes), tree.max_y.resize(nodes);
  tree.finite_count.resize(nodes);
  const TrackBoundsLeftOut left_out =
      write_track_level_bounds(level, {tree.min_x, tree.max_x, tree.min_y, tree.max_y, tree.finite_count});
  tree.record.invalid_coordinate_count = left_out.count;
  tree.record.first_invalid_src_idx = left_out.first_source_index;
  return tree;
}

// When measuring there is nowhere to put the nodes, so the points left out are counted by a scan.
// When writing, the counts come from filling the tree, which saves going over the points twice.
TrackLevelBounds build_track_level_bounds(const TrackLevelPoints& level, TrackPackedWriter& out) {
  if (!out.writes()) {
    TrackLevelBounds b = track_level_bounds_record(level);
    append_track_level_bounds_room(b, out);
    return b;
  }
  TrackLevelBounds b = bounds_tree_shape(level);
  // All five columns are reserved before any room is taken from them, since an append to a growing
  // writer could move the memory the earlier spans point to.
  append_track_level_bounds_room(b, out);
  const TrackBoundsLeftOut left_out =
      write_track_level_bounds(level, {out.room<float>(b.min_x), out.room<float>(b.max_x), out.room<float>(b.min_y),
                                       out.room<float>(b.max_y), out.room<std::uint32_t>(b.finite_count)});
  b.invalid_coordinate_count = left_out.count;
  b.first_invalid_src_idx = left_out.first_source_index;
  return b;
}

}  // namespace bw::core

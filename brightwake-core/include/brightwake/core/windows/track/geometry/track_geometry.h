// The registered track source turned into the wind frame: every level of every log as drawn points,
// those points restricted to row ranges with exact points at the range edges, and the writer that
// puts level columns and their bounds tree into one packed byte list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_level_points.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/core/windows/track/geometry/track_store.h"

namespace bw::core {

inline constexpr std::string_view kTrackPrepareGeometryContract = "BrightwakeTrackPrepareGeometryRequest";
inline constexpr std::uint32_t kTrackPrepareGeometryVersion = 1;
inline constexpr std::string_view kTrackGeometryFrame = "rotated_absolute_v1";
// Points per leaf of a level's bounds tree.
inline constexpr std::uint32_t kTrackBoundsLeafSize = 16;

// fmod into [0, 360) with a negative remainder moved up (tiny negatives may give 360); non-finite
// gives 0 and -0 gives +0.
double normalize_track_angle(double degrees);

// The kept rows of one level as points rotated by the angle as sent (normalised here); seq rounded
// from the seq column (the row itself without one).
TrackLevelPoints build_track_level_points(const TrackSourceLog& source, const TrackLevelRows& rows, double angle_deg);

// The level restricted to flat [start, end) ranges: its points inside each range plus exact points
// for each range's first and last row (from `other`, else the raw columns), a separator point
// between ranges. An empty range list gives the level unchanged. The angle is the geometry's
// normalised one, which turns the raw rows as it stands.
TrackLevelPoints select_track_level_runs(const TrackLevelPoints& level, const TrackLevelPoints& other,
                                         const TrackSourceLog& source, std::span<const std::int32_t> ranges,
                                         double angle_deg);

// `TrackBoundsTree`: boxes of 16-point leaves and their parents, as five packed columns.
struct TrackLevelBounds {
  std::uint32_t leaf_size = kTrackBoundsLeafSize;
  std::uint32_t leaf_base = 1;
  std::uint32_t node_count = 2;
  std::uint32_t invalid_coordinate_count = 0;
  std::optional<std::int32_t> first_invalid_src_idx;
  TrackColumnRef min_x, max_x, min_y, max_y, finite_count;

  static const json::RecordSpec& json_record();
};

// `TrackLevelGeometry.columns`: a level's seven columns in the geometry's packed bytes.
struct TrackLevelColumns {
  TrackColumnRef x, y, ts, seq, source_index, cog, heading;

  static const json::RecordSpec& json_record();
};

// `TrackLevelGeometry`: one level of one log.
struct TrackLevelGeometry {
  std::uint32_t lod = 0;
  double epsilon_meters = 0;
  std::uint32_t point_count = 0;
  TrackLevelColumns columns;
  std::optional<TrackLevelBounds> bounds;  // the log's finest level only

  static const json::RecordSpec& json_record();
};

// `TrackLogGeometry`: one log at every level.
struct TrackLogGeometry {
  std::string log_id;
  std::vector<TrackLevelGeometry> levels;  // ascending level number
  double angle_deg = 0;
  std::uint64_t wind_revision = 0;
  std::uint64_t projection_revision = 0;

  static const json::RecordSpec& json_record();
};

inline constexpr std::string_view kTrackPreparedGeometryContract = "BrightwakeTrackPreparedGeometry";
inline constexpr std::uint32_t kTrackPreparedGeometryVersion = 1;

// `BrightwakeTrackPreparedGeometry`: every log of the registered source at each level, turned by
// the wind angle, its columns and bounds in one byte list. The texts, revisions and figures past
// `packed_bytes` say how it was made; the window reads the key, the frame, the logs and the bytes.
struct BrightwakeTrackPreparedGeometry {
  std::string contract_name = std::string(kTrackPreparedGeometryContract);
  std::uint32_t contract_version = kTrackPreparedGeometryVersion;
  std::string cache_key;
  std::string source_frame = std::string(kTrackGeometryFrame);
  std::string storage = "packed_track_prepared_geometry";
  std::string layout = "columnar";
  std::string source = "resident_prepared_store";
  std::vector<TrackLogGeometry> logs;
  Bytes packed_bytes;
  std::uint64_t generation = 0;
  std::uint64_t source_revision = 0;
  std::uint64_t projection_revision = 0;
  std::uint64_t wind_revision = 0;
  std::array<double, kTrackLevelCount> level_timings_ms{};
  std::array<std::uint64_t, kTrackLevelCount> level_row_counts{};
  double level_points_ms = 0;
  double selection_ms = 0;
  double combine_ms = 0;
  double prepare_ms = 0;
  std::uint64_t source_byte_length = 0;
  std::uint64_t packed_byte_length = 0;
  double register_ms = 0;
  std::uint32_t source_log_count = 0;
  std::uint32_t row_count = 0;
  std::uint32_t point_count = 0;

  static const json::RecordSpec& json_record();
};

// One log's geometry before the logs are joined: its figures, its levels as points (which the
// window's builder reads) and the layout of its own byte list, written when the logs are joined:
// each level's seven columns, the finest level's bounds tree after its own.
struct TrackPreparedLogGeometry {
  TrackLogGeometry geometry;  // column references within the log's own byte list
  std::uint64_t packed_byte_length = 0;
  double level_points_ms = 0;
  double selection_ms = 0;
  std::uint32_t row_count = 0;
  std::uint32_t point_count = 0;
  std::size_t source_position = 0;  // index into the registered source's logs
  const TrackSourceLog* source = nullptr;
  std::vector<TrackLevelPoints> levels;  // as in `geometry.levels`
};

// A log's geometry at the angle as sent (normalised here), from its level list; none for a log whose trimmed id is empty or
// that has no rows.
std::optional<TrackPreparedLogGeometry> prepare_log_geometry(const TrackSourceLog& log, double angle_deg,
                                                             std::uint64_t wind_revision,
                                                             std::uint64_t source_projection_revision);

// Writes a log's own byte list (`packed_byte_length` bytes, whatever they held) from its points
// and its source's course and heading.
void write_log_geometry_bytes(const TrackPreparedLogGeometry& log, std::span<std::uint8_t> out);

// The logs joined in order of their source positions: each log's byte list placed right after
// the last one's, with no padding, its descriptors moved by the bytes before it, and written
// there, each log as a part of the executor.
struct TrackCombinedGeometry {
  std::vector<TrackLogGeometry> logs;
  Bytes packed;
  double level_points_ms = 0;
  double selection_ms = 0;
  double combine_ms = 0;
  std::uint32_t row_count = 0;
  std::uint32_t point_count = 0;
};
TrackCombinedGeometry combine_log_geometries(std::vector<const TrackPreparedLogGeometry*> logs,
                                             Executor& executor = sequential_executor());

// Shared between the store's cache and the payloads built from it; the record's `generation` is that
// of the request that prepared it.
struct TrackPreparedGeometry {
  BrightwakeTrackPreparedGeometry record;
  double angle_deg = 0;
  // The record's logs in its order, each with its points (its own byte list already joined).
  std::vector<TrackPreparedLogGeometry> logs;
};

struct TrackGeometryRequest {
  std::string contract_name = std::string(kTrackPrepareGeometryContract);
  std::uint32_t contract_version = kTrackPrepareGeometryVersion;
  std::uint64_t generation = 0;
  std::uint64_t wind_revision = 0;
  double wind_angle_deg = 0;
};

struct TrackSuperseded {
  std::uint64_t generation = 0;
  std::uint64_t cancel_before = 0;
};

// The geometry as answered to one request: the record shared with the store's cache (a cache hit
// copies none of its columns, and the cached copy is left as it is) and the request's generation,
// which stands for the shared record's own in the answer.
struct TrackGeometryAnswer {
  std::shared_ptr<const TrackPreparedGeometry> geometry;
  std::uint64_t generation = 0;
};

using TrackGeometryOutcome = std::variant<TrackGeometryAnswer, TrackSuperseded, std::string>;

// "src:{source}|projection:{projection}|wind:{wind}|angle:{16 hex digits of the angle's bits}".
std::string track_geometry_cache_key(std::uint64_t source_revision, std::uint64_t projection_revision,
                                     std::uint64_t wind_revision, double normalized_angle);

// The geometry of the registered source (the cached one when its key matches), superseded below the
// store's cancel-before generation, or the failure message.
// The logs' points are built as parts of the executor.
TrackGeometryOutcome prepare_track_geometry(TrackWindowStore& store, const TrackGeometryRequest& request,
                                            Executor& executor = sequential_executor());

// One byte list of little-endian columns, each appended after zero bytes up to a multiple of its
// element size, with the aligned length as its descriptor's offset. The appends, and so the
// descriptors, are the same in each of three forms: a list growing in its own bytes; a list only
// measured (its length and descriptors, no bytes), so that its storage can be found before it is
// written; and a list written into that storage from a given offset on, whose appends must fit,
// so that parts of one list are written once each, by different threads.
class TrackPackedWriter {
 public:
  TrackPackedWriter() = default;  // growing
  static TrackPackedWriter measuring(std::uint64_t at = 0);
  static TrackPackedWriter into(std::span<std::uint8_t> list, std::uint64_t at = 0);

  // Room for `count` elements of `width` bytes, written through `room` or `fill`.
  TrackColumnRef append(std::string_view type, std::size_t count, std::size_t width);
  // Whether appended room holds bytes: not while measuring, when `room` is empty and `fill` does nothing.
  bool writes() const { return form_ != Form::measuring; }
  template <class T>
  std::span<T> room(const TrackColumnRef& ref) {
    if (!writes()) return {};
    std::uint8_t* list = form_ == Form::growing ? bytes_.data() : list_;
    return {reinterpret_cast<T*>(list + ref.bytes.offset), static_cast<std::size_t>(ref.bytes.byte_length / sizeof(T))};
  }
  void fill(const TrackColumnRef& ref, const void* data);
  // Moves the end past bytes already there (a list written before), which are kept as they are.
  void skip_to(std::uint64_t end) { end_ = end; }
  std::uint64_t size() const { return end_; }
  Bytes take() &&;  // a growing list's bytes

 private:
  enum class Form : std::uint8_t { growing, measuring, in_place };
  Form form_ = Form::growing;
  Bytes bytes_;
  std::uint8_t* list_ = nullptr;  // byte 0 of the list written in place
  std::uint64_t end_ = 0;
};

// One column appended, "float32" or "int32".
TrackColumnRef pack_float32_column(std::span<const float> values, TrackPackedWriter& out);
TrackColumnRef pack_int32_column(std::span<const std::int32_t> values, TrackPackedWriter& out);

// Course and heading of a level's points as packed before (the prepared geometry's columns of the
// same points), copied rather than gathered again.
struct TrackPackedAngles {
  const void* cog = nullptr;
  const void* heading = nullptr;
};

// Appends a level's columns x, y, ts, seq, source index, cog and heading; course and heading at
// each point's source row (NaN without one), or copied from `angles`.
TrackLevelColumns pack_track_level_columns(const TrackSourceLog& log, const TrackLevelPoints& level,
                                           TrackPackedWriter& out, const TrackPackedAngles* angles = nullptr);

// Appends the level's bounds tree and returns its record. Written, the points it leaves out are
// read off its leaves; measured, they are counted from the points.
TrackLevelBounds build_track_level_bounds(const TrackLevelPoints& level, TrackPackedWriter& out);

// Leaves of the bounds tree of a level of `points` points (a power of two; nodes are twice as many).
std::uint64_t track_bounds_leaf_base(std::size_t points);

// The bounds tree's record before its columns are written: its size and the coordinates it leaves out.
TrackLevelBounds track_level_bounds_record(const TrackLevelPoints& level);

// The bounds tree before it is written: its record (column references still empty) and its columns.
struct TrackLevelBoundsColumns {
  TrackLevelBounds record;
  std::vector<float> min_x, max_x, min_y, max_y;
  std::vector<std::uint32_t> finite_count;
};
TrackLevelBoundsColumns track_level_bounds_columns(const TrackLevelPoints& level);

// The bounds tree's columns written straight into their room, each of at least the tree's node
// count; answers the points left out (the record's count and first source index).
struct TrackLevelBoundsSpans {
  std::span<float> min_x, max_x, min_y, max_y;
  std::span<std::uint32_t> finite_count;
};
struct TrackBoundsLeftOut {
  std::uint32_t count = 0;
  std::optional<std::int32_t> first_source_index;
};
TrackBoundsLeftOut write_track_level_bounds(const TrackLevelPoints& level, const TrackLevelBoundsSpans& out);

// Appends the room of the bounds tree's five columns for the record's node count (as
// `build_track_level_bounds` does) and sets their descriptors.
void append_track_level_bounds_room(TrackLevelBounds& bounds, TrackPackedWriter& out);

}  // namespace bw::core

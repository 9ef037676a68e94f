// The prepared track source: the track columns of every open log (x, y, ts, seq, cog, heading)
// packed into one byte list, the key that says when it must be built again, and the checked views
// through which the levels of detail and the geometry read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kTrackPreparedSourceContract = "BrightwakeTrackPreparedSourceRequest";
inline constexpr std::uint32_t kTrackPreparedSourceVersion = 1;
inline constexpr std::string_view kTrackMissingCoreColumnCode = "track_prepared_source_missing_core_column";

// Course and heading aliases, in the order of preference per row.
inline constexpr std::array<std::string_view, 2> kTrackCogAliases = {"cog", "gps_cog_deg"};
inline constexpr std::array<std::string_view, 11> kTrackHeadingAliases = {
    "heading_deg", "heading", "hdg", "hdgtrue", "hdg_true", "heading_true", "hdg_deg", "hdg_mag", "heading_mag",
    "hdt", "hdt_heading_true"};

struct TrackByteRange {
  std::uint64_t offset = 0;
  std::uint64_t byte_length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackByteRange&) const = default;
};

// `TrackColumnRef`: where one column's elements lie in the packed bytes.
struct TrackColumnRef {
  std::string type;
  TrackByteRange bytes;
  std::uint64_t length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackColumnRef&) const = default;
};
// The scene source's name for the same directory entry, which it also uses for its metric columns.
using TrackSourceColumn = TrackColumnRef;

struct TrackPreparedColumns {
  TrackColumnRef x;
  TrackColumnRef y;
  TrackColumnRef ts;
  TrackColumnRef seq;
  TrackColumnRef cog;
  TrackColumnRef heading;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackPreparedColumns&) const = default;
  std::array<const TrackColumnRef*, 6> in_order() const { return {&x, &y, &ts, &seq, &cog, &heading}; }
};

// `TrackPreparedLog`: one log of the source.
struct TrackPreparedLog {
  std::string log_id;
  std::uint64_t row_count = 0;
  std::optional<std::uint64_t> projection_revision;
  TrackPreparedColumns columns;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackPreparedLog&) const = default;
};
// The scene source's name for the same record.
using TrackPreparedLogColumns = TrackPreparedLog;

struct BrightwakeTrackPreparedSourceRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::uint64_t source_revision = 0;
  std::uint64_t projection_revision = 0;
  Bytes packed_bytes;
  std::vector<TrackPreparedLog> logs;

  static const json::RecordSpec& json_record();
};

enum class TrackColumnType : std::uint8_t { f64, f32, i32, unsupported };

// Trimmed, ASCII case folded: "f64"/"float64", "f32"/"float32", "i32"/"int32".
TrackColumnType parse_track_column_type(std::string_view text);
std::uint64_t track_column_width(TrackColumnType type);

// The checked window of one column: `length` elements from `data`, each widened to f64 when read.
struct TrackColumnView {
  const std::uint8_t* data = nullptr;
  std::uint64_t length = 0;
  TrackColumnType type = TrackColumnType::unsupported;

  // NaN at or beyond the length.
  double at(std::uint64_t row) const;
};

struct TrackColumnViews {
  TrackColumnView x, y, ts, seq, cog, heading;
};

// Nothing, or the refusal of the column's range against the packed length and the row count.
std::optional<std::string> check_track_packed_range(std::uint64_t packed_length, const TrackColumnRef& column,
                                                    std::uint64_t row_count, std::string_view label);
// The six views of a log, or none when any column does not fit its bytes.
std::optional<TrackColumnViews> resolve_track_column_views(ByteSpan packed, const TrackPreparedLog& log);

// A revision capped at the largest signed 64-bit value.
std::uint64_t capped_track_revision(std::uint64_t revision);

// The common origin written into the key: tracks keep the x/y of the origin they were projected
// from, so a moved origin must not reuse them.
std::string track_origin_key(const std::optional<CommonOrigin>& origin);
// One open log's part of the key: id, resident identity, rows, data and projection revisions.
std::string track_prepared_log_key(const ResidentLog& log);
// The buffers a log's prepared columns are read from (x, y, ts, seq, then every course and heading
// alias), an absent column as empty buffers: equal lists pack to equal bytes.
std::vector<TypedBuffer> track_prepared_log_inputs(const ResidentLog& log);

// The key of the source the session would build now: the session's projection, value, derived and
// subset revisions, its common origin, then each open log's part. Loads the course and heading
// columns first.
Result<std::string, CoreError> build_track_prepared_source_key(ResidentSession& session);

// The key and the request built from the resident columns of every open log.
Result<std::pair<std::string, BrightwakeTrackPreparedSourceRequest>, CoreError> build_track_prepared_source(
    ResidentSession& session);

// Appends one log's six columns to `bytes`; the log's references point into it. The log's x, y and
// ts must exist (checked by the key).
TrackPreparedLog append_track_prepared_log(Bytes& bytes, const ResidentLog& log);

}  // namespace bw::core

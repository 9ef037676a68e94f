// What the track window reads before any geometry: the value columns to load for its visible logs,
// a row as a track sample, imported maneuver events, the course and heading of level points, and
// the small column and board-movement steps of the payload builder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/windows/track/geometry/track_store.h"
#include "brightwake/core/windows/track/request/track_window_request.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The leg and leg-kind columns the session chose per log handle.
using TrackChosenLegKeys = std::map<std::uint64_t, std::pair<std::string, std::string>>;

// Per visible log, in order: the shown and colour metrics, the position and wind columns, the
// values-along-track metric when shown, the leg and race columns, the log's chosen leg and leg-kind
// columns and, with board movements on, the two board heights. Blank keys are left out; repeats
// are kept.
std::vector<ValueColumnRequest> collect_track_column_keys(const TrackWindowRequest& request,
                                                          std::span<const std::uint64_t> visible_log_handles,
                                                          const TrackChosenLegKeys& chosen_leg_keys = {});

struct TrackSample {
  double ts = 0;
  double lat = 0;
  double lon = 0;
  std::optional<double> cog;
  std::optional<double> heading;
  std::optional<double> first_extra;   // left absent here
  std::optional<double> second_extra;  // left absent here
  bool operator==(const TrackSample&) const = default;
};
// None unless ts, lat and lon have values at the row.
std::optional<TrackSample> read_track_sample(const ResidentColumn& ts, const ResidentColumn& lat,
                                             const ResidentColumn& lon, const ResidentColumn* cog,
                                             const ResidentColumn* heading, std::uint64_t row);

struct ImportedManeuverEvent {
  std::optional<std::int64_t> updistm;
  std::optional<std::int64_t> lossm;
  std::string type;  // "tack" or "gybe"
  double ts = 0;
  bool operator==(const ImportedManeuverEvent&) const = default;
};
// A tack or gybe of a log's imported "events" list; a second event of one type in the same
// millisecond (tracked in `seen`) gives none.
std::optional<ImportedManeuverEvent> read_imported_maneuver_event(std::set<std::pair<std::string, std::int64_t>>& seen,
                                                                  const json::Value& element);

// The log's stored tacks and gybes (its maneuver data's "events"), by time, the input order kept
// among equal times; none without maneuver data or an "events" list.
std::vector<ImportedManeuverEvent> collect_imported_tack_gybe_events(const ResidentLog& log);

// Decimal text of a signed 32-bit integer.
std::string format_i32_decimal(std::int32_t value);

// Course or heading of every level point, read from the prepared source by source row; NaN
// without a row or a value.
std::vector<float> gather_course_column(std::span<const std::int32_t> source_index, const TrackSourceLog& source);
std::vector<float> gather_heading_column(std::span<const std::int32_t> source_index, const TrackSourceLog& source);
// The same, into the first `source_index.size()` values of `out` (a placed column, say).
void gather_course_column(std::span<const std::int32_t> source_index, const TrackSourceLog& source, std::span<float> out);
void gather_heading_column(std::span<const std::int32_t> source_index, const TrackSourceLog& source, std::span<float> out);

// Appends the positions (strictly between lower and upper) of the required source rows found in
// the level's ascending rows.
void locate_required_points(std::span<const std::uint32_t> level_rows, std::span<const std::int32_t> required_rows,
                            std::uint64_t lower, std::uint64_t upper, std::vector<std::uint64_t>& out);

// Whole little-endian doubles of the bytes; a trailing remainder is ignored.
std::vector<double> decode_f64_chunks(ByteSpan bytes);

struct TrackBoardEvent {
  std::string board;  // "P" or "S"
  double ts = 0;
  bool is_down = false;
};
// "down" or "up" per event.
std::vector<std::string> board_direction_texts(std::span<const TrackBoardEvent> group);
// One side's groups ordered by the time of their last event (IEEE total order, stable).
void order_board_movement_groups(std::vector<std::vector<TrackBoardEvent>>& groups);

}  // namespace bw::core

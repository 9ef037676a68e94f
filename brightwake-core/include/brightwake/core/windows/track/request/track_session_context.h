// What the track window needs from the session besides the prepared geometry: revisions, the
// formatting of its three metrics, the wind label, the local frame of the map, the course lines and
// one entry per open log (identity, row ranges and metric series). Built once per request and read
// by the payload and the scene source alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/track/overlays/track_elapsed_coverage.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/request/track_leg_preview.h"
#include "brightwake/core/windows/track/overlays/track_leg_runs.h"
#include "brightwake/core/windows/track/overlays/track_overlay_items.h"
#include "brightwake/core/windows/track/colours/track_percentile_scale.h"
#include "brightwake/core/windows/track/request/track_session_inputs.h"
#include "brightwake/core/windows/track/geometry/track_store.h"
#include "brightwake/core/windows/track/request/track_window_request.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kTrackLinesContextFailedCode = "lines_open_context_initialization_failed";
// Sailing class geometry of a log whose class does not resolve.
inline constexpr double kTrackFallbackLengthM = 10.0;
inline constexpr double kTrackFallbackBeamM = 3.0;
// Boat colours cycle through this many slots.
inline constexpr std::uint64_t kTrackColorSlots = 20;

// `TrackMetricFormatting`: the palette lists are left empty here and filled by the payload.
struct TrackMetricFormatting {
  std::string key;
  std::string label;
  std::string abbreviation;
  std::string units;
  std::uint8_t digits = 0;
  bool absolute = false;
  std::string compare_mode;
  std::vector<std::string> palette_colors;
  std::vector<double> palette_edges;
  std::vector<PaletteTick> palette_ticks;

  static const json::RecordSpec& json_record();
};
// The payload's and scene source's name for the same record.
using TrackValueFormatting = TrackMetricFormatting;

// The formatting of a metric key (trimmed, lower-cased; "sog" when blank) with speeds in the
// requested unit ("kn" when it does not read).
TrackMetricFormatting build_track_metric_formatting(const ResidentSession& session, std::string_view key,
                                                    std::optional<std::string_view> speed_unit);

struct TrackWindPresentation {
  std::string reference;
  double true_anchor_deg = 0;
  std::optional<double> display_anchor_deg;

  static const json::RecordSpec& json_record();
};

struct TrackPoint {
  double x = 0;
  double y = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const TrackPoint&) const = default;
};

struct TrackClassGeometry {
  std::optional<TrackPoint> gps_device_point;
  std::string canonical_class_id = "unknown";
  double length_m = kTrackFallbackLengthM;
  double beam_m = kTrackFallbackBeamM;
  std::vector<std::vector<TrackPoint>> hull_polygons_meters;
  std::vector<std::vector<TrackPoint>> appendage_polygons_meters;

  static const json::RecordSpec& json_record();
};

// `TrackLogIdentity`.
struct TrackLogIdentity {
  std::string log_id;
  std::string title;
  std::string team_name;
  std::string team_name_abbreviation;
  std::optional<std::int32_t> boat_number;
  std::string sailing_class;
  TrackClassGeometry class_geometry;
  std::uint64_t color_slot = 0;

  static const json::RecordSpec& json_record();
};

struct TrackSceneManeuver {
  double timestamp_ms = 0;
  std::string maneuver_type;
  std::optional<std::int64_t> updist_label;
  std::optional<std::int64_t> loss_label;

  static const json::RecordSpec& json_record();
};

// `TrackLogContext`: one open log. Metric series hold one value per row (NaN where none).
struct TrackLogContext {
  std::optional<double> start_distance_cutoff_ms;
  TrackLogIdentity identity;
  std::uint64_t row_count = 0;
  std::vector<std::uint32_t> filter_ranges;  // flat [start, end) pairs
  std::vector<std::uint32_t> selected_ranges;
  std::vector<float> values_along_track_metric;  // empty when values along the track are off
  std::vector<float> value_metric;
  std::vector<float> color_metric;
  TrackElapsedCoverage podium_evidence;  // race, leg or rounding coverage of the selected rows
  std::vector<TrackSceneManeuver> maneuvers;
  std::vector<TrackBoardEvent> board_events;  // only with board movements on, for shown logs
  TrackLegContext legs;                  // runs of rows per leg, roundings with segment winners on
};

// The local plane of the map and the rotation of the frame; the scene source's `mapProjection` and the
// map underlay's `localProjection`.
struct TrackLocalProjection {
  double reference_lat = 0;
  double reference_lon = 0;
  double meters_per_lat = 0;
  double meters_per_lon = 0;
  double rotation_deg = 0;

  static const json::RecordSpec& json_record();
};

// The context with one entry type per log: the builder's own entries, or the scene source's, whose
// series live in packed columns.
template <class Log>
struct BasicTrackContext {
  std::uint64_t session_revision = 0;
  std::uint64_t selection_revision = 0;
  std::optional<TrackMetricFormatting> values_along_track_formatting;
  TrackMetricFormatting value_formatting;
  TrackMetricFormatting color_formatting;
  std::string wind_label;
  std::optional<TrackWindPresentation> wind_presentation;
  std::vector<Log> logs;
  std::vector<TrackSceneLine> lines;
  std::vector<TrackSceneLine> developer_lines;
  std::vector<TrackReachStart> reach_starts;
  std::vector<TrackRoundingCut> rounding_cuts;
  std::vector<TrackSceneBoundary> xml_boundaries;
  std::vector<TrackSceneMark> xml_marks;
  std::optional<double> start_time_ms;
  std::optional<TrackLocalProjection> map_projection;
  std::vector<SessionDiagnostic> diagnostics;  // warnings; reported by the payload only
  std::optional<TrackLegPreview> leg_preview;   // set by the host when the request previews a leg
  // Which build of a kept context this is, and of its colour series: a payload reads its own
  // per-log results again only for the same numbers. 0 for a context no memory keeps.
  std::uint64_t build_number = 0;
  std::uint64_t colour_number = 0;

  static const json::RecordSpec& json_record();  // the scene source's form only
};

using TrackSessionContext = BasicTrackContext<TrackLogContext>;

// Metres per degree of latitude and longitude at the common origin's latitude; none when the origin
// is not finite or a scale is not usable.
std::optional<TrackLocalProjection> track_map_projection(const std::optional<CommonOrigin>& origin, double rotation_deg);
// The same as the plane the workspace items are placed in.
TrackLocalPlane track_local_plane(const TrackLocalProjection& projection);

// The context of one request, its logs built on the executor's parts. Fails only when the open
// logs' line sets or columns cannot be loaded.
Result<TrackSessionContext, CoreError> build_track_session_context(ResidentSession& session,
                                                                   const TrackWindowRequest& request,
                                                                   Executor& executor = sequential_executor());

// A context and what it was built from: the session's revisions, the request's colour metric, and
// the rest of the request without its generation and camera, which the context never reads.
struct TrackContextCache {
  RevisionSnapshot revisions;
  std::string request_text;
  std::string color_metric_key;
  bool whole_log_preview = false;
  TrackSessionContext context;
};

// The request's context, built again only when the session's revisions or a part of the request
// the context reads changed since the memory's last one; a change of colour metric alone builds
// only the colour series.
Result<std::shared_ptr<const TrackContextCache>, CoreError> track_session_context(
    ResidentTrackMemory& memory, ResidentSession& session, const TrackWindowRequest& request,
    Executor& executor = sequential_executor());

}  // namespace bw::core

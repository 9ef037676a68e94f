// The track window payload ("BrightwakeTrackWindowPayload" version 4): the record the page paints
// one frame from, with its packed byte buffer of level columns, and the builder that makes it from
// the track store, one request and the session context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/lines/boat_scene_geometry.h"
#include "brightwake/core/windows/track/geometry/track_geometry.h"
#include "brightwake/core/windows/track/request/track_grid.h"
#include "brightwake/core/windows/track/request/track_leg_preview.h"
#include "brightwake/core/windows/track/overlays/track_overlay_items.h"
#include "brightwake/core/windows/track/overlays/track_progress_phases.h"
#include "brightwake/core/windows/track/overlays/track_segment_winners.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/geometry/track_runs.h"
#include "brightwake/core/windows/track/request/track_session_context.h"
#include "brightwake/core/windows/track/request/track_window_request.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kTrackWindowPayloadContract = "BrightwakeTrackWindowPayload";
inline constexpr std::uint32_t kTrackWindowPayloadVersion = 4;
inline constexpr std::string_view kTrackSceneSourceContractTag = "BrightwakeTrackSceneSource/v3";
// Largest simplification error on screen, pixels, at the recommended level.
inline constexpr double kTrackPixelErrorTarget = 1.25;

struct TrackLodColumns {
  TrackColumnRef x, y, ts, seq, source_index, cog, heading, value, color_value, color_rank;

  static const json::RecordSpec& json_record();
};

struct TrackLod {
  std::uint32_t lod = 0;
  double epsilon_meters = 0;
  std::uint64_t point_count = 0;
  TrackLodColumns columns;
  std::optional<TrackLevelBounds> bounds;
  std::vector<TrackRun> runs;
  std::vector<TrackRun> selected_runs;
  std::vector<std::uint64_t> path_breaks;

  static const json::RecordSpec& json_record();
};

struct TrackSelectedPath {
  std::int32_t source_start_index = 0;
  std::int32_t source_end_index = 0;
  TrackBoatAnchor start;
  TrackBoatAnchor end;

  static const json::RecordSpec& json_record();
};

struct TrackValueAlongTrack {
  double x = 0;
  double y = 0;
  double timestamp_ms = 0;
  std::int32_t source_index = 0;
  std::uint64_t run = 0;
  double distance_m = 0;
  std::string text;

  static const json::RecordSpec& json_record();
};

// `TrackWindowLog`: one drawn log.
struct TrackWindowLog {
  TrackLogIdentity identity;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t fleet_role_order = 0;
  std::uint64_t source_point_count = 0;
  std::vector<std::int32_t> filter_source_ranges;
  std::vector<std::int32_t> selected_source_ranges;
  std::uint64_t selected_source_point_count = 0;
  std::vector<TrackSelectedPath> selected_paths;
  std::vector<TrackLod> lods;
  std::optional<TrackBoatAnchor> boat_anchor;
  std::optional<BoatSceneGeometry> boat_geometry;
  std::vector<TrackValueAlongTrack> values_along_track;

  static const json::RecordSpec& json_record();
};

struct TrackWindowBounds {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;

  static const json::RecordSpec& json_record();
};

struct TrackWindowCamera {
  std::string mode = "auto";
  double zoom = 1;
  double center_x_m = 0;
  double center_y_m = 0;
  double pixels_per_meter = 1;
  double fit_pixels_per_meter = 1;
  std::optional<TrackWindowBounds> content_bounds;
  std::optional<TrackWindowBounds> visible_bounds;

  static const json::RecordSpec& json_record();
};

struct TrackWindowLodPolicy {
  double pixel_error_target = kTrackPixelErrorTarget;
  std::uint64_t point_budget = 2;
  std::uint32_t recommended_lod = 0;
  std::vector<double> epsilon_meters;

  static const json::RecordSpec& json_record();
};

struct TrackMapTileSource {
  std::string label;
  std::string url_template;
  std::string attribution;
  std::uint32_t maximum_zoom = 0;
  std::uint32_t tile_size_px = 256;
  double opacity = 1;

  static const json::RecordSpec& json_record();
};

struct TrackMapTilePatch {
  double source_y_px = 0;
  double source_height_px = 0;
  TrackPoint top_left, top_right, bottom_left;

  static const json::RecordSpec& json_record();
};

struct TrackMapTile {
  std::string cache_key;
  std::string url;
  std::uint32_t zoom = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::vector<TrackMapTilePatch> patches;

  static const json::RecordSpec& json_record();
};

struct TrackMapUnderlay {
  bool enabled = false;
  std::string provider;
  std::string style;
  std::string projection = "local_equirectangular_v1";
  std::optional<TrackLocalProjection> local_projection;
  std::optional<TrackMapTileSource> source;
  std::optional<std::uint32_t> zoom;
  std::vector<TrackMapTile> tiles;
  bool attribution_required = true;
  std::string fallback = "sea_background";

  static const json::RecordSpec& json_record();
};

struct TrackProgressGap {
  std::uint64_t first_log_index = 0;
  std::uint64_t second_log_index = 0;
  double meters = 0;
  std::string label;

  static const json::RecordSpec& json_record();
};

// `TrackWindowOverlays`.
struct TrackWindowOverlays {
  std::vector<TrackPayloadLine> start_finish_lines;
  std::vector<TrackReachStart> reach_starts;
  std::vector<TrackPayloadLine> gate_lines;
  std::vector<TrackSceneBoundary> xml_boundaries;
  std::vector<TrackPayloadMark> xml_marks;
  std::vector<TrackRoundingCut> rounding_cuts;
  std::vector<TrackPayloadMark> maneuvers;
  std::vector<TrackPayloadLine> distance_lines;
  std::vector<TrackProgressGap> progress_gaps;
  std::vector<TrackSegmentWinner> segment_winners;
  std::string podium_basis = "unavailable";
  std::optional<std::string> podium_unavailable_reason = std::string("no_eligible_samples");
  std::vector<TrackPodiumBadge> podium;
  std::vector<TrackPayloadMark> labels;

  static const json::RecordSpec& json_record();
};

struct TrackBoardMovement {
  std::uint64_t log_index = 0;
  double timestamp_ms = 0;
  double x = 0;
  double y = 0;
  std::string side;
  std::vector<std::string> directions;

  static const json::RecordSpec& json_record();
};

struct TrackDeveloperOverlay {
  std::string contract_name = "BrightwakeDeveloperOverlayLayer";
  std::uint32_t contract_version = 1;
  std::string surface_id = "track";
  bool enabled = false;
  std::vector<TrackPayloadLine> lines;
  std::vector<TrackBoardMovement> board_movements;

  static const json::RecordSpec& json_record();
};

struct TrackFramePlan {
  std::string contract_name = "BrightwakeTrackFramePlan";
  std::uint32_t contract_version = 1;
  std::vector<std::string> layers;

  static const json::RecordSpec& json_record();
};

// The nine paint layers of a frame and the fourteen content layers, in drawing order.
const std::vector<std::string>& track_frame_layers();
const std::vector<std::string>& track_layer_order();

struct BrightwakeTrackWindowPayload {
  std::string contract_name = std::string(kTrackWindowPayloadContract);
  std::uint32_t contract_version = kTrackWindowPayloadVersion;
  std::string scene_source_contract = std::string(kTrackSceneSourceContractTag);
  std::uint64_t generation = 0;
  std::string purpose;
  std::uint64_t session_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  std::int64_t wind_revision = 0;
  std::optional<std::uint64_t> settings_revision;
  std::string geometry_revision;
  std::string frame;
  double wind_angle_deg = 0;
  std::string wind_label;
  std::optional<TrackWindPresentation> wind_presentation;
  TrackWindowViewport viewport;
  std::optional<TrackWindowTimeWindow> time_window;
  std::string segment_winner_mode;
  TrackWindowFeatureSettings settings;
  std::optional<TrackValueFormatting> values_along_track_formatting;
  TrackValueFormatting value_formatting;
  TrackValueFormatting color_formatting;
  std::vector<TrackWindowLog> logs;
  TrackWindowCamera camera;
  TrackWindowGrid grid;
  TrackWindowLodPolicy lod;
  TrackMapUnderlay map_underlay;
  TrackWindowOverlays overlays;
  TrackDeveloperOverlay developer_overlay;
  TrackFramePlan frame_plan;
  std::vector<std::string> layer_order;
  std::uint64_t packed_byte_length = 0;
  std::optional<TrackLegPreview> leg_preview;
  std::vector<SessionDiagnostic> diagnostics;

  Bytes packed;  // not part of the record: the envelope's byte part

  static const json::RecordSpec& json_record();
};

using TrackPayloadOutcome = std::variant<BrightwakeTrackWindowPayload, TrackSuperseded, CoreError>;

// The byte list of a payload whose record is complete: where each column goes and what it is
// written from. It reads the store's source and the context, which must outlive it.
struct TrackPackedColumns {
  struct Log {
    std::uint64_t log_index = 0;                                 // of the payload's logs
    std::vector<std::shared_ptr<const TrackLevelPoints>> levels;  // by entry of the log's lods
    const TrackLogContext* context = nullptr;
    const TrackSourceLog* source = nullptr;
    std::span<const std::uint8_t> ranks;  // held by `built`
    // The log in the prepared geometry: a drawn level that is one of its levels unchanged copies
    // its course and heading from the geometry's packed bytes.
    const TrackPreparedLogGeometry* points = nullptr;
    const TrackLogGeometry* packed = nullptr;
  };
  std::uint64_t byte_length = 0;  // measured
  std::vector<Log> logs;
  std::shared_ptr<const TrackBuiltLogs> built;
  TrackPackedLayout layout;
};

// A payload built but for its byte list (`packed` empty, `packed_byte_length` its size), so that
// the list can be written straight where it is sent from.
struct TrackPlacedPayload {
  BrightwakeTrackWindowPayload payload;
  TrackPackedColumns columns;
};

using TrackPlacedOutcome = std::variant<TrackPlacedPayload, TrackSuperseded, CoreError>;

// Checks the request (every failure collected), then builds the payload from the registered source,
// its logs as parts of the executor, and places its byte list.
TrackPlacedOutcome place_track_window_payload(TrackWindowStore& store, const TrackWindowRequest& request,
                                              const TrackSessionContext& context,
                                              Executor& executor = sequential_executor());

// Writes the placed byte list into `out` (`packed_byte_length` bytes, fresh or reused: every byte
// is written), the logs as parts of the executor. `out` may hold a list written before under
// `written`: the columns that layout names at the same places for this payload too are left as
// they are.
void write_track_window_packed(TrackPlacedPayload& placed, std::span<std::uint8_t> out,
                               Executor& executor = sequential_executor(), const TrackPackedLayout& written = {});

// The payload with its byte list, which reuses the storage of the store's spare buffer (a payload's
// `packed` handed back once sent) when it is large enough.
TrackPayloadOutcome build_track_window_payload(TrackWindowStore& store, const TrackWindowRequest& request,
                                               const TrackSessionContext& context,
                                               Executor& executor = sequential_executor());

// The request's failures in check order; empty when it passes.
CoreError check_track_window_request(const TrackWindowRequest& request, const TrackSessionContext& context);

// The basis the podium ranks on and, when not every boat can be ranked on it, why.
struct TrackPodiumBasis {
  std::string basis;
  std::optional<std::string> unavailable_reason;
  bool ranked = true;  // false: no podium at all ("prestart_only")
  PodiumBasis of;      // the race (and leg) of the entry that chose an elapsed basis, with its leg count
};
TrackPodiumBasis choose_podium_basis(std::span<const TrackElapsedCoverage> coverage);

// Shown digits of a value written along the track: 1 for degrees, 0 from 100 on, else 2 below the
// unit's equivalent of 20 knots and 1 above; capped by the formatting's digits.
std::string along_track_value_text(double value, std::string_view units, std::uint8_t digits);

}  // namespace bw::core

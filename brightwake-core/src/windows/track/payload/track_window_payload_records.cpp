// Field tables of the track window payload and of the course records it shares with the context.
#include <string>
#include <vector>

#include "brightwake/core/windows/track/payload/track_window_payload.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The table is a function-local static: built on the first call, with concurrent first calls
// waiting for it, then handed out by reference for the rest of the run. Each entry binds a key to
// a member pointer, so renaming a member leaves its key alone, while editing the string changes
// the record's format. The other json_record methods follow the same pattern.
const json::RecordSpec& TrackSceneLine::json_record() {
  using R = TrackSceneLine;
  // Describes a line before it is turned. rotate_track_line reads the two endpoints, and gate_line
  // tests both the timestamp and the bias for presence and finiteness before using them.
  static const json::RecordSpec record_spec(
      "TrackSceneLine",
      {field("kind", &R::kind), field("label", &R::label), field("aX", &R::a_x), field("aY", &R::a_y),
       field("bX", &R::b_x), field("bY", &R::b_y), field("timestampMs", &R::timestamp_ms),
       field("biasMeters", &R::bias_meters)});
  return record_spec;
}

// The turned counterpart of TrackSceneLine. rotate_track_line fills kind, label, endpoints,
// timestamp, both bias members and the length, and gate_line may add the two visibility times. The
// log index, colour and leader flag are set by neither, so they keep their initial values until a
// caller assigns them.
const json::RecordSpec& TrackPayloadLine::json_record() {
  using R = TrackPayloadLine;
  // The record name differs from the C++ type name here, so a search for TrackPayloadLine does not
  // find uses of the record name, and the reverse.
  static const json::RecordSpec record_spec(
      "TrackOverlayLine",
      {field("kind", &R::kind), field("label", &R::label), field("logIndex", &R::log_index), field("aX", &R::a_x),
       field("aY", &R::a_y), field("bX", &R::b_x), field("bY", &R::b_y), field("timestampMs", &R::timestamp_ms),
       field("visibleFromTsMs", &R::visible_from_ts_ms), field("visibleToTsMs", &R::visible_to_ts_ms),
       field("biasAngleDeg", &R::bias_angle_deg), field("biasMeters", &R::bias_meters),
       field("lengthMeters", &R::length_meters), field("color", &R::color), field("isLeader", &R::is_leader)});
  return record_spec;
}

// Has neither log index nor time, unlike TrackPayloadMark. rotate_track_mark therefore has nothing
// to copy into those members of its result.
const json::RecordSpec& TrackSceneMark::json_record() {
  using R = TrackSceneMark;
  static const json::RecordSpec record_spec("TrackSceneMark",
                                            {field("kind", &R::kind), field("label", &R::label),
                                             field("color", &R::color), field("x", &R::x), field("y", &R::y)});
  return record_spec;
}

// rotate_track_mark sets kind, label, colour and position. The log index, time and the two extra
// labels belong to marks filled elsewhere and stay at their initial values for a turned course
// mark.
const json::RecordSpec& TrackPayloadMark::json_record() {
  using R = TrackPayloadMark;
  // Another record name that does not match its type: TrackOverlayMarker for TrackPayloadMark.
  static const json::RecordSpec record_spec(
      "TrackOverlayMarker",
      {field("kind", &R::kind), field("label", &R::label), field("logIndex", &R::log_index),
       field("timestampMs", &R::timestamp_ms), field("x", &R::x), field("y", &R::y),
       field("updistLabel", &R::updist_label), field("lossLabel", &R::loss_label), field("color", &R::color)});
  return record_spec;
}

// The same type is both input and result of rotate_reach_start, and no key tells which frame the
// points are in. Turning an already turned record would apply the angle twice, so callers have to
// keep track of that themselves.
const json::RecordSpec& TrackReachStart::json_record() {
  using R = TrackReachStart;
  static const json::RecordSpec record_spec(
      "TrackReachStart",
      {field("source", &R::source), field("manual", &R::manual), field("m1X", &R::m1_x), field("m1Y", &R::m1_y),
       field("greenX", &R::green_x), field("greenY", &R::green_y)});
  return record_spec;
}

// Gives a run in two forms: an offset with a count, and a start index with an end index. The
// second number means a length in one form and a position in the other, so the pairs cannot be
// copied across.
const json::RecordSpec& TrackRun::json_record() {
  using R = TrackRun;
  static const json::RecordSpec record_spec(
      "TrackRun", {field("pointOffset", &R::point_offset), field("pointCount", &R::point_count),
                   field("sourceStartIndex", &R::source_start_index), field("sourceEndIndex", &R::source_end_index)});
  return record_spec;
}

// Has a left and a right source index next to the interpolation value, where TrackLodColumns has a
// single sourceIndex key.
const json::RecordSpec& TrackBoatAnchor::json_record() {
  using R = TrackBoatAnchor;
  // The record is named TrackPathPoint although the type is TrackBoatAnchor; the log record below
  // holds it under the key boatAnchor.
  static const json::RecordSpec record_spec(
      "TrackPathPoint",
      {field("logIndex", &R::log_index), field("timestampMs", &R::timestamp_ms),
       field("leftSourceIndex", &R::left_source_index), field("rightSourceIndex", &R::right_source_index),
       field("interpolation", &R::interpolation), field("x", &R::x), field("y", &R::y), field("cogDeg", &R::cog_deg),
       field("headingDeg", &R::heading_deg), field("value", &R::value)});
  return record_spec;
}

// The keys carry no units: ts, cog and heading here stand against timestampMs, cogDeg and
// headingDeg in TrackBoatAnchor. Code that reads both records needs both spellings.
const json::RecordSpec& TrackLodColumns::json_record() {
  using R = TrackLodColumns;
  static const json::RecordSpec record_spec(
      "TrackLodColumns",
      {field("x", &R::x), field("y", &R::y), field("ts", &R::ts), field("seq", &R::seq),
       field("sourceIndex", &R::source_index), field("cog", &R::cog), field("heading", &R::heading),
       field("value", &R::value), field("colorValue", &R::color_value), field("colorRank", &R::color_rank)});
  return record_spec;
}

// The key lod appears at two levels: inside this record, and at the top of the payload beside
// camera and grid. A reader has to go by the level, not by the key alone.
const json::RecordSpec& TrackLod::json_record() {
  using R = TrackLod;
  static const json::RecordSpec record_spec(
      "TrackLod", {field("lod", &R::lod), field("epsilonMeters", &R::epsilon_meters),
                   field("pointCount", &R::point_count), field("columns", &R::columns), field("bounds", &R::bounds),
                   field("runs", &R::runs), field("selectedRuns", &R::selected_runs),
                   field("pathBreaks", &R::path_breaks)});
  return record_spec;
}

// Uses the same two index keys as TrackRun but no offset or count, and adds a start and an end
// member of its own.
const json::RecordSpec& TrackSelectedPath::json_record() {
  using R = TrackSelectedPath;
  static const json::RecordSpec record_spec(
      "TrackSelectedPath", {field("sourceStartIndex", &R::source_start_index),
                            field("sourceEndIndex", &R::source_end_index), field("start", &R::start),
                            field("end", &R::end)});
  return record_spec;
}

// The distance key ends in M, not in Meters as lengthMeters and epsilonMeters do. Keep the short
// form, since the key is matched as text.
const json::RecordSpec& TrackValueAlongTrack::json_record() {
  using R = TrackValueAlongTrack;
  static const json::RecordSpec record_spec(
      "TrackValueAlongTrack",
      {field("x", &R::x), field("y", &R::y), field("timestampMs", &R::timestamp_ms),
       field("sourceIndex", &R::source_index), field("run", &R::run), field("distanceM", &R::distance_m),
       field("text", &R::text)});
  return record_spec;
}

// Keeps the whole log and the selected part side by side: sourcePointCount next to
// selectedSourcePointCount, and the filter ranges next to the selected ranges. A change to the
// selection has to update each selected member, or the record contradicts itself.
const json::RecordSpec& TrackWindowLog::json_record() {
  using R = TrackWindowLog;
  static const json::RecordSpec record_spec(
      "TrackWindowLog",
      {field("identity", &R::identity), field("fleetRole", &R::fleet_role),
       field("fleetRoleOrder", &R::fleet_role_order), field("sourcePointCount", &R::source_point_count),
       field("filterSourceRanges", &R::filter_source_ranges),
       field("selectedSourceRanges", &R::selected_source_ranges),
       field("selectedSourcePointCount", &R::selected_source_point_count),
       field("selectedPaths", &R::selected_paths), field("lods", &R::lods), field("boatAnchor", &R::boat_anchor),
       field("boatGeometry", &R::boat_geometry), field("valuesAlongTrack", &R::values_along_track)});
  return record_spec;
}

// Entries run axis by axis, not corner by corner. Since each key is tied to its member pointer,
// reordering the entries cannot swap values, but exchanging two pointers would.
const json::RecordSpec& TrackWindowBounds::json_record() {
  using R = TrackWindowBounds;
  static const json::RecordSpec record_spec("TrackWindowBounds",
                                            {field("minX", &R::min_x), field("maxX", &R::max_x),
                                             field("minY", &R::min_y), field("maxY", &R::max_y)});
  return record_spec;
}

// Holds two scales, the current one and the fit one, and two bounds, content and visible. In
// centerXM the X is the axis and the M the unit, as in firstXM of TrackWindowGrid.
const json::RecordSpec& TrackWindowCamera::json_record() {
  using R = TrackWindowCamera;
  static const json::RecordSpec record_spec(
      "TrackWindowCamera",
      {field("mode", &R::mode), field("zoom", &R::zoom), field("centerXM", &R::center_x_m),
       field("centerYM", &R::center_y_m), field("pixelsPerMeter", &R::pixels_per_meter),
       field("fitPixelsPerMeter", &R::fit_pixels_per_meter), field("contentBounds", &R::content_bounds),
       field("visibleBounds", &R::visible_bounds)});
  return record_spec;
}

// epsilonMeters is also a key of TrackLod. There it belongs to one level of detail, here it stands
// beside the recommended level.
const json::RecordSpec& TrackWindowLodPolicy::json_record() {
  using R = TrackWindowLodPolicy;
  static const json::RecordSpec record_spec(
      "TrackWindowLodPolicy",
      {field("pixelErrorTarget", &R::pixel_error_target), field("pointBudget", &R::point_budget),
       field("recommendedLod", &R::recommended_lod), field("epsilonMeters", &R::epsilon_meters)});
  return record_spec;
}

// The attribution text lives here, while the attributionRequired flag is in TrackMapUnderlay, so a
// change of tile source may concern both records.
const json::RecordSpec& TrackMapTileSource::json_record() {
  using R = TrackMapTileSource;
  static const json::RecordSpec record_spec(
      "TrackMapTileSource",
      {field("label", &R::label), field("urlTemplate", &R::url_template), field("attribution", &R::attribution),
       field("maximumZoom", &R::maximum_zoom), field("tileSizePx", &R::tile_size_px),
       field("opacity", &R::opacity)});
  return record_spec;
}

// Three corners are enough to fix an affine placement. The bottom right one would follow as
// topRight + bottomLeft - topLeft: with (0,0), (10,0) and (0,5) it is (10,5).
const json::RecordSpec& TrackMapTilePatch::json_record() {
  using R = TrackMapTilePatch;
  static const json::RecordSpec record_spec(
      "TrackMapTilePatch",
      {field("sourceYPx", &R::source_y_px), field("sourceHeightPx", &R::source_height_px),
       field("topLeft", &R::top_left), field("topRight", &R::top_right), field("bottomLeft", &R::bottom_left)});
  return record_spec;
}

// Here x and y sit beside zoom as part of a tile address, unlike the x and y of marks and path
// points, which are positions. The placement is left to the patches.
const json::RecordSpec& TrackMapTile::json_record() {
  using R = TrackMapTile;
  static const json::RecordSpec record_spec(
      "TrackMapTile", {field("cacheKey", &R::cache_key), field("url", &R::url), field("zoom", &R::zoom),
                       field("x", &R::x), field("y", &R::y), field("patches", &R::patches)});
  return record_spec;
}

// The zoom here is the underlay's own entry, separate from the zoom of TrackWindowCamera. Two
// projection entries are kept as well, projection and localProjection, and they must not be
// exchanged.
const json::RecordSpec& TrackMapUnderlay::json_record() {
  using R = TrackMapUnderlay;
  static const json::RecordSpec record_spec(
      "TrackMapUnderlay",
      {field("enabled", &R::enabled), field("provider", &R::provider), field("style", &R::style),
       field("projection", &R::projection), field("localProjection", &R::local_projection),
       field("source", &R::source), field("zoom", &R::zoom), field("tiles", &R::tiles),
       field("attributionRequired", &R::attribution_required), field("fallback", &R::fallback)});
  return record_spec;
}

// Names the pair of boats by log index and carries both the number and its label, so a new
// distance needs a new label too.
const json::RecordSpec& TrackProgressGap::json_record() {
  using R = TrackProgressGap;
  static const json::RecordSpec record_spec(
      "TrackProgressGap", {field("firstLogIndex", &R::first_log_index), field("secondLogIndex", &R::second_log_index),
                           field("meters", &R::meters), field("label", &R::label)});
  return record_spec;
}

// The podium takes three entries: the podium itself, its basis and the reason it is unavailable.
// None of the entries in this table is marked omit_when_absent.
const json::RecordSpec& TrackWindowOverlays::json_record() {
  using R = TrackWindowOverlays;
  static const json::RecordSpec record_spec(
      "TrackWindowOverlays",
      {field("startFinishLines", &R::start_finish_lines), field("reachStarts", &R::reach_starts),
       field("gateLines", &R::gate_lines), field("xmlBoundaries", &R::xml_boundaries),
       field("xmlMarks", &R::xml_marks), field("roundingCuts", &R::rounding_cuts),
       field("maneuvers", &R::maneuvers), field("distanceLines", &R::distance_lines),
       field("progressGaps", &R::progress_gaps), field("segmentWinners", &R::segment_winners),
       field("podiumBasis", &R::podium_basis), field("podiumUnavailableReason", &R::podium_unavailable_reason),
       field("podium", &R::podium), field("labels", &R::labels)});
  return record_spec;
}

// collect_board_events yields just a side, a time and a rising flag per movement, so the log index
// and position in this record have to come from another step.
const json::RecordSpec& TrackBoardMovement::json_record() {
  using R = TrackBoardMovement;
  static const json::RecordSpec record_spec(
      "TrackBoardMovement",
      {field("logIndex", &R::log_index), field("timestampMs", &R::timestamp_ms), field("x", &R::x),
       field("y", &R::y), field("side", &R::side), field("directions", &R::directions)});
  return record_spec;
}

// This enabled entry belongs to the payload. The request has its own enabled flag, which
// developer_lines_enabled combines with the purpose.
const json::RecordSpec& TrackDeveloperOverlay::json_record() {
  using R = TrackDeveloperOverlay;
  static const json::RecordSpec record_spec(
      "BrightwakeDeveloperOverlayLayer",
      {field("contractName", &R::contract_name), field("contractVersion", &R::contract_version),
       field("surfaceId", &R::surface_id), field("enabled", &R::enabled), field("lines", &R::lines),
       field("boardMovements", &R::board_movements)});
  return record_spec;
}

// Carries its own contract name and version, as do the developer overlay and the payload, so the
// three can be versioned separately.
const json::RecordSpec& TrackFramePlan::json_record() {
  using R = TrackFramePlan;
  static const json::RecordSpec record_spec("BrightwakeTrackFramePlan",
                                            {field("contractName", &R::contract_name),
                                             field("contractVersion", &R::contract_version),
                                             field("layers", &R::layers)});
  return record_spec;
}

// Six revision entries, from session to geometry, stand apart from generation, so a reader can
// compare one input without comparing the rest.
const json::RecordSpec& BrightwakeTrackWindowPayload::json_record() {
  using R = BrightwakeTrackWindowPayload;
  // Just two entries, windPresentation and valuesAlongTrackFormatting, are marked
  // omit_when_absent. A reader must cope with those keys being missing.
  static const json::RecordSpec record_spec(
      "BrightwakeTrackWindowPayload",
      {field("contractName", &R::contract_name), field("contractVersion", &R::contract_version),
       field("sceneSourceContract", &R::scene_source_contract), field("generation", &R::generation),
       field("purpose", &R::purpose), field("sessionRevision", &R::session_revision),
       field("selectionRevision", &R::selection_revision), field("fleetRoleRevision", &R::fleet_role_revision),
       field("windRevision", &R::wind_revision), field("settingsRevision", &R::settings_revision),
       field("geometryRevision", &R::geometry_revision), field("frame", &R::frame),
       field("windAngleDeg", &R::wind_angle_deg), field("windLabel", &R::wind_label),
       field("windPresentation", &R::wind_presentation).omit_when_absent(), field("viewport", &R::viewport),
       field("timeWindow", &R::time_window), field("segmentWinnerMode", &R::segment_winner_mode),
       field("settings", &R::settings), field("valuesAlongTrackFormatting", &R::values_along_track_formatting).omit_when_absent(),
       field("valueFormatting", &R::value_formatting), field("colorFormatting", &R::color_formatting),
       field("logs", &R::logs), field("camera", &R::camera), field("grid", &R::grid), field("lod", &R::lod),
       field("mapUnderlay", &R::map_underlay), field("overlays", &R::overlays),
       field("developerOverlay", &R::developer_overlay), field("framePlan", &R::frame_plan),
       field("layerOrder", &R::layer_order), field("packedByteLength", &R::packed_byte_length),
       field("legPreview", &R::leg_preview), field("diagnostics", &R::diagnostics)});
  return record_spec;
}

// Returns one shared list that lives until the program ends; a caller wanting a different order
// has to copy it. The order of the names is part of the result.
const std::vector<std::string>& track_frame_layers() {
  static const std::vector<std::string> layers = {"map-underlay",    "grid", "course-background",
                                                  "fleet-tracks",    "fleet-overlays", "course-foreground",
                                                  "developer-overlay", "hud", "map-attribution"};
  return layers;
}

// A finer list than track_frame_layers, with fourteen names against nine. Only "grid" occurs in
// both, so a name from one list cannot be looked up in the other.
const std::vector<std::string>& track_layer_order() {
  static const std::vector<std::string> layers = {
      "map",    "grid",           "xml-boundaries", "rounding-cuts", "tracks",  "percentile-color", "start-finish",
      "gate-bias", "distance-lines", "maneuvers",   "segment-winners", "podium", "boats",           "labels"};
  return layers;
}

}  // namespace bw::core

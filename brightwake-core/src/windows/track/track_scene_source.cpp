// The track scene source: the prepared source's bytes moved to the front, each log's metric
// series appended once behind them, and the context written beside the geometry.
#include "brightwake/core/windows/track/track_scene_source.h"

#include <cstring>
#include <utility>

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The quoted names are the JSON keys and are independent of the member names: renaming a member
// leaves the output alone, while changing a string changes the format its readers see.
const json::RecordSpec& TrackPodiumEvidence::json_record() {
  using R = TrackPodiumEvidence;
  // A function-local static is built on the first call, with initialisation guarded between
  // threads, and lives until the program ends, so returning a reference is valid.
  static const json::RecordSpec record_spec(
      "TrackPodiumEvidence",
      {field("selectionKind", &R::selection_kind), field("raceId", &R::race_id), field("legId", &R::leg_id),
       field("phaseCount", &R::phase_count), field("elapsedMs", &R::elapsed_ms),
       field("averageVmg", &R::average_vmg), field("unavailableReason", &R::unavailable_reason)});
  return record_spec;
}

const json::RecordSpec& TrackScenePhaseSpan::json_record() {
  using R = TrackScenePhaseSpan;
  static const json::RecordSpec record_spec(
      "TrackScenePhaseSpan",
      {field("raceId", &R::race_id), field("legId", &R::leg_id), field("legKind", &R::leg_kind),
       field("direction", &R::direction), field("sourceStart", &R::source_start), field("sourceEnd", &R::source_end),
       field("startTsMs", &R::start_ts_ms), field("endTsMs", &R::end_ts_ms),
       field("raceStartTimeMs", &R::race_start_time_ms)});
  return record_spec;
}

const json::RecordSpec& TrackSceneGateTransition::json_record() {
  using R = TrackSceneGateTransition;
  static const json::RecordSpec record_spec(
      "TrackSceneGateTransition",
      {field("eventId", &R::event_id), field("raceId", &R::race_id), field("legId", &R::leg_id),
       field("rung", &R::rung), field("incoming", &R::incoming), field("sourceIndex", &R::source_index),
       field("y", &R::y), field("timestampMs", &R::timestamp_ms), field("favored", &R::favored)});
  return record_spec;
}

const json::RecordSpec& TrackSceneBoardMovement::json_record() {
  using R = TrackSceneBoardMovement;
  static const json::RecordSpec record_spec(
      "TrackSceneBoardMovement",
      {field("timestampMs", &R::timestamp_ms), field("side", &R::side), field("isDown", &R::is_down)});
  return record_spec;
}

const json::RecordSpec& TrackSegmentWinnerContext::json_record() {
  using R = TrackSegmentWinnerContext;
  static const json::RecordSpec record_spec(
      "TrackSegmentWinnerContext",
      {field("phaseSpans", &R::phase_spans), field("gateTransitions", &R::gate_transitions)});
  return record_spec;
}

// The three metric fields hold column references into the packed bytes, not the values themselves,
// so this record can only be resolved together with those bytes.
const json::RecordSpec& TrackSceneLog::json_record() {
  using R = TrackSceneLog;
  static const json::RecordSpec record_spec(
      "TrackSceneLog",
      {field("startDistanceCutoffMs", &R::start_distance_cutoff_ms), field("identity", &R::identity),
       field("rowCount", &R::row_count), field("filterRanges", &R::filter_ranges),
       field("selectedRanges", &R::selected_ranges), field("valuesAlongTrackMetric", &R::values_along_track_metric),
       field("valueMetric", &R::value_metric), field("colorMetric", &R::color_metric),
       field("podiumEvidence", &R::podium_evidence), field("maneuvers", &R::maneuvers),
       field("boardMovements", &R::board_movements), field("segmentWinnerContext", &R::segment_winner_context)});
  return record_spec;
}

// Specialises the shared context template for scene logs only; a context over another log type
// needs its own record.
template <>
const json::RecordSpec& BasicTrackContext<TrackSceneLog>::json_record() {
  using R = TrackSceneContext;
  // The wind presentation is the one field in these records marked for omission when absent.
  static const json::RecordSpec record_spec(
      "TrackSceneContext",
      {field("sessionRevision", &R::session_revision), field("selectionRevision", &R::selection_revision),
       field("valuesAlongTrackFormatting", &R::values_along_track_formatting),
       field("valueFormatting", &R::value_formatting), field("colorFormatting", &R::color_formatting),
       field("windLabel", &R::wind_label), field("windPresentation", &R::wind_presentation).omit_when_absent(),
       field("logs", &R::logs), field("lines", &R::lines), field("developerLines", &R::developer_lines),
       field("reachStarts", &R::reach_starts), field("roundingCuts", &R::rounding_cuts),
       field("xmlBoundaries", &R::xml_boundaries), field("xmlMarks", &R::xml_marks),
       field("startTimeMs", &R::start_time_ms), field("mapProjection", &R::map_projection)});
  return record_spec;
}

// The packed bytes are not a field here; the record carries just their length, so they have to
// travel beside the JSON.
const json::RecordSpec& BrightwakeTrackSceneSource::json_record() {
  using R = BrightwakeTrackSceneSource;
  static const json::RecordSpec record_spec(
      "BrightwakeTrackSceneSource",
      {field("contractName", &R::contract_name), field("contractVersion", &R::contract_version),
       field("identity", &R::identity), field("geometry", &R::geometry), field("context", &R::context),
       field("packedByteLength", &R::packed_byte_length)});
  return record_spec;
}

namespace {

// Appends one series as little-endian f32 after zero bytes up to a multiple of 4.
TrackColumnRef append_series(Bytes& bytes, std::vector<float>& values) {
  while (bytes.size() % sizeof(float) != 0) bytes.push_back(0);
  // Taken after the padding and before the insert, so the size is the series' aligned start. Ten
  // existing bytes and three values give offset 12, length 12 and count 3, and the buffer ends at
  // 24 bytes. An empty series gets a reference of length zero.
  TrackColumnRef ref{"f32", {bytes.size(), values.size() * sizeof(float)}, values.size()};
  const auto* raw = reinterpret_cast<const std::uint8_t*>(values.data());
  bytes.insert(bytes.end(), raw, raw + values.size() * sizeof(float));  // little-endian hosts only
  // The caller's series is consumed: once its reference exists, the values can be read only from
  // the packed bytes.
  values = {};
  return ref;
}

// Flattens the coverage result and adds the number of leg runs, which comes from the log's legs
// and not from the coverage.
TrackPodiumEvidence podium_evidence_of(const TrackLogContext& log) {
  const TrackElapsedCoverage& c = log.podium_evidence;
  TrackPodiumEvidence out;
  out.selection_kind = c.kind;
  out.race_id = c.race_id;
  out.leg_id = c.leg_id;
  out.phase_count = log.legs.runs.size();
  // The elapsed value is passed on only when marked available; otherwise the output keeps its
  // initial state. The secondary value and the reason are copied either way.
  if (c.available) out.elapsed_ms = c.value;
  out.average_vmg = c.secondary_value;
  out.unavailable_reason = c.unavailable_reason;
  return out;
}

// Copies one span per leg run and one transition per rounding side, keeping their order. It leaves
// the legs untouched, so it can run before or after the podium evidence, which also reads them.
TrackSegmentWinnerContext segment_winner_context_of(const TrackLegContext& legs) {
  TrackSegmentWinnerContext out;
  for (const TrackLegRun& run : legs.runs) {
    // These values are matched by position to the struct's declared members, not to the JSON field
    // list. Reordering members of the same type would swap values without a compile error.
    out.phase_spans.push_back({run.race_key, run.leg_label, run.kind, run.direction_sign, run.start_row, run.end_row,
                               run.start_ts, run.end_ts, run.race_start_time});
  }
  for (const TrackRoundingSide& side : legs.roundings) {
    out.gate_transitions.push_back({side.event_id, side.race_key, side.leg_label, side.mark_role, side.is_before,
                                    side.apex_row, side.mark_value, side.apex_ts, side.favored_side});
  }
  return out;
}

}  // namespace

// Takes the source and context by value and empties them into the result, so a caller that moves
// its arguments in avoids copying the large buffers. The prepared bytes stay at the front of the
// buffer, which keeps offsets into them valid as metrics are added behind.
BrightwakeTrackSceneSource build_track_scene_source(std::string identity, BrightwakeTrackPreparedSourceRequest source,
                                                    TrackSessionContext context) {
  BrightwakeTrackSceneSource out;
  out.identity = std::move(identity);
  // Must come before the source is moved into the geometry, or the bytes would go along with it.
  // The reset that follows makes sure the geometry holds no leftover bytes.
  out.packed = std::move(source.packed_bytes);
  source.packed_bytes = {};
  out.geometry = std::move(source);

  // The metric columns follow the prepared bytes: room for all of them, so the bytes move once.
  std::uint64_t total = out.packed.size();
  for (const TrackLogContext& log : context.logs) {
    for (const auto* series : {&log.values_along_track_metric, &log.value_metric, &log.color_metric}) {
      // Counts the worst padding, three bytes, for each series, so the total is an upper limit:
      // five values reserve 23 bytes, of which 20 are data. It sets capacity only; the real length
      // is read at the end.
      total += sizeof(float) - 1 + series->size() * sizeof(float);
    }
  }
  out.packed.reserve(total);

  TrackSceneContext& c = out.context;
  // Within a log the order is along-track, value, colour, and logs follow in context order. The
  // scene logs keep that order too, so positions match the input.
  for (TrackLogContext& log : context.logs) {
    TrackSceneLog scene;
    scene.start_distance_cutoff_ms = log.start_distance_cutoff_ms;
    scene.identity = std::move(log.identity);
    scene.row_count = log.row_count;
    scene.filter_ranges = std::move(log.filter_ranges);
    scene.selected_ranges = std::move(log.selected_ranges);
    // An empty along-track series leaves the field at its initial state, whereas the value and
    // colour metrics get a reference even when empty.
    if (!log.values_along_track_metric.empty()) {
      scene.values_along_track_metric = append_series(out.packed, log.values_along_track_metric);
    }
    scene.value_metric = append_series(out.packed, log.value_metric);
    scene.color_metric = append_series(out.packed, log.color_metric);
    scene.podium_evidence = podium_evidence_of(log);
    scene.maneuvers = std::move(log.maneuvers);
    for (const BoardEvent& e : log.board_events) scene.board_movements.push_back({e.ts, e.side, e.is_down});
    scene.segment_winner_context = segment_winner_context_of(log.legs);
    c.logs.push_back(std::move(scene));
  }
  // The logs needed converting to another type; the remaining context fields are carried over one
  // by one. A field added to the shared context needs a line here as well as in the JSON record,
  // or it is silently left at its default.
  c.session_revision = context.session_revision;
  c.selection_revision = context.selection_revision;
  c.values_along_track_formatting = std::move(context.values_along_track_formatting);
  c.value_formatting = std::move(context.value_formatting);
  c.color_formatting = std::move(context.color_formatting);
  c.wind_label = std::move(context.wind_label);
  c.wind_presentation = std::move(context.wind_presentation);
  c.lines = std::move(context.lines);
  c.developer_lines = std::move(context.developer_lines);
  c.reach_starts = std::move(context.reach_starts);
  c.rounding_cuts = std::move(context.rounding_cuts);
  c.xml_boundaries = std::move(context.xml_boundaries);
  c.xml_marks = std::move(context.xml_marks);
  c.start_time_ms = context.start_time_ms;
  c.map_projection = context.map_projection;
  // Read after the last append so that it covers the metrics and their padding; with no logs it
  // equals the prepared length. Anything appended later would make it wrong.
  out.packed_byte_length = out.packed.size();
  return out;
}

}  // namespace bw::core

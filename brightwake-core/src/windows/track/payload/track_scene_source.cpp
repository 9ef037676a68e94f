// The track scene source: the registered source's columns laid out at the front, each log's metric
// series behind them, and the context written beside the geometry. The layout is planned first, so
// the bytes are written once, straight into the buffer that carries them.
#include "brightwake/core/windows/track/payload/track_scene_source.h"

#include <cstring>
#include <utility>

#include "brightwake/core/windows/track/overlays/track_payload_overlays.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The record is a local static, built on the first call and shared by later ones. The quoted
// strings are the JSON keys, so renaming a member leaves the output alone while changing a string
// breaks its readers. The other records here work the same way.
const json::RecordSpec& TrackPodiumEvidence::json_record() {
  using R = TrackPodiumEvidence;
  static const json::RecordSpec record_spec(
      "TrackPodiumEvidence",
      {field("selectionKind", &R::selection_kind), field("raceId", &R::race_id), field("legId", &R::leg_id),
       field("phaseCount", &R::phase_count), field("elapsedMs", &R::elapsed_ms),
       field("averageVmg", &R::average_vmg), field("unavailableReason", &R::unavailable_reason)});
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

const json::RecordSpec& TrackSceneLogContext::json_record() {
  using R = TrackSceneLogContext;
  static const json::RecordSpec record_spec(
      "TrackSceneLogContext",
      {field("startDistanceCutoffMs", &R::start_distance_cutoff_ms), field("identity", &R::identity),
       field("rowCount", &R::row_count), field("filterRanges", &R::filter_ranges),
       field("selectedRanges", &R::selected_ranges), field("valuesAlongTrackMetric", &R::values_along_track_metric),
       field("valueMetric", &R::value_metric), field("colorMetric", &R::color_metric),
       field("podiumEvidence", &R::podium_evidence), field("maneuvers", &R::maneuvers),
       field("boardMovements", &R::board_movements), field("segmentWinnerContext", &R::segment_winner_context)});
  return record_spec;
}

template <>
const json::RecordSpec& BasicTrackContext<TrackSceneLogContext>::json_record() {
  using R = TrackSceneContext;
  // The wind presentation is the one field of this record that is marked to be left out when
  // absent.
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

// The `packed` bytes have no field here: the record gives their length, and the offsets in the
// geometry and context point into them.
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

// Integer division rounds up to the next multiple: 13 with alignment 4 gives 16 / 4 * 4 = 16, and
// 16 stays 16. The alignment must not be zero.
std::uint64_t aligned_up(std::uint64_t offset, std::uint64_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// Lays the blocks out one after another: each starts on its element's boundary, and one that
// continues the previous block's source and place joins it.
class SceneLayout {
 public:
  // The layout writes into the caller's vector by reference, so that vector must outlive it.
  explicit SceneLayout(std::vector<TrackSceneBlock>& blocks) : blocks_(blocks) {}

  // Records where the bytes will go and keeps the pointer without copying, so `data` must stay
  // alive and unmoved until the blocks are written.
  std::uint64_t place(const std::uint8_t* data, std::uint64_t byte_length, std::uint64_t alignment) {
    const std::uint64_t offset = aligned_up(end_, alignment);
    end_ = offset + byte_length;
    // An empty block gets an aligned offset but no entry in the list, while the end has already
    // moved. With the end at 10, an empty float series lands at 12 and leaves two bytes that no
    // block covers.
    if (byte_length == 0) return offset;
    if (!blocks_.empty()) {
      TrackSceneBlock& last = blocks_.back();
      // Both sides must touch: no padding between the two in the output, and the new bytes
      // directly behind the old ones in memory. The pair then becomes a single copy.
      if (last.offset + last.byte_length == offset && last.data + last.byte_length == data) {
        last.byte_length += byte_length;
        return offset;
      }
    }
    blocks_.push_back({data, offset, byte_length});
    return offset;
  }

  // The offset read is relative to the log's own bytes and the offset written is relative to the
  // scene's buffer. The other fields of the column are carried over as they are, and the element
  // width sets the alignment.
  TrackSourceColumn column(const std::uint8_t* bytes, const TrackSourceColumn& from) {
    const std::uint64_t width = track_column_width(parse_track_column_type(from.type));
    TrackSourceColumn out = from;
    out.bytes.offset = place(bytes + from.bytes.offset, from.bytes.byte_length, width);
    return out;
  }

  // The block points into the vector, so `values` must not be changed or freed before the bytes
  // are written. An empty vector gives a reference of length and count zero.
  TrackSourceColumn series(const std::vector<float>& values) {
    const std::uint64_t byte_length = values.size() * sizeof(float);
    const std::uint64_t offset =
        place(reinterpret_cast<const std::uint8_t*>(values.data()), byte_length, sizeof(float));
    return TrackSourceColumn{"f32", {offset, byte_length}, values.size()};  // little-endian hosts only
  }

  std::uint64_t end() const { return end_; }

 private:
  std::vector<TrackSceneBlock>& blocks_;
  std::uint64_t end_ = 0;
};

// The geometry record of the registered source, its columns placed by `layout`.
BrightwakeTrackPreparedSourceRequest scene_geometry(const RegisteredTrackSource& source, std::uint64_t source_revision,
                                                    SceneLayout& layout) {
  BrightwakeTrackPreparedSourceRequest out;
  out.contract_name = kTrackPreparedSourceContract;
  out.contract_version = kTrackPreparedSourceVersion;
  out.source_revision = capped_track_revision(source_revision);
  out.projection_revision = source.projection_revision;
  out.logs.reserve(source.logs.size());
  // Column references are kept unchanged in this case, which holds only while these bytes land at
  // offset 0. They do because the geometry is the first thing placed in the layout.
  if (source.packed_bytes) {
    // Registered from one request: its bytes stay whole, and its references stay as they are.
    layout.place(source.packed_bytes->data(), source.packed_bytes->size(), 1);
    for (const TrackSourceLog& log : source.logs) out.logs.push_back(log.log);
    return out;
  }
  for (const TrackSourceLog& log : source.logs) {
    // The columns are rewritten in a copy, so the registered source keeps its own offsets.
    TrackPreparedLogColumns placed = log.log;
    const std::uint8_t* bytes = log.bytes->data();
    TrackPreparedColumns& c = placed.columns;
    // This order fixes the order of the columns in the buffer. Columns that already lie back to
    // back in the log's bytes, with no padding needed, merge into one block.
    for (TrackSourceColumn* column : {&c.x, &c.y, &c.ts, &c.seq, &c.cog, &c.heading}) {
      *column = layout.column(bytes, *column);
    }
    out.logs.push_back(std::move(placed));
  }
  return out;
}

TrackPodiumEvidence podium_evidence_of(const TrackLogContext& log) {
  const TrackElapsedCoverage& c = log.podium_evidence;
  TrackPodiumEvidence out;
  out.selection_kind = c.kind;
  out.race_id = c.race_id;
  out.leg_id = c.leg_id;
  // Counts all of the log's runs whether selected or not, unlike the coverage's index, which
  // counts touched legs.
  out.phase_count = log.legs.runs.size();
  // An unavailable coverage can hold 0 or NaN as its value, so the elapsed time is passed on only
  // when it is available. The mean is passed on either way.
  if (c.available) out.elapsed_ms = c.value;
  out.average_vmg = c.secondary_value;
  out.unavailable_reason = c.unavailable_reason;
  return out;
}

TrackSegmentWinnerContext segment_winner_context_of(const TrackLegContext& legs) {
  TrackSegmentWinnerContext out;
  out.phase_spans.reserve(legs.runs.size());
  for (const TrackLegRun& run : legs.runs) out.phase_spans.push_back(phase_span_of(run));
  out.gate_transitions.reserve(legs.roundings.size());
  for (const TrackRoundingSide& side : legs.roundings) out.gate_transitions.push_back(gate_transition_of(side));
  return out;
}

TrackSceneLogContext scene_log(const TrackLogContext& log, SceneLayout& layout) {
  TrackSceneLogContext scene;
  scene.start_distance_cutoff_ms = log.start_distance_cutoff_ms;
  scene.identity = log.identity;
  scene.row_count = log.row_count;
  scene.filter_ranges = log.filter_ranges;
  scene.selected_ranges = log.selected_ranges;
  // An empty series along the track leaves the field unset, while the two metrics below get a
  // reference even when they are empty. The call order here is also the byte order of the series.
  if (!log.values_along_track_metric.empty()) {
    scene.values_along_track_metric = layout.series(log.values_along_track_metric);
  }
  scene.value_metric = layout.series(log.value_metric);
  scene.color_metric = layout.series(log.color_metric);
  scene.podium_evidence = podium_evidence_of(log);
  scene.maneuvers = log.maneuvers;
  scene.board_movements.reserve(log.board_events.size());
  for (const TrackBoardEvent& e : log.board_events) scene.board_movements.push_back({e.ts, e.board, e.is_down});
  scene.segment_winner_context = segment_winner_context_of(log.legs);
  return scene;
}

}  // namespace

// No bytes are copied here. The blocks point into the registered source's bytes and the context's
// series, so both must outlive the plan until `write_track_scene_bytes` has run.
TrackScenePlan plan_track_scene_source(std::string identity, const RegisteredTrackSource& source,
                                       const TrackSessionContext& context, std::uint64_t source_revision) {
  TrackScenePlan plan;
  SceneLayout layout(plan.blocks);
  BrightwakeTrackSceneSource& out = plan.scene;
  out.identity = std::move(identity);
  // Geometry must be placed before any log's series, because bytes registered whole keep
  // references counted from offset 0.
  out.geometry = scene_geometry(source, source_revision, layout);

  TrackSceneContext& c = out.context;
  c.logs.reserve(context.logs.size());
  for (const TrackLogContext& log : context.logs) c.logs.push_back(scene_log(log, layout));
  c.session_revision = context.session_revision;
  c.selection_revision = context.selection_revision;
  c.values_along_track_formatting = context.values_along_track_formatting;
  c.value_formatting = context.value_formatting;
  c.color_formatting = context.color_formatting;
  c.wind_label = context.wind_label;
  c.wind_presentation = context.wind_presentation;
  c.lines = context.lines;
  c.developer_lines = context.developer_lines;
  c.reach_starts = context.reach_starts;
  c.rounding_cuts = context.rounding_cuts;
  c.xml_boundaries = context.xml_boundaries;
  c.xml_marks = context.xml_marks;
  c.start_time_ms = context.start_time_ms;
  c.map_projection = context.map_projection;
  // Read after the last placement, so it includes the padding and any aligned but empty block at
  // the end.
  out.packed_byte_length = layout.end();
  return plan;
}

// Each item writes its own block and the gap just before it. As the blocks ascend without
// overlapping, no two items touch the same byte and they can run in any order. `out` must reach at
// least to the end of the last block.
void write_track_scene_bytes(const std::vector<TrackSceneBlock>& blocks, std::span<std::uint8_t> out,
                             Executor& executor) {
  run_window_items(executor, blocks.size(), [&](std::size_t i) {
    const TrackSceneBlock& block = blocks[i];
    // Padding is zeroed so the output doesn't depend on what the buffer held. If one block ends at
    // 10 and the next starts at 12, bytes 10 and 11 are cleared along with the second block.
    const std::uint64_t gap_start = i == 0 ? 0 : blocks[i - 1].offset + blocks[i - 1].byte_length;
    std::memset(out.data() + gap_start, 0, block.offset - gap_start);
    std::memcpy(out.data() + block.offset, block.data, block.byte_length);
  });
  // Bytes behind the last block come from an empty placement at the end or from a larger buffer.
  // With no blocks, the whole buffer is cleared.
  const std::uint64_t end = blocks.empty() ? 0 : blocks.back().offset + blocks.back().byte_length;
  if (end < out.size()) std::memset(out.data() + end, 0, out.size() - end);
}

BrightwakeTrackSceneSource build_track_scene_source(std::string identity, const RegisteredTrackSource& source,
                                                    const TrackSessionContext& context, std::uint64_t source_revision,
                                                    Executor& executor) {
  TrackScenePlan plan = plan_track_scene_source(std::move(identity), source, context, source_revision);
  plan.scene.packed.resize(plan.scene.packed_byte_length);
  write_track_scene_bytes(plan.blocks, plan.scene.packed, executor);
  // A member of a local object isn't moved on return by itself; without the explicit move the
  // packed bytes would be copied.
  return std::move(plan.scene);
}

}  // namespace bw::core

// The track scene source ("BrightwakeTrackSceneSource" version 3): the prepared source of every
// open log and the session context, with the per-log metric series in packed columns after the
// source's own bytes, so the page can build track frames without asking again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_prepared_source.h"
#include "brightwake/core/windows/track/overlays/track_phase_spans.h"
#include "brightwake/core/windows/track/overlays/track_segment_winners.h"
#include "brightwake/core/windows/track/request/track_session_context.h"
#include "brightwake/core/windows/track/geometry/track_store.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kTrackSceneSourceContract = "BrightwakeTrackSceneSource";
inline constexpr std::uint32_t kTrackSceneSourceVersion = 3;

// What the podium ranks a log by: the kind of stretch its selection covers and how long it took.
struct TrackPodiumEvidence {
  std::string selection_kind;
  std::optional<std::string> race_id;
  std::optional<std::string> leg_id;
  std::uint64_t phase_count = 0;
  std::optional<double> elapsed_ms;
  std::optional<double> average_vmg;
  std::optional<std::string> unavailable_reason;

  static const json::RecordSpec& json_record();
};

// The phases and gate passages the page's segment winners are measured from, as the payload's own
// segment winners read them.
struct TrackSegmentWinnerContext {
  std::vector<TrackPhaseSpan> phase_spans;
  std::vector<TrackGateTransition> gate_transitions;

  static const json::RecordSpec& json_record();
};

struct TrackSceneBoardMovement {
  double timestamp_ms = 0;
  std::string side;
  bool is_down = false;

  static const json::RecordSpec& json_record();
};

struct TrackSceneLogContext {
  std::optional<double> start_distance_cutoff_ms;
  TrackLogIdentity identity;
  std::uint64_t row_count = 0;
  std::vector<std::uint32_t> filter_ranges;
  std::vector<std::uint32_t> selected_ranges;
  std::optional<TrackSourceColumn> values_along_track_metric;
  TrackSourceColumn value_metric;
  TrackSourceColumn color_metric;
  TrackPodiumEvidence podium_evidence;
  std::vector<TrackSceneManeuver> maneuvers;
  std::vector<TrackSceneBoardMovement> board_movements;
  TrackSegmentWinnerContext segment_winner_context;

  static const json::RecordSpec& json_record();
};

// Written without the diagnostics (only the payload reports them) and without the leg preview.
using TrackSceneContext = BasicTrackContext<TrackSceneLogContext>;
template <>
const json::RecordSpec& BasicTrackContext<TrackSceneLogContext>::json_record();

struct BrightwakeTrackSceneSource {
  std::string contract_name = std::string(kTrackSceneSourceContract);
  std::uint32_t contract_version = kTrackSceneSourceVersion;
  std::string identity;
  BrightwakeTrackPreparedSourceRequest geometry;
  TrackSceneContext context;
  std::uint64_t packed_byte_length = 0;

  Bytes packed;  // not part of the record: the envelope's byte part

  static const json::RecordSpec& json_record();
};

// One stretch of the scene's packed bytes: `byte_length` bytes read from `data` (the registered
// source's columns or a context series), written at `offset`.
struct TrackSceneBlock {
  const std::uint8_t* data = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t byte_length = 0;
};

// The record with its references laid out over one packed block, and where that block's bytes come
// from, in the order they lie. The blocks point into the source and the context, which must outlive
// them; `scene.packed` is left empty.
struct TrackScenePlan {
  BrightwakeTrackSceneSource scene;
  std::vector<TrackSceneBlock> blocks;
};

// The registered source's columns first (a source registered from one request keeps its bytes as
// they are; one built log by log gets its logs' columns one after another, each on its element's
// boundary), then each log's metric series on four-byte boundaries. The context's diagnostics are
// dropped (only the payload reports them). `source_revision` is the session's model revision now,
// which a kept registration does not follow.
TrackScenePlan plan_track_scene_source(std::string identity, const RegisteredTrackSource& source,
                                       const TrackSessionContext& context, std::uint64_t source_revision);

// Writes the planned blocks into `out` (the plan's `packed_byte_length` bytes, whatever they held),
// the gaps between them as zeros; the blocks are parts of the executor.
void write_track_scene_bytes(const std::vector<TrackSceneBlock>& blocks, std::span<std::uint8_t> out,
                             Executor& executor = sequential_executor());

// The plan with its bytes written into `packed`.
BrightwakeTrackSceneSource build_track_scene_source(std::string identity, const RegisteredTrackSource& source,
                                                    const TrackSessionContext& context, std::uint64_t source_revision,
                                                    Executor& executor = sequential_executor());

}  // namespace bw::core

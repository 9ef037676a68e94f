// The track scene source ("BrightwakeTrackSceneSource" version 3): the prepared source of every
// open log and the session context, with the per-log metric series moved into packed columns after
// the source's own bytes, so the page can build track frames without asking again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/track/track_prepared_source.h"
#include "brightwake/core/windows/track/track_session_context.h"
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

struct TrackScenePhaseSpan {
  std::optional<std::string> race_id;
  std::optional<std::string> leg_id;
  std::string leg_kind;
  std::optional<double> direction;
  std::uint32_t source_start = 0;
  std::uint32_t source_end = 0;
  std::optional<double> start_ts_ms;
  std::optional<double> end_ts_ms;
  std::optional<double> race_start_time_ms;

  static const json::RecordSpec& json_record();
};

struct TrackSceneGateTransition {
  std::string event_id;
  std::optional<std::string> race_id;
  std::optional<std::string> leg_id;
  std::string rung;
  bool incoming = true;
  std::optional<std::uint32_t> source_index;
  std::optional<double> y;
  std::optional<double> timestamp_ms;
  std::uint8_t favored = 2;

  static const json::RecordSpec& json_record();
};

struct TrackSegmentWinnerContext {
  std::vector<TrackScenePhaseSpan> phase_spans;
  std::vector<TrackSceneGateTransition> gate_transitions;

  static const json::RecordSpec& json_record();
};

struct TrackSceneBoardMovement {
  double timestamp_ms = 0;
  std::string side;
  bool is_down = false;

  static const json::RecordSpec& json_record();
};

struct TrackSceneLog {
  std::optional<double> start_distance_cutoff_ms;
  TrackLogIdentity identity;
  std::uint64_t row_count = 0;
  std::vector<std::uint32_t> filter_ranges;
  std::vector<std::uint32_t> selected_ranges;
  std::optional<TrackColumnRef> values_along_track_metric;
  TrackColumnRef value_metric;
  TrackColumnRef color_metric;
  TrackPodiumEvidence podium_evidence;
  std::vector<TrackContextManeuver> maneuvers;
  std::vector<TrackSceneBoardMovement> board_movements;
  TrackSegmentWinnerContext segment_winner_context;

  static const json::RecordSpec& json_record();
};

// Written without the diagnostics (only the payload reports them) and without the leg preview.
using TrackSceneContext = BasicTrackContext<TrackSceneLog>;
template <>
const json::RecordSpec& BasicTrackContext<TrackSceneLog>::json_record();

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

// Moves the source's bytes to the front of the packed bytes and each log's metric series after
// them; the context's diagnostics are dropped (only the payload reports them).
BrightwakeTrackSceneSource build_track_scene_source(std::string identity, BrightwakeTrackPreparedSourceRequest source,
                                                    TrackSessionContext context);

}  // namespace bw::core

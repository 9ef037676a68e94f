// The video window's request ("BrightwakeVideoWindowRequest" version 1 or 2) and its payload
// ("BrightwakeVideoWindowPayload"): media files placed on the session clock, the logs' time span and
// the moments marked on the timeline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kVideoWindowRequestContract = "BrightwakeVideoWindowRequest";
inline constexpr std::string_view kVideoWindowPayloadContract = "BrightwakeVideoWindowPayload";
inline constexpr std::uint32_t kVideoLaneFormVersion = 1;
inline constexpr std::uint32_t kVideoMediaWorkspaceFormVersion = 2;

// `VideoHostFileRef`: the file on the user's machine.
struct VideoHostFileRef {
  std::string relative_path;
  std::string name;
  std::uint64_t size = 0;
  double last_modified_ms = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const VideoHostFileRef&) const = default;
};

// `VideoSyncAnchor`: media time `media_time_ms` (from the recording's start) falls on `session_ts_ms`.
struct VideoSyncAnchor {
  double media_time_ms = 0;
  double session_ts_ms = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const VideoSyncAnchor&) const = default;
};

// `VideoMediaAssociation`: one media file on a camera lane.
struct VideoMediaAssociation {
  std::string id;
  std::string lane_id;
  std::string kind;
  VideoHostFileRef file_ref;
  double recorded_start_ts_ms = 0;
  double duration_ms = 0;
  std::optional<double> capture_timestamp_ms;
  std::optional<std::string> timestamp_reference;
  std::optional<std::string> capture_metadata_source;
  double offset_ms = 0;
  std::optional<VideoSyncAnchor> sync_anchor;

  static const json::RecordSpec& json_record();
};

// `VideoAnalysisRangeRequest`.
struct VideoAnalysisRangeRequest {
  std::string mode;
  std::optional<double> from_ts_ms;
  std::optional<double> to_ts_ms;

  static const json::RecordSpec& json_record();
};

// `VideoWindowRequest`.
struct VideoWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::uint64_t request_id = 0;
  std::vector<VideoMediaAssociation> associations;
  std::optional<VideoAnalysisRangeRequest> analysis_range;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  double wind_angle_deg = 0;
  std::optional<json::Value> workspace;
  json::Value playback;

  static const json::RecordSpec& json_record();
};

// `VideoTimeline`: both ends numbers, or both absent.
struct VideoTimeline {
  std::optional<double> from_ts_ms;
  std::optional<double> to_ts_ms;

  static const json::RecordSpec& json_record();
  bool operator==(const VideoTimeline&) const = default;
};

// `VideoResolvedAssociation`: an association placed on the session clock.
struct VideoResolvedAssociation {
  std::string id;
  std::string lane_id;
  std::string kind;
  VideoHostFileRef file_ref;
  double recorded_start_ts_ms = 0;
  double duration_ms = 0;
  std::optional<double> capture_timestamp_ms;
  std::optional<std::string> timestamp_reference;
  std::optional<std::string> capture_metadata_source;
  std::optional<VideoSyncAnchor> sync_anchor;
  double effective_offset_ms = 0;
  double mapped_start_ts_ms = 0;
  double mapped_end_ts_ms = 0;
  std::uint64_t sequence_index = 0;
  std::optional<double> gap_before_ms;  // none for the first file of a lane; negative for an overlap

  static const json::RecordSpec& json_record();
};

// `VideoTimelineEvent`: a race start, leg start, tack or gybe.
struct VideoTimelineEvent {
  std::string id;  // "logId|category|subtype|rounded ms"
  std::string category;
  std::string subtype;
  double timestamp_ms = 0;
  std::string log_id;
  std::string label;

  static const json::RecordSpec& json_record();
  bool operator==(const VideoTimelineEvent&) const = default;
};

struct VideoHullDistance {
  std::string log_id;
  double meters = 0;
  std::optional<double> time_from_start_sec;

  static const json::RecordSpec& json_record();
};

struct VideoRaceStart {
  double start_time_ms = 0;
  std::vector<VideoHullDistance> hull_distances;

  static const json::RecordSpec& json_record();
};

struct VideoAnalysisRange {
  std::string mode;
  double from_ts_ms = 0;
  double to_ts_ms = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const VideoAnalysisRange&) const = default;
};

// `BrightwakeVideoWindowPayload`.
struct BrightwakeVideoWindowPayload {
  std::string contract_name{kVideoWindowPayloadContract};
  std::uint32_t contract_version = kVideoLaneFormVersion;
  std::uint64_t request_id = 0;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  VideoTimeline timeline;
  std::vector<VideoResolvedAssociation> associations;
  std::vector<VideoTimelineEvent> events;
  std::optional<VideoRaceStart> race_start;
  std::optional<VideoAnalysisRange> analysis_range;
  std::vector<SessionDiagnostic> diagnostics;
  std::optional<json::Value> media_workspace;

  static const json::RecordSpec& json_record();
};

}  // namespace bw::core

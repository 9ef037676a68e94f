// The video window: request checks, the logs' time span, every media file placed on the session
// clock lane by lane, the analysis range clamped to the logs, the race start and the timeline events.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/video/video_window_records.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Associations a request may carry.
inline constexpr std::size_t kVideoMaxAssociations = 10000;

// Every failed check, in check order; empty when the request passes.
CoreError validate_video_window_request(const VideoWindowRequest& request);

// Smallest and largest finite ts of the logs the scope does not hide.
VideoTimeline compute_video_timeline(const ResidentSession& session, const FleetRoleScope& scope);

// Each association on the session clock; lanes in byte order, each by mapped start, then id.
std::vector<VideoResolvedAssociation> resolve_video_associations(
    const std::vector<VideoMediaAssociation>& associations);

// The fixed range clamped into the timeline, or the message of the first rule it breaks.
Result<VideoAnalysisRange, std::string> resolve_video_analysis_range(const VideoAnalysisRangeRequest& range,
                                                                     const VideoTimeline& timeline);

// The gun time the start window is asked around: the reference log's race start time (the
// primary focus log without one), else the earliest of the logs not hidden.
std::optional<double> video_fallback_start_time(const ResidentSession& session, const VideoWindowRequest& request,
                                                const std::optional<std::string>& reference_log_id);

std::optional<VideoRaceStart> build_video_race_start(ResidentSession& session, const VideoWindowRequest& request,
                                                     const std::optional<std::string>& reference_log_id);

// The lane form's payload (every request whose version is not the media workspace form's).
Result<BrightwakeVideoWindowPayload, CoreError> build_video_lane_payload(ResidentSession& session,
                                                                         const VideoWindowRequest& request);

Result<BrightwakeVideoWindowPayload, CoreError> build_video_window_payload(ResidentSession& session,
                                                                           const VideoWindowRequest& request);

}  // namespace bw::core

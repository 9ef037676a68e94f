// The moments the video timeline marks (race starts, leg starts, tacks and gybes of the open logs)
// and the leg bands drawn under it, read from what the session already holds for each log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/video/video_window_records.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The key of the log annotation that holds the leg calculation's leg list.
inline constexpr std::string_view kLegListAnnotationKey = "legList";

// One event with its id "logId|category|subtype|ms", ms rounded half away from zero.
VideoTimelineEvent make_video_timeline_event(std::string_view log_id, std::string_view category,
                                             std::string_view subtype, double timestamp_ms, std::string label);

// Events of every log not hidden by the scope, by time (ties by id), each id once.
std::vector<VideoTimelineEvent> build_video_timeline_events(const ResidentSession& session,
                                                            const FleetRoleScope& scope);

// The value of the log's first "legList" annotation, or none.
const json::Value* video_leg_list(const ResidentLog& log);

// {fromTsMs, toTsMs, kind, label} of one leg object, or none when either end has no time.
std::optional<json::Value> video_leg_band(const ResidentColumn* ts, const json::Value& leg);

}  // namespace bw::core

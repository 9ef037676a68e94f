// Session host operations of start and finish lines, the start window and race-cut planning.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/host/session/session_json_operation.h"

namespace bw::host {

// "applyLinesRequest": BrightwakeLinesRequest text -> BrightwakeLinesResult text, written as it is
// sent (a migration answers every event it read).
HostResult<RecordText> apply_lines_request(ResidentSlot& slot, std::string_view request_json);
// "planRaceCut": BrightwakeRaceCutPlanRequest text -> BrightwakeRaceCutPlanResult text.
HostResult<std::string> plan_race_cut(ResidentSlot& slot, std::string_view request_json);
HostResult<std::string> plan_vkx_race_cut(ResidentSlot& slot, std::string_view request_json);
// "prepareStartWindowPayload": BrightwakeStartWindowRequest text -> the payload record's text and
// its packed path and hull points.
HostResult<PreparedPayload> prepare_start_window_payload(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host

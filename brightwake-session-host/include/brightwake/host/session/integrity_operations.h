// Session host operations that check the recorded tracks of resident logs: the log integrity batch
// and the location cleanup plans.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"
#include "brightwake/host/session/session_json_operation.h"

namespace bw::host {

// "analyzeLogIntegrity": BrightwakeLogIntegrityBatchRequest text -> BrightwakeLogIntegrityBatchResult text,
// its results filled in parts on `executor` and written as they are sent.
HostResult<RecordText> analyze_log_integrity(ResidentSlot& slot, std::string_view request_json,
                                             Executor& executor = sequential_executor());
// "planLocationCleanup": BrightwakeLocationCleanupPlanBatchRequest text -> BrightwakeLocationCleanupPlanBatchResult text.
HostResult<std::string> plan_location_cleanup(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host

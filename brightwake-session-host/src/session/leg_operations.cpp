// The leg and offset-mark operations: decode, one core call on the resident session, write.
#include "brightwake/host/session/leg_operations.h"

#include "brightwake/core/legs/leg_calculation.h"
#include "brightwake/core/session/offset_detection_operation.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/session_json_operation.h"

namespace bw::host {

// Runs leg calculation and offset detection on the resident session through run_on_session, which
// receives the slot, the operation name, the raw request text and a callable holding the core
// call. The request type is named as the template argument and must fit the callable's second
// parameter. The callable gets the session by mutable reference and the request as const.
HostResult<std::string> calculate_legs(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::LegCalculationRequest>(
      slot, op::kCalculateLegs, request_json,
      [](core::ResidentSession& session, const core::LegCalculationRequest& request) {
        return core::calculate_legs(session, request);
      });
}

HostResult<std::string> detect_offset_marks(ResidentSlot& slot, std::string_view request_json) {
  return run_on_session<core::OffsetDetectionRequest>(
      slot, op::kDetectOffsetMarks, request_json,
      [](core::ResidentSession& session, const core::OffsetDetectionRequest& request) {
        return core::run_offset_detection(session, request);
      });
}

}  // namespace bw::host

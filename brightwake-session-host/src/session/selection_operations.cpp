// The selection and analysis control operations: decode, one core call on the resident session, write.
#include "brightwake/host/session/selection_operations.h"

#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

namespace {

constexpr std::string_view kDetachedFlag = "detached";

// A host-level flag: the top-level member of the request object is the literal true.
bool flag_on(const json::Value& request, std::string_view name) {
  const json::Value* flag = request.is_object() ? request.find(name) : nullptr;
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

}  // namespace

HostResult<std::string> get_selection_result(ResidentSlot& slot, std::string_view request_json) {
  const std::string_view operation = op::kGetSelectionResult;
  if (!slot) return fail(session_not_loaded(operation));
  auto generic = decode_request_json(operation, request_json);
  if (!generic) return generic.failure();
  auto request = decode_request_json<core::SelectionRequest>(operation, request_json);
  if (!request) return request.failure();
  auto result = flag_on(*generic, kDetachedFlag) ? core::resolve_selection_detached(slot->session, *request)
                                                 : core::resolve_selection(slot->session, *request);
  if (!result) return fail(host_error_from_core_error(operation, std::move(result).error()));
  return json::write_contract_compact(*result);
}

}  // namespace bw::host

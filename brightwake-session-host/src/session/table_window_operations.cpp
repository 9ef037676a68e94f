// The table window operations: decode, one core call, write.
#include "brightwake/host/session/table_window_operations.h"

#include "brightwake/core/windows/table/table_export_document.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

namespace {

// Runs a table operation on the resident session: it checks the slot, decodes the request, makes
// one core call and writes the answer as compact JSON. The two public functions differ only in the
// request type, the core function and the operation name they hand to this template. Each failure
// returns at once under that operation name, so the core is called only with a loaded session and
// a decoded request.
template <class Request, auto build>
HostResult<std::string> run(std::string_view operation, ResidentSlot& slot, std::string_view request_json,
                            Executor& executor) {
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<Request>(operation, request_json);
  if (!request) return request.failure();
  // The core function is a template argument and must accept the session, the request and the
  // executor, in that order.
  auto answer = build(slot->session, *request, executor);
  if (!answer) return fail(host_error_from_core_error(operation, std::move(answer).error()));
  return json::write_contract_compact(*answer);
}

}  // namespace

HostResult<std::string> build_table_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                   Executor& executor) {
  return run<core::TableWindowRequest, &core::build_table_window_payload>(op::kBuildTableWindowPayload, slot,
                                                                          request_json, executor);
}

// Shares the whole path with the window payload, so a change to the checks or error conversion in
// run affects both operations.
HostResult<std::string> build_table_export_document(ResidentSlot& slot, std::string_view request_json,
                                                    Executor& executor) {
  return run<core::TableExportDocumentRequest, &core::build_table_export_document>(op::kBuildTableExportDocument, slot,
                                                                                   request_json, executor);
}

}  // namespace bw::host

// The video window and export document operations: decode, one core call, write.
#include "brightwake/host/session/export_video_operations.h"

#include "brightwake/core/windows/export/export_document.h"
#include "brightwake/core/windows/export/export_document_render.h"
#include "brightwake/core/windows/video/video_window_payload.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

// Answers two window requests against the resident session in a fixed order: refuse an empty slot,
// decode the JSON, make one core call, write the result. The first three steps each return their
// own failure under the operation's name, so the core sees the session only once the request has
// decoded. The two differ at the end: one writes a compact contract, the other hands its document
// to a separate text writer.
HostResult<std::string> build_video_window_payload(ResidentSlot& slot, std::string_view request_json) {
  const std::string_view operation = op::kBuildVideoWindowPayload;
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<core::VideoWindowRequest>(operation, request_json);
  if (!request) return request.failure();
  auto payload = core::build_video_window_payload(slot->session, *request);
  if (!payload) return fail(host_error_from_core_error(operation, std::move(payload).error()));
  return json::write_contract_compact(*payload);
}

HostResult<std::string> build_export_document(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  const std::string_view operation = op::kBuildExportDocument;
  if (!slot) return fail(session_not_loaded(operation));
  auto request = decode_request_json<core::ExportDocumentRequest>(operation, request_json);
  if (!request) return request.failure();
  auto document = core::build_export_document(slot->session, *request, executor);
  if (!document) return fail(host_error_from_core_error(operation, std::move(document).error()));
  // The document is moved into the writer, so it must not be read after this call. The executor
  // that served the build serves the writing too.
  return core::write_export_document_text(std::move(*document), executor);
}

}  // namespace bw::host

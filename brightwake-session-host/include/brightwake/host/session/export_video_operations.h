// Session host operations of the video window and the export document.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "buildVideoWindowPayload": VideoWindowRequest text -> BrightwakeVideoWindowPayload text.
HostResult<std::string> build_video_window_payload(ResidentSlot& slot, std::string_view request_json);
// "buildExportDocument": ExportDocumentRequest text -> BrightwakeExportDocument text.
HostResult<std::string> build_export_document(ResidentSlot& slot, std::string_view request_json,
                                              Executor& executor = sequential_executor());

}  // namespace bw::host

// Session host operations of the table window: its payload and its export document.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "buildTableWindowPayload": TableWindowRequest text -> BrightwakeTableWindowPayload text; the logs
// are parts on `executor`.
HostResult<std::string> build_table_window_payload(ResidentSlot& slot, std::string_view request_json,
                                                   Executor& executor = sequential_executor());
// "buildTableExportDocument": TableExportDocumentRequest text -> BrightwakeTableExportDocument text.
HostResult<std::string> build_table_export_document(ResidentSlot& slot, std::string_view request_json,
                                                    Executor& executor = sequential_executor());

}  // namespace bw::host

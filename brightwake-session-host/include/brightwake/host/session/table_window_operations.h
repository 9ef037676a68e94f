// Session host operations of the table window: its payload and its export document.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

// "buildTableWindowPayload": TableWindowRequest text -> BrightwakeTableWindowPayload text.
HostResult<std::string> build_table_window_payload(ResidentSlot& slot, std::string_view request_json);
// "buildTableExportDocument": TableExportDocumentRequest text -> BrightwakeTableExportDocument text.
HostResult<std::string> build_table_export_document(ResidentSlot& slot, std::string_view request_json);

}  // namespace bw::host

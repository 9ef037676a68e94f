// The export document of one analysis window: the window's payload rebuilt from the request inside
// the export request, turned into sections and rendered as CSV and HTML. It changes nothing the page sees; a window may load deferred columns.
#pragma once

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/export/export_document_records.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

Result<BrightwakeExportDocument, CoreError> build_export_document(ResidentSession& session,
                                                                  const ExportDocumentRequest& request);

}  // namespace bw::core

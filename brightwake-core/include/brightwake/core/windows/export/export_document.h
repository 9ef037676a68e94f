// The export document of one analysis window: the window's payload rebuilt from the request inside
// the export request, turned into sections and rendered as CSV and HTML. It changes nothing the page sees; a window may load deferred columns.
#pragma once

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/export/export_document_records.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// The window's own logs split into parts of the executor where that window does.
Result<BrightwakeExportDocument, CoreError> build_export_document(ResidentSession& session,
                                                                  const ExportDocumentRequest& request,
                                                                  Executor& executor = sequential_executor());

}  // namespace bw::core

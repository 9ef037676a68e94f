// The offset detection operation: request check, the logs' ts, x and y loaded and read, the
// detection run, and its episodes answered with the session's model revision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/offset_marks/offset_detection_request.h"
#include "brightwake/core/offset_marks/offset_mark_records.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct BrightwakeOffsetDetectionResult {
  std::string contract_name = "BrightwakeOffsetDetectionResult";
  std::uint32_t contract_version = 1;
  std::string revision;
  std::uint64_t model_revision = 0;
  std::vector<Episode> episodes;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

// Only reads the session, apart from loading deferred columns. A refusal is one
// "offset_detection_request" diagnostic.
Result<BrightwakeOffsetDetectionResult, CoreError> run_offset_detection(ResidentSession& session,
                                                                        const OffsetDetectionRequest& request);

}  // namespace bw::core

// The detached cross-log run: the comparison on columns the page packed itself, run only when the
// resident session is still exactly the state the page packed from; it changes nothing but the
// session's cached timeline.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/cross_log/cross_log_kernel.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/snapshot/lean_log_snapshot.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kCrossLogDetachedRequestContract = "BrightwakeCrossLogDetachedRequest";
inline constexpr std::string_view kCrossLogDetachedResultContract = "BrightwakeCrossLogDetachedResult";

struct CrossLogDetachedRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::uint64_t request_id = 0;
  RevisionSnapshot expected_revisions;
  std::map<std::string, std::string> expected_log_identities;
  std::map<std::string, LeanLogRevisions> expected_log_revisions;
  bool force_fresh = false;
  crosslog::CrossLogDerivedPackedRequest request;

  static const json::RecordSpec& json_record();
};

struct BrightwakeCrossLogDetachedResult {
  std::string contract_name{kCrossLogDetachedResultContract};
  std::uint32_t contract_version = 1;
  std::uint64_t request_id = 0;
  RevisionSnapshot revisions;
  std::map<std::string, std::string> expected_log_identities;
  std::map<std::string, LeanLogRevisions> expected_log_revisions;
  std::vector<crosslog::CrossLogOutputEntry> outputs;
  crosslog::CrossLogKernelProfile profile;
  // The binary part, not written in the JSON head; the run's own buffer.
  std::shared_ptr<const Bytes> payload;

  static const json::RecordSpec& json_record();
};

// The result, or one error diagnostic: the first failing check or the kernel's refusal, its text
// both the code and the message. The kernel's work on the boats splits into parts on `executor`.
// Nothing of the run is kept in the session but what the timeline cache keeps.
Result<BrightwakeCrossLogDetachedResult, SessionDiagnostic> run_crosslog_detached(
    ResidentSession& session, CrossLogDetachedRequest request, Executor& executor = sequential_executor());

}  // namespace bw::core

// The cross-log recompute: every resident log compared with the others of its comparison group, and
// the race metrics stored as its columns in one atomic batch (all or none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kCrossLogRecomputeResultContract = "BrightwakeCrossLogRecomputeResult";

struct CrossLogFiniteCount {
  std::string key;
  std::uint64_t count = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const CrossLogFiniteCount&) const = default;
};

struct CrossLogRecomputeOutput {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::vector<std::string> output_keys;
  std::vector<CrossLogFiniteCount> finite_counts;

  static const json::RecordSpec& json_record();
  bool operator==(const CrossLogRecomputeOutput&) const = default;
};

struct BrightwakeCrossLogRecomputeResult {
  std::string contract_name{kCrossLogRecomputeResultContract};
  std::uint32_t contract_version = 1;
  std::string mode;
  std::vector<std::string> active_log_ids;
  bool temporal_overlap = false;
  std::vector<CrossLogRecomputeOutput> outputs;
  AtomicMutationBatchResult mutation;
  std::vector<SessionDiagnostic> diagnostics;  // the run's timing profile

  static const json::RecordSpec& json_record();
};

// The kernel's work on the boats splits into parts on `executor`.
Result<BrightwakeCrossLogRecomputeResult, CoreError> recompute_cross_log(ResidentSession& session,
                                                                         std::string_view reason,
                                                                         bool detailed_profiling,
                                                                         Executor& executor = sequential_executor());

}  // namespace bw::core

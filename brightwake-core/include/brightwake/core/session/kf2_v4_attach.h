// Attaching an opened version 4 saved log to the resident session as one log: the six core columns,
// one column per further source (decoded now, or left in the file until a reader asks for it), the
// metadata and identity of the file, committed under a handle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_result.h"
#include "brightwake/core/session/read_projection.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kKf2V4AttachResultContract = "BrightwakeCoreKf2V4AttachResult";
inline constexpr std::string_view kKf2V4AttachFailedCode = "kf2_v4_attach_failed";

struct BrightwakeCoreKf2V4AttachResult {
  std::string contract_name{kKf2V4AttachResultContract};
  std::uint32_t contract_version = 1;
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::uint64_t row_count = 0;
  std::uint64_t source_count = 0;  // six core columns plus one per additional source
  std::uint64_t initial_resident_source_count = 0;
  std::uint64_t deferred_source_count = 0;
  std::uint64_t matched_keep_key_count = 0;
  std::uint64_t retained_backing_bytes = 0;  // the file's buffer, kept while any source is deferred
  std::uint64_t copied_telemetry_bytes = 0;
  std::uint64_t released_decoded_bytes = 0;
  bool needs_projection = true;
  RevisionChanges revisions;
  BrightwakeMutationResult mutation;  // upsertLog
  LogReadDescriptor log;

  static const json::RecordSpec& json_record();
};

// The keep keys normalised as the container normalises column keys, ordered and unique.
std::vector<std::string> kf2_v4_keep_key_set(std::span<const std::string> keep_keys);

// Attaches with the sources named by `keep_keys` decoded now and the rest deferred; without keep
// keys every source is decoded. The failure is one text; the session is unchanged unless the
// failure comes after the commit.
Result<BrightwakeCoreKf2V4AttachResult> attach_kf2_v4(ResidentSession& session, std::shared_ptr<const Kf2V4File> file,
                                                      std::optional<std::string_view> log_id,
                                                      std::optional<std::span<const std::string>> keep_keys);

// The two entries of the session host: the failure as one "kf2_v4_attach_failed" diagnostic.
Result<BrightwakeCoreKf2V4AttachResult, CoreError> attach_kf2_v4_all(ResidentSession& session,
                                                                     std::shared_ptr<const Kf2V4File> file,
                                                                     std::optional<std::string_view> log_id);
Result<BrightwakeCoreKf2V4AttachResult, CoreError> attach_kf2_v4_selective(ResidentSession& session,
                                                                           std::shared_ptr<const Kf2V4File> file,
                                                                           std::optional<std::string_view> log_id,
                                                                           std::span<const std::string> keep_keys);

// The attach result as a JSON value (object members in key order), for the portable binary reply.
json::Value kf2_v4_attach_result_to_value(const BrightwakeCoreKf2V4AttachResult& result);

}  // namespace bw::core

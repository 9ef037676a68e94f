// Two-phase import into the cache folder: a saved log is prepared as version 4 and written as a staged
// file, then committed under an entry name (or matched to an identical entry) or aborted. Staged files
// that no stage of this process owns are swept once per process, at the first staging.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/shell/guarded.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/core/log_integrity/log_integrity.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::app {

inline constexpr std::string_view kKf2ImportStageSuffix = "-import.tmp";
// Chunk of each side of the byte comparison of a staged file with an existing entry.
inline constexpr std::size_t kStageCompareChunk = 1'048'576;

struct Kf2StagedImport {
  core::Kf2MetaOnly metadata;
  std::filesystem::path stagedPath;
  // Keeps the staged file held while the stage lives, so that the first staging of another process
  // on the same folder does not take it for an orphan.
  HeldFile hold;
};

// Managed state for the life of the process. Locks are taken as recovery, then stages, never the reverse.
struct Kf2ImportStageState {
  Guarded<std::map<std::string, Kf2StagedImport>> stages;
  Guarded<bool> recovered;  // true once the orphan sweep has succeeded
};

struct Kf2V4ImportStageResult {
  std::string stageId;
  std::uint32_t sourceFormatVersion = 0;
  std::uint32_t formatVersion = 4;
  std::uint64_t sourceBytes = 0;  // the body as received, before unwrapping
  std::uint64_t stagedBytes = 0;
  double prepareMs = 0;
  double writeMs = 0;
  double totalMs = 0;
  json::Value diagnostics;
  core::Kf2MetaOnly meta;
  core::LibrarySummary summary;
  core::LogIntegrityResult logIntegrity;

  static const json::RecordSpec& json_record();
};

struct Kf2ImportCommitResult {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;
  bool reusedExisting = false;

  static const json::RecordSpec& json_record();
};

// Runs the orphan sweep under the recovery lock unless it has already succeeded in this process.
Status ensure_kf2_import_recovery(Kf2ImportStageState& state, const std::filesystem::path& cache_dir);
// Removes staged files that no stage of the table owns and no other process holds.
Status recover_kf2_import_stages(Kf2ImportStageState& state, const std::filesystem::path& cache_dir);
// `body` is the raw body as received (plain or in the compressed entry wrapper); `started` is when
// the command began.
Result<Kf2V4ImportStageResult> stage_kf2_v4_import_files(Kf2ImportStageState& state,
                                                          const std::filesystem::path& cache_dir, ByteSpan body,
                                                          std::chrono::steady_clock::time_point started);
Result<Kf2ImportCommitResult> commit_kf2_v4_import_stage_files(Kf2ImportStageState& state,
                                                               const std::filesystem::path& cache_dir,
                                                               std::string_view stage_id, std::string_view entry_name);
// True when the stage was recorded (now forgotten, its file removed or already gone).
Result<bool> abort_kf2_v4_import_stage_files(Kf2ImportStageState& state, std::string_view stage_id);

// Whether two regular files hold the same bytes, read in chunks.
Result<bool> same_cache_file_bytes(const std::filesystem::path& staged, const std::filesystem::path& entry);

}  // namespace bw::app

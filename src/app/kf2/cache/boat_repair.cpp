// The boat-number repair pass: each log whose stored boat number is not a proper integer gets the
// derived one, rewritten atomically; the pass ends with the completion marker.
#include "app/kf2/cache/boat_repair.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "brightwake/core/kf2/legacy_header.h"
#include "brightwake/core/kf2/legacy_rewrite.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace fs = std::filesystem;

const json::RecordSpec& Kf2CacheDirState::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2CacheDirState", {
                                                             field("name", &Kf2CacheDirState::name),
                                                             field("boatNumberRepairError",
                                                                   &Kf2CacheDirState::boatNumberRepairError),
                                                         });
  return record_spec;
}

namespace {

// Largest boat number: the positive range of a signed 32-bit integer.
constexpr double kMaxBoatNumber = 2147483647.0;

using LogStep = Result<bool>;  // true when the log was rewritten

std::string temp_name(std::string_view kind) {
  return std::string(kKf2WriteIdPrefix) + std::to_string(now_unix_millis()) + "-" + std::string(kind) +
         std::string(kKf2WriteIdSuffix);
}

bool marker_complete(const fs::path& marker) {
  auto bytes = read_whole_file(marker, "");
  return bytes && bytes->size() == kKf2RepairMarkerContent.size() &&
         std::equal(bytes->begin(), bytes->end(), kKf2RepairMarkerContent.begin());
}

// New bytes for a log that needs repair, or none when it needs none.
Result<std::optional<Bytes>> repaired_bytes(const Bytes& plain) {
  using Out = std::optional<Bytes>;
  auto version = core::read_kf2_file_version(plain);
  if (!version) return version.failure();
  if (*version == 4) {
    auto file = core::probe_kf2_v4(plain, 0);
    if (!file) return file.failure();
    auto meta = core::decode_kf2_v4_metadata(*file);
    if (!meta) return meta.failure();
    if (!meta->is_null() && !meta->is_object()) {
      return fail("KF2 v4 metadata is not an object.");
    }
    if (!boat_number_needs_repair(meta->find("boatNumber"))) return Out{};
    if (meta->is_null()) *meta = json::Object();
    const std::int32_t d = derived_boat_number(meta->find("boatNumber"));
    meta->as_object().insert("boatNumber", json::Value(static_cast<std::uint64_t>(d)));
    auto rewritten = core::rewrite_kf2_v4_metadata(plain, *meta, core::raw_all_kf2_v4_write_policy());
    if (!rewritten) return rewritten.failure();
    return Out(std::move(rewritten->bytes));
  }
  auto record = core::read_kf2_header_and_metadata(plain);
  if (!record) return record.failure();
  const json::Value stored = record->boatNumber ? json::Value(*record->boatNumber) : json::Value();
  if (!boat_number_needs_repair(record->boatNumber ? &stored : nullptr)) return Out{};
  // Every legacy log that needs repair derives 1: its stored number is an integer out of range.
  auto rewritten = core::rewrite_kf2_boat_number(plain, 1);
  if (!rewritten) return rewritten.failure();
  return Out(std::move(*rewritten));
}

LogStep repair_one_log(const fs::path& cache_dir, const fs::path& path) {
  auto facts = ensure_regular_cache_file(path);
  if (!facts) return facts.failure();
  auto stored = read_whole_file(path, "");
  if (!stored) return fail("Failed to read saved log: " + system_error_text(errno));
  auto plain = unwrap_compressed_cache_entry(std::move(*stored));
  if (!plain) return plain.failure();
  auto bytes = repaired_bytes(*plain);
  if (!bytes) return bytes.failure();
  if (!bytes->has_value()) return false;
  auto written = replace_file_atomically(path, cache_dir / temp_name("boat-repair"), **bytes);
  if (!written) {
    if (written.error().step == AtomicWriteStep::replace) {
      return fail("Failed to save repaired log: " + written.error().reason);
    }
    return fail(staged_write_message(written.error()));
  }
  return true;
}

}  // namespace

std::int32_t derived_boat_number(const json::Value* stored) {
  const auto n = stored == nullptr ? std::optional<double>(0.0) : core::json_to_number(*stored);
  if (n && std::isfinite(*n) && *n > 0.0 && std::floor(*n) == *n && *n <= kMaxBoatNumber) {
    return static_cast<std::int32_t>(*n);
  }
  return 1;
}

bool boat_number_needs_repair(const json::Value* stored) {
  if (stored == nullptr || !stored->is_integer()) return true;
  const std::int32_t d = derived_boat_number(stored);
  return stored->is_signed() || stored->as_unsigned() != static_cast<std::uint64_t>(d);
}

Result<BoatNumberRepairOutcome> repair_boat_numbers(const fs::path& cache_dir) {
  auto held = lock_kf2_cache(cache_dir);
  const fs::path marker = cache_dir / kKf2RepairMarkerFileName;
  if (marker_complete(marker)) return BoatNumberRepairOutcome{};

  std::vector<std::string> names;
  BW_TRY_STATUS(visit_directory_names(cache_dir, "Failed to scan saved logs: ", "Failed to inspect saved log: ",
                                      [&](int, const char* item) {
                                        if (is_kf2_entry_name(item)) names.emplace_back(item);
                                      }));

  BoatNumberRepairOutcome outcome;
  std::optional<std::string> first_failure;
  for (const std::string& name : names) {
    auto step = repair_one_log(cache_dir, cache_dir / name);
    if (step) {
      if (*step) ++outcome.repaired;
      continue;
    }
    // A log that cannot be repaired keeps the pass from completing, so that it is tried again.
    if (!first_failure) first_failure = decode_utf8_lossy(name) + ": " + step.error();
  }
  // The next listing reads every entry afresh, whether or not a log was repaired.
  const fs::path manifest = cache_dir / kKf2ManifestFileName;
  struct stat info{};
  if (::lstat(manifest.c_str(), &info) == 0) {
    if (::unlink(manifest.c_str()) != 0) return fail("Failed to refresh saved-log metadata: " + system_error_text(errno));
    (void)sync_directory(cache_dir);
  }
  if (first_failure) return fail(*first_failure);
  auto written = replace_file_atomically(
      marker, cache_dir / temp_name("boat-marker"),
      ByteSpan(reinterpret_cast<const std::uint8_t*>(kKf2RepairMarkerContent.data()), kKf2RepairMarkerContent.size()));
  if (!written) {
    if (written.error().step == AtomicWriteStep::replace) {
      return fail("Failed to finish log number repair: " + written.error().reason);
    }
    return fail(staged_write_message(written.error()));
  }
  return outcome;
}

}  // namespace bw::app

// Opening a saved log of the cache folder in the page: the container's open preparation answered as
// one binary frame, and the entry decoded into one packed, aligned block of columns.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/kf2/open_preparation.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::app {

inline constexpr std::string_view kSavedLogOpenPreparationContract = "BrightwakeSavedLogOpenPreparation";
// Budget of decoded blocks while a version 4 entry is opened as columns (every column is decoded).
inline constexpr std::uint64_t kOpenColumnarCacheBudget = 134'217'728;

// The document before the payload bytes in the saved-log open frame.
struct SavedLogOpenPreparation {
  std::string contractName{kSavedLogOpenPreparationContract};
  std::uint32_t contractVersion = 1;
  json::Value diagnostics;
  json::Value meta;
  json::Value summary;

  static const json::RecordSpec& json_record();
};

struct Kf2ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t byteLength = 0;
  static const json::RecordSpec& json_record();
};

struct Kf2CoreColumnRanges {
  Kf2ByteRange ts;
  Kf2ByteRange lat;
  Kf2ByteRange lon;
  static const json::RecordSpec& json_record();
};

struct Kf2ValueColumnRange {
  std::string key;
  std::string type;
  Kf2ByteRange bytes;
  std::uint32_t length = 0;
  static const json::RecordSpec& json_record();
};

struct Kf2ChangeSeriesRange {
  std::string key;
  Kf2ByteRange idxBytes;
  Kf2ByteRange tsBytes;
  Kf2ByteRange valBytes;
  std::uint32_t length = 0;
  static const json::RecordSpec& json_record();
};

struct Kf2OpenTimings {
  double readMs = 0;
  double parseMs = 0;
  double decodeMs = 0;
  double totalMs = 0;
  static const json::RecordSpec& json_record();
};

struct Kf2OpenByteCounts {
  std::uint64_t fileBytes = 0;     // as stored, before unwrapping
  std::uint64_t payloadBytes = 0;  // as the container reports it
  std::uint64_t returnedBytes = 0;
  static const json::RecordSpec& json_record();
};

// Every column as a range of one aligned byte block.
struct Kf2ColumnarOpenPayload {
  std::string transportMode = "packed_columnar_bytes";
  std::string parseMode;
  std::uint32_t rowCount = 0;
  std::vector<std::string> schemaColumns;
  std::map<std::string, std::string> storageModeByKey;
  std::vector<std::string> candidateKeys;
  std::vector<std::string> changeBasedKeys;
  json::Value meta;
  Kf2CoreColumnRanges coreColumns;
  std::vector<Kf2ValueColumnRange> valueColumns;
  std::vector<Kf2ChangeSeriesRange> changeSeries;
  Bytes packedBytes;
  Kf2OpenTimings timings;
  Kf2OpenByteCounts bytes;
  std::optional<core::Kf2OpenPrep> openPrep;

  static const json::RecordSpec& json_record();
};

// The frame: the document's length (u32, little-endian), the compact document, the version 4 bytes.
// `enqueued` is when the command handed the work over; the queue time is counted from it.
Result<Bytes> prepare_saved_log_open_blocking(const std::filesystem::path& cache_dir, std::string_view entry_name,
                                              std::chrono::steady_clock::time_point enqueued);

// `keep_keys` absent or empty: every value column and change series; else only those named exactly.
// The decoding and packing run their parts on `executor`.
Result<Kf2ColumnarOpenPayload> prepare_kf2_cache_entry_open_columnar(
    const std::filesystem::path& cache_dir, std::string_view entry_name,
    const std::optional<std::vector<std::string>>& keep_keys, Executor& executor);

}  // namespace bw::app

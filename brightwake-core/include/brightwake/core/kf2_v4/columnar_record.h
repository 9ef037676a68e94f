// The columns of one saved log as little-endian byte strings with its metadata: what every version's
// decoder produces and what the version 4 writer stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brightwake/core/kf2_v4/format.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct Kf2CoreColumnBytes {
  Bytes ts;   // f64 Unix milliseconds (UTC), one per row
  Bytes lat;  // f64 degrees
  Bytes lon;  // f64 degrees
  static const json::RecordSpec& json_record();
};

struct Kf2ValueColumnBytes {
  std::string key;
  std::string type = "float32";
  Bytes bytes;  // f32, one per row
  std::uint32_t length = 0;
  static const json::RecordSpec& json_record();
};

struct Kf2ChangeSeriesBytes {
  std::string key;
  Bytes idxBytes;  // i32 row indexes
  Bytes tsBytes;   // f64 timestamps of those rows
  Bytes valBytes;  // f32 values
  std::uint32_t length = 0;
  static const json::RecordSpec& json_record();
};

// A dense additional source of a scalar type other than f32 ("report.buffer." keys) for the writer,
// written with its bytes unchanged; decoding gives such a source back as a value column.
struct Kf2TypedColumnBytes {
  std::string key;
  Kf2V4ScalarType scalarType = Kf2V4ScalarType::f64_le;
  Bytes bytes;
};

struct Kf2ColumnarTimings {
  double readMs = 0;
  double parseMs = 0;
  double decodeMs = 0;
  double totalMs = 0;
};

struct Kf2ColumnarByteCounts {
  std::uint64_t fileBytes = 0;
  std::uint64_t payloadBytes = 0;
  std::uint64_t returnedBytes = 0;
};

struct Kf2ColumnarRecord {
  std::string parseMode;
  std::uint32_t rowCount = 0;
  std::vector<std::string> schemaColumns;
  std::unordered_map<std::string, std::string> storageModeByKey;
  std::vector<std::string> candidateKeys;
  std::vector<std::string> changeBasedKeys;
  json::Value meta;
  Kf2CoreColumnBytes coreColumns;
  std::vector<Kf2ValueColumnBytes> valueColumns;
  std::vector<Kf2ChangeSeriesBytes> changeSeries;
  std::vector<Kf2TypedColumnBytes> typedColumns;
  Kf2ColumnarTimings timings;
  Kf2ColumnarByteCounts bytes;
  // Open preparation summary that the library attaches after decoding; decoders leave it absent.
  std::optional<json::Value> openPrep;
};

// Column key of the saved-log decoders: the value key, with the course-over-ground aliases folded to "cog".
std::string normalize_kf2_column_key(std::string_view text);
// One of the keys that may be stored as change series.
bool is_candidate_key(std::string_view key);
// Appends the normalised text unless it is empty or already listed.
void append_column_key(std::vector<std::string>& keys, std::string_view text);

}  // namespace bw::core

// Decoding an opened version 4 file into the columnar record, the record's packed transport form, and
// small services on opened files (a private copy, the content digest as text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// No wanted keys, or an empty list, decodes every value column; keys are compared exactly.
Result<Kf2ColumnarRecord> decode_kf2_v4_core_series(const Kf2V4File& file,
                                                    const std::optional<std::vector<std::string>>& wanted_keys,
                                                    bool include_positions);
Result<Kf2ColumnarRecord> decode_kf2_v4_with_positions(const Kf2V4File& file,
                                                       const std::optional<std::vector<std::string>>& wanted_keys);

struct Kf2PackedRange {
  std::uint64_t offset = 0;
  std::uint64_t byteLength = 0;
};

struct Kf2PackedValueColumn {
  std::string key;
  std::string type;
  Kf2PackedRange bytes;
  std::uint32_t length = 0;
};

struct Kf2PackedChangeSeries {
  std::string key;
  Kf2PackedRange idxBytes;
  Kf2PackedRange tsBytes;
  Kf2PackedRange valBytes;
  std::uint32_t length = 0;
};

struct Kf2PackedColumnarRecord {
  std::string transportMode = "packed_columnar_bytes";
  std::string parseMode;
  std::uint32_t rowCount = 0;
  std::vector<std::string> schemaColumns;
  std::unordered_map<std::string, std::string> storageModeByKey;
  std::vector<std::string> candidateKeys;
  std::vector<std::string> changeBasedKeys;
  json::Value meta;
  Kf2PackedRange ts;
  Kf2PackedRange lat;
  Kf2PackedRange lon;
  std::vector<Kf2PackedValueColumn> valueColumns;
  std::vector<Kf2PackedChangeSeries> changeSeries;
  Bytes packedBytes;
  Kf2ColumnarTimings timings;
  Kf2ColumnarByteCounts bytes;
  std::optional<json::Value> openPrep;
};

// Every f64 range starts at a multiple of 8 and every i32 or f32 range at a multiple of 4. Only reads
// the record, so other readers of it may run beside. The block takes `room`'s memory when it is large
// enough (its contents are dropped), so a caller can have the pages ready beforehand.
Kf2PackedColumnarRecord pack_kf2_columnar_record(const Kf2ColumnarRecord& record, Bytes room = {});

// The packed form of a whole file (every value column) straight from its blocks: each block decoded
// once, into its place in the packed block, with no columnar record between. The same record as packing
// decode_kf2_v4_with_positions; nothing when the file needs that general path (a column of another
// scalar type, a block or index that does not check out, sizes beyond what the file could hold), which
// then gives the same record or says what is wrong. `room` as for the packing. The blocks are decoded
// in parts on `executor`.
std::optional<Kf2PackedColumnarRecord> pack_kf2_v4_file(const Kf2V4File& file, Bytes room = {},
                                                        Executor& executor = sequential_executor());

// Shares the file's buffer; starts with empty caches of the same budget.
Result<Kf2V4File> clone_kf2_v4_file(const Kf2V4File& file);

std::string kf2_v4_content_digest_hex(const Kf2V4File& file);

}  // namespace bw::core

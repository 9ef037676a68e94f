// The only producer of version 4 saved logs: plans every offset, fills one zeroed buffer and seals it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kKf2V4EncodeResultSchema = "BrightwakeKf2V4EncodeResult/v1";

struct Kf2V4SourceSummary {
  std::uint32_t sourceId = 0;
  std::string key;
  Kf2V4StorageMode storageMode = Kf2V4StorageMode::dense;
  std::uint64_t rowCount = 0;
  std::uint64_t storedCount = 0;
  std::uint32_t valuesBlockId = 0;
  std::optional<std::uint32_t> indexesBlockId;
  bool adaptiveConversion = false;
  static const json::RecordSpec& json_record();
};

struct Kf2V4BlockSummary {
  std::uint32_t blockId = 0;
  std::string key;
  std::string role;  // "values" or "indexes"
  Kf2V4ScalarType scalarType = Kf2V4ScalarType::f32_le;
  Kf2V4StorageMode storageMode = Kf2V4StorageMode::dense;
  std::uint64_t logicalCount = 0;
  std::uint64_t offset = 0;
  std::uint64_t rawBytes = 0;
  std::uint64_t storedBytes = 0;
  Kf2V4Codec codec = Kf2V4Codec::raw;
  std::uint32_t codecVersion = 1;
  std::uint32_t alignment = kKf2V4BlockAlignment;
  std::uint32_t flags = 0;
  std::uint32_t checksumCrc32c = 0;
  std::string reason;
  static const json::RecordSpec& json_record();
};

struct Kf2V4EncodeReport {
  std::string schema{kKf2V4EncodeResultSchema};
  std::uint32_t formatVersion = 4;
  Kf2V4WritePolicy policy;
  std::uint64_t rowCount = 0;
  std::uint64_t valueCount = 0;
  std::uint64_t changeBasedCount = 0;
  std::vector<std::string> changeBasedKeys;
  std::map<std::string, std::string> storageModeByKey;
  std::uint64_t sourceCount = 0;
  std::uint64_t blockCount = 0;
  std::uint64_t rawLogicalBytes = 0;
  std::uint64_t storedBlockBytes = 0;
  std::uint64_t fileBytes = 0;
  std::uint64_t paddingBytes = 0;
  std::string logicalContentBlake3;
  std::vector<Kf2V4SourceSummary> sources;
  std::vector<Kf2V4BlockSummary> blocks;
  static const json::RecordSpec& json_record();
};

// The report as a JSON value (object keys in ascending order, as the command surface answers it).
json::Value kf2_v4_encode_result_to_value(const Kf2V4EncodeReport& report);
json::Value kf2_v4_write_policy_to_value(const Kf2V4WritePolicy& policy);
json::Value kf2_v4_block_entry_to_value(const Kf2V4BlockSummary& block);
json::Value kf2_v4_source_descriptor_to_value(const Kf2V4SourceSummary& source);

struct Kf2V4EncodeResult {
  Bytes bytes;
  Kf2V4EncodeReport summary;
  // Library thumbnail payload rebuilt from the track and laid into the written metadata.
  std::optional<LibraryThumbnailPayload> thumbnail;
};

// A large file is copied in and sealed in parts on `executor`.
Result<Kf2V4EncodeResult> write_kf2_v4(const Kf2ColumnarRecord& record, const Kf2V4WritePolicy& policy,
                                       const Kf2V4Provenance& provenance,
                                       std::span<const Kf2V4WriteSource> additional_sources = {},
                                       Executor& executor = sequential_executor());

// The writer's steps after the metadata: `metadata` is stored exactly as given. Only for files as
// earlier writers made them (without a derived boat number or thumbnail); everything else writes
// through `write_kf2_v4`. `held` are binary forms of compact texts inside the metadata.
Result<Kf2V4EncodeResult> write_kf2_v4_with_metadata(const Kf2ColumnarRecord& record, const json::Value& metadata,
                                                     const Kf2V4WritePolicy& policy, const Kf2V4Provenance& provenance,
                                                     std::span<const Kf2V4WriteSource> additional_sources = {},
                                                     std::span<const PortableBinaryHeld> held = {},
                                                     Executor& executor = sequential_executor());

// The same for a caller that sends the metadata on with the file: the metadata's long strings are
// left as texts lent from the returned bytes (wherever those bytes are moved), each string's own
// memory freed once its text is in the file, so that the two are not held side by side. The pages of
// the held parts are given back as they are copied: the caller reads them no more.
Result<Kf2V4EncodeResult> write_kf2_v4_lending_metadata(const Kf2ColumnarRecord& record, json::Value& metadata,
                                                        const Kf2V4WritePolicy& policy,
                                                        const Kf2V4Provenance& provenance,
                                                        std::span<const PortableBinaryHeld> held = {},
                                                        Executor& executor = sequential_executor());

// The metadata object the writer stores for a record, with the library thumbnail it lays into it
// (shared with the parity check of a rewrite).
struct Kf2V4WrittenMetadata {
  json::Value meta;
  LibraryThumbnailPayload thumbnail;
};
Result<Kf2V4WrittenMetadata> kf2_v4_written_metadata(const Kf2ColumnarRecord& record);

}  // namespace bw::core

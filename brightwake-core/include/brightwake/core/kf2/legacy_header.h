// The metadata record of a saved log of any version without decoding its columns, and the legacy
// (version 1 to 3) header, string table and column directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

inline constexpr std::uint64_t kKf2LegacyHeaderSize = 72;

struct Kf2ColumnDirectoryEntry {
  std::uint16_t nameIndex = 0;
  std::uint8_t storageKind = 0;  // 1 dense, 2 change
  std::uint8_t scalarType = 0;   // 1 i64, 2 f64, 3 f32
  std::uint32_t valuesOffset = 0;
  std::uint32_t valuesLength = 0;
  std::uint32_t indexesOffset = 0;
  std::uint32_t indexesLength = 0;
};

// The legacy header fields that the readers use.
struct Kf2LegacyHeader {
  std::uint32_t version = 0;
  std::uint32_t headerSize = 0;
  std::uint32_t rowCount = 0;
  std::uint32_t metadataOffset = 0;
  std::uint32_t metadataLength = 0;
  std::uint32_t stringTableOffset = 0;
  std::uint32_t stringTableLength = 0;
  std::uint32_t directoryOffset = 0;
  std::uint32_t columnCount = 0;
  std::uint32_t payloadOffset = 0;
  std::uint32_t word52 = 0;  // version 3: payload stored length; versions 1 and 2: index region base
  std::uint32_t word56 = 0;  // version 3: payload codec
  std::uint32_t word60 = 0;  // version 3: payload raw length; versions 1 and 2: payload end offset
  bool compressed_layout() const { return version > 2; }
};

// Reads the 72-byte header; the caller has checked the length.
Kf2LegacyHeader read_kf2_legacy_header(ByteSpan bytes);

Result<Kf2MetaOnly> read_kf2_header_and_metadata(ByteSpan bytes);
std::vector<std::string> read_kf2_string_table(ByteSpan bytes, std::uint32_t offset, std::uint32_t length,
                                               std::uint32_t count);
std::vector<Kf2ColumnDirectoryEntry> read_kf2_column_directory(ByteSpan bytes, std::uint32_t offset,
                                                               std::uint32_t count);

}  // namespace bw::core

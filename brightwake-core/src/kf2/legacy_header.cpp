// Legacy header, string table, column directory and the metadata record of a saved log of any version.
// Legacy regions that run past their bounds read as empty or cut off, never as an error.
#include "brightwake/core/kf2/legacy_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brightwake/core/kf2/legacy_metadata.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/format.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Builds a metadata summary of a saved log from its raw bytes. read_kf2_header_and_metadata checks
// the magic, hands version 4 to its own reader, and otherwise loads the header words that locate
// the other regions. The metadata entries are parsed first; then column names and directory lead
// to the first and last values of an uncompressed payload, which replace what the entries said.
// Header facts are filled in last, over whatever the entries held.
constexpr std::string_view kSailGpMarkerKeys[] = {"ca1", "trk_leg_num", "trk_race_num", "tws_sgp_km_h_1",
                                                   "trk_leg_num_unk", "trk_race_num_unk", "boat_speed_km_h_1"};

bool is_sail_gp_marker(std::string_view name) {
  const std::string key = normalize_value_key(name);
  return std::find(std::begin(kSailGpMarkerKeys), std::end(kSailGpMarkerKeys), key) != std::end(kSailGpMarkerKeys);
}

// Asks for 12 bytes although the magic takes 8, so the version word at bytes 8 to 11 can be read
// right after this check.
bool has_magic(ByteSpan bytes) {
  return bytes.size() > 11 && std::memcmp(bytes.data(), kKf2Magic.data(), 8) == 0;
}

// The bytes of [offset, offset + length) when they lie wholly inside `container`, else empty.
ByteSpan region(ByteSpan container, std::uint64_t offset, std::uint64_t length) {
  // Subtracting after the first test keeps the sum from wrapping. With 100 bytes, offset 90 and
  // length 20, 20 exceeds the 10 left and the result is empty.
  if (offset > container.size() || length > container.size() - offset) return {};
  return container.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

}  // namespace

// Reads up to byte 63 without a bounds check, so the caller must compare the size with
// kKf2LegacyHeaderSize first.
Kf2LegacyHeader read_kf2_legacy_header(ByteSpan b) {
  const std::uint8_t* p = b.data();
  Kf2LegacyHeader h;
  h.version = load_u32_le(p + 8);
  h.headerSize = load_u32_le(p + 16);
  h.rowCount = load_u32_le(p + 20);
  h.metadataOffset = load_u32_le(p + 24);
  h.metadataLength = load_u32_le(p + 28);
  h.stringTableOffset = load_u32_le(p + 32);
  h.stringTableLength = load_u32_le(p + 36);
  h.directoryOffset = load_u32_le(p + 40);
  h.columnCount = load_u32_le(p + 44);
  h.payloadOffset = load_u32_le(p + 48);
  // The meaning of these last three words depends on compressed_layout(), so they stay raw here
  // and the caller interprets them.
  h.word52 = load_u32_le(p + 52);
  h.word56 = load_u32_le(p + 56);
  h.word60 = load_u32_le(p + 60);
  return h;
}

std::vector<std::string> read_kf2_string_table(ByteSpan bytes, std::uint32_t offset, std::uint32_t length,
                                               std::uint32_t count) {
  std::vector<std::string> names;
  // Widened to 64 bits so that offset plus length cannot wrap around to a small bound.
  const std::uint64_t bound = std::min<std::uint64_t>(bytes.size(), std::uint64_t{offset} + length);
  std::uint64_t p = offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each name is a u16 byte length and then its bytes. The first one that crosses the bound ends
    // the list, so the result can hold fewer than count names, but every index still matches its
    // place in the table.
    if (p + 2 > bound) break;
    const std::uint16_t k = load_u16_le(bytes.data() + p);
    if (p + 2 + k > bound) break;
    names.push_back(decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data() + p + 2), k)));
    p += 2 + k;
  }
  return names;
}

std::vector<Kf2ColumnDirectoryEntry> read_kf2_column_directory(ByteSpan bytes, std::uint32_t offset,
                                                               std::uint32_t count) {
  std::vector<Kf2ColumnDirectoryEntry> entries;
  std::uint64_t p = offset;
  // The file size bounds the loop as well, so a huge count costs nothing and a partial last entry
  // is dropped.
  while (entries.size() < count && p + 28 <= bytes.size()) {
    const std::uint8_t* e = bytes.data() + p;
    entries.push_back({load_u16_le(e), e[2], e[3], load_u32_le(e + 8), load_u32_le(e + 12), load_u32_le(e + 16),
                       load_u32_le(e + 20)});
    p += 28;
  }
  return entries;
}

Result<Kf2MetaOnly> read_kf2_header_and_metadata(ByteSpan bytes) {
  if (!has_magic(bytes)) return fail("Unsupported KF2 metadata format.");
  // Version 4 must branch off before the legacy size check and header read, which do not apply to
  // it.
  if (load_u32_le(bytes.data() + 8) == 4) {
    return kf2_v4_bytes_summary(bytes);
  }
  if (bytes.size() < kKf2LegacyHeaderSize) return fail("Unsupported KF2 metadata format.");
  const Kf2LegacyHeader h = read_kf2_legacy_header(bytes);
  // Codec 1 means raw, and it stays in force for the layout that has no codec word.
  std::uint32_t codec = 1;
  std::uint32_t stored_length = 0;
  std::uint32_t raw_length = 0;
  if (h.compressed_layout()) {
    stored_length = h.word52;
    codec = h.word56;
    raw_length = h.word60;
  } else {
    // In this layout word60 is where the payload ends: payloadOffset 500 and word60 1700 give 1200
    // bytes. An end at or before the start gives 0 instead of wrapping.
    stored_length = raw_length = h.word60 > h.payloadOffset ? h.word60 - h.payloadOffset : 0;
  }
  Kf2MetaOnly m = parse_legacy_kf2_metadata(bytes, h.metadataOffset, h.metadataLength);
  const std::vector<std::string> names =
      read_kf2_string_table(bytes, h.stringTableOffset, h.stringTableLength, h.columnCount);
  const std::vector<Kf2ColumnDirectoryEntry> entries = read_kf2_column_directory(bytes, h.directoryOffset, h.columnCount);

  // Values can be picked straight from the bytes only when the payload is raw. For other codecs
  // the times and position from the metadata entries remain.
  if (!h.compressed_layout() || codec == 1) {
    const ByteSpan payload =
        h.compressed_layout() ? region(bytes, h.payloadOffset, stored_length) : ByteSpan();
    // region() returns empty for a payload that does not fit, which shows as a size mismatch.
    const bool payload_ok = !h.compressed_layout() || payload.size() == stored_length;
    for (const Kf2ColumnDirectoryEntry& e : entries) {
      const std::string name = e.nameIndex < names.size() ? names[e.nameIndex] : std::string();
      ByteSpan values;
      if (!h.compressed_layout()) values = region(bytes, std::uint64_t{h.payloadOffset} + e.valuesOffset, e.valuesLength);
      else if (payload_ok) values = region(payload, e.valuesOffset, e.valuesLength);
      if (e.storageKind != 1 || values.size() < 8) continue;
      if (name == "timestamp" && e.scalarType == 1) {
        m.firstTs = static_cast<std::int64_t>(load_u64_le(values.data()));
        m.lastTs = m.firstTs;
        // The last value is the final 8 bytes: a 24-byte column is read at 0 and at 16.
        if (values.size() >= 16) m.lastTs = static_cast<std::int64_t>(load_u64_le(values.data() + values.size() - 8));
      } else if ((name == "latitude" || name == "longitude") && e.scalarType == 2) {
        double d;
        std::memcpy(&d, values.data(), 8);
        // A non-finite first value leaves the one from the metadata entries in place.
        if (std::isfinite(d)) (name == "latitude" ? m.firstLat : m.firstLon) = d;
      }
    }
  }
  // Latitude and longitude stand or fall together: one missing, out of range, or both exactly zero
  // clears the pair. Latitude 0 with longitude 5 stands.
  const bool position_stands = m.firstLat && m.firstLon && std::fabs(*m.firstLat) <= 90 &&
                               std::fabs(*m.firstLon) <= 180 && !(*m.firstLat == 0 && *m.firstLon == 0);
  if (!position_stands) {
    m.firstLat.reset();
    m.firstLon.reset();
  }
  m.bwlVersion = h.version;
  m.rowsCount = h.rowCount;
  m.headerSize = h.headerSize;
  // The three leading columns are not counted as values, so 10 columns give 7; fewer than three
  // give 0.
  m.valueCount = h.columnCount >= 3 ? h.columnCount - 3 : 0;
  m.candidateCount.reset();
  m.candidateKeys.clear();
  // Skips the same three leading names; the size test keeps begin() + 3 from passing the end.
  m.schemaColumns.assign(names.size() > 3 ? names.begin() + 3 : names.end(), names.end());
  m.timestampColumn = names.empty() ? "timestamp" : names.front();
  m.timestampIdx = 0;
  m.changeBasedCount.reset();
  m.payloadMode = codec == 1 ? "raw" : codec == 2 ? "gzip" : "mode_" + std::to_string(codec);
  m.payloadStoredLength = stored_length;
  m.payloadRawLength = raw_length;
  if (trim(m.timeZone).empty()) m.timeZone = "UTC";
  // Must come after schemaColumns is filled, since it searches those names.
  m.isSailGpCsv = std::any_of(m.schemaColumns.begin(), m.schemaColumns.end(), is_sail_gp_marker);
  return m;
}

}  // namespace bw::core

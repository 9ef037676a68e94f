// Saved logs of any version decoded into columnar records; the legacy payload is read leniently.
#include "brightwake/core/kf2/columnar_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brightwake/core/kf2/legacy_header.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/deflate.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Missing cells are filled with these exact bit patterns, so padding comes out as the same bytes
// whichever branch writes it.
constexpr std::uint64_t kDecodeNanF64Bits = 0x7FF8000000000000;
constexpr std::uint32_t kDecodeNanF32Bits = 0x7FC00000;

// Compares the length with what is left after the offset instead of adding the two, because a sum
// of two large 64-bit values could wrap and pass. With 100 bytes, offset 90 and length 20, 20 > 10
// gives an empty span. Callers see that as zero stored values, not as an error.
ByteSpan columnar_region(ByteSpan container, std::uint64_t offset, std::uint64_t length) {
  if (offset > container.size() || length > container.size() - offset) return {};
  return container.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

bool is_core_name(std::string_view key) { return key == "timestamp" || key == "latitude" || key == "longitude"; }

void append_unique(std::vector<std::string>& list, const std::string& key) {
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

// Walks the directory twice: the first pass fills the three core columns, the second decodes value
// columns and needs the finished timestamps. The key filter applies to the second pass alone, so
// core columns are returned whatever was asked for.
Result<Kf2ColumnarRecord> decode_legacy(ByteSpan b, const std::optional<std::vector<std::string>>& wanted_keys) {
  const Kf2LegacyHeader h = read_kf2_legacy_header(b);
  const std::uint32_t n = h.rowCount;
  const std::vector<std::string> names = read_kf2_string_table(b, h.stringTableOffset, h.stringTableLength, h.columnCount);
  const std::vector<Kf2ColumnDirectoryEntry> entries = read_kf2_column_directory(b, h.directoryOffset, h.columnCount);
  auto meta = read_kf2_header_and_metadata(b);
  if (!meta) return meta.failure();
  const auto wanted = wanted_value_keys(wanted_keys);

  Kf2ColumnarRecord r;
  Bytes payload_bytes;
  ByteSpan payload;  // the container of values regions
  std::uint64_t payload_length = 0;
  // The same header words mean different things per layout. Here word52 is the stored length,
  // word60 the raw length and word56 the mode; in the other layout word52 is the base of the
  // indexes and word60 the end of the payload.
  if (h.compressed_layout()) {
    auto p = read_kf2_payload(b, h.payloadOffset, h.word52, h.word60, h.word56);
    if (!p) return p.failure();
    // The span below views this local buffer, so the buffer must be filled first and left alone
    // until the last column is decoded.
    payload_bytes = std::move(*p);
    payload = payload_bytes;
    payload_length = payload_bytes.size();
  } else {
    payload = b;
    // The subtraction is unsigned, so an end at or before the payload start counts as 0 instead of
    // wrapping to a huge length.
    payload_length = h.word60 > h.payloadOffset ? h.word60 - h.payloadOffset : 0;
  }
  // Entry offsets are relative to the unpacked payload in the compressed layout, and to
  // payloadOffset within the file otherwise.
  auto values_region = [&](const Kf2ColumnDirectoryEntry& e) {
    return h.compressed_layout() ? columnar_region(payload, e.valuesOffset, e.valuesLength)
                                 : columnar_region(b, std::uint64_t{h.payloadOffset} + e.valuesOffset, e.valuesLength);
  };
  // Without compression the indexes have a base of their own, word52, separate from that of the
  // values.
  auto indexes_region = [&](const Kf2ColumnDirectoryEntry& e) {
    return h.compressed_layout() ? columnar_region(payload, e.indexesOffset, e.indexesLength)
                                 : columnar_region(b, std::uint64_t{h.word52} + e.indexesOffset, e.indexesLength);
  };
  // An index past the string table is treated as an empty name, never read out of range.
  auto name_of = [&](const Kf2ColumnDirectoryEntry& e) {
    return normalize_kf2_column_key(e.nameIndex < names.size() ? names[e.nameIndex] : std::string());
  };

  // Kept as raw bits so positions pass through unchanged, and preset to NaN so an absent or short
  // column leaves its remaining rows missing.
  std::vector<std::uint64_t> ts(n, kDecodeNanF64Bits), lat(n, kDecodeNanF64Bits), lon(n, kDecodeNanF64Bits);
  for (const Kf2ColumnDirectoryEntry& e : entries) {
    const std::string key = name_of(e);
    // A core column is accepted only in its expected form: timestamps as 64-bit integers (scalar
    // type 1), positions as 8-byte floats (scalar type 2). If a name repeats, the later entry
    // overwrites the rows it covers, unlike value columns, where the first usable entry wins.
    std::vector<std::uint64_t>* target = key == "timestamp" && e.storageKind == 1 && e.scalarType == 1 ? &ts
                                         : key == "latitude" && e.storageKind == 1 && e.scalarType == 2  ? &lat
                                         : key == "longitude" && e.storageKind == 1 && e.scalarType == 2 ? &lon
                                                                                                          : nullptr;
    if (target == nullptr) continue;
    const ByteSpan values = values_region(e);
    const std::size_t count = std::min<std::size_t>(values.size() / 8, n);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t raw = load_u64_le(values.data() + 8 * i);
      if (target == &ts) {
        // Timestamps are stored as signed integers but the record holds doubles; the conversion is
        // exact up to 2^53 in magnitude.
        const double d = static_cast<double>(static_cast<std::int64_t>(raw));
        std::memcpy(&ts[i], &d, 8);
      } else {
        (*target)[i] = raw;
      }
    }
  }
  // Three core columns of 8 bytes each per row, counted even where they hold just NaN.
  std::uint64_t returned = std::uint64_t{n} * 24;
  for (const Kf2ColumnDirectoryEntry& e : entries) {
    const std::string key = name_of(e);
    if (key.empty() || is_core_name(key) || (wanted && wanted->count(key) == 0)) continue;
    // Entries without data and repeats of a name already decoded are left out, so every schema key
    // has exactly one column and the record can be written as a version 4 file.
    const bool change = e.storageKind == 2 && e.scalarType == 3;
    const bool dense = e.storageKind == 1 && (e.scalarType == 2 || e.scalarType == 3);
    // The mode is recorded only once an entry is decoded, so an entry of an unsupported kind does
    // not block a later usable one of the same name.
    if ((!change && !dense) || r.storageModeByKey.count(key) != 0) continue;
    append_unique(r.schemaColumns, key);
    if (is_candidate_key(key)) append_unique(r.candidateKeys, key);
    if (change) {
      const ByteSpan indexes = indexes_region(e);
      const ByteSpan values = values_region(e);
      // Whole pairs only: 40 index bytes with 36 value bytes give 9 pairs, and the tenth index is
      // dropped.
      const std::size_t count = std::min(indexes.size() / 4, values.size() / 4);
      Kf2ChangeSeriesBytes series;
      series.key = key;
      series.idxBytes.assign(indexes.begin(), indexes.begin() + 4 * count);
      series.valBytes.assign(values.begin(), values.begin() + 4 * count);
      series.tsBytes.resize(8 * count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t idx = static_cast<std::int32_t>(load_u32_le(indexes.data() + 4 * i));
        // Each change takes its time from the row it points at. With n = 100, index 99 reads
        // ts[99], while 100 or -1 keeps its pair but gets a NaN time.
        const std::uint64_t bits = (idx >= 0 && static_cast<std::uint32_t>(idx) < n) ? ts[idx] : kDecodeNanF64Bits;
        store_u64_le(series.tsBytes.data() + 8 * i, bits);
      }
      // This is the row count of the log, not the number of changes.
      series.length = n;
      returned = saturating_add_u64(returned, series.idxBytes.size());
      returned = saturating_add_u64(returned, series.tsBytes.size());
      returned = saturating_add_u64(returned, series.valBytes.size());
      r.storageModeByKey[key] = "change";
      r.changeBasedKeys.push_back(key);
      r.changeSeries.push_back(std::move(series));
    } else {
      // Dense columns are padded to n rows, so their size follows from n and not from the stored
      // length.
      returned = saturating_add_u64(returned, std::uint64_t{n} * 4);
      r.storageModeByKey[key] = "dense";
      r.valueColumns.push_back({key, "float32", decode_legacy_dense_f32(values_region(e), e.scalarType, n), n});
    }
  }
  auto meta_value = saved_log_summary_to_value(*meta);
  if (!meta_value) return fail("Failed to serialize KF2 metadata: " + meta_value.error());
  r.meta = std::move(*meta_value);
  r.parseMode = "columnar";
  r.rowCount = n;
  auto column_bytes = [n](const std::vector<std::uint64_t>& bits) {
    Bytes out(std::size_t{n} * 8);
    for (std::size_t i = 0; i < n; ++i) store_u64_le(out.data() + 8 * i, bits[i]);
    return out;
  };
  r.coreColumns = {column_bytes(ts), column_bytes(lat), column_bytes(lon)};
  r.bytes.fileBytes = b.size();
  // payloadBytes covers the whole payload, filtered columns included; returnedBytes counts just
  // what this record carries.
  r.bytes.payloadBytes = payload_length;
  r.bytes.returnedBytes = returned;
  return r;
}

}  // namespace

// No value means no filter. A list that normalises to nothing but empty or core names also gives
// no value, so it selects every value column, not none.
std::optional<std::set<std::string>> wanted_value_keys(const std::optional<std::vector<std::string>>& wanted_keys) {
  if (!wanted_keys) return std::nullopt;
  std::set<std::string> keys;
  for (const std::string& k : *wanted_keys) {
    std::string key = normalize_kf2_column_key(k);
    if (!key.empty() && !is_core_name(key)) keys.insert(std::move(key));
  }
  if (keys.empty()) return std::nullopt;
  return keys;
}

// Returns exactly row_count floats. Type 3 is copied bit for bit; type 2 is rounded from double,
// with infinities and NaNs turned into the one NaN pattern; other types give all NaN. For 5 rows
// and 12 bytes of type 3, three values are copied and rows 3 and 4 become NaN.
Bytes decode_legacy_dense_f32(ByteSpan values, std::uint8_t scalar_type, std::uint32_t row_count) {
  Bytes out(std::size_t{row_count} * 4);
  std::size_t filled = 0;
  if (scalar_type == 3) {
    filled = std::min<std::size_t>(values.size() / 4, row_count);
    if (filled != 0) std::memcpy(out.data(), values.data(), 4 * filled);
  } else if (scalar_type == 2) {
    filled = std::min<std::size_t>(values.size() / 8, row_count);
    for (std::size_t i = 0; i < filled; ++i) {
      double d;
      // Copied out because a region can start at any byte offset, where reading through a double
      // pointer would be misaligned.
      std::memcpy(&d, values.data() + 8 * i, 8);
      float f;
      if (std::isfinite(d)) {
        f = static_cast<float>(d);
      } else {
        const std::uint32_t nan = kDecodeNanF32Bits;
        std::memcpy(&f, &nan, 4);
      }
      std::memcpy(out.data() + 4 * i, &f, 4);
    }
  }
  for (std::size_t i = filled; i < row_count; ++i) store_u32_le(out.data() + 4 * i, kDecodeNanF32Bits);
  return out;
}

// A raw length of 0 means none was declared. Otherwise the result has exactly raw bytes or the
// call fails.
Result<Bytes> inflate_kf2_payload(ByteSpan stored, std::uint64_t raw, std::size_t ceiling) {
  // Inflation never passes the declared length, and a missing length gets a fixed ceiling.
  const std::size_t limit = raw != 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(raw, SIZE_MAX)) : ceiling;
  auto inflated = gzip_decompress(stored, limit);
  if (!inflated) {
    // Turns the limit error into the same message as a short payload: with raw = 1000, a 1200-byte
    // stream ends here and a 900-byte one at the size test below. The match depends on the wording
    // of gzip_decompress's error.
    if (raw != 0 && inflated.error().find("past the limit") != std::string::npos) {
      return fail("KF2 payload length mismatch after gunzip.");
    }
    return fail("Failed to gunzip KF2 payload: " + inflated.error());
  }
  if (raw != 0 && inflated->size() != raw) return fail("KF2 payload length mismatch after gunzip.");
  return inflated;
}

// The bounds test subtracts for the same reason as columnar_region, but here a range outside the
// file is an error.
Result<Bytes> read_kf2_payload(ByteSpan bytes, std::uint64_t offset, std::uint64_t stored, std::uint64_t raw,
                               std::uint32_t mode) {
  if (offset > bytes.size() || stored > bytes.size() - offset) return fail("KF2 payload is outside the file bounds.");
  const ByteSpan data = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(stored));
  if (mode == 1) return Bytes(data.begin(), data.end());
  if (mode == 2) return inflate_kf2_payload(data, raw, kKf2LegacyPayloadCeiling);
  return fail("Unsupported KF2 payload mode: " + std::to_string(mode));
}

// Twelve bytes are needed to read the 8-byte magic and the 4-byte version. Version 4 has its own
// decoder; any other number goes to the legacy reader.
Result<Kf2ColumnarRecord> decode_kf2_columnar(ByteSpan bytes, const std::optional<std::vector<std::string>>& wanted_keys) {
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), kKf2Magic.data(), 8) == 0) {
    if (load_u32_le(bytes.data() + 8) == 4) {
      auto file = probe_kf2_v4(bytes, kKf2V4DecodeAllBudget);
      if (!file) return file.failure();
      return decode_kf2_v4_core_series(*file, wanted_keys, true);
    }
    // decode_legacy reads the header at once, so the input must be long enough for it; a shorter
    // one falls through to the error below.
    if (bytes.size() >= kKf2LegacyHeaderSize) return decode_legacy(bytes, wanted_keys);
  }
  return fail("Unsupported KF2 columnar format.");
}

}  // namespace bw::core

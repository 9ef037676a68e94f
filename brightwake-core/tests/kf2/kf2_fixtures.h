// Small columnar records and byte surgery shared by the saved-log container tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/crc32c.h"

namespace bw::core::test {

inline Bytes f64_bytes(const std::vector<double>& values) {
  Bytes out(values.size() * 8);
  for (std::size_t i = 0; i < values.size(); ++i) std::memcpy(out.data() + 8 * i, &values[i], 8);
  return out;
}

inline Bytes f32_bytes(const std::vector<float>& values) {
  Bytes out(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) std::memcpy(out.data() + 4 * i, &values[i], 4);
  return out;
}

inline Bytes u32_bytes(const std::vector<std::uint32_t>& values) {
  Bytes out(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) store_u32_le(out.data() + 4 * i, values[i]);
  return out;
}

inline float f32_from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A record of `rows` rows with a track, the given dense columns (key -> values) and no change series.
inline Kf2ColumnarRecord make_record(std::uint32_t rows) {
  Kf2ColumnarRecord r;
  r.rowCount = rows;
  std::vector<double> ts(rows), lat(rows), lon(rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    ts[i] = 1.7e12 + 100.0 * i;
    lat[i] = 47.5 + 1e-5 * i;
    lon[i] = -122.3 - 2e-5 * i;
  }
  r.coreColumns = {f64_bytes(ts), f64_bytes(lat), f64_bytes(lon)};
  r.meta = json::Value(json::Object());
  return r;
}

inline void add_dense(Kf2ColumnarRecord& r, std::string key, const std::vector<float>& values) {
  r.schemaColumns.push_back(key);
  r.valueColumns.push_back({std::move(key), "float32", f32_bytes(values), r.rowCount});
}

inline void add_change(Kf2ColumnarRecord& r, std::string key, const std::vector<std::uint32_t>& idx,
                       const std::vector<float>& values) {
  r.schemaColumns.push_back(key);
  r.changeSeries.push_back({std::move(key), u32_bytes(idx), Bytes(idx.size() * 8), f32_bytes(values), r.rowCount});
}

// Recomputes every checksum that opening checks (sections, directory, header, footer) after a test
// changed a field, so the open reaches the rule under test.
inline void reseal_structure(Bytes& f) {
  const std::uint32_t count =
      std::min<std::uint32_t>(load_u32_le(f.data() + 56), static_cast<std::uint32_t>((f.size() - 256) / 96));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* e = f.data() + 256 + 96 * i;
    if (load_u32_le(e + 16) != 1) continue;
    const std::uint64_t off = load_u64_le(e + 24);
    const std::uint64_t len = load_u64_le(e + 32);
    if (off + len <= f.size()) store_u32_le(e + 64, crc32c(ByteSpan(f.data() + off, len)));
  }
  const std::uint32_t dir_crc = crc32c(ByteSpan(f.data() + 256, 96 * count));
  store_u32_le(f.data() + 84, dir_crc);
  store_u32_le(f.data() + 80, 0);
  const std::uint32_t header_crc = crc32c(ByteSpan(f.data(), 256));
  store_u32_le(f.data() + 80, header_crc);
  const std::uint64_t footer = f.size() - 128;
  store_u32_le(f.data() + footer + 16, dir_crc);
  store_u32_le(f.data() + footer + 20, header_crc);
  store_u32_le(f.data() + footer + 120, 0);
  store_u32_le(f.data() + footer + 120, crc32c(ByteSpan(f.data() + footer, 128)));
}

// Offset of the directory entry of source j / block i in a file written by the writer.
inline std::uint64_t source_entry(const Bytes& f, std::uint32_t j) { return load_u64_le(f.data() + 256 + 24) + 96 * j; }
inline std::uint64_t block_entry(const Bytes& f, std::uint32_t i) {
  return load_u64_le(f.data() + 256 + 96 + 24) + 96 * i;
}

// Three rows, core sources plus "cog" (dense) and "sog" (dense), all raw.
inline Bytes small_file() {
  Kf2ColumnarRecord r = make_record(3);
  add_dense(r, "sog", {1, 2, 3});
  add_dense(r, "cog", {10, 20, 30});
  auto w = write_kf2_v4(r, raw_all_kf2_v4_write_policy(), canonical_kf2_v4_provenance());
  EXPECT_TRUE(w.ok());
  return std::move(w).value().bytes;
}

// "opened", or why the file does not open.
inline std::string open_error(const Bytes& f) {
  auto opened = probe_kf2_v4(f, 0);
  return opened.ok() ? std::string("opened") : opened.error();
}

}  // namespace bw::core::test

#include "brightwake/foundation/deflate.h"

namespace bw::core::test {

struct LegacyColumn {
  std::string name;
  std::uint8_t kind = 1;  // 1 dense, 2 change
  std::uint8_t type = 3;  // 1 i64, 2 f64, 3 f32
  Bytes values;
  Bytes indexes;
};

inline Bytes i64_bytes(const std::vector<std::int64_t>& values) {
  Bytes out(values.size() * 8);
  for (std::size_t i = 0; i < values.size(); ++i) store_u64_le(out.data() + 8 * i, static_cast<std::uint64_t>(values[i]));
  return out;
}

// A version 1 to 3 saved log: header, metadata entries, string table, directory, payload. Version 3
// stores its payload with `codec` (1 raw, 2 gzip) and declares `raw_length` (the real length when unset).
inline Bytes make_legacy_file(std::uint32_t version, std::uint32_t rows, const std::vector<LegacyColumn>& columns,
                              const Bytes& metadata = {}, std::uint32_t codec = 1,
                              std::optional<std::uint32_t> raw_length = std::nullopt) {
  Bytes strings;
  for (const auto& c : columns) {
    ByteWriter(strings).u16(static_cast<std::uint16_t>(c.name.size()));
    ByteWriter(strings).text(c.name);
  }
  Bytes payload;
  std::vector<std::array<std::uint32_t, 4>> regions;
  for (const auto& c : columns) {
    const auto vo = static_cast<std::uint32_t>(payload.size());
    payload.insert(payload.end(), c.values.begin(), c.values.end());
    const auto io = static_cast<std::uint32_t>(payload.size());
    payload.insert(payload.end(), c.indexes.begin(), c.indexes.end());
    regions.push_back({vo, static_cast<std::uint32_t>(c.values.size()), io, static_cast<std::uint32_t>(c.indexes.size())});
  }
  Bytes stored = (version >= 3 && codec == 2) ? gzip_compress(payload) : payload;
  const std::uint32_t meta_at = 72;
  const auto strings_at = static_cast<std::uint32_t>(meta_at + metadata.size());
  const auto dir_at = static_cast<std::uint32_t>(strings_at + strings.size());
  const auto payload_at = static_cast<std::uint32_t>(dir_at + 28 * columns.size());
  Bytes f(payload_at, 0);
  std::memcpy(f.data(), "BWLV2LE!", 8);
  auto put = [&](std::size_t at, std::uint32_t v) { store_u32_le(f.data() + at, v); };
  put(8, version);
  put(16, 72);
  put(20, rows);
  put(24, meta_at);
  put(28, static_cast<std::uint32_t>(metadata.size()));
  put(32, strings_at);
  put(36, static_cast<std::uint32_t>(strings.size()));
  put(40, dir_at);
  put(44, static_cast<std::uint32_t>(columns.size()));
  put(48, payload_at);
  if (version >= 3) {
    put(52, static_cast<std::uint32_t>(stored.size()));
    put(56, codec);
    put(60, raw_length.value_or(static_cast<std::uint32_t>(payload.size())));
  } else {
    put(52, payload_at);  // index regions share the payload's base
    put(60, static_cast<std::uint32_t>(payload_at + payload.size()));
  }
  std::copy(metadata.begin(), metadata.end(), f.begin() + meta_at);
  std::copy(strings.begin(), strings.end(), f.begin() + strings_at);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::uint8_t* e = f.data() + dir_at + 28 * i;
    store_u32_le(e, static_cast<std::uint32_t>(i));  // u16 name index, then kind and type
    e[2] = columns[i].kind;
    e[3] = columns[i].type;
    store_u32_le(e + 8, regions[i][0]);
    store_u32_le(e + 12, regions[i][1]);
    store_u32_le(e + 16, regions[i][2]);
    store_u32_le(e + 20, regions[i][3]);
  }
  f.insert(f.end(), stored.begin(), stored.end());
  return f;
}

// The three core columns of a legacy log of `rows` rows.
inline std::vector<LegacyColumn> legacy_core(std::uint32_t rows) {
  std::vector<std::int64_t> ts(rows);
  std::vector<double> lat(rows), lon(rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    ts[i] = 1'600'000'000'000 + 1000 * static_cast<std::int64_t>(i);
    lat[i] = 10.0 + 0.001 * i;
    lon[i] = 20.0 - 0.001 * i;
  }
  return {{"timestamp", 1, 1, i64_bytes(ts), {}}, {"latitude", 1, 2, f64_bytes(lat), {}}, {"longitude", 1, 2, f64_bytes(lon), {}}};
}

}  // namespace bw::core::test

// Small columnar records and byte surgery shared by the saved-log container tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/core/kf2/columnar_record.h"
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

}  // namespace bw::core::test

// Version 4 files decoded into columnar records, and the packed transport form of a record.
#include "brightwake/core/kf2_v4/columnar_decode.h"

#include <cstring>
#include <optional>
#include <set>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

constexpr std::uint64_t kColumnarMaxRows = 4'294'967'295;

Bytes copy_bytes(ByteSpan s) { return Bytes(s.begin(), s.end()); }

Result<Bytes> read_core(const Kf2V4File& file, std::string_view key) {
  auto view = read_kf2_v4_value_block(file, key);
  if (!view) return view.failure();
  return copy_bytes(kf2_v4_block_bytes(view->values));
}

std::uint64_t total_column_bytes(const Kf2ColumnarRecord& r) {
  std::uint64_t n = 0;
  n = saturating_add_u64(n, r.coreColumns.ts.size());
  n = saturating_add_u64(n, r.coreColumns.lat.size());
  n = saturating_add_u64(n, r.coreColumns.lon.size());
  for (const auto& c : r.valueColumns) n = saturating_add_u64(n, c.bytes.size());
  for (const auto& c : r.changeSeries) {
    n = saturating_add_u64(n, c.idxBytes.size());
    n = saturating_add_u64(n, c.tsBytes.size());
    n = saturating_add_u64(n, c.valBytes.size());
  }
  for (const auto& c : r.typedColumns) n = saturating_add_u64(n, c.bytes.size());
  return n;
}

Result<Kf2ChangeSeriesBytes> change_series(const std::string& key, const Kf2V4SourceView& view, const Bytes& ts,
                                           std::uint32_t rows) {
  if (!view.indexes) return fail("KF2 v4 change indexes missing for " + key + ".");
  Kf2ChangeSeriesBytes series;
  series.key = key;
  series.idxBytes = copy_bytes(kf2_v4_block_bytes(*view.indexes));
  if (series.idxBytes.size() % 4 != 0 || ts.size() % 8 != 0) {
    return fail("KF2 v4 change timestamp reconstruction alignment failed.");
  }
  const std::size_t n = series.idxBytes.size() / 4;
  const std::size_t ts_rows = ts.size() / 8;
  series.tsBytes.resize(n * 8);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t index = static_cast<std::int32_t>(load_u32_le(series.idxBytes.data() + 4 * i));
    if (index < 0) return fail("KF2 v4 change timestamp index is negative.");
    if (static_cast<std::size_t>(index) >= ts_rows) return fail("KF2 v4 change timestamp index is out of range.");
    std::memcpy(series.tsBytes.data() + 8 * i, ts.data() + 8 * static_cast<std::size_t>(index), 8);
  }
  series.valBytes = copy_bytes(kf2_v4_block_bytes(view.values));
  series.length = rows;
  return series;
}

}  // namespace

Result<Kf2ColumnarRecord> decode_kf2_v4_core_series(const Kf2V4File& file,
                                                    const std::optional<std::vector<std::string>>& wanted_keys,
                                                    bool include_positions) {
  std::set<std::string, std::less<>> wanted;
  if (wanted_keys) wanted.insert(wanted_keys->begin(), wanted_keys->end());
  const bool filtered = !wanted.empty();

  Kf2ColumnarRecord r;
  auto ts = read_core(file, "timestamp");
  if (!ts) return ts.failure();
  r.coreColumns.ts = std::move(*ts);
  if (file.rowCount > kColumnarMaxRows) return fail("KF2 v4 row count exceeds columnar u32.");
  const auto rows = static_cast<std::uint32_t>(file.rowCount);

  struct Decoded {
    std::string key;
    bool change = false;
    std::optional<Kf2V4ScalarType> typed;  // set for sources that are not f32
    Bytes values;
    std::optional<Kf2ChangeSeriesBytes> series;
  };
  std::vector<std::size_t> picked;
  for (std::size_t i = 3; i < file.sourceKeys.size(); ++i) {
    if (!filtered || wanted.count(file.sourceKeys[i]) != 0) picked.push_back(i);
  }
  // Verification leaves the last blocks of the directory in the decoded-block cache, oldest first;
  // reading backwards uses them before they are evicted, so a file larger than the cache budget is
  // not decoded twice over. The record keeps directory order.
  std::vector<Decoded> decoded(picked.size());
  for (std::size_t n = picked.size(); n-- > 0;) {
    const std::string& key = file.sourceKeys[picked[n]];
    const Kf2V4SourceDescriptor* s = file.find_source(key);
    if (s == nullptr) return fail("KF2 v4 source descriptor missing for " + key + ".");
    Decoded& d = decoded[n];
    d.key = key;
    d.change = s->storageMode == Kf2V4StorageMode::change;
    auto view = read_kf2_v4_value_block(file, key);
    if (!view) return view.failure();
    // Report buffers of another scalar type are carried with their bytes as they are, never read as f32.
    if (view->scalarType != Kf2V4ScalarType::f32_le) {
      if (d.change) return fail("KF2 v4 source " + key + " stores a typed change series, which cannot be decoded.");
      d.typed = view->scalarType;
      d.values = copy_bytes(kf2_v4_block_bytes(view->values));
    } else if (d.change) {
      auto series = change_series(key, *view, r.coreColumns.ts, rows);
      if (!series) return series.failure();
      d.series = std::move(*series);
    } else {
      d.values = copy_bytes(kf2_v4_block_bytes(view->values));
    }
  }
  // Positions last: they are the first blocks written, so the ones verification evicted first.
  if (include_positions) {
    auto lat = read_core(file, "latitude");
    if (!lat) return lat.failure();
    r.coreColumns.lat = std::move(*lat);
    auto lon = read_core(file, "longitude");
    if (!lon) return lon.failure();
    r.coreColumns.lon = std::move(*lon);
  }
  for (Decoded& d : decoded) {
    r.schemaColumns.push_back(d.key);
    if (d.typed) {
      r.storageModeByKey[d.key] = "dense";
      r.typedColumns.push_back({d.key, *d.typed, std::move(d.values)});
    } else if (d.change) {
      r.storageModeByKey[d.key] = "change";
      r.changeBasedKeys.push_back(d.key);
      r.changeSeries.push_back(std::move(*d.series));
    } else {
      r.storageModeByKey[d.key] = "dense";
      r.valueColumns.push_back({d.key, "float32", std::move(d.values), rows});
    }
  }
  r.candidateKeys = r.changeBasedKeys;
  r.rowCount = rows;
  auto meta = decode_kf2_v4_metadata(file);
  if (!meta) return meta.failure();
  r.meta = std::move(*meta);
  r.parseMode = "kf2-v4-columnar";
  r.bytes.fileBytes = file.bytes->size();
  r.bytes.payloadBytes = total_column_bytes(r);
  r.bytes.returnedBytes = r.bytes.payloadBytes;
  return r;
}

Result<Kf2ColumnarRecord> decode_kf2_v4_with_positions(const Kf2V4File& file,
                                                       const std::optional<std::vector<std::string>>& wanted_keys) {
  return decode_kf2_v4_core_series(file, wanted_keys, true);
}

namespace {

// The packed layout's size, with the same padding as the packing below.
std::size_t packed_columnar_size(const Kf2ColumnarRecord& record) {
  std::size_t n = 0;
  auto pad = [&](std::size_t a) { n = (n + a - 1) / a * a; };
  n += record.coreColumns.ts.size();
  pad(8);
  n += record.coreColumns.lat.size();
  pad(8);
  n += record.coreColumns.lon.size();
  for (const Kf2ValueColumnBytes& c : record.valueColumns) {
    pad(4);
    n += c.bytes.size();
  }
  for (const Kf2ChangeSeriesBytes& c : record.changeSeries) {
    pad(4);
    n += c.idxBytes.size();
    pad(8);
    n += c.tsBytes.size();
    pad(4);
    n += c.valBytes.size();
  }
  return n;
}

}  // namespace

Kf2PackedColumnarRecord pack_kf2_columnar_record(const Kf2ColumnarRecord& record, Bytes room) {
  Kf2PackedColumnarRecord p;
  Bytes& out = p.packedBytes;
  out = std::move(room);
  out.clear();
  // Sized once: growing by doubling would copy and fault in the block again and again.
  if (const std::size_t size = packed_columnar_size(record); out.capacity() < size) {
    out.reserve(size);
    advise_huge_pages(out.data(), out.capacity());
  }
  auto pad = [&](std::size_t n) {
    if (out.size() % n != 0) out.resize(out.size() + (n - out.size() % n), 0);
  };
  auto append = [&](const Bytes& b) {
    Kf2PackedRange range{out.size(), b.size()};
    out.insert(out.end(), b.begin(), b.end());
    return range;
  };
  p.ts = append(record.coreColumns.ts);
  pad(8);
  p.lat = append(record.coreColumns.lat);
  pad(8);
  p.lon = append(record.coreColumns.lon);
  for (const Kf2ValueColumnBytes& c : record.valueColumns) {
    pad(4);
    Kf2PackedValueColumn column{c.key, c.type, append(c.bytes), c.length};
    p.valueColumns.push_back(std::move(column));
  }
  for (const Kf2ChangeSeriesBytes& c : record.changeSeries) {
    Kf2PackedChangeSeries series;
    series.key = c.key;
    pad(4);
    series.idxBytes = append(c.idxBytes);
    pad(8);
    series.tsBytes = append(c.tsBytes);
    pad(4);
    series.valBytes = append(c.valBytes);
    series.length = c.length;
    p.changeSeries.push_back(std::move(series));
  }
  p.parseMode = record.parseMode;
  p.rowCount = record.rowCount;
  p.schemaColumns = record.schemaColumns;
  p.storageModeByKey = record.storageModeByKey;
  p.candidateKeys = record.candidateKeys;
  p.changeBasedKeys = record.changeBasedKeys;
  p.meta = record.meta;
  p.timings = record.timings;
  p.bytes = record.bytes;
  p.bytes.returnedBytes = out.size();
  p.openPrep = record.openPrep;
  return p;
}

Result<Kf2V4File> clone_kf2_v4_file(const Kf2V4File& file) {
  std::uint64_t budget = 0;
  {
    std::lock_guard lock(file.caches->cacheLock);
    budget = file.caches->decoded.budget;
  }
  Kf2V4File copy;
  copy.bytes = file.bytes;
  copy.sourceKeys = file.sourceKeys;
  copy.blocks = file.blocks;
  copy.sources = file.sources;
  copy.metadata = file.metadata;
  copy.provenance = file.provenance;
  copy.logicalContentDigest = file.logicalContentDigest;
  copy.fileSealDigest = file.fileSealDigest;
  copy.footerOffset = file.footerOffset;
  copy.rowCount = file.rowCount;
  copy.caches = std::make_unique<Kf2V4FileCaches>();
  copy.caches->decoded.budget = budget;
  copy.caches->verifiedRaw.assign(copy.blocks.size(), false);
  return copy;
}

std::string kf2_v4_content_digest_hex(const Kf2V4File& file) { return to_hex(file.logicalContentDigest); }

}  // namespace bw::core

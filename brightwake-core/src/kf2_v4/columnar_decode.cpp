// Version 4 files decoded into columnar records, and the packed transport form of a record.
#include "brightwake/core/kf2_v4/columnar_decode.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/crc32c.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/lz4.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Turns an opened version 4 file into column bytes by two routes. One reads block by block through
// the file's value views into a record of separate buffers, which can then be packed into one
// padded buffer. The other plans the same packed layout from the block directory and decodes the
// blocks straight into their places in parallel, giving up with an empty result when a check
// fails. Both refuse row counts above 32 bits and rebuild the timestamps of change rows by looking
// up row indexes in the timestamp column, so that column has to be decoded first.
constexpr std::uint64_t kColumnarMaxRows = 4'294'967'295;

Bytes copy_bytes(ByteSpan s) { return Bytes(s.begin(), s.end()); }

// The bytes are copied out of the view, so the record owns its columns independently of the file's
// decoded blocks.
Result<Bytes> read_core(const Kf2V4File& file, std::string_view key) {
  auto view = read_kf2_v4_value_block(file, key);
  if (!view) return view.failure();
  return copy_bytes(kf2_v4_block_bytes(view->values));
}

// Counts column bytes only, without keys, metadata or padding; the saturating sum stays at the
// maximum instead of wrapping to a small total.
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
  return n;
}

// Builds the parallel arrays of a change source: the i32 row indexes, the 8-byte timestamps at
// those rows, and the stored values. `ts` has to be the whole timestamp column, because the
// indexes count rows of the file.
Result<Kf2ChangeSeriesBytes> change_series(const std::string& key, const Kf2V4SourceView& view, const Bytes& ts,
                                           std::uint32_t rows) {
  if (!view.indexes) return fail("KF2 v4 change indexes missing for " + key + ".");
  Kf2ChangeSeriesBytes series;
  series.key = key;
  series.idxBytes = copy_bytes(kf2_v4_block_bytes(*view.indexes));
  // The divisions below would silently drop a partial index or timestamp, so leftover bytes are
  // refused first.
  if (series.idxBytes.size() % 4 != 0 || ts.size() % 8 != 0) {
    return fail("KF2 v4 change timestamp reconstruction alignment failed.");
  }
  const std::size_t n = series.idxBytes.size() / 4;
  const std::size_t ts_rows = ts.size() / 8;
  series.tsBytes.resize(n * 8);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t index = static_cast<std::int32_t>(load_u32_le(series.idxBytes.data() + 4 * i));
    // The sign is tested before the cast to size_t, where -1 would become a huge number and be
    // reported as out of range instead.
    if (index < 0) return fail("KF2 v4 change timestamp index is negative.");
    if (static_cast<std::size_t>(index) >= ts_rows) return fail("KF2 v4 change timestamp index is out of range.");
    // With indexes 0 and 3, n is 2 and tsBytes holds 16 bytes; the second pass copies bytes 24 to
    // 31 of `ts` to bytes 8 to 15.
    std::memcpy(series.tsBytes.data() + 8 * i, ts.data() + 8 * static_cast<std::size_t>(index), 8);
  }
  series.valBytes = copy_bytes(kf2_v4_block_bytes(view.values));
  // The length is the row count of the file, not the number of changes: 1000 rows with 2 changes
  // give length 1000 and 8 index bytes.
  series.length = rows;
  return series;
}

}  // namespace

Result<Kf2ColumnarRecord> decode_kf2_v4_core_series(const Kf2V4File& file,
                                                    const std::optional<std::vector<std::string>>& wanted_keys,
                                                    bool include_positions) {
  std::set<std::string, std::less<>> wanted;
  if (wanted_keys) wanted.insert(wanted_keys->begin(), wanted_keys->end());
  // An absent list and an empty one both mean no filter. A wanted key that the file lacks is
  // ignored without a failure.
  const bool filtered = !wanted.empty();

  Kf2ColumnarRecord r;
  // Timestamps are read before the sources, since change_series looks its rows up in them.
  auto ts = read_core(file, "timestamp");
  if (!ts) return ts.failure();
  r.coreColumns.ts = std::move(*ts);
  // Tested before the narrowing cast, which would turn 4'294'967'296 rows into 0.
  if (file.rowCount > kColumnarMaxRows) return fail("KF2 v4 row count exceeds columnar u32.");
  const auto rows = static_cast<std::uint32_t>(file.rowCount);

  // Holds the outcome of one source until all are read: a failure, a change series or dense
  // values, with `change` telling the last two apart.
  struct Decoded {
    std::string key;
    bool change = false;
    Bytes values;
    std::optional<Kf2ChangeSeriesBytes> series;
    std::optional<std::string> failure;
  };
  std::vector<std::size_t> picked;
  // The first three keys are the core series, which have their own fields, so asking for
  // "latitude" here adds no value column.
  for (std::size_t i = 3; i < file.sourceKeys.size(); ++i) {
    if (!filtered || wanted.count(file.sourceKeys[i]) != 0) picked.push_back(i);
  }
  // Verification leaves the last blocks of the directory in the decoded-block cache, oldest first;
  // reading backwards uses them before they are evicted, so a file larger than the cache budget is
  // not decoded twice over. The record keeps directory order, and so does the failure reported: the
  // positions' first, then the first source's in the directory.
  std::vector<Decoded> decoded(picked.size());
  // For three picked sources n runs 2, 1, 0 in the body; for none the body is skipped, and the
  // unsigned counter does no harm by wrapping after the test.
  for (std::size_t n = picked.size(); n-- > 0;) {
    const std::string& key = file.sourceKeys[picked[n]];
    Decoded& d = decoded[n];
    d.key = key;
    const Kf2V4SourceDescriptor* s = file.find_source(key);
    if (s == nullptr) {
      d.failure = "KF2 v4 source descriptor missing for " + key + ".";
      // The loop goes on after a failure, because a source earlier in the directory is read later
      // and its failure takes precedence.
      continue;
    }
    d.change = s->storageMode == Kf2V4StorageMode::change;
    auto view = read_kf2_v4_value_block(file, key);
    if (!view) {
      d.failure = view.error();
      continue;
    }
    // The values bytes are taken as they are, whatever scalar type the source records.
    if (d.change) {
      auto series = change_series(key, *view, r.coreColumns.ts, rows);
      if (!series) {
        d.failure = series.error();
        continue;
      }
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
  // Slots are walked in directory order, so the lowest failed one decides the message although it
  // was read last.
  for (Decoded& d : decoded) {
    if (d.failure) return fail(std::move(*d.failure));
    // Dense and change sources share this list, which keeps their common directory order; the
    // split into valueColumns and changeSeries loses it.
    r.schemaColumns.push_back(d.key);
    if (d.change) {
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
  // Nothing is padded yet, so both sizes agree here; packing replaces returnedBytes with the size
  // of the padded buffer.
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
  // Rounds up to a multiple of a: 12 becomes 16 for a = 8, and 16 stays 16. A change to the order
  // or padding here has to be made in the packing too, or the reserved size no longer fits.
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

// Lays the columns into one buffer and records where each one starts. `room` is an allocation to
// reuse: its contents are dropped and its capacity is kept.
Kf2PackedColumnarRecord pack_kf2_columnar_record(const Kf2ColumnarRecord& record, Bytes room) {
  Kf2PackedColumnarRecord p;
  Bytes& out = p.packedBytes;
  out = std::move(room);
  out.clear();
  // Sized once: growing by doubling would copy and fault in the block again and again.
  if (const std::size_t size = packed_columnar_size(record); out.capacity() < size) {
    out.reserve(size);
    // The advice is given before the first append touches the newly reserved pages.
    advise_huge_pages(out.data(), out.capacity());
  }
  auto pad = [&](std::size_t n) {
    // Padding is written as zeros and counted from the start of the buffer: at size 20, pad(8)
    // adds 4 bytes.
    if (out.size() % n != 0) out.resize(out.size() + (n - out.size() % n), 0);
  };
  auto append = [&](const Bytes& b) {
    // The range is taken before the insert, while out.size() is still the start of the new column.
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
  // This size includes the padding, while payloadBytes stays the plain sum of the columns.
  p.bytes.returnedBytes = out.size();
  p.openPrep = record.openPrep;
  return p;
}

namespace {

// A block's bytes decoded (or copied) into `to`, which holds its raw size, with the checks a read
// through the file's cache makes; false when they fail.
bool decode_block_into(const Kf2V4File& file, const Kf2V4BlockDescriptor& b, std::uint8_t* to) {
  const ByteSpan bytes = file.file_bytes();
  // Written as a subtraction so that a huge offset plus length cannot wrap; the first test ensures
  // that the difference does not go below zero.
  if (b.offset > bytes.size() || b.storedBytes > bytes.size() - b.offset) return false;
  const ByteSpan stored = bytes.subspan(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.storedBytes));
  // The checksum covers the stored form, including the padding of a raw block, and is compared
  // before anything is written to `to`.
  if (crc32c(stored) != b.checksumCrc32c) return false;
  if (b.codec == Kf2V4Codec::raw) {
    // A raw block may be stored longer than its content because of padding, so only a shorter one
    // fails, and just rawBytes are copied.
    if (b.rawBytes > b.storedBytes) return false;
    if (b.rawBytes != 0) std::memcpy(to, stored.data(), static_cast<std::size_t>(b.rawBytes));
    return true;
  }
  if (b.codec != Kf2V4Codec::lz4 || b.rawBytes > kKf2V4MaxBlockRawBytes) return false;
  const auto raw = static_cast<std::size_t>(b.rawBytes);
  // The decoder runs only if the size check passes, and its output span is exactly the space
  // planned for this block.
  return check_lz4_decoded_size(stored, raw).ok() && lz4_decompress_into(stored, std::span<std::uint8_t>(to, raw)).ok();
}

}  // namespace

// Plans a place for each column from the directory, then allocates, decodes and fills in the
// change timestamps. An empty result carries no reason, and `room` is used up by then as it is
// passed by value.
std::optional<Kf2PackedColumnarRecord> pack_kf2_v4_file(const Kf2V4File& file, Bytes room, Executor& executor) {
  if (file.rowCount > kColumnarMaxRows || file.sourceKeys.size() < 3) return std::nullopt;
  const auto rows = static_cast<std::uint32_t>(file.rowCount);
  // Places do not overlap, because n only moves forward; that is what lets the parts write to one
  // buffer without a lock.
  struct Placed {
    const Kf2V4BlockDescriptor* block;
    std::size_t at;
  };
  std::vector<Placed> placed;
  std::size_t n = 0;
  auto pad = [&](std::size_t a) { n = (n + a - 1) / a * a; };
  auto place = [&](const Kf2V4BlockDescriptor* b) {
    Kf2PackedRange range{n, b->rawBytes};
    placed.push_back({b, n});
    n += static_cast<std::size_t>(b->rawBytes);
    return range;
  };
  auto values_block = [&](const std::string& key) -> const Kf2V4BlockDescriptor* {
    const Kf2V4SourceDescriptor* s = file.find_source(key);
    return s == nullptr ? nullptr : file.find_block(s->valuesBlockId);
  };
  // Sizes first, from the directory: more than the file could plausibly decode to goes the general way.
  std::uint64_t claimed = 0;
  for (const Kf2V4BlockDescriptor& b : file.blocks) claimed = saturating_add_u64(claimed, b.rawBytes);
  // A 1 MiB file may claim up to 16 MiB of raw bytes. The saturating sum keeps huge claims from
  // wrapping below the limit, and the test comes before the allocation they would size.
  if (claimed > 16 * static_cast<std::uint64_t>(file.file_bytes().size())) return std::nullopt;

  Kf2PackedColumnarRecord p;
  const Kf2V4BlockDescriptor* core[3] = {values_block(file.sourceKeys[0]), values_block(file.sourceKeys[1]),
                                         values_block(file.sourceKeys[2])};
  for (const Kf2V4BlockDescriptor* b : core) {
    // The core columns are looked up as 8 bytes per row, so another scalar type is left to the
    // other route.
    if (b == nullptr || b->scalarType != Kf2V4ScalarType::f64_le) return std::nullopt;
  }
  p.ts = place(core[0]);
  pad(8);
  p.lat = place(core[1]);
  pad(8);
  p.lon = place(core[2]);
  // The timestamps of a change series have no block of their own: their space is reserved at ts_at
  // and filled after decoding.
  struct Change {
    const Kf2V4BlockDescriptor* indexes;
    std::size_t ts_at;
  };
  std::vector<Change> changes;
  std::vector<std::size_t> change_sources;
  // This pass places the dense columns and only notes the change sources, which follow in a second
  // pass. That gives the column order of pack_kf2_columnar_record, while schemaColumns keeps
  // directory order.
  for (std::size_t i = 3; i < file.sourceKeys.size(); ++i) {
    const std::string& key = file.sourceKeys[i];
    const Kf2V4SourceDescriptor* s = file.find_source(key);
    const Kf2V4BlockDescriptor* values = values_block(key);
    // Values other than f32 end this route, whereas decode_kf2_v4_core_series copies their bytes
    // unchanged.
    if (s == nullptr || values == nullptr || values->scalarType != Kf2V4ScalarType::f32_le) return std::nullopt;
    p.schemaColumns.push_back(key);
    const bool change = s->storageMode == Kf2V4StorageMode::change;
    p.storageModeByKey[key] = change ? "change" : "dense";
    if (change) {
      change_sources.push_back(i);
      continue;
    }
    pad(4);
    p.valueColumns.push_back({key, "float32", place(values), rows});
  }
  for (const std::size_t i : change_sources) {
    const std::string& key = file.sourceKeys[i];
    // The first pass has already found this source and its values block, so neither lookup gives
    // null here.
    const Kf2V4SourceDescriptor* s = file.find_source(key);
    const Kf2V4BlockDescriptor* indexes = s->hasIndexesBlock ? file.find_block(s->indexesBlockId) : nullptr;
    if (indexes == nullptr || indexes->rawBytes % 4 != 0 || core[0]->rawBytes % 8 != 0) return std::nullopt;
    p.changeBasedKeys.push_back(key);
    Kf2PackedChangeSeries series;
    series.key = key;
    pad(4);
    series.idxBytes = place(indexes);
    pad(8);
    // One 8-byte timestamp is reserved for each 4-byte index: 12 index bytes hold 3 indexes and
    // reserve 24 bytes.
    series.tsBytes = {n, indexes->rawBytes / 4 * 8};
    // Pushed together with p.changeSeries, so entry c of both lists describes the same source in
    // the fill loop below.
    changes.push_back({indexes, n});
    n += static_cast<std::size_t>(series.tsBytes.byteLength);
    pad(4);
    series.valBytes = place(values_block(key));
    series.length = rows;
    p.changeSeries.push_back(std::move(series));
  }

  Bytes& out = p.packedBytes;
  out = std::move(room);
  out.clear();
  if (out.capacity() < n) {
    out.reserve(n);
    advise_huge_pages(out.data(), out.capacity());
  }
  // Fresh pages are the larger part of the work (a huge page may first have to be put together): they
  // are faulted in by the parts, a stripe of whole huge pages each, before the block is sized.
  const std::size_t parts = parts_worth(executor, 3, placed.size());
  // Rounded up to whole huge pages so that two parts do not fault in the same one. With n of five
  // huge pages and two parts, the stripe is three pages: part 0 takes three and part 1 the other
  // two.
  const std::size_t stripe = (n / parts + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  run_parts(executor, parts, [&](std::size_t part) {
    // The clamp gives an empty range to a part whose stripe would start past the end.
    const std::size_t from = std::min(n, part * stripe);
    prefault_for_writing(out.data() + from, std::min(n, from + stripe) - from);
  });
  // The buffer gets its size before the parts write through its pointer; the capacity already
  // suffices, so the pointer does not move.
  out.resize(n);
  // The blocks decode into their own places: a share of the blocks for each part.
  std::vector<char> decoded(parts, 1);
  run_parts(executor, parts, [&](std::size_t part) {
    // Blocks are dealt out in turn: with 3 parts and 8 blocks, part 0 takes 0, 3, 6, part 1 takes
    // 1, 4, 7 and part 2 takes 2, 5.
    for (std::size_t k = part; k < placed.size(); k += parts) {
      // Each part writes only its own flag. The flags are char because vector<bool> packs
      // neighbours into shared words, which parallel writes would race on.
      if (!decode_block_into(file, *placed[k].block, out.data() + placed[k].at)) decoded[part] = 0;
    }
  });
  if (std::find(decoded.begin(), decoded.end(), 0) != decoded.end()) return std::nullopt;
  // The timestamps of change rows, from the decoded timestamps.
  const std::uint8_t* ts = out.data() + p.ts.offset;
  const std::size_t ts_rows = static_cast<std::size_t>(p.ts.byteLength / 8);
  for (std::size_t c = 0; c < changes.size(); ++c) {
    const std::uint8_t* idx = out.data() + p.changeSeries[c].idxBytes.offset;
    std::uint8_t* to = out.data() + changes[c].ts_at;
    const std::size_t count = static_cast<std::size_t>(changes[c].indexes->rawBytes / 4);
    for (std::size_t i = 0; i < count; ++i) {
      const auto index = static_cast<std::int32_t>(load_u32_le(idx + 4 * i));
      // The same limits as in change_series, but without a message.
      if (index < 0 || static_cast<std::size_t>(index) >= ts_rows) return std::nullopt;
      std::memcpy(to + 8 * i, ts + 8 * static_cast<std::size_t>(index), 8);
    }
  }
  auto meta = decode_kf2_v4_metadata(file);
  if (!meta) return std::nullopt;
  p.meta = std::move(*meta);
  p.candidateKeys = p.changeBasedKeys;
  p.parseMode = "kf2-v4-columnar";
  p.rowCount = rows;
  // Adds up the column ranges without padding, as total_column_bytes does for a record, so both
  // routes report the same payload for the same columns.
  std::uint64_t payload = 0;
  for (const Kf2PackedRange& r : {p.ts, p.lat, p.lon}) payload = saturating_add_u64(payload, r.byteLength);
  for (const Kf2PackedValueColumn& c : p.valueColumns) payload = saturating_add_u64(payload, c.bytes.byteLength);
  for (const Kf2PackedChangeSeries& c : p.changeSeries) {
    payload = saturating_add_u64(payload, c.idxBytes.byteLength);
    payload = saturating_add_u64(payload, c.tsBytes.byteLength);
    payload = saturating_add_u64(payload, c.valBytes.byteLength);
  }
  p.bytes.fileBytes = file.bytes->size();
  p.bytes.payloadBytes = payload;
  p.bytes.returnedBytes = out.size();
  return p;
}

// The copy shares the file bytes through the same pointer but gets caches of its own, so what the
// original has decoded or verified does not carry over.
Result<Kf2V4File> clone_kf2_v4_file(const Kf2V4File& file) {
  std::uint64_t budget = 0;
  {
    // The budget belongs to the cache state and is read under its lock, which is released before
    // the rest is copied.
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
  // One flag per block, so this has to come after the blocks are copied.
  copy.caches->verifiedRaw.assign(copy.blocks.size(), false);
  return copy;
}

std::string kf2_v4_content_digest_hex(const Kf2V4File& file) { return hex_lower(file.logicalContentDigest); }

}  // namespace bw::core

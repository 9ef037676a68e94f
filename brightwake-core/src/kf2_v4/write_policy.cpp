// Source preparation and codec choice of the version 4 writer.
#include "brightwake/core/kf2_v4/write_policy.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/lz4.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Blocks below this size are not worth compressing under the speed-first preset.
constexpr std::uint64_t kSpeedFirstMinimumBlockBytes = 65'536;
// Read by decide_block_codec: at 10 percent, a block of 100,000 bytes is stored compressed when
// the result is at most 89,999 bytes.
constexpr std::uint8_t kSpeedFirstMinimumSavingsPercent = 10;
// plan_file compares this with the raw bytes of a change source's value and index blocks together.
// Each change takes 8 bytes, so a source with 8,192 changes (65,536 bytes) is still stored raw.
constexpr std::uint64_t kSmallChangeRawBytes = 65'536;
constexpr std::int64_t kMaxChangeIndex = 2'147'483'647;

// The raw view is taken after the bytes have moved into the block, so that it refers to the buffer
// the block itself holds.
Kf2V4WriteBlock owned_block(Bytes bytes, std::uint64_t count, Kf2V4BlockRole role, Kf2V4ScalarType type) {
  Kf2V4WriteBlock b;
  b.owned = std::move(bytes);
  b.raw = b.owned;
  b.logicalCount = count;
  b.role = role;
  b.scalarType = type;
  return b;
}

// The values go in as block 0 and the indexes as block 1. build_kf2_v4_sources fills in the two
// views by these positions, so the order here must not change without it.
Kf2V4WriteSource change_source(std::string key, std::uint64_t row_count, Bytes indexes, Bytes values,
                               std::uint64_t stored, bool adaptive) {
  Kf2V4WriteSource s;
  s.key = std::move(key);
  s.rowCount = row_count;
  s.storedCount = stored;
  s.storageMode = Kf2V4StorageMode::change;
  s.scalarType = Kf2V4ScalarType::f32_le;
  s.adaptiveConversion = adaptive;
  s.blocks.push_back(owned_block(std::move(values), stored, Kf2V4BlockRole::values, Kf2V4ScalarType::f32_le));
  s.blocks.push_back(owned_block(std::move(indexes), stored, Kf2V4BlockRole::indexes, Kf2V4ScalarType::i32_le));
  return s;
}

// Records row 0 and every row whose 32-bit pattern differs from the last recorded one; applies only
// when fewer than half of the rows start a new value.
Result<std::optional<Kf2V4WriteSource>> try_adaptive_change(const std::string& key, const Bytes& bytes,
                                                            std::uint64_t row_count) {
  // Counted first, so a column that stays dense costs one read and no allocation.
  const auto word = [&bytes](std::uint64_t row) { return load_u32_le(bytes.data() + 4 * row); };
  // A row starts a value when its pattern differs from the row before. Counted without branches in
  // runs, the half-of-the-rows limit checked after each run: the count only grows, so the answer is
  // the one a check at every row gives.
  constexpr std::uint32_t kRun = 4096;
  // Row numbers are stored as i32, so starts are counted in rows 0 to 2,147,483,647. The rows
  // beyond are checked separately below.
  const std::uint64_t indexable = std::min<std::uint64_t>(row_count, std::uint64_t{kMaxChangeIndex} + 1);
  std::uint64_t recorded = row_count != 0 ? 1 : 0;
  // A recorded row costs 8 bytes (index and value) against 4 bytes for each dense row. For 100
  // rows, 49 starts give 392 < 400 and convert, while 50 give 400 and stay dense. An empty column
  // leaves here too, since 0 >= 0.
  if (8 * recorded >= bytes.size()) return std::optional<Kf2V4WriteSource>();
  for (std::uint64_t start = 1; start < indexable; start += kRun) {
    const std::uint64_t end = std::min(indexable, start + kRun);
    std::uint64_t starts = 0;
    if (end - start == kRun) {
      // A whole run has a fixed count, which the compiler vectorises.
      const std::uint8_t* first = bytes.data() + 4 * start;
      std::uint32_t run_starts = 0;
      for (std::uint32_t k = 0; k < kRun; ++k) {
        // At k = 0 this reads the row before the run. That row exists because the first run starts
        // at row 1.
        run_starts += load_u32_le(first + 4 * k) != load_u32_le(first + 4 * k - 4) ? 1u : 0u;
      }
      starts = run_starts;
    } else {
      for (std::uint64_t row = start; row < end; ++row) starts += word(row) != word(row - 1) ? 1 : 0;
    }
    recorded += starts;
    if (8 * recorded >= bytes.size()) return std::optional<Kf2V4WriteSource>();
  }
  // Rows past the i32 index range may only repeat the last value.
  for (std::uint64_t row = std::max<std::uint64_t>(indexable, 1); row < row_count; ++row) {
    // No index could name a start out here. Dropping it would change the column, so the conversion
    // fails instead.
    if (word(row) != word(row - 1)) return fail("KF2 v4 change index exceeds i32.");
  }
  // The count above is exact, and both loops below stop on it rather than on the column's end, so
  // they must find starts by the same comparison the count used.
  Bytes indexes(4 * recorded);
  Bytes values(4 * recorded);
  const std::uint8_t* column = bytes.data();
  std::uint8_t* index_out = indexes.data();
  std::uint8_t* value_out = values.data();
  std::uint64_t n = 0;
  // Fewer than one start in eight rows takes the skipping loop: of 800 rows, 99 starts go there
  // and 100 go to the loop without branches.
  if (8 * recorded < row_count) {
    // Sparse starts (a value held over many rows): two rows that both repeat the row before are one
    // 64-bit comparison, so held stretches pass two rows at a time. While a start is still to be
    // recorded it lies ahead, so neither loop passes it or reads past the column.
    store_u32_le(index_out, 0);
    store_u32_le(value_out, load_u32_le(column));
    n = 1;
    std::uint64_t row = 1;
    while (n < recorded) {
      while (row + 1 < row_count && load_u64_le(column + 4 * row) == load_u64_le(column + 4 * row - 4)) row += 2;
      const std::uint32_t pattern = load_u32_le(column + 4 * row);
      // The pair comparison stops when either of its two rows starts a value, so this row may
      // still be a repeat. In a column beginning A A B, the stop at row 1 finds A again, the step
      // below moves to row 2, and B is recorded with index 2.
      if (pattern != load_u32_le(column + 4 * row - 4)) {
        store_u32_le(index_out + 4 * n, static_cast<std::uint32_t>(row));
        store_u32_le(value_out + 4 * n, pattern);
        ++n;
      }
      ++row;
    }
  } else {
    // Without a branch per row: every row writes its place and pattern at the next free slot and a
    // start moves the slot on, so each slot's last write is its start's. The loop ends at the last start.
    std::uint32_t last = 0;
    // With A A B B B two starts are recorded. Row 0 fills slot 0, row 1 writes (1, A) to slot 1
    // without moving on, and row 2 overwrites it with (2, B) and ends the loop. Since n stays
    // below recorded inside the loop, no write passes the end of either buffer.
    for (std::uint64_t row = 0; n < recorded; ++row) {
      const std::uint32_t pattern = load_u32_le(column + 4 * row);
      store_u32_le(index_out + 4 * n, static_cast<std::uint32_t>(row));
      store_u32_le(value_out + 4 * n, pattern);
      // Row 0 is counted by its place, because its pattern may be 0, the value `last` begins with.
      n += row == 0 || pattern != last ? 1 : 0;
      last = pattern;
    }
  }
  return std::optional<Kf2V4WriteSource>(
      change_source(key, row_count, std::move(indexes), std::move(values), recorded, true));
}

// The reader refuses a file whose value source repeats a core key, so the writer refuses it first.
std::string core_collision(const std::string& key) {
  return "KF2 v4 value source " + key + " collides with a core source.";
}

}  // namespace

// An exact comparison, so callers pass the key through normalize_kf2_v4_source_key first.
bool is_kf2_v4_core_source_key(std::string_view key) {
  return key == "timestamp" || key == "latitude" || key == "longitude";
}

const json::RecordSpec& Kf2V4WritePolicy::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2V4WritePolicy", {
      field("schema", &Kf2V4WritePolicy::schema),
      field("id", &Kf2V4WritePolicy::id),
      field("compressedCodec", &Kf2V4WritePolicy::compressedCodec),
      field("startupRawKeys", &Kf2V4WritePolicy::startupRawKeys),
      field("minimumBlockBytes", &Kf2V4WritePolicy::minimumBlockBytes).usize(),
      field("minimumSavingsPercent", &Kf2V4WritePolicy::minimumSavingsPercent),
      field("smallChangeRawBytes", &Kf2V4WritePolicy::smallChangeRawBytes).usize(),
      field("adaptiveDenseChange", &Kf2V4WritePolicy::adaptiveDenseChange),
      field("decodedCacheBudgetBytes", &Kf2V4WritePolicy::decodedCacheBudgetBytes).usize(),
  });
  return record_spec;
}

// Sorted and freed of repeats because is_open_critical_key looks keys up by binary search, which
// gives wrong answers on an unsorted list.
Result<Kf2V4WritePolicy> kf2_v4_write_policy_from_value(json::Value value) {
  auto policy = json::read_contract_from_value<Kf2V4WritePolicy>(std::move(value));
  if (!policy) return policy;
  std::vector<std::string>& keys = policy->startupRawKeys;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return policy;
}

Kf2V4WritePolicy default_kf2_v4_write_policy(Kf2V4Codec codec) {
  Kf2V4WritePolicy p;
  p.id = "speed-first";
  p.compressedCodec = codec;
  p.minimumBlockBytes = kSpeedFirstMinimumBlockBytes;
  p.minimumSavingsPercent = kSpeedFirstMinimumSavingsPercent;
  p.smallChangeRawBytes = kSmallChangeRawBytes;
  p.adaptiveDenseChange = true;
  p.decodedCacheBudgetBytes = kKf2V4DecodeAllBudget;
  return p;
}

// The raw codec alone makes decide_block_codec keep each block raw, before the size and savings
// limits are looked at. With adaptive conversion off, value columns stay dense as well.
Kf2V4WritePolicy raw_all_kf2_v4_write_policy() {
  Kf2V4WritePolicy p;
  p.id = "raw-all";
  p.compressedCodec = Kf2V4Codec::raw;
  p.minimumBlockBytes = UINT64_MAX;
  p.minimumSavingsPercent = 100;
  p.smallChangeRawBytes = kSmallChangeRawBytes;
  p.adaptiveDenseChange = false;
  p.decodedCacheBudgetBytes = kKf2V4DecodeAllBudget;
  return p;
}

// Folds the letters A to Z only, whatever the locale, and leaves other bytes as they are. The
// result can be empty, which build_kf2_v4_sources refuses.
std::string normalize_kf2_v4_source_key(std::string_view key) {
  std::string out(trim(key));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The block only views `bytes`, so the caller must keep them alive and unmoved for as long as the
// source is used.
Result<Kf2V4WriteSource> dense_source_from_bytes(std::string key, Kf2V4ScalarType type, std::uint64_t row_count,
                                                  ByteSpan bytes) {
  const std::uint64_t width = scalar_width(type);
  // The division comes first so that the product cannot wrap round to a matching length. 100 rows
  // of an 8-byte type need exactly 800 bytes.
  if (row_count > UINT64_MAX / width || bytes.size() != row_count * width) {
    return fail("KF2 v4 dense source " + key + " byte length mismatch.");
  }
  Kf2V4WriteSource s;
  s.key = std::move(key);
  s.rowCount = row_count;
  s.storedCount = row_count;
  s.storageMode = Kf2V4StorageMode::dense;
  s.scalarType = type;
  Kf2V4WriteBlock block;
  block.raw = bytes;
  block.logicalCount = row_count;
  block.role = Kf2V4BlockRole::values;
  block.scalarType = type;
  s.blocks.push_back(std::move(block));
  return s;
}

// Dense sources and the record's own change series view the record's bytes, so the record must
// outlive the result. Converted columns own their buffers.
Result<std::vector<Kf2V4WriteSource>> build_kf2_v4_sources(const Kf2ColumnarRecord& record, bool adaptive_dense_change) {
  const std::uint64_t rows = record.rowCount;
  std::map<std::string, const Kf2ValueColumnBytes*> dense;
  for (const Kf2ValueColumnBytes& c : record.valueColumns) {
    std::string key = normalize_kf2_v4_source_key(c.key);
    // Tested after normalising, so two columns whose names differ only in letter case count as
    // duplicates.
    if (key.empty() || dense.count(key) != 0) return fail("KF2 v4 duplicate or empty dense source " + key + ".");
    if (is_kf2_v4_core_source_key(key)) return fail(core_collision(key));
    dense.emplace(std::move(key), &c);
  }
  std::map<std::string, const Kf2ChangeSeriesBytes*> changes;
  for (const Kf2ChangeSeriesBytes& c : record.changeSeries) {
    std::string key = normalize_kf2_v4_source_key(c.key);
    // Dense and change sources share one set of keys, so a key may not appear in both.
    if (key.empty() || changes.count(key) != 0 || dense.count(key) != 0) {
      return fail("KF2 v4 duplicate or empty change source " + key + ".");
    }
    if (is_kf2_v4_core_source_key(key)) return fail(core_collision(key));
    changes.emplace(std::move(key), &c);
  }
  std::vector<Kf2V4WriteSource> sources;
  sources.reserve(3 + dense.size() + changes.size());
  const std::pair<const char*, const Bytes*> core[3] = {{"timestamp", &record.coreColumns.ts},
                                                        {"latitude", &record.coreColumns.lat},
                                                        {"longitude", &record.coreColumns.lon}};
  // These three must come first and in this order: plan_file and write_sealed treat the sources at
  // positions 0 to 2 as the core ones.
  for (const auto& [key, bytes] : core) {
    auto s = dense_source_from_bytes(key, Kf2V4ScalarType::f64_le, rows, ByteSpan(*bytes));
    if (!s) return s.failure();
    sources.push_back(std::move(*s));
  }
  for (const auto& [key, column] : dense) {
    // try_adaptive_change reads `rows` words without checking the length, so only a column of
    // exactly that size reaches it. Others fall through to dense_source_from_bytes, which reports
    // the mismatch.
    if (adaptive_dense_change && column->bytes.size() == rows * 4) {
      auto converted = try_adaptive_change(key, column->bytes, rows);
      if (!converted) return converted.failure();
      // An empty result is no error: the column did not shrink enough and is written dense below.
      if (*converted) {
        sources.push_back(std::move(**converted));
        continue;
      }
    }
    auto s = dense_source_from_bytes(key, Kf2V4ScalarType::f32_le, rows, ByteSpan(column->bytes));
    if (!s) return s.failure();
    sources.push_back(std::move(*s));
  }
  for (const auto& [key, series] : changes) {
    // Only whole pairs count: 12 value bytes with 8 index bytes give two changes, and the rest is
    // left out.
    const std::size_t n = std::min(series->valBytes.size() / 4, series->idxBytes.size() / 4);
    std::int64_t previous = -1;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t index = static_cast<std::int32_t>(load_u32_le(series->idxBytes.data() + 4 * i));
      // Starting `previous` at -1 lets the first index be row 0 but does not require it. Indexes
      // 0, 5, 5 fail at the repeat, and a word with its top bit set reads as negative and fails
      // too.
      if (index < 0 || static_cast<std::uint64_t>(index) >= rows || index <= previous) {
        return fail("KF2 v4 change indexes are not strictly increasing/in-range.");
      }
      previous = index;
    }
    // Built with empty buffers, then pointed at the record's bytes, so that a given series is not
    // copied.
    Kf2V4WriteSource s = change_source(key, rows, Bytes(), Bytes(), n, false);
    s.blocks[0].raw = ByteSpan(series->valBytes).first(4 * n);
    s.blocks[1].raw = ByteSpan(series->idxBytes).first(4 * n);
    sources.push_back(std::move(s));
  }
  // Core sources stay in front; the rest ordered by key bytes.
  std::sort(sources.begin() + 3, sources.end(),
            [](const Kf2V4WriteSource& a, const Kf2V4WriteSource& b) { return a.key < b.key; });
  return sources;
}

// `startup_raw_keys` must be sorted, as kf2_v4_write_policy_from_value leaves it.
bool is_open_critical_key(const std::vector<std::string>& startup_raw_keys, std::string_view key, bool core_key) {
  if (core_key) return true;
  std::string lowered(key);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::binary_search(startup_raw_keys.begin(), startup_raw_keys.end(), lowered);
}

// The cheap reasons to stay raw are tested first, so compression runs only where its result may be
// used. A raw choice leaves `stored` empty, and plan_file then takes the bytes from the block
// itself.
Kf2V4CodecChoice decide_block_codec(ByteSpan raw, const Kf2V4WritePolicy& policy, bool open_critical_or_small_change) {
  if (open_critical_or_small_change) return {Kf2V4Codec::raw, {}, "open-critical-or-small-change"};
  if (policy.compressedCodec == Kf2V4Codec::raw) return {Kf2V4Codec::raw, {}, "raw-profile"};
  if (raw.size() < policy.minimumBlockBytes) return {Kf2V4Codec::raw, {}, "below-compression-threshold"};
  Bytes compressed = lz4_compress(raw);
  const std::uint64_t n = raw.size();
  const std::uint64_t percent = policy.minimumSavingsPercent;
  const std::uint64_t product = saturating_mul_u64(n, percent);
  // The saving must exceed the percentage, rounded down. For 65,536 bytes at 10 percent that is
  // 6,553, so 58,982 compressed bytes pass (58,982 + 6,553 = 65,535) and 58,983 stay raw.
  if (compressed.size() < n && compressed.size() + product / 100 < n) {
    return {Kf2V4Codec::lz4, std::move(compressed), "cold-block-compressed"};
  }
  return {Kf2V4Codec::raw, {}, "insufficient-savings"};
}

// For callers that need the stored bytes in hand: a raw choice gets a full copy of the block,
// which decide_block_codec avoids.
Kf2V4CodecChoice choose_block_codec(ByteSpan raw, const Kf2V4WritePolicy& policy, bool open_critical_or_small_change) {
  Kf2V4CodecChoice choice = decide_block_codec(raw, policy, open_critical_or_small_change);
  if (choice.codec == Kf2V4Codec::raw) choice.stored.assign(raw.begin(), raw.end());
  return choice;
}

// Undoes try_adaptive_change: each value fills the rows from its index up to the next one, and the
// last runs to the end. Indexes 0 and 3 with values A and B over 5 rows give A A A B B.
Result<Bytes> expand_dense_adaptive_source(ByteSpan index_bytes, ByteSpan value_bytes, std::uint64_t row_count) {
  if (index_bytes.size() != value_bytes.size() || index_bytes.size() % 4 != 0) {
    return fail("KF2 v4 change expansion length mismatch.");
  }
  const std::size_t n = index_bytes.size() / 4;
  // Rows before the first index would have no value, so it must be 0. The test for n comes first
  // because an empty input has no word to read.
  if (n == 0 || load_u32_le(index_bytes.data()) != 0) return fail("KF2 v4 dense-adaptive source must begin at row zero.");
  if (row_count > UINT64_MAX / 4) return fail("KF2 v4 change expansion index is out of range.");
  Bytes out(static_cast<std::size_t>(row_count * 4), 0);
  // The check above keeps row_count below 2^62, so the signed value cannot turn negative.
  const auto rows = static_cast<std::int64_t>(row_count);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t g = static_cast<std::int32_t>(load_u32_le(index_bytes.data() + 4 * i));
    if (g < 0) return fail("KF2 v4 change expansion index is negative.");
    if (g >= rows) return fail("KF2 v4 change expansion index is out of range.");
    std::int64_t h = rows;
    if (i + 1 < n) {
      h = static_cast<std::int32_t>(load_u32_le(index_bytes.data() + 4 * (i + 1)));
      if (h < 0) return fail("KF2 v4 change expansion index is negative.");
      if (h >= rows) return fail("KF2 v4 change expansion index is out of range.");
    }
    // Equal or falling indexes are refused before this value is written, so each value covers at
    // least one row.
    if (g >= h) return fail("KF2 v4 change expansion indexes are not increasing.");
    const std::uint8_t* v = value_bytes.data() + 4 * i;
    // Copied as bytes, never as a float, so that each 32-bit pattern, NaNs included, comes back
    // exactly.
    for (std::int64_t row = g; row < h; ++row) std::memcpy(out.data() + 4 * row, v, 4);
  }
  return out;
}

}  // namespace bw::core

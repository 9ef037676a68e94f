// Saved-log open frames and packed columnar opens of cache entries.
#include "app/kf2/cache/open_preparation.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "brightwake/core/imports/saved_log_open.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::app {

// Serves two kinds of open for a cache entry, both of which read the stored file and unwrap it
// first. One returns a binary frame of a length, a JSON document and the prepared bytes. The other
// returns a payload whose columns lie in one packed block and are addressed by byte ranges, with
// timings and an open summary beside it. For that one, decode_entry_columns picks between packing
// a version 4 file directly and decoding it into a record, and the later steps branch on which of
// the two it filled. Work that can overlap is split into parts on the Executor, each part writing
// its own variables.
const json::RecordSpec& SavedLogOpenPreparation::json_record() {
  using json::field;
  using D = SavedLogOpenPreparation;
  static const json::RecordSpec record_spec("SavedLogOpenPreparation", {
      field("contractName", &D::contractName),
      field("contractVersion", &D::contractVersion),
      field("diagnostics", &D::diagnostics),
      field("meta", &D::meta),
      field("summary", &D::summary),
  });
  return record_spec;
}

// Offsets count from the start of packedBytes, so a range means nothing apart from the block it
// came with.
const json::RecordSpec& Kf2ByteRange::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2ByteRange", {
      field("offset", &Kf2ByteRange::offset),
      field("byteLength", &Kf2ByteRange::byteLength),
  });
  return record_spec;
}

const json::RecordSpec& Kf2CoreColumnRanges::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2CoreColumnRanges", {
      field("ts", &Kf2CoreColumnRanges::ts),
      field("lat", &Kf2CoreColumnRanges::lat),
      field("lon", &Kf2CoreColumnRanges::lon),
  });
  return record_spec;
}

const json::RecordSpec& Kf2ValueColumnRange::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2ValueColumnRange", {
      field("key", &Kf2ValueColumnRange::key),
      field("type", &Kf2ValueColumnRange::type),
      field("bytes", &Kf2ValueColumnRange::bytes),
      field("length", &Kf2ValueColumnRange::length),
  });
  return record_spec;
}

const json::RecordSpec& Kf2ChangeSeriesRange::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2ChangeSeriesRange", {
      field("key", &Kf2ChangeSeriesRange::key),
      field("idxBytes", &Kf2ChangeSeriesRange::idxBytes),
      field("tsBytes", &Kf2ChangeSeriesRange::tsBytes),
      field("valBytes", &Kf2ChangeSeriesRange::valBytes),
      field("length", &Kf2ChangeSeriesRange::length),
  });
  return record_spec;
}

const json::RecordSpec& Kf2OpenTimings::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2OpenTimings", {
      field("readMs", &Kf2OpenTimings::readMs),
      field("parseMs", &Kf2OpenTimings::parseMs),
      field("decodeMs", &Kf2OpenTimings::decodeMs),
      field("totalMs", &Kf2OpenTimings::totalMs),
  });
  return record_spec;
}

const json::RecordSpec& Kf2OpenByteCounts::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2OpenByteCounts", {
      field("fileBytes", &Kf2OpenByteCounts::fileBytes),
      field("payloadBytes", &Kf2OpenByteCounts::payloadBytes),
      field("returnedBytes", &Kf2OpenByteCounts::returnedBytes),
  });
  return record_spec;
}

const json::RecordSpec& Kf2ColumnarOpenPayload::json_record() {
  using json::field;
  using P = Kf2ColumnarOpenPayload;
  // openPrep is the one field left out of the JSON when it has no value; the payloads built below
  // set it.
  static const json::RecordSpec record_spec("Kf2ColumnarOpenPayload", {
      field("transportMode", &P::transportMode),
      field("parseMode", &P::parseMode),
      field("rowCount", &P::rowCount),
      field("schemaColumns", &P::schemaColumns),
      field("storageModeByKey", &P::storageModeByKey),
      field("candidateKeys", &P::candidateKeys),
      field("changeBasedKeys", &P::changeBasedKeys),
      field("meta", &P::meta),
      field("coreColumns", &P::coreColumns),
      field("valueColumns", &P::valueColumns),
      field("changeSeries", &P::changeSeries),
      field("packedBytes", &P::packedBytes),
      field("timings", &P::timings),
      field("bytes", &P::bytes),
      field("openPrep", &P::openPrep).omit_when_absent(),
  });
  return record_spec;
}

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds and the remaining nanoseconds are converted apart and then joined: 2,500,000,000
// ns gives 2 + 0.5 seconds, hence 2500 ms.
double ms_between(Clock::time_point from, Clock::time_point to) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  const double ms = (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000;
  // A span that is zero or runs backwards gives 0, so a reported duration is never negative.
  return ms > 0 ? ms : 0.0;
}

double prep_ms_since(Clock::time_point from) { return ms_between(from, Clock::now()); }

Kf2ByteRange range_of(const core::Kf2PackedRange& r) { return {r.offset, r.byteLength}; }

// Room for the packed block of every column of a version 4 file: its blocks as they decode, their
// padding, and the timestamps of change rows. Nothing when the file claims more than it could
// plausibly hold, so a crafted directory costs no memory.
std::uint64_t packed_room_estimate(const core::Kf2V4File& file) {
  constexpr std::uint64_t kMostExpansion = 16;
  std::uint64_t n = 0;
  // Adds 8 bytes a block for padding, so a block of 100 bytes counts as 108. The sum saturates
  // because a wrapped one could come out small and pass the limit at the end.
  for (const core::Kf2V4BlockDescriptor& b : file.blocks) n = saturating_add_u64(n, saturating_add_u64(b.rawBytes, 8));
  for (const auto& [key, source] : file.sources) {
    // A source without an index block, or one whose block id is not found, adds nothing.
    if (const core::Kf2V4BlockDescriptor* idx = source.hasIndexesBlock ? file.find_block(source.indexesBlockId) : nullptr) {
      // An index takes 4 bytes, so twice the index block allows 8 bytes of timestamp for each
      // change: 400 bytes of indexes, or 100 changes, add 800.
      n = saturating_add_u64(n, saturating_add_u64(idx->rawBytes, idx->rawBytes));
    }
  }
  // A file of 1,000 bytes may ask for up to 16,000; at 16,001 the answer is 0, which the caller
  // takes as no reservation.
  return n <= kMostExpansion * file.file_bytes().size() ? n : 0;
}

// The entry's columns: for a whole version 4 log packed straight from its blocks; otherwise (another
// version, a subset of keys, a file the direct packing leaves to the general path) decoded into the
// columnar record, with `room` reserved for the packed block meanwhile and its pages faulted in beside
// the decoding, off the path of the reply.
struct EntryColumns {
  // After a success exactly one of packed and record holds a value. The columnar open relies on
  // this: it tests packed and otherwise dereferences record without a test.
  std::optional<core::Kf2PackedColumnarRecord> packed;
  std::optional<core::Kf2ColumnarRecord> record;
  // Holds capacity but no bytes. It stays without capacity when nothing was estimated or the
  // reservation failed.
  Bytes room;
};

Result<EntryColumns> decode_entry_columns(Bytes plain, const std::optional<std::vector<std::string>>& keys,
                                          Executor& executor) {
  EntryColumns out;
  // Read before the bytes are moved into the version 4 file below, after which plain must not be
  // used.
  auto version = core::read_kf2_file_version(plain);
  if (!version) return version.failure();
  if (*version != 4) {
    auto record = core::decode_kf2_columnar(plain, keys);
    if (!record) return record.failure();
    out.record = std::move(*record);
    return out;
  }
  auto file = core::open_kf2_v4_bytes(std::move(plain), kOpenColumnarCacheBudget);
  if (!file) return file.failure();
  // No list and an empty list both ask for the whole log.
  const bool whole = !keys || keys->empty();
  if (whole) {
    // No value here is not an error: the direct packing has declined this file, and the general
    // decoding below goes on with the same opened file.
    out.packed = core::pack_kf2_v4_file(*file, {}, executor);
    if (out.packed) return out;
  }
  // A subset of keys reserves nothing, since the estimate covers the blocks of the whole file.
  const std::uint64_t estimate = whole ? packed_room_estimate(*file) : 0;
  // An optional, because the Result is made inside a part and carried out through this variable.
  std::optional<Result<core::Kf2ColumnarRecord>> decoded;
  // Part 0 writes only decoded and part 1 only out.room, so they need no lock. The lines after the
  // call rely on both having finished. Without an estimate there is just the decoding.
  run_parts(executor, estimate > 0 ? 2 : 1, [&](std::size_t part) {
    if (part == 0) {
      decoded.emplace(core::decode_kf2_v4_with_positions(*file, keys));
      return;
    }
    try {
      out.room.reserve(static_cast<std::size_t>(estimate));
    } catch (const std::bad_alloc&) {
      return;  // the packing reserves its own
    }
    // Both calls work on the capacity, as the size is still 0. The pages are touched here so that
    // the packing need not wait for them later.
    advise_huge_pages(out.room.data(), out.room.capacity());
    prefault_for_writing(out.room.data(), out.room.capacity());
  });
  // The first star opens the optional, which part 0 has filled; the test is on the Result inside
  // it.
  if (!*decoded) return decoded->failure();
  out.record = std::move(**decoded);
  return out;
}

// What the open summary needs of a packed record: its rows, schema and core columns, and the sizes of
// the rest.
core::Kf2ColumnarRecord core_record_of(const core::Kf2PackedColumnarRecord& packed) {
  core::Kf2ColumnarRecord record;
  record.rowCount = packed.rowCount;
  record.schemaColumns = packed.schemaColumns;
  // Copies the range out, leaving the packed block whole for the payload. The range must lie
  // within packedBytes, as it is not checked here.
  auto column = [&](const core::Kf2PackedRange& r) {
    const auto from = packed.packedBytes.begin() + static_cast<std::ptrdiff_t>(r.offset);
    return Bytes(from, from + static_cast<std::ptrdiff_t>(r.byteLength));
  };
  record.coreColumns.ts = column(packed.ts);
  record.coreColumns.lat = column(packed.lat);
  record.coreColumns.lon = column(packed.lon);
  return record;
}

// Supplies the sizes of the value columns and change series, which core_record_of leaves out of
// its record. With 240 core bytes, 80 dense and 48 in change series, the total is 368.
core::Kf2ColumnarMemory packed_memory(const core::Kf2PackedColumnarRecord& packed) {
  core::Kf2ColumnarMemory memory;
  memory.rowCount = packed.rowCount;
  memory.valueColumns = packed.valueColumns.size();
  memory.changeSeries = packed.changeSeries.size();
  memory.coreBytes = packed.ts.byteLength + packed.lat.byteLength + packed.lon.byteLength;
  for (const core::Kf2PackedValueColumn& c : packed.valueColumns) memory.denseValueBytes += c.bytes.byteLength;
  for (const core::Kf2PackedChangeSeries& c : packed.changeSeries) {
    memory.subsetBytes += c.idxBytes.byteLength + c.tsBytes.byteLength + c.valBytes.byteLength;
  }
  memory.totalTrackedBytes =
      saturating_add_u64(saturating_add_u64(memory.coreBytes, memory.denseValueBytes), memory.subsetBytes);
  return memory;
}

}  // namespace

// Builds the frame in order: read, unwrap, prepare, write the JSON, then join the parts. A failure
// in any step returns before a frame exists.
Result<Bytes> prepare_saved_log_open_blocking(const std::filesystem::path& cache_dir, std::string_view entry_name,
                                              Clock::time_point enqueued) {
  // Taken before the read, so it ends the time in the queue and starts the acquisition, which
  // covers reading and unwrapping.
  const Clock::time_point started = Clock::now();
  auto read = read_kf2_cache_entry_bytes(cache_dir, std::string(entry_name));
  if (!read) return read.failure();
  auto plain = unwrap_compressed_cache_entry(std::move(*read));
  if (!plain) return plain.failure();
  const double acquisition_ms = prep_ms_since(started);

  auto prepared = core::prepare_saved_log_open(*plain);
  if (!prepared) return prepared.failure();
  // The timings and the name can be added only to an object; diagnostics of another kind pass
  // through unchanged. This must come before they are moved into the document.
  if (prepared->diagnostics.is_object()) {
    json::Object& diagnostics = prepared->diagnostics.as_object();
    diagnostics.insert("queueMs", ms_between(enqueued, started));
    diagnostics.insert("acquisitionMs", acquisition_ms);
    diagnostics.insert("cacheEntryName", std::string(entry_name));
  }
  SavedLogOpenPreparation document;
  document.diagnostics = std::move(prepared->diagnostics);
  document.meta = std::move(prepared->meta);
  document.summary = std::move(prepared->summary);
  std::string text;
  text.reserve(128);
  json::write_contract_compact(document, text);
  // The length is stored in 4 bytes, so a text above 4,294,967,295 bytes is refused before the
  // cast could cut it short.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return fail("Saved-log metadata is too large.");

  const Bytes& payload = prepared->bytes;
  // The frame is the text length in 4 little-endian bytes, the text, then the payload without a
  // length of its own, as it runs to the end. A text of 300 bytes and a payload of 1,000 make
  // 1,304 bytes, with the payload starting at 304.
  Bytes frame(4 + text.size() + payload.size());
  store_u32_le(frame.data(), static_cast<std::uint32_t>(text.size()));
  std::memcpy(frame.data() + 4, text.data(), text.size());
  // An empty buffer may have a null data pointer, which memcpy does not allow even for a length of
  // 0.
  if (!payload.empty()) std::memcpy(frame.data() + 4 + text.size(), payload.data(), payload.size());
  return frame;
}

// Checks the name and the file before reading, then unwraps, decodes, and builds the summary and
// the packed block. Each failure returns at its own step, and the payload is filled only once
// nothing more can fail by Result.
Result<Kf2ColumnarOpenPayload> prepare_kf2_cache_entry_open_columnar(
    const std::filesystem::path& cache_dir, std::string_view entry_name,
    const std::optional<std::vector<std::string>>& keep_keys, Executor& executor) {
  const Clock::time_point total_start = Clock::now();
  auto path = kf2_cache_entry_path(cache_dir, entry_name);
  if (!path) return path.failure();
  auto facts = ensure_regular_cache_file(*path);
  if (!facts) return facts.failure();

  Kf2OpenTimings timings;
  Clock::time_point at = Clock::now();
  auto stored = read_whole_file(*path, "Failed to read KF2 cache entry.");
  if (!stored) return stored.failure();
  timings.readMs = prep_ms_since(at);
  // Taken before the buffer is moved away. It is the size as stored, so for a wrapped entry it is
  // the compressed one.
  const std::uint64_t file_bytes = stored->size();

  at = Clock::now();
  auto plain = unwrap_compressed_cache_entry(std::move(*stored));
  if (!plain) return plain.failure();
  // Covers the unwrapping only; reading the log's own structure falls under decodeMs.
  timings.parseMs = prep_ms_since(at);

  at = Clock::now();
  auto columns = decode_entry_columns(std::move(*plain), keep_keys, executor);
  if (!columns) return columns.failure();
  timings.decodeMs = prep_ms_since(at);
  // Ends with the decoding. The time of the open summary is recorded apart, in prep.timings.
  timings.totalMs = prep_ms_since(total_start);

  core::Kf2OpenPrep prep;
  core::Kf2PackedColumnarRecord packed;
  std::uint64_t payload_bytes = 0;
  if (columns->packed) {
    packed = std::move(*columns->packed);
    payload_bytes = packed.bytes.payloadBytes;
    const Clock::time_point from = Clock::now();
    // The reduced record holds only the core columns, so the memory figures are passed beside it
    // instead of being taken from it.
    prep = core::prepare_columnar_open(core_record_of(packed), packed_memory(packed), 0);
    // Overwrites the first timing, so the list must not be empty. The clock started before the
    // arguments were built, so copying the core columns is included.
    prep.timings.front().durationMs = prep_ms_since(from);
  } else {
    core::Kf2ColumnarRecord& record = *columns->record;
    payload_bytes = record.bytes.payloadBytes;
    // Must happen before the parts start, because both then read the record at the same time and
    // neither may change it.
    record.openPrep.reset();
    // The open summary (a walk over the track) and the packing only read the record: two parts.
    run_parts(executor, 2, [&](std::size_t part) {
      if (part == 0) {
        // Hands over the reserved buffer. Only this part touches room and packed, while the other
        // writes only prep.
        packed = core::pack_kf2_columnar_record(record, std::move(columns->room));
        return;
      }
      const Clock::time_point from = Clock::now();
      prep = core::prepare_columnar_open(record, 0);
      prep.timings.front().durationMs = prep_ms_since(from);
    });
  }

  Kf2ColumnarOpenPayload out;
  out.transportMode = std::move(packed.transportMode);
  out.parseMode = std::move(packed.parseMode);
  out.rowCount = packed.rowCount;
  out.schemaColumns = std::move(packed.schemaColumns);
  out.storageModeByKey.insert(packed.storageModeByKey.begin(), packed.storageModeByKey.end());
  out.candidateKeys = std::move(packed.candidateKeys);
  out.changeBasedKeys = std::move(packed.changeBasedKeys);
  out.meta = std::move(packed.meta);
  // Ranges are offsets, not pointers, so they stay true when the block itself is moved further
  // down.
  out.coreColumns = {range_of(packed.ts), range_of(packed.lat), range_of(packed.lon)};
  out.valueColumns.reserve(packed.valueColumns.size());
  for (core::Kf2PackedValueColumn& c : packed.valueColumns) {
    out.valueColumns.push_back({std::move(c.key), std::move(c.type), range_of(c.bytes), c.length});
  }
  out.changeSeries.reserve(packed.changeSeries.size());
  // The page's range record counts a series' changes, where the decoded record counts the log's rows.
  for (core::Kf2PackedChangeSeries& c : packed.changeSeries) {
    // Each index takes 4 bytes, so 48 bytes of indexes mean 12 changes. The cap is applied in 64
    // bits, before the narrowing, so a larger count stops at UINT32_MAX instead of wrapping.
    const auto changes = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.idxBytes.byteLength / 4, UINT32_MAX));
    out.changeSeries.push_back(
        {std::move(c.key), range_of(c.idxBytes), range_of(c.tsBytes), range_of(c.valBytes), changes});
  }
  // The block's size must be read before the next line moves it away. The three values go by
  // position: file, payload, returned bytes.
  out.bytes = {file_bytes, payload_bytes, packed.packedBytes.size()};
  out.packedBytes = std::move(packed.packedBytes);
  out.timings = timings;
  out.openPrep = std::move(prep);
  return out;
}

}  // namespace bw::app

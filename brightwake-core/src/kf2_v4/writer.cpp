// Version 4 writer: sources and codecs chosen, every offset planned, one buffer filled and sealed.
#include "brightwake/core/kf2_v4/writer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/crc32c.h"
#include "brightwake/foundation/large_buffers.h"
#include "kf2_v4/sealing.h"

namespace bw::core {
namespace {

constexpr std::uint8_t kZeroPadding[kKf2V4BlockAlignment] = {};
// Parts that seal a large file: on the FIT import's 31 MB file six parts sealed faster than eight.
constexpr std::size_t kMostSealParts = 6;
// From this size on a file (or its metadata) is sealed by parts: a 4 MB saved log seals in about half
// the time on two.
constexpr std::size_t kPartsSealBytes = std::size_t{1} << 20;

struct PlannedBlock {
  const Kf2V4WriteBlock* block = nullptr;
  const Kf2V4WriteSource* source = nullptr;
  std::uint32_t sourceId = 0;
  Kf2V4CodecChoice choice;
  std::uint64_t storedBytes = 0;
  std::uint64_t offset = 0;
  std::uint32_t crc = 0;

  ByteSpan stored() const { return choice.codec == Kf2V4Codec::raw ? block->raw : ByteSpan(choice.stored); }
};

std::uint64_t round_up(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }

void append_u64(PieceStream& to, std::uint64_t v) {
  std::uint8_t b[8];
  store_u64_le(b, v);
  to.append_copy(ByteSpan(b, 8));
}

void append_u8(PieceStream& to, std::uint8_t v) { to.append_copy(ByteSpan(&v, 1)); }

std::uint8_t code(Kf2V4StorageMode m) { return static_cast<std::uint8_t>(static_cast<std::uint8_t>(m) + 1); }
std::uint8_t code(Kf2V4ScalarType t) { return static_cast<std::uint8_t>(static_cast<std::uint8_t>(t) + 1); }
std::uint8_t code(Kf2V4BlockRole r) { return static_cast<std::uint8_t>(static_cast<std::uint8_t>(r) + 1); }

// Additional sources are held to the rules the reader applies to them.
Status check_additional_sources(std::span<const Kf2V4WriteSource> extra, std::uint64_t rows) {
  for (const Kf2V4WriteSource& s : extra) {
    if (!s.key.starts_with(kKf2V4ReportBufferPrefix) || s.key.size() <= kKf2V4ReportBufferPrefix.size() ||
        s.storageMode != Kf2V4StorageMode::dense || s.rowCount != rows || s.storedCount != rows ||
        s.blocks.size() != 1 || s.blocks[0].raw.size() != rows * scalar_width(s.scalarType) ||
        s.blocks[0].scalarType != s.scalarType || s.blocks[0].role != Kf2V4BlockRole::values) {
      return fail("KF2 v4 additional source " + s.key + " does not meet the report buffer rules.");
    }
  }
  return {};
}

Status check_write_inputs(const Kf2ColumnarRecord& record, const Kf2V4WritePolicy& policy,
                          const Kf2V4Provenance& provenance) {
  if (policy.schema != kKf2V4WritePolicySchema) return fail("Unsupported KF2 v4 policy schema.");
  if (!is_valid_kf2_v4_provenance(provenance)) return fail("Unsupported or malformed KF2 v4 provenance contract.");
  // The reader refuses files without rows or with more rows than the container holds.
  if (record.rowCount == 0) return fail("KF2 v4 writer requires at least one row.");
  if (record.rowCount > kKf2V4MaxRowCount) return fail("KF2 v4 row count exceeds the container limit.");
  return {};
}

Result<Kf2V4EncodeResult> write_sealed(const Kf2ColumnarRecord& record, const json::Value& metadata,
                                       const Kf2V4WritePolicy& policy, const Kf2V4Provenance& provenance,
                                       std::span<const Kf2V4WriteSource> additional_sources,
                                       std::span<const PortableBinaryHeld> held, Executor& executor,
                                       json::Value* lending = nullptr);

}  // namespace

Result<Kf2V4WrittenMetadata> kf2_v4_written_metadata(const Kf2ColumnarRecord& record) {
  if (!record.meta.is_null() && !record.meta.is_object()) return fail("KF2 v4 metadata must be a JSON object.");
  Kf2V4WrittenMetadata out;
  out.meta = record.meta.is_null() ? json::Value(json::Object()) : record.meta;
  // The library lists every saved log by this thumbnail and boat number, so they are derived here,
  // from the columns and metadata actually written, never trusted from the caller.
  const ThumbnailTrack track = simplify_thumbnail_track(record, kLibraryThumbnailPoints);
  out.thumbnail = build_library_thumbnail(track, kLibraryThumbnailPoints, "rebuilt");
  const std::int32_t boat_number = resolve_boat_number_of(out.meta).boatNumber;
  out.meta.as_object().insert("boatNumber", json::Value(static_cast<std::int64_t>(boat_number)));
  apply_thumbnail_metadata(out.meta, out.thumbnail, track.lat_lon);
  return out;
}

Result<Kf2V4EncodeResult> write_kf2_v4(const Kf2ColumnarRecord& record, const Kf2V4WritePolicy& policy,
                                       const Kf2V4Provenance& provenance,
                                       std::span<const Kf2V4WriteSource> additional_sources, Executor& executor) {
  BW_TRY_STATUS(check_write_inputs(record, policy, provenance));
  auto meta = kf2_v4_written_metadata(record);
  if (!meta) return meta.failure();
  auto written = write_sealed(record, meta->meta, policy, provenance, additional_sources, {}, executor);
  if (written) written->thumbnail = std::move(meta->thumbnail);
  return written;
}

Result<Kf2V4EncodeResult> write_kf2_v4_with_metadata(const Kf2ColumnarRecord& record, const json::Value& metadata,
                                                     const Kf2V4WritePolicy& policy, const Kf2V4Provenance& provenance,
                                                     std::span<const Kf2V4WriteSource> additional_sources,
                                                     std::span<const PortableBinaryHeld> held, Executor& executor) {
  BW_TRY_STATUS(check_write_inputs(record, policy, provenance));
  return write_sealed(record, metadata, policy, provenance, additional_sources, held, executor);
}

Result<Kf2V4EncodeResult> write_kf2_v4_lending_metadata(const Kf2ColumnarRecord& record, json::Value& metadata,
                                                        const Kf2V4WritePolicy& policy,
                                                        const Kf2V4Provenance& provenance,
                                                        std::span<const PortableBinaryHeld> held, Executor& executor) {
  BW_TRY_STATUS(check_write_inputs(record, policy, provenance));
  return write_sealed(record, metadata, policy, provenance, {}, held, executor, &metadata);
}

namespace {

// What the footer's logical digest covers: the metadata, then every source's description and blocks.
PieceStream logical_content(std::span<const ByteSpan> metadata, std::uint64_t metadata_bytes,
                            std::span<const Kf2V4WriteSource* const> sources) {
  PieceStream logical;
  append_u64(logical, metadata_bytes);
  for (ByteSpan piece : metadata) logical.append(piece);
  for (const Kf2V4WriteSource* s : sources) {
    append_u64(logical, s->key.size());
    logical.append(ByteSpan(reinterpret_cast<const std::uint8_t*>(s->key.data()), s->key.size()));
    append_u8(logical, code(s->storageMode));
    append_u8(logical, code(s->scalarType));
    append_u64(logical, s->rowCount);
    append_u64(logical, s->storedCount);
    for (const Kf2V4WriteBlock& b : s->blocks) {
      append_u8(logical, code(b.role));
      append_u8(logical, code(b.scalarType));
      append_u64(logical, b.logicalCount);
      append_u64(logical, b.raw.size());
      logical.append(b.raw);
    }
  }
  return logical;
}

// The file planned: its sources in order, every block's codec and place, and the two byte sequences
// that are written and hashed.
struct FilePlan {
  std::vector<Kf2V4WriteSource> built;
  std::vector<Kf2V4WriteSource> carried;
  std::vector<const Kf2V4WriteSource*> sources;
  std::string strings;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keyRanges;
  std::vector<PlannedBlock> planned;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blockIds;
  bool anyLz4 = false;
  bool typedSources = false;
  std::uint64_t blockDirOffset = 0;
  std::uint64_t stringsOffset = 0;
  std::uint64_t metaOffset = 0;
  std::uint64_t provenanceOffset = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t footerOffset = 0;
  std::uint64_t fileLength = 0;
  PieceStream layout;
  PieceStream logical;
};

Status plan_file(FilePlan& plan, const Kf2ColumnarRecord& record, const Kf2V4WritePolicy& policy,
                 std::span<const Kf2V4WriteSource> additional_sources, std::uint64_t M, ByteSpan provenance_bytes) {
  auto built = build_kf2_v4_sources(record, policy.adaptiveDenseChange);
  if (!built) return built.failure();
  plan.built = std::move(*built);
  // Typed report buffers decoded from a file travel in the record and are written back as they were.
  std::vector<Kf2V4WriteSource>& carried = plan.carried;
  carried.reserve(record.typedColumns.size());
  for (const Kf2TypedColumnBytes& c : record.typedColumns) {
    auto s = dense_source_from_bytes(normalize_kf2_v4_source_key(c.key), c.scalarType, record.rowCount, c.bytes);
    if (!s) return s.failure();
    carried.push_back(std::move(*s));
  }
  BW_TRY_STATUS(check_additional_sources(carried, record.rowCount));
  BW_TRY_STATUS(check_additional_sources(additional_sources, record.rowCount));
  plan.typedSources = !carried.empty() || !additional_sources.empty();
  std::vector<const Kf2V4WriteSource*>& sources = plan.sources;
  sources.reserve(plan.built.size() + carried.size() + additional_sources.size());
  for (const Kf2V4WriteSource& s : plan.built) sources.push_back(&s);
  for (const Kf2V4WriteSource& s : carried) sources.push_back(&s);
  for (const Kf2V4WriteSource& s : additional_sources) sources.push_back(&s);
  std::stable_sort(sources.begin() + 3, sources.end(),
                   [](const Kf2V4WriteSource* a, const Kf2V4WriteSource* b) { return a->key < b->key; });
  for (std::size_t i = 4; i < sources.size(); ++i) {
    if (sources[i - 1]->key == sources[i]->key) {
      return fail("KF2 v4 duplicate or empty dense source " + sources[i]->key + ".");
    }
  }
  const std::uint64_t S = sources.size();

  std::string& strings = plan.strings;
  plan.keyRanges.reserve(S);
  std::uint64_t B = 0;
  for (const Kf2V4WriteSource* s : sources) {
    plan.keyRanges.emplace_back(static_cast<std::uint32_t>(strings.size()), static_cast<std::uint32_t>(s->key.size()));
    strings += s->key;
    B += s->blocks.size();
  }

  const std::uint64_t P = provenance_bytes.size();
  plan.blockDirOffset = kKf2V4FirstSectionOffset + kKf2V4EntrySize * S;
  plan.stringsOffset = plan.blockDirOffset + kKf2V4EntrySize * B;
  plan.metaOffset = plan.stringsOffset + strings.size();
  plan.provenanceOffset = plan.metaOffset + M;
  const std::uint64_t prefix_end = plan.provenanceOffset + P;
  if (prefix_end < plan.provenanceOffset || plan.provenanceOffset < plan.metaOffset) {
    return fail("KF2 v4 prefix length overflow.");
  }
  if (prefix_end > UINT64_MAX - kKf2V4DataAlignment) return fail("KF2 v4 alignment overflow.");
  plan.dataOffset = round_up(prefix_end, kKf2V4DataAlignment);

  std::vector<PlannedBlock>& planned = plan.planned;
  planned.reserve(B);
  plan.blockIds.assign(S, {kKf2V4NoBlock, kKf2V4NoBlock});
  std::uint64_t cursor = plan.dataOffset;
  for (std::uint64_t j = 0; j < S; ++j) {
    const Kf2V4WriteSource& s = *sources[j];
    std::uint64_t source_raw = 0;
    for (const Kf2V4WriteBlock& b : s.blocks) source_raw += b.raw.size();
    const bool flag = is_open_critical_key(policy.startupRawKeys, s.key, j < 3) ||
                      (s.storageMode == Kf2V4StorageMode::change && source_raw <= policy.smallChangeRawBytes);
    for (const Kf2V4WriteBlock& b : s.blocks) {
      if (cursor > UINT64_MAX - kKf2V4BlockAlignment) return fail("KF2 v4 alignment overflow.");
      PlannedBlock p;
      p.block = &b;
      p.source = &s;
      p.sourceId = static_cast<std::uint32_t>(j);
      p.choice = decide_block_codec(b.raw, policy, flag);
      if (p.choice.codec == Kf2V4Codec::raw) {
        p.storedBytes = round_up(b.raw.size(), kKf2V4BlockAlignment);
        p.crc = crc32c(ByteSpan(kZeroPadding, p.storedBytes - b.raw.size()), crc32c(b.raw));
      } else {
        plan.anyLz4 = true;
        p.storedBytes = p.choice.stored.size();
        p.crc = crc32c(p.choice.stored);
      }
      p.offset = round_up(cursor, kKf2V4BlockAlignment);
      if (p.offset > UINT64_MAX - p.storedBytes) return fail("KF2 v4 data offset overflow.");
      const std::uint64_t id = planned.size();
      if (b.role == Kf2V4BlockRole::values) plan.blockIds[j].first = static_cast<std::uint32_t>(id);
      else plan.blockIds[j].second = static_cast<std::uint32_t>(id);
      if (id == kKf2V4NoBlock) return fail("KF2 v4 block id overflow.");
      cursor = p.offset + p.storedBytes;
      planned.push_back(std::move(p));
    }
  }
  if (cursor > UINT64_MAX - kKf2V4BlockAlignment) return fail("KF2 v4 alignment overflow.");
  plan.footerOffset = round_up(cursor, kKf2V4BlockAlignment);
  if (plan.footerOffset > UINT64_MAX - 129) return fail("KF2 v4 file length overflow.");
  plan.fileLength = plan.footerOffset + kKf2V4FooterSize;
  return {};
}

// The two byte sequences of a planned file, with its metadata in `meta_spans`.
void lay_out(FilePlan& plan, std::span<const ByteSpan> meta_spans, std::uint64_t M, ByteSpan provenance_bytes) {
  const std::string& strings = plan.strings;
  // The file in order: the small header and directories zeroed, filled once the checksums are known,
  // then the metadata and the blocks after their zero padding.
  PieceStream& layout = plan.layout;
  layout.pad_to(plan.stringsOffset);
  layout.append(ByteSpan(reinterpret_cast<const std::uint8_t*>(strings.data()), strings.size()));
  for (ByteSpan piece : meta_spans) layout.append(piece);
  layout.append(provenance_bytes);
  for (const PlannedBlock& p : plan.planned) {
    layout.pad_to(p.offset);
    layout.append(p.stored());
  }
  layout.pad_to(plan.fileLength);
  plan.logical = logical_content(meta_spans, M, plan.sources);
}

// The metadata's strings long enough to be spliced into its encoding, by where their text lies.
void collect_spliced_strings(json::Value& v, std::vector<json::Value*>& out,
                             std::vector<PortableBinaryText*>& binaries) {
  if (json::TextSource* source = v.text_source()) {
    if (auto* binary = dynamic_cast<PortableBinaryText*>(source)) binaries.push_back(binary);
    return;
  }
  if (v.compact_text() != nullptr || v.packed_bytes() != nullptr) return;
  if (v.is_string()) {
    if (!v.is_lent() && v.as_text().size() >= kPortableSplicedStringBytes) out.push_back(&v);
  } else if (v.is_array()) {
    for (json::Value& e : v.as_array()) collect_spliced_strings(e, out, binaries);
  } else if (v.is_object()) {
    for (json::Member& m : v.as_object()) collect_spliced_strings(m.value, out, binaries);
  }
}

// Copies a piece freed after it a slice at a time, giving back the pages of each slice copied.
constexpr std::size_t kCopySliceBytes = std::size_t{256} << 10;
void copy_giving_back(std::uint8_t* to, ByteSpan from) {
  for (std::size_t at = 0; at < from.size(); at += kCopySliceBytes) {
    const std::size_t n = std::min(kCopySliceBytes, from.size() - at);
    std::memcpy(to + at, from.data() + at, n);
    give_back_copied_pages_in_one_command(from.data() + at, n);
  }
}

// Leaves each long string of `metadata` lent from where its encoding lies in the file's metadata at
// `at`. With `own` (the encoding's own bytes, freed after this) the encoding is copied there first,
// and the pages of each piece (own stretch, string or held part, none read again) are given back as
// they go into the file, so that the metadata is never held whole beside its copy.
void lend_metadata_strings(json::Value& metadata, std::span<const ByteSpan> meta_spans, std::uint8_t* at,
                           const Bytes* own) {
  std::vector<json::Value*> found;
  std::vector<PortableBinaryText*> binaries;
  collect_spliced_strings(metadata, found, binaries);
  // A value held in the binary form only is sent from where its stretches, one after another, lie.
  struct Placing {
    PortableBinaryText* binary;
    std::vector<ByteSpan> stretches;
    std::size_t next = 0;
    std::uint8_t* start = nullptr;
    std::size_t size = 0;
  };
  std::vector<Placing> placing;
  for (PortableBinaryText* b : binaries) placing.push_back({b, b->spans()});
  // A value whose stretches do not follow one another in the file keeps its own parts, so their
  // pages are not given back as they are copied.
  std::vector<const std::uint8_t*> kept_parts;
  for (const Placing& p : placing) {
    const auto first = p.stretches.empty() ? meta_spans.end()
                                           : std::find_if(meta_spans.begin(), meta_spans.end(), [&](ByteSpan piece) {
                                               return piece.data() == p.stretches.front().data();
                                             });
    const bool in_turn = first != meta_spans.end() &&
                         static_cast<std::size_t>(meta_spans.end() - first) >= p.stretches.size() &&
                         std::equal(p.stretches.begin(), p.stretches.end(), first,
                                    [](ByteSpan a, ByteSpan b) { return a.data() == b.data() && a.size() == b.size(); });
    if (!in_turn) {
      for (ByteSpan stretch : p.stretches) kept_parts.push_back(stretch.data());
    }
  }
  std::sort(kept_parts.begin(), kept_parts.end());
  // Keyed by where each text lay before any was lent.
  std::vector<std::pair<std::string_view, json::Value*>> strings;
  strings.reserve(found.size());
  for (json::Value* v : found) strings.emplace_back(v->as_text(), v);
  const auto before = [](const auto& entry, const char* d) { return std::less<>()(entry.first.data(), d); };
  std::sort(strings.begin(), strings.end(),
            [&](const auto& a, const auto& b) { return before(a, b.first.data()); });
  for (ByteSpan piece : meta_spans) {
    const char* data = reinterpret_cast<const char*>(piece.data());
    const auto it = std::lower_bound(strings.begin(), strings.end(), data, before);
    const bool is_string = it != strings.end() && it->first.data() == data && it->first.size() == piece.size();
    // Own stretches, long strings and held parts alike are let go of once in the file.
    if (own != nullptr) {
      if (std::binary_search(kept_parts.begin(), kept_parts.end(), piece.data())) {
        std::memcpy(at, piece.data(), piece.size());
      } else {
        copy_giving_back(at, piece);
      }
    }
    if (is_string) *it->second = json::Value::lent(std::string_view(reinterpret_cast<const char*>(at), piece.size()));
    for (Placing& p : placing) {
      if (p.next == p.stretches.size() || p.stretches[p.next].data() != piece.data()) continue;
      if (p.next == 0) p.start = at;
      if (at != p.start + p.size) continue;  // not one stretch after another: left unplaced
      ++p.next;
      p.size += piece.size();
    }
    at += piece.size();
  }
  for (Placing& p : placing) {
    if (p.next == p.stretches.size() && !p.stretches.empty()) p.binary->place(ByteSpan(p.start, p.size));
  }
}

Result<Kf2V4EncodeResult> write_sealed(const Kf2ColumnarRecord& record, const json::Value& metadata,
                                       const Kf2V4WritePolicy& policy, const Kf2V4Provenance& provenance,
                                       std::span<const Kf2V4WriteSource> additional_sources,
                                       std::span<const PortableBinaryHeld> held, Executor& executor,
                                       json::Value* lending) {
  // The metadata goes straight into the file: a held archive is copied once.
  auto meta_pieces = encode_portable_binary_pieces(metadata, held);
  if (!meta_pieces) return fail("KF2 v4 metadata binary encode failed: " + meta_pieces.error());
  auto provenance_bytes = encode_portable_binary_from(kf2_v4_provenance_to_value(provenance));
  if (!provenance_bytes) return fail("KF2 v4 provenance binary encode failed: " + provenance_bytes.error());
  std::vector<ByteSpan> meta_spans = meta_pieces->spans();
  const std::uint64_t M = meta_pieces->size();

  FilePlan file_plan;
  Bytes file;
  Status planned_file;
  // Lending, the metadata goes into the file's room before the rest: the copy of the file then reads it
  // there, where the metadata's long strings now lie.
  const auto plan_and_reserve = [&](bool lend_first) {
    planned_file = plan_file(file_plan, record, policy, additional_sources, M, *provenance_bytes);
    if (!planned_file.ok()) return false;
    file.reserve(static_cast<std::size_t>(file_plan.fileLength));
    advise_huge_pages(file.data(), static_cast<std::size_t>(file_plan.fileLength));
    if (lend_first) {
      std::uint8_t* room = file.data() + file_plan.metaOffset;
      lend_metadata_strings(*lending, meta_spans, room, &meta_pieces->own);
      meta_spans.assign(1, ByteSpan(room, static_cast<std::size_t>(M)));
      Bytes().swap(meta_pieces->own);
      // The strings' memory, freed a piece at a time, is not what the blocks are copied into.
      give_back_free_heap_in_one_command();
    }
    lay_out(file_plan, meta_spans, M, *provenance_bytes);
    return true;
  };
  const auto seal_plan = [&file_plan, M] {
    return SealPlan{&file_plan.layout,    file_plan.metaOffset,     file_plan.footerOffset,
                    file_plan.metaOffset, file_plan.metaOffset + M, &file_plan.logical};
  };
  // A large file is copied in while its metadata's checksum and the two digests' runs of chunks are
  // computed by the other parts; the header's chunks are left until it is written. With large
  // metadata the parts start before the file is planned, hashing the logical content's metadata
  // meanwhile, unless it is lent: then it goes into the file first, so that its pieces are let go of
  // as they are copied rather than held beside the file. Either way every byte is written once, in
  // file order.
  const std::size_t large_parts = parts_worth(executor, kMostSealParts, kMostSealParts);
  std::optional<SealPass> pass;
  if (M >= kLargeBufferBytes && large_parts > 1 && lending == nullptr) {
    PieceStream logical_head;
    append_u64(logical_head, M);
    for (ByteSpan piece : meta_spans) logical_head.append(piece);
    SealPlan sealed;
    pass = run_seal_pass(logical_head, file, [&]() -> const SealPlan* {
      if (!plan_and_reserve(false)) return nullptr;
      sealed = seal_plan();
      return &sealed;
    }, executor, large_parts);
    BW_TRY_STATUS(planned_file);
  } else {
    if (!plan_and_reserve(lending != nullptr)) return planned_file.failure();
    if (file_plan.footerOffset >= kPartsSealBytes && large_parts > 1) {
      pass = run_seal_pass(seal_plan(), file, executor, large_parts);
    } else {
      file_plan.layout.visit(0, file_plan.fileLength,
                             [&file](ByteSpan bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    }
  }
  const std::vector<const Kf2V4WriteSource*>& sources = file_plan.sources;
  const std::vector<PlannedBlock>& planned = file_plan.planned;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& block_ids = file_plan.blockIds;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& key_ranges = file_plan.keyRanges;
  const std::string& strings = file_plan.strings;
  const PieceStream& logical = file_plan.logical;
  const std::uint64_t S = sources.size();
  const std::uint64_t B = planned.size();
  const std::uint64_t P = provenance_bytes->size();
  const std::uint64_t block_dir_offset = file_plan.blockDirOffset;
  const std::uint64_t strings_offset = file_plan.stringsOffset;
  const std::uint64_t meta_offset = file_plan.metaOffset;
  const std::uint64_t provenance_offset = file_plan.provenanceOffset;
  const std::uint64_t data_offset = file_plan.dataOffset;
  const std::uint64_t footer_offset = file_plan.footerOffset;
  const std::uint64_t file_length = file_plan.fileLength;
  const bool any_lz4 = file_plan.anyLz4;
  const bool typed_sources = file_plan.typedSources;
  std::uint8_t* f = file.data();
  // Every position below lies inside the planned length, so the unchecked stores cannot leave the buffer.
  std::memcpy(f, kKf2Magic.data(), 8);
  store_u32_le(f + 8, 4);
  store_u32_le(f + 12, 4);
  store_u32_le(f + 16, kKf2V4EndianMarker);
  store_u32_le(f + 20, kKf2V4HeaderSize);
  store_u64_le(f + 24, kKf2V4FeatureRequired | (any_lz4 ? kKf2V4FeatureLz4 : 0) |
                           (typed_sources ? kKf2V4FeatureTypedAdditional : 0));
  store_u64_le(f + 32, file_length);
  store_u64_le(f + 40, record.rowCount);
  store_u64_le(f + 48, kKf2V4HeaderSize);
  store_u32_le(f + 56, 7);
  store_u32_le(f + 60, kKf2V4EntrySize);
  store_u64_le(f + 64, footer_offset);
  for (std::size_t at : {72, 76, 88, 92}) store_u32_le(f + at, 1);

  for (std::uint64_t j = 0; j < S; ++j) {
    const Kf2V4WriteSource& s = *sources[j];
    std::uint8_t* e = f + kKf2V4FirstSectionOffset + kKf2V4EntrySize * j;
    store_u32_le(e, static_cast<std::uint32_t>(j));
    store_u32_le(e + 4, key_ranges[j].first);
    store_u32_le(e + 8, key_ranges[j].second);
    e[12] = j < 3 ? 1 : 2;
    e[13] = code(s.storageMode);
    e[14] = code(s.scalarType);
    store_u64_le(e + 24, s.rowCount);
    store_u64_le(e + 32, s.storedCount);
    store_u32_le(e + 40, block_ids[j].first);
    store_u32_le(e + 44, block_ids[j].second);
    store_u32_le(e + 48, kKf2V4NoBlock);
    store_u32_le(e + 52, kKf2V4NoBlock);
    store_u32_le(e + 56, kKf2V4NoBlock);
  }
  for (std::uint64_t i = 0; i < planned.size(); ++i) {
    const PlannedBlock& p = planned[i];
    std::uint8_t* e = f + block_dir_offset + kKf2V4EntrySize * i;
    store_u32_le(e, static_cast<std::uint32_t>(i));
    store_u32_le(e + 4, p.sourceId);
    e[8] = code(p.block->role);
    e[9] = code(p.block->scalarType);
    e[10] = static_cast<std::uint8_t>(p.choice.codec);
    e[11] = code(p.source->storageMode);
    store_u32_le(e + 12, 1);
    store_u32_le(e + 20, kKf2V4BlockAlignment);
    store_u64_le(e + 24, p.block->logicalCount);
    store_u64_le(e + 32, p.offset);
    store_u64_le(e + 40, p.storedBytes);
    store_u64_le(e + 48, p.block->raw.size());
    store_u32_le(e + 56, 1);
    store_u32_le(e + 60, 4);
    store_u32_le(e + 64, p.crc);
  }

  struct SectionPlan {
    std::uint32_t version;
    std::uint32_t checksumKind;
    std::uint32_t alignment;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t itemCount;
    std::uint32_t itemSize;
  };
  const SectionPlan plan[7] = {
      {1, 1, 8, kKf2V4FirstSectionOffset, kKf2V4EntrySize * S, S, kKf2V4EntrySize},
      {1, 1, 8, block_dir_offset, kKf2V4EntrySize * B, B, kKf2V4EntrySize},
      {1, 1, 1, strings_offset, strings.size(), S, 0},
      {2, 1, 1, meta_offset, M, 1, 0},
      {2, 1, 1, provenance_offset, P, 1, 0},
      {1, 0, kKf2V4DataAlignment, data_offset, footer_offset - data_offset, B, 0},
      {1, 0, kKf2V4BlockAlignment, footer_offset, kKf2V4FooterSize, 1, kKf2V4FooterSize},
  };
  for (std::uint32_t i = 0; i < 7; ++i) {
    const SectionPlan& sp = plan[i];
    std::uint8_t* e = f + kKf2V4HeaderSize + kKf2V4EntrySize * i;
    store_u32_le(e, i + 1);
    store_u32_le(e + 4, sp.version);
    store_u32_le(e + 8, 3);
    store_u32_le(e + 16, sp.checksumKind);
    store_u32_le(e + 20, sp.alignment);
    store_u64_le(e + 24, sp.offset);
    store_u64_le(e + 32, sp.length);
    store_u64_le(e + 40, sp.length);
    store_u64_le(e + 48, sp.itemCount);
    store_u32_le(e + 56, sp.itemSize);
    if (sp.checksumKind == 1) {
      store_u32_le(e + 60, 4);
      const bool checked_in_pass = pass && sp.offset == meta_offset && sp.length == M;
      store_u32_le(e + 64, checked_in_pass ? pass->checkedCrc
                                           : crc32c(ByteSpan(f + sp.offset, static_cast<std::size_t>(sp.length))));
    }
  }
  const std::uint32_t directory_crc = crc32c(ByteSpan(f + kKf2V4HeaderSize, 7 * kKf2V4EntrySize));
  store_u32_le(f + 84, directory_crc);
  const std::uint32_t header_crc = crc32c(ByteSpan(f, kKf2V4HeaderSize));  // bytes 80..83 are still zero
  store_u32_le(f + 80, header_crc);

  Blake3Digest logical_digest;
  Blake3Digest seal;
  if (pass) {
    logical_digest = finish_logical(logical, *pass);
    seal = finish_seal(file, footer_offset, *pass);
  } else {
    Blake3Hasher digest;
    logical.visit(0, logical.size(), [&digest](ByteSpan s) { digest.update(s); });
    logical_digest = digest.finalize();
    seal = blake3_256(ByteSpan(f, static_cast<std::size_t>(footer_offset)));
  }
  std::uint8_t* footer = f + footer_offset;
  std::memcpy(footer, kKf2V4Seal.data(), 8);
  store_u64_le(footer + 8, file_length);
  store_u32_le(footer + 16, directory_crc);
  store_u32_le(footer + 20, header_crc);
  std::memcpy(footer + 24, logical_digest.data(), 32);
  std::memcpy(footer + 56, seal.data(), 32);
  store_u32_le(footer + 120, crc32c(ByteSpan(footer, kKf2V4FooterSize)));
  // The parts read the metadata where it was while the file was planned, and the digests read it
  // there: lent only now.

  Kf2V4EncodeResult result;
  Kf2V4EncodeReport& r = result.summary;
  r.policy = policy;
  r.rowCount = record.rowCount;
  r.valueCount = S - 3;
  r.sourceCount = S;
  r.blockCount = B;
  r.fileBytes = file_length;
  r.logicalContentBlake3 = hex_lower(logical_digest);
  r.sources.reserve(S);
  for (std::uint64_t j = 0; j < S; ++j) {
    const Kf2V4WriteSource& s = *sources[j];
    if (j >= 3) {
      r.storageModeByKey[s.key] = std::string(storage_mode_name(s.storageMode));
      if (s.storageMode == Kf2V4StorageMode::change) {
        ++r.changeBasedCount;
        r.changeBasedKeys.push_back(s.key);
      }
    }
    Kf2V4SourceSummary ss;
    ss.sourceId = static_cast<std::uint32_t>(j);
    ss.key = s.key;
    ss.storageMode = s.storageMode;
    ss.rowCount = s.rowCount;
    ss.storedCount = s.storedCount;
    ss.valuesBlockId = block_ids[j].first;
    if (s.storageMode == Kf2V4StorageMode::change) ss.indexesBlockId = block_ids[j].second;
    ss.adaptiveConversion = s.adaptiveConversion;
    r.sources.push_back(std::move(ss));
  }
  r.blocks.reserve(planned.size());
  for (std::uint64_t i = 0; i < planned.size(); ++i) {
    const PlannedBlock& p = planned[i];
    r.rawLogicalBytes += p.block->raw.size();
    r.storedBlockBytes += p.storedBytes;
    Kf2V4BlockSummary bs;
    bs.blockId = static_cast<std::uint32_t>(i);
    bs.key = p.source->key;
    bs.role = std::string(block_role_name(p.block->role));
    bs.scalarType = p.block->scalarType;
    bs.storageMode = p.source->storageMode;
    bs.logicalCount = p.block->logicalCount;
    bs.offset = p.offset;
    bs.rawBytes = p.block->raw.size();
    bs.storedBytes = p.storedBytes;
    bs.codec = p.choice.codec;
    bs.checksumCrc32c = p.crc;
    bs.reason = p.choice.reason;
    r.blocks.push_back(std::move(bs));
  }
  r.paddingBytes = footer_offset - kKf2V4FirstSectionOffset -
                   (kKf2V4EntrySize * S + kKf2V4EntrySize * B + strings.size() + M + P + r.storedBlockBytes);
  result.bytes = std::move(file);
  return result;
}

}  // namespace

}  // namespace bw::core

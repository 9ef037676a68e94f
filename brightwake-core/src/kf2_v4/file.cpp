// Opening of a version 4 saved log: every structural rule checked in a fixed order, first failure wins.
#include "brightwake/core/kf2_v4/file.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/crc32c.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Opens a version 4 file by checking its structure and building descriptors of its sources and
// blocks, without decompressing a block. Opener runs its checks in sequence, and later ones rely
// on what earlier ones proved or stored: the header locates the section directory, the directory
// gives the sections, and the sections give the blocks that sources then claim. Moving a check can
// therefore change the reported failure or read a range that is not yet proven. The entry
// functions differ in whether they share, copy or borrow the bytes.
constexpr std::uint64_t kSectionKindCount = 7;

// 8 & 7 is 0 and passes, while 12 & 11 is 8 and fails. Zero is refused explicitly, which also
// keeps it from becoming a divisor in the alignment tests.
bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// An empty span counts as all zero, so a raw block without padding passes.
bool all_zero(ByteSpan bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string_view as_text(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// CRC-32C of a 128- or 256-byte structure with its own checksum word taken as zero.
std::uint32_t crc_with_zeroed_word(ByteSpan bytes, std::size_t word_offset) {
  // The checksum is chained over three pieces, so the structure need not be copied to blank the
  // word. For the header and offset 80 these are bytes 0 to 79, four zeros, and bytes 84 to the
  // end.
  std::uint32_t crc = crc32c(bytes.subspan(0, word_offset));
  static constexpr std::uint8_t kZero[4] = {0, 0, 0, 0};
  crc = crc32c(ByteSpan(kZero, 4), crc);
  return crc32c(bytes.subspan(word_offset + 4), crc);
}

// The part of a directory entry that later checks need, stored in sections_ at its kind minus one.
struct SectionEntry {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t itemCount = 0;
  std::uint32_t itemSize = 0;
  std::uint32_t alignment = 0;
};

// Half-open: a range that starts where another ends does not overlap it.
struct Range {
  std::uint64_t start;
  std::uint64_t end;
};

Result<Kf2V4ScalarType> decode_scalar_type(std::uint8_t code) {
  // Stored codes run from 1 to 3 and the enum from 0, hence the shift by one; a zeroed field is
  // invalid rather than the first type.
  if (code < 1 || code > 3) return fail("KF2 v4 invalid scalar type " + std::to_string(code) + ".");
  return static_cast<Kf2V4ScalarType>(code - 1);
}

Result<Kf2V4StorageMode> decode_storage_mode(std::uint8_t code) {
  // Shifted by one like the scalar type: codes 1 and 2 become enum values 0 and 1.
  if (code < 1 || code > 2) return fail("KF2 v4 invalid storage mode " + std::to_string(code) + ".");
  return static_cast<Kf2V4StorageMode>(code - 1);
}

// Holds the state of a single opening. It serves for one call of open(), which moves the buffer
// and the result out.
class Opener {
 public:
  Opener(std::shared_ptr<const AlignedBytes> buffer, std::uint64_t budget)
      : buffer_(std::move(buffer)), file_(buffer_->span()), budget_(budget) {}

  // The metadata check builds these top-level members into `out` in the same pass.
  void read_metadata_members(std::span<const std::string_view> keys, json::Value& out) {
    // Only the span and the address are kept, so the key list and `out` have to live until open()
    // returns, and this call has to come before it.
    metadata_keys_ = keys;
    metadata_out_ = &out;
  }

  Result<Kf2V4File> open() {
    BW_TRY_STATUS(check_header());
    BW_TRY_STATUS(check_sections());
    BW_TRY_STATUS(check_section_shapes());
    BW_TRY_STATUS(check_footer());
    BW_TRY_STATUS(check_blocks());
    BW_TRY_STATUS(check_sources());
    BW_TRY_STATUS(check_whole_file());
    // The buffer is handed over after the last check. The spans used so far point into the same
    // bytes, which the result now keeps alive.
    out_.bytes = std::move(buffer_);
    out_.footerOffset = footer_offset_;
    out_.rowCount = row_count_;
    // Index 3 is section kind 4, the metadata, and index 4 is kind 5, the provenance; both are
    // recorded as ranges rather than copied.
    out_.metadata = {sections_[3].offset, sections_[3].length};
    out_.provenance = {sections_[4].offset, sections_[4].length};
    out_.caches = std::make_unique<Kf2V4FileCaches>();
    out_.caches->decoded.budget = budget_;
    // Sized to the final block list, one flag per block, with none verified yet.
    out_.caches->verifiedRaw.assign(out_.blocks.size(), false);
    return std::move(out_);
  }

 private:
  // Reads without a bounds check, relying on the minimum file size tested at the start of
  // check_header.
  std::uint32_t u32(std::uint64_t at) const { return load_u32_le(file_.data() + at); }
  std::uint64_t u64(std::uint64_t at) const { return load_u64_le(file_.data() + at); }

  Status check_header() {
    // The size test comes first, so neither the magic comparison nor the fixed-offset reads below
    // can run past a short file.
    if (file_.size() < kKf2V4MinimumFileSize || as_text(file_.subspan(0, 8)) != kKf2Magic) {
      return fail("Unsupported KF2 v4 header.");
    }
    if (u32(8) != 4 || u32(12) != 4 || u32(16) != kKf2V4EndianMarker) {
      return fail("KF2 v4 version, minimum reader, or endian marker mismatch.");
    }
    if (u32(20) != kKf2V4HeaderSize) return fail("KF2 v4 header size mismatch.");
    features_ = u64(24);
    // The two optional flags are masked off and the rest has to equal the required set, so a
    // missing required bit and an unknown extra bit both fail.
    if ((features_ & ~(kKf2V4FeatureLz4 | kKf2V4FeatureTypedAdditional)) != kKf2V4FeatureRequired) {
      return fail("KF2 v4 unsupported required feature flags.");
    }
    section_count_ = u32(56);
    footer_offset_ = u64(64);
    row_count_ = u64(40);
    // The footer has to end exactly at the end of the file, which rules out trailing bytes. Its
    // sum is tested for overflow before it is formed, and the section count is bounded before it
    // sizes the directory.
    if (u32(60) != kKf2V4EntrySize || u64(32) != file_.size() || u64(48) != kKf2V4HeaderSize ||
        section_count_ < kKf2V4MinSections || section_count_ > kKf2V4MaxSections ||
        footer_offset_ > UINT64_MAX - kKf2V4FooterSize || footer_offset_ + kKf2V4FooterSize != file_.size()) {
      return fail("KF2 v4 header counts, offsets, or file length mismatch.");
    }
    if (u32(72) != 1 || u32(76) != 1 || u32(88) != 1 || u32(92) != 1 || !all_zero(file_.subspan(96, 160))) {
      return fail("KF2 v4 header algorithm or reserved-byte mismatch.");
    }
    // Kept for the footer, which has to repeat this value.
    header_crc_ = u32(80);
    if (crc_with_zeroed_word(file_.subspan(0, kKf2V4HeaderSize), 80) != header_crc_) {
      return fail("KF2 v4 header checksum mismatch.");
    }
    auto dir = check_kf2_v4_range(file_, kKf2V4HeaderSize, kKf2V4EntrySize * section_count_, "section directory");
    if (!dir) return dir.failure();
    // The directory is sliced only after the header checksum matched, as its length comes from a
    // header field.
    directory_ = *dir;
    directory_crc_ = u32(84);
    if (crc32c(directory_) != directory_crc_) return fail("KF2 v4 directory checksum mismatch.");
    return {};
  }

  Status check_sections() {
    // The header and the directory enter the list as ranges, so a section that reaches into either
    // is caught as an overlap.
    ranges_.push_back({0, kKf2V4HeaderSize});
    ranges_.push_back({kKf2V4HeaderSize, kKf2V4HeaderSize + directory_.size()});
    for (std::uint32_t i = 0; i < section_count_; ++i) {
      const std::uint8_t* e = directory_.data() + kKf2V4EntrySize * i;
      const std::uint32_t kind = load_u32_le(e);
      const std::uint32_t version = load_u32_le(e + 4);
      const std::uint32_t flags = load_u32_le(e + 8);
      const std::uint32_t reserved = load_u32_le(e + 12);
      const std::uint32_t checksum_kind = load_u32_le(e + 16);
      const std::uint32_t alignment = load_u32_le(e + 20);
      const std::uint64_t offset = load_u64_le(e + 24);
      const std::uint64_t length = load_u64_le(e + 32);
      const std::uint64_t raw_length = load_u64_le(e + 40);
      const std::uint64_t item_count = load_u64_le(e + 48);
      const std::uint32_t item_size = load_u32_le(e + 56);
      const std::uint32_t checksum_length = load_u32_le(e + 60);
      // This has to precede the modulo below, where an alignment of zero would divide by zero.
      if (!is_power_of_two(alignment)) return fail("KF2 v4 section alignment is invalid.");
      auto section = check_kf2_v4_range(file_, offset, length, "section");
      if (!section) return section.failure();
      // Sections are stored as they are, so the raw length has to equal the stored length.
      if (reserved != 0 || raw_length != length || offset % alignment != 0) {
        return fail("KF2 v4 section range or raw length mismatch.");
      }
      // The checksum field takes bytes 64 to 95 of the entry.
      const std::uint64_t checksum_at = kKf2V4HeaderSize + kKf2V4EntrySize * i + 64;
      auto checksum = check_kf2_v4_range(file_, checksum_at, 32, "section checksum");
      if (!checksum) return checksum.failure();
      // Two forms are accepted: kind 1 with a 4-byte checksum, or kind 0 with no checksum and a
      // field of zeros.
      if (!((checksum_kind == 1 && checksum_length == 4) || (checksum_kind == 0 && checksum_length == 0))) {
        return fail("KF2 v4 section checksum contract is unsupported.");
      }
      if (checksum_kind == 1) {
        // The CRC fills the first 4 of the 32 bytes, and the other 28 have to be zero.
        if (!all_zero(checksum->subspan(4)) || crc32c(*section) != load_u32_le(checksum->data())) {
          return fail("KF2 v4 section checksum mismatch.");
        }
      } else if (!all_zero(*checksum)) {
        return fail("KF2 v4 empty section checksum is not zero.");
      }
      // Recorded before the kind is looked at, so sections of unknown kind take part in the
      // overlap test too.
      ranges_.push_back({offset, offset + length});
      if (kind < 1 || kind > kSectionKindCount) {
        // Bit 0 marks a section the reader has to understand. An unknown kind with flags 2 is
        // skipped, and with flags 3 it fails.
        if (flags & 1) return fail("KF2 v4 unsupported required section.");
        continue;
      }
      // Kinds 4 and 5, the metadata and the provenance, are at version 2, and the other known
      // kinds at version 1.
      const std::uint32_t expected_version = (kind == 4 || kind == 5) ? 2 : 1;
      // seen_ makes a second section of the same kind fail, so an entry in sections_ is not
      // overwritten.
      if (flags != 3 || version != expected_version || seen_[kind - 1]) {
        return fail("KF2 v4 required section contract mismatch.");
      }
      seen_[kind - 1] = true;
      sections_[kind - 1] = {offset, length, item_count, item_size, alignment};
    }
    // Once sorted by start, comparing neighbours is enough to find an overlap. The tie on end puts
    // an empty range before a longer one with the same start, so that pair passes.
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    for (std::size_t i = 1; i < ranges_.size(); ++i) {
      if (ranges_[i].start < ranges_[i - 1].end) return fail("KF2 v4 overlapping section ranges.");
    }
    for (bool seen : seen_) {
      if (!seen) return fail("KF2 v4 required section is missing.");
    }
    return {};
  }

  Status check_section_shapes() {
    const SectionEntry& sources = sections_[0];
    const SectionEntry& blocks = sections_[1];
    const SectionEntry& strings = sections_[2];
    const SectionEntry& data = sections_[5];
    const SectionEntry& footer = sections_[6];
    if (data.offset > UINT64_MAX - data.length) return fail("KF2 v4 data section range overflow.");
    // The data section has to end exactly where the footer starts, which lets check_blocks use
    // footer_offset_ as the upper limit for block data.
    if (sources.itemSize != kKf2V4EntrySize || data.offset % kKf2V4DataAlignment != 0 ||
        blocks.itemSize != kKf2V4EntrySize || data.alignment != kKf2V4DataAlignment ||
        footer.offset != footer_offset_ || footer.length != kKf2V4FooterSize ||
        data.offset + data.length != footer_offset_ || footer.alignment < 64 || strings.itemSize != 0 ||
        sections_[3].itemSize != 0 || sections_[4].itemSize != 0) {
      return fail("KF2 v4 required section shape mismatch.");
    }
    // Without this limit the product below could wrap and match a small section length despite a
    // huge count.
    if (sources.itemCount > UINT64_MAX / kKf2V4EntrySize) return fail("KF2 v4 source directory overflow.");
    if (blocks.itemCount > UINT64_MAX / kKf2V4EntrySize) return fail("KF2 v4 block directory overflow.");
    // This ties the item counts to section lengths already proven to lie in the file, so later
    // loops over entries need no range check of their own. There is also one string per source.
    if (sources.length != kKf2V4EntrySize * sources.itemCount || blocks.length != kKf2V4EntrySize * blocks.itemCount ||
        strings.itemCount != sources.itemCount) {
      return fail("KF2 v4 section item count/length mismatch.");
    }
    auto provenance = check_kf2_v4_range(file_, sections_[4].offset, sections_[4].length, "provenance");
    if (!provenance) return provenance.failure();
    // The decoded value is dropped, as only success matters here. Provenance comes before
    // metadata, so its failure is the one reported when both are bad.
    if (auto v = decode_portable_binary(*provenance); !v) {
      return fail("KF2 v4 provenance binary decode failed: " + v.error());
    }
    auto metadata = check_kf2_v4_range(file_, sections_[3].offset, sections_[3].length, "metadata");
    if (!metadata) return metadata.failure();
    // Building the requested members takes the place of the plain validation. They are written
    // before the remaining checks run, so the output may be filled even though opening fails
    // later.
    if (metadata_out_ != nullptr) {
      auto members = decode_portable_binary_members(*metadata, metadata_keys_);
      if (!members) return fail("KF2 v4 metadata binary decode failed: " + members.error());
      *metadata_out_ = std::move(*members);
    } else if (auto v = validate_portable_binary(*metadata); !v) {
      return fail("KF2 v4 metadata binary decode failed: " + v.error());
    }
    return {};
  }

  Status check_footer() {
    // check_header has shown that the footer fits exactly at this offset, so the slice needs no
    // check.
    const ByteSpan footer = file_.subspan(footer_offset_, kKf2V4FooterSize);
    // The footer repeats the file size and both checksums, which ties it to this header and
    // directory.
    if (as_text(footer.subspan(0, 8)) != kKf2V4Seal || load_u64_le(footer.data() + 8) != file_.size() ||
        load_u32_le(footer.data() + 16) != directory_crc_ || load_u32_le(footer.data() + 20) != header_crc_) {
      return fail("KF2 v4 footer seal mismatch.");
    }
    if (!all_zero(footer.subspan(88, 32)) || !all_zero(footer.subspan(124, 4))) {
      return fail("KF2 v4 footer reserved bytes are not zero.");
    }
    if (crc_with_zeroed_word(footer, 120) != load_u32_le(footer.data() + 120)) {
      return fail("KF2 v4 footer checksum mismatch.");
    }
    // The digests are only stored here and not compared with the content.
    std::memcpy(out_.logicalContentDigest.data(), footer.data() + 24, 32);
    std::memcpy(out_.fileSealDigest.data(), footer.data() + 56, 32);
    return {};
  }

  Status check_blocks() {
    auto strings = check_kf2_v4_range(file_, sections_[2].offset, sections_[2].length, "strings");
    if (!strings) return strings.failure();
    strings_ = *strings;
    const SectionEntry& dir = sections_[1];
    const SectionEntry& data = sections_[5];
    const std::uint64_t count = dir.itemCount;
    // The count is bounded by the size of the block directory section, so a false count cannot ask
    // for far more than the file can back.
    out_.blocks.reserve(static_cast<std::size_t>(count));
    std::vector<Range> block_ranges;
    block_ranges.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* e = file_.data() + dir.offset + kKf2V4EntrySize * i;
      Kf2V4BlockDescriptor b;
      b.blockId = load_u32_le(e);
      b.ownerSourceId = load_u32_le(e + 4);
      const std::uint8_t role = e[8];
      if (role < 1 || role > 2) return fail("KF2 v4 invalid block role " + std::to_string(role) + ".");
      b.role = static_cast<Kf2V4BlockRole>(role - 1);
      auto scalar = decode_scalar_type(e[9]);
      if (!scalar) return scalar.failure();
      b.scalarType = *scalar;
      auto mode = decode_storage_mode(e[11]);
      if (!mode) return mode.failure();
      b.storageMode = *mode;
      // Unlike the other codes, codec ids start at 0 and map to the enum without a shift.
      if (e[10] > 1) return fail("KF2 v4 unknown required codec id " + std::to_string(e[10]) + ".");
      b.codec = static_cast<Kf2V4Codec>(e[10]);
      b.codecVersion = load_u32_le(e + 12);
      b.flags = load_u32_le(e + 16);
      b.alignment = load_u32_le(e + 20);
      b.logicalCount = load_u64_le(e + 24);
      b.offset = load_u64_le(e + 32);
      b.storedBytes = load_u64_le(e + 40);
      b.rawBytes = load_u64_le(e + 48);
      b.checksumAlgorithm = load_u32_le(e + 56);
      const std::uint32_t checksum_length = load_u32_le(e + 60);
      b.checksumCrc32c = load_u32_le(e + 64);
      // The id has to equal the position in the directory, so ids are dense from 0 and owned[id]
      // in claim_block can be indexed by them.
      if (b.blockId != i || b.codecVersion != 1 || b.flags != 0 || b.checksumAlgorithm != 1 || checksum_length != 4 ||
          !all_zero(ByteSpan(e + 68, 28))) {
        return fail("KF2 v4 block id, codec, checksum, or flags mismatch.");
      }
      // Has to come before the next test, which adds the same two numbers.
      if (b.offset > UINT64_MAX - b.storedBytes) return fail("KF2 v4 block range overflow.");
      // Keeps the stored bytes inside the data section, from its start up to the footer, and caps
      // the decoded size of one block.
      if (!is_power_of_two(b.alignment) || b.alignment < kKf2V4BlockAlignment || b.offset % b.alignment != 0 ||
          b.offset < data.offset || b.offset + b.storedBytes > footer_offset_ || b.rawBytes > kKf2V4MaxBlockRawBytes) {
        return fail("KF2 v4 block alignment or logical length mismatch.");
      }
      const std::uint64_t width = scalar_width(b.scalarType);
      // With a width of 8, a count of 2^61 would multiply to 2^64, wrap to 0 and match a block
      // that claims no bytes.
      if (b.logicalCount > UINT64_MAX / width) return fail("KF2 v4 logical byte length overflow.");
      if (b.logicalCount * width != b.rawBytes) return fail("KF2 v4 block alignment or logical length mismatch.");
      if (b.codec == Kf2V4Codec::raw) {
        // A raw block is stored in whole alignment units, and its tail past rawBytes has to be
        // zero. The length test comes before the subtraction, which would wrap for a block stored
        // shorter than its content.
        if (b.storedBytes % b.alignment != 0 || b.storedBytes < b.rawBytes ||
            !all_zero(file_.subspan(b.offset + b.rawBytes, b.storedBytes - b.rawBytes))) {
          return fail("KF2 v4 raw block padding/alignment mismatch.");
        }
      } else if (!(features_ & kKf2V4FeatureLz4)) {
        // The flag is needed by a block that uses the codec; the flag alone, with raw blocks only,
        // is accepted.
        return fail("KF2 v4 LZ4 block missing required feature flag.");
      }
      auto range = check_kf2_v4_range(file_, b.offset, b.storedBytes, "block");
      if (!range) return range.failure();
      block_ranges.push_back({b.offset, b.offset + b.storedBytes});
      out_.blocks.push_back(b);
    }
    // Sorting a separate list of ranges leaves out_.blocks in id order, and the neighbour test
    // then works as for sections.
    std::sort(block_ranges.begin(), block_ranges.end(),
              [](const Range& a, const Range& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    for (std::size_t i = 1; i < block_ranges.size(); ++i) {
      if (block_ranges[i].start < block_ranges[i - 1].end) return fail("KF2 v4 overlapping block ranges.");
    }
    return {};
  }

  // `id` has to come from a successful find_block, because the vector is indexed without a check.
  // The running count is compared with the number of blocks in check_whole_file.
  Status claim_block(std::uint32_t id, std::vector<bool>& owned) {
    if (owned[id]) return fail("KF2 v4 block has duplicate source ownership.");
    owned[id] = true;
    ++owned_count_;
    return {};
  }

  Status check_sources() {
    const SectionEntry& dir = sections_[0];
    std::vector<bool> owned(out_.blocks.size(), false);
    out_.sourceKeys.reserve(static_cast<std::size_t>(dir.itemCount));
    for (std::uint64_t j = 0; j < dir.itemCount; ++j) {
      const std::uint8_t* e = file_.data() + dir.offset + kKf2V4EntrySize * j;
      Kf2V4SourceDescriptor s;
      s.sourceId = load_u32_le(e);
      // Ids have to equal positions, which leaves no room for duplicates or gaps.
      if (s.sourceId != j) return fail("KF2 v4 duplicate or source id/order mismatch.");
      // Offset and length count from the start of the strings section. Both are 32-bit values
      // widened to 64, so their sum cannot wrap.
      auto key = check_kf2_v4_range(strings_, load_u32_le(e + 4), load_u32_le(e + 8), "source key");
      if (!key) return key.failure();
      if (!validate_utf8(as_text(*key))) return fail("KF2 v4 source key is not UTF-8.");
      s.key = std::string(as_text(*key));
      // Keys have to be unique because sources are stored and looked up by key.
      if (s.key.empty() || out_.sources.count(s.key) != 0) return fail("KF2 v4 duplicate or empty source owner.");
      out_.sourceKeys.push_back(s.key);
      auto mode = decode_storage_mode(e[13]);
      if (!mode) return mode.failure();
      s.storageMode = *mode;
      auto scalar = decode_scalar_type(e[14]);
      if (!scalar) return scalar.failure();
      s.scalarType = *scalar;
      const std::uint8_t source_class = e[12];
      // Additional sources are f32 by default. An f64 source of class 2 passes only if the feature
      // flag is set and its key has the report buffer prefix; an f32 one needs neither.
      const bool typed_additional = source_class == 2 && s.scalarType != Kf2V4ScalarType::f32_le;
      const bool typed_allowed = (features_ & kKf2V4FeatureTypedAdditional) && s.key.size() >= 14 &&
                                 s.key.starts_with(kKf2V4ReportBufferPrefix);
      if (e[15] != 0 || (source_class != 1 && source_class != 2) || load_u32_le(e + 16) != 0 ||
          load_u32_le(e + 20) != 0 || (typed_additional && !typed_allowed) || load_u32_le(e + 48) != kKf2V4NoBlock ||
          load_u32_le(e + 52) != kKf2V4NoBlock || load_u32_le(e + 56) != kKf2V4NoBlock ||
          !all_zero(ByteSpan(e + 60, 36))) {
        return fail("KF2 v4 source owner, flags, or reserved fields mismatch.");
      }
      s.sourceClass = static_cast<Kf2V4SourceClass>(source_class);
      s.rowCount = load_u64_le(e + 24);
      s.storedCount = load_u64_le(e + 32);
      s.valuesBlockId = load_u32_le(e + 40);
      s.indexesBlockId = load_u32_le(e + 44);
      // The pointer stays valid for the rest of the loop, as out_.blocks no longer grows.
      const Kf2V4BlockDescriptor* values = out_.find_block(s.valuesBlockId);
      if (values == nullptr) return fail("KF2 v4 source values block is missing.");
      // Source and block state the same facts twice, and a block is accepted only if both agree.
      // Matching the owner id stops a source from taking a block written for another.
      if (values->ownerSourceId != s.sourceId || values->role != Kf2V4BlockRole::values ||
          values->scalarType != s.scalarType || values->storageMode != s.storageMode ||
          values->logicalCount != s.storedCount) {
        return fail("KF2 v4 values block ownership mismatch.");
      }
      BW_TRY_STATUS(claim_block(s.valuesBlockId, owned));
      // A change source needs a second block with one i32 index per stored value. The index values
      // are not examined here, so readers have to check them against the row count.
      if (s.storageMode == Kf2V4StorageMode::change) {
        if (s.indexesBlockId == kKf2V4NoBlock) return fail("KF2 v4 storage/block relationship mismatch.");
        const Kf2V4BlockDescriptor* indexes = out_.find_block(s.indexesBlockId);
        if (indexes == nullptr) return fail("KF2 v4 change index block is missing.");
        if (indexes->ownerSourceId != s.sourceId || indexes->role != Kf2V4BlockRole::indexes ||
            indexes->scalarType != Kf2V4ScalarType::i32_le || indexes->storageMode != Kf2V4StorageMode::change ||
            indexes->logicalCount != s.storedCount) {
          return fail("KF2 v4 change index ownership mismatch.");
        }
        BW_TRY_STATUS(claim_block(s.indexesBlockId, owned));
        s.hasIndexesBlock = true;
      } else {
        if (s.indexesBlockId != kKf2V4NoBlock) return fail("KF2 v4 storage/block relationship mismatch.");
        // A dense source stores one value for each row, while a change source may store a
        // different number.
        if (s.storedCount != s.rowCount) return fail("KF2 v4 dense source count mismatch.");
      }
      // The pair builds its key first, so s.key is copied before `s` is moved into the value.
      out_.sources.emplace(s.key, std::move(s));
    }
    return {};
  }

  Status check_whole_file() {
    // A block can be claimed only once, so equal counts mean that no block is left without a
    // source.
    bool rows_match = row_count_ >= 1 && row_count_ <= kKf2V4MaxRowCount && owned_count_ == out_.blocks.size();
    for (const auto& [key, s] : out_.sources) rows_match = rows_match && s.rowCount == row_count_;
    if (!rows_match) return fail("KF2 v4 row count mismatch.");
    static constexpr std::string_view kCore[3] = {"timestamp", "latitude", "longitude"};
    const auto& keys = out_.sourceKeys;
    bool ordered = keys.size() >= 3;
    for (std::size_t i = 0; ordered && i < 3; ++i) ordered = keys[i] == kCore[i];
    // Starts at 4 because key 3 is the first after the core series and has no sorted neighbour
    // before it. The strict comparison demands ascending order.
    for (std::size_t i = 4; ordered && i < keys.size(); ++i) ordered = keys[i - 1] < keys[i];
    // Short-circuiting matters here: with fewer than three keys `ordered` is already false, and
    // the subspan from 3 is not formed.
    ordered = ordered && !any_listed_source_not_ordinary(std::span(keys).subspan(3), out_.sources);
    if (!ordered) return fail("KF2 v4 core source ordering mismatch.");
    for (std::string_view key : kCore) {
      const Kf2V4SourceDescriptor* s = out_.find_source(key);
      if (s == nullptr) return fail("KF2 v4 missing required core source " + std::string(key) + ".");
      // Together with the row count check this fixes the core columns at one 8-byte value for each
      // row.
      if (s->storageMode != Kf2V4StorageMode::dense || s->scalarType != Kf2V4ScalarType::f64_le ||
          s->sourceClass != Kf2V4SourceClass::core) {
        return fail("KF2 v4 core source " + std::string(key) + " has invalid storage/type.");
      }
    }
    return {};
  }

  // Declared before file_, whose initializer reads it: members are initialized in declaration
  // order, so swapping the two would read an unset pointer.
  std::shared_ptr<const AlignedBytes> buffer_;
  ByteSpan file_;
  std::uint64_t budget_;
  Kf2V4File out_;
  std::uint64_t features_ = 0;
  std::uint32_t section_count_ = 0;
  std::uint64_t footer_offset_ = 0;
  std::uint64_t row_count_ = 0;
  std::uint32_t header_crc_ = 0;
  std::uint32_t directory_crc_ = 0;
  ByteSpan directory_;
  ByteSpan strings_;
  std::vector<Range> ranges_;
  bool seen_[kSectionKindCount] = {};
  SectionEntry sections_[kSectionKindCount];
  std::uint64_t owned_count_ = 0;
  std::span<const std::string_view> metadata_keys_;
  // Null means that the metadata is validated without building members.
  json::Value* metadata_out_ = nullptr;
};

}  // namespace

// Takes a share in the buffer without copying it, so the opened file keeps the bytes alive.
Result<Kf2V4File> open_kf2_v4(std::shared_ptr<const AlignedBytes> bytes, std::uint64_t cache_budget) {
  return Opener(std::move(bytes), cache_budget).open();
}

Result<Kf2V4File> probe_kf2_v4(ByteSpan bytes, std::uint64_t cache_budget) {
  // Works on an aligned copy, so the caller may release its own bytes after the call.
  auto copy = std::make_shared<AlignedBytes>(copy_to_aligned_buffer(bytes, kKf2V4DataAlignment));
  return open_kf2_v4(std::move(copy), cache_budget);
}

Result<Kf2V4File> open_kf2_v4_in_place(ByteSpan bytes, std::span<const std::string_view> metadata_keys,
                                       json::Value& metadata_members) {
  // Nothing is copied, so the caller's bytes have to outlive the returned file. The cache budget
  // is set to 0 for this form.
  auto view = std::make_shared<const AlignedBytes>(AlignedBytes::borrowed(bytes));
  Opener opener(std::move(view), 0);
  opener.read_metadata_members(metadata_keys, metadata_members);
  return opener.open();
}

bool any_listed_source_not_ordinary(std::span<const std::string> keys,
                                    const std::map<std::string, Kf2V4SourceDescriptor, std::less<>>& sources) {
  return std::any_of(keys.begin(), keys.end(), [&sources](const std::string& key) {
    // The lookup result is dereferenced directly, so each key has to be in the map; check_sources
    // enters a key in both containers or fails.
    return sources.find(key)->second.sourceClass != Kf2V4SourceClass::additional;
  });
}

Result<Kf2V4File> open_kf2_v4_bytes(Bytes bytes, std::uint64_t cache_budget) {
  // The bytes are held until the probe has made its aligned copy and are freed on return, so both
  // exist in memory for a while.
  Bytes owned = std::move(bytes);
  return probe_kf2_v4(owned, cache_budget);
}

}  // namespace bw::core

// Metadata block rewrites of version 3 saved logs. Both refuse any layout whose sections do not
// follow one another without gaps, so the recomputed offsets always describe the copied bytes.
#include "brightwake/core/kf2/legacy_rewrite.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "brightwake/core/kf2/legacy_header.h"
#include "brightwake/core/kf2/legacy_metadata_encode.h"

namespace bw::core {

namespace {

// Replaces the metadata block of a saved log and returns a new file, leaving the input untouched.
// rewrite_kf2_metadata encodes a whole new block from JSON, while rewrite_kf2_boat_number copies
// the old entries and changes one number. Both check the magic and version, read the Layout, and
// test how the sections join before building anything. assemble then puts header, new block and
// the unchanged rest together and corrects the shifted header words.
constexpr std::string_view kMagic = "BWLV2LE!";
// Bytes of one descriptor of the column table.
constexpr std::uint64_t kDescriptorBytes = 28;

// Header field offsets.
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kHeaderSizeAt = 16;
constexpr std::size_t kMetadataOffsetAt = 24;
constexpr std::size_t kMetadataLengthAt = 28;
// The dictionary here is the region that read_kf2_legacy_header calls the string table, and the
// descriptors are its column directory.
constexpr std::size_t kDictionaryOffsetAt = 32;
constexpr std::size_t kDictionaryLengthAt = 36;
constexpr std::size_t kDescriptorOffsetAt = 40;
constexpr std::size_t kDescriptorCountAt = 44;
constexpr std::size_t kPayloadOffsetAt = 48;
constexpr std::size_t kPayloadLengthAt = 52;
constexpr std::size_t kFileSizeAt = 64;

// Does no bounds check; callers test the size first. Each byte is widened to unsigned before
// shifting, so a high top byte does not run into a sign bit.
std::uint32_t u32_at(ByteSpan b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

bool has_prefix(ByteSpan file) {
  // The size test must come first, since memcmp here and read_layout later read header bytes
  // unchecked.
  return file.size() >= kKf2LegacyHeaderSize && std::memcmp(file.data(), kMagic.data(), kMagic.size()) == 0;
}

// Holds u32 header words in 64 bits, so the layout tests can add them without wrapping.
struct Layout {
  std::uint64_t headerSize, metadataOffset, metadataLength, dictionaryOffset, dictionaryLength;
  std::uint64_t descriptorOffset, descriptorCount, payloadOffset, payloadLength, fileSize;
};

Layout read_layout(ByteSpan f) {
  // Filled by position, so this order must match the declaration of Layout; a swap would still
  // compile.
  return {u32_at(f, kHeaderSizeAt),       u32_at(f, kMetadataOffsetAt), u32_at(f, kMetadataLengthAt),
          u32_at(f, kDictionaryOffsetAt), u32_at(f, kDictionaryLengthAt), u32_at(f, kDescriptorOffsetAt),
          u32_at(f, kDescriptorCountAt),  u32_at(f, kPayloadOffsetAt),  u32_at(f, kPayloadLengthAt),
          u32_at(f, kFileSizeAt)};
}

// Writes the header with the sections moved behind a new metadata block; every shifted field is
// checked against the u32 range first (the sums are of u32 values, so 64 bits cannot overflow).
Result<Bytes> assemble(ByteSpan file, const Layout& l, const Bytes& block) {
  // Each section starts where the one before it ends. Header 128, block 200, dictionary 50, 3
  // descriptors and payload 1000 give 328, 378, 462 and a file size of 1462.
  const std::uint64_t dictionary = l.headerSize + block.size();
  const std::uint64_t descriptors = dictionary + l.dictionaryLength;
  const std::uint64_t payload = descriptors + kDescriptorBytes * l.descriptorCount;
  const std::uint64_t file_size = payload + l.payloadLength;
  struct Shifted {
    std::size_t at;
    std::string_view name;
    std::uint64_t value;
  };
  const Shifted shifted[] = {
      {kMetadataLengthAt, "KF2 metadata length", block.size()},
      {kDictionaryOffsetAt, "KF2 dictionary offset", dictionary},
      {kDescriptorOffsetAt, "KF2 descriptor offset", descriptors},
      {kPayloadOffsetAt, "KF2 payload offset", payload},
      {kFileSizeAt, "KF2 file size", file_size},
  };
  // All words are narrowed before any output is built, so an oversized result fails early and
  // names the field at fault.
  std::uint32_t words[std::size(shifted)];
  for (std::size_t i = 0; i < std::size(shifted); ++i) {
    auto word = to_kf2_u32(shifted[i].value, shifted[i].name);
    if (!word.ok()) return word.failure();
    words[i] = word.value();
  }
  // Relies on the caller's layout test: the dictionary must start inside the file, or this would
  // wrap.
  const std::uint64_t tail = file.size() - l.dictionaryOffset;
  Bytes out;
  out.reserve(l.headerSize + block.size() + tail);
  // Only the header is copied from the front, which leaves the old block out. Header words not
  // patched below, such as the payload length, keep their values.
  out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(l.headerSize));
  // The new block starts where the header ends.
  BW_TRY_STATUS(write_kf2_header_u32(out, kMetadataOffsetAt, static_cast<std::uint32_t>(l.headerSize)));
  for (std::size_t i = 0; i < std::size(shifted); ++i) {
    BW_TRY_STATUS(write_kf2_header_u32(out, shifted[i].at, words[i]));
  }
  out.insert(out.end(), block.begin(), block.end());
  // Descriptors can be copied unchanged because their value offsets count from the start of the
  // payload, not of the file.
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(l.dictionaryOffset), file.end());
  return out;
}

}  // namespace

Result<std::uint32_t> to_kf2_u32(std::uint64_t count, std::string_view name) {
  // 4294967295 is the largest count that passes.
  if (count > UINT32_MAX) return fail(std::string(name) + " exceeds KF2 u32 range.");
  return static_cast<std::uint32_t>(count);
}

Status write_kf2_header_u32(Bytes& buffer, std::uint64_t index, std::uint32_t value) {
  // The first test keeps the subtraction from wrapping when index lies beyond the end.
  if (index > buffer.size() || buffer.size() - index < 4) return fail("KF2 header write is outside bounds.");
  for (int i = 0; i < 4; ++i) buffer[index + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return {};
}

Result<std::uint32_t> read_kf2_metadata_u32(ByteSpan bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return fail("Unexpected end of KF2 metadata.");
  return u32_at(bytes, static_cast<std::size_t>(offset));
}

Result<std::uint64_t> read_kf2_metadata_u64(ByteSpan bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 8) return fail("Unexpected end of KF2 metadata.");
  const auto at = static_cast<std::size_t>(offset);
  // The low half is stored first.
  return std::uint64_t{u32_at(bytes, at)} | std::uint64_t{u32_at(bytes, at + 4)} << 32;
}

// The new block comes from patched_meta alone; nothing is merged from the old one, so the caller
// must pass the complete metadata, not just the changes.
Result<Bytes> rewrite_kf2_metadata(ByteSpan file, const json::Value& patched_meta) {
  if (!has_prefix(file)) return fail("Unsupported KF2 metadata rewrite format.");
  if (u32_at(file, kVersionAt) <= 2) return fail("Legacy KF2 metadata rewrite is not supported by native path.");
  const Layout l = read_layout(file);
  // assemble puts the new block directly behind the header, so the old one must have started there
  // too.
  if (l.headerSize < kKf2LegacyHeaderSize || l.metadataOffset != l.headerSize) {
    return fail("Unexpected KF2 metadata layout.");
  }
  // The dictionary, the descriptor table and the payload move as one run of bytes, so they must
  // follow one another without gaps and end the file; only a gap behind the old block (which is
  // replaced) and a stale stored file size are tolerated.
  const bool gapless = l.headerSize + l.metadataLength <= l.dictionaryOffset &&
                       l.dictionaryOffset + l.dictionaryLength == l.descriptorOffset &&
                       l.descriptorOffset + kDescriptorBytes * l.descriptorCount == l.payloadOffset &&
                       l.payloadOffset + l.payloadLength == file.size();
  if (!gapless) return fail("KF2 metadata rewrite ranges are invalid.");
  return assemble(file, l, encode_kf2_metadata_block(patched_meta));
}

// Changes the boat number and copies every other entry byte for byte, including ids and types this
// code does not know.
Result<Bytes> rewrite_kf2_boat_number(ByteSpan file, std::int64_t boat_number) {
  if (boat_number < 1 || boat_number > 2147483647) return fail("KF2 boat number must be a positive integer.");
  if (!has_prefix(file)) return fail("Unsupported KF2 boat-number rewrite format.");
  const std::uint32_t version = u32_at(file, kVersionAt);
  if (version != 3) return fail("KF2 boat-number rewrite requires version 3; found " + std::to_string(version) + ".");
  const Layout l = read_layout(file);
  // Stricter than rewrite_kf2_metadata: the stored file size must be right and no gap may follow
  // the block, since the file may be patched in place below.
  const bool gapless = file.size() == l.fileSize && l.headerSize >= kKf2LegacyHeaderSize &&
                       l.metadataOffset == l.headerSize &&
                       l.metadataOffset + l.metadataLength == l.dictionaryOffset &&
                       l.dictionaryOffset + l.dictionaryLength == l.descriptorOffset &&
                       l.descriptorOffset + kDescriptorBytes * l.descriptorCount == l.payloadOffset &&
                       l.payloadOffset + l.payloadLength == l.fileSize;
  if (!gapless) return fail("KF2 boat-number rewrite ranges are invalid.");

  const ByteSpan old_block = file.subspan(l.metadataOffset, l.metadataLength);
  std::uint8_t number[8];
  for (int i = 0; i < 8; ++i) number[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(boat_number) >> (8 * i));
  Bytes block;
  block.reserve(old_block.size() + 16);
  bool replaced = false;
  std::size_t at = 0;
  while (at < old_block.size()) {
    // A damaged entry stops the rewrite with an error, whereas the reader would just stop there;
    // going on would write a block with lost or broken entries.
    if (old_block.size() - at < 8) return fail("KF2 metadata entry header is truncated.");
    const std::uint16_t id = static_cast<std::uint16_t>(old_block[at] | old_block[at + 1] << 8);
    const std::uint8_t type = old_block[at + 2];
    const std::uint32_t length = u32_at(old_block, at + 4);
    // At least 8 bytes are known to remain, so the subtraction cannot wrap.
    if (old_block.size() - at - 8 < length) return fail("KF2 metadata entry payload is truncated.");
    const auto entry = old_block.subspan(at, 8 + std::size_t{length});
    if (id == kKf2BoatNumberKeyId) {
      // The new value is 8 bytes under the old entry header, which is right only if that header
      // already announces an 8-byte integer.
      if (type != kKf2MetaInteger || length != 8) {
        return fail("KF2 boat-number metadata entry has an invalid type or length.");
      }
      block.insert(block.end(), entry.begin(), entry.begin() + 8);
      block.insert(block.end(), number, number + 8);
      // The walk goes on after a match, so duplicate boat-number entries all receive the new
      // value.
      replaced = true;
    } else {
      block.insert(block.end(), entry.begin(), entry.end());
    }
    at += entry.size();
  }
  // Without an existing entry one is appended, which adds the 16 bytes reserved above.
  if (!replaced) write_legacy_metadata_entry(block, kKf2BoatNumberKeyId, kKf2MetaInteger, number);
  // Equal size means no section moves and no header word changes, so a copy with the block
  // overwritten is enough. With an appended entry, a 40-byte block becomes 56 and assemble shifts
  // everything behind it by 16.
  if (block.size() == old_block.size()) {
    Bytes out(file.begin(), file.end());
    std::copy(block.begin(), block.end(), out.begin() + static_cast<std::ptrdiff_t>(l.metadataOffset));
    return out;
  }
  return assemble(file, l, block);
}

}  // namespace bw::core

// Metadata block rewrites of stored version 3 logs and the encoding of the legacy metadata block.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <limits>

#include "brightwake/core/kf2/legacy_header.h"
#include "brightwake/core/kf2/legacy_metadata_encode.h"
#include "brightwake/core/kf2/legacy_rewrite.h"
#include "brightwake/json/reader.h"
#include "core_test_support.h"
#include "kf2_fixtures.h"

namespace bw::core {
namespace {

using test::parse_json;

using test::legacy_core;
using test::make_legacy_file;

struct Entry {
  std::uint16_t id;
  std::uint8_t type;
  Bytes payload;
};

// Splits a block into entries: a little-endian 16-bit id, a type byte, one byte that is skipped, a
// little-endian 32-bit payload length, then the payload. An entry with the one-byte text A takes 9
// bytes. The length is not compared with the block's end, so pass only blocks whose payloads are
// complete; fewer than 8 bytes left over end the loop quietly.
std::vector<Entry> entries_of(ByteSpan block) {
  std::vector<Entry> out;
  for (std::size_t at = 0; at + 8 <= block.size();) {
    const std::uint32_t n = load_u32_le(block.data() + at + 4);
    out.push_back({static_cast<std::uint16_t>(block[at] | block[at + 1] << 8), block[at + 2],
                   Bytes(block.begin() + at + 8, block.begin() + at + 8 + n)});
    at += 8 + n;
  }
  return out;
}

Bytes i64_payload(std::int64_t v) { return test::i64_bytes({v}); }
std::string bytes_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes block_with(std::initializer_list<Entry> entries) {
  Bytes block;
  for (const Entry& e : entries) write_legacy_metadata_entry(block, e.id, e.type, e.payload);
  return block;
}

// A gapless version 3 file whose stored file size is right.
Bytes v3_file(const Bytes& metadata, std::uint32_t version = 3) {
  // The version argument lets the refusal tests build a file that differs from an accepted one in
  // its version.
  Bytes f = make_legacy_file(version, 3, legacy_core(3), metadata);
  // The size word at offset 64 is set once the file is complete. A test that adds bytes afterwards
  // therefore gets a file whose stored size is out of date, which is how the trailing-byte cases
  // are made.
  store_u32_le(f.data() + 64, static_cast<std::uint32_t>(f.size()));
  return f;
}

TEST(LegacyRewrite, boat_number_is_replaced_in_place_or_appended) {
  const Bytes team = {'A'};
  struct Case {
    const char* what;
    Bytes block;
    // Signed, as it is compared with a difference of two sizes. A new boat number entry adds 16
    // bytes, 8 of entry header and 8 of integer, while replacing an existing value adds none.
    std::ptrdiff_t growth;
    std::size_t key15_entries;
  };
  // With two entries of id 15 both must be rewritten and both must remain, so a reader that takes
  // either one sees the new number.
  const Case cases[] = {
      {"one entry", block_with({{1, 1, team}, {15, 2, i64_payload(0)}}), 0, 1},
      {"two entries", block_with({{15, 2, i64_payload(0)}, {15, 2, i64_payload(-4)}}), 0, 2},
      {"no entry", block_with({{1, 1, team}}), 16, 1},
      {"empty block", {}, 16, 1},
  };
  for (const Case& c : cases) {
    const Bytes in = v3_file(c.block);
    auto out = rewrite_kf2_boat_number(in, 9);
    ASSERT_TRUE(out.ok()) << c.what << ": " << out.error();
    EXPECT_EQ(static_cast<std::ptrdiff_t>(out->size()) - static_cast<std::ptrdiff_t>(in.size()), c.growth) << c.what;
    // The header is read again from the result because the offsets behind the block move when it
    // grows. Using the input's offsets would miss the sections by 16 bytes in the last two cases.
    const auto h = read_kf2_legacy_header(*out);
    const auto entries = entries_of(ByteSpan(*out).subspan(h.metadataOffset, h.metadataLength));
    std::size_t found = 0;
    for (const Entry& e : entries) {
      if (e.id != 15) continue;
      ++found;
      EXPECT_EQ(e.type, 2);
      EXPECT_EQ(e.payload, i64_payload(9)) << c.what;
    }
    EXPECT_EQ(found, c.key15_entries) << c.what;
    EXPECT_EQ(load_u32_le(out->data() + 64), out->size()) << c.what;
    // Everything behind the block moved unchanged and stays readable.
    EXPECT_TRUE(std::equal(in.begin() + read_kf2_legacy_header(in).stringTableOffset, in.end(),
                           out->begin() + h.stringTableOffset))
        << c.what;
    auto meta = read_kf2_header_and_metadata(*out);
    ASSERT_TRUE(meta.ok()) << c.what << ": " << meta.error();
    EXPECT_EQ(meta->boatNumber, 9) << c.what;
  }
}

TEST(LegacyRewrite, boat_number_refusals) {
  Bytes gap = v3_file({});
  gap.push_back(0);  // trailing byte: the stored size no longer matches
  // Four bytes of metadata cannot hold the 8-byte entry header.
  Bytes truncated_header = v3_file({1, 0, 1, 0});
  // Type 1 under id 15 is refused even though its text is a digit; the entry has to be of type 2.
  Bytes bad_type = v3_file(block_with({{15, 1, {'7'}}}));
  // The type is right here, but the payload has 4 bytes where the integer needs 8.
  Bytes short_payload = v3_file(block_with({{15, 2, {1, 0, 0, 0}}}));
  // The entry announces 9 payload bytes and only one follows.
  Bytes cut_payload = v3_file({1, 0, 1, 0, 9, 0, 0, 0, 'x'});
  struct Case {
    Bytes file;
    std::int64_t number;
    std::string message;
  };
  // The number is judged before the file: an empty file with -5 reports the number. 2147483648 is
  // one more than the largest signed 32-bit value, and 71 bytes is one short of the 72-byte
  // header.
  const Case cases[] = {
      {v3_file({}), 0, "KF2 boat number must be a positive integer."},
      {{}, -5, "KF2 boat number must be a positive integer."},
      {v3_file({}), 2147483648, "KF2 boat number must be a positive integer."},
      {Bytes(71, 0), 1, "Unsupported KF2 boat-number rewrite format."},
      {v3_file({}, 2), 1, "KF2 boat-number rewrite requires version 3; found 2."},
      {gap, 1, "KF2 boat-number rewrite ranges are invalid."},
      {truncated_header, 1, "KF2 metadata entry header is truncated."},
      {cut_payload, 1, "KF2 metadata entry payload is truncated."},
      {bad_type, 1, "KF2 boat-number metadata entry has an invalid type or length."},
      {short_payload, 1, "KF2 boat-number metadata entry has an invalid type or length."},
  };
  for (const Case& c : cases) {
    auto out = rewrite_kf2_boat_number(c.file, c.number);
    ASSERT_FALSE(out.ok()) << c.message;
    EXPECT_EQ(out.error(), c.message);
  }
}

TEST(LegacyRewrite, general_rewrite_moves_sections_by_the_block_difference) {
  const Bytes in = v3_file(block_with({{1, 1, {'O', 'l', 'd'}}}));
  const auto before = read_kf2_legacy_header(in);
  // The name is given with spaces around it, while the expected block below is encoded from the
  // bare name, so the rewrite has to trim as the encoder does.
  auto out = rewrite_kf2_metadata(in, parse_json(R"({"teamName":"  Alpha  ","boatNumber":12})"));
  ASSERT_TRUE(out.ok()) << out.error();
  const auto after = read_kf2_legacy_header(*out);
  const Bytes block = encode_kf2_metadata_block(parse_json(R"({"teamName":"Alpha","boatNumber":12})"));
  // Computed in signed 64 bits, so that a block that shrinks would give a negative shift instead
  // of wrapping. The old block is 11 bytes; the new name alone takes 13 and the boat number 16, so
  // this case shifts forward by at least 18.
  const std::int64_t delta = static_cast<std::int64_t>(block.size()) - before.metadataLength;
  EXPECT_EQ(after.metadataLength, block.size());
  // The string table, directory and payload all lie behind the metadata block, so one difference
  // applies to each of the three offsets. Shifting one differently would open a gap or an overlap
  // between sections.
  EXPECT_EQ(after.stringTableOffset, before.stringTableOffset + delta);
  EXPECT_EQ(after.directoryOffset, before.directoryOffset + delta);
  EXPECT_EQ(after.payloadOffset, before.payloadOffset + delta);
  EXPECT_EQ(load_u32_le(out->data() + 64), out->size());
  auto meta = read_kf2_header_and_metadata(*out);
  ASSERT_TRUE(meta.ok()) << meta.error();
  EXPECT_EQ(meta->teamName, "Alpha");
  EXPECT_EQ(meta->boatNumber, 12);

  // Rewriting with what the block already says gives the same file back.
  auto again = rewrite_kf2_metadata(*out, parse_json(R"({"teamName":"Alpha","boatNumber":12})"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *out);
}

TEST(LegacyRewrite, general_rewrite_refuses_layouts_it_cannot_shift) {
  Bytes gap_before_payload = v3_file({});
  {
    // Move the payload one byte further: a gap between the descriptor table and the payload.
    const auto h = read_kf2_legacy_header(gap_before_payload);
    gap_before_payload.insert(gap_before_payload.begin() + h.payloadOffset, 0);
    store_u32_le(gap_before_payload.data() + 48, h.payloadOffset + 1);
  }
  Bytes trailing = v3_file({});
  trailing.push_back(0);
  Bytes odd_header = v3_file({});
  // The word at offset 16 is the header size; 71 is one less than the fixed header needs.
  store_u32_le(odd_header.data() + 16, 71);
  Bytes overlap = v3_file(block_with({{1, 1, {'A'}}}));
  // The word at offset 28 is the metadata length. The real block has 9 bytes, so a length of 100
  // makes it reach into the sections behind it.
  store_u32_le(overlap.data() + 28, 100);
  struct Case {
    Bytes file;
    std::string message;
  };
  // The size of the file is judged before its version, and the version before the layout, so each
  // message names the first check that fails.
  const Case cases[] = {
      {Bytes(71, 0), "Unsupported KF2 metadata rewrite format."},
      {v3_file({}, 2), "Legacy KF2 metadata rewrite is not supported by native path."},
      {odd_header, "Unexpected KF2 metadata layout."},
      {gap_before_payload, "KF2 metadata rewrite ranges are invalid."},
      {trailing, "KF2 metadata rewrite ranges are invalid."},
      {overlap, "KF2 metadata rewrite ranges are invalid."},
  };
  for (const Case& c : cases) {
    auto out = rewrite_kf2_metadata(c.file, parse_json("{}"));
    ASSERT_FALSE(out.ok()) << c.message;
    EXPECT_EQ(out.error(), c.message);
  }
}

// Zero bytes of a given length reserved without backing memory; only the pages written are ever
// materialised, so a file near 4 GiB costs one page as long as the code under test reads its header only.
class ReservedBytes {
 public:
  // A failed reservation leaves data_ null instead of throwing, so the caller has to test data()
  // before using the memory or the span. Anonymous pages read as zero until they are written.
  explicit ReservedBytes(std::size_t size) : size_(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) data_ = static_cast<std::uint8_t*>(p);
  }
  // Unmaps only what was mapped, with the same length that was reserved.
  ~ReservedBytes() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  // The object owns its mapping. A copy would unmap the same range a second time.
  ReservedBytes(const ReservedBytes&) = delete;
  ReservedBytes& operator=(const ReservedBytes&) = delete;

  std::uint8_t* data() { return data_; }
  ByteSpan span() const { return {data_, size_}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_;
};

TEST(LegacyRewrite, refuses_to_shift_a_field_past_the_u32_range) {
  if (sizeof(std::size_t) < 8) GTEST_SKIP() << "a file near 4 GiB needs a 64-bit address space";
  // 2^32 - 16: a gapless file that still fits, until a 16-byte boat-number entry (or any larger
  // block) is added in front of the sections.
  constexpr std::uint64_t kSize = 4294967280;
  // Adding 16 to this size gives exactly 2^32, one more than a 32-bit field can hold, so even the
  // smallest growth tested here must be refused.
  ReservedBytes file(kSize);
  if (file.data() == nullptr) GTEST_SKIP() << "cannot reserve " << kSize << " bytes of address space";
  const Bytes header = v3_file({});
  // Only the fixed header is copied, which gives the reserved file a valid start and version. The
  // layout words in it are overwritten for each case below.
  std::memcpy(file.data(), header.data(), kKf2LegacyHeaderSize);
  struct Case {
    std::uint32_t headerSize, dictionaryLength, descriptorCount, payloadLength;
    std::string message;
  };
  // In each case one part (the header, the dictionary, the descriptor table or the payload) runs
  // to the end of the file, so the field behind it is the first shifted field to leave the range.
  static_assert((kSize - kKf2LegacyHeaderSize) % 28 == 0, "the descriptor table must fill the file exactly");
  // This is 4294967208, which is 153391686 descriptors of 28 bytes with nothing left over.
  const auto rest = static_cast<std::uint32_t>(kSize - kKf2LegacyHeaderSize);
  // In the second case the dictionary starts at 72 and would move to 88, which fits. The
  // descriptor table starts at 4294967280 and would move to 4294967296, which does not, so the
  // message must name the descriptor offset.
  const Case cases[] = {
      {static_cast<std::uint32_t>(kSize), 0, 0, 0, "KF2 dictionary offset exceeds KF2 u32 range."},
      {72, rest, 0, 0, "KF2 descriptor offset exceeds KF2 u32 range."},
      {72, 0, rest / 28, 0, "KF2 payload offset exceeds KF2 u32 range."},
      {72, 0, 0, rest, "KF2 file size exceeds KF2 u32 range."},
  };
  const json::Value meta = parse_json(R"({"teamName":"Alpha"})");
  for (const Case& c : cases) {
    // Each part starts where the one before it ends. The metadata length is zero, so the
    // dictionary follows the header directly, and the largest sum is the file size itself, which
    // still fits in 32 bits.
    const std::uint32_t dictionary = c.headerSize;
    const std::uint32_t descriptors = dictionary + c.dictionaryLength;
    const std::uint32_t payload = descriptors + 28 * c.descriptorCount;
    // Header size, metadata offset and length, dictionary, descriptor table, payload, file size.
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {16, c.headerSize},       {24, c.headerSize},  {28, 0},
        {32, dictionary},         {36, c.dictionaryLength},
        {40, descriptors},        {44, c.descriptorCount},
        {48, payload},            {52, c.payloadLength},
        {64, static_cast<std::uint32_t>(kSize)},
    };
    // The same ten fields are written for each case, so no value from the previous case survives
    // in the shared mapping.
    for (const auto& [at, value] : fields) store_u32_le(file.data() + at, value);
    // Widened to 64 bits before adding, so a wrong case cannot wrap round to a sum that looks
    // right.
    ASSERT_EQ(std::uint64_t{payload} + c.payloadLength, kSize) << c.message;

    auto boat = rewrite_kf2_boat_number(file.span(), 9);
    ASSERT_FALSE(boat.ok()) << c.message;
    EXPECT_EQ(boat.error(), c.message);
    // This block holds a name and a boat number, 13 and 16 bytes, so it grows the file by more
    // than the boat rewrite does. The first field to overflow is still the same, and so is the
    // message.
    auto general = rewrite_kf2_metadata(file.span(), meta);
    ASSERT_FALSE(general.ok()) << c.message;
    EXPECT_EQ(general.error(), c.message);
  }
}

TEST(LegacyRewrite, header_words_are_range_checked_and_bounded) {
  // The largest 32-bit value itself is accepted; the limit is inclusive. The text passed in
  // becomes the start of the error message.
  EXPECT_EQ(to_kf2_u32(UINT32_MAX, "KF2 file size").value(), UINT32_MAX);
  EXPECT_EQ(to_kf2_u32(std::uint64_t{UINT32_MAX} + 1, "KF2 file size").error(), "KF2 file size exceeds KF2 u32 range.");

  struct Case {
    std::uint64_t index;
    bool fits;
  };
  // An 8-byte buffer holds a word at 0 to 4; from 5 on, or at an index whose sum would wrap, none.
  const Case cases[] = {{0, true}, {4, true}, {5, false}, {8, false}, {~0ull - 1, false}};
  // The last index is 2^64 - 2. Adding 4 to it wraps to 2, which would look like an end inside the
  // buffer if the check compared the plain sum.
  for (const Case& c : cases) {
    // The filler differs from the bytes being written, so a write in the wrong place or of the
    // wrong length shows up in the comparison.
    Bytes buffer(8, 0xEE);
    const Status written = write_kf2_header_u32(buffer, c.index, 0x04030201);
    ASSERT_EQ(written.ok(), c.fits) << c.index;
    if (!c.fits) {
      EXPECT_EQ(written.error(), "KF2 header write is outside bounds.");
      EXPECT_EQ(buffer, Bytes(8, 0xEE)) << "a refused write leaves the buffer as it was";
      continue;
    }
    Bytes expected(8, 0xEE);
    // The word is stored lowest byte first, so 0x04030201 appears as 1, 2, 3, 4 from the index on.
    for (std::uint8_t i = 0; i < 4; ++i) expected[c.index + i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(buffer, expected) << c.index;
  }
}

TEST(LegacyRewrite, bounded_readers_stop_at_the_end) {
  const Bytes b = {1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(read_kf2_metadata_u32(b, 4).value(), 2u);
  EXPECT_EQ(read_kf2_metadata_u64(b, 0).value(), 0x0000000200000001ull);
  // At offset 5 only three bytes are left. At the largest offset, adding 4 would wrap to 3, so
  // that read must be refused as well.
  for (std::uint64_t offset : {5ull, 8ull, ~0ull}) {
    EXPECT_EQ(read_kf2_metadata_u32(b, offset).error(), "Unexpected end of KF2 metadata.");
  }
  // One byte in, an 8-byte read would need a ninth byte, although a 4-byte read there would still
  // fit.
  EXPECT_EQ(read_kf2_metadata_u64(b, 1).error(), "Unexpected end of KF2 metadata.");
}

// Each case encodes one small document and looks up one id in the result. Values that cannot be
// used leave their entry out instead of raising an error, so a missing entry is an expected
// outcome here.
TEST(LegacyMetadataEncode, applies_each_value_rule) {
  struct Case {
    const char* meta;
    std::uint16_t id;
    std::optional<Bytes> payload;  // none: no entry of that id
  };
  auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  auto real = [](double d) { return test::f64_bytes({d}); };
  // Integers are rounded with halves away from zero: 2.5 gives 3 and -2.5 gives -3. Values beyond
  // the 64-bit range stop at its limits, and 9007199254740993 loses its last unit because it
  // passes through a double. A first key that is present but null still hides its alternative
  // spelling. The projection flag is rounded first, so 0.5 becomes 1, while 1.5 becomes 2 and is
  // dropped. Object keys come out sorted, and non-text items in the bucket list are skipped.
  const Case cases[] = {
      {R"({"teamName":"  Alpha  "})", 1, text("Alpha")},
      {R"({"teamName":"   "})", 1, std::nullopt},
      {R"({"teamName":null,"team_name":"B"})", 1, std::nullopt},
      {R"({"team_name":"B"})", 1, text("B")},
      {R"({"venue":"V"})", 42, text("V")},
      {R"({"venue_name":"W","venue":"V"})", 42, text("W")},
      {R"({"raceType":3})", 8, text("3")},
      {R"({"raceType":3.0})", 8, text("3.0")},
      {R"({"teamName":"\u00a0Alpha\u3000"})", 1, text("Alpha")},
      {R"({"raceType":7})", 8, text("7")},
      {R"({"raceNumber":"12.5"})", 43, i64_payload(13)},
      {R"({"raceNumber":2.5})", 43, i64_payload(3)},
      {R"({"raceNumber":"1e3"})", 43, i64_payload(1000)},
      {R"({"raceNumber":"abc"})", 43, std::nullopt},
      {R"({"raceStartTime":-1e30})", 9, i64_payload(std::numeric_limits<std::int64_t>::min())},
      {R"({"portStartLat":0.1})", 10, real(0.1)},
      {R"({"raceNumber":-2.5})", 43, i64_payload(-3)},
      {R"({"raceStartTime":1e30})", 9, i64_payload(9223372036854775807)},
      {R"({"raceStartTime":9007199254740993})", 9, i64_payload(9007199254740992)},
      {R"({"portStartLat":"abc"})", 10, std::nullopt},
      {R"({"portStartLat":"NaN"})", 10, std::nullopt},
      {R"({"portStartLat":true})", 10, std::nullopt},
      {R"({"portStartLat":"-33.85"})", 10, real(-33.85)},
      {R"({"raceLines":[]})", 66, text("[]")},
      {R"({"raceLines":"x"})", 66, text("\"x\"")},
      {R"({"raceLines":null,"race_lines":[]})", 66, std::nullopt},
      // Zero has one text, in a JSON text as in a text entry.
      {R"({"raceLines":[-0.0,{"b":-0.0,"a":[-0.0,-1.5]}]})", 66, text(R"([0.0,{"a":[0.0,-1.5],"b":0.0}])")},
      {R"({"vtkFieldCatalog":-0.0})", 59, text("0.0")},
      {R"({"raceType":-0.0})", 8, text("0.0")},
      {R"({"raceLines":[1e16,1e15,0.00001,1.5e-7,-2]})", 66, text("[1e+16,1000000000000000.0,0.00001,1.5e-7,-2]")},
      {R"({"sailGpTwsKmhBuckets":["0-10",5,"10-20"]})", 51, text("0-10|10-20")},
      {R"({"sailGpTwsKmhBuckets":[5]})", 51, std::nullopt},
      {R"({"isVtkRtkMarkProjection":0.5})", 60, i64_payload(1)},
      {R"({"isVtkRtkMarkProjection":" 1 "})", 60, i64_payload(1)},
      {R"({"isVtkRtkMarkProjection":1.5})", 60, std::nullopt},
      {R"({"isVtkRtkMarkProjection":"true"})", 60, std::nullopt},
      {R"({"unknownMetadataEntries":[{"id":"70","type":9,"value":"x"}]})", 70, text("x")},
      {R"({"unknownMetadataEntries":[{"id":70,"r#type":2,"value":"4"}]})", 70, i64_payload(4)},
      {R"({"unknownMetadataEntries":[{"id":65536,"type":1,"value":"x"}]})", 0, std::nullopt},
      {R"({"unknownMetadataEntries":{},"unknown_metadata_entries":[{"id":70,"type":1,"value":"x"}]})", 70,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto entries = entries_of(encode_kf2_metadata_block(parse_json(c.meta)));
    std::optional<Bytes> found;
    for (const Entry& e : entries) {
      // Blank text must leave the entry out entirely, not produce one with a zero length.
      EXPECT_FALSE(e.payload.empty()) << c.meta;
      // A later entry of the same id replaces an earlier match, so the comparison below sees the
      // last one in the block.
      if (e.id == c.id && e.id != 0) found = e.payload;
    }
    EXPECT_EQ(found, c.payload) << c.meta;
  }
}

TEST(LegacyMetadataEncode, always_writes_the_resolved_boat_number) {
  // None of these gives a name or a number, and three are not objects at all. Each still yields a
  // single entry holding the default boat number 1.
  for (const char* meta : {"null", "[]", "{}", R"("text")"}) {
    const auto entries = entries_of(encode_kf2_metadata_block(parse_json(meta)));
    ASSERT_EQ(entries.size(), 1u) << meta;
    EXPECT_EQ(entries[0].id, 15);
    EXPECT_EQ(entries[0].type, 2);
    EXPECT_EQ(entries[0].payload, i64_payload(1));
  }
  // A table id given again as an extra entry adds a second entry at the end.
  const auto entries = entries_of(encode_kf2_metadata_block(
      parse_json(R"({"teamName":"Boat 7","unknownMetadataEntries":[{"id":1,"type":1,"value":"again"}]})")));
  // At least the name, the boat number and the extra entry must be there. The extra one reuses id
  // 1 and must come last, without replacing the name from the table.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries.back().id, 1);
  EXPECT_EQ(bytes_text(entries.back().payload), "again");
  // No boat number is given in this document, so the 7 has to be taken from the team name.
  for (const Entry& e : entries) {
    if (e.id == 15) {
      EXPECT_EQ(e.payload, i64_payload(7));
    }
  }
}

}  // namespace
}  // namespace bw::core

// Opening refuses every structural fault with its message; damaged, truncated and random files
// never open into wrong values.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "kf2_fixtures.h"

namespace bw::core {
namespace {

using test::add_change;
using test::add_dense;
using test::block_entry;
using test::make_record;
using test::open_error;
using test::reseal_structure;
using test::small_file;
using test::source_entry;

// Four rows and one change source, "leg", with value 1 at row 0 and value 2 at row 2. Source
// entries 0 to 2 are the core columns, so "leg" is entry 3; its values are block 3 and its row
// indexes block 4. The tests that patch this file by entry number depend on that order.
Bytes file_with_change() {
  Kf2ColumnarRecord r = make_record(4);
  add_change(r, "leg", {0, 2}, {1, 2});
  return write_kf2_v4(r, raw_all_kf2_v4_write_policy(), canonical_kf2_v4_provenance())->bytes;
}

TEST(Kf2Prefix, reads_versions_and_refuses_other_headers) {
  // Copies at most eight bytes of magic and stores the version only when all four of its bytes
  // fit, so a size of 11 gives a correct magic with a version that is not there. The magic passed
  // in must have at least eight characters.
  auto prefix = [](std::string magic, std::uint32_t version, std::size_t size) {
    Bytes b(size, 0);
    std::memcpy(b.data(), magic.data(), std::min<std::size_t>(8, size));
    if (size >= 12) store_u32_le(b.data() + 8, version);
    return b;
  };
  struct Case {
    Bytes bytes;
    std::string expected;
  };
  // The expected text is either the version as a number or the refusal. Eleven bytes is one short
  // of the 8 of magic and 4 of version; versions 0 and 5 lie outside the accepted 1 and 4, and one
  // lower-case letter is enough to refuse the magic.
  const Case cases[] = {
      {prefix("BWLV2LE!", 4, 12), "4"},
      {prefix("BWLV2LE!", 1, 12), "1"},
      {prefix("BWLV2LE!", 4, 11), "Unsupported KF2 file header."},
      {prefix("bWLV2LE!", 4, 12), "Unsupported KF2 file header."},
      {prefix("BWLV2LE!", 0, 12), "Unsupported KF2 file version 0."},
      {prefix("BWLV2LE!", 5, 12), "Unsupported KF2 file version 5."},
  };
  for (const Case& c : cases) {
    auto v = read_kf2_file_version(c.bytes);
    EXPECT_EQ(v.ok() ? std::to_string(*v) : v.error(), c.expected);
  }
}

TEST(Kf2ByteAccess, reports_out_of_range_reads_and_writes) {
  Bytes b(16, 0);
  // Bytes 12 to 15 are the last four of sixteen; from 13 the read would end at 17.
  EXPECT_TRUE(read_u32_le_at(b, 12).ok());
  EXPECT_EQ(read_u32_le_at(b, 13).error(), "KF2 v4 u32 range is out of bounds.");
  // Adding the width to an offset this near the top would wrap round to a small number and look in
  // range. The u64 read names that an overflow, while the i32 read below reports its wrapping
  // offset (2^64 - 2, plus 4, is 2) as out of bounds.
  EXPECT_EQ(read_u64_le_at(b, UINT64_MAX - 2).error(), "KF2 v4 u64 range overflow.");
  EXPECT_EQ(read_i32_le_at(b, UINT64_MAX - 1).error(), "KF2 v4 i32 range is out of bounds.");
  // An empty range that starts exactly at the end is allowed; 10 plus 7 ends at 17, one byte too
  // far.
  EXPECT_TRUE(check_kf2_v4_range(b, 16, 0, "block").ok());
  EXPECT_EQ(check_kf2_v4_range(b, 10, 7, "block").error(), "KF2 v4 block range is out of bounds.");
  // The offset is 2^64 - 8, so its end is exactly 2^64, which wraps to 0: the smallest offset at
  // which an eight-byte write overflows.
  EXPECT_EQ(write_u64_le_at(b, UINT64_MAX - 7, 1).error(), "KF2 v4 u64 write overflow.");
  EXPECT_EQ(write_u32_le_at(b, 13, 1).error(), "KF2 v4 u32 write out of bounds.");
  // The last four bytes can be written, and loading them without the range check shows that the
  // value arrived there in little-endian order.
  EXPECT_TRUE(write_u32_le_at(b, 12, 0xAABBCCDD).ok());
  EXPECT_EQ(load_u32_le(b.data() + 12), 0xAABBCCDDu);
}

// Each case damages one thing in a fresh file that is known to open. Where reseal is true the
// structure's checksums are recomputed after the edit, so the check under test answers and not a
// checksum; where it is false, either the checksum or seal is itself the subject, or the refusal
// comes before any checksum is compared.
TEST(Kf2V4Open, refuses_structural_faults_with_their_message) {
  using Edit = std::function<void(Bytes&)>;
  struct Case {
    const char* name;
    Edit edit;
    bool reseal;
    std::string message;
  };
  // Both helpers return an edit that holds its offset and value by copy, so it stays usable after
  // the helper has returned and the table has been built.
  auto set_u32 = [](std::uint64_t at, std::uint32_t v) { return [=](Bytes& f) { store_u32_le(f.data() + at, v); }; };
  auto set_u64 = [](std::uint64_t at, std::uint64_t v) { return [=](Bytes& f) { store_u64_le(f.data() + at, v); }; };
  const std::uint64_t section = 256;  // directory entry i at 256 + 96 * i
  // Fixed offsets follow the layout: a 256-byte header, seven directory entries of 96 bytes, and a
  // 128-byte footer at the end. A length of 383 is thus one byte less than header and footer
  // together. Within a directory entry the kind is at 0, the version at 4, the checksum kind at
  // 16, the alignment at 20, the offset at 24 and the raw length at 40.
  const Case cases[] = {
      {"short file", [](Bytes& f) { f.resize(383); }, false, "Unsupported KF2 v4 header."},
      {"magic", [](Bytes& f) { f[0] = 'b'; }, false, "Unsupported KF2 v4 header."},
      {"endian marker", set_u32(16, 0x04030201), true, "KF2 v4 version, minimum reader, or endian marker mismatch."},
      {"header size", set_u32(20, 255), true, "KF2 v4 header size mismatch."},
      {"flags 4", set_u64(24, 4), true, "KF2 v4 unsupported required feature flags."},
      {"flags 21", set_u64(24, 21), true, "KF2 v4 unsupported required feature flags."},
      {"section count 6", set_u32(56, 6), true, "KF2 v4 header counts, offsets, or file length mismatch."},
      {"section count 1025", set_u32(56, 1025), true, "KF2 v4 header counts, offsets, or file length mismatch."},
      {"reserved header byte", [](Bytes& f) { f[200] = 1; }, true, "KF2 v4 header algorithm or reserved-byte mismatch."},
      {"header byte without checksum", [](Bytes& f) { f[41] ^= 1; }, false, "KF2 v4 header checksum mismatch."},
      {"directory byte without checksum", [](Bytes& f) { f[256 + 4] ^= 1; }, false,
       "KF2 v4 directory checksum mismatch."},
      {"section alignment 3", set_u32(section + 20, 3), true, "KF2 v4 section alignment is invalid."},
      {"section raw length", set_u64(section + 40, 1), true, "KF2 v4 section range or raw length mismatch."},
      {"checksum kind 2", set_u32(section + 16, 2), true, "KF2 v4 section checksum contract is unsupported."},
      {"second metadata section", set_u32(section + 4 * 96, 4), true, "KF2 v4 required section contract mismatch."},
      {"metadata version 1", set_u32(section + 3 * 96 + 4, 1), true, "KF2 v4 required section contract mismatch."},
      {"unknown required kind", set_u32(section + 4 * 96, 9), true, "KF2 v4 unsupported required section."},
      {"section starts inside the directory", set_u64(section + 24, 256 + 7 * 96 - 8), true,
       "KF2 v4 overlapping section ranges."},
      {"metadata checksum", [](Bytes& f) { f[load_u64_le(f.data() + section + 3 * 96 + 24)] ^= 0x40; }, false,
       "KF2 v4 section checksum mismatch."},
      {"footer seal", [](Bytes& f) { f[f.size() - 128] = 'b'; }, false, "KF2 v4 footer seal mismatch."},
      {"footer reserved", [](Bytes& f) { f[f.size() - 20] = 1; }, false, "KF2 v4 footer reserved bytes are not zero."},
      {"footer checksum", [](Bytes& f) { f[f.size() - 128 + 30] ^= 1; }, false, "KF2 v4 footer checksum mismatch."},
      {"block role 3", [](Bytes& f) { f[block_entry(f, 0) + 8] = 3; }, true, "KF2 v4 invalid block role 3."},
      {"block scalar 4", [](Bytes& f) { f[block_entry(f, 0) + 9] = 4; }, true, "KF2 v4 invalid scalar type 4."},
      {"block storage 0", [](Bytes& f) { f[block_entry(f, 0) + 11] = 0; }, true, "KF2 v4 invalid storage mode 0."},
      {"block codec 2", [](Bytes& f) { f[block_entry(f, 0) + 10] = 2; }, true, "KF2 v4 unknown required codec id 2."},
      {"block flags", [](Bytes& f) { store_u32_le(f.data() + block_entry(f, 1) + 16, 1); }, true,
       "KF2 v4 block id, codec, checksum, or flags mismatch."},
      {"block raw bytes over the ceiling", [](Bytes& f) { store_u64_le(f.data() + block_entry(f, 0) + 48, 536870913); },
       true, "KF2 v4 block alignment or logical length mismatch."},
      {"raw padding", [](Bytes& f) { f[load_u64_le(f.data() + block_entry(f, 0) + 32) + 30] = 1; }, true,
       "KF2 v4 raw block padding/alignment mismatch."},
      {"lz4 without its flag", [](Bytes& f) { f[block_entry(f, 3) + 10] = 1; }, true,
       "KF2 v4 LZ4 block missing required feature flag."},
      {"values block of another source", [](Bytes& f) { store_u32_le(f.data() + source_entry(f, 4) + 40, 3); }, true,
       "KF2 v4 values block ownership mismatch."},
      {"row count 0", set_u64(40, 0), true, "KF2 v4 row count mismatch."},
      {"source keys out of order", [](Bytes& f) {
         // Swap the key offsets of "cog" and "sog".
         const std::uint64_t a = source_entry(f, 3) + 4, b = source_entry(f, 4) + 4;
         // Both offsets are read before either is written. The two keys have the same length, so
         // exchanging only the offsets leaves two readable keys, now in falling order.
         const std::uint32_t ka = load_u32_le(f.data() + a), kb = load_u32_le(f.data() + b);
         store_u32_le(f.data() + a, kb);
         store_u32_le(f.data() + b, ka);
       }, true, "KF2 v4 core source ordering mismatch."},
      {"fourth source of the core class", [](Bytes& f) { f[source_entry(f, 3) + 12] = 1; }, true,
       "KF2 v4 core source ordering mismatch."},
      {"latitude stored as f32", [](Bytes& f) {
         // The type must change in the source entry and in its block entry alike, and the raw
         // length must follow it: three rows of 4 bytes are 12, where f64 took 24. Otherwise an
         // earlier consistency check would answer instead of the latitude rule.
         f[source_entry(f, 1) + 14] = 2;
         f[block_entry(f, 1) + 9] = 2;
         store_u64_le(f.data() + block_entry(f, 1) + 48, 12);
         const std::uint64_t at = load_u64_le(f.data() + block_entry(f, 1) + 32);
         // Bytes 12 to 23 held values and now count as padding, which has to be zero in a raw
         // block.
         std::fill(f.begin() + at + 12, f.begin() + at + 24, 0);
       }, true, "KF2 v4 core source latitude has invalid storage/type."},
      {"f64 additional source without report prefix", [](Bytes& f) {
         // 13 is the usual 5 plus the 8 that files with f64 additional sources carry. With the
         // flag present, the key without the report prefix is what remains to be refused.
         store_u64_le(f.data() + 24, 13);
         f[source_entry(f, 3) + 14] = 1;
       }, true, "KF2 v4 source owner, flags, or reserved fields mismatch."},
      {"non UTF-8 key", [](Bytes& f) { f[load_u64_le(f.data() + 256 + 2 * 96 + 24) + 26] = 0xC3; }, true,
       "KF2 v4 source key is not UTF-8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = small_file();
    // Without this, a fixture that was already broken could give an expected message for the wrong
    // reason.
    ASSERT_EQ(open_error(f), "opened");
    c.edit(f);
    if (c.reseal) reseal_structure(f);
    EXPECT_EQ(open_error(f), c.message);
  }
}

TEST(Kf2V4Open, the_ordinary_class_test_stops_at_the_first_other_class) {
  std::map<std::string, Kf2V4SourceDescriptor, std::less<>> sources;
  // The answer comes from the class in the descriptor, not from the key: "sog" is marked core here
  // although other tests use it as an additional source.
  sources["cog"].sourceClass = Kf2V4SourceClass::additional;
  sources["sog"].sourceClass = Kf2V4SourceClass::core;
  // Only listed keys count, so an empty list gives false although the map holds a core source.
  EXPECT_FALSE(any_listed_source_not_ordinary({}, sources));
  EXPECT_FALSE(any_listed_source_not_ordinary(std::vector<std::string>{"cog"}, sources));
  EXPECT_TRUE(any_listed_source_not_ordinary(std::vector<std::string>{"cog", "sog"}, sources));
}

TEST(Kf2V4Open, refuses_broken_change_sources) {
  Bytes f = file_with_change();
  ASSERT_EQ(open_error(f), "opened");
  // Entry positions are looked up in the unchanged file and used in its copies, which works
  // because the edits overwrite fields and move nothing.
  Bytes wrong_type = f;
  wrong_type[block_entry(f, 4) + 9] = 2;  // the indexes block as f32
  reseal_structure(wrong_type);
  EXPECT_EQ(open_error(wrong_type), "KF2 v4 change index ownership mismatch.");
  Bytes no_indexes = f;
  // The values block stays in place; a change source whose indexes block is set to the no-block
  // mark contradicts its own storage mode.
  store_u32_le(no_indexes.data() + source_entry(f, 3) + 44, kKf2V4NoBlock);
  reseal_structure(no_indexes);
  EXPECT_EQ(open_error(no_indexes), "KF2 v4 storage/block relationship mismatch.");
}

TEST(Kf2V4Open, unknown_sections_are_skipped_unless_required) {
  Bytes f = small_file();
  // Entry 6 is the seventh and last, the footer's. Its kind becomes the unknown 9, and the field
  // at 8 says whether a reader must understand the section.
  std::uint8_t* footer_entry = f.data() + 256 + 6 * 96;
  store_u32_le(footer_entry, 9);
  store_u32_le(footer_entry + 8, 0);
  reseal_structure(f);
  // Skipped: the file then lacks its footer section.
  EXPECT_EQ(open_error(f), "KF2 v4 required section is missing.");
  // The same unknown kind, now marked required, is refused for itself before the missing footer
  // section is noticed.
  store_u32_le(footer_entry + 8, 1);
  reseal_structure(f);
  EXPECT_EQ(open_error(f), "KF2 v4 unsupported required section.");
}

TEST(Kf2V4Open, a_flipped_bit_anywhere_is_reported_never_decoded) {
  const Bytes clean = small_file();
  auto original = probe_kf2_v4(clean, 0);
  ASSERT_TRUE(original.ok());
  // Tries the lowest and the highest bit of every byte, padding included, so no region of the file
  // may be left without a check.
  for (std::size_t at = 0; at < clean.size(); ++at) {
    for (int bit : {0, 7}) {
      Bytes f = clean;
      f[at] ^= static_cast<std::uint8_t>(1u << bit);
      auto opened = probe_kf2_v4(f, 0);
      // A refusal on opening already counts as detection. Opening does not read the blocks'
      // contents, so flips there get this far and must be caught by the seal digest.
      if (!opened.ok()) continue;
      auto verified = verify_kf2_v4_logical_content(*opened);
      ASSERT_FALSE(verified.ok()) << "undetected flip at byte " << at;
      EXPECT_EQ(verified.error(), "KF2 v4 file seal digest mismatch.") << at;
    }
  }
}

TEST(Kf2V4Open, truncated_and_random_files_give_a_message) {
  const Bytes clean = small_file();
  // Starts with the empty file and goes up in steps of 7, staying below the full length.
  for (std::size_t n = 0; n < clean.size(); n += 7) {
    Bytes cut(clean.begin(), clean.begin() + n);
    EXPECT_NE(open_error(cut), "opened") << n;
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // At least 384 bytes, so the noise is not refused merely for being shorter than a header and
    // footer. The fixed seed gives the same files on each run.
    Bytes noise(384 + rng() % 5000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    // Even rounds get the right magic, version 4 and another 4 after it, so that the noise reaches
    // the later header checks; odd rounds keep a random magic. The length 16 is given because the
    // literal contains zero bytes.
    if (round % 2 == 0) std::memcpy(noise.data(), "BWLV2LE!\x04\0\0\0\x04\0\0\0", 16);
    EXPECT_NE(open_error(noise), "opened");
  }
}

TEST(Kf2V4Verify, tells_seal_damage_from_content_damage) {
  const Bytes clean = small_file();
  // A byte of a block: the seal digest fails before any block is read.
  Bytes data = clean;
  // The flip lies in the data section, which opening does not check, so the file still opens.
  data[4096 + 2] ^= 1;
  auto a = probe_kf2_v4(data, 0);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(verify_kf2_v4_logical_content(*a).error(), "KF2 v4 file seal digest mismatch.");
  // One changed bit of metadata with every checksum and the seal recomputed: the file opens, but
  // its content digest no longer matches.
  Bytes meta = clean;
  // Directory entry 3 is the metadata section, with its offset at 24 and its length at 32.
  const std::uint64_t meta_at = load_u64_le(meta.data() + 256 + 3 * 96 + 24);
  const std::uint64_t meta_length = load_u64_le(meta.data() + 256 + 3 * 96 + 32);
  // With a length of zero, the edit below would change the byte before the section.
  ASSERT_GT(meta_length, 0u);
  meta[meta_at + meta_length - 1] ^= 1;
  // The order matters. The first reseal settles the checksums that lie in the sealed range, then
  // the seal is hashed over everything before the 128-byte footer and stored at footer offset 56,
  // and the second reseal brings the footer's checksum up to date with the new seal.
  reseal_structure(meta);
  const auto seal = blake3_256(ByteSpan(meta.data(), meta.size() - 128));
  std::memcpy(meta.data() + meta.size() - 128 + 56, seal.data(), 32);
  reseal_structure(meta);
  auto b = probe_kf2_v4(meta, 0);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(verify_kf2_v4_logical_content(*b).error(), "KF2 v4 logical content identity mismatch.");
}

// The in-place summary answers as opening a copy and summarising it: the same record or the same message.
TEST(Kf2V4BytesSummary, answers_as_probe_then_summary) {
  // Turns either outcome into one string, so that a summary and a refusal can be compared in the
  // same way.
  auto summary_text = [](const Result<Kf2MetaOnly>& m) {
    if (!m) return "error: " + m.error();
    std::string text;
    json::write_compact(*kf2_meta_only_to_value(*m), text);
    return text;
  };
  auto written = [](const char* meta_text, const char* bad_member = nullptr) {
    Kf2ColumnarRecord r = make_record(40);
    add_dense(r, "sog", std::vector<float>(40, 5.5f));
    json::Value meta = *json::parse(meta_text);
    // The encoder takes any bytes; the reader refuses text that is not UTF-8.
    if (bad_member) meta.as_object().insert(bad_member, json::Value(std::string("ab\xff")));
    return write_kf2_v4_with_metadata(r, meta, default_kf2_v4_write_policy(Kf2V4Codec::lz4),
                                      canonical_kf2_v4_provenance())
        ->bytes;
  };
  const Bytes archive = written(
      R"({"logName":"Race 4","raceNumber":2.5,"timeZone":"Europe/Paris",)"
      R"("extensions":{"archive":[[1,["u8",3]],[2,["f",1.5]],{"k":[null,true,"x"]}]}})");
  Bytes cut = small_file();
  cut.resize(cut.size() - 1);
  Bytes flipped = small_file();
  // Damages the magic, so the file is refused on opening.
  flipped[3] ^= 1;
  Kf2ColumnarRecord text_race = make_record(1);
  // The writer accepts a race number given as text; the refusal comes only from the summary.
  text_race.meta = *json::parse(R"({"raceNumber":"12"})");
  const Bytes refused = write_kf2_v4(text_race, raw_all_kf2_v4_write_policy(), canonical_kf2_v4_provenance())->bytes;
  struct Case {
    const char* name;
    Bytes bytes;
    bool opens;
  };
  // The flag tells whether a summary is expected, not merely whether the file opens: the last
  // written file opens and is still listed as false.
  const Case cases[] = {
      {"small", small_file(), true},
      {"change source", file_with_change(), true},
      {"archive in the metadata", archive, true},
      {"bad text outside the summary's members", written("{}", "zzArchive"), false},
      {"bad text in a summary member", written("{}", "logName"), false},
      {"cut short", cut, false},
      {"flipped header byte", flipped, false},
      {"summary refuses a member", refused, false},
      {"empty", Bytes{}, false},
  };
  for (const Case& c : cases) {
    std::string expected;
    // The file variable is also in scope in the else branch, where its error is read.
    if (auto file = probe_kf2_v4(c.bytes, 0); file) {
      expected = summary_text(kf2_v4_metadata_summary(*file));
    } else {
      expected = "error: " + file.error();
    }
    EXPECT_EQ(summary_text(kf2_v4_bytes_summary(c.bytes)), expected) << c.name;
    // Checks the expected text itself; otherwise two paths that failed alike would pass a case
    // meant to succeed.
    EXPECT_EQ(expected.starts_with("error: "), !c.opens) << c.name << ": " << expected;
  }
}

}  // namespace
}  // namespace bw::core

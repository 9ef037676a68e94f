// Rules of the version 4 container at their edges: every byte of each reserved range, alignments that
// are powers of two but do not divide the offset, the exact sizes where a block stops being stored
// raw, blocks without an owner and keys that clash.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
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

constexpr std::uint64_t kSection0 = 256;  // directory entry i at 256 + 96 * i

TEST(Kf2V4Edges, every_byte_of_every_reserved_range_is_checked) {
  const Bytes pristine = small_file();
  ASSERT_EQ(open_error(pristine), "opened");
  const std::uint64_t footer = pristine.size() - 128;
  struct Range {
    std::string name;
    std::function<std::uint64_t(const Bytes&)> start;  // absolute offset of the range
    std::uint64_t length;
    std::string message;
  };
  const std::uint32_t sections = load_u32_le(pristine.data() + 56);
  std::vector<Range> ranges = {
      {"header 96..255", [](const Bytes&) { return 96; }, 160, "KF2 v4 header algorithm or reserved-byte mismatch."},
      {"footer 88..119", [&](const Bytes&) { return footer + 88; }, 32, "KF2 v4 footer reserved bytes are not zero."},
      {"footer 124..127", [&](const Bytes&) { return footer + 124; }, 4, "KF2 v4 footer reserved bytes are not zero."},
  };
  for (std::uint32_t i = 0; i < 5; ++i) {
    ranges.push_back({"block " + std::to_string(i) + " 68..95",
                      [i](const Bytes& f) { return block_entry(f, i) + 68; }, 28,
                      "KF2 v4 block id, codec, checksum, or flags mismatch."});
    ranges.push_back({"source " + std::to_string(i) + " 60..95",
                      [i](const Bytes& f) { return source_entry(f, i) + 60; }, 36,
                      "KF2 v4 source owner, flags, or reserved fields mismatch."});
    ranges.push_back({"source " + std::to_string(i) + " 15..23",
                      [i](const Bytes& f) { return source_entry(f, i) + 15; }, 9,
                      "KF2 v4 source owner, flags, or reserved fields mismatch."});
  }
  for (std::uint32_t s = 0; s < sections; ++s) {
    const std::uint64_t entry = kSection0 + 96ull * s;
    if (load_u32_le(pristine.data() + entry + 16) == 1) {
      ranges.push_back({"section " + std::to_string(s) + " 68..95", [entry](const Bytes&) { return entry + 68; }, 28,
                        "KF2 v4 section checksum mismatch."});
    } else {
      ranges.push_back({"section " + std::to_string(s) + " 64..95", [entry](const Bytes&) { return entry + 64; }, 32,
                        "KF2 v4 empty section checksum is not zero."});
    }
    ranges.push_back({"section " + std::to_string(s) + " 12..15", [entry](const Bytes&) { return entry + 12; }, 4,
                      "KF2 v4 section range or raw length mismatch."});
  }
  for (const Range& range : ranges) {
    for (std::uint64_t k = 0; k < range.length; ++k) {
      Bytes f = pristine;
      const std::uint64_t at = range.start(f) + k;
      f[at] = 0x01;
      reseal_structure(f);
      ASSERT_EQ(open_error(f), range.message) << range.name << " byte " << k;
    }
  }
}

TEST(Kf2V4Edges, an_alignment_that_does_not_divide_the_offset_is_refused) {
  const Bytes pristine = small_file();
  const std::uint32_t sections = load_u32_le(pristine.data() + 56);
  int checked = 0;
  for (std::uint32_t s = 0; s < sections; ++s) {
    const std::uint64_t entry = kSection0 + 96ull * s;
    const std::uint64_t offset = load_u64_le(pristine.data() + entry + 24);
    if (offset == 0 || (offset & (offset - 1)) == 0) continue;  // no power of two lies between its bits
    // The smallest power of two that does not divide the offset.
    const std::uint64_t lowest = offset & (~offset + 1);
    if (lowest >= (1ull << 31)) continue;
    Bytes f = pristine;
    store_u32_le(f.data() + entry + 20, static_cast<std::uint32_t>(lowest * 2));
    reseal_structure(f);
    EXPECT_EQ(open_error(f), "KF2 v4 section range or raw length mismatch.") << "section " << s;
    // The alignment it has divides the offset; every power of two up to its lowest bit does too.
    f = pristine;
    store_u32_le(f.data() + entry + 20, static_cast<std::uint32_t>(lowest));
    reseal_structure(f);
    EXPECT_NE(open_error(f), "KF2 v4 section range or raw length mismatch.") << "section " << s;
    ++checked;
  }
  EXPECT_GT(checked, 2);

  // Blocks: at least 64 and a power of two that divides the offset.
  const std::uint64_t block = block_entry(pristine, 4);
  const std::uint64_t block_offset = load_u64_le(pristine.data() + block + 32);
  const std::uint64_t lowest = block_offset & (~block_offset + 1);
  ASSERT_GE(lowest, 64u);
  struct Case {
    std::uint64_t alignment;
    bool opens;
  };
  const Case cases[] = {{32, false}, {64, true}, {96, false}, {0, false}, {lowest, true}, {lowest * 2, false}};
  for (const Case& c : cases) {
    Bytes f = pristine;
    store_u32_le(f.data() + block + 20, static_cast<std::uint32_t>(c.alignment));
    reseal_structure(f);
    const std::string got = open_error(f);
    if (c.opens) {
      // A smaller alignment may leave the block's padding longer than it needs, which is refused
      // by its own rule.
      EXPECT_TRUE(got == "opened" || got == "KF2 v4 raw block padding/alignment mismatch.") << c.alignment << got;
    } else {
      EXPECT_EQ(got, "KF2 v4 block alignment or logical length mismatch.") << c.alignment;
    }
  }
}

TEST(Kf2V4Edges, blocks_stay_raw_below_the_exact_thresholds) {
  const Kf2V4WritePolicy policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  struct Case {
    std::size_t bytes;
    bool flag;
    std::string reason;
  };
  const Case cases[] = {
      {65535, false, "below-compression-threshold"},
      {65536, false, "cold-block-compressed"},
      {65536, true, "open-critical-or-small-change"},
      {0, false, "below-compression-threshold"},
  };
  for (const Case& c : cases) {
    const Bytes zeros(c.bytes, 0);  // compresses to almost nothing
    const Kf2V4CodecChoice choice = choose_block_codec(zeros, policy, c.flag);
    EXPECT_EQ(choice.reason, c.reason) << c.bytes;
    EXPECT_EQ(choice.codec, c.reason == "cold-block-compressed" ? Kf2V4Codec::lz4 : Kf2V4Codec::raw) << c.bytes;
  }
  EXPECT_EQ(choose_block_codec(Bytes(65536, 0), raw_all_kf2_v4_write_policy(), false).reason, "raw-profile");

  // A change source is small while its two blocks hold at most 65,536 bytes together.
  for (const auto& [points, reason] :
       std::vector<std::pair<std::uint32_t, std::string>>{{8192, "open-critical-or-small-change"},
                                                          {8193, "below-compression-threshold"}}) {
    Kf2ColumnarRecord r = make_record(points);
    std::vector<std::uint32_t> idx(points);
    std::vector<float> values(points);
    for (std::uint32_t i = 0; i < points; ++i) {
      idx[i] = i;
      values[i] = static_cast<float>(i % 2);
    }
    add_change(r, "leg", idx, values);
    auto written = write_kf2_v4(r, policy, canonical_kf2_v4_provenance());
    ASSERT_TRUE(written.ok()) << written.error();
    int seen = 0;
    for (const auto& block : written->summary.blocks) {
      if (block.key != "leg") continue;
      EXPECT_EQ(block.reason, reason) << points << " " << block.role;
      ++seen;
    }
    EXPECT_EQ(seen, 2);
  }
}

TEST(Kf2V4Edges, a_block_without_an_owner_and_keys_that_clash_are_refused) {
  Bytes orphan = small_file();
  // The last source ("sog") is dropped from the source directory and the strings: its values block
  // then belongs to no source.
  const std::uint64_t sources = kSection0, strings = kSection0 + 2 * 96;
  ASSERT_EQ(load_u32_le(orphan.data() + strings), 3u);
  store_u64_le(orphan.data() + sources + 32, 4 * 96);
  store_u64_le(orphan.data() + sources + 40, 4 * 96);
  store_u64_le(orphan.data() + sources + 48, 4);
  store_u64_le(orphan.data() + strings + 48, 4);
  reseal_structure(orphan);
  EXPECT_EQ(open_error(orphan), "KF2 v4 row count mismatch.");

  Bytes shared = small_file();
  // "sog" names the values block of "cog": the owner recorded in the block refuses it.
  store_u32_le(shared.data() + source_entry(shared, 4) + 40, load_u32_le(shared.data() + source_entry(shared, 3) + 40));
  reseal_structure(shared);
  EXPECT_EQ(open_error(shared), "KF2 v4 values block ownership mismatch.");

  Bytes clash = small_file();
  // The first two non-core sources name the same key.
  std::memcpy(clash.data() + source_entry(clash, 4) + 4, clash.data() + source_entry(clash, 3) + 4, 8);
  reseal_structure(clash);
  EXPECT_EQ(open_error(clash), "KF2 v4 duplicate or empty source owner.");

  struct Case {
    std::vector<std::string> dense;
    std::vector<std::string> change;
    std::string message;
  };
  const Case writes[] = {
      {{"SOG", " sog"}, {}, "KF2 v4 duplicate or empty dense source sog."},
      {{"a", "A\t"}, {}, "KF2 v4 duplicate or empty dense source a."},
      {{"sog"}, {"SOG"}, "KF2 v4 duplicate or empty change source sog."},
      {{}, {"leg", "Leg "}, "KF2 v4 duplicate or empty change source leg."},
      {{"  "}, {}, "KF2 v4 duplicate or empty dense source ."},
      {{"sog", "cog"}, {"leg"}, ""},
  };
  for (const Case& c : writes) {
    Kf2ColumnarRecord r = make_record(3);
    for (const std::string& key : c.dense) add_dense(r, key, {1, 2, 3});
    for (const std::string& key : c.change) add_change(r, key, {0}, {1});
    auto written = write_kf2_v4(r, raw_all_kf2_v4_write_policy(), canonical_kf2_v4_provenance());
    EXPECT_EQ(written.ok() ? std::string() : written.error(), c.message);
  }
}

}  // namespace
}  // namespace bw::core

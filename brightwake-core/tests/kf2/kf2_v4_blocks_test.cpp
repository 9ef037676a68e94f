// Block reads: raw blocks checked once, LZ4 blocks through the byte-budgeted cache; codec choice and
// change storage of the writer's sources.
#include <gtest/gtest.h>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "kf2_fixtures.h"

namespace bw::core {
namespace {

using test::add_change;
using test::add_dense;
using test::make_record;

// Two compressible value columns "a" and "b" of 20,000 rows (80,000 raw bytes each) stored as LZ4.
Bytes two_lz4_columns() {
  Kf2ColumnarRecord r = make_record(20'000);
  std::vector<float> a(20'000), b(20'000);
  for (int i = 0; i < 20'000; ++i) {
    a[i] = static_cast<float>(i % 3);
    b[i] = static_cast<float>(i % 5);
  }
  add_dense(r, "a", a);
  add_dense(r, "b", b);
  auto policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  policy.adaptiveDenseChange = false;
  return write_kf2_v4(r, policy, canonical_kf2_v4_provenance())->bytes;
}

TEST(Kf2V4Blocks, decoded_cache_follows_its_budget_and_recency) {
  const Bytes f = two_lz4_columns();
  struct Case {
    std::uint64_t budget;
    std::vector<std::string> reads;
    std::uint64_t misses;
    std::uint64_t evictions;
  };
  const Case cases[] = {
      {0, {"a", "a"}, 2, 0},                        // nothing kept
      {100'000, {"a", "b", "a"}, 3, 2},             // room for one block
      {200'000, {"a", "b", "a", "a"}, 2, 0},        // room for both
      {100'000, {"a", "a", "a"}, 1, 0},
  };
  for (const Case& c : cases) {
    auto file = probe_kf2_v4(f, c.budget);
    ASSERT_TRUE(file.ok());
    for (const std::string& key : c.reads) {
      auto view = read_kf2_v4_value_block(*file, key);
      ASSERT_TRUE(view.ok()) << view.error();
      EXPECT_EQ(kf2_v4_block_bytes(view->values).size(), 80'000u);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(kf2_v4_block_bytes(view->values).data()) % 64, 0u);
    }
    const Kf2V4CacheCounters counters = kf2_v4_cache_counters(*file);
    EXPECT_EQ(counters.misses, c.misses) << c.budget;
    EXPECT_EQ(counters.evictions, c.evictions) << c.budget;
    const Kf2V4CacheClearStats cleared = clear_kf2_v4_decoded_cache(*file);
    EXPECT_EQ(cleared.clears, 1u);
    EXPECT_EQ(cleared.bytesRemoved, counters.currentBytes);
  }
}

TEST(Kf2V4Blocks, raw_blocks_are_checked_once_and_lookups_name_their_key) {
  Kf2ColumnarRecord r = make_record(3);
  add_dense(r, "sog", {1, 2, 3});
  Bytes f = write_kf2_v4(r, raw_all_kf2_v4_write_policy(), canonical_kf2_v4_provenance())->bytes;
  auto file = probe_kf2_v4(f, 0);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(read_kf2_v4_value_block(*file, "SOG").ok());  // writers store lower case
  ASSERT_TRUE(read_kf2_v4_value_block(*file, "sog").ok());
  EXPECT_EQ(kf2_v4_cache_counters(*file).rawCrcChecks, 1u);
  EXPECT_EQ(read_kf2_v4_value_block(*file, "Cog").error(), "KF2 v4 source not found: Cog");
  // Only the lower-cased key is looked up: a source stored with a capital (writers never store one)
  // is found by no spelling.
  Bytes capital = f;
  const std::string stored = "sog";
  std::size_t renamed = 0;
  for (std::size_t at = 0; at + stored.size() <= capital.size(); ++at) {
    if (std::equal(stored.begin(), stored.end(), capital.begin() + static_cast<std::ptrdiff_t>(at))) {
      capital[at] = 'S';
      ++renamed;
    }
  }
  ASSERT_GT(renamed, 0u);
  test::reseal_structure(capital);
  auto capital_file = probe_kf2_v4(capital, 0);
  ASSERT_TRUE(capital_file.ok()) << capital_file.error();
  ASSERT_NE(capital_file->find_source("Sog"), nullptr);
  for (const char* spelling : {"Sog", "sog", "SOG"}) {
    const auto view = read_kf2_v4_value_block(*capital_file, spelling);
    EXPECT_EQ(view.ok() ? std::string("found") : view.error(), std::string("KF2 v4 source not found: ") + spelling);
  }
  EXPECT_EQ(read_kf2_v4_block(*file, 99).error(), "KF2 v4 block not found: 99");
  // A changed padding byte: opening refuses nonzero padding, so flip a stored value byte instead.
  Bytes damaged = f;
  damaged[load_u64_le(damaged.data() + test::block_entry(damaged, 3) + 32)] ^= 1;
  auto d = probe_kf2_v4(damaged, 0);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(read_kf2_v4_value_block(*d, "sog").error(), "KF2 v4 block 3 checksum mismatch.");
  EXPECT_EQ(read_kf2_v4_value_block(*d, "sog").error(), "KF2 v4 block 3 checksum mismatch.");
}

TEST(Kf2V4Blocks, lz4_blocks_must_decode_to_their_raw_size) {
  const Bytes f = two_lz4_columns();
  auto opened = probe_kf2_v4(f, 0);
  ASSERT_TRUE(opened.ok());
  const std::uint32_t id = opened->find_source("a")->valuesBlockId;
  struct Case {
    std::int64_t raw_change;
    std::string message;
  };
  // The stored bytes hold exactly 80,000 bytes: one claimed byte more is a short block, one fewer
  // a block the decoder cannot fit into its buffer.
  const Case cases[] = {
      {+1, "KF2 v4 block " + std::to_string(id) + " decoded length mismatch."},
      {-1, "KF2 v4 LZ4 decode failed: lz4 block is corrupt or decodes to more than 79999 bytes"},
  };
  for (const Case& c : cases) {
    auto file = probe_kf2_v4(f, 0);
    ASSERT_TRUE(file.ok());
    Kf2V4BlockDescriptor& block = file->blocks[id];
    ASSERT_EQ(block.codec, Kf2V4Codec::lz4);
    block.rawBytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(block.rawBytes) + c.raw_change);
    auto read = read_kf2_v4_block(*file, id);
    ASSERT_FALSE(read.ok()) << c.raw_change;
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(Kf2V4WritePolicy, chooses_codecs_in_rule_order) {
  const auto speed = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  const auto raw_all = raw_all_kf2_v4_write_policy();
  Bytes zeros(1 << 20, 0);
  Bytes noise(1 << 20);
  std::uint32_t seed = 9;
  for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  struct Case {
    const char* name;
    ByteSpan raw;
    const Kf2V4WritePolicy* policy;
    bool flag;
    Kf2V4Codec codec;
    std::string reason;
  };
  const Case cases[] = {
      {"core", zeros, &speed, true, Kf2V4Codec::raw, "open-critical-or-small-change"},
      {"raw profile", zeros, &raw_all, false, Kf2V4Codec::raw, "raw-profile"},
      {"flag wins over raw profile", zeros, &raw_all, true, Kf2V4Codec::raw, "open-critical-or-small-change"},
      {"65535 bytes", ByteSpan(zeros).first(65'535), &speed, false, Kf2V4Codec::raw, "below-compression-threshold"},
      {"1 MiB of zeros", zeros, &speed, false, Kf2V4Codec::lz4, "cold-block-compressed"},
      {"1 MiB of noise", noise, &speed, false, Kf2V4Codec::raw, "insufficient-savings"},
  };
  for (const Case& c : cases) {
    const Kf2V4CodecChoice choice = choose_block_codec(c.raw, *c.policy, c.flag);
    EXPECT_EQ(choice.codec, c.codec) << c.name;
    EXPECT_EQ(choice.reason, c.reason) << c.name;
    if (choice.codec == Kf2V4Codec::raw) {
      EXPECT_EQ(choice.stored.size(), c.raw.size()) << c.name;
    }
  }
  EXPECT_TRUE(is_open_critical_key({"heading"}, "HEADING", false));
  EXPECT_FALSE(is_open_critical_key({"Heading"}, "heading", false));
}

// Long columns are scanned in runs of 4096 rows, and held values two rows at a time: the half-of-the-
// rows limit and the recorded rows must not depend on where the changes fall against runs or pairs.
TEST(Kf2V4WritePolicy, long_columns_become_change_sources_below_half_their_rows) {
  constexpr std::uint32_t kRows = 2 * 4096 + 101;  // two whole runs and a tail
  struct Case {
    const char* name;
    float (*value)(std::uint32_t);
    bool change;
    std::uint64_t stored;
  } cases[] = {
      {"a new value every third row", [](std::uint32_t r) { return static_cast<float>(r / 3); }, true, 2765},
      {"every row differs", [](std::uint32_t r) { return static_cast<float>(r); }, false, 0},
      {"4101 starts, past the first run", [](std::uint32_t r) { return r < 4100 ? static_cast<float>(r) : -1.0f; },
       true, 4101},
      {"4148 starts: half of the rows", [](std::uint32_t r) { return r < 4147 ? static_cast<float>(r) : -1.0f; },
       false, 0},
      {"changes only in the tail", [](std::uint32_t r) { return r < 8200 ? 0.0f : static_cast<float>(r % 2); },
       true, 93},
      {"held for 11 rows, starts on odd and even rows", [](std::uint32_t r) { return static_cast<float>(r / 11); },
       true, 754},
      {"zero and minus zero are different values", [](std::uint32_t r) { return r / 9 % 2 ? -0.0f : 0.0f; }, true,
       922},
      {"starts at the second and the last row",
       [](std::uint32_t r) { return r == 0 ? 1.0f : r == kRows - 1 ? 3.0f : 2.0f; }, true, 3},
  };
  for (const Case& c : cases) {
    std::vector<float> values(kRows);
    for (std::uint32_t r = 0; r < kRows; ++r) values[r] = c.value(r);
    Kf2ColumnarRecord record = make_record(kRows);
    add_dense(record, "v", values);
    auto sources = build_kf2_v4_sources(record, true);
    ASSERT_TRUE(sources.ok()) << c.name;
    const Kf2V4WriteSource& source = (*sources)[3];
    ASSERT_EQ(source.storageMode == Kf2V4StorageMode::change, c.change) << c.name;
    if (!c.change) continue;
    EXPECT_EQ(source.storedCount, c.stored) << c.name;
    auto expanded = expand_dense_adaptive_source(source.blocks[1].raw, source.blocks[0].raw, kRows);
    ASSERT_TRUE(expanded.ok()) << c.name;
    EXPECT_EQ(*expanded, test::f32_bytes(values)) << c.name;
  }
}

TEST(Kf2V4WritePolicy, builds_change_sources_and_expands_them_back) {
  auto sources_of = [](Kf2ColumnarRecord r) { return build_kf2_v4_sources(r, true); };
  Kf2ColumnarRecord constant = make_record(4);
  add_dense(constant, "flat", {2, 2, 2, 2});
  auto flat = sources_of(constant);
  ASSERT_TRUE(flat.ok());
  EXPECT_EQ((*flat)[3].storageMode, Kf2V4StorageMode::change);
  EXPECT_EQ((*flat)[3].storedCount, 1u);
  EXPECT_TRUE((*flat)[3].adaptiveConversion);

  Kf2ColumnarRecord alternating = make_record(4);
  add_dense(alternating, "alt", {1, 1, 2, 2});  // 2 changes in 4 rows: 8 × 2 is not below 16
  EXPECT_EQ((*sources_of(alternating))[3].storageMode, Kf2V4StorageMode::dense);

  Kf2ColumnarRecord truncated = make_record(8);
  add_change(truncated, "leg", {0, 3, 5}, {1, 2, 3, 4, 5});
  EXPECT_EQ((*sources_of(truncated))[3].storedCount, 3u);

  const std::pair<std::vector<std::uint32_t>, std::string> bad_indexes[] = {
      {{0, 5, 5}, "KF2 v4 change indexes are not strictly increasing/in-range."},
      {{2, 7}, "KF2 v4 change indexes are not strictly increasing/in-range."},
      {{0xFFFFFFFF}, "KF2 v4 change indexes are not strictly increasing/in-range."},
  };
  for (const auto& [idx, message] : bad_indexes) {
    Kf2ColumnarRecord r = make_record(7);
    add_change(r, "leg", idx, std::vector<float>(idx.size(), 1.0f));
    EXPECT_EQ(sources_of(r).error(), message);
  }
  Kf2ColumnarRecord both = make_record(2);
  add_dense(both, "tws", {1, 2});
  add_change(both, "TWS", {0}, {1});
  EXPECT_EQ(sources_of(both).error(), "KF2 v4 duplicate or empty change source tws.");

  const float a = 1.5f, b = -0.0f;
  auto expanded = expand_dense_adaptive_source(test::u32_bytes({0, 3}), test::f32_bytes({a, b}), 5);
  ASSERT_TRUE(expanded.ok());
  EXPECT_EQ(*expanded, test::f32_bytes({a, a, a, b, b}));
  EXPECT_EQ(expand_dense_adaptive_source(test::u32_bytes({1}), test::f32_bytes({a}), 5).error(),
            "KF2 v4 dense-adaptive source must begin at row zero.");
  EXPECT_EQ(expand_dense_adaptive_source(test::u32_bytes({0, 3, 3}), test::f32_bytes({a, a, a}), 5).error(),
            "KF2 v4 change expansion indexes are not increasing.");
  EXPECT_EQ(expand_dense_adaptive_source(test::u32_bytes({0, 9}), test::f32_bytes({a, a}), 5).error(),
            "KF2 v4 change expansion index is out of range.");
  EXPECT_EQ(expand_dense_adaptive_source(test::u32_bytes({0}), test::f32_bytes({a, a}), 5).error(),
            "KF2 v4 change expansion length mismatch.");
}

}  // namespace
}  // namespace bw::core

// LZ4 blocks: round trips, and refusal of any input that does not decode to exactly the expected size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "brightwake/foundation/lz4.h"

namespace bw {
namespace {

Bytes sample(std::size_t n) {
  std::mt19937 rng(3);
  Bytes out(n);
  // Runs of repeated bytes between random ones, so blocks hold both literals and matches.
  for (std::size_t i = 0; i < n; ++i) out[i] = (i / 37) % 3 == 0 ? static_cast<std::uint8_t>(rng()) : 'x';
  return out;
}

TEST(Lz4, round_trips_blocks_of_any_size) {
  for (std::size_t size : {0, 1, 15, 16, 1000, 65536, 300000}) {
    const Bytes raw = sample(size);
    const Bytes packed = lz4_compress(raw);
    ASSERT_FALSE(packed.empty()) << size;
    const auto back = lz4_decompress(packed, raw.size());
    ASSERT_TRUE(back.ok()) << size << ": " << back.error();
    EXPECT_EQ(*back, raw) << size;
  }
}

TEST(Lz4, refuses_wrong_size_and_damaged_blocks) {
  const Bytes raw = sample(5000);
  const Bytes packed = lz4_compress(raw);
  Bytes truncated(packed.begin(), packed.end() - 1);
  // One literal then a match reaching 5 bytes back, before the start of the output.
  const Bytes offset_before_start = {0x10, 'a', 0x05, 0x00, 0x00};
  const struct {
    const char* name;
    Bytes block;
    std::size_t raw_size;
    const char* message;
  } cases[] = {
      {"expected size too large", packed, raw.size() + 1, "lz4 block decodes to 5000 bytes, expected 5001"},
      {"expected size too small", packed, raw.size() - 1, "lz4 block is corrupt or decodes to more than 4999 bytes"},
      {"truncated block", truncated, raw.size(), "lz4 block is corrupt or decodes to more than 5000 bytes"},
      {"match before output start", offset_before_start, 100, "lz4 block is corrupt or decodes to more than 100 bytes"},
      {"empty block", {}, 0, "lz4 block is corrupt or decodes to more than 0 bytes"},
      {"size beyond any expansion", {0x00}, 1 << 20, "lz4 block of 1 bytes cannot decode to 1048576 bytes"},
      {"size beyond block limit", {0x00}, std::size_t{3} << 30,
       "lz4 block of 1 bytes decoding to 3221225472 bytes exceeds the lz4 block limit"},
  };
  for (const auto& c : cases) {
    const auto out = lz4_decompress(c.block, c.raw_size);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error(), c.message) << c.name;
    // The caller-buffer entry refuses alike; sizes no block could reach are refused before any buffer.
    const Status plausible = check_lz4_decoded_size(c.block, c.raw_size);
    if (!plausible.ok()) {
      EXPECT_EQ(plausible.error(), c.message) << c.name;
      continue;
    }
    Bytes buffer(c.raw_size);
    const Status into = lz4_decompress_into(c.block, buffer);
    ASSERT_FALSE(into.ok()) << c.name;
    EXPECT_EQ(into.error(), c.message) << c.name;
  }
}

TEST(Lz4, decodes_into_the_callers_buffer) {
  for (std::size_t size : {0, 1, 1000, 300000}) {
    const Bytes raw = sample(size);
    Bytes buffer(size + 8, 0xEE);
    ASSERT_TRUE(lz4_decompress_into(lz4_compress(raw), std::span<std::uint8_t>(buffer.data(), size)).ok()) << size;
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), buffer.begin())) << size;
    EXPECT_EQ(buffer[size], 0xEE) << size;  // nothing written past the raw size
  }
}

TEST(Lz4, survives_every_single_byte_corruption) {
  const Bytes raw = sample(2000);
  const Bytes packed = lz4_compress(raw);
  for (std::size_t i = 0; i < packed.size(); ++i) {
    Bytes bad = packed;
    bad[i] ^= 0xA5;
    const auto out = lz4_decompress(bad, raw.size());
    if (out.ok()) {
      EXPECT_EQ(out->size(), raw.size()) << i;
    }
  }
}

}  // namespace
}  // namespace bw

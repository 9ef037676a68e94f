// BLAKE3-256 against the b3sum tool, and incremental hashing against one-shot hashing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "brightwake/foundation/blake3.h"

namespace bw {
namespace {

Bytes random_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

std::string b3sum_of_file(const std::filesystem::path& path) {
  const std::string command = "b3sum --no-names '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(Blake3, matches_published_empty_digest_and_hex_form) {
  EXPECT_EQ(hex_lower(blake3_256({})), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  const Bytes some = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hex_lower(some), "000fa5ff");
  EXPECT_EQ(hex_lower({}), "");
}

// Sizes straddle the 64-byte block and 1024-byte chunk boundaries and reach the many-chunk tree.
TEST(Blake3, agrees_with_b3sum_tool) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  const auto path = std::filesystem::temp_directory_path() / ("bw_blake3_" + std::to_string(getpid()));
  for (std::size_t size : {0, 1, 63, 64, 65, 1023, 1024, 1025, 2049, 65536, (1 << 20) + 1000}) {
    const Bytes data = random_bytes(size, size);
    {
      std::ofstream f(path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    EXPECT_EQ(hex_lower(blake3_256(data)), b3sum_of_file(path)) << "size " << size;
  }
  std::filesystem::remove(path);
}

TEST(Blake3, incremental_hashing_equals_one_shot) {
  const Bytes data = random_bytes(70000, 7);
  for (std::size_t piece : {1, 63, 1024, 4097, 70000}) {
    Blake3Hasher hasher;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      hasher.update(ByteSpan(data).subspan(at, std::min(piece, data.size() - at)));
    }
    EXPECT_EQ(hasher.finalize(), blake3_256(data)) << "pieces of " << piece;
  }
}

// Lengths around the block, chunk and power-of-two subtree boundaries, and past the largest subtree
// a run hashes at once (1024 chunks); pieces that end on chunk boundaries leave the last subtree open.
const std::size_t kTreeLengths[] = {0,     1,     63,    64,    65,     1023,   1024,        1025,
                                    2047,  2048,  2049,  3072,  3073,   4097,   16 * 1024,   16 * 1024 + 1,
                                    17 * 1024 + 500, 65535, 65536, 65537, 1 << 20, (1 << 20) + 1,
                                    (1025 << 10) + 5, 2 << 20, 2049 << 10, (2050 << 10) + 1};

TEST(Blake3, hasher_agrees_with_one_shot_around_tree_boundaries) {
  const Bytes data = random_bytes((2050 << 10) + 1, 11);
  for (std::size_t size : kTreeLengths) {
    const ByteSpan all = ByteSpan(data).first(size);
    const Blake3Digest expected = blake3_256(all);
    for (std::size_t piece : {std::size_t{1000}, std::size_t{1024}, std::size_t{3 << 10}, size}) {
      Blake3Hasher hasher;
      for (std::size_t at = 0; at < size; at += piece) hasher.update(all.subspan(at, std::min(piece, size - at)));
      EXPECT_EQ(hasher.length(), size);
      EXPECT_EQ(hasher.finalize(), expected) << "size " << size << " pieces of " << piece;
    }
  }
}

// A long input cut into a head, runs of whole chunks (hashed from copies, as a part would from its own
// buffer) and a tail; the head may end off a chunk boundary when a prefix comes first.
TEST(Blake3, runs_joined_in_order_give_the_one_shot_digest) {
  const Bytes data = random_bytes((2050 << 10) + 1, 12);
  const struct {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> pieces;  // head bytes, then whole chunks per run; the rest is the tail
  } cases[] = {
      {"no head, one run, one-byte tail", 2049, {0, 2}},
      {"no head, runs of one chunk", 5 * 1024 + 7, {0, 1, 1, 1, 1, 1}},
      {"an empty run between", 4 * 1024 + 1, {1024, 1, 0, 2}},
      {"prefix off the chunk boundary", 9 * 1024 + 300, {8, 1016}},
      {"full chunk left in the head", 6 * 1024 + 1, {2048, 3}},
      {"runs off power-of-two boundaries", 40 * 1024 + 900, {3072, 5, 7, 13, 11}},
      {"runs past the largest subtree", (2050 << 10) + 1, {1024, 1500, 549}},
      {"whole chunks to the end but the last", 12 * 1024, {0, 11}},
  };
  for (const auto& c : cases) {
    const ByteSpan all = ByteSpan(data).first(c.size);
    Blake3Hasher hasher;
    std::size_t at = 0;
    if (c.pieces[0] % kBlake3ChunkBytes != 0) {
      hasher.update(all.first(c.pieces[0]));
      hasher.update(all.subspan(c.pieces[0], c.pieces[1]));
      at = c.pieces[0] + c.pieces[1];
    } else {
      hasher.update(all.first(c.pieces[0]));
      at = c.pieces[0];
      for (std::size_t i = 1; i < c.pieces.size(); ++i) {
        Blake3ChunkRun run(at / kBlake3ChunkBytes);
        std::vector<Bytes> copies;
        std::vector<const std::uint8_t*> chunks;
        for (std::size_t k = 0; k < c.pieces[i]; ++k) {
          copies.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at + k * kBlake3ChunkBytes),
                              all.begin() + static_cast<std::ptrdiff_t>(at + (k + 1) * kBlake3ChunkBytes));
        }
        for (const Bytes& b : copies) chunks.push_back(b.data());
        // In two calls, as a part adds one window after another.
        const std::size_t half = chunks.size() / 2;
        run.add(std::span<const std::uint8_t* const>(chunks).first(half));
        run.add(std::span<const std::uint8_t* const>(chunks).subspan(half));
        EXPECT_EQ(run.end_chunk() - run.first_chunk(), c.pieces[i]) << c.name;
        hasher.join(run);
        at += c.pieces[i] * kBlake3ChunkBytes;
        EXPECT_EQ(hasher.length(), at) << c.name;
      }
    }
    if (c.pieces[0] % kBlake3ChunkBytes != 0) {
      const std::size_t whole = (c.size - at - 1) / kBlake3ChunkBytes;
      Blake3ChunkRun run(at / kBlake3ChunkBytes);
      run.add(all.subspan(at, whole * kBlake3ChunkBytes));
      hasher.join(run);
      at += whole * kBlake3ChunkBytes;
    }
    ASSERT_LT(at, c.size) << c.name;
    hasher.update(all.subspan(at));
    EXPECT_EQ(hasher.finalize(), blake3_256(all)) << c.name;
  }
}

}  // namespace
}  // namespace bw

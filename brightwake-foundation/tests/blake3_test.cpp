// BLAKE3-256 against the b3sum tool, and incremental hashing against one-shot hashing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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
  EXPECT_EQ(to_hex(blake3_256({})), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  const Bytes some = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(to_hex(some), "000fa5ff");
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
    EXPECT_EQ(to_hex(blake3_256(data)), b3sum_of_file(path)) << "size " << size;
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

}  // namespace
}  // namespace bw

// SHA-256 against the published test vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/sha256.h"

namespace bw {
namespace {

// Hashes each message twice, in one call and through the incremental hasher, and expects the same
// published digest from both. The 56-byte message leaves no room in its 64-byte block for the
// padding and length, so it needs a second block.
TEST(Sha256, matches_published_vectors) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.input.data());
    EXPECT_EQ(hex_lower(sha256(ByteSpan(p, c.input.size()))), c.digest) << c.input.size() << " bytes";
    // Incremental hashing over uneven pieces gives the same digest.
    Sha256Hasher hasher;
    // Pieces grow 1, 4, 13, 40 and so on, so they straddle block boundaries; 56 bytes go in as 1,
    // 4, 13 and 38. The empty message is finalized without any update.
    for (std::size_t at = 0, piece = 1; at < c.input.size(); at += piece, piece = piece * 3 + 1) {
      hasher.update(ByteSpan(p + at, std::min(piece, c.input.size() - at)));
    }
    EXPECT_EQ(hex_lower(hasher.finalize()), c.digest) << c.input.size() << " bytes, in pieces";
  }
}

}  // namespace
}  // namespace bw

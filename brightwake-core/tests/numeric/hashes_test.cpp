// Fingerprint hashes: FNV-1a 64 and the canonical JSON digest.
#include "brightwake/core/numeric/hashes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

TEST(Hashes, fnv1a64_matches_reference_values) {
  struct Case {
    std::string_view bytes;
    const char* text;
  } cases[] = {{"", "fnv1a64:cbf29ce484222325"}, {"a", "fnv1a64:af63dc4c8601ec8c"},
               {"foobar", "fnv1a64:85944171f73967e8"}};
  for (const auto& c : cases) EXPECT_EQ(fnv1a64_text(fnv1a64(c.bytes)), c.text) << c.bytes;
  // A word is fed least significant byte first.
  Fnv1a64 words;
  words.update_u64_le(0x0000000000006261ull);
  Fnv1a64 bytes;
  bytes.update(std::string_view("ab\0\0\0\0\0\0", 8));
  EXPECT_EQ(words.value(), bytes.value());
  EXPECT_EQ(fnv1a64_text(0x1), "fnv1a64:0000000000000001");
}

// Words hash as their bytes whatever their zero bytes: at either end, inside, whole zero words in
// long runs, and bytes hashed between words.
TEST(Hashes, fnv1a64_words_equal_their_bytes_for_every_zero_layout) {
  const std::uint64_t words[] = {0,
                                 0,
                                 1,
                                 0x8000000000000000ull,
                                 0xffffffffffffffffull,
                                 0x00ff0000ff000000ull,
                                 0x4028000000000000ull,  // 12.0
                                 0x3ff0000000000000ull,  // 1.0
                                 0x0100000000000001ull,
                                 0x0000000100000000ull,
                                 0xfffffffffffffffeull,
                                 0x0000000000000080ull};
  // Every word layout after every other, after runs of 0 to 12 zero words (past the deferred limit).
  for (std::size_t run = 0; run <= 12; ++run) {
    Fnv1a64 by_words;
    std::vector<std::uint8_t> bytes;
    const auto add = [&](std::uint64_t w) {
      by_words.update_u64_le(w);
      for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    };
    for (std::uint64_t a : words) {
      for (std::size_t z = 0; z < run; ++z) add(0);
      for (std::uint64_t b : words) {
        add(a);
        add(b);
      }
    }
    EXPECT_EQ(by_words.value(), fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        << run;
    // Bytes hashed after words that ended in zeros.
    by_words.update(std::string_view("x"));
    bytes.push_back('x');
    by_words.update_u64_le(0x0100);
    for (int i = 0; i < 8; ++i) bytes.push_back(i == 1 ? 1 : 0);
    EXPECT_EQ(by_words.value(), fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        << run;
  }
}

TEST(Hashes, canonical_digest_ignores_member_order_and_spacing) {
  auto a = json::parse("{\"b\":1,\"a\":{\"y\":[true,null],\"x\":\"s\"}}");
  auto b = json::parse("{ \"a\" : { \"x\" : \"s\", \"y\" : [ true , null ] } , \"b\" : 1 }");
  auto c = json::parse("{\"a\":{\"x\":\"s\",\"y\":[null,true]},\"b\":1}");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(canonical_json_text(*a), "{\"a\":{\"x\":\"s\",\"y\":[true,null]},\"b\":1}");
  EXPECT_EQ(canonical_json_digest(*a), canonical_json_digest(*b));
  EXPECT_NE(canonical_json_digest(*a), canonical_json_digest(*c));  // array order counts
  // SHA-256 of "{}".
  EXPECT_EQ(canonical_json_digest(json::Value(json::Object{})),
            "sha256:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

}  // namespace
}  // namespace bw::core

// Fingerprint hashes: FNV-1a 64 and the canonical JSON digest.
#include "brightwake/core/numeric/hashes.h"

#include <gtest/gtest.h>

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

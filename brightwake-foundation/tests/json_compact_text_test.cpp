// A value held as compact text reads, compares and writes as the tree it stands for.
#include <gtest/gtest.h>

#include <string>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::json {
namespace {

TEST(JsonCompactText, reads_compares_and_writes_as_its_tree) {
  // Each text is an object or a list already in compact form, because it is compared byte for byte
  // with what to_compact writes and the last checks call as_array on whatever is not an object.
  const char* const texts[] = {
      "[]", "{}", R"({"a":[1,-2,2.5,"x\"y"],"b":{"c":null,"d":true}})", R"([[0,["uint8",1]],[4,["float32_bits","3fc00000"]]])",
  };
  for (const char* text : texts) {
    auto tree = parse(text);
    ASSERT_TRUE(tree.ok()) << text;
    const Value held(CompactText{text});
    EXPECT_EQ(held.kind(), tree->kind()) << text;
    EXPECT_EQ(to_compact(held), text);
    EXPECT_EQ(to_pretty(held), to_pretty(*tree)) << text;
    // Held text between other members must leave the commas around it right: "[]" gives
    // {"k":[],"n":1}.
    const Value outer(make_object({{"k", held}, {"n", Value(1u)}}));
    EXPECT_EQ(to_compact(outer), std::string(R"({"k":)") + text + R"(,"n":1})");
    // Compared in both orders, since the held text may be either operand.
    EXPECT_EQ(held, *tree) << text;
    EXPECT_EQ(*tree, held) << text;
    // Asking for the contents parses it in place.
    Value opened = held;
    if (opened.is_object()) EXPECT_EQ(opened.as_object(), tree->as_object()) << text;
    else EXPECT_EQ(opened.as_array(), tree->as_array()) << text;
    // With no compact text left, the write below comes from the parsed contents and must still
    // give the same bytes.
    EXPECT_EQ(opened.compact_text(), nullptr);
    EXPECT_EQ(to_compact(opened), text);
  }
  Value held(CompactText{R"({"a":{"b":[7]}})"});
  // Here find is the first call on the held text, with no as_object before it.
  ASSERT_NE(held.find("a"), nullptr);
  EXPECT_EQ(held.find("a")->find("b")->as_array()[0].as_unsigned(), 7u);
  EXPECT_FALSE(Value(CompactText{"[1]"}) == Value(CompactText{"[2]"}));
  EXPECT_FALSE(Value(CompactText{"[1]"}) == Value(make_object({})));
}

}  // namespace
}  // namespace bw::json

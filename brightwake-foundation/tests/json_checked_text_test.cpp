// A text read through whole before: its values skipped by their quotes and brackets alone end where
// the grammar's walk ends them, and the walk that checks it tells whether an object names a key twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/value_extent.h"

namespace bw::json {
namespace {

// Writes a random value: strings full of brackets, quotes and runs of backslashes (escaped, so the
// text stays well-formed), containers nested a few deep, white space here and there, so that every
// kind of byte falls at every offset of the 64-byte blocks.
void write_random_value(std::mt19937& rng, int depth, std::string& text) {
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto space = [&] {
    if (pick(4) == 0) text.append(static_cast<std::size_t>(pick(3)) + 1, pick(2) == 0 ? ' ' : '\n');
  };
  const auto string = [&] {
    static const char* const kPieces[] = {"a",  "plain words", "[", "]", "{", "}", ",", ":", "\\\"", "\\\\",
                                          "\\\\\\\"", "\\\\\\\\", "\\u005c", "\\n", "\xc3\xa9"};
    text += '"';
    for (int n = pick(12); n > 0; --n) text += kPieces[pick(15)];
    text += '"';
  };
  space();
  switch (depth >= 4 ? pick(4) : pick(7)) {
    case 0: string(); break;
    case 1: text += std::to_string(static_cast<int>(rng() % 200000) - 100000); break;
    case 2: text += pick(2) == 0 ? "1.5e-3" : "-0.25"; break;
    case 3: text += pick(3) == 0 ? "null" : pick(2) == 0 ? "true" : "false"; break;
    case 4:
    case 5: {
      text += '[';
      for (int i = 0, n = pick(6); i < n; ++i) {
        if (i > 0) text += ',';
        write_random_value(rng, depth + 1, text);
      }
      space();
      text += ']';
      break;
    }
    default: {
      text += '{';
      for (int i = 0, n = pick(6); i < n; ++i) {
        if (i > 0) text += ',';
        space();
        string();
        space();
        text += ':';
        write_random_value(rng, depth + 1, text);
      }
      space();
      text += '}';
    }
  }
  space();
}

// The places each element of the top-level list ends at, as skipped by `reader`.
std::vector<std::size_t> element_ends(TextReader& reader) {
  std::vector<std::size_t> ends;
  if (!reader.begin_array("a sequence")) return ends;
  bool first = true, has = false;
  while (reader.next_element(first, has) && has) {
    if (!reader.skip_value()) return ends;
    ends.push_back(reader.position());
  }
  return ends;
}

TEST(JsonCheckedText, skips_each_value_where_the_grammar_walk_ends_it) {
  std::mt19937 rng(64);
  for (int document = 0; document < 300; ++document) {
    std::string text = "[";
    for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i) {
      if (i > 0) text += ',';
      write_random_value(rng, 0, text);
    }
    text += ']';
    SCOPED_TRACE(text);
    ASSERT_TRUE(parse(text).ok()) << parse(text).error();
    TextReader walked(text);
    TextReader checked(text);
    checked.take_text_as_checked();
    const std::vector<std::size_t> walked_ends = element_ends(walked);
    ASSERT_EQ(element_ends(checked), walked_ends);
    // The whole list skipped, and dropped, at once.
    for (const bool drop : {false, true}) {
      TextReader whole(text);
      whole.take_text_as_checked();
      ASSERT_TRUE(drop ? whole.drop_value() : whole.skip_value());
      EXPECT_EQ(whole.position(), text.size());
    }
  }
}

TEST(JsonCheckedText, notes_an_object_that_names_a_key_twice_at_any_depth) {
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  const struct {
    std::string text;
    bool repeated;
  } cases[] = {
      {R"({"a":1,"b":2})", false},
      {R"({"a":1,"a":2})", true},
      {R"({"a":{"b":1},"c":{"b":1}})", false},
      {R"([{"x":1},{"x":2,"y":[{"z":1},{"z":1,"w":{"v":0,"v":1}}]}])", true},
      {R"({"a":{"x":1},"a":2})", true},
      {R"({"a":1,"\u0061":2})", true},
      {R"({"a\"b":1,"a\u0022b":2})", true},
      // Alike in length and in their first, middle and last bytes.
      {R"({"abcde":1,"axcde":2})", false},
      {R"({"":1,"":2})", true},
      {R"({"":1,"a":2})", false},
      {R"({"a":"{\"b\":1,\"b\":2}"})", false},
      {many + "}", false},
      {many + ",\"k17\":0}", true},
      {"[1,\"a\",null]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader reader(c.text);
    bool repeated = !c.repeated;
    ASSERT_TRUE(reader.drop_value_noting_repeated_keys(repeated) && reader.finish()) << reader.error_text();
    EXPECT_EQ(repeated, c.repeated);
  }
  // The walk accepts and refuses as the parse does, numbers and strings taken in place or not.
  for (const std::string text :
       {R"({"a":1,})", R"({"a":1,"a":})", R"({"a" 1})", R"([{"a":1},{"a":"\x"}])", "[1.]", "[01.5]", "[-]", "[1.5e]",
        "[1e400]", "{\"a\":0.}", "[-0,0.5,-0.25,123456789012345678.5,1234567890123456789012.5,18446744073709551616]",
        "[\"plain\",\"\xc3\xa9\",\"\xc3\"]", "[\"\x01\"]"}) {
    SCOPED_TRACE(text);
    const auto parsed = parse(text);
    TextReader noting(text);
    bool repeated = false;
    const bool walked = noting.drop_value_noting_repeated_keys(repeated) && noting.finish();
    ASSERT_EQ(walked, parsed.ok());
    if (!walked) {
      EXPECT_EQ(noting.error_text(), parsed.error());
    }
  }
}


// A value that comes in pieces ends where the grammar's walk ends it, however the pieces cut it:
// inside an escape, between a backslash and the byte it escapes, a number's digits, a block.
TEST(JsonCheckedText, finds_where_a_value_ends_as_its_text_comes_in_pieces) {
  std::mt19937 rng(65);
  for (int document = 0; document < 400; ++document) {
    std::string text;
    write_random_value(rng, document % 3, text);
    const std::size_t start = text.find_first_not_of(" \n");
    TextReader reader(text);
    ASSERT_TRUE(drop_value(reader)) << text;
    const std::size_t end = reader.position();
    // What follows the value, as in a list.
    text += document % 2 == 0 ? "," : " ]";
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{63}, std::size_t{64},
                              std::size_t{1} + rng() % 200, text.size()}) {
      ValueExtent extent;
      extent.start(start);
      std::size_t found = 0;
      for (std::size_t size = std::min(text.size(), start + piece);; size = std::min(text.size(), size + piece)) {
        found = extent.scan(text.data(), size, false);
        if (found != 0 || size == text.size()) break;
      }
      EXPECT_EQ(found, end) << "pieces of " << piece << ": " << text;
    }
  }
  // A number or literal ends with the text when nothing follows it; until then it may go on.
  for (const std::string scalar : {"12", "-0.5e3", "true", "null"}) {
    ValueExtent extent;
    extent.start(0);
    EXPECT_EQ(extent.scan(scalar.data(), scalar.size(), false), 0u) << scalar;
    EXPECT_EQ(extent.scan(scalar.data(), scalar.size(), true), scalar.size()) << scalar;
  }
  // The text moved down under a value being scanned: it goes on from the same byte of it.
  std::string moved = "xxxx[\"]\\\"\",[1]]";
  ValueExtent extent;
  extent.start(4);
  EXPECT_EQ(extent.scan(moved.data(), 8, false), 0u);
  moved.erase(0, 3);
  extent.moved_down(3);
  EXPECT_EQ(extent.scan(moved.data(), moved.size(), false), moved.size());
}

// A value read on its own within the levels it stood at in a document nests as deep as it could
// there, and no deeper.
TEST(JsonCheckedText, a_value_read_within_levels_has_the_budget_left_at_them) {
  for (std::size_t levels : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{126}, std::size_t{127},
                             std::size_t{200}}) {
    for (std::size_t depth : {std::size_t{1}, std::size_t{2}, std::size_t{124}, std::size_t{125}, std::size_t{127},
                              std::size_t{128}}) {
      const std::string value = std::string(depth, '[') + std::string(depth, ']');
      const std::string around = "{\"a\":" + std::string(levels, '[') + value + std::string(levels, ']') + "}";
      TextReader document(around);
      document.spare_outermost_level();
      TextReader alone(value);
      alone.within_levels(levels);
      EXPECT_EQ(drop_value(alone), drop_value(document)) << levels << " levels, " << depth << " deep";
    }
  }
}

}  // namespace
}  // namespace bw::json

// Lent strings read, compare and write as the strings they stand for, and never keep pointing at
// memory a copy does not own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::json {
namespace {

struct Gathered : TextSink {
  std::string text;
  std::size_t pieces = 0;
  void write(std::string_view piece) override {
    text += piece;
    ++pieces;
  }
};

// Texts that take each road through the writers: short, with escapes, long enough to go to a sink
// in pieces (with escapes on a piece's edge).
std::vector<std::string> texts() {
  std::string edge(TextWriter::kPieceBytes - 1, 'a');
  edge += "\"\n\x01";
  edge += std::string(TextWriter::kPieceBytes, 'b');
  return {"", "plain", "quote \" backslash \\ tab \t nul-free \x1f end", std::string(5000, 'x') + "\xc3\xa9", edge};
}

TEST(JsonLentText, reads_and_compares_as_its_string) {
  for (const std::string& text : texts()) {
    // The backing buffer has no terminator right after the text: a reader must keep to its length.
    std::string backing = text + "tail";
    const Value lent = Value::lent(std::string_view(backing).substr(0, text.size()));
    EXPECT_TRUE(lent.is_string());
    EXPECT_TRUE(lent.is_lent());
    EXPECT_EQ(lent.kind(), Kind::string);
    EXPECT_EQ(lent.as_text(), text);
    EXPECT_EQ(lent, Value(text));
    EXPECT_EQ(Value(text), lent);
    EXPECT_FALSE(lent == Value(text + "!"));
  }
}

TEST(JsonLentText, copies_own_their_text_and_moves_keep_it_lent) {
  std::string backing = "lent text";
  Value lent = Value::lent(backing);
  const Value copy = lent;
  Value assigned;
  assigned = lent;
  const Value moved = std::move(lent);
  EXPECT_FALSE(copy.is_lent());
  EXPECT_FALSE(assigned.is_lent());
  EXPECT_TRUE(moved.is_lent());
  backing.assign(backing.size(), '#');
  EXPECT_EQ(copy.as_string(), "lent text");
  EXPECT_EQ(assigned.as_string(), "lent text");
  EXPECT_EQ(moved.as_text(), backing);

  // Asking for the string itself makes the value own it, also through a const value and inside a tree.
  std::string inner = "member";
  Object object;
  object.insert("k", Value::lent(inner));
  const Value tree(std::move(object));
  EXPECT_EQ(tree.find("k")->as_string(), "member");
  EXPECT_FALSE(tree.find("k")->is_lent());
  inner.assign(inner.size(), '#');
  EXPECT_EQ(tree.find("k")->as_string(), "member");
}

TEST(JsonLentText, writes_as_the_owned_string_in_every_writer) {
  for (const std::string& text : texts()) {
    std::string backing = text + "\"tail";
    Object object;
    object.insert("a", Value::lent(std::string_view(backing).substr(0, text.size())));
    Array list;
    list.push_back(Value::lent(std::string_view(backing).substr(0, text.size())));
    list.push_back(Value(1u));
    object.insert("b", Value(std::move(list)));
    const Value lent(std::move(object));
    const Value owned = make_object({{"a", text}, {"b", Array{Value(text), Value(1u)}}});

    EXPECT_EQ(to_compact(lent), to_compact(owned));
    EXPECT_EQ(to_pretty(lent), to_pretty(owned));
    Gathered from_lent, from_owned;
    std::string scratch_lent, scratch_owned;
    TextWriter to_lent(scratch_lent, from_lent);
    to_lent.value(lent);
    to_lent.finish();
    TextWriter to_owned(scratch_owned, from_owned);
    to_owned.value(owned);
    to_owned.finish();
    EXPECT_EQ(from_lent.text, from_owned.text);
    EXPECT_EQ(from_lent.text, to_compact(owned));
    // Writing reads the text where it lies.
    EXPECT_TRUE(lent.find("a")->is_lent());
  }
}

}  // namespace
}  // namespace bw::json

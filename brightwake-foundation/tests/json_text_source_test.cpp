// Values written by their source: written as the source writes them, to a sink and to a string, and
// formed into their text whenever anything else asks for them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "brightwake/json/reader.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::json {
namespace {

struct SentPieces : TextSink {
  std::string text;
  void write(std::string_view piece) override { text += piece; }
};

// Writes its text, in two pieces, and counts how often it was asked.
struct CountingSource : TextSource {
  std::string text;
  mutable int writes = 0;
  explicit CountingSource(std::string t) : text(std::move(t)) {}
  bool is_object() const override { return text.starts_with('{'); }
  void write_text(TextSink& sink) const override {
    ++writes;
    sink.write(std::string_view(text).substr(0, text.size() / 2));
    sink.write(std::string_view(text).substr(text.size() / 2));
  }
};

TEST(JsonTextSource, writes_in_place_through_every_writer_and_forms_its_text_when_read) {
  const std::string long_text = "[\"" + std::string(TextWriter::kPieceBytes + 10, 'x') + "\",1]";
  for (const std::string& text : {std::string(R"({"a":[1,2.5,"q\""],"b":null})"), long_text}) {
    auto source = std::make_shared<CountingSource>(text);
    Object holder;
    holder.insert("doc", Value::from_source(source));
    holder.insert("z", 7u);
    const Value outer(std::move(holder));
    const std::string want = R"({"doc":)" + text + R"(,"z":7})";

    EXPECT_EQ(to_compact(outer), want);
    SentPieces sink;
    std::string scratch;
    TextWriter writer(scratch, sink);
    writer.value(outer);
    writer.finish();
    EXPECT_EQ(sink.text, want);
    // Written, it stays with its source; its kind is the source's.
    const Value* doc = outer.find("doc");
    ASSERT_NE(doc->text_source(), nullptr);
    EXPECT_EQ(doc->is_object(), text.starts_with('{'));
    EXPECT_EQ(source->writes, 2);

    // A copy holds the text; comparing leaves the original with its source.
    const Value copy = *doc;
    EXPECT_EQ(copy.text_source(), nullptr);
    ASSERT_NE(copy.compact_text(), nullptr);
    EXPECT_EQ(*copy.compact_text(), text);
    EXPECT_TRUE(copy == *doc);
    EXPECT_NE(doc->text_source(), nullptr);

    // Its contents asked for, it is the value its text reads as.
    Value opened = Value::from_source(source);
    const Value parsed = *parse(text);
    if (text.starts_with('{')) {
      EXPECT_EQ(opened.as_object().size(), 2u);
    } else {
      EXPECT_EQ(opened.as_array().size(), 2u);
    }
    EXPECT_EQ(opened, parsed);
    EXPECT_EQ(opened.text_source(), nullptr);
  }
}

}  // namespace
}  // namespace bw::json

// The JSON value's member order and number kinds.
#include <gtest/gtest.h>

#include <variant>

#include "brightwake/json/reader.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::json {
namespace {

TEST(JsonValue, keeps_members_in_byte_order_and_replaces_on_insert) {
  Object o;
  o.insert("logId", Value(1u));
  o.insert("contractVersion", Value(2u));
  o.insert("Z", Value(true));
  o.insert("contractName", Value("x"));
  o.insert("contractName", Value("y"));
  std::vector<std::string> keys;
  for (const auto& m : o) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "contractName", "contractVersion", "logId"}));
  EXPECT_EQ(o.find("contractName")->as_string(), "y");
}

TEST(JsonValue, distinguishes_number_kinds) {
  EXPECT_EQ(Value(std::int64_t{3}).kind(), Kind::unsigned_integer);
  EXPECT_EQ(Value(std::int64_t{-3}).kind(), Kind::signed_integer);
  EXPECT_EQ(Value(3.0).kind(), Kind::floating);
  EXPECT_FALSE(Value(std::uint64_t{3}) == Value(3.0));
  EXPECT_TRUE(Value(std::numeric_limits<double>::quiet_NaN()).is_null());
}

// One value of every form a Value holds, owning ones long enough to live on the heap.
std::vector<Value> every_form() {
  Object o;
  o.insert("a", Value("a string longer than the small-string buffer"));
  o.insert("b", Value(Array{Value(1u), Value(-2), Value(2.5)}));
  return {Value(), Value(true), Value(7u), Value(-7), Value(-0.5), Value("short"),
          Value("a string longer than the small-string buffer"), Value(Array{Value(1u), Value("x")}), Value(o),
          Value(PackedBytes{{1, 2, 255}}), Value(CompactText{R"({"k":[1,2]})"})};
}

TEST(JsonValue, copies_moves_and_assigns_every_form) {
  for (const Value& original : every_form()) {
    const std::string label = to_compact(original);
    Value copy(original);
    EXPECT_EQ(copy, original) << label;
    Value moved(std::move(copy));
    EXPECT_EQ(moved, original) << label;
    // A moved-from value keeps its kind, empty (compact text, emptied, has no kind left to keep).
    if (original.compact_text() == nullptr) {
      EXPECT_EQ(copy.kind(), original.kind()) << label;
    }
    for (const Value& other : every_form()) {
      Value target(other);
      target = original;
      EXPECT_EQ(target, original) << label << " over " << to_compact(other);
      Value source(original);
      target = other;
      target = std::move(source);
      EXPECT_EQ(target, original) << label << " moved over " << to_compact(other);
    }
    Value self(original);
    const Value& same = self;
    self = same;
    EXPECT_EQ(self, original) << label;
  }
}

// An object kept in document order walks as the text gave it and reads, compares and writes as the
// sorted object, the last of repeated keys staying.
TEST(JsonValue, an_object_in_document_order_reads_as_the_sorted_object) {
  const auto keys = [](Value& v) {
    std::string s;
    for (const Member& m : v.document_members()) s += m.key;
    return s;
  };
  const auto in_order = [](std::string_view text) {
    TextReader reader(text);
    reader.keep_document_order();
    Value v;
    EXPECT_TRUE(reader.read_value(v) && reader.finish()) << reader.error_text();
    return v;
  };
  const std::string text = R"({"b":1,"a":[{"y":1,"x":2,"y":3}],"b":{"d":1,"c":2}})";
  const std::string sorted = R"({"a":[{"x":2,"y":3}],"b":{"c":2,"d":1}})";
  Value v = in_order(text);
  EXPECT_TRUE(v.is_object());
  EXPECT_EQ(keys(v), "bab");
  EXPECT_EQ(keys(v.document_members()[1].value.as_array()[0]), "yxy");
  Value copy = v;
  EXPECT_EQ(keys(copy), "bab");
  Value moved = std::move(copy);
  EXPECT_EQ(keys(moved), "bab");
  EXPECT_TRUE(copy.is_object());
  EXPECT_EQ(v, *parse(sorted));
  EXPECT_EQ(*parse(sorted), v);
  EXPECT_FALSE(v == *parse(R"({"a":[],"b":1})"));
  EXPECT_EQ(keys(v), "bab");
  EXPECT_EQ(to_compact(moved), sorted);
  EXPECT_EQ(keys(moved), "ab");
  // Kept beyond the read, every object inside is sorted.
  Value kept = in_order(text);
  kept.unpack_all();
  EXPECT_EQ(keys(kept), "ab");
  EXPECT_EQ(keys(kept.as_object().find("a")->as_array()[0]), "xy");
  // Asking for the object sorts it; a plain read sorts at once.
  Value asked = in_order(text);
  EXPECT_EQ(asked.as_object().size(), 2u);
  EXPECT_EQ(keys(asked), "ab");
  Value plain = *parse(text);
  EXPECT_EQ(keys(plain), "ab");
}

// A value assigned from inside itself (an element of its own array or member of its object) is
// taken out before the container it lived in is let go.
TEST(JsonValue, takes_a_value_from_inside_itself) {
  Value array(Array{Value("a string longer than the small-string buffer"), Value(2u)});
  array = std::move(array.as_array()[0]);
  EXPECT_EQ(array, Value("a string longer than the small-string buffer"));
  Value object(make_object({{"inner", Value(Array{Value(1u), Value(2u)})}}));
  object = *object.as_object().find("inner");
  EXPECT_EQ(object, Value(Array{Value(1u), Value(2u)}));
  Value nested(make_object({{"inner", Value(Array{Value(3u)})}}));
  nested = std::move(*nested.as_object().find("inner"));
  EXPECT_EQ(nested, Value(Array{Value(3u)}));
  Value copied(Array{Value(Array{Value(4u)})});
  copied = copied.as_array()[0];
  EXPECT_EQ(copied, Value(Array{Value(4u)}));
}

// A kind that was not checked is a reported fault, never a read of another member.
TEST(JsonValue, refuses_an_accessor_of_another_kind) {
  const Value number(std::uint64_t{7});
  const Value text(std::string("seven"));
  Value compact_object(CompactText{R"({"a":1})"});
  EXPECT_THROW((void)number.as_string(), std::bad_variant_access);
  EXPECT_THROW((void)number.as_signed(), std::bad_variant_access);
  EXPECT_THROW((void)number.as_array(), std::bad_variant_access);
  EXPECT_THROW((void)text.as_unsigned(), std::bad_variant_access);
  EXPECT_THROW((void)text.as_object(), std::bad_variant_access);
  EXPECT_THROW((void)Value().as_bool(), std::bad_variant_access);
  EXPECT_THROW((void)compact_object.as_array(), std::bad_variant_access);
  EXPECT_EQ(compact_object.as_object().find("a")->as_unsigned(), 1u);
}

}  // namespace
}  // namespace bw::json

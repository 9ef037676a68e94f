// Portable binary: round trips, the shared byte examples, every refusal text, and bounded memory.
#include "brightwake/core/portable_binary/portable_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace {

// Largest single allocation while a test watches (this binary replaces the global operator new);
// the decoder must not trust declared counts.
std::atomic<bool> g_watch{false};
std::atomic<std::size_t> g_largest{0};

}  // namespace

void* operator new(std::size_t n) {
  if (g_watch.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
// Every unaligned form is replaced, so each pairs with the free-based deletes below.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return ::operator new(n, std::nothrow); }
// The replacement new above allocates with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace bw::core {
namespace {

using json::Value;

// Little byte builder for hand-written encodings.
struct B {
  Bytes bytes;
  B& u8(std::uint8_t v) { bytes.push_back(v); return *this; }
  B& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  B& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  B& text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  B& str(std::string_view s) { return u8(6).u32(static_cast<std::uint32_t>(s.size())).text(s); }
};

Value nested_arrays(int levels, Value inner) {
  Value v = std::move(inner);
  for (int i = 0; i < levels; ++i) v = Value(json::Array{std::move(v)});
  return v;
}

TEST(PortableBinary, round_trips_every_value_kind) {
  json::Object members;
  members.insert("z", Value(json::Array{}));
  members.insert("", Value(json::Object{}));
  members.insert("é", Value("snow ☃"));
  const std::vector<Value> cases = {
      Value(nullptr),
      Value(false),
      Value(true),
      Value(std::uint64_t{0}),
      Value(std::numeric_limits<std::uint64_t>::max()),
      Value(std::int64_t{-1}),
      Value(std::numeric_limits<std::int64_t>::min()),
      Value(2.0),
      Value(-0.0),
      Value(std::numeric_limits<double>::denorm_min()),
      Value(""),
      Value(std::string("a\0b", 3)),
      Value(json::Array{Value(1), Value("x"), Value(json::Array{Value(nullptr)})}),
      Value(members),
      nested_arrays(64, Value(nullptr)),
  };
  for (const auto& value : cases) {
    auto bytes = encode_portable_binary(value);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    auto back = decode_portable_binary(*bytes);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, value);
    EXPECT_TRUE(validate_portable_binary(*bytes).ok());
    if (value.is_float()) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(back->as_float()), std::bit_cast<std::uint64_t>(value.as_float()));
    }
    auto canonical = encode_portable_binary_from(value);
    ASSERT_TRUE(canonical.ok());
    EXPECT_EQ(*canonical, *bytes);
  }
}

TEST(PortableBinary, writes_the_shared_byte_examples) {
  struct Case {
    Value value;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {Value(json::make_object({{"a", Value(1)}})),
       {0x08, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 0x05, 1, 0, 0, 0, 0, 0, 0, 0}},
      {Value(nullptr), {0x00}},
      {Value(false), {0x01}},
      {Value(true), {0x02}},
      {Value(2.0), B().u8(3).u64(std::bit_cast<std::uint64_t>(2.0)).bytes},
      {Value(std::int64_t{-1}), B().u8(4).u64(~0ULL).bytes},
      {Value("hi"), {0x06, 2, 0, 0, 0, 'h', 'i'}},
      {Value(json::Array{Value(nullptr), Value(true)}), {0x07, 2, 0, 0, 0, 0x00, 0x02}},
  };
  for (const auto& c : cases) {
    auto bytes = encode_portable_binary(c.value);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, c.bytes);
  }
}

TEST(PortableBinary, reencodes_normalised) {
  struct Case {
    Bytes input;
    Bytes reencoded;
  };
  const std::vector<Case> cases = {
      // A non-negative signed integer is an unsigned one.
      {B().u8(4).u64(5).bytes, B().u8(5).u64(5).bytes},
      {B().u8(4).u64(~0ULL).bytes, B().u8(4).u64(~0ULL).bytes},
      // Members out of order come back sorted.
      {B().u8(8).u32(2).u32(1).text("b").u8(0).u32(1).text("a").u8(2).bytes,
       B().u8(8).u32(2).u32(1).text("a").u8(2).u32(1).text("b").u8(0).bytes},
  };
  for (const auto& c : cases) {
    auto value = decode_portable_binary(c.input);
    ASSERT_TRUE(value.ok()) << value.error();
    auto bytes = encode_portable_binary(*value);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, c.reencoded);
  }
}

Bytes nested_array_bytes(int levels, Bytes inner) {
  Bytes out;
  for (int i = 0; i < levels; ++i) {
    auto head = B().u8(7).u32(1).bytes;
    out.insert(out.end(), head.begin(), head.end());
  }
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

TEST(PortableBinary, decodes_up_to_depth_64) {
  EXPECT_TRUE(decode_portable_binary(nested_array_bytes(64, {0x00})).ok());
  // The innermost empty array has depth 64; it holds nothing deeper.
  EXPECT_TRUE(decode_portable_binary(nested_array_bytes(64, B().u8(7).u32(0).bytes)).ok());
  auto deep = decode_portable_binary(nested_array_bytes(65, {0x00}));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "Portable binary value exceeds maximum depth");
}

TEST(PortableBinary, decodes_only_the_named_members) {
  const Value stored(json::make_object({{"keep", json::Array{Value(1), Value("x")}}, {"skip", json::Array{Value(2)}}}));
  auto bytes = encode_portable_binary(stored);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  const std::string_view keys[] = {"keep", "absent"};
  auto value = decode_portable_binary_members(*bytes, keys);
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, Value(json::make_object({{"keep", json::Array{Value(1), Value("x")}}, {"skip", Value()}})));
  // A member left unbuilt is still checked.
  const Bytes bad = B().u8(8).u32(2).u32(4).text("keep").u8(0).u32(4).text("skip").u8(6).u32(3).text("ab").bytes;
  auto refused = decode_portable_binary_members(bad, keys);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Portable binary string is truncated");
}

TEST(PortableBinary, encodes_compact_text_as_its_tree) {
  const char* const texts[] = {
      "[]", "{}", R"([0,-1,18446744073709551615,-9223372036854775808,1.5,-0.0,1e+16,1.0])",
      R"({"a":[true,false,null],"b":{"c":"x\"y\u00e9\n"},"d":[[[]]],"e":""})",
      R"([[3,["uint8",7]],[4,["sint16",-2]],[5,["string","caf\u00e9"]]])",
      // Members out of key order at every depth, and a key given twice, are written as the tree holds them.
      R"({"storageMode":"dense","source":"x","b":{"z":1,"a":[{"y":2,"x":3}]}})",
      R"({"b":1,"a":2,"b":3})",
      R"({"z":"\n","a":{"d":1,"c":"\u00e9","b":{"y":[],"x":{}}}})",
  };
  for (const char* text : texts) {
    auto tree = json::parse(text);
    ASSERT_TRUE(tree.ok()) << text;
    auto from_tree = encode_portable_binary(*tree);
    auto from_text = encode_portable_binary(Value(json::CompactText{text}));
    ASSERT_TRUE(from_tree.ok() && from_text.ok()) << text;
    EXPECT_EQ(*from_text, *from_tree) << text;
    // Nested inside an ordinary value too.
    auto outer_tree = encode_portable_binary(Value(json::make_object({{"k", *tree}})));
    auto outer_text = encode_portable_binary(Value(json::make_object({{"k", Value(json::CompactText{text})}})));
    ASSERT_TRUE(outer_tree.ok() && outer_text.ok()) << text;
    EXPECT_EQ(*outer_text, *outer_tree) << text;
  }
  // Items one level too deep, of each kind the encoder takes in its own loop or through the general path.
  for (const std::string innermost : {"null", "7", "-7", "\"x\"", "2.5"}) {
    std::string deep;
    for (int i = 0; i < 65; ++i) deep += '[';
    deep += innermost;
    for (int i = 0; i < 65; ++i) deep += ']';
    auto refused = encode_portable_binary(Value(json::CompactText{deep}));
    ASSERT_FALSE(refused.ok()) << innermost;
    EXPECT_EQ(refused.error(), "Portable binary value exceeds maximum depth") << innermost;
  }
  Bytes out = {1, 2};
  EXPECT_FALSE(encode_portable_binary_value(out, Value(json::CompactText{"[1,"})).ok());
  EXPECT_EQ(out, (Bytes{1, 2}));
}

TEST(PortableBinary, copies_the_held_form_only_for_its_own_text) {
  // Longer than a string keeps in place, so that moves keep the buffer. The held form differs from the
  // text on purpose, so that the test sees which one was encoded.
  const std::string text = "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";
  const Bytes other_form = *encode_portable_binary(Value(json::Array{Value(2u)}));
  const Bytes from_text = *encode_portable_binary(Value(json::make_object({{"k", *json::parse(text)}})));
  const Bytes from_held = *encode_portable_binary(Value(json::make_object({{"k", json::Array{Value(2u)}}})));

  Value made(json::make_object({{"k", Value(json::CompactText{text})}}));
  const std::string& placed = *made.find("k")->compact_text();
  // In two parts, as a large held value comes.
  const PortableBinaryHeld held{placed.data(), placed.size(),
                                {Bytes(other_form.begin(), other_form.begin() + 3),
                                 Bytes(other_form.begin() + 3, other_form.end())},
                                1};
  const Value copy = made;
  const Value carried = std::move(made);
  const Value same_text(json::make_object({{"k", Value(json::CompactText{text})}}));
  struct Case {
    const char* what;
    const Value* value;
    bool with_held;
    const Bytes* expected;
  };
  const Case cases[] = {
      {"the held text, moved", &carried, true, &from_held},
      {"a copy of the held text", &copy, true, &from_text},
      {"another value of the same text", &same_text, true, &from_text},
      {"no held forms", &carried, false, &from_text},
  };
  for (const Case& c : cases) {
    const std::span<const PortableBinaryHeld> given(&held, c.with_held ? 1 : 0);
    auto encoded = encode_portable_binary_from(*c.value, given);
    ASSERT_TRUE(encoded.ok()) << c.what;
    EXPECT_EQ(*encoded, *c.expected) << c.what;
    // The same bytes laid out as pieces around the held parts.
    auto pieces = encode_portable_binary_pieces(*c.value, given);
    ASSERT_TRUE(pieces.ok()) << c.what;
    Bytes joined;
    for (ByteSpan s : pieces->spans()) joined.insert(joined.end(), s.begin(), s.end());
    ASSERT_EQ(joined.size(), pieces->size()) << c.what;
    EXPECT_EQ(joined, *c.expected) << c.what;
  }

  // The depth limit counts the held form's own nesting, as it counts the text's.
  PortableBinaryHeld deep = held;
  deep.depth = kPortableMaxDepth;
  auto refused = encode_portable_binary_from(carried, std::span<const PortableBinaryHeld>(&deep, 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Portable binary value exceeds maximum depth");
  deep.depth = kPortableMaxDepth - 1;
  EXPECT_TRUE(encode_portable_binary_from(carried, std::span<const PortableBinaryHeld>(&deep, 1)).ok());
}

// Long strings (an import's archive) stay in the value when the encoding is made in pieces, and the
// pieces still read as the whole encoding: strings on both sides of the size that is left in place,
// as members, items and side by side.
TEST(PortableBinary, pieces_leave_long_strings_where_they_are) {
  const std::string longest(300000, 'a');
  const std::size_t spliced = kPortableSplicedStringBytes;
  Value value(json::make_object({{"a", std::string(10, 'x')},
                                 {"b", std::string(spliced - 1, 'y')},
                                 {"c", json::Array{Value(std::string(spliced, 'z')), Value(longest), Value(1u)}},
                                 {"d", longest}}));
  const Bytes whole = *encode_portable_binary(value);
  auto pieces = encode_portable_binary_pieces(value, {});
  ASSERT_TRUE(pieces.ok()) << pieces.error();
  Bytes joined;
  for (ByteSpan s : pieces->spans()) joined.insert(joined.end(), s.begin(), s.end());
  EXPECT_EQ(pieces->size(), whole.size());
  EXPECT_EQ(joined, whole);
  // The three long strings are not copied: the own bytes hold the short ones and the framing.
  EXPECT_LT(pieces->own.size(), spliced - 1 + 1000u);
  EXPECT_EQ(pieces->splices.size(), 3u);
}

// A value held in the binary form only, in parts, and a held text's parts: spliced side by side, with
// no own bytes between them or after the last. The pieces give no empty stretch, so each value's parts
// are a run of the pieces, in order, as the saved log's writer finds them to copy them in and give
// their pages back.
TEST(PortableBinary, pieces_give_a_held_values_parts_one_after_another) {
  const Value document(json::make_object({{"rows", json::Array{Value(1u), Value("two"), Value(3.5)}}, {"k", "v"}}));
  const Bytes form = *encode_portable_binary(document);
  const auto in_parts = [&form](std::vector<std::size_t> cuts) {
    std::vector<Bytes> parts;
    std::size_t from = 0;
    cuts.push_back(form.size());
    for (std::size_t cut : cuts) {
      parts.emplace_back(form.begin() + static_cast<std::ptrdiff_t>(from),
                         form.begin() + static_cast<std::ptrdiff_t>(cut));
      from = cut;
    }
    return std::make_shared<PortableBinaryText>(std::move(parts), true, 2);
  };
  const std::shared_ptr<PortableBinaryText> first = in_parts({3, 11});
  const std::shared_ptr<PortableBinaryText> second = in_parts({7});
  const std::string text = json::to_compact(document);
  const std::string longest(kPortableSplicedStringBytes, 'x');
  // Moved in: a copy of a value written by its source holds its text instead.
  json::Array docs;
  docs.push_back(Value::from_source(first));
  docs.push_back(Value::from_source(second));
  json::Object members;
  members.insert("docs", Value(std::move(docs)));
  members.insert("held", Value(json::CompactText{text}));
  members.insert("long", longest);
  Value value(std::move(members));
  const std::string& held_text = *value.find("held")->compact_text();
  const PortableBinaryHeld held{held_text.data(), held_text.size(),
                                {Bytes(form.begin(), form.begin() + 5), Bytes(form.begin() + 5, form.end())}, 2};
  const std::span<const PortableBinaryHeld> given(&held, 1);

  auto pieces = encode_portable_binary_pieces(value, given);
  ASSERT_TRUE(pieces.ok()) << pieces.error();
  const std::vector<ByteSpan> spans = pieces->spans();
  Bytes joined;
  for (ByteSpan s : spans) joined.insert(joined.end(), s.begin(), s.end());
  EXPECT_EQ(joined, *encode_portable_binary_from(value, given));
  EXPECT_EQ(joined, *encode_portable_binary(Value(json::make_object(
                        {{"docs", json::Array{document, document}}, {"held", document}, {"long", longest}}))));
  EXPECT_TRUE(std::none_of(spans.begin(), spans.end(), [](ByteSpan s) { return s.empty(); }));

  const auto same = [](ByteSpan a, ByteSpan b) { return a.data() == b.data() && a.size() == b.size(); };
  std::vector<ByteSpan> held_parts(held.parts.begin(), held.parts.end());
  const std::string_view long_text = value.find("long")->as_text();
  const std::vector<ByteSpan> long_part{
      ByteSpan(reinterpret_cast<const std::uint8_t*>(long_text.data()), long_text.size())};
  const std::pair<const char*, std::vector<ByteSpan>> runs[] = {
      {"the first binary value", first->spans()},
      {"the second binary value", second->spans()},
      {"the held text's form", held_parts},
      {"the long string", long_part},
  };
  for (const auto& [what, run] : runs) {
    EXPECT_TRUE(std::search(spans.begin(), spans.end(), run.begin(), run.end(), same) != spans.end()) << what;
  }
}

TEST(PortableBinary, compact_text_in_every_number_and_string_form_encodes_as_its_tree) {
  const char* const texts[] = {
      // Integers around the widths a direct scan can take, and the forms it must hand on.
      "[999999999999999999,1000000000000000000,9999999999999999999,18446744073709551615]",
      "[-999999999999999999,-1000000000000000000,-9223372036854775807,-0,0,7]",
      "[1550384804000.0,-2.5e-7,1e+16,0.1,-0.0]",
      // Raw UTF-8, empty strings and keys, white space and escapes (the general reader's forms).
      "{\"\":\"\",\"caf\xC3\xA9\":[\"\xE2\x82\xAC\",\"\xF0\x9F\x9A\xA4\"]}",
      "[ 1 , {\"a\" : [ ] } ]",
      "{\"a\":\"x\\\"y\\u00e9\\n\",\"b\":[[],{}],\"c\":[true,false,null]}",
  };
  // Large ones: a string longer than the encoder's buffer, counts written after earlier bytes went out.
  std::string large = "{\"long\":\"" + std::string(100'000, 'x') + "\",\"many\":[";
  for (int i = 0; i < 20'000; ++i) large += (i ? ",[" : "[") + std::to_string(i) + ",[\"uint16\"," + std::to_string(i * 7) + "]]";
  large += "]}";
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  all.push_back(large);
  for (const std::string& text : all) {
    auto tree = json::parse(text);
    ASSERT_TRUE(tree.ok()) << text.substr(0, 80);
    auto from_tree = encode_portable_binary(*tree);
    Bytes from_text = {9};
    ASSERT_TRUE(from_tree.ok() && encode_portable_binary_value(from_text, Value(json::CompactText{text})).ok());
    EXPECT_EQ(Bytes(from_text.begin() + 1, from_text.end()), *from_tree) << text.substr(0, 80);
  }
  // Malformed texts are refused with the reader's description and leave the output as it was.
  const char* const malformed[] = {"[01]", "[1,]", "[tru]", "[1]x", "{\"a\"1}", "[\"a\x01\"]", "[\"\xFF\"]",
                                   "[1e999]", "[-]", "{\"a\":1,}", "[\"open"};
  for (const char* text : malformed) {
    Bytes out = {9};
    auto refused = encode_portable_binary_value(out, Value(json::CompactText{text}));
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_TRUE(refused.error().starts_with("Portable binary ")) << text << ": " << refused.error();
    EXPECT_EQ(out, Bytes{9}) << text;
  }
}

TEST(PortableBinary, refuses_malformed_input) {
  struct Case {
    const char* name;
    Bytes input;
    std::string message;
  };
  const std::uint64_t infinity = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
  const std::uint64_t nan = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
  // Arrays nested 65 deep put their element at depth 65, one beyond the limit.
  auto too_deep = [](B inner) {
    B b;
    for (int i = 0; i < 65; ++i) b.u8(7).u32(1);
    b.bytes.insert(b.bytes.end(), inner.bytes.begin(), inner.bytes.end());
    return b.bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "Portable binary tag is truncated"},
      {"integer too deep", too_deep(B().u8(5).u64(1)), "Portable binary value exceeds maximum depth"},
      {"string too deep", too_deep(B().str("x")), "Portable binary value exceeds maximum depth"},
      {"trailing", B().u8(5).u64(1).u8(0).bytes, "Portable binary value has trailing bytes"},
      {"infinity", B().u8(3).u64(infinity).bytes, "Portable binary f64 must be finite"},
      {"nan", B().u8(3).u64(nan).bytes, "Portable binary f64 must be finite"},
      {"short f64", {3, 0, 0}, "Portable binary f64 is truncated"},
      {"short i64", {4, 0}, "Portable binary i64 is truncated"},
      {"short u64", {5}, "Portable binary u64 is truncated"},
      {"tag 9", {9}, "Portable binary tag 9 is unsupported"},
      {"tag 255", {255}, "Portable binary tag 255 is unsupported"},
      {"bad utf-8", B().str("\xC3\x28").bytes,
       "Portable binary string is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"cut utf-8", B().str("\xC3").bytes,
       "Portable binary string is not UTF-8: incomplete utf-8 byte sequence from index 0"},
      {"string length", {6, 1, 0}, "Portable binary string length is truncated"},
      {"string bytes", B().u8(6).u32(3).text("ab").bytes, "Portable binary string is truncated"},
      {"long string", B().u8(6).u32(268'435'457).bytes, "Portable binary string is too large"},
      {"array count", {7, 0}, "Portable binary array count is truncated"},
      {"array limit", B().u8(7).u32(1'000'001).bytes, "Portable binary array is too large"},
      {"missing element", B().u8(7).u32(2).u8(0).bytes, "Portable binary tag is truncated"},
      // Faults inside a small array held by an array (validation takes those in its loop).
      {"inner array limit", B().u8(7).u32(1).u8(7).u32(1'000'001).bytes, "Portable binary array is too large"},
      {"inner missing element", B().u8(7).u32(1).u8(7).u32(2).u8(5).u64(1).bytes, "Portable binary tag is truncated"},
      {"inner bad utf-8", B().u8(7).u32(1).u8(7).u32(2).u8(5).u64(1).str("\xC3\x28").bytes,
       "Portable binary string is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"inner short u64", B().u8(7).u32(1).u8(7).u32(1).u8(5).u32(0).bytes, "Portable binary u64 is truncated"},
      {"object count", {8}, "Portable binary object count is truncated"},
      {"object limit", B().u8(8).u32(1'000'001).bytes, "Portable binary object is too large"},
      {"key length", B().u8(8).u32(1).u8(1).bytes, "Portable binary object key length is truncated"},
      {"key bytes", B().u8(8).u32(1).u32(2).text("k").bytes, "Portable binary object key is truncated"},
      {"long key", B().u8(8).u32(1).u32(268'435'457).bytes, "Portable binary object key is too large"},
      {"bad key", B().u8(8).u32(1).u32(1).text("\xFF").u8(0).bytes,
       "Portable binary object key is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"repeated key", B().u8(8).u32(2).u32(1).text("x").u8(0).u32(1).text("x").u8(2).bytes,
       "Portable binary object repeats key x"},
      {"repeated key unsorted",
       B().u8(8).u32(3).u32(1).text("x").u8(0).u32(1).text("a").u8(0).u32(1).text("x").u8(1).bytes,
       "Portable binary object repeats key x"},
  };
  for (const auto& c : cases) {
    auto value = decode_portable_binary(c.input);
    ASSERT_FALSE(value.ok()) << c.name;
    EXPECT_EQ(value.error(), c.message) << c.name;
    // Validating without building the value refuses the same input with the same message.
    auto checked = validate_portable_binary(c.input);
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_EQ(checked.error(), c.message) << c.name;
  }
}

TEST(PortableBinary, refuses_values_beyond_the_limits_when_writing) {
  struct Case {
    const char* name;
    Value value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"depth", nested_arrays(65, Value(nullptr)), "Portable binary value exceeds maximum depth"},
      {"array", Value(json::Array(1'000'001)), "Portable binary array is too large"},
  };
  for (const auto& c : cases) {
    auto bytes = encode_portable_binary(c.value);
    ASSERT_FALSE(bytes.ok()) << c.name;
    EXPECT_EQ(bytes.error(), c.message) << c.name;
    auto canonical = encode_portable_binary_from(c.value);
    ASSERT_FALSE(canonical.ok()) << c.name;
    EXPECT_EQ(canonical.error(), c.message) << c.name;
  }
}

TEST(PortableBinary, refuses_hostile_counts_without_reserving_for_them) {
  // Each level claims the largest count but holds one element, so an eager reader would reserve
  // for a million elements at every level.
  Bytes arrays;
  Bytes objects;
  for (int i = 0; i < 65; ++i) {
    auto head = B().u8(7).u32(1'000'000).bytes;
    arrays.insert(arrays.end(), head.begin(), head.end());
    head = B().u8(8).u32(1'000'000).u32(1).text("k").bytes;
    objects.insert(objects.end(), head.begin(), head.end());
  }
  for (const auto* input : {&arrays, &objects}) {
    g_largest = 0;
    g_watch = true;
    auto value = decode_portable_binary(*input);
    g_watch = false;
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error(), "Portable binary value exceeds maximum depth");
    EXPECT_LT(g_largest.load(), std::size_t{64 * 1024});
  }
}

TEST(PortableBinary, item_readers_advance_only_on_success) {
  const Bytes bytes = B().u32(2).text("ok").u32(9).bytes;
  std::size_t position = 0;
  auto text = read_portable_string(bytes, position, "name");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "ok");
  EXPECT_EQ(position, 6u);
  auto cut = read_portable_string(bytes, position, "name");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "Portable binary name is truncated");
  EXPECT_EQ(position, 6u);
  auto count = read_portable_u32(bytes, position, "count");
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 9u);
  EXPECT_EQ(position, 10u);
  auto none = read_portable_u32(bytes, position, "count");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Portable binary count is truncated");
}

}  // namespace
}  // namespace bw::core

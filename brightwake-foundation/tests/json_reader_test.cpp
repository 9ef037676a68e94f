// The JSON text reader: grammar, number kinds, escapes, nesting budget and refusal positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "huge_page_probe.h"
#include "in_order_executor.h"

namespace bw::json {
namespace {

std::string nested(int depth, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonReader, refuses_malformed_text_with_message_and_position) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a)", "EOF while parsing a string at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nul,", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"@", "expected value at line 1 column 1"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"(["\x"])", "invalid escape at line 1 column 4"},
      {R"(["\u12G4"])", "invalid unicode code point at line 1 column 7"},
      {R"(["\uD800\uZ000"])", "invalid unicode code point at line 1 column 11"},
      {R"(["\uDC00"])", "invalid unicode code point at line 1 column 8"},
      {R"(["\uD800x"])", "unexpected end of hex escape at line 1 column 9"},
      {R"(["\uD800\u0041"])", "lone leading surrogate in hex escape at line 1 column 14"},
      {R"(["\uD800\n"])", "unexpected end of hex escape at line 1 column 10"},
      {R"(["\u12)", "EOF while parsing a string at line 1 column 6"},
      {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[\"\xC3\x28\"]", "invalid unicode code point at line 1 column 5"},
      // After an escape, a string is still checked to its end.
      {"[\"a\\\"b\xC3\x28\"]", "invalid unicode code point at line 1 column 9"},
      {R"(["a\"b\u12G4"])", "invalid unicode code point at line 1 column 11"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      {"{} ,", "trailing characters at line 1 column 4"},
      {"[\n1,\n@]", "expected value at line 3 column 1"},
      {nested(127), ""},
      {nested(128), "recursion limit exceeded at line 1 column 128"},
      {"[1]\n  ", ""},
      {"1e-400", ""},
      {R"({"a":[{"b":[1,{"c":"\u00e9"}]},null,true,-0.5e-3]})", ""},
      {R"({"a":[{"b":[1,{"c":"\uDC00"}]}]})", "invalid unicode code point at line 1 column 26"},
      {R"({"a":[{"b":[1,{"c":1e400}]}]})", "number out of range at line 1 column 24"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
    // Read and dropped, the same text is accepted or refused with the same message.
    TextReader dropping(c.text);
    const bool dropped = drop_value(dropping) && dropping.finish();
    EXPECT_EQ(dropped, c.error.empty()) << c.text;
    if (!dropped) {
      EXPECT_EQ(dropping.error_text(), c.error) << c.text;
    }
  }
}

// Every lead byte that can begin an overlong form, with the longest and the shortest overlong
// continuation, in a value and in a key; the shortest proper forms beside them read.
TEST(JsonReader, refuses_overlong_utf8_forms_for_every_lead_byte) {
  const std::string refused[] = {
      "\xC0\x80", "\xC0\xBF", "\xC1\x80", "\xC1\xBF",                      // two bytes for U+0000..U+007F
      "\xE0\x80\x80", "\xE0\x9F\xBF",                                      // three bytes for U+0000..U+07FF
      "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",                              // four bytes for U+0000..U+FFFF
      "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",                 // five and six byte forms
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",
  };
  for (const std::string& form : refused) {
    for (const std::string& text : {"[\"a" + form + "b\"]", "{\"a" + form + "b\":1}"}) {
      auto r = parse(text);
      ASSERT_FALSE(r.ok()) << testing::PrintToString(text);
      EXPECT_TRUE(r.error().starts_with("invalid unicode code point at line 1 column ")) << r.error();
    }
  }
  const std::string accepted[] = {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                  "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  for (const std::string& form : accepted) {
    auto r = parse("[\"" + form + "\"]");
    ASSERT_TRUE(r.ok()) << testing::PrintToString(form) << ": " << r.error();
    EXPECT_EQ(r->as_array()[0].as_string(), form);
  }
}

TEST(JsonReader, keeps_three_number_kinds) {
  struct Case {
    std::string_view text;
    Kind kind;
    std::string_view written;
  };
  const Case cases[] = {
      {"0", Kind::unsigned_integer, "0"},
      {"3", Kind::unsigned_integer, "3"},
      {"3.0", Kind::floating, "3.0"},
      {"1e3", Kind::floating, "1000.0"},
      {"-5", Kind::signed_integer, "-5"},
      // Without fraction or exponent -0 is the integer 0.
      {"-0", Kind::unsigned_integer, "0"},
      {"-0.0", Kind::floating, "-0.0"},
      {"18446744073709551615", Kind::unsigned_integer, "18446744073709551615"},
      {"18446744073709551616", Kind::floating, "1.8446744073709552e+19"},
      {"-9223372036854775808", Kind::signed_integer, "-9223372036854775808"},
      {"-9223372036854775809", Kind::floating, "-9.223372036854776e+18"},
      {"1E2", Kind::floating, "100.0"},
      {"0.1", Kind::floating, "0.1"},
      // A number too small for a double is a number: it reads as zero of its sign.
      {"1e-400", Kind::floating, "0.0"},
      {"-1e-400", Kind::floating, "-0.0"},
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000001",
       Kind::floating, "0.0"},
      {"4.9e-324", Kind::floating, "5e-324"},
      {"1e308", Kind::floating, "1e+308"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r->kind(), c.kind) << c.text;
    EXPECT_EQ(to_compact(*r), c.written) << c.text;
  }
}

TEST(JsonReader, decodes_strings_and_keeps_object_keys_sorted) {
  auto r = parse(R"({"b":"\u00e9\ud83d\ude00\n\/","B":1,"a":[true,false,null],"b":"last"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_compact(*r), R"({"B":1,"a":[true,false,null],"b":"last"})");
  auto s = parse(R"("\u00e9\ud83d\ude00\n\/\"\\")");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->as_string(), "\xC3\xA9\xF0\x9F\x98\x80\n/\"\\");
}

// Strings of quotes, backslashes, control and multi-byte characters, each written plain where it may
// be, as its short escape or as a \u escape at random, so that runs of backslashes of every length
// fall at every offset of a long string; read back as what they spell, alone, after a string that
// moves them along, and nested as the text of a string in a string.
TEST(JsonReader, unescapes_long_strings_whatever_their_escapes_and_where_they_fall) {
  std::mt19937 rng(7);
  const std::string_view pieces[] = {"a", "\"", "\\", "\n", "/", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80", "b"};
  const auto escaped = [&rng](std::string_view s) {
    std::string text = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      const unsigned how = rng() % 3;
      if (c >= 0x80 || (how == 0 && c >= 0x20 && c != '"' && c != '\\')) {
        text += static_cast<char>(c);
      } else if (how == 1 && (c == '"' || c == '\\' || c == '/' || c == '\n')) {
        text += '\\';
        text += c == '\n' ? 'n' : static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04X", c);
        text += hex;
      }
    }
    return text + "\"";
  };
  for (int round = 0; round < 300; ++round) {
    std::string s;
    const std::size_t length = rng() % 400;
    while (s.size() < length) s += pieces[rng() % std::size(pieces)];
    const std::string text = escaped(s);
    const std::string padding(rng() % 70, 'p');
    for (const std::string& document : {text, "[\"" + padding + "\"," + text + ",1]", to_compact(Value(text))}) {
      auto read = parse(document);
      ASSERT_TRUE(read.ok()) << read.error() << "\n" << document;
      const Value& got = read->is_array() ? read->as_array()[1] : *read;
      ASSERT_EQ(got.as_string(), document == to_compact(Value(text)) ? text : s) << document;
      TextReader dropping(document);
      EXPECT_TRUE(drop_value(dropping) && dropping.finish()) << dropping.error_text() << "\n" << document;
    }
    // Without its closing quote the string runs to the end of the text.
    auto open = parse(text.substr(0, text.size() - 1));
    ASSERT_FALSE(open.ok());
    EXPECT_TRUE(open.error().starts_with("EOF while parsing a string")) << open.error();
  }
}

// A string of megabytes with escapes is unescaped in stretches side by side: read on threads it
// spells what it spells read in order, whatever stands where the stretches meet (escapes, surrogate
// pairs, multi-byte characters, runs of hex digits), and what the reader refuses in it is refused
// with the same message at the same place.
TEST(JsonReader, reads_a_long_escaped_string_on_threads_as_in_order) {
  std::mt19937 rng(11);
  const std::string_view pieces[] = {"\\\"", "\\\\", "\\n", "\\/", "\\u00e9", "\\ud83d\\ude00", "\xC3\xA9",
                                     "\xF0\x9F\x98\x80", "abcdef0123", "u", "plain text ", "{\\\"k\\\":[1,2]}"};
  std::string body;
  while (body.size() < (std::size_t{9} << 20)) body += pieces[rng() % std::size(pieces)];
  const auto read = [](const std::string& text, Executor& executor) {
    TextReader reader(text, ByteArrays::as_values, executor);
    Value value;
    const bool ok = reader.read_value(value) && reader.finish();
    return std::pair{ok ? value.as_string() : std::string(), ok ? std::string() : reader.error_text()};
  };
  bw::test::ThreadEachPart threads(8);
  // A long plain start, then the escapes; at the end, the stretches meet inside a run of hex digits.
  const std::string texts[] = {"\"" + body + "\"", "\"" + std::string(5u << 20, 'x') + body + "\"",
                               "\"\\n" + body + std::string(3u << 20, 'a') + "\""};
  for (const std::string& text : texts) {
    const auto in_order = read(text, sequential_executor());
    ASSERT_TRUE(in_order.second.empty()) << in_order.second;
    EXPECT_TRUE(read(text, threads) == in_order);
  }
  // Refused in the middle of the string (an invalid escape, a lone surrogate, a control character, a
  // malformed character) or before its first escape (a malformed character).
  const std::pair<std::string_view, std::size_t> faults[] = {
      {"\\x", texts[0].size() / 2}, {"\\udc00", texts[0].size() / 2}, {"\x01", texts[0].size() / 2},
      {"\xC3\x28", texts[0].size() / 2}, {"\xC3\x28", 1}};
  for (const auto& [fault, at] : faults) {
    SCOPED_TRACE(fault);
    std::string text = texts[0];
    text.insert(at, fault);
    const auto in_order = read(text, sequential_executor());
    ASSERT_FALSE(in_order.second.empty());
    EXPECT_EQ(read(text, threads).second, in_order.second);
  }
}

// Where long strings are lent, one with escapes is unescaped into its own text: the values read are
// those a reading into copies gives, the long strings lent, and a refusal in the string or after it
// names the same place, line breaks written into the text by its escapes notwithstanding.
TEST(JsonReader, lends_long_strings_unescaped_in_their_own_text_as_read_into_copies) {
  std::mt19937 rng(105);
  const std::string_view pieces[] = {"\\\"", "\\\\", "\\n", "\\/", "\\u00e9", "\\ud83d\\ude00", "\xC3\xA9",
                                     "\xF0\x9F\x98\x80", "abcdef0123", "u", "plain text ", "{\\\"k\\\":[1,2]}"};
  std::string body = "\\n\\n";
  while (body.size() < (std::size_t{1} << 20)) body += pieces[rng() % std::size(pieces)];
  const std::string plain(std::size_t{1} << 17, 'p');
  const std::string document = "{\n  \"a\": \"" + body + "\",\n  \"b\": [1, 2],\n  \"c\": \"" + plain +
                               "\",\n  \"d\": \"short\\n\"\n}";
  struct Read {
    bool ok = false;
    std::string value;  // the compact text of what was read, or the refusal
    bool lent = false;
  };
  const auto read = [](std::string text, bool lend) {
    TextReader reader(text);
    if (lend) reader.lend_long_strings(text.data());
    Value value;
    Read r;
    r.ok = reader.read_value(value) && reader.finish();
    r.value = r.ok ? to_compact(value) : reader.error_text();
    r.lent = r.ok && value.find("a")->is_lent() && value.find("c")->is_lent() && !value.find("d")->is_lent();
    return r;
  };
  const Read copied = read(document, false);
  ASSERT_TRUE(copied.ok) << copied.value;
  const Read lent = read(document, true);
  EXPECT_TRUE(lent.ok && lent.lent);
  EXPECT_TRUE(lent.value == copied.value);
  // Refused inside the long string (an invalid escape, a lone surrogate, a control character, a
  // malformed character), in the next member, and after the document.
  const std::size_t middle = document.find("\"a\"") + body.size() / 2;
  const std::pair<std::string_view, std::size_t> faults[] = {
      {"\\x", middle}, {"\\udc00", middle}, {"\x01", middle}, {"\xC3\x28", middle},
      {"\n  \"e\": tru,", document.find("\"b\"") - 1}, {"\n x", document.size()}};
  for (const auto& [fault, at] : faults) {
    SCOPED_TRACE(fault);
    std::string text = document;
    text.insert(at, fault);
    const Read refused = read(text, false);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(read(text, true).value, refused.value);
  }
}

// Whether a string is long enough to be lent is told by a look at most that far ahead: strings
// whose closing quote stands just before, at and after that length, with escapes at its start and
// around its end (one across it), read as reading into copies reads them.
TEST(JsonReader, tells_a_long_escaped_string_from_a_short_one_where_its_closing_quote_stands) {
  constexpr std::size_t kLent = std::size_t{1} << 16;
  for (std::size_t length = kLent - 3; length <= kLent + 3; ++length) {
    for (std::size_t escape_at : {length / 2, kLent - 2, kLent - 1, length - 3, length - 2}) {
      if (escape_at > length - 2) continue;
      // The string's text, `length` bytes: a line break first, another escape at `escape_at`.
      std::string body(length, 'x');
      body.replace(0, 2, "\\n");
      body.replace(escape_at, 2, escape_at % 2 == 0 ? "\\\\" : "\\\"");
      const std::string document = "[\"" + body + "\", 1]";
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(escape_at));
      std::string copied_text = document;
      TextReader copying(copied_text);
      Value copied;
      ASSERT_TRUE(copying.read_value(copied) && copying.finish()) << copying.error_text();
      std::string lent_text = document;
      TextReader lending(lent_text);
      lending.lend_long_strings(lent_text.data());
      Value lent;
      ASSERT_TRUE(lending.read_value(lent) && lending.finish()) << lending.error_text();
      EXPECT_TRUE(to_compact(lent) == to_compact(copied));
      const Value& string = lent.as_array()[0];
      EXPECT_EQ(string.is_lent(), string.as_text().size() >= kLent);
    }
  }
}

// A long string with escapes is written once into fresh memory: in 2 MiB pages where the system
// gives them by request, read in order or on threads.
TEST(JsonReader, unescapes_a_long_string_into_memory_asked_for_in_huge_pages) {
  const std::string text = "\"" + std::string(std::size_t{3} << 20, 'a') + "\\n" + std::string(std::size_t{6} << 20, 'b') + "\"";
  bw::test::ThreadEachPart threads(8);
  for (Executor* executor : {&sequential_executor(), static_cast<Executor*>(&threads)}) {
    TextReader reader(text, ByteArrays::as_values, *executor);
    Value value;
    ASSERT_TRUE(reader.read_value(value) && reader.finish()) << reader.error_text();
    const std::string& read = value.as_string();
    ASSERT_EQ(read.size(), text.size() - 3);
    const std::optional<bool> eligible = bw::test::huge_pages_eligible(read.data() + read.size() / 2);
    if (!eligible) GTEST_SKIP() << "the system gives huge pages to every mapping or none";
    EXPECT_TRUE(*eligible);
  }
}

// A top-level string of megabytes with escapes that never ends: no stretch is unescaped on the
// threads past the end of the text, and the refusal is the one read in order, at the text's end,
// however the text stops (plain, inside an escape, after an escaped quote).
TEST(JsonReader, refuses_a_long_escaped_string_without_its_closing_quote_on_threads_as_in_order) {
  std::string body = "\"";
  while (body.size() < (std::size_t{5} << 20)) body += "plain \\\"text\\\\ \\u00e9\\n ";
  const auto refusal = [](const std::string& text, Executor& executor) {
    TextReader reader(text, ByteArrays::as_values, executor);
    Value value;
    return reader.read_value(value) && reader.finish() ? std::string("read") : reader.error_text();
  };
  bw::test::ThreadEachPart threads(8);
  bw::test::InOrderExecutor split(8);
  for (const std::string_view end : {"", "x", "\\", "\\\"", "\\u00", "\\\\"}) {
    SCOPED_TRACE(end);
    const std::string text = body + std::string(end);
    const std::string expected = "EOF while parsing a string at line 1 column " + std::to_string(text.size());
    EXPECT_EQ(refusal(text, sequential_executor()), expected);
    EXPECT_EQ(refusal(text, threads), expected);
    EXPECT_EQ(refusal(text, split), expected);
  }
}

// Generated documents with the text they are written as and the Value they stand for, built
// member by member (of repeated keys the last stays): objects up to and past 32 members, arrays
// around 32 elements, containers inside both, runs of byte values broken by other elements.
struct Generated {
  std::string text;
  Value value;
};

// Appends the text of one generated document to `text` and answers its Value. Written into one
// text, not returned and joined level by level, which cost seconds under the sanitizers.
Value write_generated_document(std::mt19937& rng, int depth, std::string& text) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int kind = depth >= 4 ? pick(4) : pick(7);
  switch (kind) {
    case 0: {
      const auto b = static_cast<std::uint64_t>(pick(256));
      text += std::to_string(b);
      return Value(b);
    }
    case 1: {
      const auto i = static_cast<std::int64_t>(pick(100000)) - 50000;
      text += std::to_string(i);
      return Value(i);
    }
    case 2: {
      const std::string s = "s" + std::to_string(pick(1000)) + (pick(3) == 0 ? " with a longer text past sixteen bytes" : "");
      text.append("\"").append(s).append("\"");
      return Value(s);
    }
    case 3: {
      static const std::pair<std::string_view, Value> kLiterals[] = {{"null", Value()}, {"true", Value(true)}, {"1.5", Value(1.5)}};
      const auto& l = kLiterals[pick(3)];
      text += l.first;
      return l.second;
    }
    case 4:
    case 5: {
      static constexpr int kSizes[] = {0, 1, 5, 31, 32, 33, 70};
      const int n = kSizes[pick(7)];
      text += '[';
      Array elements;
      elements.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        elements.push_back(pick(4) == 0 ? write_generated_document(rng, depth + 1, text)
                                        : write_generated_document(rng, 4, text));
      }
      text += ']';
      return Value(std::move(elements));
    }
    default: {
      static constexpr int kSizes[] = {0, 1, 3, 10, 32, 33, 50};
      const int n = kSizes[pick(7)];
      text += '{';
      Object members;
      for (int i = 0; i < n; ++i) {
        // Keys from a small pool repeat; some share their first byte.
        const std::string key = (pick(2) == 0 ? "k" : "m") + std::to_string(pick(40));
        text.append(i > 0 ? ",\"" : "\"").append(key).append("\":");
        Value e = write_generated_document(rng, depth + 1, text);
        members.insert(key, std::move(e));
      }
      text += '}';
      return Value(std::move(members));
    }
  }
}

Generated generate_document(std::mt19937& rng, int depth) {
  Generated g;
  g.value = write_generated_document(rng, depth, g.text);
  return g;
}

TEST(JsonReader, reads_generated_documents_as_the_values_they_spell) {
  std::mt19937 rng(20);
  for (int i = 0; i < 400; ++i) {
    const Generated g = generate_document(rng, 0);
    auto read = parse(g.text);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(*read, g.value) << g.text;
    ASSERT_EQ(to_compact(*read), to_compact(g.value)) << g.text;
    auto packed = parse_arguments(g.text);
    ASSERT_TRUE(packed.ok()) << packed.error();
    ASSERT_EQ(*packed, g.value) << g.text;
  }
}

}  // namespace
}  // namespace bw::json

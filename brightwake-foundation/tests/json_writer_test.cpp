// The JSON writer's number and string text and its two layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::json {
namespace {

TEST(JsonWriter, writes_floats_in_shortest_contract_form) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {2.5e-7, "2.5e-7"},
      {2.5e300, "2.5e+300"},
      {1e21, "1e+21"},
      {123456789.0, "123456789.0"},
      {12300.0, "12300.0"},
      {100.0, "100.0"},
      {12.0, "12.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-3.25, "-3.25"},
      {-3.0, "-3.0"},
      {-1700000000000.0, "-1700000000000.0"},
      {9007199254740991.0, "9007199254740991.0"},
      {100000000.5, "100000000.5"},
      {-20000000.125, "-20000000.125"},
      {0.007, "0.007"},
      {1.2345678901234567e-5, "0.000012345678901234568"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_f64(c.value, out);
    EXPECT_EQ(out, c.text);
    if (std::isfinite(c.value)) {
      auto back = parse(out);
      ASSERT_TRUE(back.ok()) << out;
      double d = 0;
      ASSERT_TRUE(back->to_double(d));
      EXPECT_EQ(d, c.value) << out;
    }
  }
}

// Whatever path formats a float, the text reads back to it and has the shortest digit count.
TEST(JsonWriter, writes_shortest_round_trip_digits_for_many_values) {
  auto significant_digits = [](double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    s = s.substr(0, s.find('e'));
    int n = 0;
    for (char c : s) n += c >= '0' && c <= '9';
    return n;
  };
  auto written_digits = [](std::string_view s) {
    s = s.substr(0, s.find('e'));
    std::string digits;
    for (char c : s)
      if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return static_cast<int>(digits.size());
  };
  std::vector<double> values;
  for (int i = -20000; i <= 20000; i += 7) {
    values.push_back(i / 10.0);
    values.push_back(i / 100.0);
    values.push_back(i / 1000.0);
    values.push_back(i * 0.1);
    values.push_back(i * 1.37e-3 + 0.0049);
    values.push_back(std::sin(i) * 1e9);
  }
  for (double v : values) {
    if (v == 0.0) continue;
    std::string out;
    write_f64(v, out);
    auto back = parse(out);
    ASSERT_TRUE(back.ok()) << out;
    double d = 0;
    ASSERT_TRUE(back->to_double(d));
    ASSERT_EQ(d, v) << out;
    ASSERT_EQ(written_digits(out), significant_digits(v)) << out;
  }
}

// Integers at both sides of every power of ten, and with zeros inside, through every writer of them.
TEST(JsonWriter, writes_integers_of_every_digit_count) {
  std::vector<std::uint64_t> unsigned_values{0, 7, 12000000034u, 100000007u, std::numeric_limits<std::uint64_t>::max()};
  std::uint64_t power = 1;
  for (int k = 0; k < 20; ++k, power *= 10) {
    for (std::uint64_t v : {power - 1, power, power + 1, power + power / 2}) unsigned_values.push_back(v);
  }
  std::vector<std::int64_t> signed_values{std::numeric_limits<std::int64_t>::min()};
  for (std::uint64_t v : unsigned_values) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) continue;
    signed_values.push_back(static_cast<std::int64_t>(v));
    signed_values.push_back(-static_cast<std::int64_t>(v));
  }
  std::string expected_unsigned, expected_signed;
  Array unsigned_array, signed_array;
  for (std::uint64_t v : unsigned_values) {
    std::string out;
    write_u64(v, out);
    EXPECT_EQ(out, std::to_string(v));
    expected_unsigned += (expected_unsigned.empty() ? "" : ",") + std::to_string(v);
    unsigned_array.emplace_back(v);
  }
  for (std::int64_t v : signed_values) {
    std::string out;
    write_i64(v, out);
    EXPECT_EQ(out, std::to_string(v));
    expected_signed += (expected_signed.empty() ? "" : ",") + std::to_string(v);
    signed_array.emplace_back(v);
  }
  EXPECT_EQ(to_compact(Value(std::move(unsigned_array))), "[" + expected_unsigned + "]");
  EXPECT_EQ(to_compact(Value(std::move(signed_array))), "[" + expected_signed + "]");
  EXPECT_EQ(write_contract_compact(unsigned_values), "[" + expected_unsigned + "]");
  EXPECT_EQ(write_contract_compact(signed_values), "[" + expected_signed + "]");
}

// The contract layout of the shortest digits (as std::to_chars finds them): plain notation with a
// fraction for decimal exponents lo..hi, exponent form otherwise.
template <class Float>
std::string laid_out_shortest(Float v, int lo, int hi) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string text(buf, r.ptr);
  std::string sign;
  if (text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const std::size_t e = text.find('e');
  const int exp = std::stoi(text.substr(e + 1));
  std::string digits = text.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);
  const auto n = static_cast<int>(digits.size());
  if (exp < lo || exp > hi) {
    return sign + digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + "e" + (exp < 0 ? "-" : "+") +
           std::to_string(exp < 0 ? -exp : exp);
  }
  if (exp < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  if (n <= exp + 1) return sign + digits + std::string(static_cast<std::size_t>(exp + 1 - n), '0') + ".0";
  return sign + digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." + digits.substr(static_cast<std::size_t>(exp + 1));
}

// Significands of every length (with and without zeros inside) at every decimal exponent around the
// plain range, in both signs: each layout of each length.
TEST(JsonWriter, lays_out_significands_of_every_length_at_every_exponent) {
  std::vector<std::string> patterns = {"12345678912345678", "10000000200000003", "98765432109876543"};
  // Every digit at every place (digits are converted several places at once).
  for (int shift = 1; shift < 10; ++shift) {
    std::string pattern;
    for (int i = 0; i < 17; ++i) pattern += static_cast<char>('0' + (i + shift) % 10);
    patterns.push_back(pattern);
  }
  for (std::string_view pattern : patterns) {
    for (int n = 1; n <= 17; ++n) {
      for (int exp = -9; exp <= 18; ++exp) {
        const std::string text =
            std::string(pattern.substr(0, static_cast<std::size_t>(n))) + "e" + std::to_string(exp - (n - 1));
        const double d = std::strtod(text.c_str(), nullptr);
        for (double v : {d, -d}) {
          std::string out;
          write_f64(v, out);
          ASSERT_EQ(out, laid_out_shortest(v, -5, 15)) << text;
        }
        if (n > 9 || exp > 14) continue;
        const float f = std::strtof(text.c_str(), nullptr);
        for (float v : {f, -f}) {
          std::string out;
          write_f32(v, out);
          ASSERT_EQ(out, laid_out_shortest(v, -6, 12)) << text;
        }
      }
    }
  }
}

TEST(JsonWriter, writes_f32_with_its_own_digits) {
  struct Case {
    float value;
    std::string_view text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},
      {0.8f, "0.8"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_f32(c.value, out);
    EXPECT_EQ(out, c.text);
  }
}

// Instrument readings (one to three decimals) take their own path to the shortest digits, up to 10^12
// and across the plain range's low end.
TEST(JsonWriter, writes_readings_with_few_decimals_as_their_shortest_digits) {
  for (double scale : {10.0, 100.0, 1000.0}) {
    for (std::int64_t k : {std::int64_t{1}, std::int64_t{9}, std::int64_t{10}, std::int64_t{11}, std::int64_t{99},
                           std::int64_t{101}, std::int64_t{12345}, std::int64_t{270050}, std::int64_t{999999999999999}}) {
      for (std::int64_t step = 0; step < 40; ++step) {
        for (double sign : {1.0, -1.0}) {
          const double v = sign * static_cast<double>(k + step * 7) / scale;
          std::string out;
          write_f64(v, out);
          ASSERT_EQ(out, laid_out_shortest(v, -5, 15)) << k + step * 7 << " / " << scale;
        }
      }
    }
  }
}

TEST(JsonWriter, escapes_only_quotes_backslashes_and_control_bytes) {
  std::string out;
  write_string("a\n\t\"\\\x01\x0b\x1f\b\f\r/\x7f\xC3\xA9", out);
  EXPECT_EQ(out, R"("a\n\t\"\\\u0001\u000b\u001f\b\f\r/)" "\x7f\xC3\xA9\"");
  // The same bytes deep in a long text, where it is scanned a block at a time.
  std::string text = "<td class=\"x\">";
  std::string expected = R"("<td class=\"x\">)";
  for (int i = 0; i < 9; ++i) {
    text += std::string(static_cast<std::size_t>(i), '.') + "a\n\t\"\\\x01\x0b\x1f\b\f\r/\x7f\xC3\xA9";
    expected += std::string(static_cast<std::size_t>(i), '.') + R"(a\n\t\"\\\u0001\u000b\u001f\b\f\r/)" "\x7f\xC3\xA9";
  }
  out.clear();
  write_string(text, out);
  EXPECT_EQ(out, expected + "\"");
}

// Texts whose escapes outgrow the room made for them unescaped (every byte escaped, six bytes for a
// control byte; a record's JSON text, quotes every few bytes), written after what `out` holds.
TEST(JsonWriter, escapes_texts_dense_with_escapes_after_what_out_holds) {
  const auto reference = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (u < 0x20 && c != '\b' && c != '\t' && c != '\f' && c != '\r') {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", u);
        out += escape;
      } else if (u < 0x20) {
        out += '\\';
        out += c == '\b' ? 'b' : c == '\t' ? 't' : c == '\f' ? 'f' : 'r';
      } else {
        out += c;
      }
    }
    return out + "\"";
  };
  std::string record;
  for (int i = 0; i < 3000; ++i) record += R"({"x":)" + std::to_string(i) + R"(,"y":"\u"},)";
  const std::string cases[] = {
      std::string(1000, '\x01'), std::string(1000, '"'), std::string(17, '\x1f'), record,
      std::string(5, 'a') + std::string(40, '\\') + std::string(33, 'b') + std::string(300, '\n'),
  };
  for (const std::string& text : cases) {
    for (const std::string prefix : {"", "held:"}) {
      std::string out = prefix;
      write_string(text, out);
      ASSERT_EQ(out, prefix + reference(text)) << text.substr(0, 40);
    }
  }
  // The first escape at every place of a few 16-byte blocks, after bytes that need none, and a
  // second one at every place after it (two escapes in one block, or one in each of two).
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (std::size_t second = at; second < length; ++second) {
        for (const char special : {'"', '\x01'}) {
          std::string text(length, 'k');
          text[at] = special;
          text[second] = '"';
          std::string out = "held:";
          write_string(text, out);
          ASSERT_EQ(out, "held:" + reference(text)) << length << " " << at << " " << second;
        }
      }
    }
  }
}

// A list of strings comes out as its strings written one by one, however they run: keys with
// nothing to escape, escapes at each end, more texts than one run holds, and a text as long as a
// piece that goes to the sink in slices.
TEST(JsonWriter, writes_a_string_list_as_each_of_its_strings) {
  struct Joined : TextSink {
    std::string text;
    void write(std::string_view piece) override { text += piece; }
  };
  std::vector<std::string> many;
  for (int i = 0; i < 600; ++i) many.push_back(i % 97 == 5 ? "k\"" + std::to_string(i) : "key" + std::to_string(i));
  const std::string piece_long(TextWriter::kPieceBytes + 3, 'p');
  const std::vector<std::vector<std::string>> lists = {
      {}, {""}, {"a", "b"}, {"\"a", "b\n"}, {"x", "y\x01"}, many, {"a", piece_long, "b\"", piece_long},
  };
  for (const std::vector<std::string>& list : lists) {
    const auto one_by_one = [&list](TextWriter& w) {
      w.begin_array();
      for (const std::string& text : list) {
        w.element();
        w.string(text);
      }
      w.end_array();
    };
    for (const bool pretty : {false, true}) {
      std::string expected = "held:", got = "held:";
      TextWriter by_one(expected, pretty), at_once(got, pretty);
      one_by_one(by_one);
      at_once.strings(list);
      ASSERT_EQ(got, expected) << list.size() << (pretty ? " pretty" : "");
    }
    std::string piece, expected;
    Joined sink;
    TextWriter to_sink(piece, sink);
    to_sink.strings(list);
    to_sink.finish();
    TextWriter whole(expected);
    one_by_one(whole);
    ASSERT_EQ(sink.text, expected) << list.size();
  }
}

// Written in slices to a sink: the pieces join to the whole quoted text wherever a slice ends (an
// escaped byte on either side of a cut), and no piece holds more than one slice escaped.
TEST(JsonWriter, writes_a_string_to_a_sink_a_slice_at_a_time) {
  struct Pieces : TextSink {
    std::vector<std::string> got;
    void write(std::string_view piece) override { got.emplace_back(piece); }
  };
  const std::string text = "ab\"\n\\c\x01\xC3\xA9" "d\"";
  std::string whole;
  write_string(text, whole);
  for (std::size_t slice = 0; slice <= text.size() + 1; ++slice) {
    Pieces sink;
    write_string(text, sink, slice);
    std::string joined;
    for (const std::string& piece : sink.got) {
      EXPECT_LE(piece.size(), 6 * std::max<std::size_t>(slice, 1) + 2) << slice;
      joined += piece;
    }
    EXPECT_EQ(joined, whole) << slice;
  }
  Pieces empty;
  write_string("", empty, 4);
  EXPECT_EQ(empty.got, std::vector<std::string>{"\"\""});
}

// A text handed over in pieces cut anywhere comes out escaped as write_string escapes it whole.
TEST(JsonWriter, an_escaping_sink_escapes_pieces_as_the_whole_text) {
  struct Joined : TextSink {
    std::string text;
    void write(std::string_view piece) override { text += piece; }
  };
  const std::string text = "ab\"\n\\c\x01\xC3\xA9" "d\"\x7f";
  std::string whole;
  write_string(text, whole);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    for (std::size_t second = cut; second <= text.size(); ++second) {
      Joined out;
      out.write("\"");
      EscapingSink escaped(out);
      escaped.write(std::string_view(text).substr(0, cut));
      escaped.write(std::string_view(text).substr(cut, second - cut));
      escaped.write(std::string_view(text).substr(second));
      out.write("\"");
      EXPECT_EQ(out.text, whole) << cut << " " << second;
    }
  }
}

TEST(JsonWriter, writes_compact_and_pretty_layouts) {
  auto v = parse(R"({"b":[1,{"x":[]},{}],"a":{},"B":-2,"c":"s"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_compact(*v), R"({"B":-2,"a":{},"b":[1,{"x":[]},{}],"c":"s"})");
  EXPECT_EQ(to_pretty(*v),
            "{\n"
            "  \"B\": -2,\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"x\": []\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": \"s\"\n"
            "}");
  EXPECT_EQ(to_compact(Value(Array{})), "[]");
  EXPECT_EQ(to_pretty(Value(Object{})), "{}");
}

// Strings of every length up to a few 16-byte blocks with an escaped byte at every place, as values
// and as keys, and a document long enough to outgrow its first room many times over.
TEST(JsonWriter, escapes_strings_of_every_length_at_every_place_in_compact_values) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
        std::string s(length, 'a');
        for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>('a' + i % 26);
        if (at < length) s[at] = special;
        std::string quoted;
        write_string(s, quoted);
        ASSERT_EQ(to_compact(Value(s)), quoted) << length << " " << at;
        Object o;
        o.insert(s, Value(s));
        ASSERT_EQ(to_compact(Value(std::move(o))), "{" + quoted + ":" + quoted + "}") << length << " " << at;
      }
    }
  }
  Array a;
  std::string expected = "[";
  for (int i = 0; i < 5000; ++i) {
    const std::string s = std::string(static_cast<std::size_t>(i % 70), '\x02') + "x\"" + std::to_string(i);
    a.emplace_back(s);
    write_string(s, expected);
    expected += ',';
  }
  expected.back() = ']';
  std::string out = "prefix";
  write_compact(Value(std::move(a)), out);
  EXPECT_EQ(out, "prefix" + expected);
}

}  // namespace
}  // namespace bw::json

// The JSON writer's number and string text and its two layouts.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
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

TEST(JsonWriter, escapes_only_quotes_backslashes_and_control_bytes) {
  std::string out;
  write_string("a\n\t\"\\\x01\x0b\x1f\b\f\r/\x7f\xC3\xA9", out);
  EXPECT_EQ(out, R"("a\n\t\"\\\u0001\u000b\u001f\b\f\r/)" "\x7f\xC3\xA9\"");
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

}  // namespace
}  // namespace bw::json

// Boat number resolution from loosely typed metadata.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

// Cases pin the order in which candidates are tried. With the flag or source type set, a non-blank
// team name decides alone: "Team Spain" with boatNumber 10 still gives 1 and "fallback", while a
// blank name lets the 10 through as "source". Otherwise a whole boatNumber within 32 bits comes
// first, then a number in the text. A present teamName shuts out logName, so "Team A" with "Boat
// 12" falls back.
TEST(BoatNumber, resolves_by_rule_order) {
  struct Case {
    const char* meta;
    std::int32_t number;
    std::string_view source;
  };
  // A number in text counts when it stands apart from letters and underscores: "Boat-7" gives 7,
  // "Boat_7" and "7th" give nothing. "2024 Boat 12" passes over 2024 and gives 12, but "Boat 0 and
  // 5" falls back instead of going on to 5.
  const Case cases[] = {
      {"null", 1, "fallback"},
      {"[1]", 1, "fallback"},
      {"{}", 1, "fallback"},
      {R"({"isSailGpCsv":true,"teamName":"  nzl  "})", 4, "identity"},
      {R"({"isSailGpCsv":"false","teamName":"Emirates GBR"})", 17, "identity"},
      {R"({"isSailGpCsv":1,"teamName":"Team USA-DEN"})", 2, "identity"},
      {R"({"isSailGpCsv":true,"teamName":"Équipe FRA"})", 6, "identity"},
      {R"({"isSailGpCsv":true,"teamName":"Team Spain","boatNumber":10})", 1, "fallback"},
      {R"({"isSailGpCsv":true,"teamName":"   ","boatNumber":10})", 10, "source"},
      {R"({"isSailGpCsv":0,"teamName":"ITA"})", 1, "fallback"},
      {R"({"sourceType":" InFlux ","teamName":"ITA"})", 9, "identity"},
      {R"({"sourceType":"influx-csv","teamName":"ITA"})", 1, "fallback"},
      {R"({"boatNumber":" 12 "})", 12, "source"},
      {R"({"boatNumber":12.0})", 12, "source"},
      {R"({"boatNumber":"1.2e1"})", 12, "source"},
      {R"({"boatNumber":[12]})", 12, "source"},
      {R"({"boatNumber":true})", 1, "source"},
      {R"({"boatNumber":2147483647})", 2147483647, "source"},
      {R"({"boatNumber":2147483648})", 1, "fallback"},
      {R"({"boatNumber":2.5,"teamName":"Boat 7"})", 7, "identity"},
      {R"({"boatNumber":"12 boats"})", 1, "fallback"},
      {R"({"teamName":"Boat7"})", 1, "fallback"},
      {R"({"teamName":"Boat_7"})", 1, "fallback"},
      {R"({"teamName":"7th"})", 1, "fallback"},
      {R"({"teamName":"Boat-7"})", 7, "identity"},
      {R"({"teamName":"#7"})", 7, "identity"},
      {R"({"teamName":"2024 Boat 12"})", 12, "identity"},
      {R"({"teamName":"Boat 0 and 5"})", 1, "fallback"},
      {R"({"teamName":"007"})", 7, "identity"},
      {R"({"teamName":"Team A","logName":"Boat 12"})", 1, "fallback"},
      {R"({"logName":"Race 3 Boat 12"})", 3, "identity"},
      {R"({"teamName":42})", 42, "identity"},
      {R"({"teamName":7.5})", 7, "identity"},
      {R"({"teamName":1e16})", 16, "identity"},
      {R"({"teamName":{}})", 1, "fallback"},
  };
  for (const Case& c : cases) {
    const auto r = resolve_boat_number_of(json::parse(c.meta).value());
    EXPECT_EQ(r.boatNumber, c.number) << c.meta;
    EXPECT_EQ(r.source, c.source) << c.meta;
  }
}

// Blank text counts as 0 but other non-numeric text gives no number. One-element arrays count as
// their element at any depth tried here, so [[5]] is 5, while [1,2] has no single value.
TEST(BoatNumber, coerces_values_loosely) {
  auto v = [](const char* text) { return json::parse(text).value(); };
  EXPECT_EQ(json_to_number(v(R"("  ")")), 0.0);
  EXPECT_EQ(json_to_number(v(R"("abc")")), std::nullopt);
  EXPECT_EQ(json_to_number(v(R"("inf")")), HUGE_VAL);
  EXPECT_EQ(json_to_number(v("[[5]]")), 5.0);
  EXPECT_EQ(json_to_number(v("[1,2]")), std::nullopt);
  // Both values are named because the text helpers take a pointer, which needs an object that
  // outlives the call. Zero and false read as empty text, so the default "file" replaces them.
  const json::Value zero = v("0"), no = v("false");
  EXPECT_EQ(json_trimmed_text(&zero), "");
  EXPECT_EQ(json_trimmed_text(&no), "");
  EXPECT_EQ(json_text_or(&zero, "file"), "file");
  EXPECT_EQ(json_to_text(v(R"([1,null,"a",[2,3]])")), "1,,a,2,3");
  EXPECT_EQ(json_to_text(v("1e15")), "1000000000000000.0");
  EXPECT_EQ(json_to_text(v("2.5e-7")), "2.5e-7");
}

// Zero shows the split by stored kind: the double gives "0.0", also for -0.0, while the integer
// gives "0". Since 1e16 is written "1e+16", a teamName of 1e16 yields boat 16 above.
TEST(BoatNumber, numbers_read_as_the_json_writer_writes_them) {
  const std::pair<double, std::string_view> floats[] = {
      {-0.0, "0.0"}, {0.0, "0.0"}, {7.0, "7.0"}, {0.25, "0.25"}, {-1.5, "-1.5"}, {1e16, "1e+16"}, {-2.5e-7, "-2.5e-7"},
  };
  for (const auto& [x, text] : floats) EXPECT_EQ(json_to_text(json::Value(x)), text) << x;
  EXPECT_EQ(json_to_text(json::Value(std::int64_t{0})), "0");
  EXPECT_EQ(json_to_text(json::Value(std::int64_t{-3})), "-3");
}

}  // namespace
}  // namespace bw::core

// Typed value entry under its descriptor: numbers, time texts, number lists and coordinates.
#include "brightwake/core/value_entry/value_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "entry_messages.h"

namespace bw::core {
namespace {

using test::kUnknownNumber;

// Covers a segment of 60 or more after the first, a misplaced or forbidden fraction, and a sign
// inside the text ("1:+5").
constexpr const char* kSegments = "Use whole time segments, with minutes and seconds below 60.";
// Used for too many values and also for a blank list, which does not get "Enter a value."
constexpr const char* kListCount = "Enter the allowed number of values, separated by spaces.";
// The answer when a coordinates text has no separator or hemisphere to show where the latitude
// ends, as in "52.5 4.25", and also when the text is empty.
constexpr const char* kNoSingleReading = "separate latitude and longitude with a semicolon or line break.";

struct Case {
  const char* descriptor;  // JSON
  std::string text;
  std::string result;  // compact JSON of the value, or the message
};

// The text is inserted as a JSON value instead of being pasted into a request string, so cases can
// hold line breaks, tabs and raw UTF-8 bytes without escaping. The descriptor is moved out of d,
// which must not be read afterwards.
std::string entry(const char* descriptor, const std::string& text) {
  auto d = json::parse(descriptor);
  EXPECT_TRUE(d.ok()) << descriptor;
  json::Object request;
  request.insert("descriptor", std::move(d).value());
  request.insert("text", text);
  const auto r = parse_value_entry(json::Value(std::move(request)));
  // A value and a message come back as the same type, so a case that should be refused but is
  // accepted fails with the accepted value in view.
  return r.ok() ? json::to_compact(*r) : r.error();
}

// Takes a pointer and a count because the case arrays differ in length. EXPECT lets the remaining
// cases run after a failure.
void check_cases(const Case* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(entry(cases[i].descriptor, cases[i].text), cases[i].result) << cases[i].descriptor << " '" << cases[i].text << "'";
  }
}

// The rows fix the order of the checks. Blank optional text gives null before the kind is looked
// at, so even the unsupported "speed" passes. That blank test sees the text before the unit is
// removed, so "kn" alone is refused although optional. The sign is judged before wholeness, so
// "-2.5" for an unsigned integer reports the negative value. Negative zero is not negative here.
// Bounds are inclusive, and a bound that is not a number, such as "12", is ignored.
TEST(ValueEntry, numbers_with_units_signs_and_bounds) {
  const Case cases[] = {
      {R"({"kind":"decimal","optional":true})", "  ", "null"},
      {R"({"kind":"speed","optional":true})", "\t", "null"},
      {R"({"kind":"decimal"})", " ", "Enter a value."},
      {R"({"kind":"decimal"})", "14.", "14.0"},
      {R"({"kind":"decimal"})", "1,5", "1.5"},
      {R"({"kind":"decimal","signed":true})", "\xE2\x88\x92" "2", "-2.0"},
      {R"({"kind":"decimal"})", " +7 ", "7.0"},
      {R"({"kind":"decimal"})", "1.000,5", kUnknownNumber},
      {R"({"kind":"decimal"})", "1e3", kUnknownNumber},
      {R"({"kind":"decimal"})", "-2", "Negative values are not allowed."},
      {R"({"kind":"decimal"})", "-0", "-0.0"},
      {R"({"kind":"integer"})", "2.0", "2.0"},
      {R"({"kind":"integer"})", "2.5", "Enter a whole number."},
      {R"({"kind":"integer"})", "-2.5", "Negative values are not allowed."},
      {R"({"kind":"decimal","min":0,"max":10})", "10", "10.0"},
      {R"({"kind":"decimal","min":0,"max":10})", "0", "0.0"},
      {R"({"kind":"decimal","min":0,"max":10})", "10.5", "Enter at most 10."},
      {R"({"kind":"decimal","min":0,"max":10,"signed":true})", "-1", "Enter at least 0."},
      {R"({"kind":"angle","min":-180,"signed":true})", "-181", "Enter at least -180."},
      {R"({"kind":"angle","max":12.5})", "13", "Enter at most 12.5."},
      {R"({"kind":"angle","max":"12"})", "13", "13.0"},
      {R"({"kind":"decimal","unit":"kn"})", "12 kn", "12.0"},
      {R"({"kind":"decimal","unit":"kn"})", "12kn", "12.0"},
      {R"({"kind":"decimal","unit":"kn"})", "12 KN", kUnknownNumber},
      {R"({"kind":"decimal","unit":"kn"})", "kn", "Enter a value."},
      {R"({"kind":"decimal","unit":"kn","optional":true})", "kn", "Enter a value."},
      {R"({"kind":"speed"})", "12", "Unsupported value-entry kind."},
      {R"({"kind":"Decimal"})", "12", "Unsupported value-entry kind."},
      {R"({"kind":7})", "12", "Missing value-entry kind."},
      {R"({})", "12", "Missing value-entry kind."},
  };
  check_cases(cases, std::size(cases));
  // A request with neither descriptor nor text gets the same message as a descriptor without a
  // kind.
  EXPECT_EQ(parse_value_entry(json::Value(json::Object())).error(), "Missing value-entry kind.");
}

// The first segment has no upper limit, so "90:00" is 5400 and "51:04:05.5" is 183600 + 240 + 5.5.
// A leading minus covers the whole time: "-1:30" is -90, not -30. A clock must stay below 86400.
// The result is divided by secondsPerUnit, 120 / 60 = 2, and a tiny unit such as 1e-310 overflows
// to infinity and is refused. The unit is checked before the text, so -1 is reported even when the
// text is empty, while the string "60" is ignored. 9007199254740992 is 2^53, from where doubles no
// longer hold every integer.
TEST(ValueEntry, time_texts_of_clocks_durations_and_offsets) {
  const Case cases[] = {
      {R"({"kind":"duration"})", "120", "120.0"},
      {R"({"kind":"duration"})", "1:20", "80.0"},
      {R"({"kind":"duration"})", "1:02:03", "3723.0"},
      {R"({"kind":"duration"})", "90:00", "5400.0"},
      {R"({"kind":"duration"})", "51:04:05.5", "183845.5"},
      {R"({"kind":"duration"})", "1:90", kSegments},
      {R"({"kind":"duration"})", "1:.5", kSegments},
      {R"({"kind":"duration"})", "1.5:00", kSegments},
      {R"({"kind":"duration"})", "1: -5", kSegments},
      {R"({"kind":"duration"})", "1:+5", kSegments},
      {R"({"kind":"duration"})", "1:02:03:04", "Use seconds, MM:SS or HH:MM:SS."},
      {R"({"kind":"duration"})", "1:30:", "Enter a value."},
      {R"({"kind":"duration"})", ":30", "Enter a value."},
      {R"({"kind":"duration"})", "1:30,5", "90.5"},
      {R"({"kind":"duration","fractionalSeconds":false})", "1:30,5", kSegments},
      {R"({"kind":"duration"})", "-1:30", "Negative values are not allowed."},
      {R"({"kind":"offset","signed":true})", "-1:30", "-90.0"},
      {R"({"kind":"offset","signed":true})", "\xE2\x88\x92" "1:30", "-90.0"},
      {R"({"kind":"clock"})", "-1:30", "Use a clock time within the selected day."},
      {R"({"kind":"clock"})", "23:59:59.5", "86399.5"},
      {R"({"kind":"clock"})", "+12:00", "720.0"},
      {R"({"kind":"clock"})", "24:00:00", "Use a clock time within the selected day."},
      {R"({"kind":"clock"})", "86400", "Use a clock time within the selected day."},
      {R"({"kind":"duration","secondsPerUnit":0})", "5", "Invalid time unit."},
      {R"({"kind":"duration","secondsPerUnit":-1})", "", "Invalid time unit."},
      {R"({"kind":"duration","secondsPerUnit":"60"})", "120", "120.0"},
      {R"({"kind":"duration","secondsPerUnit":60})", "120", "2.0"},
      {R"({"kind":"duration","secondsPerUnit":1e-310})", "120", "Enter a finite value."},
      {R"({"kind":"duration"})", "9007199254740992", "This duration is too large to represent safely."},
      {R"({"kind":"duration","unit":"s","max":60})", "90 s", "Enter at most 60."},
  };
  check_cases(cases, std::size(cases));
}

TEST(ValueEntry, number_lists) {
  std::string many;
  // Builds 101 distinct values, so a refusal comes from the count and not from the rule against
  // duplicates.
  for (int i = 0; i < 101; ++i) many += std::to_string(i) + " ";
  // Spaces, semicolons and line breaks separate values, and a tab does not. Duplicates are found
  // by value, so "1" and "1.0" collide. A fractional maxCount is ignored and the general limit
  // stays: with 2.5, three values pass and 101 do not. Splitting comes before the unit is removed,
  // so "2 kn" leaves a lone "kn" that is empty without its unit. Bounds apply to each value.
  const Case cases[] = {
      {R"({"kind":"number-list"})", "1 2;3\n4", "[1.0,2.0,3.0,4.0]"},
      {R"({"kind":"number-list"})", "1  2", "[1.0,2.0]"},
      {R"({"kind":"number-list"})", "1 1.0", "Enter each value only once."},
      {R"({"kind":"number-list"})", "1\t2", kUnknownNumber},
      {R"({"kind":"number-list"})", many, kListCount},
      {R"({"kind":"number-list","maxCount":2.5})", many, kListCount},
      {R"({"kind":"number-list","maxCount":2.5})", "1 2 3", "[1.0,2.0,3.0]"},
      {R"({"kind":"number-list","maxCount":2})", "1 2 3", kListCount},
      {R"({"kind":"number-list"})", " ", kListCount},
      {R"({"kind":"number-list","unit":"kn"})", "1kn 2 kn", "Enter a value."},
      {R"({"kind":"number-list","unit":"kn"})", "1kn 2kn", "[1.0,2.0]"},
      {R"({"kind":"number-list","max":5})", "1 6", "Enter at most 5."},
  };
  check_cases(cases, std::size(cases));
}

TEST(ValueEntry, coordinates_and_single_axes) {
  // Shared by the rows that write the same position differently, so each accepted form must give
  // exactly this result.
  const char* pair = R"({"latitude":52.5,"longitude":4.25})";
  // A semicolon, a line break, a comma with a space or the hemisphere letters can divide the pair,
  // and enclosing brackets are dropped. A trailing semicolon opens a third, empty part, so "1; 2;"
  // is refused like "1; 2; 3". Single axes follow the rules of parse_coordinate_text alone: "12 30
  // S" gives -12.5 although the descriptor has a minimum of 60 and does not say signed.
  const Case cases[] = {
      {R"({"kind":"coordinates"})", "52.5; 4.25", pair},
      {R"({"kind":"coordinates"})", "[52.5; 4.25]", pair},
      {R"({"kind":"coordinates"})", "(52.5\n4.25)", pair},
      {R"({"kind":"coordinates"})", "52.5, 4.25", pair},
      {R"({"kind":"coordinates"})", "52.5 N 4.25 E", pair},
      {R"({"kind":"coordinates"})", "52.5 4.25", kNoSingleReading},
      {R"({"kind":"coordinates"})", "", kNoSingleReading},
      {R"({"kind":"coordinates"})", "1; 2; 3", "expected one latitude/longitude pair."},
      {R"({"kind":"coordinates"})", "1; 2;", "expected one latitude/longitude pair."},
      {R"({"kind":"coordinates"})", "52.5; 4.25 N", "Hemisphere does not match this coordinate."},
      {R"({"kind":"latitude","min":60})", "12 30 S", "-12.5"},
      {R"({"kind":"longitude"})", "LON 122 30 W", "-122.5"},
      {R"({"kind":"latitude"})", "90.0001", "Coordinate must be within \xC2\xB1" "90\xC2\xB0."},
  };
  check_cases(cases, std::size(cases));
}

}  // namespace
}  // namespace bw::core

// Typed coordinates, coordinate entry fields, joined entry texts and display texts.
#include "brightwake/core/value_entry/coordinate_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/json/writer.h"
#include "entry_messages.h"

namespace bw::core {
namespace {

using test::kUnknownNumber;

// Four different faults share this message: a segment of 60 or more ("12 60"), a negative minute
// ("12 -5"), and a decimal in a segment with another after it ("12.5 30", "12 30.5 15").
constexpr const char* kSegmentRange = "Minutes and seconds must be below 60; only the final segment may have decimals.";

// Markers are reported in the order they stand in the text, and other characters are passed over.
// Lower case is left out: the 'w' of the first row and all of "nsew" yield nothing.
// parse_coordinate_text is looser and takes the lower-case n of "12° 30.5'n" as north.
TEST(CoordinateEntry, hemisphere_markers_are_the_upper_case_compass_letters_in_order) {
  struct Case {
    const char* text;
    std::vector<char> markers;
  };
  const Case cases[] = {
      {"45\u00B030'N 122\u00B040'w", {'N'}},
      {"33.9 S, 151.2 E", {'S', 'E'}},
      {"WNES nsew", {'W', 'N', 'E', 'S'}},
      {"-12.5", {}},
  };
  // Comparing whole vectors checks order and count together, so an extra or swapped marker fails
  // just as a missing one does.
  for (const Case& c : cases) EXPECT_EQ(hemisphere_markers(c.text), c.markers) << c.text;
}

// Segments add up as degrees + minutes/60 + seconds/3600: "12 30 15" is 12 + 0.5 + 0.0041666… =
// 12.504166…. A sign and a hemisphere that agree are applied once, so "-12.5 S" stays -12.5 and
// does not turn positive. The comma is a decimal separator here, and both the degree sign and the
// ordinal sign º mark degrees.
TEST(CoordinateEntry, reads_the_forms_sailors_write) {
  struct Case {
    const char* text;
    // Selects the axis: true expects N or S and a limit of 90, false expects E or W and a limit of
    // 180. Both limits are themselves accepted, as the rows "90" and "180" show.
    bool latitude;
    double value;
  } cases[] = {
      {"12.5", true, 12.5},
      {"+12.5", true, 12.5},
      {"12,5", true, 12.5},
      {"-12.5", true, -12.5},
      {"\xE2\x88\x92" "12.5", true, -12.5},
      {"12 30", true, 12.5},
      {"12 30.5", true, 12.508333333333333},
      {"N 12 30.5", true, 12.508333333333333},
      {"12\xC2\xB0" "30.5'n", true, 12.508333333333333},
      {"12 30 15", true, 12.504166666666666},
      {"12\xC2\xB0" "30'15\xE2\x80\xB3", true, 12.504166666666666},
      {"12\xC2\xBA 30\xE2\x80\x99 15\xE2\x80\x9D", true, 12.504166666666666},
      {"12\xC2\xBA 30\xE2\x80\x99 15\"", true, 12.504166666666666},
      {"S12.5", true, -12.5},
      {"12.5 S", true, -12.5},
      {"-12.5 S", true, -12.5},
      {"12.5\xC2\xB0S", true, -12.5},
      {"+12.5 N", true, 12.5},
      {"LAT: 12.5", true, 12.5},
      {"latitude=12.5", true, 12.5},
      {"lat N 12.5", true, 12.5},
      {"90", true, 90},
      {"LON 122 30 W", false, -122.5},
      {"180", false, 180},
  };
  for (const auto& c : cases) {
    const auto r = parse_coordinate_text(c.text, c.latitude);
    // The assertion has to come before *r is read, since a refused text holds a message and no
    // value. It also leaves the test at the first refused row, so later rows are not tried.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    // The doubles are compared exactly, so reordering the segment arithmetic can fail here through
    // a change in the last bit alone.
    EXPECT_EQ(*r, c.value) << c.text;
  }
}

// Many texts break more than one rule, so the rows also pin which message wins. "12.5 EAST"
// contains both E and S and counts as conflicting before the word itself is judged. "1E5" is not
// read as an exponent: its E is an east marker, wrong for a latitude and misplaced for a
// longitude. "LON 12" as a latitude is refused for the placing of its N, while "LAT 12" as a
// longitude has no compass letter and ends at the unknown-number message.
TEST(CoordinateEntry, refuses_with_the_user_messages) {
  struct Case {
    const char* text;
    bool latitude;
    // Compared in full, including the case of the first letter. The range messages name the limit
    // of the axis: "90 0.6" is 90.01 and exceeds 90, "180 30" is 180.5 and exceeds 180.
    const char* message;
  } cases[] = {
      {"12 N 30 S", true, "conflicting hemisphere markers."},
      {"12.5 EAST", true, "conflicting hemisphere markers."},
      {"12.5 E", true, "Hemisphere does not match this coordinate."},
      {"1E5", true, "Hemisphere does not match this coordinate."},
      {"12 N 30", true, "Place the hemisphere before or after the coordinate."},
      {"12.5 North", true, "Place the hemisphere before or after the coordinate."},
      {"LON 12", true, "Place the hemisphere before or after the coordinate."},
      {"1E5", false, "Place the hemisphere before or after the coordinate."},
      {"-12.5 N", true, "sign conflicts with hemisphere."},
      {"+12.5 S", true, "sign conflicts with hemisphere."},
      {"30'", true, "coordinate symbols do not match their segments."},
      {"12 30\xC2\xB0", true, "coordinate symbols do not match their segments."},
      {"12\xC2\xB0" "30'15''", true, "Coordinate symbols must be in degrees, minutes, seconds order."},
      {"", true, "Use degrees, degrees/minutes, or degrees/minutes/seconds."},
      {"N", true, "Use degrees, degrees/minutes, or degrees/minutes/seconds."},
      {"1 2 3 4", true, "Use degrees, degrees/minutes, or degrees/minutes/seconds."},
      {"12 abc", true, kUnknownNumber},
      {"- 12", true, kUnknownNumber},
      {"LONG 122 W", false, kUnknownNumber},
      {"LAT 12", false, kUnknownNumber},
      {"12 60", true, kSegmentRange},
      {"12 -5", true, kSegmentRange},
      {"12.5 30", true, kSegmentRange},
      {"12 30.5 15", true, kSegmentRange},
      {"90 0.6", true, "Coordinate must be within \xC2\xB1" "90\xC2\xB0."},
      {"90.0001", true, "Coordinate must be within \xC2\xB1" "90\xC2\xB0."},
      {"180 30", false, "Coordinate must be within \xC2\xB1" "180\xC2\xB0."},
  };
  for (const auto& c : cases) {
    const auto r = parse_coordinate_text(c.text, c.latitude);
    // A text that is accepted by mistake must stop the test here, because the next line reads the
    // error.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

// A marker or a LAT/LON label decides which text is the latitude, and one marked text is enough:
// "W 3.25" sends the unmarked "12.5" to latitude. Without any marker the first text is the
// latitude. Size does not cause a swap, so "151.2" with "-33.9" is refused for exceeding 90
// although the reverse order would fit.
TEST(CoordinateEntry, reads_pairs_in_either_order) {
  struct Case {
    const char* first;
    const char* second;
    const char* result;  // the pair as JSON, or the message
  } cases[] = {
      {"12.5 N", "3.25 E", R"({"latitude":12.5,"longitude":3.25})"},
      {"3.25 E", "12.5 N", R"({"latitude":12.5,"longitude":3.25})"},
      {"LON 3.25", "LAT 12.5", R"({"latitude":12.5,"longitude":3.25})"},
      {"W 3.25", "12.5", R"({"latitude":12.5,"longitude":-3.25})"},
      {"151.2", "-33.9", "Coordinate must be within \xC2\xB1" "90\xC2\xB0."},
  };
  for (const auto& c : cases) {
    const auto r = parse_coordinate_pair(c.first, c.second);
    // Value and message are folded into one string so that a row needs a single expectation. The
    // JSON names both axes, so a swapped pair cannot pass unnoticed.
    EXPECT_EQ(r.ok() ? json::to_compact(*r) : r.error(), c.result) << c.first << " / " << c.second;
  }
}

TEST(CoordinateEntry, entry_fields_split_the_value_into_segments_and_a_hemisphere) {
  std::vector<json::Value> fields;
  // 12.5 splits into 12 degrees, 30 minutes and 0 seconds. Just the last numeric segment allows
  // decimals, which matches the rule parse_coordinate_text applies to typed segments.
  coordinate_entry_fields("dms", fields, 12.5, true);
  // The size is asserted before any indexing, since a short vector would make the reads below
  // undefined.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(json::to_compact(fields[0]), R"({"decimal":false,"label":"Latitude degrees","signed":false,"text":"12"})");
  EXPECT_EQ(json::to_compact(fields[1]), R"({"decimal":false,"label":"Latitude minutes","signed":false,"text":"30"})");
  EXPECT_EQ(json::to_compact(fields[2]), R"({"decimal":true,"label":"Latitude seconds","signed":false,"text":"0"})");
  // The hemisphere field carries the sign, which is why the numeric fields are marked unsigned and
  // hold magnitudes.
  EXPECT_EQ(json::to_compact(fields[3]), R"({"choices":["N","S"],"label":"Latitude hemisphere","text":"N"})");

  // Emptying the vector keeps the next size check to the fields of one call.
  fields.clear();
  coordinate_entry_fields("dm", fields, -33.8688, true);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].find("text")->as_string(), "33");
  // 0.8688 × 60 is 52.128, but the binary subtraction leaves a small remainder. The text shows
  // every digit of it instead of rounding, unlike the fixed decimals of format_coordinate_text.
  EXPECT_EQ(fields[1].find("text")->as_string(), "52.128000000000014");
  EXPECT_EQ(fields[2].find("text")->as_string(), "S");

  fields.clear();
  // A format other than "dm" or "dms" gives plain decimal degrees with a hemisphere. Negative zero
  // must come out as W: the test -0.0 < 0 is false, so the hemisphere has to follow the sign bit.
  coordinate_entry_fields("x", fields, -0.0, false);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(json::to_compact(fields[0]), R"({"decimal":true,"label":"Longitude degrees","signed":false,"text":"0"})");
  EXPECT_EQ(json::to_compact(fields[1]), R"({"choices":["E","W"],"label":"Longitude hemisphere","text":"W"})");
}

// The number of entries must fit the format: two for "dd", three for "dm", four for "dms", the
// hemisphere included. Entries are joined by one space without trimming, and a blank but non-empty
// entry counts as complete, so " " and "N" give "  N". Format names are case-sensitive and checked
// first: "DD" with no entries reports the format, not the missing segments.
TEST(CoordinateEntry, joins_complete_entry_texts_only) {
  struct Case {
    const char* format;
    std::vector<std::string> entries;
    const char* result;
  } cases[] = {
      {"dm", {"12", "30.5", "N"}, "12 30.5 N"},
      {"dms", {"12", "30", "15", "N"}, "12 30 15 N"},
      {"dd", {" ", "N"}, "  N"},
      {"dm", {"12", "", "N"}, "Complete every coordinate segment."},
      {"dm", {"12", "30", "15", "N"}, "Complete every coordinate segment."},
      {"x", {"12", "N"}, "Unknown coordinate format."},
      {"DD", {}, "Unknown coordinate format."},
  };
  for (const auto& c : cases) {
    const auto r = compose_coordinate_entry_text(c.format, c.entries);
    EXPECT_EQ(r.ok() ? *r : r.error(), c.result) << c.format;
  }
}

// Decimals are fixed at 8 for degrees, 6 for minutes and 4 for seconds, and an unknown format
// falls back to decimal degrees. Rounding must carry upward: 59.99999999999 is 59° 59′
// 59.99999996″, whose seconds round to 60.0000, so the text becomes 60° 0′ 0.0000″ and not 59° 59′
// 60.0000″. Negative zero shows as S.
TEST(CoordinateEntry, display_texts_of_the_three_formats) {
  struct Case {
    double value;
    bool latitude;
    const char* format;
    const char* text;
  } cases[] = {
      {12.508333333333333, true, "dd", "12.50833333\xC2\xB0 N"},
      {12.508333333333333, true, "dm", "12\xC2\xB0 30.500000\xE2\x80\xB2 N"},
      {12.508333333333333, true, "dms", "12\xC2\xB0 30\xE2\x80\xB2 30.0000\xE2\x80\xB3 N"},
      {-122.5, false, "dm", "122\xC2\xB0 30.000000\xE2\x80\xB2 W"},
      {-0.0, true, "other", "0.00000000\xC2\xB0 S"},
      {59.99999999999, true, "dms", "60\xC2\xB0 0\xE2\x80\xB2 0.0000\xE2\x80\xB3 N"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_coordinate_text(c.value, c.latitude, c.format), c.text) << c.value;
}

}  // namespace
}  // namespace bw::core

// Field texts, missing cells, angle and position formats and header roles of universal CSV mappings.
#include "brightwake/core/imports/universal_csv/csv_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Parses a mapping written as JSON; a typing error in a test's text is reported together with that
// text.
json::Value field_mapping_of(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return std::move(v).value();
}

// A comma may stand for the decimal point, so "1,5E2" is 150. A text with both, such as "1.000,5",
// is refused instead of being read as grouped thousands. Too large a value gives none, too small a
// one gives zero.
TEST(CsvField, reads_numbers_with_a_point_or_a_comma) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"1,5", 1.5},           {" -2.25 ", -2.25},      {"+7", 7.0},         {"1e3", 1000.0},
               {".5", 0.5},            {"1.000,5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
               {"nan", std::nullopt},  {"inf", std::nullopt},   {"1e999", std::nullopt}, {"+-5", std::nullopt},
               {"--5", std::nullopt},  {"0x10", std::nullopt},  {"12 kn", std::nullopt}, {"-+5", std::nullopt},
               {"++5", std::nullopt},  {"+ 5", std::nullopt},   {"1e-310", 1e-310},    {"1,5E2", 150.0},
               // Finite, though too small for a double: zero, as the nearest double.
               {"1e-400", 0.0},        {" -1,5e-400 ", -0.0},   {"+1e-999999999999", 0.0}};
  for (const auto& c : cases) EXPECT_EQ(parse_csv_number(c.text), c.value) << c.text;
}

TEST(CsvField, joins_the_cells_of_usable_columns) {
  const std::vector<std::string> row = {"2024", "5", "1"};
  // The entries -1, "x" and 1.5 are not column indexes and are skipped. Columns 2 and 0 are joined
  // by a space in the order listed, not in the order of the row, giving "1 2024".
  EXPECT_EQ(csv_field_text(field_mapping_of(R"({"columns":[2,-1,"x",0,1.5]})"), row), "1 2024");
  // With no usable column the text is empty, which differs from the none returned when a listed
  // column lies beyond the end of the row.
  EXPECT_EQ(csv_field_text(field_mapping_of(R"({"columns":[]})"), row), "");
  EXPECT_EQ(csv_field_text(field_mapping_of(R"({"columns":7})"), row), "");
  EXPECT_EQ(csv_field_text(field_mapping_of(R"({"columns":[0,3]})"), row), std::nullopt);
  EXPECT_EQ(json::to_compact(make_csv_field_spec(std::vector<std::size_t>{3, 1}, "dms")),
            R"({"columns":[3,1],"format":"dms"})");
}

// The words for a missing value match in any letter case; "-" and "none" are ordinary, though
// invalid, content.
TEST(CsvField, tells_missing_cells_from_invalid_ones) {
  // Column 5 does not exist in the one-cell rows below, yet the answer still follows from the cell
  // in column 0.
  const json::Value field_mapping = field_mapping_of(R"({"columns":[0,5]})");
  struct Case {
    const char* cell;
    bool missing;
  } cases[] = {{"NaN", true}, {"n/a", true}, {"NULL", true}, {"na", true}, {"", true},
               {"-", false},  {"12", false}, {"none", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(csv_field_is_missing(field_mapping, std::vector<std::string>{c.cell}), c.missing) << c.cell;
  }
  // A field without columns is not called missing, even when the row's only cell is empty.
  EXPECT_FALSE(csv_field_is_missing(field_mapping_of(R"({"columns":[]})"), std::vector<std::string>{""}));
}

// Each format turns one cell into signed degrees. In "dms", 12 30 15 S is 12 + 30/60 + 15/3600,
// negated for south; minutes or seconds of 60 are refused. In "nmea", 4916.45 is 49 degrees and
// 16.45 minutes, or 49.27417. A semicircle is 180/2^31 degrees. The pair formats take latitude
// first, the WKT ones longitude first. An unknown format gives none.
TEST(CsvField, converts_positions_and_angles_by_format) {
  struct Case {
    const char* format;
    const char* cell;
    std::optional<double> degrees;
  } cases[] = {
      {"degrees", "55,5", 55.5},
      {"radians", "3.141592653589793", 180.0},
      {"semicircles", "2147483648", 180.0},
      {"e7", "551234567", 55.1234567},
      {"e6", "-1500000", -1.5},
      {"dms", "12 30 15 S", -12.504166666666667},
      {"dms", "12\xC2\xB0" "30'", 12.5},
      {"dms", "12 60 0", std::nullopt},
      {"dms", "12 30 60", std::nullopt},
      {"dms", "12:30:15", std::nullopt},
      {"dms", "2024-05-01T12", std::nullopt},
      {"dms", "-12 30", -12.5},
      {"nmea", "4916.45", 49.274166666666666},
      {"nmea", "4960.0", std::nullopt},
      {"nmea", "4916.45 W", -49.274166666666666},
      {"degrees-hemisphere", "12.5 W", -12.5},
      {"degrees-hemisphere", "-12.5 E", -12.5},
      {"degrees-hemisphere", "12,5S", -12.5},
      {"degrees-hemisphere", "N 55.5", 55.5},
      {"degrees-hemisphere", "10:00", std::nullopt},
      {"pair-lat", "55.1, 12.3", 55.1},
      {"pair-lon", "55.1, 12.3", 12.3},
      {"pair-lat", "55.1", std::nullopt},
      {"pair-lat", "55,1 12,3", std::nullopt},
      {"wkt-lat", "POINT (12.3 55.1)", 55.1},
      {"wkt-lon", "POINT (12.3 55.1)", 12.3},
      {"gradians", "12", std::nullopt},
  };
  for (const auto& c : cases) {
    json::Object field_mapping;
    field_mapping.insert("columns", json::Array{json::Value(std::uint64_t{0})});
    field_mapping.insert("format", c.format);
    const auto degrees = parse_csv_angle_field(json::Value(field_mapping), std::vector<std::string>{c.cell});
    // Stops before the dereference below if only one side has a value.
    ASSERT_EQ(degrees.has_value(), c.degrees.has_value()) << c.format << " " << c.cell;
    if (degrees) {
      // Dividing by 60 and 3600 or scaling by pi rounds, so the results are compared within a
      // tolerance.
      EXPECT_NEAR(*degrees, *c.degrees, 1e-12) << c.format << " " << c.cell;
    }
  }
  EXPECT_EQ(parse_csv_angle_field(field_mapping_of(R"({"columns":[],"format":"degrees"})"), std::vector<std::string>{"1"}),
            std::nullopt);
}

// A role's word has to stand by itself at its place in the header: "lat_" and "lon_e" match
// because the underscore ends the word, while "plat" and "long" only contain it. The match depends
// on the role asked for, so "lat" does not match "speed".
TEST(CsvField, recognises_header_roles) {
  struct Case {
    const char* header;
    const char* role;
    bool matches;
  } cases[] = {{"Latitude (deg)", "latitude", true}, {"Lat.", "latitude", true},  {"plat", "latitude", false},
               {"lat_", "latitude", true},            {"GPS Time", "timestamp", true}, {"UTC", "timestamp", true},
               {"lng", "longitude", true},             {"lon_e", "longitude", true}, {"long", "longitude", false},
               {"Date", "timestamp", true},            {"lat", "speed", false}};
  for (const auto& c : cases) EXPECT_EQ(csv_header_matches_role(c.header, c.role), c.matches) << c.header;
}

}  // namespace
}  // namespace bw::core

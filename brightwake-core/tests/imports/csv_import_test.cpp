// CSV finishing: keys, kept and dropped rows, timestamp formats, time order, metadata; Generic Track CSV.
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/text/line_split.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;
using test::value_column;

// Runs the finishing step on plain text. Header names come from the first line unless the request
// brings its own, so the text must start with its header. The split lines are passed on whole,
// header included, and the request is taken by value so that it can be filled in and then moved.
Result<CanonicalImportRecord> finalize(const std::string& text, CsvFinalizeRequest request) {
  auto lines = split_text_lines(text);
  if (request.headerNames.empty()) request.headerNames = split_csv_line(lines.front());
  if (request.sourceLabel.empty()) request.sourceLabel = "Test CSV";
  return finalize_csv_import(lines, "/tmp/x/test.csv", std::move(request));
}

// The core columns are reported one at a time: timestamp first, then latitude, then longitude. In
// the last case the empty row, the "x" time and the empty longitude make three invalid rows.
// Position 0,0 counts as out of range along with latitude 91, which makes two.
TEST(CsvFinalize, refuses_missing_core_columns_and_files_without_rows) {
  const std::pair<std::string, std::string> cases[] = {
      {"lat,lon\n", "Test CSV missing timestamp column."},
      {"timestamp,lon\n", "Test CSV missing latitude column."},
      {"timestamp,latitude\n", "Test CSV missing longitude column."},
      {"timestamp,lat,lon", "Test CSV has no valid rows: invalid time/lat/lon rows=0, out-of-range lat/lon rows=0."},
      {"timestamp,lat,lon\n,\nx,1,1\n1700000000,0,0\n1700000000,91,1\n1700000000,1,\n",
       "Test CSV has no valid rows: invalid time/lat/lon rows=3, out-of-range lat/lon rows=2."},
  };
  for (const auto& [text, message] : cases) {
    auto result = finalize(text, {});
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), message);
  }
}

TEST(CsvFinalize, keys_value_columns_uniquely_and_drops_empty_ones) {
  CsvFinalizeRequest request;
  // Scales go by column position: the first "speed" column gives 4 * 0.5 = 2 and 6 * 0.5 = 3.
  // Columns beyond the end of the list keep their values, as "speed_2" shows with 5 and 7.
  request.columnScales = {1, 1, 1, 0.5f};
  // An extra column reads a source column a second time under its own name and scale. The one that
  // points at column 0, the timestamp, yields no value column.
  request.extraColumns = {{"speed", 3, 2.0f}, {"ignored", 0, 1.0f}};
  // Latitude 90 and longitude -180 lie on the limits and are kept, and a single zero coordinate is
  // accepted too. The second latitude column is not taken as a value column, and "empty" is
  // dropped because neither "" nor "x" reads as a number.
  auto result = finalize("timestamp,lat,lon,speed,speed,latitude,empty\n"
                         "1700000000,90,-180,4,5,9,\n"
                         "1700000001,0,0.5,6,7,9,x\n",
                         std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->schemaColumns, (std::vector<std::string>{"speed", "speed_2", "speed_3"}));
  EXPECT_EQ(value_column(*result, "speed"), (std::vector<float>{2, 3}));
  EXPECT_EQ(value_column(*result, "speed_2"), (std::vector<float>{5, 7}));
  // The extra column starts from the raw cells, 4 * 2 = 8 and 6 * 2 = 12. Had the 0.5 of the
  // column scale been applied as well, the values would be 4 and 6.
  EXPECT_EQ(value_column(*result, "speed_3"), (std::vector<float>{8, 12}));
  EXPECT_EQ(result->diagnostics.find("valueColumns")->as_unsigned(), 3u);
  // The path is stored as it was passed in, with its directories.
  EXPECT_EQ(result->meta.find("originalFileName")->as_string(), "/tmp/x/test.csv");
}

TEST(CsvFinalize, sorts_by_time_and_counts_timestamp_behaviour) {
  CsvFinalizeRequest request;
  request.sortChronologically = true;
  // The first two rows are ISO texts and the last two are epoch seconds for 10:00:01 and 10:00:02
  // on the same day, so the reader has to change format midway.
  request.preferredTimestampFormats = {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::numeric_auto};
  auto result = finalize("timestamp,lat,lon\n"
                         "2024-01-01T10:00:00Z,1,1\n"
                         "2024-01-01T09:59:59Z,2,2\n"
                         "\n"
                         "1704103201,3,3\n"
                         "1704103202,4,4\n",
                         std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(test::f64_column(result->coreColumns.lat), (std::vector<double>{2, 1, 3, 4}));
  const json::Value& d = result->diagnostics;
  // Sorting swaps the first two rows, so both count as moved although there is a single step back
  // in time. That step is counted in file order; after the sort there would be none.
  EXPECT_EQ(d.find("chronologicallyReorderedRows")->as_unsigned(), 2u);
  EXPECT_EQ(d.find("timestampRegressions")->as_unsigned(), 1u);
  EXPECT_EQ(d.find("timestampComparisons")->as_unsigned(), 3u);
  // The third row fails as ISO and falls back to numeric. The fourth is read as numeric directly,
  // so the count stays at one, and the format reported below is the one in use at the end.
  EXPECT_EQ(d.find("timestampFallbacks")->as_unsigned(), 1u);
  EXPECT_EQ(d.find("timestampFormat")->as_string(), "numeric_auto");
  // The blank line is not a data row.
  EXPECT_EQ(d.find("sourceDataRows")->as_unsigned(), 4u);
}

TEST(CsvFinalize, keeps_rows_without_position_when_asked) {
  CsvFinalizeRequest request;
  request.keepRowsWithoutPosition = true;
  request.dropConsecutiveDuplicateLocations = true;
  // One entry carries a text and the other an explicit null, to show how given metadata meets the
  // defaults: the text is kept, while the null still ends up as "No Title".
  request.extraMetadata = json::make_object({{"headerTitle", "Given"}, {"logName", nullptr}});
  auto result = finalize("timestamp,lat,lon\n1700000000,,1\n1700000001,120,1\n1700000002,45,1\n1700000003,45,1\n",
                         std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  // Four rows come in and the last is dropped, because it repeats the position of the row before
  // it. The row without a latitude stays.
  EXPECT_EQ(result->rowCount, 3u);
  // No bounds test in this mode: the latitude of 120 stays as the cell gave it.
  const std::vector<double> lats = test::f64_column(result->coreColumns.lat);
  // NaN compares unequal to itself, so this value needs isnan and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(lats[0]));
  EXPECT_EQ(lats[1], 120.0);
  EXPECT_EQ(lats[2], 45.0);
  EXPECT_EQ(result->diagnostics.find("clearedOutOfRangePositions"), nullptr);
  // The first row has no latitude, so the key is present with null; the value is not taken from a
  // later row.
  EXPECT_TRUE(result->meta.find("firstLat")->is_null());
  EXPECT_EQ(result->meta.find("headerTitle")->as_string(), "Given");
  EXPECT_EQ(result->meta.find("logName")->as_string(), "No Title");
  EXPECT_EQ(result->diagnostics.find("droppedConsecutiveDuplicateLocations")->as_unsigned(), 1u);
}

// A short row costs few bytes but still claims a cell in each column. Here 1000 rows of 16 bytes
// under 20000 value columns would need 20 million cells from a file of roughly 145 KB.
TEST(CsvFinalize, refuses_short_rows_under_a_header_too_wide_for_the_file) {
  std::string text = "timestamp,lat,lon";
  for (int i = 0; i < 20000; ++i) text += ",c" + std::to_string(i);
  text += "\n";
  for (int i = 0; i < 1000; ++i) text += std::to_string(1700000000 + i) + ",45,7\n";
  auto result = finalize(text, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Test CSV has more columns than its rows can fill: the value cells exceed the file's size.");
  // The same header over rows that fill it is read.
  std::string full = text.substr(0, text.find('\n') + 1);
  std::string row = "1700000000,45,7";
  // Two bytes per cell are enough to fill the row, so the wide header alone is no reason for
  // refusal.
  for (int i = 0; i < 20000; ++i) row += ",1";
  for (int i = 0; i < 3; ++i) full += row + "\n";
  auto filled = finalize(full, {});
  ASSERT_TRUE(filled.ok()) << filled.error();
  EXPECT_EQ(filled->valueColumns.size(), 20000u);
}

TEST(CsvFrame, maps_track_headers_and_speed_fallbacks) {
  const std::pair<std::string, std::string> keys[] = {
      {"Speed [km/h]", "speed"}, {"B2_Roll", "heel"}, {"Trim", "heel"}, {"Apparent Wind Speed", "aws_kn"},
      {"Bow Position Latitude", "latitude"}, {"b2_", "b2"}, {"Time", "timestamp"}, {"boat_speed", "boat_speed"},
  };
  for (const auto& [raw, key] : keys) EXPECT_EQ(canonical_track_header(raw), key) << raw;
  const std::vector<std::string> names = {"timestamp", "latitude", "longitude", "speed"};
  // The unit is read from the raw header text, since the key is plain "speed" each time.
  // Kilometres per hour become knots by 0.539957, a header without a unit is treated as km/h, and
  // "(kn)" leaves the value as it is.
  for (const auto& [raw, scale] : {std::pair<std::string, float>{"Speed (km/h)", 0.539957f}, {"Speed (kn)", 1.0f},
                                   {"Boat Speed", 0.539957f}, {"BoatSpeed", 0.539957f},
                                   {"Boat Speed (kn)", 1.0f}}) {
    const std::vector<std::string> cells = {"t", "la", "lo", raw};
    auto extra = speed_course_fallbacks(names, cells, false);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].columnIndex, 3u);
    EXPECT_EQ(extra[0].scale, scale) << raw;
  }
  // A column already keyed "sog" or "cog" wins: no fallback is read from a speed or heading column.
  const struct {
    // One list serves as both keys and raw header cells. In the last case "boatspeed" at index 1
    // is taken over "speed" at 2, and "course_over_ground" at 3 over "heading" at 4.
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::uint64_t>> extra;
  } fallbacks[] = {
      {{"timestamp", "speed", "sog", "heading"}, {{"cog", 3}}},
      {{"timestamp", "sog", "boat_speed", "cog", "heading"}, {}},
      {{"timestamp", "boatspeed", "speed", "course_over_ground", "heading"}, {{"sog", 1}, {"cog", 3}}},
  };
  for (const auto& f : fallbacks) {
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const CsvExtraColumn& e : speed_course_fallbacks(f.keys, f.keys, false)) got.emplace_back(e.name, e.columnIndex);
    EXPECT_EQ(got, f.extra) << f.keys[1];
  }
}

TEST(GenericTrackCsv, reads_tracks_with_preamble_and_converts_metres_per_second) {
  // A doubled "#" is accepted, a repeated title replaces the earlier one, and keys are
  // case-sensitive: "#team" does not overwrite "Blue".
  const std::string text =
      "##TWD: 215\n#Team: Blue\n#Title: First\n#Title: Second\n#team: ignored\n#BoatNo: abc\n"
      "Time,Lat,Lng,Speed [km/h],Speed over ground (m/s)\n"
      "2024-01-01T00:00:00Z,1,1,10,2\n2024-01-01T00:00:01Z,1.1,1,20,4\n";
  auto result = parse_generic_track_csv(bytes_of(text), "track.csv", std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  const json::Value& m = result->meta;
  EXPECT_EQ(m.find("twd")->as_float(), 215.0);
  EXPECT_EQ(m.find("teamName")->as_string(), "Blue");
  EXPECT_EQ(m.find("headerTitle")->as_string(), "Second");
  ASSERT_NE(m.find("boatNumber"), nullptr);
  EXPECT_TRUE(m.find("boatNumber")->is_null());  // present but unreadable
  EXPECT_TRUE(m.find("isGenericTrackCsv")->as_bool());
  // Metres per second become knots. Multiplying by 2 and 4 is exact in binary floating point, so
  // plain equality works here. The separate "speed" column keeps its own numbers.
  EXPECT_EQ(value_column(*result, "sog"), (std::vector<float>{2 * 1.9438444f, 4 * 1.9438444f}));
  EXPECT_EQ(value_column(*result, "speed"), (std::vector<float>{10, 20}));
}

TEST(GenericTrackCsv, preamble_numbers_that_do_not_read_give_the_key_with_null) {
  struct Case {
    std::string preamble;
    // A patch entry wins over the preamble: with "7x" in the file and 4 in the patch, the boat
    // number is 4.
    std::optional<json::Value> patch;
    std::string key;
    std::optional<json::Value> expected;  // absent: the key is not set
  };
  // A value must read as a whole and be finite, so "7x" and "inf" give null. A later unreadable
  // line also replaces an earlier good one. An empty title stays an empty string, and the
  // lower-case "#twd" sets no key.
  const Case cases[] = {
      {"#TWD: abc\n", std::nullopt, "twd", json::Value()},
      {"#TWD:\n", std::nullopt, "twd", json::Value()},
      {"#TWD: inf\n", std::nullopt, "twd", json::Value()},
      {"#TWD: 12.5\n", std::nullopt, "twd", json::Value(12.5)},
      {"#TWD: 1\n#TWD: x\n", std::nullopt, "twd", json::Value()},
      {"#BoatNo: 7x\n", std::nullopt, "boatNumber", json::Value()},
      {"#BoatNo: 7x\n", json::make_object({{"boatNumber", 4}}), "boatNumber", json::Value(std::uint64_t{4})},
      {"#Title:\n", std::nullopt, "headerTitle", json::Value("")},
      {"#twd: abc\n", std::nullopt, "twd", std::nullopt},
      // No bearing column: the bearing entry is null and left out, whatever the preamble's nulls.
      {"#TWD: abc\n", std::nullopt, "bearingSourceMetadata", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = c.preamble + "time,lat,lon\n2024-01-01T00:00:00Z,1,1\n";
    auto result = parse_generic_track_csv(bytes_of(text), "f.csv", c.patch);
    ASSERT_TRUE(result.ok()) << result.error();
    const json::Value* got = result->meta.find(c.key);
    // An absent expectation means no key at all, which differs from an expectation that holds a
    // JSON null.
    if (!c.expected) {
      EXPECT_EQ(got, nullptr) << c.preamble;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.preamble;
    EXPECT_EQ(*got, *c.expected) << c.preamble;
  }
}

TEST(GenericTrackCsv, refuses_bad_files_with_plain_messages) {
  // Comment and blank lines do not count as a header, while "a;b;c" does and then fails for lack
  // of core columns. "Date" is not accepted as the time column. Bytes that are not valid UTF-8 in
  // the time cell make an ordinary invalid row, not a separate error.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Generic Track CSV import bytes are empty."},
      {"# only\n\n", "Generic Track CSV header row not found."},
      {"Date,Latitude,Longitude\n", "CSV is not Generic Track CSV: missing timestamp/lat/lon columns."},
      {"a;b;c\n", "CSV is not Generic Track CSV: missing timestamp/lat/lon columns."},
      {std::string("time,lat,lon\n\xff\xfe,1,1\n"),
       "Generic Track CSV has no valid rows: invalid time/lat/lon rows=1, out-of-range lat/lon rows=0."},
  };
  for (const auto& [text, message] : cases) {
    auto result = parse_generic_track_csv(bytes_of(text), "f.csv", std::nullopt);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), message);
  }
  auto derived = parse_generic_track_csv(
      bytes_of("timestamp,lat,lon,rowcount,pitchtarget,travel_distance,tack_changes\n1700000000,1,1,1,2,3,4\n"), "f.csv",
      std::nullopt);
  ASSERT_TRUE(derived.ok());
  // The two columns that trigger the rule remain as values; the travel and changes columns beside
  // them are left out.
  EXPECT_EQ(derived->schemaColumns, (std::vector<std::string>{"rowcount", "pitchtarget"}));
}

TEST(CanonicalCsv, finds_the_header_after_comments_and_adds_fixed_entries) {
  CanonicalCsvSettings settings{"sailracer-csv", "sailracer_csv", "SailRacer CSV", "isSailRacerCsv",
                                {CsvTimestampFormat::iso_year_first}, false, true, false};
  // The second member ends up in the metadata and the third in the diagnostics, as the checks
  // below show.
  CanonicalCsvSource source{"# note\n\ntimestamp,lat,lon,COG\n2024-01-01T00:00:00Z,1,1,10\n",
                            json::make_object({{"timestampInterpretation", "local"}}),
                            json::make_object({{"specializedCsvProvider", false}})};
  auto result = parse_canonical_csv(settings, std::move(source), "f.csv", std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  // The index counts from zero over all lines, so the comment and the blank line put the header at
  // 2.
  EXPECT_EQ(result->diagnostics.find("headerLineIndex")->as_unsigned(), 2u);
  EXPECT_FALSE(result->diagnostics.find("specializedCsvProvider")->as_bool());
  EXPECT_EQ(result->meta.find("timestampInterpretation")->as_string(), "local");
  const json::Value& values = *result->meta.find("bearingSourceMetadata")->find("values");
  EXPECT_EQ(values.as_array().at(0).find("reference")->as_string(), "true");
  CanonicalCsvSource comments_only{"# a\n#b\n", {}, {}};
  auto none = parse_canonical_csv(settings, std::move(comments_only), "f.csv", std::nullopt);
  EXPECT_EQ(none.error(), "Canonical CSV header row not found.");
}

}  // namespace
}  // namespace bw::core

// SailLogger Android raw CSV: marker and preamble, signature, row classes, alignment, metadata, diagnostics.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/import_result.h"
#include "brightwake/core/imports/csv/saillogger_android.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;
using test::f64_column;
using test::value_column;

constexpr const char* kHeader = "timestamp,latitude,longitude,sog,cog,heel,pitch\n";

// The fixed name raw.csv comes back as originalFileName in the metadata. A patch, when given, is
// laid into the record's metadata, as logName is further down.
Result<CanonicalImportRecord> parse_android(const std::string& text, std::optional<json::Value> patch = std::nullopt) {
  return parse_saillogger_android_csv(bytes_of(text), "raw.csv", std::move(patch));
}

// Gives UINT64_MAX for a key that is absent or not stored as unsigned, so a missing counter fails
// its comparison and cannot pass as zero.
std::uint64_t count(const CanonicalImportRecord& r, std::string_view key) {
  const json::Value* v = r.diagnostics.find(key);
  return v && v->is_unsigned() ? v->as_unsigned() : UINT64_MAX;
}

// With the marker present, blank lines and # lines leave no header row, while a row of bare commas
// counts as a header and fails the signature. The marker's key may vary in case and spacing, as in
// "# SOURCE : SailLoggerRaw", but its value has to match exactly. In that last case the motion row
// is counted, yet without a GPS fix it has no position to take and nothing is emitted.
TEST(SailLoggerAndroid, refuses_files_without_marker_header_or_signature) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "SailLogger Android import bytes are empty."},
      {"#Source:SailLoggerRaw\n  \n#x\n", "SailLogger Android CSV header row not found."},
      {std::string("#Source:SailLoggerRaw2\n") + kHeader,
       "CSV is not SailLogger Android: exact #Source:SailLoggerRaw marker is required."},
      {std::string("#Source:sailloggerraw\n") + kHeader,
       "CSV is not SailLogger Android: exact #Source:SailLoggerRaw marker is required."},
      {kHeader, "CSV is not SailLogger Android: exact #Source:SailLoggerRaw marker is required."},
      // A byte-order mark from a spreadsheet program does not hide the marker.
      {std::string("\xEF\xBB\xBF#Source:SailLoggerRaw\n") + kHeader,
       "SailLogger Android has no valid aligned rows: GPS anchors=0, motion rows=0, invalid GPS rows=0."},
      {"#Source:SailLoggerRaw\ntimestamp,lat,lon,sog,cog,heel\n",
       "CSV is not SailLogger Android: missing timestamp/GPS/SOG/COG/heel/pitch signature."},
      {"#Source:SailLoggerRaw\n,,,\n", "CSV is not SailLogger Android: missing timestamp/GPS/SOG/COG/heel/pitch signature."},
      {std::string("# SOURCE : SailLoggerRaw\n") + kHeader + "1700000001000,,,,,2,\n",
       "SailLogger Android has no valid aligned rows: GPS anchors=0, motion rows=1, invalid GPS rows=0."},
  };
  for (const auto& [text, message] : cases) {
    auto result = parse_android(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), message) << text;
  }
  // Called directly, because the parser's signature check already refuses a header without pitch,
  // as the table shows.
  EXPECT_EQ(find_saillogger_android_column(std::vector<std::string>{"a", "b"}, "Pitch").error(),
            "SailLogger Android missing Pitch column.");
}

TEST(SailLoggerAndroid, imports_gps_and_motion_rows_with_preamble_metadata) {
  // Seven data rows, out of time order. By the last four digits of the time, 2000 and 0000 are
  // valid fixes, 1000 has motion only, 1500 has only the position 0;0, 1600 has latitude 95 with a
  // heel, the next has no time, and 1700 has a lone SOG. The comment and the blank line are not
  // counted as data.
  const std::string text =
      "#Source: SailLoggerRaw\n#Team:Blue\n#team:Red\n#Class: J70\n#BoatNo: 12\n#Device:Pixel\n#Noise\n"
      "Timestamp;Lat;Lon;SOG;COG;Heel;Pitch\n"
      "1700000002000;45.2;6.2;6;20;;\n"
      "# a comment between rows\n"
      "1700000000000;45.0;6.0;4;;;\n"
      "1700000001000;;;;;10;1\n"
      "1700000001500;0;0;;;;\n"
      "1700000001600;95;6.1;;;3;\n"
      ";45;6;;;;\n"
      "1700000001700;;;5;;;\n"
      "\n";
  auto result = parse_android(text, json::make_object({{"logName", "Race 3"}}));
  ASSERT_TRUE(result.ok()) << result.error();
  const CanonicalImportRecord& r = *result;
  EXPECT_EQ(r.rowCount, 4u);
  // The two fixes keep their own rows, and the two motion rows get positions from the fixes around
  // them. The row with latitude 95 survives because its heel is usable.
  EXPECT_EQ(f64_column(r.coreColumns.ts),
            (std::vector<double>{1700000000000, 1700000001000, 1700000001600, 1700000002000}));
  // Time 1000 lies halfway between the fixes at 0000 and 2000, so latitude is 45.0 + 0.5 * 0.2 =
  // 45.1. SOG goes the same way from 4 to 6 and gives 5.
  EXPECT_NEAR(f64_column(r.coreColumns.lat)[1], 45.1, 1e-9);
  EXPECT_EQ(r.schemaColumns, (std::vector<std::string>{"sog", "cog", "heel", "pitch"}));
  EXPECT_FLOAT_EQ(value_column(r, "sog")[1], 5.0f);
  EXPECT_TRUE(std::isnan(value_column(r, "cog")[1]));  // only one fix has a course

  const json::Value& m = r.meta;
  // The later #team:Red does not replace the first value.
  EXPECT_EQ(m.find("teamName")->as_string(), "Blue");
  EXPECT_EQ(m.find("sailingClass")->as_string(), "J70");
  EXPECT_EQ(m.find("boatNumber")->as_unsigned(), 12u);
  EXPECT_EQ(m.find("logName")->as_string(), "Race 3");
  EXPECT_EQ(m.find("headerTitle")->as_string(), "No Title");
  EXPECT_EQ(m.find("sourceFormat")->as_string(), "saillogger_android_raw");
  EXPECT_EQ(m.find("csvProviderId")->as_string(), "saillogger-android-csv");
  EXPECT_EQ(m.find("firstTs")->as_unsigned(), 1700000000000u);
  EXPECT_EQ(m.find("lastTs")->as_unsigned(), 1700000002000u);
  EXPECT_EQ(m.find("firstLat")->as_float(), 45.0);
  EXPECT_EQ(m.find("originalFileName")->as_string(), "raw.csv");
  EXPECT_TRUE(m.find("isSailLoggerAndroidCsv")->as_bool());

  // The 1600 row counts both as invalid GPS and as motion, so these counters overlap and do not
  // add up to the row total. Of the six rows with a time, two fixes and two motion rows are
  // emitted; 1700 is dropped for lack of a measurement and 1500 for having only an invalid
  // position.
  EXPECT_EQ(count(r, "sourceDataRows"), 7u);
  EXPECT_EQ(count(r, "droppedTimestampRows"), 1u);
  EXPECT_EQ(count(r, "sourceGpsRows"), 2u);
  EXPECT_EQ(count(r, "invalidGpsSourceRows"), 2u);
  EXPECT_EQ(count(r, "skippedInvalidCoreRows"), 2u);
  EXPECT_EQ(count(r, "sourceMotionRows"), 2u);
  EXPECT_EQ(count(r, "droppedNoMeasurementRows"), 1u);
  EXPECT_EQ(count(r, "droppedInvalidGpsOnlyRows"), 1u);
  EXPECT_EQ(count(r, "interpolatedRows"), 2u);
  // The row at 2000 comes first in the text, and the five timed rows after it are all earlier.
  EXPECT_EQ(count(r, "chronologicallyReorderedRows"), 5u);
  EXPECT_EQ(count(r, "emittedRows"), 4u);
  // Zero-based: seven # lines, at 0 to 6, come before the header.
  EXPECT_EQ(count(r, "headerLineIndex"), 7u);
  EXPECT_EQ(count(r, "timestampParsed"), 6u);
  const json::Value& d = r.diagnostics;
  EXPECT_EQ(d.find("sourceDelimiter")->as_string(), ";");
  EXPECT_EQ(d.find("timestampFormat")->as_string(), "numeric_auto");
  EXPECT_EQ(d.find("smoothingWindowMs")->as_unsigned(), 1000u);
  EXPECT_EQ(d.find("timestampFieldConflicts")->find("pitch")->as_unsigned(), 0u);
  const json::Value& preamble = *d.find("sourcePreamble");
  EXPECT_EQ(preamble.find("device")->as_string(), "Pixel");
  EXPECT_EQ(preamble.find("boatNo")->as_string(), "12");
  // A preamble field that was not given is stored as null, so find returns a value here and not a
  // null pointer.
  EXPECT_TRUE(preamble.find("android")->is_null());
}

TEST(SailLoggerAndroid, finishes_into_a_saved_log) {
  std::string text = std::string("#Source:SailLoggerRaw\n") + kHeader;
  // Fixes fall on i = 0, 10, 20, 30 and 40. Of the 45 motion rows, the 36 between the first and
  // last fix get a position, and the 9 from i = 41 on do not. That makes 5 + 36 = 41 rows.
  for (int i = 0; i < 50; ++i) {
    const std::string t = std::to_string(1700000000000 + i * 100);
    text += i % 10 == 0 ? t + ",45." + std::to_string(i) + ",6.1,5,90,,\n" : t + ",,,,," + std::to_string(i % 7) + ",1\n";
  }
  auto parsed = parse_android(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->rowCount, 41u);  // the motion rows after the last fix are not bracketed
  // The record is moved into the finishing step, so its row count has to be read before this call.
  auto finished = finish_native_import_result("saillogger-android-csv", std::move(*parsed), std::nullopt);
  ASSERT_TRUE(finished.ok()) << finished.error();
  EXPECT_FALSE(finished->bytes.empty());
  EXPECT_EQ(finished->summary.find("rows")->as_unsigned(), 41u);
  EXPECT_EQ(finished->diagnostics.find("parserDiagnostics")->find("interpolatedRows")->as_unsigned(), 36u);
}

// One leading plus is accepted; zero, a minus sign, a second sign and trailing letters are not.
// The twenty nines exceed the largest 64-bit unsigned value, about 1.8e19, and give no number
// instead of a wrapped one.
TEST(SailLoggerAndroid, takes_boat_numbers_only_as_positive_integers) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"12", 12}, {"+7", 7}, {"0", std::nullopt}, {"12a", std::nullopt}, {"-3", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"+-1", std::nullopt},
  };
  for (const auto& [boat, expected] : cases) {
    auto result = parse_android("#Source:SailLoggerRaw\n#BoatNo:" + boat + "\n" + kHeader + "1700000000000,45,6,,,,\n");
    ASSERT_TRUE(result.ok()) << result.error();
    // A refused number leaves the key out of the metadata without failing the import, and the
    // preamble still holds the text as written.
    const json::Value* number = result->meta.find("boatNumber");
    EXPECT_EQ(number ? std::optional<std::uint64_t>(number->as_unsigned()) : std::nullopt, expected) << boat;
    EXPECT_EQ(result->diagnostics.find("sourcePreamble")->find("boatNo")->as_string(), boat);
  }
}

TEST(SailLoggerAndroid, survives_hostile_bytes) {
  std::string huge = "#Source:SailLoggerRaw\n" + std::string(kHeader) + std::string(1 << 20, '"') + "\n";
  EXPECT_FALSE(parse_android(huge).ok());
  // The bytes 0xFF and 0xFE cannot occur in UTF-8. They sit in the SOG cell, so the fix itself is
  // kept and SOG yields no column.
  std::string invalid_utf8 = "#Source:SailLoggerRaw\n" + std::string(kHeader) + "1700000000000,45,6,\xff\xfe,,,\n";
  auto result = parse_android(invalid_utf8);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->schemaColumns, std::vector<std::string>{});
  EXPECT_FALSE(parse_android(std::string(kHeader).substr(0, 20)).ok());
}

}  // namespace
}  // namespace bw::core

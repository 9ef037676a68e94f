// The specialised CSV dialects: the canonical text each reader writes, its counters and refusals, and
// the logs the entry finishes from them.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/imports/import_entry.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;
using test::f64_column;
using test::value_column;

// 2024-06-15T12:34:56.789Z.
constexpr std::int64_t kModifiedAt = 1718454896789;

// An absent key or a value of another type reads as UINT64_MAX, which none of the expected counts
// equals.
std::uint64_t counter(const CanonicalCsvSource& s, std::string_view key) {
  const json::Value* v = s.diagnostics.find(key);
  return v && v->is_unsigned() ? v->as_unsigned() : UINT64_MAX;
}

// Returns the text from the zero-based line given by from, so 1 skips the header. The last line
// has to end in a newline too, because the position moves on to one past the newline found.
std::string lines_of(const std::string& text, std::size_t from = 0) {
  std::string out;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (line++ >= from) out += text.substr(at, end - at + 1);
    at = end + 1;
  }
  return out;
}

// Goes through the shared entry, so a test sees the reader's text turned into a finished record.
// Without modified_at, the readers that need an anchor for relative times cannot be used this way.
Result<CanonicalImportRecord> import_specialized(std::string_view id, const std::string& text,
                                                 std::optional<std::int64_t> modified_at = std::nullopt) {
  const auto bytes = bytes_of(text);
  return parse_specialized_csv(id, bytes, "log.csv", modified_at, std::nullopt);
}

// The check for empty bytes comes before the lookup of the id: nope-csv with no bytes is reported
// as empty, and only with content as unavailable.
TEST(SpecializedCsv, entry_refuses_empty_and_unknown_ids_with_the_id_itself) {
  const std::pair<std::string, std::string> cases[] = {
      {"faro-csv", "faro-csv import bytes are empty."},
      {"nope-csv", "nope-csv import bytes are empty."},
  };
  for (const auto& [id, message] : cases) {
    auto result = import_specialized(id, "");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), message);
  }
  auto unknown = import_specialized("nope-csv", "a\n");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Specialized CSV parser is not available for provider: nope-csv");
  // This id is answered in the words of the SailLogger Android parser, not with the generic
  // message built from the id.
  auto android = import_specialized("saillogger-android-csv", "");
  ASSERT_FALSE(android.ok());
  EXPECT_EQ(android.error(), "SailLogger Android import bytes are empty.");
}

TEST(SpecializedCsv, delimiter_choice_and_relative_time_anchor) {
  // On a tie of one each, tab and semicolon both win over comma. A line with none of the three
  // falls back to tab.
  const std::pair<std::string, char32_t> delimiters[] = {
      {"a,b,c", U','}, {"a;b;c", U';'}, {"a\tb,c", U'\t'}, {"abc", U'\t'}, {"a;b,c", U';'}};
  for (const auto& [line, delimiter] : delimiters) EXPECT_EQ(choose_csv_delimiter(line), delimiter) << line;
  EXPECT_EQ(resolve_relative_time_anchor("X", std::nullopt).error(),
            "X requires sourceModifiedAtMs for deterministic relative timestamps.");
  // Zero gets the range message, although 1970 lies between the two bounds tested below.
  EXPECT_EQ(resolve_relative_time_anchor("X", 0).error(), "X sourceModifiedAtMs is outside the supported 1900-2100 range.");
  // The lower bound, 1900-01-01 UTC, is included. The upper bound is the first millisecond of
  // 2101, which is excluded, so the whole of the year 2100 is still accepted.
  const std::int64_t year_1900 = -2208988800000;
  EXPECT_TRUE(resolve_relative_time_anchor("X", year_1900).ok());
  EXPECT_FALSE(resolve_relative_time_anchor("X", year_1900 - 1).ok());
  const std::int64_t year_2101 = 4133980800000;
  EXPECT_TRUE(resolve_relative_time_anchor("X", year_2101 - 1).ok());
  EXPECT_FALSE(resolve_relative_time_anchor("X", year_2101).ok());
}

// A dashed date is joined to its time with T, a compact one such as 20240615 with a space. When
// the time is missing the timestamp stays blank, even though the date is there. The last row holds
// only a date: it comes out as an empty line and still counts as canonicalized.
TEST(SpecializedCsv, faro_joins_date_and_time_and_renames_position_and_roll) {
  auto source = parse_faro_csv(bytes_of("SystemTime_UTCDate;SystemTime_UTC;GPSLat;GPSLon;Roll\n"
                                        "2024-06-15;12:00:01.5;45.1;7.2;3\n20240615;120002;45.1;7.2;3\n"
                                        "2024-06-15;;45.1;7.2;3\n2024-06-15\n"));
  ASSERT_TRUE(source.ok()) << source.error();
  EXPECT_EQ(source->text,
            "timestamp,systemtime_utc,latitude,longitude,heel\n"
            "2024-06-15T12:00:01.5,12:00:01.5,45.1,7.2,3\n20240615 120002,120002,45.1,7.2,3\n"
            ",,45.1,7.2,3\n\n");
  EXPECT_EQ(counter(*source, "canonicalizedRows"), 4u);
  EXPECT_EQ(source->diagnostics.find("sourceDelimiter")->as_string(), ";");
  EXPECT_EQ(parse_faro_csv(bytes_of("SystemTime_UTC,GPS_Lat\n")).error(), "Faro CSV is missing SystemTime_UTCDate.");
  // GPS_Lat and GPS_Lon do not match, because the underscore is part of the name being compared.
  EXPECT_EQ(parse_faro_csv(bytes_of("SystemTime_UTCDate,SystemTime_UTC,GPS_Lat,GPS_Lon\n")).error(),
            "Faro CSV is missing gpslat/gpslon columns.");
  auto log =
      import_specialized("faro-csv", "SystemTime_UTCDate,SystemTime_UTC,GPSLat,GPSLon\n20240615,120002.5,45.1,7.2\n");
  ASSERT_TRUE(log.ok()) << log.error();
  // The compact form is read as UTC with its fraction kept: 12:00:02.5 ends in 2500 ms.
  EXPECT_EQ(f64_column(log->coreColumns.ts), (std::vector<double>{1718452802500}));
}

TEST(SpecializedCsv, e1_sim_anchors_session_time_to_the_file_time) {
  // The anchor is checked before the content, so even empty bytes are answered with the message
  // about the missing file time.
  EXPECT_EQ(parse_e1_sim_csv(bytes_of(""), std::nullopt).error(),
            "E1 Sim CSV requires sourceModifiedAtMs for deterministic relative timestamps.");
  // The timestamp is the file time plus the seconds times 1000, rounded: 1.5 adds 1500, and 0.0025
  // is 2.5 ms and adds 3. Short rows are padded to the header's width and surplus cells are cut,
  // such as the 9 in the third row.
  auto source = parse_e1_sim_csv(bytes_of("SessionTime (s),GPSLatitude,GPSLongitude,GPSSpeed,Heel\n"
                                          "1.5,45,7,10,2\n\"12.25\",45,7\n0.0025,45,7,1,1,9\n0,45,7\n-3,45,7\nabc\n,\n"),
                                 kModifiedAt);
  ASSERT_TRUE(source.ok()) << source.error();
  const std::string a = std::to_string(kModifiedAt);
  EXPECT_EQ(source->text, "timestamp,latitude,longitude,sog,heel\n" + std::to_string(kModifiedAt + 1500) +
                              ",45,7,10,2\n" + std::to_string(kModifiedAt + 12250) + ",45,7,,\n" +
                              std::to_string(kModifiedAt + 3) + ",45,7,1,1\n");
  // Zero, -3, the word abc and the blank cell share this one counter, and their rows are left out
  // of the text.
  EXPECT_EQ(counter(*source, "nonpositiveRelativeTimeRows"), 4u);
  // The space in "GPS Latitude" keeps it from matching the latitude column.
  EXPECT_EQ(parse_e1_sim_csv(bytes_of("SessionTime,GPS Latitude,GPSLon\n"), kModifiedAt).error(),
            "E1 Sim CSV missing GPS latitude.");
}

TEST(SpecializedCsv, ac40_sim_thins_rows_and_places_x_y_metres_around_the_origin) {
  // A row is dropped when it follows the last kept one too closely: after 0 s, the rows at 0.1 and
  // 0.2 go and 0.25 stays. Then 0.3 goes, and so does the later 0.1, which steps back in time.
  // Unlike in the E1 Sim reader, a relative time of zero is valid here.
  auto source = parse_ac40_sim_csv(bytes_of("time,boat.x,boat.y,boat.speed_kts,boat.cog,boat.heel,aero.tws,foil\n"
                                            "0,0,0,20,90,5,12,1\n0.1,0,0\n0.2,0,0\n0.25,x,110974.58054947644\n"
                                            "0.3,0,0\n,0,0\n0.1,0,0\n"),
                                   kModifiedAt);
  ASSERT_TRUE(source.ok()) << source.error();
  // The anchor is the file time cut down to the full hour, 12:00:00.000 for this constant.
  const std::int64_t hour = kModifiedAt - kModifiedAt % 3600000;
  // The second y value, in metres, is exactly one degree of latitude, so 43.525756 becomes
  // 44.525756. The x that is not a number blanks the longitude alone.
  EXPECT_EQ(source->text, "timestamp,longitude,latitude,sog,cog,heel,tws,foil\n" + std::to_string(hour) +
                              ",16.359271,43.525756,20,90,5,12,1\n" + std::to_string(hour + 250) +
                              ",,44.525756,,,,,\n");
  EXPECT_EQ(counter(*source, "decimatedRows"), 4u);
  EXPECT_EQ(counter(*source, "invalidRelativeTimeRows"), 1u);
  EXPECT_EQ(source->diagnostics.find("relativeTimeAnchorMs")->as_unsigned(), static_cast<std::uint64_t>(hour));
  EXPECT_EQ(parse_ac40_sim_csv(bytes_of("time,boat.x,boat.y\n"), kModifiedAt).error(),
            "CSV is not AC40 Simulator: missing boat.speed_kts.");
}

TEST(SpecializedCsv, deckman_decodes_positions_dates_and_flips_heel) {
  // Positions are degrees and minutes run together: 5030.1234N is 50 + 30.1234 / 60 = 50.50205...,
  // and W makes the longitude negative. The second header row in the middle of the data is
  // skipped.
  auto source = parse_deckman_csv(bytes_of("pos[dddmm.mm],dd/mm/yy,hhmmss,Heel,Ext SOG,Ext COG,BSP\n"
                                           "5030.1234N 00130.5678W,15/06/24,123456,5.2,6,90,5\n"
                                           "pos[dddmm.mm],dd/mm/yy,hhmmss\n"
                                           "5030.1234X,2024-06-15,12:34:56,0,6,90,5\n"));
  ASSERT_TRUE(source.ok()) << source.error();
  // The date 15/06/24 gets a four-digit year and a space before the time, while the dashed date
  // gets a T. The hemisphere X spoils the combined position cell, so both coordinates are blank,
  // but the row stays.
  EXPECT_EQ(source->text,
            "timestamp,latitude,longitude,heel,sog,cog,bsp\n"
            "15/06/2024 12:34:56,50.50205666666667,-1.5094633333333332,-5.2,6,90,5\n"
            "2024-06-15T12:34:56,,,-0,6,90,5\n");
  EXPECT_EQ(counter(*source, "positionDecodeFailures"), 1u);
  // A heel of 0 is flipped as well: it is written as -0 and counted.
  EXPECT_EQ(counter(*source, "heelSignFlips"), 2u);
  auto log =
      import_specialized("deckman-csv", "pos[dddmm.mm],dd/mm/yy,hhmmss\n5030.1234N 00130.5678W,15/06/24,123456\n");
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(f64_column(log->coreColumns.ts), (std::vector<double>{1718454896000}));
}

TEST(SpecializedCsv, cyclops_repairs_decimal_commas_and_milliseconds) {
  // The fraction is taken as a number of milliseconds, not as a decimal part, so .5 becomes .005.
  // The position 0;0 is blanked while the rest of its row is kept.
  auto semicolons = parse_cyclops_csv(bytes_of("Timestamp(UTC);Latitude;Longitude;SOG\n"
                                               "2024-06-15 12:00:00.5;45,5;7,25;12,3\n"
                                               "2024-06-15 12:00:01;0;0;1\n"));
  ASSERT_TRUE(semicolons.ok()) << semicolons.error();
  EXPECT_EQ(semicolons->text,
            "timestamp,latitude,longitude,sog\n2024-06-15 12:00:00.005,45.5,7.25,12.3\n2024-06-15 12:00:01,,,1\n");
  EXPECT_EQ(counter(*semicolons, "localeDecimalRows"), 1u);
  EXPECT_EQ(counter(*semicolons, "androidMillisecondRows"), 1u);

  // With comma as the delimiter too, a decimal comma splits one number into two cells. The first
  // row's eight cells are paired up again, 45 and 5 to 45.5, 7 and 25 to 7.25, 12 and 3 to 12.3,
  // which leaves the 9 over. Blank surplus cells at the end are trimmed.
  auto commas = parse_cyclops_csv(bytes_of("Timestamp(UTC),Lat,Lon,SOG\n2024-06-15 12:00:00,45,5,7,25,12,3,9\n"
                                           "2024-06-15 12:00:01,45.5,7.25,1,x\n2024-06-15 12:00:02,45.5,7.25,1,,,\n"));
  ASSERT_TRUE(commas.ok()) << commas.error();
  EXPECT_EQ(lines_of(commas->text, 1), "2024-06-15 12:00:00,45.5,7.25,12.3,9\n2024-06-15 12:00:01,45.5,7.25,1,x\n"
                                       "2024-06-15 12:00:02,45.5,7.25,1\n");
  // The leftover 9 and the x are counted; the row with only blank surplus cells is not.
  EXPECT_EQ(counter(*commas, "unrepairedExtraFieldRows"), 2u);
  EXPECT_EQ(parse_cyclops_csv(bytes_of("Time,Lat,Lon\n")).error(),
            "CSV is not Cyclops CSV: first column is not Timestamp(UTC).");
  auto log = import_specialized("cyclops-csv", "Timestamp(UTC),Latitude,Longitude\n2024-06-15 12:00:00,91,7\n"
                                   "2024-06-15 12:00:01,45,7\n");
  ASSERT_TRUE(log.ok()) << log.error();
  // Latitude 91 is out of range, yet the row is kept with NaN in its place.
  EXPECT_EQ(log->rowCount, 2u);
  EXPECT_TRUE(std::isnan(f64_column(log->coreColumns.lat).front()));
}

TEST(SpecializedCsv, sailracer_skips_comment_rows_and_drops_repeated_positions) {
  auto source = parse_sailracer_csv(bytes_of("#Trackee: Boat 7\nDate,Time,Lat,Lon,Speed\n"
                                             "2024-06-15,12:00:01,45.1,7.2,6.5\n# pause\n15.06.2024,12:00:02,45.1,7.2,6\n"));
  ASSERT_TRUE(source.ok()) << source.error();
  // Date and Time both end up under the name timestamp; the joined value stands in the first of
  // the two columns. A date written with dots is joined by a space.
  EXPECT_EQ(source->text, "timestamp,timestamp,latitude,longitude,speed\n2024-06-15T12:00:01,12:00:01,45.1,7.2,6.5\n"
                          "15.06.2024 12:00:02,12:00:02,45.1,7.2,6\n");
  EXPECT_TRUE(source->diagnostics.find("trackeePreamble")->as_bool());
  // Only the comment between the data rows is counted. The #Trackee line above the header is
  // reported by its own flag.
  EXPECT_EQ(counter(*source, "skippedCommentRows"), 1u);
  EXPECT_EQ(parse_sailracer_csv(bytes_of("Date,Lat\n")).error(), "SailRacer CSV is missing time.");
  auto log = import_specialized("sailracer-csv",
                                "Date,Time,Lat,Lon\n2024-06-15,12:00:01,45.1,7.2\n2024-06-15,12:00:02,45.1,7.2\n");
  // The reader's text keeps rows that repeat a position, as shown above. They are dropped later,
  // when the record is built.
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->rowCount, 1u);
}

TEST(SpecializedCsv, autowind_system_reads_texys_sentences) {
  // The second record matches despite its lower-case tag. Its seven-digit date and five-digit time
  // leave the timestamp blank, and NN blanks the latitude, while the longitude and the eleven
  // values pass. Text from the star on is not part of the last value.
  auto source = parse_autowind_system_csv(
      bytes_of("$TEXYS,1,150624,123456.5,4530.1234,N,01320.5678,E,12.3,14.2,225.0,35.0,16.1,6.2,180.5*4A\n"
               "$GPRMC,1\n#x\n$TEXYS,1,2\n$texys,1,1506245,12345,4530.1234,NN,01320.5678,E,1,2,3,4,5,6,7,8,9,10,11*2\n"));
  ASSERT_TRUE(source.ok()) << source.error();
  EXPECT_EQ(lines_of(source->text, 1),
            "2024-06-15T12:34:56.5Z,45.50205666666667,13.342796666666667,12.3,14.2,225.0,35.0,16.1,6.2,180.5,,,,\n"
            ",,13.342796666666667,1,2,3,4,5,6,7,8,9,10,11\n");
  // The other sentence type, the # line and the $TEXYS record that is too short make three. The
  // record with blanked fields is not among them.
  EXPECT_EQ(counter(*source, "malformedRows"), 3u);
  EXPECT_EQ(parse_autowind_system_csv(bytes_of("$GPRMC,1\n")).error(), "CSV is not AutoWindSystem: missing $TEXYS records.");
}

// Day, month and two-digit year are unsigned numbers: one "+" before a single digit, no other sign.
TEST(SpecializedCsv, autowind_system_date_groups_read_as_unsigned_numbers) {
  // Each date is six characters, cut into pairs for day, month and year: "+1+2+3" reads as 1, 2
  // and 3. Year 24 becomes 2024 and 80 becomes 1980. In the refused cases one pair holds a minus,
  // a space or a letter, such as "-6" in 15-624, and the timestamp is blank though the row is
  // still written.
  const std::pair<std::string, std::string> cases[] = {
      {"150624", "2024-06-15T12:34:56Z"}, {"+1+2+3", "2003-02-01T12:34:56Z"}, {"150680", "1980-06-15T12:34:56Z"},
      {"-01506", ""},                     {"1506-0", ""},                     {"15-624", ""},
      {"1506+-", ""},                     {"15 624", ""},                     {"150x24", ""},
  };
  for (const auto& [date, timestamp] : cases) {
    auto source = parse_autowind_system_csv(bytes_of("$TEXYS,1," + date + ",123456,,,,,1,2,3,4,5,6,7\n"));
    ASSERT_TRUE(source.ok()) << date << ": " << source.error();
    const std::string row = lines_of(source->text, 1);
    EXPECT_EQ(row.substr(0, row.find(',')), timestamp) << date;
  }
}

TEST(SpecializedCsv, e1_dialects_convert_speeds_and_state_words) {
  // 100 km/h times 0.539957 gives 53.9957 knots, once the trailing dot is removed. The short
  // second row has no boost cell, which is written as 0 and counted as a conversion, while its
  // speed stays blank.
  auto racing = parse_e1_csv(bytes_of("timestamp,latitude_deg,longitude_deg,speed_kph,boost,trim_deg\n"
                                      "2024-06-15T12:00:00Z,45.1,7.2,100.,AVAILABLE,1\n2024-06-15T12:00:01Z,45.1,7.2\n"),
                             E1Dialect::e1_racing);
  ASSERT_TRUE(racing.ok()) << racing.error();
  EXPECT_EQ(racing->text, "timestamp,latitude,longitude,sog,boost_unk,trim\n"
                          "2024-06-15T12:00:00Z,45.1,7.2,53.9957,1,1\n2024-06-15T12:00:01Z,45.1,7.2,,0,\n");
  EXPECT_EQ(counter(*racing, "trailingDotValuesSanitized"), 1u);
  EXPECT_EQ(counter(*racing, "speedValuesConvertedKphToKnots"), 1u);
  EXPECT_EQ(counter(*racing, "enumValuesConverted"), 2u);

  auto e1_new = parse_e1_csv(bytes_of("timestamp,lat,lon,vGPSRacebirdKph,nBoostState,bInverterSupplyCommand,STATE_BMS\n"
                                      "2024-06-15T12:00:00Z,45.1,7.2,10.,disabled,YES,STATE_DRIVE\n"
                                      "2024-06-15T12:00:01Z,45.1,7.2,x,2,maybe,\n"),
                             E1Dialect::e1_new);
  ASSERT_TRUE(e1_new.ok()) << e1_new.error();
  // Words outside the known states, plain numbers and blanks pass through unchanged, as does a
  // speed that is not a number. So the blank state stays blank here, where the racing dialect
  // above writes 0.
  EXPECT_EQ(lines_of(e1_new->text, 1), "2024-06-15T12:00:00Z,45.1,7.2,5.399570000000001,0,1,1\n2024-06-15T12:00:01Z,45.1,7.2,x,2,maybe,\n");
  EXPECT_EQ(counter(*e1_new, "enumValuesConverted"), 3u);
  EXPECT_EQ(parse_e1_csv(bytes_of("timestamp,lat\n"), E1Dialect::e1_new).error(),
            "CSV is not E1 New CSV: required signature is missing.");
  // Accepted with neither a speed nor a boost column, so the signature does not depend on those
  // two.
  auto log = import_specialized("e1-racing-csv", "timestamp,latitude_deg,longitude_deg,power_kw,trim_deg\n"
                                     "2024-06-15T12:00:00Z,45.1,7.2,300,2\n");
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(value_column(*log, "trim"), (std::vector<float>{2}));
}

}  // namespace
}  // namespace bw::core

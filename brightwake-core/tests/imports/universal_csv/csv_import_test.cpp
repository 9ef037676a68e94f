// Import of CSV tables under a mapping: the mapping checks, the row pass and the recorded metadata.
#include "brightwake/core/imports/universal_csv/csv_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../import_test_support.h"
#include "brightwake/core/imports/universal_csv/csv_binding.h"
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "csv_test_support.h"

namespace bw::core {
namespace {

using test::csv_bytes;

// A mapping made for exactly this file, with the given fields (JSON texts).
json::Value mapping_for(std::string_view csv, std::string_view timestamp, std::string_view latitude,
                        std::string_view longitude, std::string_view optional = "{}") {
  // Detection runs on the very bytes that are imported later, so delimiter, start row and both
  // fingerprints fit the file. A test that then changes one member is refused for that change and
  // not for a stale fingerprint.
  const auto table = detect_csv_table(csv_bytes(csv));
  EXPECT_TRUE(table.ok()) << csv;
  // The last argument is the first data row, counted from zero: with a header in row 0 it is 0 + 1
  // = 1, without one it is the start row itself.
  json::Value mapping = blank_csv_mapping(
      csv_source_fingerprint(csv_bytes(csv)),
      csv_layout_fingerprint(table->delimiter, table->startRow, table->hasHeader, table->rows), table->delimiter,
      table->hasHeader, table->startRow, table->startRow + (table->hasHeader ? 1 : 0));
  auto& object = mapping.as_object();
  // These keys are filled in after the blank mapping is made, so each insert has to replace
  // whatever the blank mapping holds under that name.
  object.insert("timestamp", *json::parse(timestamp));
  object.insert("latitude", *json::parse(latitude));
  object.insert("longitude", *json::parse(longitude));
  object.insert("optional", *json::parse(optional));
  return mapping;
}

// Column numbers in a mapping count from zero, unlike the row numbers in messages and the
// source_column keys, which count from one.
constexpr std::string_view kIso = R"({"columns":[0],"format":"iso"})";
constexpr std::string_view kLatMapping = R"({"columns":[1],"format":"degrees"})";
constexpr std::string_view kLon = R"({"columns":[2],"format":"degrees"})";

Result<CanonicalImportRecord> import_mapped(std::string_view csv, json::Value mapping,
                                            std::optional<std::int64_t> modified = std::nullopt) {
  // The file name is fixed because the tests here don't look at it. The modification time matters
  // for formats without a date of their own, where it supplies the day.
  return import_universal_csv_with_mapping(csv_bytes(csv), "t.csv", modified, std::move(mapping), std::nullopt);
}

// Gives "ok" for an import that went through, so a refusal that fails to happen shows up as a
// plain text mismatch instead of a read of a missing error.
std::string message_of(std::string_view csv, json::Value mapping, std::optional<std::int64_t> modified = std::nullopt) {
  auto result = import_mapped(csv, std::move(mapping), modified);
  return result.ok() ? "ok" : result.error();
}

// Times are doubles in milliseconds since 1970, whatever unit the source column had.
std::vector<double> times_of(const CanonicalImportRecord& log) { return test::f64_column(log.coreColumns.ts); }

// One boat going due north, about 2.2 m a second. The negative first heading serves the sign and
// wrap checks, and the text column serves the case where an angle is mapped onto words.
constexpr std::string_view kTrack =
    "time,lat,lon,hdg,boat\n"
    "2024-05-01T10:00:00Z,55.00000,12.0,-90,Kite\n"
    "2024-05-01T10:00:01Z,55.00002,12.0,10,Kite\n"
    "2024-05-01T10:00:02Z,55.00004,12.0,12,Kite\n";

TEST(UniversalCsvImport, refuses_mappings_that_cannot_be_applied) {
  // Starts from a mapping that fits kTrack and overwrites one top-level member. Both fingerprints
  // still match unless the test replaces one of them, so the later checks can be reached.
  const auto with = [](std::string_view key, std::string_view value) {
    json::Value m = mapping_for(kTrack, kIso, kLatMapping, kLon);
    m.as_object().insert(std::string(key), *json::parse(value));
    return m;
  };
  // Some cases turn on small differences. Version 1.0 is refused although it equals 1 as a number.
  // A data start of 9 lies past the four rows of kTrack. "heel" points at the boat names, so its
  // cells are no angles, while "sog" points at real numbers and is refused for its name. Using one
  // column and format for both latitude and longitude gives the same component twice.
  struct Case {
    json::Value mapping;
    std::string message;
  } cases[] = {
      {with("contractVersion", "1.0"), "CSV mapping belongs to another source or version."},
      {with("contractVersion", "2"), "CSV mapping belongs to another source or version."},
      {with("sourceFingerprint", "\"00\""), "CSV mapping belongs to another source or version."},
      {with("layoutFingerprint", "\"00\""), "CSV layout changed; review the columns again."},
      {mapping_for(kTrack, R"({"columns":[0,1],"format":"iso"})", kLatMapping, kLon),
       "Timestamp and position require separate source columns."},
      {mapping_for(kTrack, kIso, R"({"columns":[],"format":"degrees"})", kLon),
       "Timestamp and position require separate source columns."},
      {mapping_for(kTrack, kIso, kLatMapping, kLatMapping), "Latitude and longitude require distinct components."},
      {mapping_for(kTrack, kIso, R"({"columns":[1],"format":"pair-lat"})", R"({"columns":[1],"format":"pair-lat"})"),
       "Latitude and longitude require distinct components."},
      {with("delimiter", "\"\""), "CSV delimiter missing."},
      {with("dataStartRow", "null"), "CSV data start missing."},
      {with("dataStartRow", "9"), "CSV contains no usable rows under the selected interpretation."},
      {mapping_for(kTrack, kIso, kLatMapping, kLon,
                   R"({"heading":{"columns":[3],"format":"degrees","reference":"grid"}})"),
       "Unknown bearing reference."},
      {mapping_for(kTrack, kIso, kLatMapping, kLon, R"({"heel":{"columns":[4],"format":"degrees"}})"),
       "CSV heel value does not match its selected angular format."},
      {mapping_for(kTrack, kIso, kLatMapping, kLon, R"({"sog":{"columns":[3],"format":"degrees"}})"),
       "Unknown optional sailing field."},
      {with("latitude", R"({"columns":[1],"format":"iso"})"),
       "CSV row 2 conflicts with the selected timestamp or position format."},
  };
  // The loop variable is a mutable reference because each mapping is moved into its import; a case
  // can be run once.
  for (auto& c : cases) EXPECT_EQ(message_of(kTrack, std::move(c.mapping)), c.message) << c.message;
}

TEST(UniversalCsvImport, refuses_rows_that_break_the_log) {
  // The mapping is built from the same text that is imported, so the mapping checks pass and the
  // refusal comes from the rows.
  const auto message = [](std::string csv, std::string_view time = kIso) {
    return message_of(csv, mapping_for(csv, time, kLatMapping, kLon));
  };
  const std::string head = "time,lat,lon,boat_name\n";
  // The first row lies on the pole, at the limit itself; the second is 0.0001 degrees past it.
  EXPECT_EQ(message(head + "2024-05-01T10:00:00Z,90,1,A\n2024-05-01T10:00:01Z,90.0001,1,A\n"),
            "CSV position is outside latitude/longitude limits.");
  // One second backwards is enough when the cells carry a full date. Times of day are treated
  // differently, since they may pass midnight.
  EXPECT_EQ(message(head + "2024-05-01T10:00:00Z,55,1,A\n2024-05-01T09:59:59Z,55,1,A\n"),
            "CSV clock moves backwards. Resolve the clock reset or row ordering before import.");
  EXPECT_EQ(message(head + "2024-05-01T10:00:00Z,55,1,A\n2024-05-01T10:00:01Z,55,1,B\n"),
            "CSV contains multiple boats or tracks.");
  // The middle line repeats the header name in its last cell but not in the others, so it is not
  // skipped as a repeated header. Its first cell is no time, and it is reported as row 3 because
  // the header counts as row 1.
  EXPECT_EQ(message(head + "2024-05-01T10:00:00Z,55,1,A\nboat_name,x,y,boat_name\n2024-05-01T10:00:01Z,55,1,\n"),
            "CSV row 3 conflicts with the selected timestamp or position format.");
  // Unix time 0 is no plausible time.
  EXPECT_EQ(message("t,lat,lon\n0,55,1\n1,55,1\n", R"({"columns":[0],"format":"unix-s"})"),
            "CSV row 2 conflicts with the selected timestamp or position format.");
}

// Small counts are taken in the unit the mapping names, with no guess from their size: 5 becomes
// 5000 ms under unix-s and stays 5 ms under unix-ms. Negative counts are times before 1970, so
// -5000 microseconds give -5 ms. Exactly 0 is refused in the test above.
TEST(UniversalCsvImport, unix_counts_in_1970_are_plausible_times) {
  struct Case {
    std::string_view format;
    std::string_view first;
    std::string_view second;
    std::vector<double> times;
  } cases[] = {
      {"unix-s", "15000000", "15000001", {15'000'000'000.0, 15'000'001'000.0}},  // 1970-06-23
      {"unix-s", "5", "6", {5'000.0, 6'000.0}},
      {"unix-ms", "5", "6", {5.0, 6.0}},
      {"unix-us", "-5000", "5000", {-5.0, 5.0}},
  };
  for (const auto& c : cases) {
    // The second time is later than the first in each case, otherwise the clock check would refuse
    // the file before the times could be compared.
    const std::string csv = "t,lat,lon\n" + std::string(c.first) + ",55,1\n" + std::string(c.second) + ",55,1\n";
    const std::string time = R"({"columns":[0],"format":")" + std::string(c.format) + "\"}";
    auto log = import_mapped(csv, mapping_for(csv, time, kLatMapping, kLon));
    ASSERT_TRUE(log.ok()) << c.format << " " << c.first << ": " << log.error();
    EXPECT_EQ(times_of(*log), c.times) << c.format << " " << c.first;
  }
}

// Three kinds of lines yield no row here: the units line and the repeated header are passed over
// without being counted, while the line with a NaN latitude counts as rejected.
TEST(UniversalCsvImport, skips_units_lines_repeated_headers_and_counts_missing_positions) {
  const std::string csv =
      "time,lat,lon,depth\n"
      "s,deg,deg,m\n"
      "2024-05-01T10:00:00Z,55.00000,12.0,12\n"
      "time,lat,lon,depth\n"
      "2024-05-01T10:00:01Z,NaN,12.0,12\n"
      "2024-05-01T10:00:02Z,55.00004,12.0,12\n"
      "2024-05-01T10:00:03Z,55.00006,12.0,\"12,5\"\n"
      "2024-05-01T10:00:03Z,55.00006,12.0,x\n";
  auto log = import_mapped(csv, mapping_for(csv, kIso, kLatMapping, kLon));
  ASSERT_TRUE(log.ok()) << log.error();
  // Kept are the rows at :00 and :02 and both at :03. A repeated timestamp is counted as a
  // collision but its row stays.
  EXPECT_EQ(log->rowCount, 4u);
  EXPECT_EQ(json::to_compact(*log->diagnostics.find("rejectedRows")), "1");
  EXPECT_EQ(json::to_compact(*log->diagnostics.find("timestampCollisions")), "1");
  const auto sog = test::value_column(*log, "sog");
  ASSERT_EQ(sog.size(), 4u);
  // Speed comes from the step to the row before, so the first row has none.
  EXPECT_TRUE(std::isnan(sog[0]));
  EXPECT_TRUE(std::isnan(sog[1])) << "a rejected row breaks the chain";
  // From 55.00004 to 55.00006 degrees is 2.2239 m in one second; the factor turns m/s into knots,
  // about 4.32.
  EXPECT_NEAR(sog[2], 2.2239 * 1.9438444924406, 1e-3);
  EXPECT_TRUE(std::isnan(sog[3])) << "no speed over a zero step";
  // Unmapped columns are kept under a key numbered from one, so depth, at index 3, is
  // source_column_4.
  const auto depth = test::value_column(*log, "source_column_4");
  ASSERT_EQ(depth.size(), 4u);
  EXPECT_EQ(depth[2], 12.5f) << "decimal comma";
  EXPECT_TRUE(std::isnan(depth[3])) << "a text cell gives no value";
}

// A step that breaks the policy loses its derived values but not its row: all five rows remain,
// and the gaps show as NaN.
TEST(UniversalCsvImport, derives_speed_and_course_within_the_motion_policy) {
  // 2.5 m in 1 s: speed only; 30 s and 31 s gaps; a jump beyond 80 m/s.
  const std::string csv =
      "time,lat,lon\n"
      "2024-05-01T10:00:00Z,55.0,12.0\n"
      "2024-05-01T10:00:01Z,55.0000224820,12.0\n"
      "2024-05-01T10:00:31Z,55.001,12.0\n"
      "2024-05-01T10:01:02Z,55.002,12.0\n"
      "2024-05-01T10:01:03Z,55.1,12.0\n";
  auto log = import_mapped(csv, mapping_for(csv, kIso, kLatMapping, kLon));
  ASSERT_TRUE(log.ok()) << log.error();
  const auto sog = test::value_column(*log, "sog");
  const auto cog = test::value_column(*log, "cog");
  ASSERT_EQ(sog.size(), 5u);
  // 2.5 m/s times 1.94384 is 4.86 knots. The step is long enough for a speed but too short for a
  // course, hence the NaN in the next check.
  EXPECT_NEAR(sog[1], 4.86, 0.01);
  EXPECT_TRUE(std::isnan(cog[1]));
  // A gap of 30 seconds still counts: about 109 m in that time is 3.6 m/s. One second more, in the
  // next row, and nothing is derived.
  EXPECT_FALSE(std::isnan(sog[2]));
  EXPECT_NEAR(cog[2], 0.0, 1e-3);
  EXPECT_TRUE(std::isnan(sog[3]));
  // 0.098 degrees of latitude is about 10.9 km in one second, far beyond the limit of 80 m/s.
  EXPECT_TRUE(std::isnan(sog[4]));
}

TEST(UniversalCsvImport, reads_optional_channels_and_records_the_source) {
  // Both fields read the same column, which a mapping allows for optional channels. Only the
  // heading carries a sign, so the two results show the sign applied per field.
  const std::string_view optional =
      R"({"heading":{"columns":[3],"format":"degrees","sign":-1},"cog":{"columns":[3],"format":"degrees"}})";
  auto log = import_mapped(kTrack, mapping_for(kTrack, kIso, kLatMapping, kLon, optional), 1714600000000);
  ASSERT_TRUE(log.ok()) << log.error();
  // The sign is applied first and the result is then brought into the circle: -90 becomes 90, 10
  // becomes -10 and so 350, 12 becomes 348.
  EXPECT_EQ(test::value_column(*log, "heading"), (std::vector<float>{90, 350, 348}));
  // Without a sign, -90 wraps to 270 and the other two stay as they are.
  EXPECT_EQ(test::value_column(*log, "cog"), (std::vector<float>{270, 10, 12})) << "a mapped course wins";
  {
    // A bearing a hair below north is stored as north, not 360.
    const std::string hair = "time,lat,lon,hdg,boat\n2024-05-01T10:00:00Z,55.0,12.0,-1e-20,Kite\n";
    // In double arithmetic -1e-20 + 360 is exactly 360, so wrapping by addition alone would leave
    // the range that ends below 360. The file also shows that one data row is enough for an import
    // under a mapping, while the inspection asks for two.
    auto one = import_mapped(hair, mapping_for(hair, kIso, kLatMapping, kLon, optional), 1714600000000);
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_EQ(test::value_column(*one, "cog"), (std::vector<float>{0}));
  }
  const json::Value& meta = log->meta;
  EXPECT_EQ(json::to_compact(*meta.find("csvSourceColumns")), R"(["time","lat","lon","hdg","boat"])");
  EXPECT_EQ(json::to_compact(*meta.find("csvSourceFieldNames")->as_array().begin()),
            R"({"key":"source_column_1","name":"time"})");
  // Neither field names a reference, so both are recorded as "unknown" instead of being left out.
  // The order is cog before heading, although the mapping names heading first.
  EXPECT_EQ(json::to_compact(*meta.find("bearingSourceMetadata")),
            R"({"contractName":"BrightwakeBearingSourceMetadata","contractVersion":1,"values":[{"key":"cog","reference":"unknown"},{"key":"heading","reference":"unknown"}]})");
  // The modification time handed to the import is recorded unchanged, in milliseconds.
  EXPECT_EQ(json::to_compact(*meta.find("csvAssumedSourceTime")), "1714600000000");
  EXPECT_EQ(meta.find("importProviderId")->as_string(), "universal-csv");
  EXPECT_EQ(times_of(*log).size(), 3u);

  // Unlike a bearing, an attitude angle is not wrapped: 200 degrees of heel refuses the file
  // instead of turning into -160.
  const std::string heel = "time,lat,lon,heel\n2024-05-01T10:00:00Z,55,12,200\n";
  EXPECT_EQ(
      message_of(heel, mapping_for(heel, kIso, kLatMapping, kLon, R"({"heel":{"columns":[3],"format":"degrees"}})")),
      "heel is outside an attitude angle range.");

  // A cell too small for a double is a finite number that reads as 0, not a value off its format.
  const std::string tiny = "time;lat;lon;heel\n1714564800;55.1;12.3;5\n1714564801;55.1001;12.3001;1e-400\n"
                           "1714564802;55.1002;12.3002;-3\n";
  auto tiny_heel = import_mapped(tiny, mapping_for(tiny, R"({"columns":[0],"format":"unix-s"})", kLatMapping, kLon,
                                                   R"({"heel":{"columns":[3],"format":"degrees","sign":-1}})"));
  ASSERT_TRUE(tiny_heel.ok()) << tiny_heel.error();
  // The sign turns 5 into -5 and -3 into 3. The middle cell underflows to zero, and since -0
  // compares equal to 0 its sign doesn't matter here.
  EXPECT_EQ(test::value_column(*tiny_heel, "heel"), (std::vector<float>{-5, 0, 3}));
}

TEST(UniversalCsvImport, mapped_course_wins_over_the_positions_and_a_speed_column_stays_its_own) {
  // 11.1 m a second due north: the positions give 21.61 knots and a course of 0 on every row after
  // the first. The mapping names no speed (it cannot: "sog" is no optional field), so the file's
  // speed stays under its source column beside the derived "sog".
  const std::string csv =
      "time,lat,lon,course,speed\n"
      "2024-05-01T10:00:00Z,55.0000,12.0,90,3.0\n"
      "2024-05-01T10:00:01Z,55.0001,12.0,100,3.5\n"
      "2024-05-01T10:00:02Z,55.0002,12.0,,4.0\n"
      "2024-05-01T10:00:03Z,55.0003,12.0,110,\n";
  auto log = import_mapped(csv, mapping_for(csv, kIso, kLatMapping, kLon, R"({"cog":{"columns":[3],"format":"degrees"}})"));
  ASSERT_TRUE(log.ok()) << log.error();
  const auto cog = test::value_column(*log, "cog");
  ASSERT_EQ(cog.size(), 4u);
  // A mapped course needs no earlier position, so the first row has one even though nothing can be
  // derived there.
  EXPECT_EQ(cog[0], 90);
  EXPECT_EQ(cog[1], 100);
  EXPECT_NEAR(cog[2], 0, 1e-3);  // the mapped cell is blank: the derived course fills it
  EXPECT_EQ(cog[3], 110);
  const auto sog = test::value_column(*log, "sog");
  EXPECT_TRUE(std::isnan(sog[0]));
  for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(sog[i], 21.61, 0.01) << i;
  const auto speed = test::value_column(*log, "source_column_5");
  // Three values are compared as a whole and the fourth on its own, because NaN is unequal to
  // itself and would fail a vector comparison.
  EXPECT_EQ(std::vector<float>(speed.begin(), speed.begin() + 3), (std::vector<float>{3.0f, 3.5f, 4.0f}));
  EXPECT_TRUE(std::isnan(speed[3]));
}

// A mapping may name "sog" only while its cells hold no value: the speed then comes from the
// positions alone, exactly as without the entry; the first number in it refuses the import.
TEST(UniversalCsvImport, a_speed_entry_is_ignored_while_its_cells_are_missing) {
  // The first three rows show different spellings of a missing value: an empty cell, "n/a", and
  // "NaN" with blanks around it. The last cell is left to the caller, so one cell decides between
  // the two outcomes.
  const auto csv_with = [](std::string_view last_speed) {
    return "time,lat,lon,speed\n"
           "2024-05-01T10:00:00Z,55.0000,12.0,\n"
           "2024-05-01T10:00:01Z,55.0001,12.0,n/a\n"
           "2024-05-01T10:00:02Z,55.0002,12.0, NaN \n"
           "2024-05-01T10:00:03Z,55.0003,12.0," +
           std::string(last_speed) + "\n";
  };
  constexpr std::string_view kSpeed = R"({"sog":{"columns":[3],"format":"degrees"}})";
  const std::string missing = csv_with("null");
  auto mapped = import_mapped(missing, mapping_for(missing, kIso, kLatMapping, kLon, kSpeed));
  ASSERT_TRUE(mapped.ok()) << mapped.error();
  // The same file without the speed entry is the yardstick; the two columns have to agree value by
  // value.
  auto unmapped = import_mapped(missing, mapping_for(missing, kIso, kLatMapping, kLon));
  ASSERT_TRUE(unmapped.ok()) << unmapped.error();
  const auto sog = test::value_column(*mapped, "sog");
  const auto derived = test::value_column(*unmapped, "sog");
  ASSERT_EQ(sog.size(), 4u);
  ASSERT_EQ(derived.size(), 4u);
  EXPECT_TRUE(std::isnan(sog[0]) && std::isnan(derived[0]));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_NEAR(sog[i], 21.61, 0.01) << i;
    EXPECT_EQ(sog[i], derived[i]) << i;
  }
  // A single number in the last row is enough for the refusal, so the cells of the whole column
  // have to be looked at.
  const std::string held = csv_with("4.5");
  EXPECT_EQ(message_of(held, mapping_for(held, kIso, kLatMapping, kLon, kSpeed)), "Unknown optional sailing field.");
}

TEST(UniversalCsvImport, time_of_day_rolls_over_midnight_but_not_back_eleven_hours) {
  const std::int64_t may1 = 1714521600000;  // 2024-05-01T00:00:00Z
  const std::string csv = "t,lat,lon\n23:59:58,55,12\n23:59:59,55,12\n00:00:03,55,12\n";
  // The file is dated 00:00:05 UTC on 1 May. The anchor is the midnight before it, so the five
  // seconds must not show up in the times.
  auto log =
      import_mapped(csv, mapping_for(csv, R"({"columns":[0],"format":"time-only"})", kLatMapping, kLon), may1 + 5000);
  ASSERT_TRUE(log.ok()) << log.error();
  // 23:59:58 is 86,398 s after the anchor. 00:00:03 is smaller than the time before it and is
  // moved to the next day: 86,400 + 3 = 86,403 s.
  EXPECT_EQ(times_of(*log), (std::vector<double>{may1 + 86'398'000.0, may1 + 86'399'000.0, may1 + 86'403'000.0}));
  // The mapping came in without an anchor; the recorded copy holds the one that was used, so the
  // date stays traceable.
  EXPECT_EQ(log->meta.find("csvMapping")->find("timestamp")->find("anchorMs")->as_unsigned(),
            static_cast<std::uint64_t>(may1));
  // From 12:00 to 01:00 the clock drops eleven hours, which is not taken for midnight. Compare the
  // case above, where it drops by nearly a whole day.
  const std::string back = "t,lat,lon\n12:00:00,55,12\n01:00:00,55,12\n";
  EXPECT_EQ(message_of(back, mapping_for(back, R"({"columns":[0],"format":"time-only"})", kLatMapping, kLon), may1),
            "CSV clock moves backwards. Resolve the clock reset or row ordering before import.");
}

}  // namespace
}  // namespace bw::core

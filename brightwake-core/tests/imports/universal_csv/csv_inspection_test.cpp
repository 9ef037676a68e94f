// Analysis and inspection of unknown CSV tables, the preview of a mapping and the provider entry.
#include "brightwake/core/imports/universal_csv/csv_inspection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../import_test_support.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/universal_csv/csv_candidates.h"
#include "brightwake/core/imports/universal_csv/csv_ranking.h"
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "csv_test_support.h"

namespace bw::core {
namespace {

using test::csv_bytes;

// Keeps a missing member apart from one that holds JSON null, which prints as "null". Several
// tests rely on that difference, such as a null timestamp beside an absent usableRows.
std::string text_or_absent(const json::Value* v) { return v == nullptr ? "<absent>" : json::to_compact(*v); }
// Members are compared as compact JSON text, so the way a number is written counts too:
// 1714557600000.0 and 1714557600000 are different results.
std::string member(const json::Value& doc, std::string_view key) { return text_or_absent(doc.find(key)); }

// A boat sailing north at about 5 m/s, one row a second from 2024-05-01T10:00:00Z.
std::string inspection_track(std::size_t rows, const char* header = "time,lat,lon,hdg,depth",
                             const char* time_format = "iso") {
  std::string csv = std::string(header) + "\n";
  char line[160];
  // The minutes are the row index divided by 60, so iso tracks stay valid up to 3600 rows; beyond
  // that the minute would reach 60.
  for (std::size_t i = 0; i < rows; ++i) {
    // 0.000045 degrees of latitude is about 5 m. Six decimals hold each step exactly, so rounding
    // adds no jitter to the speed.
    const double lat = 55.0 + 0.000045 * static_cast<double>(i);
    if (std::string_view(time_format) == "unix-s") {
      // 1714557600 is 2024-05-01T10:00:00Z, the same start as in the iso form. The heading swings
      // between 2 and 358, close to the true course of 0 on both sides of north; a plain average
      // would give 180.
      std::snprintf(line, sizeof line, "%llu,%.6f,12.000000,%d,%zu\n",
                    1714557600ull + i, lat, i % 2 == 0 ? 2 : 358, 100 + i % 3);
    } else {
      std::snprintf(line, sizeof line, "2024-05-01T10:%02zu:%02zuZ,%.6f,12.000000,%d,%zu\n", i / 60, i % 60, lat,
                    i % 2 == 0 ? 2 : 358, 100 + i % 3);
    }
    csv += line;
  }
  return csv;
}

// The state "ready" takes more than good samples: the proposal is also run over the whole file,
// which is where the row counts and the time range come from.
TEST(CsvInspection, proposes_a_ready_mapping_validated_by_the_whole_file) {
  const std::string csv = inspection_track(200);
  const json::Value doc = inspect_universal_csv(csv_bytes(csv), std::nullopt);
  EXPECT_EQ(member(doc, "state"), "\"ready\"") << member(doc, "reasons");
  EXPECT_EQ(member(doc, "reasons"), R"(["Detected from values, chronology and position continuity."])");
  const json::Value& proposed = *doc.find("proposedMapping");
  EXPECT_EQ(member(proposed, "timestamp"), R"({"columns":[0],"format":"iso"})");
  EXPECT_EQ(member(proposed, "latitude"), R"({"columns":[1],"format":"degrees"})");
  EXPECT_EQ(member(proposed, "longitude"), R"({"columns":[2],"format":"degrees"})");
  // The depth column is numeric as well, but it gets no entry of its own among the optional
  // fields.
  EXPECT_EQ(member(proposed, "optional"), R"({"heading":{"columns":[3],"format":"degrees","reference":"unknown"}})");
  // Rows in a mapping count from zero: the header is row 0 and the data starts at row 1.
  EXPECT_EQ(member(proposed, "headerRow"), "0");
  EXPECT_EQ(member(proposed, "dataStartRow"), "1");
  EXPECT_EQ(member(doc, "usableRows"), "200");
  EXPECT_EQ(member(doc, "rejectedRows"), "0");
  // 200 rows at one-second steps end 199 s after the first: 1714557600000 + 199000.
  EXPECT_EQ(member(doc, "timeRange"), R"({"firstTimestampMs":1714557600000.0,"lastTimestampMs":1714557799000.0})");
  EXPECT_EQ(member(doc, "timeAssumption"), "\"Timestamps without an explicit offset use UTC.\"");
  // The preview stops at 12 rows, however long the file is. The five-row file further down gets
  // all its rows.
  EXPECT_EQ(doc.find("preview")->as_array().size(), 12u);
  EXPECT_EQ(member(doc, "columns"), R"(["time","lat","lon","hdg","depth"])");
  EXPECT_EQ(member(*doc.find("fieldFormats"), "cog"), R"(["degrees","radians"])");
  EXPECT_EQ(doc.find("fieldFormats")->find("timestamp")->as_array().size(), 20u);
  // The heading column follows the course from the positions.
  ASSERT_EQ(doc.find("angularEvidence")->as_array().size(), 1u);
  const json::Value& evidence = doc.find("angularEvidence")->as_array()[0];
  EXPECT_EQ(member(evidence, "field"), R"({"columns":[3],"format":"degrees"})");
  // Column 3 is already proposed as the heading and is still offered as a course, so a user can
  // pick the other meaning.
  EXPECT_EQ(member(*doc.find("fieldOptions")->find("cog")->as_array().begin(), "format"), "\"degrees\"");
  EXPECT_EQ(member(*doc.find("fieldOptions")->find("cog")->as_array().begin(), "columns"), "[3]");

  // The provider entry imports under that proposal without a mapping of its own.
  auto log = import_universal_csv(csv_bytes(csv), "track.csv", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->rowCount, 200u);
}

// The header "t" says nothing about the unit. Read as milliseconds the same numbers fall in
// January 1970, which is still a plausible time, but 5 m per millisecond would be 5000 m/s. The
// continuity of the track decides.
TEST(CsvInspection, unix_seconds_win_over_smaller_units_by_continuity) {
  const std::string csv = inspection_track(120, "t,lat,lon,hdg,depth", "unix-s");
  const json::Value doc = inspect_universal_csv(csv_bytes(csv), std::nullopt);
  EXPECT_EQ(member(doc, "state"), "\"ready\"") << member(doc, "reasons");
  EXPECT_EQ(member(*doc.find("proposedMapping"), "timestamp"), R"({"columns":[0],"format":"unix-s"})");
  // A Unix count fixes its instant without a zone, so no assumption is reported.
  EXPECT_EQ(member(doc, "timeAssumption"), "\"\"");
}

TEST(CsvInspection, refusals_become_unsupported_inspections) {
  std::string two_boats = "time,lat,lon,boat\n";
  // One row in 300 names another boat. The seconds repeat after 50 rows, so the clock steps back
  // as well (10:10:59, then 10:10:10), yet the reason given is the boats.
  for (int i = 0; i < 300; ++i) {
    two_boats += "2024-05-01T10:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) + "Z,55,12," +
                 (i == 250 ? "B" : "A") + "\n";
  }
  // The cases fail at different depths: no table at all, too few rows, a layout with one value per
  // line, rows of two boats, and text that can't be split into cells.
  struct Case {
    std::string csv;
    std::string reason;
  } cases[] = {
      {"", "No rectangular sailing CSV table found."},
      {"time,lat,lon\n2024-05-01T10:00:00Z,55,12\n", "At least two telemetry rows are needed to identify this file."},
      {"time,channel,value\n2024-05-01T10:00:00Z,lat,55\n2024-05-01T10:00:00Z,lon,12\n",
       "Long-form channel/value telemetry needs alignment before CSV import."},
      {two_boats, "CSV contains multiple boats or tracks. Split it into one file per boat before importing."},
      {"time,lat,lon\n\"2024-05-01T10:00:00Z,55,12\n2024-05-01T10:00:01Z,55,12\n", "CSV contains an unclosed quoted field."},
  };
  for (const Case& c : cases) {
    const json::Value doc = inspect_universal_csv(csv_bytes(c.csv), std::nullopt);
    // The whole document is compared, not single members, so an unsupported result must have
    // exactly these keys. The mapping is null and there are no row counts.
    EXPECT_EQ(json::to_compact(doc),
              R"({"alternatives":[],"columns":[],"contractName":"BrightwakeCsvInspection","contractVersion":1,)"
              R"("preview":[],"proposedMapping":null,"reasons":[")" + c.reason + R"("],"state":"unsupported"})")
        << c.reason;
  }
  // One byte over the limit. The content has no delimiter either, so the size message also shows
  // that the length is judged before a table is looked for.
  const std::vector<std::uint8_t> huge(kCsvMaxInspectionBytes + 1, 'a');
  EXPECT_EQ(member(inspect_universal_csv(huge, std::nullopt), "reasons"), R"(["CSV exceeds the 128 MB inspection limit."])");
  auto log = import_universal_csv(huge, "big.csv", std::nullopt, std::nullopt, std::nullopt);
  // Without a mapping the provider entry does not pass on the reason for the size; it gives the
  // same general message as for a table whose columns it can't tell.
  EXPECT_EQ(log.ok() ? "ok" : log.error(), "CSV needs column or format selection before import.");
}

TEST(CsvInspection, a_table_without_a_track_gets_the_blank_mapping) {
  const std::string csv = "a,b,c\nx,1,2\ny,1,2\nz,1,2\n";
  const json::Value doc = inspect_universal_csv(csv_bytes(csv), std::nullopt);
  // A table was found, so the file isn't "unsupported": the user can still choose the columns.
  // That is why a blank mapping is returned here and not null.
  EXPECT_EQ(member(doc, "state"), "\"needs-resolution\"");
  EXPECT_EQ(member(doc, "reasons"), R"(["Select timestamp, latitude and longitude columns and formats."])");
  EXPECT_EQ(member(doc, "alternatives"), "[]");
  EXPECT_EQ(member(doc, "preview"), "[]");
  // Both ends of the range are present as null, while usableRows is missing altogether because no
  // mapping was run over the file.
  EXPECT_EQ(member(doc, "timeRange"), R"({"firstTimestampMs":null,"lastTimestampMs":null})");
  EXPECT_EQ(member(*doc.find("proposedMapping"), "timestamp"), "null");
  EXPECT_EQ(member(doc, "usableRows"), "<absent>");
  auto log = import_universal_csv(csv_bytes(csv), "x.csv", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(log.ok() ? "ok" : log.error(), "CSV needs column or format selection before import.");
}

TEST(CsvInspection, a_confident_proposal_that_fails_on_the_whole_file_needs_resolution) {
  // Rows 0 to 299 end at 10:04:59, and the row added next jumps back to 09:00:00.
  std::string csv = inspection_track(300);
  // Data row 300 is not among the samples (the last one, 302, is).
  csv += "2024-05-01T09:00:00Z,55.1,12.0,2,100\n";
  // These two rows carry on the track as if nothing had happened: 55 + 0.000045 * 300 = 55.0135 at
  // 10:05:00. The last sample thus fits the others, and the proposal looks sound until all rows
  // are read.
  csv += "2024-05-01T10:05:00Z,55.013500,12.000000,2,100\n";
  csv += "2024-05-01T10:05:01Z,55.013545,12.000000,2,100\n";
  const json::Value doc = inspect_universal_csv(csv_bytes(csv), std::nullopt);
  EXPECT_EQ(member(doc, "state"), "\"needs-resolution\"");
  // The reason is the import's own message for the row that failed, in place of the sentence about
  // detection.
  EXPECT_EQ(member(doc, "reasons"),
            R"(["CSV clock moves backwards. Resolve the clock reset or row ordering before import."])");
  // The count belongs to a validation that went through; after a failure it is absent, not zero.
  EXPECT_EQ(member(doc, "usableRows"), "<absent>");
}

TEST(CsvInspection, previews_a_given_mapping_against_the_whole_file) {
  const std::string csv = inspection_track(5, "t,lat,lon,hdg,depth", "unix-s");
  const json::Value doc = inspect_universal_csv(csv_bytes(csv), std::nullopt);
  // A copy, because the test goes on to change single members while the inspected document stays
  // as it was.
  json::Value mapping = *doc.find("proposedMapping");
  const json::Value preview = preview_universal_csv_mapping(csv_bytes(csv), std::nullopt, mapping);
  EXPECT_EQ(member(preview, "state"), "\"ready\"");
  EXPECT_EQ(member(preview, "reasons"), R"(["Selected interpretation validated against the whole file."])");
  EXPECT_EQ(member(preview, "usableRows"), "5");
  EXPECT_EQ(preview.find("preview")->as_array().size(), 5u);
  EXPECT_EQ(member(*preview.find("validation"), "parsedRows"), "5");
  EXPECT_EQ(member(preview.find("preview")->as_array()[0], "timestampMs"), "1714557600000.0");

  // Only the format changes, so the fingerprints still match and the refusal comes from the first
  // data row, which is row 2 with the header counted.
  mapping.as_object().insert("timestamp", *json::parse(R"({"columns":[0],"format":"iso"})"));
  const json::Value wrong = preview_universal_csv_mapping(csv_bytes(csv), std::nullopt, mapping);
  EXPECT_EQ(member(wrong, "state"), "\"needs-resolution\"");
  EXPECT_EQ(member(wrong, "reasons"), R"(["CSV row 2 conflicts with the selected timestamp or position format."])");
  // After a failed preview the document offers the detected mapping again, not the one that was
  // just refused.
  EXPECT_EQ(member(*wrong.find("proposedMapping"), "timestamp"), R"({"columns":[0],"format":"unix-s"})");

  // A time of day takes its date from the file's modification time.
  const std::string tod = "clock,lat,lon\n10:00:00,55.0,12\n10:00:01,55.00004,12\n10:00:02,55.00008,12\n";
  // The modification time is noon UTC on 1 May 2024. The anchor expected below is the midnight of
  // that day, 43,200 s earlier.
  const json::Value tod_doc = inspect_universal_csv(csv_bytes(tod), 1714564800000);
  json::Value tod_mapping = *tod_doc.find("proposedMapping");
  EXPECT_EQ(member(*tod_mapping.find("timestamp"), "format"), "\"time-only\"");
  // The inspection has already filled in the anchor. Taking it out shows that the preview works it
  // out again from the modification time.
  tod_mapping.as_object().find("timestamp")->as_object().erase("anchorMs");
  const json::Value tod_preview = preview_universal_csv_mapping(csv_bytes(tod), 1714564800000, tod_mapping);
  EXPECT_EQ(member(*tod_preview.find("proposedMapping")->find("timestamp"), "anchorMs"), "1714521600000");
  EXPECT_EQ(member(tod_preview, "timeAssumption"),
            "\"Recording date uses the source file modification date in UTC unless corrected.\"");
}

TEST(CsvInspection, headerless_tables_get_generated_column_names) {
  std::string csv;
  // std::to_string writes six decimals, enough to keep steps of 0.00004 degrees apart.
  for (int i = 0; i < 10; ++i) csv += std::to_string(1714557600 + i) + "," + std::to_string(55.0 + 0.00004 * i) + ",12.0\n";
  const json::Value doc = inspect_universal_csv(csv_bytes(csv), std::nullopt);
  EXPECT_EQ(member(doc, "columns"), R"(["Column 1","Column 2","Column 3"])");
  // -1 stands for "no header", since 0 is a real row; the data then starts at row 0. The generated
  // names count from one.
  EXPECT_EQ(member(*doc.find("proposedMapping"), "headerRow"), "-1");
  EXPECT_EQ(member(*doc.find("proposedMapping"), "dataStartRow"), "0");
}

// Candidate fields of special layouts, each found by its own rule.
TEST(CsvCandidates, finds_pairs_hemispheres_split_angles_and_date_parts) {
  // Looks up one candidate by the exact JSON text of its field and returns its score, or -1 if
  // there is none. A score check therefore also pins the columns, their order and the format.
  const auto find = [](std::string_view csv, std::string_view list, std::string_view field_mapping) {
    const auto table = detect_csv_table(csv_bytes(csv));
    EXPECT_TRUE(table.ok()) << csv;
    CsvSampleRows samples;
    // Starts one row after the table's first, because each file in this test has a header; the
    // header must not be judged as data.
    for (std::size_t r = table->startRow + 1; r < table->rows.size(); ++r) samples.emplace_back(table->rows[r]);
    const auto names = csv_column_names(table->rows[table->startRow]);
    const auto found = collect_csv_field_candidates(names, samples, 1714557600000);
    const auto& candidates = list == "time" ? found.time : list == "latitude" ? found.latitude : found.longitude;
    for (const auto& c : candidates) {
      if (json::to_compact(c.field) == field_mapping) return c.score;
    }
    return -1;
  };
  const std::string wkt = "t,pos\n2024-05-01T10:00:00Z,POINT(12.3 55.1)\n2024-05-01T10:00:01Z,POINT(12.3 55.2)\n";
  // One text column supplies both coordinates. The fields differ in format alone, which is what
  // makes them distinct components.
  EXPECT_EQ(find(wkt, "latitude", R"({"columns":[1],"format":"wkt-lat"})"), 30);
  EXPECT_EQ(find(wkt, "longitude", R"({"columns":[1],"format":"wkt-lon"})"), 30);
  const std::string hemi = "t,lat,ns,lon,ew\n2024-05-01T10:00:00Z,55.1,N,12.5,W\n2024-05-01T10:00:01Z,55.2,N,12.6,W\n";
  // The columns are listed as number first, then letter, and each coordinate pairs with the
  // hemisphere column beside it.
  EXPECT_EQ(find(hemi, "latitude", R"({"columns":[1,2],"format":"degrees-hemisphere"})"), 35);
  EXPECT_EQ(find(hemi, "longitude", R"({"columns":[3,4],"format":"degrees-hemisphere"})"), 35);
  // The letters upper-cased in Unicode: a long s is S; a sharp s becomes two letters and is no hemisphere.
  const std::string long_s = "t,lat,ns\n2024-05-01T10:00:00Z,55.1, \u017F \n2024-05-01T10:00:01Z,55.2,n\n";
  EXPECT_EQ(find(long_s, "latitude", R"({"columns":[1,2],"format":"degrees-hemisphere"})"), 35);
  const std::string sharp_s = "t,lat,ns\n2024-05-01T10:00:00Z,55.1,\u00DF\n2024-05-01T10:00:01Z,55.2,N\n";
  EXPECT_EQ(find(sharp_s, "latitude", R"({"columns":[1,2],"format":"degrees-hemisphere"})"), -1);
  const std::string split = "t,lat_deg,lat_min\n2024-05-01T10:00:00Z,55,30.5\n2024-05-01T10:00:01Z,55,30.6\n";
  // Degrees and minutes in separate columns are offered as one angle, and the degrees column is
  // also offered alone, with the higher score. Collecting doesn't choose between them.
  EXPECT_EQ(find(split, "latitude", R"({"columns":[1,2],"format":"dms"})"), 55);
  EXPECT_EQ(find(split, "latitude", R"({"columns":[1],"format":"degrees"})"), 80);
  const std::string parts = "year,month,day,hour,second\n2024,5,1,7,0\n2024,5,1,8,0\n";
  // There is no minute column, so the field ends at the hour and the seconds are left out;
  // otherwise they would stand in the minute's place.
  EXPECT_EQ(find(parts, "time", R"({"columns":[0,1,2,3],"format":"components"})"), 40);
  const std::string elapsed = "elapsed_time,t\n1,1\n2,2\n";
  // Both columns hold the same numbers, so the header alone decides: "elapsed_time" names a
  // running time, "t" does not.
  EXPECT_EQ(find(elapsed, "time", R"({"columns":[0],"format":"elapsed-s"})"), 20);
  EXPECT_EQ(find(elapsed, "time", R"({"columns":[1],"format":"elapsed-s"})"), -1);
  const std::string date_time = "date,time\n2024-05-01,10:00:00\n2024-05-01,10:00:01\n";
  EXPECT_EQ(find(date_time, "time", R"({"columns":[0,1],"format":"iso"})"), 30);
}

TEST(CsvRanking, names_optional_channels_by_header_and_unit) {
  // Just the first row holds the given cell and the other three hold 1, so a single value can
  // settle the unit.
  const auto channels = [](std::string header, std::string cells) {
    std::string csv = "time,lat,lon," + header + "\n";
    for (int i = 0; i < 4; ++i) {
      csv += "2024-05-01T10:00:0" + std::to_string(i) + "Z," + std::to_string(55.0 + 0.00004 * i) + ",12.0," +
             (i == 0 ? cells : std::string("1")) + "\n";
    }
    const json::Value doc = inspect_universal_csv(csv_bytes(csv), std::nullopt);
    return member(*doc.find("proposedMapping"), "optional");
  };
  EXPECT_EQ(channels("Heading (deg)", "1"), R"({"heading":{"columns":[3],"format":"degrees","reference":"unknown"}})");
  // The header names no unit, and 6 and 1 both lie below 2π (about 6.28), so they could be radians
  // or degrees. Nothing is proposed. A cell of 200, as in the next check, can't be a bearing in
  // radians and settles it as degrees.
  EXPECT_EQ(channels("Heading_mag", "6"), "{}");
  EXPECT_EQ(channels("Heading_mag", "200"), R"({"heading":{"columns":[3],"format":"degrees","reference":"magnetic"}})");
  // The same doubt for heel: 0.4 without a unit stays open, while the suffix "_rad" below decides
  // it. The magnetic reference above is likewise taken from the header.
  EXPECT_EQ(channels("Roll", "0.4"), "{}");
  EXPECT_EQ(channels("roll_rad", "0.4"), R"({"heel":{"columns":[3],"format":"radians"}})");
}

TEST(CsvImportEntry, routes_universal_csv_with_and_without_a_mapping) {
  const std::string csv = inspection_track(50);
  NativeImportSourceRequest request;
  // Blanks, capitals and the underscore are evened out before the provider is looked up; the
  // result below carries the plain form "universal-csv".
  request.providerId = " Universal_CSV ";
  request.fileName = "track.csv";
  request.bytes.assign(csv.begin(), csv.end());
  auto result = parse_native_import_source(request);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->providerId, "universal-csv");
  EXPECT_EQ(member(result->summary, "rows"), "50");

  // The file is unchanged and imported without a mapping a moment ago. The refusal shows that a
  // given mapping is checked and not quietly replaced by a detected one.
  request.csvMapping = *json::parse(R"({"contractVersion":1,"sourceFingerprint":"00"})");
  auto other = parse_native_import_source(request);
  EXPECT_EQ(other.ok() ? "ok" : other.error(), "CSV mapping belongs to another source or version.");
}

}  // namespace
}  // namespace bw::core

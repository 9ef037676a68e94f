// Events CSV files: header recognition, quoting, row outcomes and duplicates.
#include "brightwake/core/lines/events_csv.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace bw::core {
namespace {

// Feeds short CSV texts to the header check, the record parser and the importer, and compares the
// rows, counts and error texts that come back. An import yields either a summary with its
// observations or an error message. The summary counts new, duplicate and skipped rows in that
// order. The coordinate and time tests vary one cell of a file with a single row, so a refused
// cell leaves nothing to import and shows up as the error about unsupported rows.
constexpr const char* kEventsHeader = "type,timestamp_utc,latitude,longitude,text,start_offset_min\n";

TEST(EventsCsv, recognises_the_header_and_reads_quoted_cells) {
  // A byte order mark, blanks around names, other letter case and extra columns at the end are all
  // accepted.
  EXPECT_TRUE(has_events_csv_header("\xEF\xBB\xBF Type , TIMESTAMP_UTC,latitude,longitude,text,start_offset_min,extra\r\n"));
  EXPECT_FALSE(has_events_csv_header("type,timestamp_utc,latitude,longitude,text\n"));
  // The header has to be on the very first line, so even an empty line before it is refused.
  EXPECT_FALSE(has_events_csv_header(std::string("\n") + kEventsHeader));
  EXPECT_FALSE(has_events_csv_header(""));

  // Inside quotes a comma and a line feed are text and a doubled quote is one quote. Text after
  // the closing quote joins the cell, so "ab"cd reads as abcd. The empty line gives no record, a
  // lone carriage return ends one, and the last needs no line end.
  auto records = parse_events_csv_records("a,\"b,\"\"c\"\"\nd\"x\r\n\r\n\"ab\"cd\re");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[0], (std::vector<std::string>{"a", "b,\"c\"\ndx"}));
  EXPECT_EQ((*records)[1], std::vector<std::string>{"abcd"});
  EXPECT_EQ((*records)[2], std::vector<std::string>{"e"});
  EXPECT_EQ(parse_events_csv_records("a,\"open").error(), "Events CSV has an unterminated quoted value.");
}

TEST(EventsCsv, imports_rc_pin_and_start_time_rows) {
  const std::string text = std::string(kEventsHeader) +
                           " rc ,2024-05-01T10:00:00Z,50.1,-1.1,\"Committee, boat\",5\n"
                           "PIN ,2024-05-01T10:00:01Z,50.2,-1.2,,5\n"
                           "PIN,2024-05-01T10:00:02Z,50.2,,no longitude,5\n"
                           "START_TIME,2024-05-01T10:05:00.600Z,50,-1,gun,0\n"
                           "START TIME,2024-05-01T10:05:00Z,,,,0\n"
                           "RC,not a time,50,-1,,5\n"
                           " rc ,2024-05-01T10:00:00Z,50.1,-1.1,\"Committee, boat\",5\n";
  auto imported = import_events_csv(text, {});
  ASSERT_TRUE(imported) << imported.error();
  // The new rows are the first RC, the first PIN and START_TIME. The last row repeats the first
  // and is the duplicate. Skipped are the PIN without a longitude, the type spelt with a space and
  // the unreadable time.
  EXPECT_EQ(imported->summary, (EventsCsvSummary{true, 3, 1, 3}));
  ASSERT_EQ(imported->observations.size(), 3u);
  const LineObservation& rc = imported->observations[0];
  EXPECT_EQ(rc.side, "starboard");
  EXPECT_EQ(rc.note, "Committee, boat");
  EXPECT_TRUE(rc.id.starts_with("line_import_"));
  const LineObservation& gun = imported->observations[2];
  EXPECT_EQ(gun.kind, "start_signal");
  // The row has coordinates, but a start signal does not keep them.
  EXPECT_FALSE(gun.lat);
  // The time is rounded, not cut: 10:05:00.600 becomes 10:05:01.
  EXPECT_EQ(gun.ts_ms, 1714557901000.0);  // held to whole seconds

  // Importing the result again finds only duplicates, which is a success.
  auto again = import_events_csv(text, imported->observations);
  ASSERT_TRUE(again);
  // The three stored observations and the repeated row make four duplicates.
  EXPECT_EQ(again->summary, (EventsCsvSummary{true, 0, 4, 3}));
}

TEST(EventsCsv, coordinates_are_finite_decimals_or_absent) {
  // A value too small for a double becomes 0 and is kept, while one too large is absent. The
  // quoted 50,5 reaches the number reader as one cell and fails there because of its comma.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {" 50.5 ", 50.5},          {"5.05e1", 50.5},         {"-0.5", -0.5},          {"1e-400", 0.0},
      {"1e-310", 1e-310},        {"1e400", std::nullopt},  {"inf", std::nullopt},   {"nan", std::nullopt},
      {"\"50,5\"", std::nullopt}, {"--5", std::nullopt},    {"0x10", std::nullopt},  {"", std::nullopt},
      {"+50.5", 50.5},
  };
  // A line end needs both coordinates: without its latitude the only row is skipped.
  for (const auto& [cell, expected] : cases) {
    auto imported = import_events_csv(std::string(kEventsHeader) + "RC,2024-05-01T10:00:00Z," + cell + ",-1.1,,5\n", {});
    if (!expected) {
      ASSERT_FALSE(imported) << cell;
      EXPECT_EQ(imported.error(), "Events CSV contains no supported RC, PIN, or START_TIME rows.") << cell;
      continue;
    }
    ASSERT_TRUE(imported) << cell << ": " << imported.error();
    ASSERT_EQ(imported->observations.size(), 1u) << cell;
    EXPECT_EQ(imported->observations[0].lat, expected) << cell;
    EXPECT_EQ(imported->observations[0].lon, -1.1) << cell;
  }
}

// Event times take the strict UTC reading: what it refuses skips the row.
TEST(EventsCsv, event_times_are_strict_utc_timestamps) {
  constexpr std::int64_t kTen = 1717236000000;  // 2024-06-01T10:00:00Z
  // A time without a zone is read as UTC, and an offset is subtracted, so 12:00 at +02:00 is
  // 10:00. Digits beyond milliseconds are cut off: .1234 gives 123. Unlike a start signal, an RC
  // row keeps its milliseconds.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"2024-06-01T10:00:00Z", kTen},
      {"2024-06-01 10:00", kTen},
      {"2024-06-01T10:00:00.5Z", kTen + 500},
      {"2024-06-01T10:00:00.1234z", kTen + 123},
      {"2024-06-01T12:00:00+02:00", kTen},
      {"2024-06-01T12:00:00+0200", kTen},
      {"2024-06-01T10:00:00 AM", kTen},
      {"2024/06/01T10:00:00Z", std::nullopt},
      {"2024-06-01T10:00:00:99Z", std::nullopt},
      {"2024-06-01T10:00:00.5xZ", std::nullopt},
      {"2024-06-01T10Z", std::nullopt},
      {"2024-06-31T10:00:00Z", std::nullopt},
      {"2024-06-01T10:00:00+24:00", std::nullopt},
  };
  for (const auto& [time, expected] : cases) {
    auto imported = import_events_csv(std::string(kEventsHeader) + "RC," + time + ",50,-1,,5\n", {});
    if (!expected) {
      ASSERT_FALSE(imported) << time;
      EXPECT_EQ(imported.error(), "Events CSV contains no supported RC, PIN, or START_TIME rows.") << time;
      continue;
    }
    ASSERT_TRUE(imported) << time << ": " << imported.error();
    ASSERT_EQ(imported->observations.size(), 1u) << time;
    EXPECT_EQ(static_cast<std::int64_t>(imported->observations[0].ts_ms), *expected) << time;
  }
}

TEST(EventsCsv, refuses_files_in_order) {
  // A file of blanks has no header either, so this message shows that the size is checked first.
  EXPECT_EQ(import_events_csv(std::string(kMaxEventsCsvBytes + 1, ' '), {}).error(), "Events CSV is larger than 5 MB.");
  EXPECT_EQ(import_events_csv("a,b\n", {}).error(), "Events CSV is missing its SailLogger header.");
  EXPECT_EQ(import_events_csv(std::string(kEventsHeader) + "RC,\"x", {}).error(), "Events CSV has an unterminated quoted value.");
  EXPECT_EQ(import_events_csv(std::string(kEventsHeader) + "MARK,2024-05-01T10:00:00Z,50,-1,,0\n", {}).error(),
            "Events CSV contains no supported RC, PIN, or START_TIME rows.");
  std::string padded = std::string(kEventsHeader) + "RC,2024-05-01T10:00:00Z,50.1,-1.1,,5\n";
  // Padding to exactly the limit shows that the limit itself is allowed; the added line feeds are
  // empty lines and yield no rows.
  padded.resize(kMaxEventsCsvBytes, '\n');
  EXPECT_TRUE(import_events_csv(padded, {}));
}

}  // namespace
}  // namespace bw::core

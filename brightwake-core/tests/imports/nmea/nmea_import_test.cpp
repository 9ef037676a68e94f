// NMEA 0183 line decoding and log import: framing, sentence fields, time keys, dating and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/nmea/nmea_import.h"
#include "brightwake/core/imports/nmea/nmea_sentence.h"
#include "imports/import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;
using test::f64_column;
using test::value_column;

// "$" + body + "*" + its checksum.
std::string import_sentence(std::string_view body) {
  // The checksum is the XOR of the characters between '$' and '*', so neither sign goes into the
  // sum. Each operand is one byte, which keeps the sum below 256: "%02X" prints exactly two
  // digits, and the tail needs four of its eight bytes with the closing null.
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + std::string(body) + tail;
}

// The slot's enum value is its index into the values array. The result is empty when the sentence
// gave no such value, so tests that expect one dereference it directly and tests that expect none
// check it as a condition. The line's kind is not looked at here.
std::optional<double> slot_value(const NmeaLineOutcome& o, NmeaSlot slot) {
  return o.update.values.values[static_cast<std::size_t>(slot)];
}

// Kept without '$' and checksum so that tests can frame it themselves: with import_sentence, with
// a wrong or cut checksum, or with none.
constexpr std::string_view kRmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";

TEST(NmeaSentence, decodes_a_full_rmc) {
  const NmeaLineOutcome o = decode_nmea_line(import_sentence(kRmc));
  ASSERT_EQ(o.kind, NmeaLineKind::sentence);
  EXPECT_EQ(o.update.values.sentenceType, "RMC");
  // 12:35:19 is 12 * 3600 + 35 * 60 + 19 = 45,319 seconds, held in milliseconds.
  EXPECT_EQ(o.update.timeOfDayMs, 45'319'000);
  ASSERT_TRUE(o.update.date);
  // The date field 230394 reads as day, month and two-digit year: 23, 3 and 94, which becomes
  // 1994.
  EXPECT_EQ(o.update.date->year, 1994);
  EXPECT_EQ(o.update.date->month, 3);
  EXPECT_EQ(o.update.date->day, 23);
  // A coordinate packs degrees and minutes into one number: 4807.038 is 48 degrees and 7.038
  // minutes, and 48 + 7.038 / 60 = 48.1173. The longitude 01131.000 has three degree digits: 11 +
  // 31 / 60 = 11.516667.
  EXPECT_NEAR(*slot_value(o, NmeaSlot::lat), 48.1173, 1e-9);
  EXPECT_NEAR(*slot_value(o, NmeaSlot::lon), 11.516667, 1e-6);
  EXPECT_DOUBLE_EQ(*slot_value(o, NmeaSlot::sog), 22.4);
  EXPECT_DOUBLE_EQ(*slot_value(o, NmeaSlot::cog), 84.4);
  EXPECT_TRUE(o.update.fixSentence);
}

// Shifting the fields by blanks in the address moves every comma and the '*' across the eight-byte
// words the framing reads: the fields, the checksum and its failure stay the same.
TEST(NmeaSentence, frames_alike_wherever_commas_and_star_fall) {
  // Ten paddings cover all eight offsets within a word and then wrap into the next one. The blanks
  // stand before the address, which must still be recognised as RMC.
  for (std::size_t pad = 0; pad <= 9; ++pad) {
    const std::string body = std::string(pad, ' ') + std::string(kRmc);
    const NmeaLineOutcome o = decode_nmea_line(import_sentence(body));
    ASSERT_EQ(o.kind, NmeaLineKind::sentence) << pad;
    EXPECT_NEAR(*slot_value(o, NmeaSlot::sog), 22.4, 1e-9) << pad;
    EXPECT_NEAR(*slot_value(o, NmeaSlot::cog), 84.4, 1e-9) << pad;
    EXPECT_NEAR(*slot_value(o, NmeaSlot::lat), 48.1173, 1e-9) << pad;
    // Changing the last hex digit to one that surely differs ('0' becomes '1', anything else
    // becomes '0') makes the checksum wrong at every padding, while the length and the place of
    // the '*' stay as they were.
    std::string wrong = import_sentence(body);
    wrong[wrong.size() - 1] = wrong.back() == '0' ? '1' : '0';
    EXPECT_EQ(decode_nmea_line(wrong).kind, NmeaLineKind::invalid_checksum) << pad;
    // Without a '*' there is no checksum to fail; a '*' first leaves no data.
    EXPECT_EQ(decode_nmea_line("$" + body).kind, NmeaLineKind::sentence) << pad;
    EXPECT_EQ(decode_nmea_line("$*" + body).kind, NmeaLineKind::malformed) << pad;
  }
}

TEST(NmeaSentence, frames_lines_into_outcomes) {
  std::string lower_hex = import_sentence(kRmc);
  // Lowers just the two checksum digits, 6A to 6a. The body stays untouched because the checksum
  // is computed over its exact characters.
  for (std::size_t i = lower_hex.size() - 2; i < lower_hex.size(); ++i) lower_hex[i] = static_cast<char>(std::tolower(lower_hex[i]));
  // Each row pins one framing rule. A lone digit after '*' is no checksum, so "*0" passes as a
  // sentence, while "*00" is complete and differs from the true 6A. An empty address is malformed,
  // but a short or unknown one such as "XX" is unsupported. The address may be in lower case.
  const struct {
    std::string line;
    NmeaLineKind kind;
  } cases[] = {
      {lower_hex, NmeaLineKind::sentence},
      {"$" + std::string(kRmc), NmeaLineKind::sentence},
      {"$" + std::string(kRmc) + "*0", NmeaLineKind::sentence},
      {"$" + std::string(kRmc) + "*00", NmeaLineKind::invalid_checksum},
      {"   \t ", NmeaLineKind::blank},
      {std::string(kRmc), NmeaLineKind::malformed},
      {"$", NmeaLineKind::malformed},
      {"$*00", NmeaLineKind::malformed},
      {"$,1,2", NmeaLineKind::malformed},
      {import_sentence("AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0"), NmeaLineKind::unsupported},
      {"!AIVDM,1,1,,A,x,0", NmeaLineKind::unsupported},
      {"$gprmc,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394", NmeaLineKind::sentence},
      {import_sentence("PGRME,15.0,M,45.0,M,25.0,M"), NmeaLineKind::unsupported},
      {"$XX,1", NmeaLineKind::unsupported},
      // A checksum failure wins over an unsupported type.
      {"$PGRME,1*00", NmeaLineKind::invalid_checksum},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_nmea_line(c.line).kind, c.kind) << c.line;
}

TEST(NmeaSentence, reads_each_sentence_type) {
  // RMC with status V keeps time, date, speed and course but no position.
  NmeaLineOutcome v = decode_nmea_line("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394");
  // The line carries valid coordinates, so an empty latitude shows that the status V suppresses
  // them, not that they failed to parse.
  EXPECT_FALSE(slot_value(v, NmeaSlot::lat));
  EXPECT_TRUE(v.update.date);
  EXPECT_DOUBLE_EQ(*slot_value(v, NmeaSlot::sog), 22.4);

  // Two-digit years turn over at 80: 80 is 1980 and 79 is 2079. The time field "1" is no full time
  // of day, yet the date is still read.
  EXPECT_EQ(decode_nmea_line("$GPRMC,1,A,,,,,,,010180").update.date->year, 1980);
  EXPECT_EQ(decode_nmea_line("$GPRMC,1,A,,,,,,,010179").update.date->year, 2079);
  // A date needs exactly six digits. Seven characters, or a letter among the six, leave it empty
  // instead of giving a partly read date.
  EXPECT_FALSE(decode_nmea_line("$GPRMC,1,A,,,,,,,0101790").update.date);
  EXPECT_FALSE(decode_nmea_line("$GPRMC,1,A,,,,,,,01a179").update.date);

  // The field after the longitude is the fix quality. With 0 the position is dropped although its
  // coordinates are readable, and the time of day is kept; the same line with quality 1 gives the
  // position.
  NmeaLineOutcome gga0 = decode_nmea_line("$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,");
  EXPECT_EQ(gga0.update.timeOfDayMs, 45'319'000);
  EXPECT_FALSE(slot_value(gga0, NmeaSlot::lat));
  NmeaLineOutcome gga = decode_nmea_line("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  EXPECT_NEAR(*slot_value(gga, NmeaSlot::lat), 48.1173, 1e-9);

  NmeaLineOutcome gll = decode_nmea_line("$GPGLL,4916.45,N,12311.12,W,225444,A");
  // 4916.45 is 49 + 16.45 / 60 = 49.274167, and 12311.12 is 123 + 11.12 / 60 = 123.185333, made
  // negative by the hemisphere W.
  EXPECT_NEAR(*slot_value(gll, NmeaSlot::lat), 49.274167, 1e-6);
  EXPECT_NEAR(*slot_value(gll, NmeaSlot::lon), -123.185333, 1e-6);
  // 22:54:44 is 79,200 + 3,240 + 44 = 82,484 seconds.
  EXPECT_EQ(gll.update.timeOfDayMs, 82'484'000);
  // A GLL that ends before its status field gives no position: the status must be there and not
  // merely lack a V.
  EXPECT_FALSE(slot_value(decode_nmea_line("$GPGLL,4916.45,N,12311.12,W,225444"), NmeaSlot::lat));

  NmeaLineOutcome mwv = decode_nmea_line("$IIMWV,350.0,R,12.5,N,A");
  EXPECT_DOUBLE_EQ(*slot_value(mwv, NmeaSlot::awa), 350.0);
  EXPECT_DOUBLE_EQ(*slot_value(mwv, NmeaSlot::aws_kn), 12.5);
  // The apparent wind slots take a reading with reference R and status A. Reference T means true
  // wind, which must not land in them, and status V marks the reading as invalid.
  EXPECT_FALSE(slot_value(decode_nmea_line("$IIMWV,350.0,T,12.5,N,A"), NmeaSlot::awa));
  EXPECT_FALSE(slot_value(decode_nmea_line("$IIMWV,350.0,R,12.5,N,V"), NmeaSlot::awa));
  NmeaLineOutcome mwv_ms = decode_nmea_line("$IIMWV,-20,R,10,M,A");
  // Angles are brought into 0 to 360, so -20 becomes 340. The speed unit M is metres per second:
  // 10 * 1.94384 = 19.4384 knots.
  EXPECT_DOUBLE_EQ(*slot_value(mwv_ms, NmeaSlot::awa), 340.0);
  EXPECT_NEAR(*slot_value(mwv_ms, NmeaSlot::aws_kn), 19.4384, 1e-9);

  // One HDT fills two slots, heading and heading_deg, with the same wrapped value: -0.5 + 360 =
  // 359.5.
  EXPECT_DOUBLE_EQ(*slot_value(decode_nmea_line("$HCHDT,-0.5,T"), NmeaSlot::heading), 359.5);
  EXPECT_DOUBLE_EQ(*slot_value(decode_nmea_line("$HCHDT,-0.5,T"), NmeaSlot::heading_deg), 359.5);
  // "NaN" and "inf" are texts that a general number parser may accept. They must leave the slot
  // empty, just as an empty field does.
  for (const char* bad : {"$HCHDT,NaN,T", "$HCHDT,inf,T", "$HCHDT,,T"}) {
    EXPECT_FALSE(slot_value(decode_nmea_line(bad), NmeaSlot::heading)) << bad;
  }
  // The knots field is empty, so the speed comes from the km/h field: 20 * 0.539957 = 10.79914.
  // The tolerance pins that rounded factor, since 20 / 1.852 = 10.799136 already differs by about
  // 4e-6.
  EXPECT_NEAR(*slot_value(decode_nmea_line("$GPVTG,10,T,,M,,N,20.0,K"), NmeaSlot::sog), 10.79914, 1e-9);

  NmeaLineOutcome zda = decode_nmea_line("$GPZDA,201530.00,04,07,2002,00,00");
  // 20:15:30 is 72,000 + 900 + 30 = 72,930 seconds. ZDA holds day, month and a four-digit year in
  // separate fields, so no century has to be chosen.
  EXPECT_EQ(zda.update.timeOfDayMs, 72'930'000);
  EXPECT_EQ(zda.update.date->year, 2002);
  // Month 13 and a year that is no number each void the whole date.
  EXPECT_FALSE(decode_nmea_line("$GPZDA,201530.00,04,13,2002,00,00").update.date);
  EXPECT_FALSE(decode_nmea_line("$GPZDA,201530.00,04,07,-,00,00").update.date);
}

TEST(NmeaSentence, a_reused_record_keeps_nothing_of_the_sentence_before) {
  // Each line decoded into the record the line before filled equals its own fresh decoding: full
  // sentences followed by sparse ones, and lines that are no sentence in between.
  const std::string lines[] = {
      import_sentence(kRmc),
      "$IIMWV,350.0,R,12.5,N,A",
      "$GPZDA,201530.00,04,07,2002,00,00",
      "$GPGLL,4916.45,N,12311.12,W,225444,A",
      "$GPGLL,4916.45,N,12311.12,W,225444",
      "$GPRMC,1,A,,,,,,,010180",
      "garbage",
      "$HCHDT,-0.5,T",
      "$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,",
      "",
      "$GPVTG,10,T,,M,,N,20.0,K",
      "$IIXDR,A,1,D,X",
      "$GPZDA,201530.00,04,13,2002,00,00",
  };
  // Declared outside the loop on purpose: every line is decoded over whatever the line before it
  // left. A record made anew in each round would hide a field that is not reset.
  NmeaSentenceUpdate reused;
  for (const std::string& line : lines) {
    const NmeaLineOutcome fresh = decode_nmea_line(line);
    ASSERT_EQ(decode_nmea_line_into(line, reused), fresh.kind) << line;
    // For a line that is no sentence just the kind is compared, so nothing is asserted about what
    // the record holds then. The next sentence must still come out right.
    if (fresh.kind != NmeaLineKind::sentence) continue;
    EXPECT_EQ(reused.values.sentenceType, fresh.update.values.sentenceType) << line;
    // A latitude left from the full GLL would show up here at the GLL without status, which
    // follows it and gives no position.
    EXPECT_EQ(reused.values.values, fresh.update.values.values) << line;
    // Presence is compared before the day, because the day can be read only when both dates exist.
    // A date kept from the RMC would fail here at the MWV, which has none.
    EXPECT_EQ(reused.date.has_value(), fresh.update.date.has_value()) << line;
    if (reused.date && fresh.update.date) {
      EXPECT_EQ(reused.date->day, fresh.update.date->day) << line;
    }
    EXPECT_EQ(reused.timeOfDayMs, fresh.update.timeOfDayMs) << line;
    EXPECT_EQ(reused.fixSentence, fresh.update.fixSentence) << line;
  }
}

TEST(NmeaSentence, writes_time_of_day_texts) {
  // 34,215 seconds are 9 * 3600 + 30 * 60 + 15, hence 093015. Milliseconds are written, with three
  // digits, when they are not zero. Values from 86,400,000 on stay in the last minute as second 60
  // and do not become hour 24.
  EXPECT_EQ(nmea_time_of_day_text(34'215'000), "093015");
  EXPECT_EQ(nmea_time_of_day_text(34'215'250), "093015.250");
  // A leap second reads back to the same time.
  EXPECT_EQ(nmea_time_of_day_text(86'400'500), "235960.500");
}

// Ends every line, the last one included, with CR LF and parses the result as one file. The decode
// tests pass bare lines, so the line splitting and the removal of the CR are exercised here.
Result<CanonicalImportRecord> import_lines(const std::vector<std::string>& lines,
                                           std::optional<json::Value> patch = std::nullopt) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return parse_nmea(bytes_of(text), "log.nmea", std::move(patch));
}

// Midnight UTC at the start of 1 January 2024, the day that 010124 names in the sentences below.
// Expected times are written as millisecond offsets from it.
constexpr std::int64_t kNewYear2024Ms = 1'704'067'200'000;

TEST(NmeaImport, refuses_files_without_rows) {
  // No bytes at all has its own message. Bytes that hold just blank lines reach the row check
  // instead, and blank lines count as none of the three kinds.
  EXPECT_EQ(parse_nmea({}, "x", std::nullopt).error(), "NMEA import bytes are empty.");
  EXPECT_EQ(import_lines({"", "  "}).error(),
            "NMEA has no valid rows: parsed sentences=0, invalid checksums=0, malformed lines=0.");
  // Both GGA lines parse and hold positions, but no sentence names a date, so their samples never
  // become rows. They still count as parsed, which tells this case apart from unreadable input.
  EXPECT_EQ(import_lines({"$GPGGA,120000,4807.038,N,01131.000,E,1,08", "$GPGGA,120001,4807.038,N,01131.000,E,1,08",
                          "$GPGGA,1*00", "junk"})
                .error(),
            "NMEA has no valid rows: parsed sentences=2, invalid checksums=1, malformed lines=1.");
  // A position at exactly 0, 0 and one past the pole give no row.
  EXPECT_FALSE(import_lines({"$GPRMC,120000,A,0000.000,N,00000.000,E,1,1,010124"}).ok());
  // 9030.000 reads as 90 degrees 30 minutes, that is 90.5.
  EXPECT_FALSE(import_lines({"$GPRMC,120000,A,9030.000,N,00100.000,E,1,1,010124"}).ok());
}

TEST(NmeaImport, keeps_each_sample_on_its_day_across_midnight) {
  // The date of 1 January arrives with the third line, at 00:00:03. The two samples before it are
  // dated backwards from there, the ones after it forwards, each by its step from the time before.
  auto log = import_lines({
      // Pending samples before the first date: one before midnight (the day before the date), one
      // after.
      "$GPGGA,235950,4807.038,N,01131.000,E,1,08",
      "$GPGGA,000002,4807.038,N,01131.000,E,1,08",
      "$GPRMC,000003,A,4807.038,N,01131.000,E,1,1,010124",
      "$GPGGA,130000,4807.038,N,01131.000,E,1,08",
      "$GPGGA,010000,4807.038,N,01131.000,E,1,08",  // back by exactly twelve hours: same day
      "$GPGGA,130001,4807.038,N,01131.000,E,1,08",
      "$GPGGA,005959.999,4807.038,N,01131.000,E,1,08",  // back by more than twelve hours: next day
  });
  ASSERT_TRUE(log.ok()) << log.error();
  const std::vector<double> ts = f64_column(log->coreColumns.ts);
  const double day = 86'400'000;
  // In time order, not file order: 01:00:00 comes after 13:00:00 in the file but sorts before it.
  // From 13:00:01 back to 00:59:59.999 is 12 h 1.001 s, over the limit, so that sample gets one
  // day added: 86,400,000 + 3,599,999.
  const std::vector<double> expected = {
      kNewYear2024Ms - 10'000.0,      kNewYear2024Ms + 2'000.0,      kNewYear2024Ms + 3'000.0,
      kNewYear2024Ms + 3'600'000.0,   kNewYear2024Ms + 46'800'000.0, kNewYear2024Ms + 46'801'000.0,
      kNewYear2024Ms + day + 3'599'999.0,
  };
  EXPECT_EQ(ts, expected);
}

TEST(NmeaImport, dates_a_gga_log_from_a_zda) {
  // The ZDA gives a date but no position, so three lines make two rows. In the last case 12:00:00
  // ends up after 00:00:01 although it stands first in the file: a gap of exactly twelve hours
  // does not move the sample to the day before.
  const struct {
    std::vector<std::string> lines;
    std::vector<double> ts;
  } cases[] = {
      {{"$GPGGA,120000,4807.038,N,01131.000,E,1,08", "$GPZDA,120001,01,01,2024,00,00",
        "$GPGGA,120002,4807.038,N,01131.000,E,1,08"},
       {kNewYear2024Ms + 43'200'000.0, kNewYear2024Ms + 43'202'000.0}},
      // The sample before the ZDA lies before the midnight the log crossed: the day before its date.
      {{"$GPGGA,235958,4807.038,N,01131.000,E,1,08", "$GPZDA,000000,01,01,2024,00,00",
        "$GPGGA,000001,4807.038,N,01131.000,E,1,08"},
       {kNewYear2024Ms - 2'000.0, kNewYear2024Ms + 1'000.0}},
      // Exactly twelve hours after the ZDA's time of day: the ZDA's date.
      {{"$GPGGA,120000,4807.038,N,01131.000,E,1,08", "$GPZDA,000000,01,01,2024,00,00",
        "$GPGGA,000001,4807.038,N,01131.000,E,1,08"},
       {kNewYear2024Ms + 1'000.0, kNewYear2024Ms + 43'200'000.0}},
  };
  for (const auto& c : cases) {
    auto log = import_lines(c.lines);
    ASSERT_TRUE(log.ok()) << log.error();
    EXPECT_EQ(f64_column(log->coreColumns.ts), c.ts) << c.lines.front();
  }
}

// A log from 23:50 whose first date comes after midnight keeps its order and its twenty minutes.
TEST(NmeaImport, a_log_that_starts_before_midnight_keeps_its_span) {
  std::vector<std::string> lines;
  // The seconds run on past 86,400, so the hour is taken modulo 24: 86,400 gives 000000.
  auto clock = [](int s) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", (s / 3600) % 24, (s / 60) % 60, s % 60);
    return std::string(text);
  };
  // 23:50:00, second 85,800 of the day. Both ends of the loop are included, which makes 1,201
  // fixes.
  const int start = 23 * 3600 + 50 * 60;
  for (int s = start; s <= start + 1200; ++s) {
    lines.push_back("$GPGGA," + clock(s) + ",4807.038,N,01131.000,E,1,08");
    // The first date arrives at 00:05:00, when 901 fixes are already waiting for it, on both sides
    // of midnight. The RMC repeats the time of the GGA just before it and so adds no row.
    if (s == start + 900) lines.push_back("$GPRMC," + clock(s) + ",A,4807.038,N,01131.000,E,1,1,010124");
  }
  auto log = import_lines(lines);
  ASSERT_TRUE(log.ok()) << log.error();
  const std::vector<double> ts = f64_column(log->coreColumns.ts);
  ASSERT_EQ(ts.size(), 1201u);
  // 23:50 on 31 December is 600 seconds before the midnight and 00:10 is 600 seconds after it.
  // Giving every waiting fix the date of the RMC would put the first ten minutes at the end of the
  // day.
  EXPECT_EQ(ts.front(), kNewYear2024Ms - 600'000.0);
  EXPECT_EQ(ts.back(), kNewYear2024Ms + 600'000.0);
  EXPECT_TRUE(std::is_sorted(ts.begin(), ts.end()));
}

TEST(NmeaImport, ranks_and_carries_instrument_values) {
  // Seven sentences give three rows: the RMC without position and the GGA share 12:00:00, and the
  // last line, at 12:00:00.5, falls between the two times already held.
  auto log = import_lines({
      "$HCHDT,90,T",  // before any fix: only the rolling values
      "$GPRMC,120000,V,,,,,5.0,10.0,010124",
      "$GPGGA,120000,4807.038,N,01131.000,E,1,08",
      "$HCHDG,45,,,,",  // lower than HDT: never replaces it
      "$GPVTG,20,T,,M,7.0,N",  // lower than RMC speed and course
      "$GPRMC,120001,A,4807.038,N,01131.000,E,6.0,11.0,010124",
      "$GPRMC,120000.50,A,4807.039,N,01131.000,E,6.5,11.5,010124",
  });
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->rowCount, 3u);
  // No later sentence outranks the first HDT, so its 90 is carried into all three rows, including
  // the one inserted between the others.
  EXPECT_EQ(value_column(*log, "heading"), (std::vector<float>{90, 90, 90}));
  // The first row keeps 5.0 from the RMC against 7.0 from the later VTG. The 6.5 stands before the
  // 6.0 because rows follow their time and not their arrival.
  EXPECT_EQ(value_column(*log, "sog"), (std::vector<float>{5.0f, 6.5f, 6.0f}));
  EXPECT_EQ(value_column(*log, "cog"), (std::vector<float>{10.0f, 11.5f, 11.0f}));
  // The one HDT brings both heading and heading_deg, so four columns come from three kinds of
  // reading.
  EXPECT_EQ(log->schemaColumns, (std::vector<std::string>{"sog", "cog", "heading", "heading_deg"}));
  EXPECT_EQ(log->diagnostics.find("valueColumns")->as_unsigned(), 4u);
  // Counts sentences and not rows: the HDG and VTG whose values lost are included.
  EXPECT_EQ(log->diagnostics.find("parsedSentences")->as_unsigned(), 7u);
}

TEST(NmeaImport, a_time_named_again_or_out_of_order_finds_its_own_sample) {
  // 600 fixes a second apart, then fixes that name earlier times again (early, late and on either
  // side of row 256) or fall between two held ones, before and after the log goes on.
  const auto rmc = [](double seconds_after_noon, double sog) {
    // Takes whole or half seconds, as the fraction is written either as nothing or as ".50". The
    // largest value used, 601, is 12:10:01, so the fixed hour 12 holds.
    const int whole = static_cast<int>(seconds_after_noon);
    char time[32];
    std::snprintf(time, sizeof time, "12%02d%02d%s", whole / 60, whole % 60,
                  seconds_after_noon == whole ? "" : ".50");
    return "$GPRMC," + std::string(time) + ",A,4807.038,N,01131.000,E," + std::to_string(sog) + ",0,010124";
  };
  std::string text;
  // These speeds stay below 50 and the later ones start at 61, so each replaced value can be told
  // from the original.
  for (int i = 0; i < 600; ++i) text += rmc(i, i % 50) + "\n";
  // 255 and 256 lie on the two sides of the row boundary, 600 and 601 extend the log, and 0.5 and
  // 10.5 fall between held times. 255, 0.5 and 10.5 come twice, so the second must find the sample
  // that the first replaced or created.
  const struct {
    double seconds, sog;
  } again[] = {{255, 61}, {0, 62},   {10.5, 63}, {599, 64}, {600, 65}, {256, 66},
               {255, 67}, {0.5, 68}, {601, 69},  {10.5, 70}, {0.5, 71}};
  for (const auto& a : again) text += rmc(a.seconds, a.sog) + "\n";
  auto log = parse_nmea(bytes_of(text), "log.nmea", std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();

  // A plain model of the expected result: two parallel vectors sorted by time, to which the same
  // fixes are applied one by one. It ends with 604 entries, as 0.5, 10.5, 600 and 601 are new.
  std::vector<double> seconds(600);
  std::vector<float> sog(600);
  for (int i = 0; i < 600; ++i) {
    seconds[i] = i;
    sog[i] = static_cast<float>(i % 50);
  }
  for (const auto& a : again) {
    // For 10.5 this finds index 11, where 11 stands. The values differ, so 10.5 is inserted there
    // with 63, and the second 10.5 then hits it and replaces 63 by 70. For 600 it returns the end,
    // which must not be dereferenced.
    const auto at = std::lower_bound(seconds.begin(), seconds.end(), a.seconds);
    if (at != seconds.end() && *at == a.seconds) {
      sog[at - seconds.begin()] = static_cast<float>(a.sog);  // an equal rank replaces the value
    } else {
      // The speed goes in first because its index is computed from "at", and inserting into
      // seconds invalidates that iterator.
      sog.insert(sog.begin() + (at - seconds.begin()), static_cast<float>(a.sog));
      seconds.insert(at, a.seconds);
    }
  }
  std::vector<double> ts;
  // 43,200,000 ms is noon, the start of the fixes. Half seconds become whole milliseconds, so the
  // doubles can be compared exactly.
  for (double s : seconds) ts.push_back(static_cast<double>(kNewYear2024Ms) + 43'200'000.0 + s * 1000.0);
  EXPECT_EQ(f64_column(log->coreColumns.ts), ts);
  EXPECT_EQ(value_column(*log, "sog"), sog);
}

TEST(NmeaImport, writes_metadata_and_applies_the_patch) {
  // The patch tries three cases: a usable text is taken over, a blank log name falls back to "No
  // Title", and a null time zone falls back to "UTC".
  auto log = import_lines({"$GPRMC,120000,A,4807.038,N,01131.000,E,5.0,10.0,010124"},
                          json::make_object({{"headerTitle", "Race 1"}, {"logName", " "}, {"timeZone", json::Value()}}));
  ASSERT_TRUE(log.ok()) << log.error();
  const json::Value& meta = log->meta;
  EXPECT_EQ(meta.find("headerTitle")->as_string(), "Race 1");
  EXPECT_EQ(meta.find("logName")->as_string(), "No Title");
  EXPECT_EQ(meta.find("timeZone")->as_string(), "UTC");
  EXPECT_EQ(meta.find("firstTs")->as_unsigned(), static_cast<std::uint64_t>(kNewYear2024Ms + 43'200'000));
  EXPECT_EQ(meta.find("importProviderId")->as_string(), "nmea");
  EXPECT_TRUE(meta.find("isNmea")->as_bool());
  const json::Value* bearings = meta.find("bearingSourceMetadata");
  ASSERT_TRUE(bearings);
  // The bearing list has five entries although the single sentence brings no bearing but its
  // course.
  EXPECT_EQ(bearings->find("values")->as_array().size(), 5u);
}

TEST(NmeaImport, lone_carriage_returns_do_not_end_lines) {
  // The '*' closes the fields of the first sentence, so the text behind the carriage return does
  // not run into its date. Had the carriage return ended the line, the second sentence would have
  // given a second row.
  auto log = parse_nmea(bytes_of(import_sentence("GPRMC,120000,A,4807.038,N,01131.000,E,5.0,10.0,010124") +
                                 "\r$GPRMC,120001,A,4807.038,N,01131.000,E,5.0,10.0,010124"),
                        "x", std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->rowCount, 1u);
  EXPECT_EQ(log->diagnostics.find("lines")->as_unsigned(), 1u);
}

TEST(NmeaImport, imports_through_the_entry_into_a_saved_log) {
  NativeImportSourceRequest request;
  // The provider id is matched without regard to case, and the result reports it in lower case.
  request.providerId = "NMEA";
  request.fileName = "log.nmea";
  request.bytes = bytes_of("$GPRMC,120000,A,4807.038,N,01131.000,E,5.0,10.0,010124\n"
                           "$GPRMC,120001,A,4807.039,N,01131.000,E,5.0,10.0,010124\n");
  auto result = parse_native_import_source(std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->providerId, "nmea");
  EXPECT_EQ(result->summary.find("rows")->as_unsigned(), 2u);
  EXPECT_FALSE(result->bytes.empty());
}

}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

// Rows, first and last time of every recording. gpsbabel's nmea track has the same first and last
// times (to the second where a closing GLL follows the last RMC) and one point per RMC; the rows
// here also hold the seconds only a GLL reports and keep one row per repeated time.
TEST(NmeaImport, imports_every_real_recording) {
  const std::filesystem::path dir = test::testdata_dir() / "nmea0183";
  // The recordings are optional: without the directory the test is skipped, not failed.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  // Times are milliseconds since 1970 in UTC. In signalk_gps.log first and last lie 1,201 seconds
  // apart, which fits its 1,202 rows at one per second.
  const struct {
    const char* file;
    std::uint32_t rows;
    double first;
    double last;
  } cases[] = {
      {"anemomind_Irene_2008-05-21_regate_IreneLog_garbage_lines.txt", 3051, 1211387402000, 1211393734000},
      {"anemomind_Irene_2008-05-28_regate_IreneLog.txt", 2598, 1211993280000, 1211998498000},
      {"anemomind_Irene_2008-06-18_regate_IreneLog.txt", 929, 1213808528000, 1213810392000},
      {"anemomind_Irene_2014-06-19_NMEA0002.TXT", 1683, 1403196246000, 1403198069000},
      {"anemomind_Irene_2014-06-27_ClassiqueRothschild_NMEA0000.TXT", 7998, 1403865986000, 1403874599000},
      {"anemomind_psaros33_2014-08-05_NMEA0011_noVHW.TXT", 2835, 1406015981000, 1406021879000},
      {"anemomind_psaros33_2014-08-27_NMEA0003.TXT", 6325, 1409153748000, 1409160616000},
      {"anemomind_tinylog.txt", 4, 1219250708000, 1219250714000},
      {"signalk_gofree-merrimac.log", 142, 1397678239000, 1397678380000},
      {"signalk_gps.log", 1202, 1396515251000, 1396516452000},
  };
  for (const auto& c : cases) {
    auto log = parse_nmea(test::read_file(dir / c.file), c.file, std::nullopt);
    // Must stop the test on failure: the lines below read the log, and a successful parse has at
    // least one row, which front() and back() need.
    ASSERT_TRUE(log.ok()) << c.file << ": " << log.error();
    const std::vector<double> ts = f64_column(log->coreColumns.ts);
    EXPECT_EQ(log->rowCount, c.rows) << c.file;
    EXPECT_EQ(ts.front(), c.first) << c.file;
    EXPECT_EQ(ts.back(), c.last) << c.file;
    EXPECT_TRUE(std::is_sorted(ts.begin(), ts.end())) << c.file;
  }
  // Files that never name a date, or whose every checksum fails, have no rows (gpsbabel keeps none either).
  const struct {
    const char* file;
    const char* message;
  } refused[] = {
      {"anemomind_Irene_2013_Flensburg_NMEA0001_bad_checksums.TXT",
       "NMEA has no valid rows: parsed sentences=0, invalid checksums=483, malformed lines=0."},
      {"signalk_n2kd-183-merrimac.log", "NMEA has no valid rows: parsed sentences=270, invalid checksums=0, malformed lines=0."},
      {"signalk_plaka.log", "NMEA has no valid rows: parsed sentences=50750, invalid checksums=0, malformed lines=0."},
  };
  // Comparing the whole message also pins the counts, which tell the two reasons apart: 483 failed
  // checksums with nothing parsed, against many parsed sentences without a date.
  for (const auto& r : refused) {
    EXPECT_EQ(parse_nmea(test::read_file(dir / r.file), r.file, std::nullopt).error(), r.message) << r.file;
  }
}

}  // namespace
}  // namespace bw::core

// NMEA 0183 field readers, sentence priorities, epoch slots, dating of pending epochs and fix rows.
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/nmea/nmea_epochs.h"
#include "brightwake/core/imports/nmea/nmea_fields.h"
#include "brightwake/core/text/line_split.h"
#include "imports/import_test_support.h"

namespace bw::core {
namespace {

// Slot numbers used by the tests below; slot 1 is the longitude. A fix row leaves out the two
// position slots, so slot 4 becomes its channel 2.
constexpr std::size_t kLat = 0, kSog = 2, kHeading = 4;

NmeaSentenceValues epoch_sentence(std::string type, std::size_t slot, double value) {
  NmeaSentenceValues s;
  s.sentenceType = std::move(type);
  s.values[slot] = value;
  return s;
}

TEST(NmeaFields, reads_time_of_day_fields) {
  // 123519 is 12 * 3600 + 35 * 60 + 19 = 45319 seconds. A second of 60 is accepted and gives the
  // full 86'400'000, while hour 24 and minute 60 are refused. The fraction is cut, not rounded:
  // .1239 gives 123 ms.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"235960", 86'400'000},    {"240000", std::nullopt}, {"12345", std::nullopt},   {"123519.5", 45'319'500},
      {" 123519 ", 45'319'000},  {"1235a9", std::nullopt}, {"123519Z.250", 45'319'250}, {"126019", std::nullopt},
      {"123519.1239", 45'319'123}, {"000000.", 0},         {"", std::nullopt},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(parse_nmea_time_of_day_ms(field), expected) << field;
  // Digits count from the left, so "5" is 500 and not 5; text that is not a digit gives 0, not an
  // error.
  const std::pair<std::string, std::int64_t> fractions[] = {{"5", 500}, {"25", 250}, {"1239", 123}, {"x", 0}, {"", 0}};
  for (const auto& [digits, ms] : fractions) EXPECT_EQ(fraction_digits_to_ms(digits), ms) << digits;
}

TEST(NmeaFields, reads_degrees_and_minutes_with_hemisphere) {
  struct Case {
    std::optional<std::string_view> value, hemisphere;
    std::optional<double> expected;
  };
  // 4807.038 is 48 degrees and 7.038 minutes: 48 + 7.038 / 60 = 48.1173, negative for S and W. The
  // two digits before the point belong to the minutes, so 07.038 fails for want of degrees and
  // 4807 for want of a point. Without a usable hemisphere there is no result, not a positive one.
  const Case cases[] = {
      {"4807.038", "N", 48.1173},         {"01131.000", "W", -(11 + 31.0 / 60)}, {"4807.038", "n", 48.1173},
      {"4807.038", " s ", -48.1173},      {"4807.038", std::nullopt, std::nullopt}, {"4807.038", "", std::nullopt},
      {"4807.038", "X", std::nullopt},    {"4807.038", "NE", std::nullopt},      {std::nullopt, "N", std::nullopt},
      {"4807", "N", std::nullopt},        {"7.038", "N", std::nullopt},          {"07.038", "N", std::nullopt},
      {"ab07.038", "N", std::nullopt},    {"48nan", "N", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_nmea_degrees_minutes(c.value, c.hemisphere);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value.value_or("<absent>");
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-9);
    }
  }
}

TEST(NmeaFields, converts_speeds_by_unit_letter) {
  struct Case {
    std::optional<std::string_view> value, unit;
    std::optional<double> expected;
  };
  // K, M and S stand for km/h, m/s and statute miles per hour. The other units tried here, also an
  // empty or absent one, leave the number as knots, and the unit must match whole: "KN" is not K.
  const Case cases[] = {
      {"10", "K", 5.39957},   {"10", "M", 19.4384},  {"10", "s", 8.68976},        {"10", "KN", 10.0},
      {"10", "N", 10.0},      {"10", "", 10.0},      {"10", std::nullopt, 10.0},   {"inf", "N", std::nullopt},
      {"", "N", std::nullopt}, {std::nullopt, "K", std::nullopt}, {" 4.5 ", "X", 4.5},
  };
  for (const auto& c : cases) {
    auto got = parse_nmea_speed_knots(c.value, c.unit);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value.value_or("<absent>");
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-9);
    }
  }
}

TEST(NmeaEpochs, ranks_sentences_per_value) {
  // The ranking function wants lower-case types without a talker prefix, so "RMC" and "gprmc" rank
  // 0. The offers further down count in either case.
  EXPECT_EQ(nmea_sentence_priority("lat", "rmc"), 3);
  EXPECT_EQ(nmea_sentence_priority("lon", "gga"), 2);
  EXPECT_EQ(nmea_sentence_priority("cog", "vtg"), 1);
  EXPECT_EQ(nmea_sentence_priority("heading_deg", "hdt"), 2);
  EXPECT_EQ(nmea_sentence_priority("tws_kn", "mwd"), 1);
  EXPECT_EQ(nmea_sentence_priority("aws_kn", "mwv"), 1);
  EXPECT_EQ(nmea_sentence_priority("lat", "vtg"), 0);
  EXPECT_EQ(nmea_sentence_priority("lat", "gprmc"), 0);
  EXPECT_EQ(nmea_sentence_priority("lat", "RMC"), 0);

  // GGA then RMC: the RMC position stays against a later GLL and yields to a later RMC.
  NmeaTimeSample epoch = new_nmea_time_sample("pending:120000", std::nullopt, "120000");
  // Rank comes before order: GGA at 2 gives way to RMC at 3, the next two rank lower and change
  // nothing, and the second RMC ties and so replaces 2 with 5.
  const std::pair<std::string, double> offers[] = {{"GGA", 1.0}, {"RMC", 2.0}, {"GLL", 3.0}, {"gga", 4.0}, {"rmc", 5.0}};
  const double kept[] = {1.0, 2.0, 2.0, 2.0, 5.0};
  for (std::size_t i = 0; i < std::size(offers); ++i) {
    offer_nmea_sentence_values(epoch, epoch_sentence(offers[i].first, kLat, offers[i].second));
    EXPECT_EQ(epoch.slots[kLat].value, kept[i]) << offers[i].first;
  }
  // Equal priorities: the later value wins; a talker-prefixed type ranks 0 and is replaced by anything.
  offer_nmea_sentence_values(epoch, epoch_sentence("HDG", kHeading, 10.0));
  offer_nmea_sentence_values(epoch, epoch_sentence("HDT", kHeading, 20.0));
  offer_nmea_sentence_values(epoch, epoch_sentence("HDG", kHeading, 30.0));
  EXPECT_EQ(epoch.slots[kHeading].value, 20.0);
  offer_nmea_sentence_values(epoch, epoch_sentence("GPVTG", kSog, 5.0));
  offer_nmea_sentence_values(epoch, epoch_sentence("XXX", kSog, 6.0));
  EXPECT_EQ(epoch.slots[kSog].value, 6.0);
}

TEST(NmeaEpochs, keeps_non_finite_values_out_of_slots) {
  NmeaSampleSlot slot;
  EXPECT_FALSE(offer_nmea_slot(slot, std::nan(""), 5));
  EXPECT_FALSE(offer_nmea_slot(slot, INFINITY, 5));
  EXPECT_FALSE(slot.present);
  // A slot that holds NaN counts as empty: its priority of 3 does not hold off an offer of
  // priority 1.
  slot = {true, std::nan(""), 3};
  EXPECT_TRUE(offer_nmea_slot(slot, 1.0, 1));
  EXPECT_EQ(slot.value, 1.0);
  EXPECT_EQ(slot.priority, 1);
}

TEST(NmeaEpochs, carries_motion_channels_but_never_position) {
  NmeaTimeSample source = new_nmea_time_sample("__rolling_capture__", std::nullopt, "");
  offer_nmea_sentence_values(source, epoch_sentence("RMC", kLat, 45.0));
  offer_nmea_sentence_values(source, epoch_sentence("RMC", kSog, 6.0));
  NmeaTimeSample rolling = new_nmea_time_sample("__rolling__", 7, "x");
  offer_nmea_sentence_values(rolling, epoch_sentence("VTG", kSog, 5.0));
  // The incoming RMC speed of priority 2 replaces the VTG one and brings its priority along. The
  // target keeps its own key and time.
  merge_nmea_motion_channels(rolling, source);
  EXPECT_FALSE(rolling.slots[kLat].present);
  EXPECT_EQ(rolling.slots[kSog].value, 6.0);
  EXPECT_EQ(rolling.slots[kSog].priority, 2);
  EXPECT_EQ(rolling.timestampMs, 7);
  EXPECT_EQ(rolling.key, "__rolling__");
}

NmeaImportState state_with(std::vector<NmeaTimeSample> epochs) {
  NmeaImportState state;
  // Files each epoch under its own key; dating changes the key and must keep the two equal.
  for (auto& e : epochs) state.epochs.emplace(e.key, std::move(e));
  return state;
}

TEST(NmeaEpochs, dates_pending_epochs_and_merges_those_that_meet) {
  // Two spellings of noon give two pending keys but one time: the day starts at 1709251200000,
  // plus 43'200'000. Their filled slots do not overlap, so the merged epoch must hold both values.
  NmeaTimeSample a = new_nmea_time_sample("pending:120000", std::nullopt, "120000");
  a.slots[kLat] = {true, 1.0, 2};
  NmeaTimeSample b = new_nmea_time_sample("pending:120000.000", std::nullopt, "120000.000");
  b.slots[kSog] = {true, 4.0, 1};
  NmeaTimeSample broken = new_nmea_time_sample("pending:??", std::nullopt, "??");
  NmeaImportState state = state_with({a, b, broken});
  state.currentKey = "pending:120000";

  NmeaImportState undated = state;
  assign_nmea_epoch_dates(undated);
  EXPECT_EQ(undated.epochs.size(), 3u);
  EXPECT_TRUE(undated.epochs.contains("pending:120000"));

  state.date = NmeaDate{2024, 3, 1};
  assign_nmea_epoch_dates(state);
  ASSERT_EQ(state.epochs.size(), 2u);
  const auto& dated = state.epochs.at("ts:1709294400000");
  EXPECT_EQ(dated.timestampMs, 1709294400000);
  EXPECT_EQ(dated.key, "ts:1709294400000");
  EXPECT_EQ(dated.slots[kLat].value, 1.0);
  EXPECT_EQ(dated.slots[kSog].value, 4.0);
  // The current key has to follow the renamed epoch, or it would name an entry that is gone.
  EXPECT_EQ(state.currentKey, "ts:1709294400000");
  // A time that cannot be read leaves its epoch pending even when the date is known.
  EXPECT_FALSE(state.epochs.at("pending:??").timestampMs);
}

// The day start saturates at the 64-bit limits, so a date far out still dates its samples (the time of
// day is then added to it).
TEST(NmeaEpochs, dates_far_years_at_the_ends_of_the_range) {
  // The samples are at noon, 43'200'000 ms into the day. 300 million years are about 9.47e18 ms,
  // past the 9.22e18 a signed 64-bit number holds. The upper end stays at the limit after the
  // addition; the lower end moves up by the time of day.
  const struct {
    NmeaDate date;
    std::int64_t expected;
  } cases[] = {
      {{2024, 3, 1}, 1709294400000},
      {{300'000'000, 1, 1}, INT64_MAX},
      {{-300'000'000, 1, 1}, INT64_MIN + 43'200'000},
      {{2'000'000'000, 6, 1}, INT64_MAX},
      {{INT64_MIN, 1, 1}, INT64_MIN + 43'200'000},
  };
  for (const auto& c : cases) {
    NmeaImportState state = state_with({new_nmea_time_sample("pending:120000", std::nullopt, "120000")});
    state.date = c.date;
    assign_nmea_epoch_dates(state);
    ASSERT_EQ(state.epochs.size(), 1u) << c.date.year;
    EXPECT_EQ(state.epochs.begin()->second.timestampMs, c.expected) << c.date.year;
    EXPECT_EQ(nmea_unix_ms(c.date, 43'200'000), c.expected) << c.date.year;
  }
}

TEST(NmeaEpochs, dating_after_midnight_leaves_dated_epochs_alone) {
  // 23:59:59 was dated on 2023-12-31; the log then passes midnight and the reader moves to 2024-01-01.
  constexpr std::int64_t kLastSecondOf2023 = 1704067199000;
  NmeaTimeSample before = new_nmea_time_sample(nmea_dated_key(kLastSecondOf2023), kLastSecondOf2023, "235959");
  NmeaTimeSample after = new_nmea_time_sample("pending:000001", std::nullopt, "000001");
  NmeaImportState state = state_with({before, after});
  state.currentKey = before.key;
  state.date = NmeaDate{2024, 1, 1};
  // If the first epoch were dated again with the new day, 23:59:59 would move to 1704153599000,
  // nearly a day after the sample that follows it.
  assign_nmea_epoch_dates(state);
  ASSERT_EQ(state.epochs.size(), 2u);
  EXPECT_EQ(state.epochs.at("ts:1704067199000").timestampMs, kLastSecondOf2023);
  EXPECT_EQ(state.epochs.at("ts:1704067201000").timestampMs, 1704067201000);
  EXPECT_EQ(state.currentKey, "ts:1704067199000");
  EXPECT_EQ(pending_nmea_row_keys(state.epochs), std::vector<std::string>{});
}

TEST(NmeaEpochs, makes_rows_only_of_dated_epochs_with_a_position) {
  auto epoch_at = [](std::optional<std::int64_t> time, std::optional<double> lat, std::optional<double> lon) {
    NmeaTimeSample e = new_nmea_time_sample("k", time, "");
    if (lat) e.slots[0] = {true, *lat, 1};
    if (lon) e.slots[1] = {true, *lon, 1};
    // The heading is set in every epoch, so a refused row is refused for its time or position
    // alone.
    e.slots[kHeading] = {true, 123.0, 1};
    return e;
  };
  struct Case {
    NmeaTimeSample epoch;
    bool row;
  };
  // Only both coordinates at zero, of either sign, mean no fix; 0 with 0.0001 is a position. The
  // limits 90 and -180 are inside the range.
  const Case cases[] = {
      {epoch_at(1000, 0.0, 0.0), false},     {epoch_at(1000, 0.0, 0.0001), true}, {epoch_at(std::nullopt, 45.0, 6.0), false},
      {epoch_at(1000, 90.0, -180.0), true},  {epoch_at(1000, 90.5, 6.0), false},  {epoch_at(1000, 45.0, std::nullopt), false},
      {epoch_at(1000, -0.0, 0.0), false},
  };
  for (const auto& c : cases) {
    auto row = nmea_epoch_fix_row(c.epoch);
    EXPECT_EQ(row.has_value(), c.row) << c.epoch.slots[0].value << "," << c.epoch.slots[1].value;
    if (row) {
      EXPECT_EQ(row->time, 1000);
      EXPECT_EQ(row->channels[kHeading - 2], 123.0);
      EXPECT_FALSE(row->channels[0]);
    }
  }
}

// Every RMC of a real Lake Geneva log reads to a position on the lake and a time of day.
TEST(NmeaFields, reads_real_rmc_sentences) {
  const auto path = test::testdata_dir() / "nmea0183" / "anemomind_Irene_2008-05-28_regate_IreneLog.txt";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data absent: " << path;
  const std::vector<std::uint8_t> bytes = test::read_file(path);
  const std::string text(bytes.begin(), bytes.end());
  std::size_t fixes = 0;
  for (std::string_view line : split_text_lines(text)) {
    if (!line.starts_with("$IIRMC")) continue;
    // Cuts off the checksum, which would otherwise stick to the last field; a line without a star
    // stays whole, since find then gives npos.
    line = line.substr(0, line.find('*'));
    const std::vector<std::string> f = split_csv_line(line);
    ASSERT_GE(f.size(), 10u) << line;
    EXPECT_TRUE(parse_nmea_time_of_day_ms(f[1])) << line;
    // Only status A marks a valid fix. The time is checked before this because it must be readable
    // on the other lines too.
    if (f[2] != "A") continue;
    auto lat = parse_nmea_degrees_minutes(f[3], f[4]);
    auto lon = parse_nmea_degrees_minutes(f[5], f[6]);
    ASSERT_TRUE(lat && lon) << line;
    EXPECT_NEAR(*lat, 46.4, 0.3) << line;
    EXPECT_NEAR(*lon, 6.5, 0.6) << line;
    EXPECT_TRUE(parse_nmea_speed_knots(f[7], "N")) << line;
    ++fixes;
  }
  // Keeps the test from passing on a file where no line matched.
  EXPECT_GT(fixes, 100u);
}

}  // namespace
}  // namespace bw::core

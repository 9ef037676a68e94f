// Gains, header aliases, NMEA sample merging and SailGP source metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/imports/column_ops.h"
#include "brightwake/core/imports/csv/sailgp_source_metadata.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// The gain depends on the target as well as the source name. "Speed" from sailmon-csv is scaled
// when it feeds sog but stays at 1 for cog, and "TWS m/s" stays at 1 when it lands in twd.
TEST(ColumnGains, speed_unit_gain_by_source_name_and_provider) {
  struct Case {
    const char* provider;
    const char* source;
    const char* target;
    float expected;
  };
  // Metres per second to knots, 3600 / 1852. The loop compares floats exactly, so this literal has
  // to round to the same float as the gain the function returns.
  const float knots = 1.9438444f;
  const Case cases[] = {
      {"sailmon-csv", "Speed", "sog", knots},  {"sailmon-csv", "Speed", "cog", 1.0f},
      {"njord-csv", "SOG m/s", "sog", knots},  {"airmar-csv", "TWS", "tws", 1.0f},
      {"airmar-csv", "AWS", "aws_kn", knots},  {"njord-csv", "BSP", "bsp", 1.0f},
      {"njord-csv", "TWS m/s", "twd", 1.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(speed_unit_gain(c.provider, c.source, c.target), c.expected) << c.source;
}

// Keys of the gain map are in cleaned form and the column name is cleaned before the lookup, so
// "Boat Speed" finds boat_speed. A miss or an empty map gives 1, which leaves values unchanged
// when multiplied.
TEST(ColumnGains, gain_by_cleaned_column_name) {
  EXPECT_EQ(gain_for_column_key({}, "BSP"), 1.0f);
  const std::map<std::string, float> gains = {{"boat_speed", 1.1f}};
  EXPECT_EQ(gain_for_column_key(gains, "Boat Speed"), 1.1f);
  EXPECT_EQ(gain_for_column_key(gains, "TWS"), 1.0f);
}

TEST(HeaderAliases, canonical_header_alias_maps_cleaned_names) {
  // Cleaning comes before the alias lookup, so spacing matters: "ISODateTimeUTC" is an alias of
  // timestamp, while "ISO DateTime UTC" becomes iso_datetime_utc, has no alias and is returned in
  // its cleaned form.
  const std::pair<std::string, std::string> cases[] = {
      {"Lat", "latitude"},           {"ISODateTimeUTC", "timestamp"}, {"ISO DateTime UTC", "iso_datetime_utc"},
      {"Roll", "heel"},              {"Heading", "cog"},              {"Latitude (deg)", "latitude_deg"},
      {"BSP", "sog"},                {"lon", "longitude"},
  };
  for (const auto& [cell, key] : cases) EXPECT_EQ(canonical_header_alias(cell), key) << cell;
  const std::vector<std::string> headers = {"boat_x", "Boat_Y", "boat_y", "boat_y"};
  // Index 2 shows two rules at once: "Boat_Y" at index 1 is passed over because case counts, and
  // the first of the two equal names wins.
  EXPECT_EQ(find_boat_y_column(headers), 2u);
  EXPECT_FALSE(find_boat_y_column(std::vector<std::string>{"boat.y"}));
}

TEST(NmeaSamples, merge_keeps_higher_priority_finite_values) {
  // Fills the heading slot alone, in the order present, value, priority.
  auto sample = [](double value, std::int32_t priority, bool present = true) {
    NmeaTimeSample s;
    s.slot(NmeaSlot::heading) = {present, value, priority};
    return s;
  };
  struct Case {
    NmeaTimeSample stored;
    NmeaTimeSample incoming;
    double expected;
  };
  // A higher stored priority holds (2 against 1 keeps 10) and a tie goes to the incoming value (1
  // against 1 gives 20). Priority counts only between present, finite values: a stored NAN at 3
  // yields to priority 0, and an absent slot at 9 yields to -1.
  const Case cases[] = {
      {sample(10, 2), sample(20, 1), 10},       {sample(10, 1), sample(20, 1), 20},
      {sample(NAN, 3), sample(20, 0), 20},      {sample(10, 0), sample(NAN, 5), 10},
      {sample(10, 0), sample(20, 5, false), 10}, {sample(0, 9, false), sample(20, -1), 20},
  };
  for (const Case& c : cases) {
    NmeaTimeSample stored = c.stored;
    merge_nmea_time_sample(stored, c.incoming);
    EXPECT_EQ(stored.slot(NmeaSlot::heading).value, c.expected);
  }
  NmeaTimeSample stored;
  stored.key = "k1";
  NmeaTimeSample incoming;
  incoming.key = "k2";
  incoming.timestampMs = 5;
  incoming.timeText = "120000";
  merge_nmea_time_sample(stored, incoming);
  EXPECT_EQ(stored.timestampMs, 5);
  EXPECT_EQ(stored.timeText, "120000");
  EXPECT_EQ(stored.key, "k1");
  // Time fields follow no priority: the first merge filled them because they were unset, and this
  // later one must not replace 5 or "120000".
  incoming.timestampMs = 9;
  incoming.timeText = "130000";
  merge_nmea_time_sample(stored, incoming);
  EXPECT_EQ(stored.timestampMs, 5);
  EXPECT_EQ(stored.timeText, "120000");
}

TEST(SailGpSourceMetadata, frequency_from_file_name) {
  // The digits must touch "hz": a space between them gives null. Zero and 4294967296, one past the
  // 32-bit unsigned range, also give null, a leading "+" or zeros are dropped, and "5hz" beats
  // "1s" in the same name.
  const std::pair<std::string, json::Value> cases[] = {
      {"race_1s.csv", json::Value("1HZ")}, {"GBR-10Hz-2024.csv", json::Value("10HZ")}, {"data_0hz.csv", json::Value()},
      {"data_10 hz.csv", json::Value()},   {"1s", json::Value("1HZ")},                 {"x_25hz", json::Value("25HZ")},
      {"x_hz", json::Value()},             {"x_+hz", json::Value()},                   {"x_5hz_1s", json::Value("5HZ")},
      {"x_010hz", json::Value("10HZ")},    {"x_+4hz", json::Value("4HZ")},             {"x_4294967296hz", json::Value()},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(sailgp_frequency_from_file_name(name), expected) << name;
}

TEST(SailGpSourceMetadata, first_non_empty_value_of_each_column) {
  // Each column is searched on its own, so configId is C1 from the first row while the team comes
  // from the last. "unknown" counts as the first value of md4_sel_db_unk, so the result is null
  // even though 7.0 follows.
  const std::vector<std::string_view> lines = {
      "# preamble",
      "time,boat,config_id,wing_config_unk,md4_sel_db_unk,md4_sel_rud_unk,polar_selection_unk,venue",
      "1,,C1, 3.5 ,unknown,-2.5,1e1,\"Bermuda, GS\"",
      "",
      "2,,C2,9,7.0,1",
      "3,,,,,",
      "4,,,,,",
      "5,GBR,,,,",
  };
  const std::vector<std::string> names = {"time", "boat", "config_id", "wing_config_unk", "md4_sel_db_unk",
                                          "md4_sel_rud_unk", "polar_selection_unk", "venue"};
  // The 1 is the index of the header line, after the preamble. Halves round away from zero in the
  // expected text: 3.5 gives 4 and -2.5 gives -3.
  json::Value meta = build_sailgp_source_metadata(lines, 1, names, "GBR_10hz.csv");
  EXPECT_EQ(json::to_compact(meta),
            "{\"sailGpBoardSelectionNumber\":null,\"sailGpBoatColumnPresent\":true,\"sailGpConfigId\":\"C1\","
            "\"sailGpPerformancePolarId\":null,\"sailGpRudderSelectionNumber\":-3,\"sailGpSourceMeta\":{"
            "\"boardSelectionNumber\":null,\"configId\":\"C1\",\"frequency\":\"10HZ\",\"performancePolarId\":null,"
            "\"polarSelectionNumber\":10,\"rudderSelectionNumber\":-3,\"sessionId\":null,\"sessionType\":null,"
            "\"team\":\"GBR\",\"venue\":\"Bermuda, GS\",\"wingConfigNumber\":4},\"sailGpWingConfigNumber\":4}");

  const std::vector<std::string_view> header_only = {"Boat,venue"};
  json::Value none = build_sailgp_source_metadata(header_only, 0, std::vector<std::string>{"Boat", "venue"}, "x.csv");
  EXPECT_FALSE(none.find("sailGpBoatColumnPresent")->as_bool());
  for (const auto& [key, value] : none.find("sailGpSourceMeta")->as_object()) EXPECT_TRUE(value.is_null()) << key;
}

}  // namespace
}  // namespace bw::core

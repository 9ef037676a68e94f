// Speed units: reading requested units, conversion factors and km/h metric keys.
#include "brightwake/core/metrics/speed_units.h"

#include <gtest/gtest.h>

namespace bw::core {
namespace {

// Letter case and surrounding whitespace, even the no-break and em spaces of the last row, are
// ignored, but inner separators are not forgiven: "km h" and "km-h" give no unit here.
TEST(SpeedUnits, reads_requested_units_strictly) {
  struct Case {
    const char* text;
    std::optional<std::string_view> unit;
  } cases[] = {
      {" Knots ", "kn"}, {"KT", "kn"},  {"kts", "kn"},   {"KM/H", "kmh"},      {"kph", "kmh"},
      {"M/S", "ms"},     {"mps", "ms"}, {"km h", std::nullopt}, {"k/h", std::nullopt}, {"mph", std::nullopt},
      {"", std::nullopt}, {"   ", std::nullopt}, {"km-h", std::nullopt}, {"\u00a0kn\u2003", "kn"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_speed_unit(c.text), c.unit) << c.text;
  EXPECT_EQ(default_speed_unit(), "kn");
  EXPECT_EQ(speed_unit_label("kmh"), "km/h");
  EXPECT_EQ(speed_unit_label("ms"), "m/s");
  EXPECT_EQ(speed_unit_label("kn"), "kn");
}

// The source side reads more loosely than the requested side: "KM-H" and "k m h" count as km/h
// here. An unknown source such as "deg" gives no factor at all, while an unknown request still
// gets one.
TEST(SpeedUnits, converts_through_knots) {
  struct Case {
    const char* source;
    const char* requested;
    std::optional<double> factor;
  } cases[] = {
      {"km/h", "kn", 0.5399568034557235},
      {"kn", "kmh", 1.852},
      {"m_s", "ms", 1.0},    // 1.9438461717893492 x 0.514444 is exactly 1 in doubles
      {"kph", "kmh", 1.0},
      {"KM-H", "kn", 0.5399568034557235},
      {"k m h", "kn", 0.5399568034557235},
      {"kn", "furlongs", 1.0},  // a requested unit that is no speed falls back to knots
      {"Knots", "KMH", 1.852},
      {"kn", "ms", 0.514444},
      {"deg", "kn", std::nullopt},
      {"", "kn", std::nullopt},
  };
  // The doubles are compared without tolerance, so regrouping the multiplication can fail a row.
  for (const auto& c : cases) EXPECT_EQ(speed_unit_factor(c.source, c.requested), c.factor) << c.source;
}

// The unit marker has to close the key, though a numeric suffix may follow it, as in
// "TWS_SGP_KM_H_1"; at the front, as in "kmh_max", it does not count.
TEST(SpeedUnits, recognises_keys_stored_in_kmh) {
  struct Case {
    const char* key;
    bool kmh;
  } cases[] = {{"TWS_SGP_KM_H_1", true}, {"boat_speed_km_h", true}, {"speedkmh", true}, {"kmh_max", false},
               {"km", false},             {"", false},               {" sog_km_h ", true}};
  for (const auto& c : cases) EXPECT_EQ(is_kmh_metric_key(c.key), c.kmh) << c.key;
}

}  // namespace
}  // namespace bw::core

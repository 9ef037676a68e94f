// Table columns: request key texts, synthetic columns, cell texts and comparison modes.
#include "brightwake/core/windows/table/table_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/windows/race/race_window_helpers.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

// Sets just the three fields the cell text cases vary. Label, units and the rest keep their
// defaults, so an expected text rests on key, point mode and digits alone.
TableWindowColumn column(std::string key, std::string point_mode, std::uint8_t digits = 0) {
  TableWindowColumn c;
  c.key = std::move(key);
  c.point_mode = std::move(point_mode);
  c.digits = digits;
  return c;
}

TEST(TableColumns, request_key_texts_normalise_with_synthetic_aliases) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  !NetRank \t", "!NetRank"}, {"!UpDist", "!Progress"}, {"!progress", "!Progress"}, {"!TIME", "!Time"},
      {"!startrank", "!StartRank"},  {"SOG", "sog"},           {"!Speed", "speed"},        {"   ", ""},
  };
  // Blanks around the text are trimmed and case is ignored. A known synthetic name comes back in
  // its one canonical spelling, with "!UpDist" folded into "!Progress". An unknown one such as
  // "!Speed" loses its mark and becomes the plain key "speed", and blanks alone give an empty key.
  for (const Case& c : cases) EXPECT_EQ(normalize_table_metric_key(c.text), c.expected) << c.text;
}

TEST(TableColumns, units_of_a_defined_key_in_the_table_and_the_race_window) {
  // The table keeps km/h keys as stored and shows vmg as knots; the race window reads every row's
  // units alone.
  ResidentSession session = testing::load_session({testing::session_log("a", 1)});
  session.value_registry =
      testing::registry_with_units({{"vmg", "deg"}, {"sog", ""}, {"tws_sgp_km_h_1", "km/h"}, {"aws", "m/s"}});
  const struct {
    const char* key;
    const char* speed_unit;
    const char* table;
    const char* race;
  } cases[] = {
      {"vmg", "kmh", "km/h", "deg"},
      {"sog", "ms", "", ""},
      {"tws_sgp_km_h_1", "ms", "km/h", "m/s"},
      {"aws", "kmh", "km/h", "km/h"},
      {"aws", "mph", "kn", "kn"},
  };
  // The stored units decide whether the speed unit applies at all: a key stored without units
  // stays without them. For "vmg" stored as "deg", the table still treats it as a speed and
  // answers "km/h", while the race window leaves "deg". A speed unit of "mph" falls back to knots
  // in both.
  for (const auto& c : cases) {
    EXPECT_EQ(metric_table_column(session, c.key, c.speed_unit).units, c.table) << c.key << " " << c.speed_unit;
    EXPECT_EQ(race_window_column_for_key(session, c.key, c.speed_unit).units, c.race) << c.key << " " << c.speed_unit;
  }
}

TEST(TableColumns, synthetic_keys_have_built_in_columns) {
  const auto progress = synthetic_table_column("!Progress");
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->label, "VMG Progress");
  EXPECT_EQ(progress->abbreviation, "VMG Progress");
  EXPECT_EQ(progress->point_mode, "integer");
  EXPECT_TRUE(progress->supports_port_starboard_split);
  const auto net = synthetic_table_column("!NetRank");
  ASSERT_TRUE(net);
  EXPECT_EQ(net->point_mode, "signed_integer");
  EXPECT_FALSE(net->supports_port_starboard_split);
  EXPECT_EQ(net->units, "");
  EXPECT_EQ(net->digits, 0);
  // The lookup takes the canonical spelling only, so a request key has to pass through
  // normalize_table_metric_key first, which turns "!TIME" into "!Time".
  EXPECT_FALSE(synthetic_table_column("!time"));
  EXPECT_FALSE(synthetic_table_column("vmg"));
}

TEST(TableColumns, cell_text_follows_point_mode_then_key_then_digits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> value;
    TableWindowColumn column;
    std::string expected;
  } cases[] = {
      {std::nullopt, column("sog", ""), "-"},
      {nan, column("sog", ""), "-"},
      {2e38, column("sog", ""), "-"},
      {-0.4, column("x", " Rank "), "1"},
      {3.5, column("x", "rank"), "4"},
      {2.5, column("x", "signed_integer"), "+3"},
      {-2, column("x", "signed_integer"), "-2"},
      {0, column("x", "signed_integer"), "0"},
      {-2.5, column("x", "integer"), "-2"},
      {59999, column("x", "duration_ms"), format_duration_clock_label(59)},
      {-5, column("x", "duration_ms"), format_duration_clock_label(0)},
      {3725000, column("x", "DURATION_MS"), format_duration_clock_label(3725)},
      {12.345, column("dtl", ""), "12.3"},
      {1.234, column("TTL", "", 5), "1.23"},
      {-7.5, column("swd", "", 3), "-7"},
      {0.2, column("rank", ""), "1"},
      {250.37, column("bsp", "", 2), "250"},
      {99.37, column("bsp", "", 2), "99.37"},
      {1.5, column("bsp", "", 12), "1.50000000"},
      {-12.5, column("twa", "windward", 1), "12.5W"},
      {0, column("twa", "WWLW", 1), "0.0W"},
      {0.1, column("twa", "windward", 1), "0.1L"},
      {-3.25, column("heel", "absolute", 2), "3.25"},
  };
  // Missing, NaN and huge values such as 2e38 give a dash. Halves round upwards, so 2.5 gives "+3"
  // but -2.5 gives "-2"; ranks never fall below 1, and durations drop part seconds and stop at
  // zero. Without a point mode, some keys override the digits: "dtl" shows one decimal, "TTL" two,
  // "swd" none. For "bsp", 250.37 loses its decimals where 99.37 keeps them, and 12 digits are cut
  // to 8. Windward modes drop the sign and append W for zero or below, L above.
  for (const Case& c : cases) {
    // The -1 appears only in the failure message, in place of a missing value.
    EXPECT_EQ(format_table_value(c.value, c.column), c.expected)
        << c.column.key << " " << c.column.point_mode << " " << (c.value ? *c.value : -1);
  }
}

TEST(TableColumns, comparison_mode_follows_the_definition_and_the_fleet_flags) {
  ResidentSession session;
  auto registry = std::make_shared<ValueRegistry>();
  // Reads the index from the row count before the push, so key_index points at the row about to be
  // added. The key is copied into the definition because the index needs it again.
  const auto define = [&](std::string key, std::string compare_mode) {
    ValueDefinition d;
    d.key = key;
    d.compare_mode = std::move(compare_mode);
    registry->key_index[key] = registry->rows.size();
    registry->rows.push_back(std::move(d));
  };
  define("heel", "LowerUpwind");
  define("cte", "lower_is_better");
  define("bsp", "");
  session.value_registry = registry;

  struct Case {
    const char* key;
    bool kind_minus_one_majority;
    bool same_leg_spread;
    std::string_view expected;
  } cases[] = {
      {"!Time", false, false, "lower"},      {"!Mans", true, true, "lower"},      {"!EndRank", false, false, "lower"},
      {"!NetRank", false, false, "higher"},  {"!Progress", false, false, "higher"}, {"!Progress", false, true, "lower"},
      {"heel", false, false, "lower"},        {"heel", true, false, "higher"},      {"cte", true, false, "lower"},
      {"bsp", false, false, "higher"},        {"unknown", false, false, "higher"}, {"!Dist", false, false, "higher"},
  };
  // "LowerUpwind" ranks lower as better until the minus-one majority flag is set, then higher.
  // "lower_is_better" ignores that flag. "!Progress" turns from higher to lower when the same-leg
  // spread flag is set. Keys with an empty mode, no definition or no rule of their own, such as
  // "!Dist", fall back to higher.
  for (const Case& c : cases) {
    EXPECT_EQ(comparison_mode_of_column(session, c.key, c.kind_minus_one_majority, c.same_leg_spread), c.expected)
        << c.key << " " << c.kind_minus_one_majority << c.same_leg_spread;
  }
}

}  // namespace
}  // namespace bw::core

// Special table columns answered from race values, and the race results a request needs.
#include "brightwake/core/windows/table/table_special_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/numeric/civil_time.h"

namespace bw::core {
namespace {

// Keys are matched exactly, so "!time" is no special column although "!Time" is; callers must pass
// the normalised spelling. A special key whose value is unset still counts as special and gives an
// empty optional, which differs from NotSpecialColumn.
TEST(TableSpecialColumns, keys_answer_from_race_values) {
  RaceTableSpecialValues v;
  v.net_rank = 3;
  v.vmg = 5.5;
  EXPECT_EQ(std::get<std::optional<double>>(table_special_column_value(v, "!NetRank")), 3.0);
  EXPECT_EQ(std::get<std::optional<double>>(table_special_column_value(v, "vmg")), 5.5);
  EXPECT_FALSE(std::get<std::optional<double>>(table_special_column_value(v, "!Mans")));
  EXPECT_TRUE(std::holds_alternative<NotSpecialColumn>(table_special_column_value(v, "!time")));
  EXPECT_TRUE(std::holds_alternative<NotSpecialColumn>(table_special_column_value(v, "sog")));

  // The flags stand for time, distance, maneuvers, rank and progress, in that order. Ordinary keys
  // such as "sog" set none.
  const std::vector<std::string> ranks_only = {"!NetRank", "sog"};
  EXPECT_EQ(requested_special_columns(ranks_only, false), (SpecialColumnRequest{false, false, false, true, false}));
  const std::vector<std::string> all = {"!Time", "!Dist", "!Mans", "!Progress", "vmg"};
  EXPECT_EQ(requested_special_columns(all, true), (SpecialColumnRequest{true, true, true, false, true}));
}

TEST(TableSpecialColumns, calendar_dates_from_day_counts) {
  // Day 59 is 1 March because 1970 is no leap year (31 + 28 days). The negative counts check that
  // days before 1970 round down to the right date.
  struct Case {
    std::int64_t days;
    CivilDate date;
  } cases[] = {{0, {1970, 1, 1}},   {-1, {1969, 12, 31}},    {59, {1970, 3, 1}},
               {11016, {2000, 2, 29}}, {-719468, {0, 3, 1}}};
  for (const Case& c : cases) EXPECT_EQ(civil_date_from_days(c.days), c.date) << c.days;
}

}  // namespace
}  // namespace bw::core

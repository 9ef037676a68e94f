/*
 * Sets race types and SailGP flags on the logs of a loaded session and checks which of them are
 * chosen for comparison and under which mode.
 */
#include "brightwake/core/session/cross_log_group.h"

#include <gtest/gtest.h>

#include "session_fixtures.h"

namespace bw::core {
namespace {

struct Kind {
  std::string race_type;
  bool sailgp = false;
};

CrossLogGroup group_of(const std::vector<Kind>& kinds) {
  std::vector<std::string> logs;
  for (std::size_t i = 0; i < kinds.size(); ++i) logs.push_back(testing::session_log("log" + std::to_string(i), 2));
  ResidentSession session = testing::load_session(logs);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // Handles come from log_order, so kinds[i] must land on the log named "log" plus i for the
    // expected ids to hold.
    ResidentLog* log = session.mutable_log_for_handle(session.log_order[i]);
    log->metadata.race_type = kinds[i].race_type;
    log->metadata.is_sail_gp_csv = kinds[i].sailgp;
  }
  return crosslog_comparison_scope(session);
}

TEST(CrossLogGroup, compares_within_one_group_of_two_or_more) {
  struct Case {
    std::vector<Kind> kinds;
    CrossLogGroup expected;
  };
  // Non-race logs win: one blank type beside two fleet logs gives none, two non-race logs beside
  // three fleet logs give non_race.
  const Case cases[] = {
      {{{"fleet"}, {"match"}, {"fleet"}}, {"race", {"log0", "log1", "log2"}}},
      {{{"fleet"}, {"fleet"}, {""}}, {"none", {}}},
      {{{"fleet"}, {" None "}, {"fleet"}, {""}, {"fleet"}}, {"non_race", {"log1", "log3"}}},
      {{{"fleet", true}, {"fleet"}}, {"none", {}}},
      {{{"fleet", true}, {"NONE"}}, {"non_race", {"log0", "log1"}}},
      {{{""}}, {"none", {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(group_of(c.kinds), c.expected) << c.expected.mode;
}

}  // namespace
}  // namespace bw::core

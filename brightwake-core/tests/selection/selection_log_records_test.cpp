// The open logs' value keys, the per-log selection request records and the polar filter entry keys.
#include "brightwake/core/selection/selection_log_records.h"

#include <gtest/gtest.h>

#include "../session/session_fixtures.h"
#include "brightwake/core/legs/open_log_value_keys.h"
#include "brightwake/json/value.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

FixtureColumn fixture_column(std::string key, std::string kind) {
  return FixtureColumn{std::move(key), std::move(kind), "f32", {1, 2}, {}};
}

// Keys come back lowercased with spaces turned into underscores, so "Heel Deg" gives heel_deg. A
// name ending in windward or legwise after a separator is dropped, whether written sog_windward or
// "vmg legwise"; a bare legwise has no base name in front of it and stays.
TEST(OpenLogValueKeys, lists_non_core_keys_without_wind_relative_variants) {
  EXPECT_TRUE(open_log_value_keys(load_session({})).empty());
  ResidentSession session =
      load_session({session_log("a", 2,
                                {fixture_column("SOG", "value"), fixture_column("sog_windward", "value"),
                                 fixture_column("Heel Deg", "value"), fixture_column("sog_legwise", "derived"),
                                 fixture_column("vmg legwise", "derived"), fixture_column("legwise", "derived"),
                                 fixture_column("twa", "derived")}),
                    session_log("b", 2, {fixture_column("twa", "derived")})});
  // The list is not de-duplicated across logs: twa is in both a and b and so appears twice.
  // Sorting keeps the test independent of the list's order.
  std::vector<std::string> keys = open_log_value_keys(session);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"heel_deg", "legwise", "sog", "twa", "twa"}));
}

TEST(SelectionLogRecords, carry_the_logs_current_values_and_tack_and_gybe_windows) {
  ResidentSession session = load_session({session_log("a", 4), session_log("b", 3)});
  EXPECT_FALSE(selection_request_log_for_handle(session, 99).has_value());
  const std::uint64_t a = session.log_order[0];
  ResidentLog* log = session.mutable_log_for_handle(a);
  // A team name of blanks counts as none, so the boat key below falls back to the log id.
  log->metadata.team_name = "  ";
  log->revisions.derived_revision = 5;
  // Two of these six events become windows. The type must be exactly tack or gybe, so "Tack"
  // fails, and both times must be numbers, so the end "2" fails. An end before its start, 5 to 3,
  // still passes, and the event is kept whole with its extra member.
  auto events = json::parse(R"({"events":[
      {"type":"tack","maneuverStartTs":1,"maneuverEndTs":2},
      {"type":"Tack","maneuverStartTs":1,"maneuverEndTs":2},
      {"type":"bearaway","maneuverStartTs":1,"maneuverEndTs":2},
      {"maneuverStartTs":1,"maneuverEndTs":2},
      {"type":"tack","maneuverStartTs":1,"maneuverEndTs":"2"},
      {"type":"gybe","maneuverStartTs":5,"maneuverEndTs":3,"extra":true}]})");
  ASSERT_TRUE(events.ok());
  log->maneuver_data = std::make_shared<const json::Value>(std::move(events).value());

  const std::optional<SelectionRequestLog> r = selection_request_log_for_handle(session, a);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->log_id, "a");
  EXPECT_EQ(r->boat_key, "a");
  EXPECT_EQ(r->length, 4u);
  EXPECT_EQ(r->derived_revision, 5u);
  EXPECT_EQ(r->active_leg_key, "leg");
  EXPECT_EQ(r->active_leg_kind_key, "leg_kind");
  ASSERT_EQ(r->maneuver_windows.size(), 2u);
  EXPECT_EQ(json::to_compact(r->maneuver_windows[1]), R"({"extra":true,"maneuverEndTs":3,"maneuverStartTs":5,"type":"gybe"})");

  // Trimming only decides whether a name is blank; any other name becomes the boat key with its
  // spaces kept.
  session.mutable_log_for_handle(session.log_order[1])->metadata.team_name = " Bravo ";
  const std::optional<SelectionRequestLog> b = selection_request_log_for_handle(session, session.log_order[1]);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->boat_key, " Bravo ");
  EXPECT_TRUE(b->maneuver_windows.empty());

  // logs.size() is one past the last log, so this handle is in the index but leads nowhere. It
  // must give no record, like the unknown handle 99 above.
  session.handle_index[77] = session.logs.size();
  EXPECT_FALSE(selection_request_log_for_handle(session, 77).has_value());
}

TEST(PolarFilterEntryKey, names_each_normalised_entry) {
  auto entry = [](std::string type, std::optional<std::string> mode) {
    PolarFilterEntry e;
    e.type = std::move(type);
    e.mode = std::move(mode);
    return e;
  };
  PolarFilterEntry sog = entry(" SOG ", "Below");
  sog.threshold_kn = 12.5;
  EXPECT_EQ(polar_filter_entry_key(sog), "sog:below:12.5");
  // Without a mode the key says above, and the angle threshold enters by its size, so -40 gives
  // 40.
  PolarFilterEntry atw = entry("atw", std::nullopt);
  atw.threshold_abs_deg = -40;
  EXPECT_EQ(polar_filter_entry_key(atw), "atw:above:40");
  PolarFilterEntry vmg = entry("vmg", "strict-below");
  vmg.threshold_kn = 1e21;
  EXPECT_EQ(polar_filter_entry_key(vmg), "vmg:strict_below:1000000000000000000000");
  PolarFilterEntry circle = entry("circle", "below");
  // The radius is held between 0.2 and 30, so 50 gives 30 here and 0.1 gives 0.2 below. The mode
  // takes no part in a circle's key.
  circle.radius_kn = 50;
  circle.center_abs_atw_deg = -35;
  circle.center_sog_kn = 14;
  EXPECT_EQ(polar_filter_entry_key(circle), "circle:30:35:14");
  circle.radius_kn = 0.1;
  EXPECT_EQ(polar_filter_entry_key(circle), "circle:0.2:35:14");
  // A missing threshold leaves the entry without a key, and so does an unknown type even when it
  // has a threshold.
  EXPECT_FALSE(polar_filter_entry_key(entry("sog", "below")).has_value());
  PolarFilterEntry unknown = entry("speed", std::nullopt);
  unknown.threshold_kn = 3;
  EXPECT_FALSE(polar_filter_entry_key(unknown).has_value());
}

}  // namespace
}  // namespace bw::core

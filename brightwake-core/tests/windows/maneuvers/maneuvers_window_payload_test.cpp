/*
 * Builds the whole maneuvers window payload from small sessions and checks its rows, counts, type
 * options and refusals. Logs are loaded first and their maneuver data is then set by hand as
 * parsed JSON, so no detection runs. The builder takes the session and a request and gives back
 * either the payload or the list of diagnostics, which is why the tests assert the result before
 * reading it. Counts of events in the data and counts of listed rows are kept apart, and several
 * tests depend on the difference.
 */
#include "brightwake/core/windows/maneuvers/maneuvers_window_payload.h"

#include <gtest/gtest.h>

#include "session/session_fixtures.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::parse_json;

// A valid request to start from. The id " Tack " is padded and capitalised on purpose, so the
// tests that use it also cover the cleaning of allowed ids.
ManeuversWindowRequest window_request() {
  ManeuversWindowRequest r;
  r.contract_name = "BrightwakeManeuversWindowRequest";
  r.contract_version = 1;
  r.allowed_type_ids = {" Tack ", "gybe"};
  r.allowed_type_prefixes = {"moment:"};
  return r;
}

// Two logs of 20 rows (ts = 1000 × row) carrying the given datasets.
ResidentSession session_with(const std::vector<std::string>& datasets, std::uint64_t length = 20) {
  std::vector<std::string> logs;
  for (std::size_t i = 0; i < datasets.size(); ++i) logs.push_back(testing::session_log("log" + std::to_string(i), length));
  ResidentSession session = testing::load_session(logs);
  for (std::size_t i = 0; i < datasets.size(); ++i) {
    // The log is reached through its handle in load order, so dataset i belongs to the log named
    // with the same number.
    ResidentLog* log = session.mutable_log_for_handle(session.log_order[i]);
    log->maneuver_data = std::make_shared<const json::Value>(parse_json(datasets[i]));
    log->metadata.team_name = i == 0 ? "Alpha" : "Bravo";
    // The boat number set at load is dropped, so that the two teams are not left sharing one.
    log->metadata.boat_number.reset();
  }
  return session;
}

std::vector<std::string> event_ids(const BrightwakeManeuversWindowPayload& p) {
  std::vector<std::string> out;
  for (const auto& r : p.detail_rows) out.push_back(r.event_id);
  return out;
}

TEST(ManeuversWindow, a_bad_request_fails_with_every_check_in_order) {
  ManeuversWindowRequest r = window_request();
  r.contract_name = "Other";
  r.contract_version = 2;
  r.fleet_role_scope.contract_name = "Wrong";
  // The prefix moment: is still in the request, yet the allowed types are reported: prefixes do
  // not make up for an empty id list.
  r.allowed_type_ids.clear();
  const auto refused = build_maneuvers_window_payload(session_with({}), r);
  ASSERT_FALSE(refused);
  std::vector<std::string> codes;
  for (const auto& d : refused.error()) codes.push_back(d.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"maneuvers_window_request_contract_name",
                                             "maneuvers_window_request_contract_version",
                                             "maneuvers_window_fleet_role_scope", "maneuvers_window_allowed_types"}));
  EXPECT_EQ(refused.error()[0].message, "Expected BrightwakeManeuversWindowRequest, got Other");
  EXPECT_EQ(refused.error()[1].message, "Expected Maneuvers request version 1, got 2");
}

TEST(ManeuversWindow, lists_the_active_type_by_index_or_time_with_types_and_counts) {
  // The first log has four tacks with different troubles: an index of -1, a usable index, a null
  // time and an index of 3.5. Its gybe entry is not a list, and moment:gust brings its own
  // presentation. The second log adds one ordinary tack.
  const ResidentSession session = session_with({
      R"({"eventsByType":{"tack":[)"
      R"({"eventTs":3000.5,"sourceIndex":-1,"fromTack":"P","toTack":"S","values":{"sog":5}},)"
      R"({"eventTs":9000,"sourceIndex":12,"values":{"sog":7}},)"
      R"({"eventTs":null,"htwTs":4000,"values":{"sog":1}},)"
      R"({"eventTs":5000,"sourceIndex":3.5,"values":{"heelMax":2,"sog":6}}],)"
      R"("moment:gust":[{"eventTs":1000}],"gybe":"not a list"},)"
      R"("typeSpecs":{"moment:gust":{"type":"moment:gust","family":"special_moment","label":"Gusts",)"
      R"("shortLabel":"Gust","defaultGraphValues":[],"defaultWindowSec":{"start":-1,"end":1,"focusStart":0,"focusEnd":0},)"
      R"("listColumnOrder":["time","boat"],"supportsTypicalTrack":false,"supportsSameSideMirror":false}}})",
      R"({"eventsByType":{"tack":[{"eventTs":2000,"values":{"sog":3}}]}})",
  });
  ManeuversWindowRequest r = window_request();
  r.active_type = "TACK";
  r.sort_key = " sog ";
  r.sort_direction = "DESC";
  r.speed_unit = " KM/H ";
  // Ids carry the time rounded to a whole number, so the event at 3000.5 is selected as log0|3001.
  r.selected_event_ids = {"log0|3001", "log1|2000"};
  auto built = build_maneuvers_window_payload(session, r);
  ASSERT_TRUE(built) << built.error()[0].message;
  const BrightwakeManeuversWindowPayload& p = *built;
  EXPECT_EQ(p.active_type, "tack");
  EXPECT_EQ(p.active_type_presentation.label, "Tacks");
  // All five tacks in the data are counted, including the one with a null time that gets no row;
  // the visible count below is 4.
  EXPECT_EQ(p.total_count, 5u);
  // 9000 with index 12 is listed by its index; the null eventTs is skipped.
  EXPECT_EQ(event_ids(p), (std::vector<std::string>{"log0|9000", "log0|5000", "log0|3001", "log1|2000"}));
  EXPECT_EQ(p.detail_rows[0].source_index, 12u);
  // The index 3.5 is not a whole number, so this row is placed by its time and reports no source
  // index. The same goes for -1.
  EXPECT_FALSE(p.detail_rows[1].source_index);
  EXPECT_EQ(p.detail_rows[2].team_name, "Alpha");
  EXPECT_EQ(p.sort_key, "sog");
  EXPECT_EQ(p.sort_direction, "desc");
  EXPECT_EQ(p.speed_unit, "kmh");
  EXPECT_EQ(p.visible_count, 4u);
  EXPECT_EQ(p.selected_count, 2u);
  EXPECT_EQ(p.boat_count, 2u);
  EXPECT_EQ(p.empty_reason, "");
  ASSERT_EQ(p.overall_rows.size(), 2u);
  // Each log has one selected row, so the count is 1 although log0 has three rows listed.
  EXPECT_EQ(p.overall_rows[0].count, 1u);

  std::vector<std::string> option_types;
  for (const auto& o : p.type_options) option_types.push_back(o.type);
  // The gybe option is kept with a count of 0 because the request allows the type by id, even
  // though its data is not a list. The gust type gets in through the prefix and takes its label
  // from the log's typeSpecs.
  EXPECT_EQ(option_types, (std::vector<std::string>{"tack", "gybe", "moment:gust"}));
  EXPECT_EQ(p.type_options[0].event_count, 5u);
  EXPECT_EQ(p.type_options[1].event_count, 0u);
  EXPECT_EQ(p.type_options[2].label, "Gusts");

  std::vector<std::string> detail_keys;
  for (const auto& c : p.detail_columns) detail_keys.push_back(c.key);
  EXPECT_EQ(detail_keys.front(), "time");
  EXPECT_EQ(detail_keys.back(), "sog");  // extra keys follow the type's columns in byte order
  // None of the tacks carries invertTimeSec, so the column is left out.
  EXPECT_EQ(std::count(detail_keys.begin(), detail_keys.end(), "invertTimeSec"), 0);
  EXPECT_EQ(p.overall_columns[0].key, "count");

  const std::string text = json::write_contract_compact(p);
  EXPECT_TRUE(text.starts_with(R"({"contractName":"BrightwakeManeuversWindowPayload","contractVersion":1,"modelRevision":)"))
      << text;
  // No role is assigned in the request, so the logs are written with the role normal.
  EXPECT_NE(text.find(R"("fleetRole":"normal")"), std::string::npos);

  // The selected ids still name tacks, so the gust is listed but nothing is checked. That is a
  // different reason from having no rows at all.
  r.active_type = "moment:gust";
  auto moment = build_maneuvers_window_payload(session, r);
  ASSERT_TRUE(moment);
  EXPECT_EQ(moment->active_type, "moment:gust");
  EXPECT_EQ(moment->active_type_presentation.label, "Gusts");
  EXPECT_EQ(moment->empty_reason, "No checked maneuvers in current selection.");
}

// Logs that name no boat all resolve to boat number 1 when loaded; they stay three boats.
TEST(ManeuversWindow, logs_without_a_team_name_are_not_one_boat) {
  const std::string tacks = R"({"eventsByType":{"tack":[{"eventTs":2000,"values":{"sog":3}}]}})";
  std::vector<std::string> logs;
  for (const char* id : {"race-a", "race-b", "race-c"}) {
    logs.push_back(testing::session_log(id, 20));
    const std::string team = "\"teamName\":\"GBR\"";
    // Blanks the team name in the log text before loading, because the boat number is worked out
    // at load. If the fixture stopped writing this exact member, find would give npos and replace
    // would throw.
    logs.back().replace(logs.back().find(team), team.size(), "\"teamName\":\"\"");
  }
  ResidentSession session = testing::load_session(logs);
  for (std::size_t i = 0; i < logs.size(); ++i) {
    ResidentLog* log = session.mutable_log_for_handle(session.log_order[i]);
    // Makes sure that the three logs do share a number; without that the test would pass without
    // proving anything.
    ASSERT_EQ(log->metadata.boat_number, 1) << "the default every unnamed log is given";
    log->maneuver_data = std::make_shared<const json::Value>(parse_json(tacks));
  }
  ManeuversWindowRequest r = window_request();
  r.active_type = "tack";
  auto built = build_maneuvers_window_payload(session, r);
  ASSERT_TRUE(built) << built.error()[0].message;
  EXPECT_EQ(built->boat_count, 3u);
  std::vector<std::string> keys;
  for (const auto& row : built->detail_rows) keys.push_back(row.boat_identity_key);
  // Row order is not the point here, so the keys are sorted before comparing. With no team name, a
  // boat is known by its log id.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"log:race-a", "log:race-b", "log:race-c"}));
}

TEST(ManeuversWindow, hidden_logs_empty_logs_and_unusable_allowed_types) {
  const std::string dataset = R"({"eventsByType":{"tack":[{"eventTs":1000},{"eventTs":2000}]}})";
  ManeuversWindowRequest r = window_request();
  // Hidden logs still count in the total, two events each, but give no rows and no boats. The
  // reason is then that there are no maneuvers, not that none are checked.
  r.fleet_role_scope.assignments = {{"log0", FleetRole::hidden}, {"log1", FleetRole::hidden}};
  auto hidden = build_maneuvers_window_payload(session_with({dataset, dataset}), r);
  ASSERT_TRUE(hidden) << hidden.error()[0].message;
  EXPECT_EQ(hidden->total_count, 4u);
  EXPECT_TRUE(hidden->detail_rows.empty());
  EXPECT_EQ(hidden->boat_count, 0u);
  EXPECT_EQ(hidden->empty_reason, "No maneuvers in current selection.");

  ManeuversWindowRequest blank = window_request();
  // The list is not empty, so the request passes the check, but its blank ids admit no type. With
  // no options left, the requested gybe gives way to tack.
  blank.allowed_type_ids = {"", "  "};
  blank.active_type = "gybe";
  // A log of length 0 has no samples to place an event on, so both tacks count in the total and
  // neither is visible.
  auto empty_log = build_maneuvers_window_payload(session_with({dataset}, 0), blank);
  ASSERT_TRUE(empty_log);
  EXPECT_TRUE(empty_log->type_options.empty());
  EXPECT_EQ(empty_log->active_type, "tack");
  EXPECT_EQ(empty_log->total_count, 2u);
  EXPECT_EQ(empty_log->visible_count, 0u);
}

}  // namespace
}  // namespace bw::core

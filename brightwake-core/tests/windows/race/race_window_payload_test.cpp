// The race window as a whole: its request checks, the boats and sections it shows and its JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/windows/race/race_window_payload.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "race_fixtures.h"

namespace bw::core {
namespace {

using testing::race_log;
using testing::runs;

// A request that passes the checks, for the tests to change. Without ids it names no logs, and the
// payload then covers the session's open logs. With ids, each log names its leg and leg kind
// columns.
RaceWindowRequest request_for(std::vector<std::string> log_ids = {}) {
  RaceWindowRequest request;
  request.contract_name = "BrightwakeRaceWindowRequest";
  request.contract_version = 2;
  request.metric_keys = {"vmg"};
  for (std::string& id : log_ids) request.logs.push_back({std::move(id), "leg", "leg_kind"});
  return request;
}

// Three boats on legs 1 (upwind) and 2 (downwind), upwind distance growing on leg 1 and falling on 2.
ResidentSession three_boats() {
  ResidentSession session;
  // The head start is in metres upwind. It sets the order in which leg 1 ranks the boats: b, c, a.
  const std::vector<std::pair<std::string, double>> boats = {{"a", 0}, {"b", 30}, {"c", 10}};
  for (const auto& [id, head_start] : boats) {
    std::vector<double> updistabs, upwindleg;
    for (int i = 0; i < 20; ++i) {
      // For b this climbs from 30 to 120 over rows 0 to 9, then falls from 130 to 40 over rows 10
      // to 19.
      updistabs.push_back(i < 10 ? head_start + 10.0 * i : head_start + 100.0 - 10.0 * (i - 10));
      upwindleg.push_back(i < 10 ? 1 : -1);
    }
    // The leg changes at row 10 for each boat, the row where the upwind distance turns.
    auto log = race_log(id, 20, {{"leg", runs({{1, 10}, {2, 10}})}, {"leg_kind", runs({{1, 10}, {-1, 10}})},
                                 {"updistabs", updistabs}, {"upwindleg", upwindleg}});
    log->metadata.team_name = "Team " + id;
    testing::open_log(session, std::move(log));
  }
  return session;
}

TEST(RaceWindowPayload, request_faults_are_reported_together_in_check_order) {
  ResidentSession session = three_boats();
  struct Case {
    const char* name;
    RaceWindowRequest request;
    // Code and message pairs in the order the checks must report them.
    std::vector<std::pair<std::string, std::string>> failures;
  };
  // Three faults in one request: the checks must go on past the first one.
  RaceWindowRequest several = request_for();
  several.contract_version = 1;
  several.wind_degrees = std::nan("");
  several.speed_unit = "mph";
  RaceWindowRequest bearing = request_for();
  bearing.bearing_reference = "True";
  RaceWindowRequest blank_keys = request_for();
  // Empty and blank keys do not count, so this is refused like a request without keys.
  blank_keys.metric_keys = {"", "  "};
  RaceWindowRequest too_many = request_for();
  // With "vmg" that makes 100001 keys, over the 10000 allowed.
  for (int i = 0; i < 100000; ++i) too_many.metric_keys.push_back("m" + std::to_string(i));
  // "zz" and " zz " are the same log once trimmed, so one failure is expected for the two, and
  // "a", which is open, adds none.
  RaceWindowRequest unknown = request_for({"a", "zz", " zz "});
  unknown.contract_name = "Other";
  const Case cases[] = {
      {"version, wind, unit", several,
       {{"race_window_contract_version", "Expected Race window version 2, got 1"},
        {"race_window_wind_degrees", "Race wind degrees must be finite when provided"},
        {"race_window_speed_unit", "Speed unit must be kn, kmh, or ms"}}},
      {"bearing", bearing, {{"race_window_bearing_reference", "Race bearing reference must be true or magnetic"}}},
      {"metric keys", blank_keys, {{"race_window_metric_keys", "Race window requires at least one metric key"}}},
      {"keys past the bound", too_many, {{"race_window_metric_count", "Race window supports at most 10000 metric keys"}}},
      {"name and log", unknown,
       {{"race_window_contract_name", "Expected BrightwakeRaceWindowRequest, got Other"},
        {"race_window_log_id", "Race log zz is not open in this Core session"}}},
  };
  for (const Case& c : cases) {
    auto payload = build_race_window_payload(session, c.request);
    ASSERT_FALSE(payload) << c.name;
    std::vector<std::pair<std::string, std::string>> failures;
    for (const SessionDiagnostic& d : payload.error()) {
      EXPECT_EQ(d.level, "error");
      failures.emplace_back(d.code, d.message);
    }
    // Comparing whole vectors also catches an extra failure or a changed order.
    EXPECT_EQ(failures, c.failures) << c.name;
  }
  // Untidy input that must pass: ids are trimmed, repeats and blanks dropped, and the unit is read
  // whatever its case or the spaces round it. Both metric keys reduce to "boat_speed", which is
  // kept once.
  RaceWindowRequest accepted = request_for({" a ", "a", ""});
  accepted.speed_unit = " KNOTS ";
  accepted.metric_keys = {"Boat Speed", "boat_speed"};
  auto payload = build_race_window_payload(session, accepted);
  ASSERT_TRUE(payload) << payload.error().front().message;
  EXPECT_EQ(payload->selected_metric_keys, std::vector<std::string>{"boat_speed"});
  ASSERT_EQ(payload->logs.size(), 1u);
  EXPECT_EQ(payload->logs[0].log_id, "a");
}

// A start that is not finite is race progress's own to report; a finite one beyond a clock is refused.
TEST(RaceWindowPayload, the_progress_start_is_refused_only_beyond_a_clock) {
  ResidentSession session = three_boats();
  const std::string not_finite = "Progress race start identity must be finite.";
  // The limit lies at 8.64e15 ms, 100 million days either side of 1970. One millisecond more is
  // still exact in a double, so the cases just beyond it really do differ from the limit.
  const struct {
    double start;
    std::string diagnostic;  // race progress's, or empty where the request is refused
  } cases[] = {
      {std::nan(""), not_finite},
      {std::numeric_limits<double>::infinity(), not_finite},
      {-std::numeric_limits<double>::infinity(), not_finite},
      {8.64e15 + 1, ""},
      {-8.64e15 - 1, ""},
  };
  for (const auto& c : cases) {
    RaceWindowRequest request = request_for();
    request.progress_race_start_ts = c.start;
    auto payload = build_race_window_payload(session, request);
    // An empty diagnostic marks a start that must be refused, with a single error that names the
    // request's field.
    if (c.diagnostic.empty()) {
      ASSERT_FALSE(payload) << c.start;
      ASSERT_EQ(payload.error().size(), 1u) << c.start;
      EXPECT_EQ(payload.error().front().code, kTimeOutOfRangeCode) << c.start;
      EXPECT_EQ(payload.error().front().message, time_out_of_range_message("progressRaceStartTs")) << c.start;
    } else {
      ASSERT_TRUE(payload) << c.start << ": " << payload.error().front().message;
      // The payload is still built: the complaint appears in the race progress scope and does not
      // fail the request.
      EXPECT_EQ(payload->race_progress.report_logs.diagnostics, std::vector<std::string>{c.diagnostic}) << c.start;
    }
  }
}

// The keys a request may name are bounded by the cells they would make: a key is a row of every
// section, with a cell for each boat's span of it.
TEST(RaceWindowPayload, refuses_keys_whose_rows_pass_the_cell_bound) {
  ResidentSession session;
  std::vector<double> legs;
  // Integer division pairs the rows: 0 and 1 are leg 1, 498 and 499 are leg 250.
  for (int row = 0; row < 500; ++row) legs.push_back(1 + row / 2);  // 250 legs of two rows
  testing::open_log(session, race_log("a", 500, {{"leg", legs}}));
  RaceWindowRequest request = request_for();
  // Together with "vmg" this makes 10000 keys, just within the limit on keys, so it is the cell
  // bound that must refuse the request.
  for (int i = 1; i < 10'000; ++i) request.metric_keys.push_back("k" + std::to_string(i));
  auto payload = build_race_window_payload(session, request);
  ASSERT_FALSE(payload);
  ASSERT_EQ(payload.error().size(), 1u);
  EXPECT_EQ(payload.error().front().code, "race_window_metric_count");
  // 10000 keys over 250 legs of one boat are 2,500,000 cells, and a race section would add 10,000.
  // The prefix ends at "25" and so accepts either count.
  EXPECT_TRUE(payload.error().front().message.starts_with(
      "Race window metric rows hold at most 2000000 cells; these keys ask for 25"))
      << payload.error().front().message;
}

TEST(RaceWindowPayload, every_selected_key_gets_a_row_even_when_no_log_holds_it) {
  ResidentSession session = three_boats();
  RaceWindowRequest request = request_for();
  // Drops the default "vmg", which is added again last so that the order of the keys is known.
  request.metric_keys.clear();
  // More keys than the page's picker holds: a user may ask for every key of a log.
  for (int i = 0; i < 23; ++i) request.metric_keys.push_back("missing " + std::to_string(i));
  request.metric_keys.push_back("updistabs");
  request.metric_keys.push_back("vmg");
  auto payload = build_race_window_payload(session, request);
  ASSERT_TRUE(payload) << payload.error().front().message;
  // 23 missing keys, "updistabs" and "vmg".
  EXPECT_EQ(payload->selected_metric_keys.size(), 25u);
  EXPECT_TRUE(payload->diagnostics.empty()) << payload->diagnostics.front().code;
  std::vector<std::string> expected_rows;
  // The space in "missing 0" becomes an underscore in the selected key and so in the row's key.
  for (int i = 0; i < 23; ++i) expected_rows.push_back("metric:missing_" + std::to_string(i));
  // "vmg" is not expected here: it has a row of its own, whose key lacks the "metric:" prefix, so
  // the loop below passes over it.
  expected_rows.push_back("metric:updistabs");
  ASSERT_EQ(payload->sections.size(), 3u);
  for (const RaceWindowSection& section : payload->sections) {
    std::vector<std::string> metric_rows;
    for (const RaceWindowRow& row : section.rows) {
      // rfind from position 0 can match at the start alone, which makes this a prefix test.
      if (row.key.rfind("metric:", 0) != 0) continue;
      metric_rows.push_back(row.key);
      // A boat without the value still gets its cell, so the columns line up across the rows.
      ASSERT_EQ(row.cells.size(), 3u) << section.id << " " << row.key;
      if (row.key == "metric:updistabs") {
        EXPECT_NE(row.cells[0].sign, "empty") << section.id;
        continue;
      }
      // The label is the normalized key with a colon.
      EXPECT_EQ(row.label, row.metric_key + ":");
      EXPECT_EQ(row.format, "metric");
      for (const RaceWindowCell& cell : row.cells) {
        EXPECT_EQ(cell.value, std::nullopt) << section.id << " " << row.key;
        EXPECT_EQ(cell.display_value, "-");
        EXPECT_EQ(cell.sign, "empty");
      }
    }
    // Also fails when a row is repeated or out of the requested order.
    EXPECT_EQ(metric_rows, expected_rows) << section.id;
  }
}

TEST(RaceWindowPayload, sections_order_the_boats_of_each_leg) {
  ResidentSession session = three_boats();
  auto payload = build_race_window_payload(session, request_for());
  ASSERT_TRUE(payload) << payload.error().front().message;
  EXPECT_EQ(payload->summary_text, "3 boats | 3 sections");
  EXPECT_EQ(payload->empty_reason, "");
  ASSERT_EQ(payload->sections.size(), 3u);
  const RaceWindowSection& race = payload->sections[0];
  EXPECT_EQ(race.id, "race");
  EXPECT_EQ(race.leg_value, std::nullopt);
  // The race section keeps the order in which the logs were opened, whatever the ranking on the
  // legs.
  EXPECT_EQ(race.log_ids, (std::vector<std::string>{"a", "b", "c"}));
  // Leg 1: the boat furthest upwind at its start is the baseline.
  const RaceWindowSection& leg1 = payload->sections[1];
  EXPECT_EQ(leg1.title, "Leg 1 Upwind");
  EXPECT_EQ(leg1.log_ids, (std::vector<std::string>{"b", "c", "a"}));
  // The start row of leg 1 is not compared between boats, so c's cell, second here, shows no
  // difference from b's.
  const RaceWindowRow& start = leg1.rows[0];
  EXPECT_FALSE(start.compare);
  EXPECT_EQ(start.cells[1].sign, "empty");
  EXPECT_EQ(start.cells[1].display_value, "");
  std::vector<std::string> keys;
  // Pins the whole row order, on which the indexes 4 and 7 below rely.
  for (const RaceWindowRow& row : leg1.rows) keys.push_back(row.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"start", "duration", "distance", "upwindDistance", "vmg", "vmcToNextMark",
                                            "maneuvers", "startAdvantage"}));
  // Upwind distance 90 m in 9 s: 10 m/s.
  EXPECT_NEAR(*leg1.rows[4].cells[0].value, 10 * 1.943844492, 1e-9);
  EXPECT_EQ(leg1.rows[7].cells[1].display_value, "-20 m");  // c starts 20 m behind b
  // Leg 2: by who started it first (all at once here, so request order).
  const RaceWindowSection& leg2 = payload->sections[2];
  EXPECT_EQ(leg2.title, "Leg 2 Downwind");
  // Row 3 follows the leg's kind: upwind distance on leg 1, downwind distance here.
  EXPECT_EQ(leg2.rows[3].key, "downwindDistance");
  EXPECT_EQ(leg2.log_ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(payload->race_diagnostics.leg_count, 2u);
  // Without positions no boat marks where a leg ends.
  EXPECT_EQ(payload->race_diagnostics.next_mark_target_count, 0u);
  // Both legs count as lacking a target for their next mark.
  EXPECT_EQ(payload->race_diagnostics.missing_next_mark_target_count, 2u);
  // Boats with a passage out of the fleet: the three go from leg 1 to leg 2, but their logs stop
  // on leg 2 and none has a measured finish.
  EXPECT_EQ(payload->race_progress.report_logs.coverage_text, "M1 3/3 | Measured finish / cut 0/3");
}

// "vmc" has its own row in the legs that race and a metric row in the race section only; the
// prestart shows none.
TEST(RaceWindowPayload, vmc_rows_follow_the_section_kind) {
  ResidentSession session;
  for (const char* id : {"a", "b"}) {
    // Leg 0 is the prestart. vmc is 9 there and 4 afterwards, so including it by mistake would
    // lift the race average from 4 to (10 * 9 + 20 * 4) / 30 = 5.67.
    testing::open_log(session, race_log(id, 30, {{"leg", runs({{0, 10}, {1, 10}, {2, 10}})},
                                                 {"leg_kind", runs({{0, 10}, {1, 10}, {2, 10}})},
                                                 {"vmc", runs({{9, 10}, {4, 20}})},
                                                 {"vmg", std::vector<double>(30, 3)}}));
  }
  struct Case {
    std::vector<std::string> keys;
    // The sections come in the order race, prestart, leg 1, leg 2; an empty list means that the
    // section shows neither row.
    std::vector<std::vector<std::string>> rows;  // per section: the vmg and vmc rows, "key/metricKey"
  };
  // A vmg request brings the vmcToNextMark row on the legs even when vmc was not asked for; asking
  // for both adds just the race section's metric row. On the reach that one row serves for both
  // and carries the metric key vmg if vmg is selected, vmc if not.
  const Case cases[] = {
      {{"vmc"}, {{"metric:vmc/vmc"}, {}, {"vmcToNextMark/vmc"}, {"vmcToNextMark/vmc"}}},
      {{"vmg", "vmc"},
       {{"vmg/vmg", "metric:vmc/vmc"}, {"vmg/vmg"}, {"vmg/vmg", "vmcToNextMark/vmc"}, {"vmcToNextMark/vmg"}}},
      {{"vmg"}, {{"vmg/vmg"}, {"vmg/vmg"}, {"vmg/vmg", "vmcToNextMark/vmc"}, {"vmcToNextMark/vmg"}}},
  };
  for (const Case& c : cases) {
    RaceWindowRequest request = request_for();
    request.metric_keys = c.keys;
    auto payload = build_race_window_payload(session, request);
    ASSERT_TRUE(payload) << payload.error().front().message;
    std::vector<std::string> labels;
    std::vector<std::vector<std::string>> rows;
    for (const RaceWindowSection& section : payload->sections) {
      labels.push_back(section.kind_label);
      rows.emplace_back();
      for (const RaceWindowRow& row : section.rows) {
        // Filters on the metric key, not the row key, because a vmcToNextMark row can carry either
        // of the two.
        if (row.metric_key != "vmg" && row.metric_key != "vmc") continue;
        rows.back().push_back(row.key + "/" + row.metric_key);
        if (row.key == "metric:vmc") {
          // The race span leaves the prestart out: vmc 4 over legs 1 and 2.
          ASSERT_EQ(row.cells.size(), 2u);
          EXPECT_EQ(row.cells[0].value, 4.0);
          EXPECT_EQ(row.label, "vmc:");
        }
      }
    }
    // The labels come from the leg_kind values 0, 1 and 2, after the race section's own.
    EXPECT_EQ(labels, (std::vector<std::string>{"Race", "Prestart", "Upwind", "Reach"}));
    EXPECT_EQ(rows, c.rows) << c.keys.back();
  }
}

// Two sessions with the same logs, so that neither build can profit from anything the other left
// in its session.
TEST(RaceWindowPayload, logs_measured_in_parts_give_the_payload_built_in_order) {
  ResidentSession in_order = three_boats(), in_parts = three_boats();
  RaceWindowRequest request = request_for();
  request.metric_keys = {"vmg", "updistabs"};
  // Splits the measuring into parts on threads; the result must not depend on which part ends
  // first.
  test::ThreadPerPart threads(3);
  auto a = build_race_window_payload(in_order, request);
  auto b = build_race_window_payload(in_parts, request, threads);
  ASSERT_TRUE(a && b);
  // Comparing the JSON covers each field that the contract writes, and their order.
  EXPECT_EQ(json::write_contract_compact(*a), json::write_contract_compact(*b));
}

TEST(RaceWindowPayload, hidden_boats_and_empty_logs_leave_the_tables) {
  ResidentSession session = three_boats();
  RaceWindowRequest request = request_for({"b"});
  // The one log requested is hidden, so no boat is left for the tables, yet the diagnostics still
  // count that log.
  request.fleet_role_scope.assignments.push_back({"b", FleetRole::hidden});
  auto hidden = build_race_window_payload(session, request);
  ASSERT_TRUE(hidden) << hidden.error().front().message;
  EXPECT_TRUE(hidden->logs.empty());
  EXPECT_TRUE(hidden->sections.empty());
  EXPECT_EQ(hidden->race_diagnostics.log_count, 1u);
  EXPECT_EQ(hidden->summary_text, "0 boats | 0 sections");
  EXPECT_EQ(hidden->empty_reason, "No open race logs.");

  ResidentSession empty;
  // This log is open but has no rows: the build must succeed, with no start time and no boats.
  testing::open_log(empty, race_log("e", 0, {}));
  auto none = build_race_window_payload(empty, request_for());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->race_start_ts, std::nullopt);
  EXPECT_EQ(none->race_progress.report_logs.diagnostics, std::vector<std::string>{"No boats are available for Race progress."});
  const std::string text = json::write_contract_compact(*none);
  // Neighbouring fields are matched as one string, which checks their order too and that empty
  // lists are written as [] and not left out.
  EXPECT_NE(text.find(R"("raceStartTs":null,"logs":[],"sections":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("reportLogs":{"fleetCount":0,"checkpoints":[],"boats":[],"legs":[],"biggestGains":[],)"
                      R"("biggestLosses":[],"coverageText":"","diagnostics":["No boats are available for Race progress."]})"),
            std::string::npos)
      << text;
}

TEST(RaceWindowPayload, cells_without_values_write_null) {
  // Id, value, delta, baseline flag, display text and sign, in the order in which they are
  // written.
  RaceWindowCell cell{"a", std::nullopt, std::nullopt, false, "-", "empty"};
  EXPECT_EQ(json::write_contract_compact(cell),
            R"({"logId":"a","value":null,"delta":null,"baseline":false,"displayValue":"-","sign":"empty"})");
  // JSON has no infinity, so a value that is present but not finite must also come out as null.
  cell.value = std::numeric_limits<double>::infinity();
  // 13 is the length of {"logId":"a", so the match is the cell's value field, right after the id.
  EXPECT_EQ(json::write_contract_compact(cell).find(R"("value":null)"), 13u);
  // A checkpoint the boat has not passed: the id is written, the time and the rank are null.
  RaceProgressPassage passage{"leg-end:1", std::nullopt, std::nullopt};
  EXPECT_EQ(json::write_contract_compact(passage), R"({"checkpointId":"leg-end:1","timestampMs":null,"estimatedRank":null})");
}

}  // namespace
}  // namespace bw::core

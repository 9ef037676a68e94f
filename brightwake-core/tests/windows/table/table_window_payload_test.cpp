// The table window payload: request checks, columns, rows with their sort order and ranks, the tack
// split, hidden logs, and directions converted to the requested reference.
#include "brightwake/core/windows/table/table_window_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "windows/table/table_fixtures.h"

namespace bw::core {
namespace {

using testing::fleet_session;
using testing::table_request;

TEST(TableWindowPayload, request_checks_report_every_failure_in_order) {
  ResidentSession session = fleet_session();
  // A blank key normalises to nothing, so the request counts as having no metric keys.
  TableWindowRequest r = table_request({"  "});
  r.contractName = "Table";
  r.contractVersion = 1;
  r.speedUnit = "mph";
  r.bearingReference = "True";
  r.modeBucketSize = 0.5;
  r.windDegrees = std::nan("");
  // One entry breaks two rules, the unknown log and the empty span, and gives a diagnostic for
  // each.
  r.selectionLogs = {{"ghost", {{3, 3}}}};
  // The first target fails on its log and the second on its NaN coordinate, hence two equal codes
  // in the list below.
  r.legTargets = {{"ghost", 1, 0, 0}, {"a", 1, std::nan(""), 0}};
  // The sort key must be among the requested metric keys, even though the session does have a bsp
  // column.
  r.sortMetricKey = "bsp";
  const auto failed = build_table_window_payload(session, r);
  ASSERT_FALSE(failed.ok());
  std::vector<std::string> codes;
  for (const SessionDiagnostic& d : failed.error()) codes.push_back(d.code);
  // The whole list is compared, so a check that returned at the first failure, or ran in another
  // order, would fail here.
  EXPECT_EQ(codes, (std::vector<std::string>{
                       "table_window_contract_name", "table_window_contract_version", "table_window_speed_unit",
                       "table_window_bearing_reference", "table_window_metric_keys", "table_window_mode_bucket",
                       "table_window_wind_degrees", "table_window_selection_log", "table_window_selection_span",
                       "table_window_leg_target", "table_window_leg_target", "table_window_sort_key"}));
  EXPECT_EQ(failed.error()[0].message, "Expected BrightwakeTableWindowRequest, got Table");
  EXPECT_EQ(failed.error()[1].message, "Expected Table window version 2, got 1");

  // "SOG" and "sog" fold into one key that keeps the first one's place, and "!netrank" takes its
  // canonical spelling. The sort key goes through the same matching, so "!NETRANK" is accepted.
  TableWindowRequest ranked = table_request({"SOG", "!netrank", "sog"});
  ranked.sortMetricKey = "!NETRANK";
  EXPECT_TRUE(check_table_window_request(session, ranked).empty());
  EXPECT_EQ(table_metric_keys(ranked), (std::vector<std::string>{"sog", "!NetRank"}));
}

// Past the key bound the count refuses the request, and the sort key is still looked for among
// every requested key, not only the first ones kept.
TEST(TableWindowPayload, sort_key_is_checked_against_every_key_past_the_bound) {
  // The keys run from k0 to k(kKeys - 1), 100 past the bound, followed by one blank.
  ResidentSession session = fleet_session();
  constexpr std::size_t kKeys = kTableWindowMaxMetricKeys + 100;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < kKeys; ++i) keys.push_back("k" + std::to_string(i));
  keys.push_back("  ");  // normalises to no key, which no sort key names
  // The first two sort keys were requested, but past the bound, so only the count fails; the
  // second also needs trimming and lower case to match. k(kKeys) is one past the last key. The
  // blank sort key must not match the blank metric key just because both normalise to nothing.
  const struct {
    std::string sort_key;
    std::vector<std::string> codes;
  } cases[] = {
      {"k" + std::to_string(kTableWindowMaxMetricKeys + 50), {"table_window_metric_count"}},
      {" K" + std::to_string(kKeys - 1) + " ", {"table_window_metric_count"}},
      {"k" + std::to_string(kKeys), {"table_window_metric_count", "table_window_sort_key"}},
      {"  ", {"table_window_metric_count", "table_window_sort_key"}},
  };
  for (const auto& c : cases) {
    TableWindowRequest r = table_request(keys);
    r.sortMetricKey = c.sort_key;
    std::vector<std::string> codes;
    for (const SessionDiagnostic& d : check_table_window_request(session, r)) codes.push_back(d.code);
    EXPECT_EQ(codes, c.codes) << c.sort_key;
  }
}

// A table of every column of a race system's log is the window's own work: up to the bound of
// distinct keys every key is a column of every row; past it the request is refused.
TEST(TableWindowPayload, answers_every_key_up_to_the_bound_and_refuses_past_it) {
  ResidentSession session = fleet_session();
  // Returns n distinct keys in n + 1 entries. At the bound the raw list is therefore already one
  // too long, and the request passes only if repeats are folded before counting.
  const auto keys = [](std::size_t n) {
    std::vector<std::string> out = {"bsp", "hdg"};
    for (std::size_t i = 0; out.size() < n; ++i) out.push_back("k" + std::to_string(i));
    out.push_back(" BSP ");  // a repeat, counted once
    return out;
  };
  const struct {
    std::size_t keys;
    bool answered;
  } cases[] = {{300, true}, {kTableWindowMaxMetricKeys, true}, {kTableWindowMaxMetricKeys + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto payload = build_table_window_payload(session, table_request(keys(c.keys)));
    if (!c.answered) {
      ASSERT_FALSE(payload.ok());
      // The refusal is the only diagnostic. The message spells out 10000, so changing
      // kTableWindowMaxMetricKeys means changing this text too.
      EXPECT_EQ(payload.error(), (CoreError{{"error", "table_window_metric_count",
                                             "Table window supports at most 10000 metric keys", std::nullopt}}));
      continue;
    }
    ASSERT_TRUE(payload.ok()) << payload.error().front().message;
    // No log has the k columns, yet each one still takes a column and a slot in every row, so
    // values line up with columns by position.
    EXPECT_EQ(payload->columns.size(), c.keys);
    ASSERT_EQ(payload->rows.size(), 3u);
    for (const TableWindowRow& row : payload->rows) {
      ASSERT_EQ(row.values.size(), c.keys) << row.logId;
      // bsp and hdg take the first two places and numbering starts at k0, so the last of 300 keys
      // is k297.
      EXPECT_EQ(row.values.back().key, "k" + std::to_string(c.keys - 3));
    }
    EXPECT_EQ(payload->rows[0].values[0].value, 7.0);
  }
}

// An absolute key is matched as the table keys are: spelled with other case or white space, it
// still turns the aggregate of its column into one of magnitudes.
TEST(TableWindowPayload, absolute_keys_are_matched_after_normalising) {
  ResidentSession session =
      testing::load_session({testing::session_log("a", 10, {{"heel", "value", "f32", testing::constant(10, -5), {}}})});
  // Every heel sample is -5, so 5 appears only when the key was recognised as absolute. "heels"
  // checks that a longer key does not match, and "bsp" that an absolute key outside the requested
  // ones does no harm.
  const struct {
    std::vector<std::string> absolute;
    double heel;
  } cases[] = {
      {{}, -5},
      {{"heel"}, 5},
      {{" HEEL "}, 5},
      {{"Heel\t", "bsp"}, 5},
      {{"heels"}, -5},
  };
  for (const auto& c : cases) {
    TableWindowRequest r = table_request({"heel"});
    r.absoluteMetricKeys = c.absolute;
    const auto built = build_table_window_payload(session, r);
    ASSERT_TRUE(built.ok()) << built.error().front().message;
    ASSERT_EQ(built->rows.size(), 1u);
    // The value is optional, so it is asserted present before it is dereferenced.
    ASSERT_TRUE(built->rows[0].values[0].value) << ::testing::PrintToString(c.absolute);
    EXPECT_DOUBLE_EQ(*built->rows[0].values[0].value, c.heel) << ::testing::PrintToString(c.absolute);
  }
}

TEST(TableWindowPayload, a_defined_key_without_speed_units_is_shown_as_stored) {
  // bsp is a knots key, but its row names no unit: under km/h it keeps 7 and the empty units.
  ResidentSession session = fleet_session();
  // The registry is held through a shared pointer, so a copy is edited and then put in its place.
  auto registry = std::make_shared<ValueRegistry>(*session.value_registry);
  registry->rows[registry->key_index.at("bsp")].units = "";
  session.value_registry = registry;
  TableWindowRequest r = table_request({"bsp"});
  // Had the row still said kn, the value would have become 7 * 1.852 = 12.964 with units km/h.
  r.speedUnit = "kmh";
  const auto built = build_table_window_payload(session, r);
  ASSERT_TRUE(built.ok()) << built.error().front().message;
  EXPECT_EQ(built->columns[0].units, "");
  ASSERT_FALSE(built->rows.empty());
  ASSERT_TRUE(built->rows[0].values[0].value);
  EXPECT_EQ(*built->rows[0].values[0].value, 7.0);
}

TEST(TableWindowPayload, rows_sort_rank_and_leave_hidden_logs_out) {
  ResidentSession session = fleet_session();
  TableWindowRequest r = table_request({"bsp", "!Time", "vmg", "!NetRank"});
  r.sortMetricKey = "bsp";
  r.speedUnit = "kmh";
  // Hiding c must also take it out of the ranking. With its 3 kn counted, b would no longer be the
  // worst below.
  r.fleetRoleScope.assignments = {{"c", FleetRole::hidden}};
  const auto built = build_table_window_payload(session, r);
  ASSERT_TRUE(built.ok()) << built.error().front().message;
  const BrightwakeTableWindowPayload& p = *built;

  // !NetRank was requested fourth and is dropped, so the columns left are bsp, !Time and vmg.
  ASSERT_EQ(p.columns.size(), 3u) << "rank columns need a race";
  // The fixture defines the name as " Boat speed ", so the label is trimmed.
  EXPECT_EQ(p.columns[0].label, "Boat speed");
  EXPECT_EQ(p.columns[0].units, "km/h");
  EXPECT_EQ(p.columns[1].label, "Time");
  EXPECT_EQ(p.columns[2].units, "km/h");
  ASSERT_EQ(p.rows.size(), 2u);
  // Sorting is ascending by default: b with 5 kn comes before a with 7 kn.
  EXPECT_EQ(p.rows[0].logId, "b");
  EXPECT_EQ(p.rows[1].logId, "a");
  EXPECT_EQ(p.rows[1].teamName, "Team a");
  EXPECT_EQ(p.rows[1].selectedSampleCount, 10u);
  EXPECT_NEAR(*p.rows[1].values[0].value, 7 * 1.852, 1e-5);
  EXPECT_EQ(p.rows[1].values[0].displayValue, "13.0");
  // Rank goes by which value is better, not by row position: a is in the second row but ranks
  // first, since higher is better for bsp.
  EXPECT_EQ(p.rows[1].values[0].fleetRank, 1u);
  EXPECT_EQ(p.rows[1].values[0].comparisonKind, "best");
  EXPECT_EQ(p.rows[0].values[0].comparisonKind, "worst");
  // An aggregate of a logged column carries its source. !Time is worked out from the rows and has
  // none.
  EXPECT_FALSE(p.rows[0].values[0].source.is_null());
  // Ten rows 1 s apart make 9 steps, the same for both boats. The tie leaves ranks to row order,
  // and a is not marked worst for a time that equals b's.
  EXPECT_EQ(p.rows[0].values[1].value, 9000.0);
  EXPECT_EQ(p.rows[0].values[1].displayValue, "0:09");
  EXPECT_TRUE(p.rows[0].values[1].source.is_null());
  EXPECT_EQ(p.rows[0].values[1].fleetRank, 1u) << "equal values take consecutive ranks";
  EXPECT_EQ(p.rows[1].values[1].fleetRank, 2u);
  EXPECT_EQ(p.rows[1].values[1].comparisonKind, "none");
  EXPECT_TRUE(p.rows[0].splitValues.empty());
  EXPECT_EQ(p.comparison_modes,
            (std::map<std::string, std::string>{{"!Time", "lower"}, {"bsp", "higher"}, {"vmg", "higher"}}));
  ASSERT_EQ(p.progress_diagnostics.size(), 2u);
  // The diagnostics keep the session's log order, so a comes first here although b heads the rows.
  EXPECT_EQ(p.progress_diagnostics[0].log_id, "a");
  // Special keys lead the sorted list because "!" sorts before letters.
  EXPECT_EQ(p.available_metric_keys.front(), "!Dist");
  EXPECT_TRUE(std::is_sorted(p.available_metric_keys.begin(), p.available_metric_keys.end()));

  r.sortDescending = true;
  const auto descending = build_table_window_payload(session, r);
  ASSERT_TRUE(descending.ok());
  EXPECT_EQ(descending->rows[0].logId, "a");
  const std::string text = json::write_contract_compact(*descending);
  // The search text spans three neighbouring fields, so it fixes their order in the written JSON
  // as well as their values.
  EXPECT_NE(text.find(R"("contractName":"BrightwakeTableWindowPayload","contractVersion":2,"modelRevision")"),
            std::string::npos);
}

TEST(TableWindowPayload, split_adds_port_and_starboard_values_but_not_for_ranks) {
  ResidentSession session = fleet_session();
  TableWindowRequest r = table_request({"bsp", "!Time", "!Dist"});
  r.portStarboardSplit = true;
  const auto built = build_table_window_payload(session, r);
  ASSERT_TRUE(built.ok());
  // No sort key is set, so the first row is log a, the first one loaded, with 7 kn.
  const TableWindowRow& row = built->rows[0];
  ASSERT_EQ(row.splitValues.size(), 3u);
  EXPECT_EQ(row.splitValues.at("bsp").port, 7.0);
  EXPECT_EQ(row.splitValues.at("bsp").starboardDisplayValue, "7.0");
  // A step belongs to the side of the row it ends on. The one from row 4 to row 5, across the tack
  // change, goes to starboard, so 4000 and 5000 add up to the full 9000 ms.
  EXPECT_EQ(row.splitValues.at("!Time").port, 4000.0);  // steps ending on rows 1 to 4
  EXPECT_EQ(row.splitValues.at("!Time").starboard, 5000.0);
}

// The heading is a constant 20 magnetic with a declination of +10. The mean becomes 30, but adding
// 10 to a spread of 0 would report scatter that is not in the data.
TEST(TableWindowPayload, a_spread_of_directions_is_not_turned_by_the_declination) {
  ResidentSession session = fleet_session();
  TableWindowRequest r = table_request({"hdg"});
  r.aggregateMode = MetricAggregateMode::avg;
  const auto average = build_table_window_payload(session, r);
  ASSERT_TRUE(average.ok());
  EXPECT_NEAR(*average->rows[0].values[0].value, 30, 1e-4) << "a mean heading turns magnetic to true";
  r.aggregateMode = MetricAggregateMode::stdev;
  const auto spread = build_table_window_payload(session, r);
  ASSERT_TRUE(spread.ok());
  EXPECT_NEAR(*spread->rows[0].values[0].value, 0, 1e-4) << "a spread stays a spread";
  // Leaving the declination out of a spread is normal, so it must not raise a warning.
  EXPECT_TRUE(spread->diagnostics.empty());
}

TEST(TableWindowPayload, logs_run_as_parts_give_the_payload_built_in_order) {
  ResidentSession session = fleet_session();
  // "missing" is a key no log has. Its warnings put entries in the diagnostics, so their order is
  // compared along with the values.
  TableWindowRequest r = table_request({"bsp", "hdg", "missing", "!Time", "!Dist", "!Mans", "!Progress", "vmg"});
  r.portStarboardSplit = true;
  r.sortMetricKey = "bsp";
  r.windDegrees = 220;
  // Hiding the middle log leaves a gap between the visible ones, which would show up if results
  // were placed by the wrong position.
  r.fleetRoleScope.assignments = {{"b", FleetRole::hidden}};
  test::ThreadPerPart threads(4);
  for (const MetricAggregateMode mode : {MetricAggregateMode::avg, MetricAggregateMode::median}) {
    r.aggregateMode = mode;
    const auto in_order = build_table_window_payload(session, r);
    ASSERT_TRUE(in_order.ok());
    ASSERT_FALSE(in_order->diagnostics.empty()) << "the missing metric warns once per log";
    const auto in_parts = build_table_window_payload(session, r, threads);
    ASSERT_TRUE(in_parts.ok());
    // Comparing the written JSON covers everything the payload writes at once: rows, ranks, split
    // values and the order of the diagnostics.
    EXPECT_EQ(json::write_contract_compact(*in_parts), json::write_contract_compact(*in_order))
        << metric_aggregate_mode_name(mode);
  }
}

// Copies of one long log sharing its columns: three metrics over the fleet read 10,500,000 rows
// (31,500,000 with the tack split), past the bound of a read asked from outside. The table's own
// aggregation is bounded by its keys and the open logs instead, and answers every cell.
TEST(TableWindowPayload, answers_a_fleet_whose_aggregates_pass_the_outside_read_bound) {
  constexpr std::size_t kRows = 100'000;
  constexpr std::size_t kLogs = 35;
  // If kMaxRowsPerRead is raised past these sizes, the build stops here instead of leaving a test
  // that no longer passes the bound.
  static_assert(3 * kLogs * kRows > kMaxRowsPerRead);
  std::vector<double> ts(kRows);
  std::vector<float> starboard(kRows, 0);
  // Times stay in double. Near 1.75e12 neighbouring floats are 131072 apart, so steps of 100 would
  // collapse into equal values.
  for (std::size_t r = 0; r < kRows; ++r) ts[r] = 1.75e12 + 100.0 * static_cast<double>(r);
  // Port for rows 0 to 49,999 and starboard after that, so both sides have rows when the split is
  // on.
  std::fill(starboard.begin() + kRows / 2, starboard.end(), 1.0f);
  ResidentLog base;
  base.length = kRows;
  base.columns.push_back(testing::resident_column("ts", ColumnKind::core, std::move(ts)));
  for (const auto& [key, value] : {std::pair{"bsp", 7.0f}, std::pair{"heel", 12.0f}, std::pair{"tws", 15.0f}}) {
    base.columns.push_back(testing::resident_column(key, ColumnKind::value, std::vector<float>(kRows, value)));
  }
  base.columns.push_back(testing::resident_column("starboard", ColumnKind::value, std::move(starboard)));
  // The columns were pushed by hand, so the index is rebuilt once all of them are in and before
  // the log is copied, which gives every copy the finished index.
  rebuild_column_index(base);
  ResidentSession session;
  for (std::size_t i = 0; i < kLogs; ++i) {
    auto log = std::make_shared<ResidentLog>(base);
    // Each copy takes the current cursor as its handle, and the commit is passed the next one, so
    // no two logs share a handle. The id and identity are made distinct in the same way.
    log->handle = session.handle_cursor;
    log->log_id = "boat-" + std::to_string(i);
    log->resident_identity = "fleet:" + log->log_id;
    commit_resident_log(session, std::move(log), session.handle_cursor + 1);
  }
  TableWindowRequest r = table_request({"bsp", "heel", "tws"});
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split by tack" : "whole selection");
    r.portStarboardSplit = split;
    const auto payload = build_table_window_payload(session, r);
    ASSERT_TRUE(payload.ok()) << payload.error().front().message;
    ASSERT_EQ(payload->rows.size(), kLogs);
    // Each column is constant, so exact comparison holds, and a cell left empty by a refused read
    // would fail here.
    for (const TableWindowRow& row : payload->rows) {
      ASSERT_EQ(row.values.size(), 3u);
      EXPECT_EQ(row.values[0].value, 7.0) << row.logId;
      EXPECT_EQ(row.values[1].value, 12.0) << row.logId;
      EXPECT_EQ(row.values[2].value, 15.0) << row.logId;
      if (split) {
        // Asserted first because at() throws on a missing key, which would end the test without
        // naming the log.
        ASSERT_TRUE(row.splitValues.contains("bsp")) << row.logId;
        EXPECT_EQ(row.splitValues.at("bsp").port, 7.0) << row.logId;
        EXPECT_EQ(row.splitValues.at("bsp").starboard, 7.0) << row.logId;
      }
    }
  }
}

}  // namespace
}  // namespace bw::core

// The start window's request checks, row order, metric labels, reaching-start mark and reference.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/session/list_orderings.h"
#include "brightwake/core/windows/start/start_window_helpers.h"
#include "start_fixture.h"

namespace bw::core {
namespace {

using testing::lay_start_line;
using testing::start_log;
using testing::start_request;
using testing::start_session;

// Checks the start window's helpers one by one: request validation and reading, row sorting,
// metric formatting, the reaching-start mark and the line-and-gun reference. Request and row tests
// pass plain values straight to a helper, while the later ones first build a session, because
// those helpers read its value registry, logs or line selection. Findings and rows are reduced to
// lists of codes or log ids, so a single comparison checks both what came back and in which order.
std::vector<std::string> codes_of(const CoreError& e) {
  std::vector<std::string> out;
  for (const auto& d : e) out.push_back(d.code);
  return out;
}

TEST(StartWindowRequest, every_check_runs_in_order) {
  StartWindowRequest both = start_request();
  // The version and the wind break separate checks. The exact two-entry list shows that the first
  // finding does not stop the later check.
  both.contract_version = 2;
  both.wind_angle_deg = std::nan("");
  const CoreError two = validate_start_window_request(both);
  EXPECT_EQ(codes_of(two), (std::vector<std::string>{"start_window_contract_unsupported", "start_window_wind_invalid"}));
  EXPECT_EQ(two[0].message, "The Start window request contract is unsupported.");
  EXPECT_EQ(two[1].message, "The Start window wind angle must be finite.");

  using Edit = void (*)(StartWindowRequest&);
  // Each edit is applied to a fresh request that passes, so a case yields no finding or exactly
  // one. Equal path ends (3 and 3) are accepted, reversed ones (5 to -5) are not. Speed units are
  // trimmed and matched without case; bearing references are only trimmed, so " magnetic " passes
  // and "MAGNETIC" does not.
  const struct {
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    Edit edit;
    const char* code;  // empty: accepted
    // Empty leaves the message text unchecked; the code and level are still compared.
    const char* message;
  } cases[] = {
      {[](StartWindowRequest& r) { r.path_from_gun_seconds = r.path_to_gun_seconds = 3; }, "", ""},
      {[](StartWindowRequest& r) { r.path_from_gun_seconds = 5, r.path_to_gun_seconds = -5; },
       "start_window_path_range_invalid", "The Start path time range is invalid."},
      {[](StartWindowRequest& r) { r.path_to_gun_seconds = INFINITY; }, "start_window_path_range_invalid", ""},
      {[](StartWindowRequest& r) { r.max_path_points = 1; }, "", ""},
      {[](StartWindowRequest& r) { r.max_path_points = 0; }, "start_window_point_budget_invalid",
       "The Start path point budget must be greater than zero."},
      {[](StartWindowRequest& r) { r.speed_unit = " Knots "; }, "", ""},
      {[](StartWindowRequest& r) { r.speed_unit = "KTS"; }, "", ""},
      {[](StartWindowRequest& r) { r.speed_unit = "mph"; }, "start_window_speed_unit", "Speed unit must be kn, kmh, or ms"},
      {[](StartWindowRequest& r) { r.bearing_reference = " magnetic "; }, "", ""},
      {[](StartWindowRequest& r) { r.bearing_reference = "True"; }, "start_window_bearing_reference",
       "Bearing reference must be true or magnetic"},
      {[](StartWindowRequest& r) { r.bearing_reference = "MAGNETIC"; }, "start_window_bearing_reference", ""},
      {[](StartWindowRequest& r) { r.fallback_start_time_ms = std::nan(""); }, "start_window_fallback_start_time_invalid",
       "Fallback Start time must be finite."},
      // Only finiteness is checked: a gun time far past any clock simply finds no samples near it.
      {[](StartWindowRequest& r) { r.fallback_start_time_ms = -1e17; }, "", ""},
      {[](StartWindowRequest& r) { r.fleet_role_scope.contract_version = 2; }, "start_window_fleet_role_scope",
       "fleet role scope contract is incompatible"},
  };
  for (const auto& c : cases) {
    StartWindowRequest r = start_request();
    c.edit(r);
    const CoreError found = validate_start_window_request(r);
    if (std::string(c.code).empty()) {
      EXPECT_TRUE(found.empty()) << (found.empty() ? "" : found[0].code);
      continue;
    }
    // Stops here on a wrong count, as the lines below index the first finding.
    ASSERT_EQ(found.size(), 1u) << c.code;
    EXPECT_EQ(found[0].code, c.code);
    EXPECT_EQ(found[0].level, "error");
    if (std::string(c.message).size()) {
      EXPECT_EQ(found[0].message, c.message);
    }
  }
}

TEST(StartWindowRequest, reader_fills_the_defaults_and_needs_the_wind) {
  // The text gives the contract and the wind alone, so the values checked below are the reader's
  // defaults.
  auto read = deserialize_start_window_request(R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1,
      "windAngleDeg":225})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->sort_key, "lineDistAtGun");
  EXPECT_EQ(read->sort_direction, "asc");
  EXPECT_EQ(read->value_metric_key, "sog");
  EXPECT_EQ(read->max_path_points, 20000u);
  EXPECT_EQ(read->path_from_gun_seconds, -10);
  EXPECT_EQ(read->bearing_reference, "true");
  EXPECT_FALSE(read->fallback_start_time_ms);
  // The wind has no default: zero is a valid angle, and a missing one read as zero would pass
  // unnoticed.
  EXPECT_FALSE(deserialize_start_window_request(R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1})"));
}

StartRankRow ranked(std::string log_id, std::string team, std::optional<double> sog = std::nullopt) {
  StartRankRow r;
  r.log_id = std::move(log_id);
  r.team_name = std::move(team);
  r.sog_at_gun = sog;
  // The distance is the length of the log id ("333" gives 3), so an order by distance can be read
  // off the ids.
  r.line_dist_at_gun = static_cast<double>(r.log_id.size());
  return r;
}

std::vector<std::string> order_of(std::vector<StartRankRow> rows, std::string_view key, std::string_view direction) {
  // Sorts in place on the by-value parameter, which leaves the const case lists intact for the
  // next call.
  sort_start_rows(rows, key, direction);
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.log_id);
  return out;
}

TEST(StartRowOrder, sorts_by_the_key_with_blank_values_last) {
  // Team names are compared trimmed and without ASCII case: "  Zulu" is Zulu, after Alpha.
  const std::vector<StartRankRow> teams = {ranked("z", "  Zulu"), ranked("a", "alpha"), ranked("m", "Mike ")};
  EXPECT_EQ(order_of(teams, " team ", "asc"), (std::vector<std::string>{"a", "m", "z"}));
  EXPECT_EQ(order_of(teams, "team", "DESC"), (std::vector<std::string>{"z", "m", "a"}));
  // "DESC" above reverses the order whatever its case, but "descending" is not recognised and
  // sorts ascending.
  EXPECT_EQ(order_of(teams, "team", "descending"), (std::vector<std::string>{"a", "m", "z"}));
  EXPECT_EQ(compare_text_folded("  Zulu", "Alpha"), 1);
  EXPECT_EQ(compare_text_folded(" abc ", "ABC"), 0);
  // A text that is the beginning of another comes before it.
  EXPECT_EQ(compare_text_folded("ab", "abc"), -1);

  const std::vector<StartRankRow> speeds = {ranked("1", "B"), ranked("22", "C", 7), ranked("333", "A"),
                                            ranked("4444", "D", 9), ranked("55555", "E", std::nan(""))};
  // A missing speed and a NaN both count as blank. The blanks follow 9 and 7 by team name, A
  // (333), B (1), E (55555), and keep that order when the direction changes.
  EXPECT_EQ(order_of(speeds, "sogAtGun", "desc"), (std::vector<std::string>{"4444", "22", "333", "1", "55555"}));
  EXPECT_EQ(order_of(speeds, "sogAtGun", "asc"), (std::vector<std::string>{"22", "4444", "333", "1", "55555"}));
  // "Team" is not "team": it ranks by the distance to the line, as every unknown key.
  EXPECT_EQ(order_of(speeds, "Team", "asc"), (std::vector<std::string>{"1", "22", "333", "4444", "55555"}));
  // Equal values: team name, then log id, in both directions.
  const std::vector<StartRankRow> ties = {ranked("b", "X", 5), ranked("a", "X", 5), ranked("c", "W", 5)};
  // c leads through its team W; a and b share team X and fall back to the log id. Descending does
  // not turn these tie-breaks round.
  EXPECT_EQ(order_of(ties, "sogAtGun", "desc"), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(StartMetricLabels, speeds_follow_the_requested_unit) {
  ResidentSession session;
  ValueRegistry registry;
  // The blank default name is not used as a label: "heel" has no row of its own, so it gets its
  // key as label and "deg" from this definition.
  registry.default_definition.show_name = " ";
  registry.default_definition.units = "deg";
  ValueDefinition speed;
  speed.key = "vmg";
  speed.show_name = " VMG ";
  // A unit of m/s marks the metric as a speed, so its units follow the requested kmh and read
  // "km/h"; "deg" stays as it is.
  speed.units = "m/s";
  speed.digits_show = 2;
  registry.rows.push_back(speed);
  // The index holds the row's position in rows, so it must agree with the push above.
  registry.key_index["vmg"] = 0;
  session.value_registry = std::make_shared<const ValueRegistry>(registry);
  const StartMetricFormatting vmg = start_metric_formatting(session, "vmg", "kmh");
  EXPECT_EQ(vmg.label, "VMG");
  EXPECT_EQ(vmg.abbreviation, "vmg");
  EXPECT_EQ(vmg.units, "km/h");
  EXPECT_EQ(vmg.digits, 2);
  const StartMetricFormatting other = start_metric_formatting(session, "heel", "kmh");
  EXPECT_EQ(other.label, "heel");
  EXPECT_EQ(other.units, "deg");
}

TEST(StartReachStart, the_first_reaching_start_log_decides) {
  // The ends are trimmed, letters lowered, underscores turned into spaces and runs of spaces
  // reduced to one. The slash stays, while a hyphen becomes a space.
  EXPECT_EQ(normalize_course_type("  WW/LW  Reaching_Start "), "ww/lw reaching start");
  EXPECT_EQ(normalize_course_type("WW-LW reaching"), "ww lw reaching");
  // The default venue is a single space, which counts as no venue; with "Sydney" the same race
  // type is no longer a reaching start.
  const auto reaching = [](const std::string& id, const json::Value* mark, std::string venue = " ") {
    auto log = std::make_shared<ResidentLog>(*start_log(id, {}));
    log->metadata.race_type = "WW/LW  Reaching_Start";
    log->metadata.sail_gp_venue = std::move(venue);
    if (mark) log->annotations.push_back({"reachStartM1", *mark});
    return log;
  };
  const json::Value mark = json::make_object({{"x", 12.5}, {"y", -3}, {"manual", true}});
  EXPECT_TRUE(is_reach_start_log(*reaching("a", nullptr)));
  EXPECT_FALSE(is_reach_start_log(*reaching("a", nullptr, "Sydney")));

  // Log a is a reaching start without a mark, and the search ends there: the mark on b is not
  // used.
  const ResidentSession first_without = start_session({reaching("a", nullptr), reaching("b", &mark)});
  EXPECT_FALSE(find_manual_reach_start_mark(first_without, {}));
  // "plain" has no reaching race type and is passed over, which makes b the first reaching log.
  const ResidentSession first_with = start_session({start_log("plain", {}), reaching("b", &mark)});
  const auto found = find_manual_reach_start_mark(first_with, {});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->m1_local, (BoatPoint{12.5, -3}));
  // The annotation names neither a source nor an enabled flag, so "auto" and true are the
  // defaults.
  EXPECT_EQ(found->source, "auto");
  EXPECT_TRUE(found->manual);
  EXPECT_TRUE(found->enabled);
}

TEST(StartReference, line_gun_and_the_logs_that_made_them) {
  ResidentSession session = start_session({start_log("b", {}), start_log("a", {})});
  EXPECT_FALSE(resolve_start_reference(session, {}, std::nullopt));
  lay_start_line(session, {50, -1}, {50, -0.99}, std::nullopt);
  // A line without a gun is not enough when no fallback time is passed either.
  EXPECT_FALSE(resolve_start_reference(session, {}, std::nullopt));
  const auto fallback = resolve_start_reference(session, {}, 1'700'000'000'000.5);
  ASSERT_TRUE(fallback);
  // The fallback is rounded to whole milliseconds, here half a millisecond up.
  EXPECT_EQ(fallback->start_time_ms, 1'700'000'000'001.0);
  // The ids keep the session's log order, b before a, and are not sorted.
  EXPECT_EQ(fallback->available_log_ids, (std::vector<std::string>{"b", "a"}));

  lay_start_line(session, {50, -1}, {50, -0.99}, 1000);
  // The first three ids match the entries lay_start_line selects; "other" is not selected.
  for (const auto& [id, log] : std::vector<std::pair<std::string, std::string>>{
           {"port", " b "}, {"stbd", "b"}, {"gun", " "}, {"other", "a"}}) {
    LineObservation o;
    o.id = id;
    o.source_log_id = log;
    session.lines.observations.push_back(o);
  }
  const auto ref = resolve_start_reference(session, {}, 5);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->start_time_ms, 1000);  // the Lines gun before the fallback
  // Both ends name b, once with padding, and give one entry. The gun's blank log adds none, and a
  // is left out because its observation is not part of the line.
  EXPECT_EQ(ref->contributing_log_ids, (std::vector<std::string>{"b"}));
  EXPECT_EQ(ref->source, "session");
  EXPECT_EQ(ref->port, (StartGeoPoint{50, -1}));
}

}  // namespace
}  // namespace bw::core

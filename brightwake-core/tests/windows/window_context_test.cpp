// The shared window context: request checks collected in order under the window's codes, the open
// and visible logs by fleet role, the selected rows, the speed unit and the revisions echoed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/windows/window_context.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::load_session;
using testing::session_log;

// Runs the shared window helpers on small sessions and hand-written tables. The request checks
// gather failures instead of stopping at the first one, and `codes` reduces that list to its codes
// so content and order are compared in one expectation. The role tests take the same session
// through the full and the filtered log list and compare the two. The speed tests need no session:
// they go from a requested unit, a key and a value definition to a factor and a label.
std::vector<std::string> codes(const CoreError& failures) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : failures) out.push_back(d.code);
  return out;
}

TEST(WindowContext, request_checks_collect_every_failure_in_check_order_under_the_windows_codes) {
  ResidentSession session = load_session({session_log("a", 3)});
  // Known revisions to compare with: the request below sends 5 for the model, which matches, and 1
  // for wind, which is behind the derived revision 2.
  session.revisions.model_revision = 5;
  session.revisions.derived_revision = 2;
  FleetRoleScope bad_scope = default_fleet_role_scope();
  bad_scope.contract_version = 2;

  WindowRequestChecks checks("xy_window");
  // Name and version are judged separately, so a wrong name does not hide the wrong version: this
  // one call yields the first two failures.
  checks.check_contract("BrightwakeXyWindowRequest", "BrightwakeXy", "XY window", 1, 3);
  checks.check_fleet_role_scope(bad_scope);
  // `fail` takes the complete code, window prefix included, while the other checks build theirs
  // from the prefix given to the constructor.
  checks.fail("xy_window_max_points", "XY max points must be positive");
  // The model revision seen matches; the wind one is behind; absent ones are not compared.
  checks.check_revisions(session, {5, std::nullopt, 1, std::nullopt}, "XY window");
  ASSERT_FALSE(checks.passed());
  // `take` is called on an rvalue and the list moves out, so `passed` has to be read before this
  // line.
  const CoreError failures = std::move(checks).take();
  EXPECT_EQ(codes(failures),
            (std::vector<std::string>{"xy_window_request_contract_name", "xy_window_request_contract_version",
                                      "xy_window_fleet_role_scope", "xy_window_max_points",
                                      "xy_window_stale_wind_revision"}));
  EXPECT_EQ(failures[0].message, "Expected BrightwakeXyWindowRequest, got BrightwakeXy");
  EXPECT_EQ(failures[1].message, "Expected XY window request version 1, got 3");
  EXPECT_EQ(failures[2].message, "fleet role scope contract is incompatible");
  EXPECT_EQ(failures[4].message, "XY window wind revision is stale");
  for (const SessionDiagnostic& d : failures) EXPECT_EQ(d.level, "error");

  WindowRequestChecks clean("xy_window");
  clean.check_contract("BrightwakeXyWindowRequest", "BrightwakeXyWindowRequest", "XY window", 1, 1);
  clean.check_fleet_role_scope(default_fleet_role_scope());
  // The order is model, selection, wind, maneuver. Wind is 2 because it is compared with the
  // derived revision. All four are present here, so each one is compared and has to match.
  clean.check_revisions(session, {5, session.revisions.selection_revision, 2, session.revisions.maneuver_revision},
                        "XY window");
  EXPECT_TRUE(clean.passed());
}

TEST(WindowContext, visible_logs_leave_hidden_roles_out_and_keep_session_order_and_positions) {
  const ResidentSession session = load_session({session_log("a", 3), session_log("b", 4), session_log("c", 5)});
  FleetRoleScope scope = default_fleet_role_scope();
  // Log "a" gets no assignment on purpose: it must come out with the normal role.
  scope.assignments = {{"b", FleetRole::hidden}, {"c", FleetRole::watch}};
  scope.watch_order = {"c"};
  // Stops here if the scope itself is invalid, so that later failures point at the log lists and
  // not at the setup.
  ASSERT_TRUE(validate_fleet_role_scope(scope).ok());

  // The full list keeps the hidden log and reports its role; leaving it out is the work of
  // `visible_window_logs` alone.
  const std::vector<WindowLog> open = window_logs(session, scope);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[1].log->log_id, "b");
  EXPECT_EQ(open[1].role, FleetRole::hidden);

  const std::vector<WindowLog> visible = visible_window_logs(session, scope);
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[0].log->log_id, "a");
  EXPECT_EQ(visible[0].role, FleetRole::normal);
  EXPECT_EQ(visible[1].log->log_id, "c");
  EXPECT_EQ(visible[1].role, FleetRole::watch);
  EXPECT_EQ(visible[1].position, 2u);  // counted among all open logs, the hidden one included
  // Filtering does not renumber: "c" is second in the visible list but keeps the handle it has as
  // third open log.
  EXPECT_EQ(visible[1].handle, open[2].handle);
}

TEST(WindowContext, selected_rows_without_a_selection_are_the_whole_log) {
  const ResidentSession session = load_session({session_log("a", 3)});
  const std::uint64_t handle = session.log_order.front();
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(selected_row_ranges(session, handle, 3), (Ranges{{0, 3}}));
  // A log without rows gives no range at all, not an empty {0, 0}.
  EXPECT_TRUE(selected_row_ranges(session, handle, 0).empty());
}

TEST(WindowContext, speed_unit_reads_the_request_or_falls_back_to_knots) {
  const struct {
    std::string_view requested, unit, label;
  } cases[] = {{"kn", "kn", "kn"}, {" KMH ", "kmh", "km/h"}, {"ms", "ms", "m/s"}, {"mph", "kn", "kn"}, {"", "kn", "kn"}};
  for (const auto& c : cases) {
    // Case and surrounding blanks are ignored, so " KMH " reads as kmh. An unknown unit such as
    // mph is not an error but gives knots.
    const WindowSpeedUnit unit = window_speed_unit(c.requested);
    EXPECT_EQ(unit.unit, c.unit) << c.requested;
    EXPECT_EQ(unit.label, c.label) << c.requested;
  }
}

TEST(WindowContext, a_speed_is_converted_from_the_registry_unit_or_from_knots_for_the_knots_keys) {
  // A definition of the key's own row, or the registry's default one.
  const auto definition = [](std::string_view key, std::string units, bool row) {
    ValueDefinition d;
    // The key tells the two kinds of definition apart: one that carries the asked key is its own
    // row, while "defaultvalues" leaves room for the rules based on the key's name.
    d.key = row ? std::string(key) : "defaultvalues";
    d.units = std::move(units);
    return d;
  };
  const struct {
    std::string_view key;
    std::string units;  // the value definition's
    std::optional<double> factor;
    std::string_view label;
    bool row = false;  // the key has a registry row: its units alone decide
  } cases[] = {
      {"sog", "", 1.852, "km/h"},               // no registry row: the importers store sog in knots
      {"bsp", "", 1.852, "km/h"},
      {"vmc", "", 1.852, "km/h"},
      {"sog", "kn", 1.852, "km/h"},
      {"bsp", "m/s", 1.9438461717893492 * 1.852, "km/h"},  // the registry's unit wins
      {"vmg", "m/s", 1.852, "km/h"},            // vmg is always in knots
      {"heel", "", std::nullopt, ""},           // not a speed
      {"heel", "deg", std::nullopt, "deg"},
      {"tws_sgp_km_h_1", "km/h", std::nullopt, "km/h"},  // says it holds km/h: shown as stored
      {"boat_speed_km_h_1", "", std::nullopt, ""},
      {"vmg", "m/s", 1.9438461717893492 * 1.852, "km/h", true},
      {"vmg", "m", std::nullopt, "m", true},
      {"sog", "", std::nullopt, "", true},
      {"bsp", "kn", 1.852, "km/h", true},
      {"boat_kmh", "kn", std::nullopt, "km/h", true},  // values as stored, the unit named as asked
      {"tws_sgp_km_h_1", "deg", std::nullopt, "deg", true},
  };
  for (const auto& c : cases) {
    const ValueDefinition d = definition(c.key, c.units, c.row);
    const std::optional<double> factor = metric_speed_factor(c.key, d, "kmh");
    // Must stop on a mismatch: the expected factor is dereferenced below and may only be read when
    // both sides have one.
    ASSERT_EQ(factor.has_value(), c.factor.has_value()) << c.key << " " << c.units;
    if (factor) {
      // Metres per second go through knots: 10 m/s is about 19.44 kn, times 1.852 about 36 km/h.
      // The tolerance allows for rounding in that product.
      EXPECT_NEAR(*factor, *c.factor, 1e-12) << c.key << " " << c.units;
    }
    // Checked without a factor too, since a value that is not converted still has a label: heel in
    // "deg" stays "deg".
    EXPECT_EQ(metric_units_label(c.key, d, "kmh"), c.label) << c.key << " " << c.units;
  }
  // The factor is present and 1.0, not absent: sog is still recognised as a speed, converted from
  // knots to knots.
  EXPECT_EQ(metric_speed_factor("sog", definition("sog", "", false), "mph"), 1.0);  // an unread unit is knots
}

TEST(WindowContext, echoes_the_sessions_revisions_with_wind_from_derived_and_the_scopes_own) {
  ResidentSession session = load_session({session_log("a", 3)});
  // Four different numbers, so that a revision copied into the wrong field shows up.
  session.revisions.model_revision = 7;
  session.revisions.selection_revision = 6;
  session.revisions.derived_revision = 5;
  session.revisions.maneuver_revision = 4;
  FleetRoleScope scope = default_fleet_role_scope();
  scope.revision = 9;
  // A type local to the test is enough, as the echo works on whatever payload has these field
  // names. The fields start at 0 and no expected value is 0, so one left unwritten fails.
  struct Payload {
    std::uint64_t model_revision = 0, selection_revision = 0, wind_revision = 0, maneuver_revision = 0,
                  fleet_role_revision = 0;
  } payload;
  echo_window_revisions(payload, session, scope);
  EXPECT_EQ(payload.model_revision, 7u);
  EXPECT_EQ(payload.selection_revision, 6u);
  EXPECT_EQ(payload.wind_revision, 5u);
  EXPECT_EQ(payload.maneuver_revision, 4u);
  EXPECT_EQ(payload.fleet_role_revision, 9u);
}

}  // namespace
}  // namespace bw::core

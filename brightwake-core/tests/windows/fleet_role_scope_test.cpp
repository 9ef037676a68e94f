// The fleet role scope: reading, the check's rules in order, and the role and order lookups.
#include <gtest/gtest.h>

#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Builds fleet role scopes by hand or from JSON, runs the check on them, and asks the lookups for
// the role, hidden flag and order number of single logs. Reading, checking and looking up are
// separate steps: a scope can be read and queried without having passed the check, and several
// tests rely on that. scope_of starts from the default scope, so its contract name and version are
// valid unless a case changes them afterwards.
FleetRoleScope scope_of(std::vector<FleetRoleAssignment> assignments, std::vector<std::string> watch,
                        std::vector<std::string> focus, std::optional<std::string> primary) {
  FleetRoleScope scope = default_fleet_role_scope();
  scope.assignments = std::move(assignments);
  scope.watch_order = std::move(watch);
  scope.focus_order = std::move(focus);
  scope.primary_focus_log_id = std::move(primary);
  return scope;
}

// A log without an assignment counts as normal, and order 0 means that it stands in no order list.
TEST(FleetRoleScope, default_scope_passes_and_makes_every_log_normal) {
  const FleetRoleScope scope = default_fleet_role_scope();
  EXPECT_TRUE(validate_fleet_role_scope(scope).ok());
  EXPECT_EQ(fleet_role_of_log(scope, "a"), FleetRole::normal);
  EXPECT_FALSE(is_fleet_role_hidden(scope, "a"));
  EXPECT_EQ(fleet_role_order_index(scope, "a"), 0u);
}

// focusOrder and primaryFocusLogId are absent from the text and read as an empty list and no
// value, which fits a scope without focused logs, so the check passes too.
TEST(FleetRoleScope, reads_with_optional_lists_left_out) {
  auto scope = json::read_contract_from_text<FleetRoleScope>(
      R"({"contractName":"BrightwakeFleetRoleScope","contractVersion":1,"revision":4,)"
      R"("assignments":[{"logId":"a","role":"watch"}],"watchOrder":["a"]})");
  ASSERT_TRUE(scope.ok()) << scope.error();
  EXPECT_EQ(scope->revision, 4u);
  EXPECT_TRUE(scope->focus_order.empty());
  EXPECT_FALSE(scope->primary_focus_log_id);
  EXPECT_TRUE(validate_fleet_role_scope(*scope).ok());

  // Role names are matched with case, and a wrong one already fails on reading, before
  // validate_fleet_role_scope could see the scope.
  auto wrong_role = json::read_contract_from_text<FleetRoleScope>(
      R"({"contractName":"x","contractVersion":1,"revision":0,"assignments":[{"logId":"a","role":"Watch"}]})");
  ASSERT_FALSE(wrong_role.ok());
  EXPECT_NE(wrong_role.error().find("unknown variant `Watch`"), std::string::npos);
}

// The rules run in a fixed order: contract, assignments, order lists, primary focus. The message
// tells which rule stopped the check.
TEST(FleetRoleScope, refuses_the_first_rule_broken) {
  using A = FleetRoleAssignment;
  const A a_watch{"A", FleetRole::watch}, b_watch{"B", FleetRole::watch};
  const A c_focus{"C", FleetRole::focus}, d_focus{"D", FleetRole::focus};
  const std::string contract = "fleet role scope contract is incompatible";
  const std::string assignments = "fleet role assignments must be unique, non-empty, and non-normal";
  const std::string reference = "fleet role ordering must exactly reference assigned logs";
  const std::string incomplete = "fleet role ordering is incomplete";
  const std::string primary = "primary focus must be the last Focus assignment";

  // The blank id and the normal role would break the assignment rule as well, so this scope shows
  // that the contract is looked at first.
  FleetRoleScope version_two = scope_of({{" ", FleetRole::normal}}, {}, {}, std::nullopt);
  version_two.contract_version = 2;
  FleetRoleScope wrong_name = default_fleet_role_scope();
  wrong_name.contract_name = "BrightwakeFleetRoleScopes";

  // Assignment ids are trimmed before the test for blanks and duplicates, so " A" and "A" collide.
  // Each order list must name the logs of its own role once each: a missing log is incomplete,
  // while a repeated, foreign or hidden one is a bad reference. The primary must equal the last
  // focus entry exactly, and must be absent when nothing is focused.
  const struct {
    const char* name;
    FleetRoleScope scope;
    std::string message;  // empty: passes
  } cases[] = {
      {"version checked before assignments", version_two, contract},
      {"contract name", wrong_name, contract},
      {"duplicate after trimming", scope_of({{" A", FleetRole::watch}, a_watch}, {"A"}, {}, std::nullopt), assignments},
      {"normal role", scope_of({{"A", FleetRole::normal}}, {}, {}, std::nullopt), assignments},
      {"blank id", scope_of({{"  ", FleetRole::hidden}}, {}, {}, std::nullopt), assignments},
      {"watch order missing a log", scope_of({a_watch, b_watch}, {"A"}, {}, std::nullopt), incomplete},
      {"watch order repeats a log", scope_of({a_watch, b_watch}, {"A", "B", "A"}, {}, std::nullopt), reference},
      {"focused log in watch order", scope_of({c_focus}, {"C"}, {"C"}, "C"), reference},
      {"order without assignments", scope_of({}, {"A"}, {}, std::nullopt), reference},
      {"hidden log listed", scope_of({{"H", FleetRole::hidden}}, {"H"}, {}, std::nullopt), reference},
      {"entry with white space never matches", scope_of({a_watch}, {" A"}, {}, std::nullopt), reference},
      {"focus order with its last as primary", scope_of({c_focus, d_focus}, {}, {"C", "D"}, "D"), ""},
      {"primary not the last", scope_of({c_focus, d_focus}, {}, {"C", "D"}, "C"), primary},
      {"primary missing", scope_of({c_focus, d_focus}, {}, {"C", "D"}, std::nullopt), primary},
      {"primary with a trailing blank", scope_of({c_focus, d_focus}, {}, {"C", "D"}, "D "), primary},
      {"primary without focus order", scope_of({}, {}, {}, "D"), primary},
      {"watch and focus with hidden", scope_of({a_watch, c_focus, {"H", FleetRole::hidden}}, {"A"}, {"C"}, "C"), ""},
  };
  for (const auto& c : cases) {
    const Status status = validate_fleet_role_scope(c.scope);
    // error() is asserted on only after the status is known to be a failure; in the passing branch
    // it is streamed just when the expectation fails.
    if (c.message.empty()) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.error();
    } else {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error(), c.message) << c.name;
    }
  }
}

// Numbering starts at 1 and runs on from the watch list into the focus list: A is 1, B is 2, and
// C, first in its own list, is 2 + 1 = 3. Hidden H and unknown Z both give 0, so 0 alone does not
// tell them apart.
TEST(FleetRoleScope, orders_watched_logs_before_focused_ones) {
  const FleetRoleScope scope =
      scope_of({{"A", FleetRole::watch}, {"B", FleetRole::watch}, {"C", FleetRole::focus}, {"H", FleetRole::hidden}},
               {"A", "B"}, {"C"}, "C");
  ASSERT_TRUE(validate_fleet_role_scope(scope).ok());
  EXPECT_EQ(fleet_role_order_index(scope, "A"), 1u);
  EXPECT_EQ(fleet_role_order_index(scope, "B"), 2u);
  EXPECT_EQ(fleet_role_order_index(scope, "C"), 3u);
  EXPECT_EQ(fleet_role_order_index(scope, "H"), 0u);
  EXPECT_EQ(fleet_role_order_index(scope, "Z"), 0u);
  EXPECT_TRUE(is_fleet_role_hidden(scope, "H"));
  EXPECT_EQ(fleet_role_of_log(scope, "C"), FleetRole::focus);
}

// The check trims assignment ids; the lookups compare them as stored, so an id with white space
// around it assigns its role to no log of the plain id (and to the spaced id only).
TEST(FleetRoleScope, lookups_compare_ids_as_stored) {
  // This scope goes straight to the lookups without the check. Three of its ids carry blanks, and
  // only D stands in an order list.
  const FleetRoleScope scope = scope_of(
      {{" A ", FleetRole::watch}, {" B", FleetRole::hidden}, {"C ", FleetRole::focus}, {"D", FleetRole::watch}},
      {"D"}, {}, std::nullopt);
  // The pairs ask for the same letter with and without blanks. Only the exact spelling finds the
  // role, so A is normal while " A " is watched, and " D" misses the plain D.
  const struct {
    const char* id;
    FleetRole role;
    bool hidden;
    std::uint64_t order;
  } cases[] = {
      {"A", FleetRole::normal, false, 0},  {" A ", FleetRole::watch, false, 0},  // " A " is in no order list
      {"B", FleetRole::normal, false, 0},  {" B", FleetRole::hidden, true, 0},   {"C", FleetRole::normal, false, 0},
      {"D", FleetRole::watch, false, 1},   {" D", FleetRole::normal, false, 0},
  };
  for (const auto& c : cases) {
    // The quotes around the id make leading and trailing blanks visible in a failure message.
    EXPECT_EQ(fleet_role_of_log(scope, c.id), c.role) << "'" << c.id << "'";
    EXPECT_EQ(is_fleet_role_hidden(scope, c.id), c.hidden) << "'" << c.id << "'";
    EXPECT_EQ(fleet_role_order_index(scope, c.id), c.order) << "'" << c.id << "'";
  }
  // A spaced watched id is found in its order list as written.
  const FleetRoleScope spaced = scope_of({{"W", FleetRole::watch}, {" F", FleetRole::focus}}, {"W"}, {" F"}, " F");
  // One watched log comes before it, so the first focus entry gets 1 + 1 = 2. The plain F is in
  // neither list and gets 0.
  EXPECT_EQ(fleet_role_order_index(spaced, " F"), 2u);
  EXPECT_EQ(fleet_role_order_index(spaced, "F"), 0u);
}

// A role may also be an object with the role name as its only key and null as the value. Both
// forms are tried on values already parsed, then wrong kinds are tried on a value and on text,
// because the two paths word their errors differently.
TEST(FleetRoleScope, a_role_reads_from_text_or_the_enum_object_form_only) {
  EXPECT_EQ(read_fleet_role_value(json::Value("focus")).value(), FleetRole::focus);
  json::Object unit_form;
  unit_form.insert("hidden", json::Value());
  EXPECT_EQ(read_fleet_role_value(json::Value(std::move(unit_form))).value(), FleetRole::hidden);
  const auto capital = read_fleet_role_value(json::Value("Focus"));
  ASSERT_FALSE(capital.ok());
  EXPECT_NE(capital.error().find("unknown variant"), std::string::npos) << capital.error();
  // On a parsed value, a number is refused by its kind, without being taken as the position of a
  // role in the enum.
  const auto number = read_fleet_role_value(json::Value(std::uint64_t{2}));
  ASSERT_FALSE(number.ok());
  EXPECT_NE(number.error().find("expected string or map"), std::string::npos) << number.error();
  // From text, a role that is neither a name nor an object is refused with "expected value".
  for (const char* role : {"5", "true", "null", R"(["focus"])"}) {
    const std::string text = R"({"contractName":"BrightwakeFleetRoleScope","contractVersion":1,"revision":0,)"
                             R"("assignments":[{"logId":"a","role":)" +
                             std::string(role) + "}]}";
    const auto read = json::read_contract_from_text<FleetRoleScope>(text);
    ASSERT_FALSE(read.ok()) << text;
    // The error from text ends with a position that depends on the length of the role. Cutting it
    // at " at line " lets one comparison serve all four.
    EXPECT_EQ(read.error().substr(0, read.error().find(" at line ")), "expected value") << text;
  }
}

}  // namespace
}  // namespace bw::core

// The active log, the selected logs and the fleet roles: the operations' rules and, through
// dispatch, the effects of the closing fleet role step.
#include "brightwake/host/host_application/log_selection_commands.h"

#include <gtest/gtest.h>

#include <limits>

#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/fleet_roles.h"
#include "brightwake/json/reader.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::command;
using testing::loaded_with_open_logs;
using testing::test_registry;
using testing::texts;

// The transition's effects as written (members in their order), or the refusal.
std::string effects_of(HostApplication& host, json::Object kind) {
  auto answer = dispatch_host_command(host, command(std::move(kind)));
  // A refusal gets a prefix, so it cannot be mistaken for an effects array, which starts with a
  // bracket.
  if (!answer) return "refused: " + answer.error();
  // The effects are the transition's last member.
  const std::size_t begin = answer->find(",\"effects\":") + 11;
  // The marker searched for is 11 characters long, so begin points at the array's opening bracket.
  // The final minus one drops the brace that closes the transition itself.
  return answer->substr(begin, answer->size() - begin - 1);
}

// "w" is left out on purpose and serves below as the log that is not open. The open order is also
// the alphabetical one, so the tests do not tell which of the two sorts the assignments.
const std::vector<std::string> kOpen = {"x", "y", "z"};

// One session runs through the whole test, so each step starts from the roles and the revision the
// previous one left.
TEST(FleetRoles, follow_the_order_in_which_logs_got_their_roles) {
  FleetRoleSession s;
  auto focus = set_fleet_roles(s, kOpen, std::vector<std::string>{"x", "y"}, FleetRole::focus);
  ASSERT_TRUE(focus.ok());
  EXPECT_TRUE(focus->changed && focus->primary_focus_changed);
  EXPECT_EQ(s.assignments, (std::vector<FleetRoleAssignment>{{"x", FleetRole::focus}, {"y", FleetRole::focus}}));
  // The primary focus is the log that got the focus role last. Within one call that is the last
  // one listed, so x, y gives y.
  EXPECT_EQ(s.primary_focus_log_id, "y");
  EXPECT_EQ(s.revision, 1u);

  // Going back to normal removes the log from the focus order, and the primary focus falls to the
  // last log still in it: x, y without y leaves x.
  auto normal = set_fleet_roles(s, kOpen, std::vector<std::string>{"y"}, FleetRole::normal);
  EXPECT_TRUE(normal->changed && normal->primary_focus_changed);
  EXPECT_EQ(s.focus_order, std::vector<std::string>{"x"});
  EXPECT_EQ(s.primary_focus_log_id, "x");
  EXPECT_EQ(s.revision, 2u);

  // Nothing to change: every listed log already has the role.
  auto same = set_fleet_roles(s, kOpen, std::vector<std::string>{" x "}, FleetRole::focus);
  EXPECT_FALSE(same->changed || same->primary_focus_changed);
  // Neither y nor z has an assignment at this point, and a log without one counts as normal
  // already.
  EXPECT_FALSE(set_fleet_roles(s, kOpen, std::vector<std::string>{"y", "z"}, FleetRole::normal)->changed);
  // Calls that change nothing leave the revision alone, so it counts real changes rather than
  // calls.
  EXPECT_EQ(s.revision, 2u);

  // Watch given to z then to x lists x first among the assignments, z first in the watch order;
  // x, which has watch, given it again with y moves to the end before y.
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"z"}, FleetRole::watch).ok());
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"x"}, FleetRole::watch).ok());
  EXPECT_EQ(s.assignments, (std::vector<FleetRoleAssignment>{{"x", FleetRole::watch}, {"z", FleetRole::watch}}));
  EXPECT_EQ(s.watch_order, (std::vector<std::string>{"z", "x"}));
  // x was the last focus log, and taking watch removed it from the focus order, which leaves no
  // log to be primary.
  EXPECT_FALSE(s.primary_focus_log_id.has_value());
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"x", "y"}, FleetRole::watch).ok());
  EXPECT_EQ(s.watch_order, (std::vector<std::string>{"z", "x", "y"}));

  // Hidden joins no order; the primary focus falls back to the previous focus log.
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"x", "y"}, FleetRole::focus).ok());
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"y"}, FleetRole::hidden).ok());
  EXPECT_EQ(s.focus_order, std::vector<std::string>{"x"});
  EXPECT_EQ(s.primary_focus_log_id, "x");
}

// A log listed again (or with white space around it) takes its role once, where it was first listed.
TEST(FleetRoles, take_a_repeated_log_once_in_the_order_first_listed) {
  FleetRoleSession s;
  // Trimmed, the list reads y, x, y, z, x. Dropping the repeats gives y, x, z, so z becomes the
  // primary focus although x is the last entry as written.
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"y", " x", "y", "z", "x "}, FleetRole::focus).ok());
  EXPECT_EQ(s.focus_order, (std::vector<std::string>{"y", "x", "z"}));
  // The assignments come out as x, y, z whatever order the roles were given in. The order of
  // giving lives in focus_order.
  EXPECT_EQ(s.assignments, (std::vector<FleetRoleAssignment>{
                               {"x", FleetRole::focus}, {"y", FleetRole::focus}, {"z", FleetRole::focus}}));
  EXPECT_EQ(s.primary_focus_log_id, "z");
  // A log not open anywhere in a long list refuses it, however often the open ones repeat.
  std::vector<std::string> many(5000, "x");
  // The one log that is not open stands at the very end, so the whole list has to be checked
  // before the call may succeed.
  many.push_back("w");
  EXPECT_EQ(set_fleet_roles(s, kOpen, many, FleetRole::watch).error(), "fleet roles can only be assigned to open logs");
}

TEST(FleetRoles, refuse_before_changing_anything) {
  FleetRoleSession s;
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"x"}, FleetRole::watch).ok());
  // The copy already holds a watch role, so the comparisons would show a lost assignment as well
  // as an added one.
  const FleetRoleSession before = s;
  struct Case {
    std::vector<std::string> ids;
    std::string error;
  };
  // Two rows put the valid y ahead of the bad entry. Assigning while still checking would leave y
  // with the focus role, and the comparison with the copy would fail.
  const Case cases[] = {
      {{"y", "  "}, "fleet role log IDs must not be empty"},
      {{}, "fleet role command requires at least one log ID"},
      {{"y", "w"}, "fleet roles can only be assigned to open logs"},
  };
  for (const Case& c : cases) {
    auto refused = set_fleet_roles(s, kOpen, c.ids, FleetRole::focus);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(s, before);
  }
  EXPECT_EQ(make_primary_focus(s, kOpen, " ").error(), "fleet role log IDs must not be empty");
  EXPECT_EQ(make_primary_focus(s, kOpen, "w").error(), "primary Focus log must be open");
  // x is open but holds watch. Making a log primary moves the focus among focus logs and does not
  // grant the role.
  EXPECT_EQ(make_primary_focus(s, kOpen, "x").error(), "primary Focus log must already have the Focus role");
  EXPECT_EQ(s, before);
}

// The revision is followed through the test: 1 after the roles are set, 2 after x becomes primary,
// 3 after the pruning and 4 after the reset. The calls in between that report no change do not
// move it.
TEST(FleetRoles, primary_focus_reset_and_pruning) {
  FleetRoleSession s;
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"x", "y"}, FleetRole::focus).ok());
  EXPECT_FALSE(make_primary_focus(s, kOpen, "y")->changed);
  auto moved = make_primary_focus(s, kOpen, "x");
  EXPECT_TRUE(moved->changed && moved->primary_focus_changed);
  // Becoming primary moves the log to the end of the focus order, x, y to y, x, which keeps the
  // rule that the last entry is the primary one.
  EXPECT_EQ(s.focus_order, (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(s.revision, 2u);

  // Closing the primary focus log hands the focus back to the one before it.
  auto pruned = prune_fleet_roles(s, std::vector<std::string>{"y", "z"});
  EXPECT_TRUE(pruned.changed && pruned.primary_focus_changed);
  EXPECT_EQ(s.primary_focus_log_id, "y");
  EXPECT_EQ(s.revision, 3u);
  // z is no longer listed here, but it had no role to lose, so nothing counts as changed.
  EXPECT_FALSE(prune_fleet_roles(s, std::vector<std::string>{"y"}).changed);

  auto reset = reset_fleet_roles(s);
  EXPECT_TRUE(reset.changed && reset.primary_focus_changed);
  EXPECT_EQ(s.revision, 4u);
  EXPECT_FALSE(reset_fleet_roles(s).changed);
  EXPECT_EQ(s.revision, 4u);

  // The revision stays at its largest value.
  s.revision = std::numeric_limits<std::uint64_t>::max();
  // Hiding z is a real change and would normally add one. Adding one to the largest 64-bit value
  // would wrap to 0 and make new state look older than what came before.
  ASSERT_TRUE(set_fleet_roles(s, kOpen, std::vector<std::string>{"z"}, FleetRole::hidden).ok());
  EXPECT_EQ(s.revision, std::numeric_limits<std::uint64_t>::max());
}

TEST(ApplicationSessionLogs, active_and_selected_logs_must_be_open) {
  ApplicationSessionState s = default_application_session_state();
  s.open_log_ids = {"a", "b", "c"};
  // The answer tells whether anything changed, after trimming. Giving "b" again is therefore a
  // success that reports false, not an error.
  EXPECT_EQ(*set_active_log(s, " b "), true);
  EXPECT_EQ(s.active_log_id, "b");
  EXPECT_EQ(*set_active_log(s, "b"), false);
  EXPECT_EQ(set_active_log(s, "  ").error(), "active log ID must not be empty");
  EXPECT_EQ(set_active_log(s, "d").error(), "active log must be open");
  // No id at all clears the active log, unlike a blank id, which is refused above.
  EXPECT_EQ(*set_active_log(s, std::nullopt), true);
  EXPECT_EQ(*set_active_log(s, std::nullopt), false);

  // The selection is more lenient than the active log: blanks are skipped instead of refused. c,
  // a, blank, c becomes c, a.
  EXPECT_EQ(*set_selected_logs(s, std::vector<std::string>{"c", " a", "", "c"}), true);
  EXPECT_EQ(s.selected_log_ids, (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(*set_selected_logs(s, std::vector<std::string>{"a", "c"}), true);  // another order is a change
  EXPECT_EQ(set_selected_logs(s, std::vector<std::string>{"a", "d"}).error(), "selected logs must be open");
  // The refused list began with "a", which is open, yet the earlier selection is intact: one
  // closed log refuses the whole list.
  EXPECT_EQ(s.selected_log_ids, (std::vector<std::string>{"a", "c"}));
}

TEST(ApplicationSessionLogs, replacing_the_open_logs_keeps_selection_and_active_log_open) {
  ApplicationSessionState s = default_application_session_state();
  s.open_log_ids = {"a", "b", "c"};
  s.active_log_id = "c";
  s.selected_log_ids = {"b", "c"};
  // After trimming and dropping the blank and the repeat, the open logs are a and b. "c" is gone,
  // so it leaves the selection, and the active log falls back to the first open one.
  replace_open_logs(s, std::vector<std::string>{" a ", "a", "", "b"});
  EXPECT_EQ(s.open_log_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.active_log_id, "a");
  EXPECT_EQ(s.selected_log_ids, std::vector<std::string>{"b"});
  replace_open_logs(s, {});
  EXPECT_FALSE(s.active_log_id.has_value());

  // Read back at load: cleaned the same way; another contract gives the default session.
  auto value = json::parse(
      R"({"contractName":"BrightwakeApplicationSession","contractVersion":1,"openLogIds":[" a","a","b"],)"
      R"("activeLogId":"z","selectedLogIds":["b","q"]})");
  // "z" and "q" are not among the open logs, so the active log becomes the first open one and "q"
  // drops out of the selection, with no error for either.
  const ApplicationSessionState read = normalize_application_session(std::move(value).value());
  EXPECT_EQ(read.open_log_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read.active_log_id, "a");
  EXPECT_EQ(read.selected_log_ids, std::vector<std::string>{"b"});
  EXPECT_EQ(normalize_application_session(json::make_object({{"contractName", "Other"}})),
            default_application_session_state());
}

// The list lookups walk on from where the last one stopped.
TEST(ApplicationSessionLogs, list_lookups_resume_after_the_first_match) {
  const std::vector<std::string> repeated = {"a", "b", "a"};
  // The lookups take this span by reference and shorten it. The first "a" leaves b, a; the second
  // passes b and leaves nothing; the third has nothing left to search.
  std::span<const std::string> rest = repeated;
  EXPECT_TRUE(string_slice_iter_contains(rest, "a"));
  EXPECT_TRUE(string_slice_iter_contains(rest, "a"));
  EXPECT_FALSE(string_slice_iter_contains(rest, "a"));
  EXPECT_TRUE(rest.empty());

  const std::vector<std::string> distinct = {"a", "b", "c"};
  struct Case {
    std::string_view text;
    bool found;
    // Passed counts the entries walked over before the match, and left what remains after it. A
    // hit in three entries thus satisfies passed + 1 + left = 3, as "c" does with 2 and 0, while a
    // miss passes all three.
    std::size_t passed, left;
  };
  const Case cases[] = {{"c", true, 2, 0}, {"a", true, 0, 2}, {"d", false, 3, 0}, {"A", false, 3, 0}, {"", false, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A lookup uses up the span, so it is set back to the full list before each row.
    rest = distinct;
    const StringSlicePosition at = string_slice_iter_position(rest, c.text);
    EXPECT_EQ(at.found, c.found);
    EXPECT_EQ(at.passed, c.passed);
    EXPECT_EQ(rest.size(), c.left);
  }
  rest = {};
  EXPECT_FALSE(string_slice_iter_contains(rest, ""));
}

TEST(LogSelectionCommands, session_kinds_persist_only_what_changed) {
  HostApplication host = loaded_with_open_logs({"a", "b"});
  const std::string persist = R"([{"type":"persist-snapshot"}])";
  // A missing logId asks for no active log, which is what the loaded session already has, so there
  // is nothing to persist.
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-active-log"}})), "[]");
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-active-log"}, {"logId", " a "}})), persist);
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-active-log"}, {"logId", json::Value()}})), persist);
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-selected-logs"}, {"logIds", texts({"b", "a"})}})), persist);
  // The same two logs in another order count as a change, because the selection's order is part of
  // what is stored.
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-selected-logs"}, {"logIds", texts({"a", "b"})}})), persist);
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-selected-logs"}, {"logIds", texts({})}})), persist);
  // The selection is already empty after the command before, so the repeat writes nothing.
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-selected-logs"}, {"logIds", texts({})}})), "[]");
}

TEST(LogSelectionCommands, fleet_role_kinds_report_through_the_closing_step) {
  HostApplication host = loaded_with_open_logs({"a", "b"});
  // "track" shows in the active profile: cancelled then refreshed; "table" is hidden: marked stale.
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-fleet-roles"}, {"logIds", texts({"a", "b"})}, {"role", "focus"}})),
            R"([{"type":"fleet-roles-committed","revision":1,"primaryFocusChanged":true},)"
            R"({"type":"cancel-surface","surfaceId":"track"},{"type":"refresh-surface","surfaceId":"track"},)"
            R"({"type":"mark-surface-dirty","surfaceId":"table","reason":"fleet-role-change","revision":1},)"
            R"({"type":"recompute-analysis-control","primaryFocusLogId":"b","fleetRoleRevision":1}])");
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "make-primary-focus"}, {"logId", "b"}})), "[]");
  // a already has the focus role and stays behind b, so even the closing step has nothing to
  // report and the revision remains 1.
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-fleet-role"}, {"logId", "a"}, {"role", "focus"}})), "[]");
  // The first 73 characters are the opening bracket and the whole commit effect. The surface
  // effects after it are the same kind as above and are not compared again.
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "make-primary-focus"}, {"logId", "a"}})).substr(0, 73),
            R"([{"type":"fleet-roles-committed","revision":2,"primaryFocusChanged":true})");

  // Closing the primary focus log: the next command of any kind moves the focus back.
  host.state.snapshot.application_session.open_log_ids = {"b"};
  // The command itself does not touch the roles. Searching for single effects keeps the check
  // independent of what the selection command reports.
  const std::string closed = effects_of(host, json::make_object({{"type", "set-selected-logs"}, {"logIds", texts({})}}));
  EXPECT_NE(closed.find(R"({"type":"fleet-roles-committed","revision":3,"primaryFocusChanged":true})"), std::string::npos);
  EXPECT_NE(closed.find(R"({"type":"recompute-analysis-control","primaryFocusLogId":"b","fleetRoleRevision":3})"),
            std::string::npos);

  // Without a primary focus the member is left out.
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "reset-fleet-roles"}, {"surfaceId", "ignored"}})),
            R"([{"type":"fleet-roles-committed","revision":4,"primaryFocusChanged":true},)"
            R"({"type":"cancel-surface","surfaceId":"track"},{"type":"refresh-surface","surfaceId":"track"},)"
            R"({"type":"mark-surface-dirty","surfaceId":"table","reason":"fleet-role-change","revision":4},)"
            R"({"type":"recompute-analysis-control","fleetRoleRevision":4}])");
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "reset-fleet-roles"}})), "[]");
  // The refusal of the role rules comes through dispatch word for word.
  EXPECT_EQ(effects_of(host, json::make_object({{"type", "set-fleet-role"}, {"logId", " "}, {"role", "watch"}})),
            "refused: fleet role log IDs must not be empty");
}

}  // namespace
}  // namespace bw::host

// The maneuver selection reducer: pruning to the listed rows, each action and the normalised state.
#include "brightwake/core/windows/maneuvers/maneuver_selection.h"

#include <gtest/gtest.h>

namespace bw::core {
namespace {

// Contract name and version are right by default, so a case differs only in its selection or draw
// mode.
ManeuverSelectionState state_of(std::vector<std::string> selected, std::string mode = "emphasize") {
  return {"BrightwakeManeuverSelectionState", 1, std::move(selected), {}, std::move(mode)};
}

ManeuverSelectionAction action_of(std::string id, std::string target = "") {
  ManeuverSelectionAction a{"BrightwakeManeuverSelectionAction", 1, std::move(id), std::move(target), {}};
  // The log id is the first letter of the row id. Row a|5 is listed after the b rows on purpose,
  // so that list order differs from id order and the rows of log a are not side by side.
  for (const char* row : {"a|1", "a|2", "b|3", "b|4", "a|5"}) a.ordered_rows.push_back({std::string(1, row[0]), row});
  return a;
}

TEST(ManeuverSelection, applies_each_action_to_the_listed_rows) {
  using Ids = std::vector<std::string>;
  // Above and below follow list order and include the target: deselect_below at b|3 also drops b|4
  // and a|5. The result is in id order without duplicates, so select_all puts a|5 before b|3.
  // Pruning comes before the action, which is why toggling the unlisted x|0 keeps it.
  struct Case {
    Ids selected;
    const char* action;
    const char* target;
    Ids expected;
  } cases[] = {
      {{"b|3", "a|1", "a|1"}, "sync", "", {"a|1", "b|3"}},
      {{"gone|9", "a|1"}, " sync ", "", {"a|1"}},
      {{}, "select_all", "", {"a|1", "a|2", "a|5", "b|3", "b|4"}},
      {{"a|1"}, "select_invert", "", {"a|2", "a|5", "b|3", "b|4"}},
      {{"a|1"}, "select_none", "", {}},
      {{}, "select_above", "b|3", {"a|1", "a|2", "b|3"}},
      {{"a|1", "a|2", "b|3", "b|4", "a|5"}, "deselect_below", "b|3", {"a|1", "a|2"}},
      {{"b|3"}, "select_log", "a|2", {"a|1", "a|2", "a|5", "b|3"}},
      {{"a|1"}, "toggle_selected", "a|1", {}},
      {{}, "toggle_selected", "x|0", {"x|0"}},
      {{"a|1"}, "toggle_selected", "", {"a|1"}},
      {{}, "select_above", "x|0", {}},
  };
  for (const auto& c : cases) {
    const auto r = reduce_maneuver_selection(state_of(c.selected), action_of(c.action, c.target));
    EXPECT_EQ(r.state.selected_event_ids, c.expected) << c.action << " " << c.target;
    // An empty or unlisted target is not an error; apart from the toggle of x|0 it adds nothing.
    EXPECT_TRUE(r.diagnostics.empty()) << c.action;
  }
}

TEST(ManeuverSelection, normalises_and_reports_changes_and_refusals) {
  const auto same = reduce_maneuver_selection(state_of({"a|1"}), action_of("sync"));
  EXPECT_FALSE(same.changed);
  // The ids stay the same, but the mode is trimmed, lowercased and turned into selected_only, and
  // that alone counts as a change.
  const auto mode = reduce_maneuver_selection(state_of({"a|1"}, " Selected "), action_of("sync"));
  EXPECT_EQ(mode.state.selected_draw_mode, "selected_only");
  EXPECT_TRUE(mode.changed);
  EXPECT_EQ(reduce_maneuver_selection(state_of({}, "other"), action_of("sync")).state.selected_draw_mode, "emphasize");

  // An unknown action is reported, yet the pruning still happens: gone|9 is dropped and the state
  // counts as changed.
  const auto unknown = reduce_maneuver_selection(state_of({"gone|9"}), action_of("select_everything"));
  ASSERT_EQ(unknown.diagnostics.size(), 1u);
  EXPECT_EQ(unknown.diagnostics[0].message, "Unsupported maneuver selection action select_everything");
  EXPECT_TRUE(unknown.state.selected_event_ids.empty());
  EXPECT_TRUE(unknown.changed);

  // A wrong contract name is refused before any work, so the unlisted id stays selected, unlike in
  // the unknown action above.
  auto bad = action_of("sync");
  bad.contract_name = "Other";
  const auto refused = reduce_maneuver_selection(state_of({"gone|9"}, "x"), bad);
  EXPECT_FALSE(refused.changed);
  EXPECT_EQ(refused.state.selected_event_ids, std::vector<std::string>{"gone|9"});
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_EQ(refused.diagnostics[0].code, "maneuver_selection_action_contract");
}

}  // namespace
}  // namespace bw::core

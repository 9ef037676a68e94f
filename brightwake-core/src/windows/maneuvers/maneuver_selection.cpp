// The maneuver selection reducer: prune to the listed rows, apply one action, normalise.
#include "brightwake/core/windows/maneuvers/maneuver_selection.h"

#include <algorithm>

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

namespace {

// Both names are compared exactly, case included. This one is also stamped on the state that the
// reducer returns, so a result can be fed back in as the next state.
constexpr std::string_view kStateContract = "BrightwakeManeuverSelectionState";
constexpr std::string_view kActionContract = "BrightwakeManeuverSelectionAction";

// erase returns how many entries it removed, 0 or 1 for a set, so one lookup both removes a
// present id and detects an absent one.
void toggle(std::set<std::string>& set, const std::string& id) {
  if (!set.erase(id)) set.insert(id);
}

}  // namespace

const json::RecordSpec& ManeuverSelectionState::json_record() {
  using R = ManeuverSelectionState;
  static const json::RecordSpec record_spec = json::RecordSpec("ManeuverSelectionState",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("selectedEventIds", &R::selected_event_ids).defaulted(),
                                                field("alternateColorEventIds", &R::alternate_color_event_ids).defaulted(),
                                                field("selectedDrawMode", &R::selected_draw_mode).defaulted(),
                                            }).count_skipped_nesting();
  return record_spec;
}

const json::RecordSpec& ManeuverSelectionOrderedRow::json_record() {
  using R = ManeuverSelectionOrderedRow;
  static const json::RecordSpec record_spec("ManeuverSelectionOrderedRow", {
                                                                               field("eventId", &R::event_id),
                                                                               field("logId", &R::log_id),
                                                                           });
  return record_spec;
}

const json::RecordSpec& ManeuverSelectionAction::json_record() {
  using R = ManeuverSelectionAction;
  static const json::RecordSpec record_spec = json::RecordSpec("ManeuverSelectionAction",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("actionId", &R::action_id),
                                                field("targetEventId", &R::target_event_id).defaulted(),
                                                field("orderedRows", &R::ordered_rows).defaulted(),
                                            }).count_skipped_nesting();
  return record_spec;
}

const json::RecordSpec& BrightwakeManeuverSelectionResult::json_record() {
  using R = BrightwakeManeuverSelectionResult;
  static const json::RecordSpec record_spec("BrightwakeManeuverSelectionResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("state", &R::state),
                                                field("changed", &R::changed),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

// Adding an id already present or erasing an absent one changes nothing, so ids may hold
// duplicates and entries that do not apply.
void apply_maneuver_selection_ids(std::set<std::string>& set, const std::vector<std::string>& ids, bool add) {
  for (const std::string& id : ids) {
    if (add) {
      set.insert(id);
    } else {
      set.erase(id);
    }
  }
}

// Leaves both inputs untouched and builds a new state. A wrong contract name stops the work before
// any pruning, while an unknown action is reported after it.
BrightwakeManeuverSelectionResult reduce_maneuver_selection(const ManeuverSelectionState& state,
                                                            const ManeuverSelectionAction& action) {
  BrightwakeManeuverSelectionResult result;
  if (state.contract_name != kStateContract) {
    result.diagnostics.push_back(core_error_with_detail("maneuver_selection_state_contract",
                                                        "Maneuver selection state contract is not supported"));
  }
  if (action.contract_name != kActionContract) {
    result.diagnostics.push_back(core_error_with_detail("maneuver_selection_action_contract",
                                                        "Maneuver selection action contract is not supported"));
  }
  // Tested after both contract checks, so two wrong names give two diagnostics. The state is
  // handed back exactly as it came, neither pruned nor normalised.
  if (!result.diagnostics.empty()) {
    result.state = state;
    return result;
  }

  // Kept as a vector because the above and below actions depend on row order; the set made from it
  // serves the membership tests. Rows without an event id are left out.
  std::vector<std::string> listed;
  for (const auto& row : action.ordered_rows) {
    if (!row.event_id.empty()) listed.push_back(row.event_id);
  }
  const std::set<std::string> listed_set(listed.begin(), listed.end());
  // Ids that are no longer listed drop out here, before any action runs, and duplicates collapse.
  // With rows a, b and selected ids b, b, x, checked becomes just b.
  std::set<std::string> checked, alternate;
  for (const auto& id : state.selected_event_ids) {
    if (listed_set.contains(id)) checked.insert(id);
  }
  for (const auto& id : state.alternate_color_event_ids) {
    if (listed_set.contains(id)) alternate.insert(id);
  }
  // Points to the first row with the target id. It may be end(), so the range actions must test
  // target_listed before using it.
  const auto target_at = std::find(listed.begin(), listed.end(), action.target_event_id);
  const bool target_listed = !action.target_event_id.empty() && target_at != listed.end();
  std::string target_log;
  for (const auto& row : action.ordered_rows) {
    if (row.event_id == action.target_event_id) {
      target_log = row.log_id;
      break;
    }
  }

  const std::string id(trim(action.action_id));
  // True for the select_ form and false for the deselect_ form, since "deselect_above" does not
  // start with "select_". This lets each pair below share one branch.
  const bool add = id.starts_with("select_");
  // Nothing to do in this branch: the pruning above and the normalising below are the whole effect
  // of sync.
  if (id == "sync") {
  } else if (id == "select_all") {
    apply_maneuver_selection_ids(checked, listed, true);
  } else if (id == "select_none") {
    checked.clear();
  } else if (id == "select_invert") {
    // Built in a fresh set from the listed rows, so an id listed twice is not flipped back. With
    // a, b, c listed and b checked, the result is a, c.
    std::set<std::string> inverted;
    for (const auto& e : listed) {
      if (!checked.contains(e)) inverted.insert(e);
    }
    checked = std::move(inverted);
  } else if (id == "toggle_selected") {
    if (!action.target_event_id.empty()) toggle(checked, action.target_event_id);
  } else if (id == "toggle_alternate_color") {
    if (!action.target_event_id.empty()) toggle(alternate, action.target_event_id);
  } else if (id == "select_above" || id == "deselect_above") {
    // The target row itself is part of the range, hence the + 1. With a, b, c, d listed and c as
    // target, the above form covers a, b, c and the below form c, d. The + 1 is valid because
    // target_listed rules out end().
    if (target_listed) apply_maneuver_selection_ids(checked, {listed.begin(), target_at + 1}, add);
  } else if (id == "select_below" || id == "deselect_below") {
    if (target_listed) apply_maneuver_selection_ids(checked, {target_at, listed.end()}, add);
  } else if (id == "select_log" || id == "deselect_log") {
    // An empty log id means that no log was found for the target, and the selection then stays as
    // it is.
    if (!target_log.empty()) {
      std::vector<std::string> of_log;
      for (const auto& row : action.ordered_rows) {
        if (row.log_id == target_log) of_log.push_back(row.event_id);
      }
      apply_maneuver_selection_ids(checked, of_log, add);
    }
  } else {
    // The flow goes on after this, so an unknown action still returns the pruned and normalised
    // state along with the diagnostic.
    result.diagnostics.push_back(
        core_error_with_detail("maneuver_selection_action", "Unsupported maneuver selection action " + id));
  }

  result.state.contract_name = std::string(kStateContract);
  result.state.contract_version = 1;
  // The sets iterate in sorted order, so both lists come out sorted and without duplicates,
  // whatever the order of the rows or of the incoming state.
  result.state.selected_event_ids.assign(checked.begin(), checked.end());
  result.state.alternate_color_event_ids.assign(alternate.begin(), alternate.end());
  const std::string mode = ascii_lower(trim(state.selected_draw_mode));
  // "selected" is accepted as another spelling of "selected_only", with case and outer spaces
  // ignored. Other text, empty included, becomes "emphasize".
  result.state.selected_draw_mode = mode == "selected_only" || mode == "selected" ? "selected_only" : "emphasize";
  // Compares the whole result with the incoming state, so pruning and normalising count as changes
  // too. A sync on the selected ids b, a returns a, b and reports changed, even when both rows are
  // listed.
  result.changed = !(state.contract_name == kStateContract && state.contract_version == 1 &&
                     result.state.selected_event_ids == state.selected_event_ids &&
                     result.state.alternate_color_event_ids == state.alternate_color_event_ids &&
                     result.state.selected_draw_mode == state.selected_draw_mode);
  return result;
}

}  // namespace bw::core

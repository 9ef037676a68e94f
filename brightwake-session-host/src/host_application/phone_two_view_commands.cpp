// The phone two-view kinds. The chooser's "select" in single mode and its "commit" carry out the
// split kinds on the same state; the chooser kind runs on a copy, so a refusal changes nothing.
#include "brightwake/host/host_application/phone_two_view_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// The spec is built on the first call and shared after that. surfaceId and mode are defaulted
// because the action decides which one is needed: "begin" and "select" demand surfaceId, "mode"
// demands mode, and "commit" and "cancel" read neither. The draft functions below make those
// checks.
const json::RecordSpec& PhoneViewsDraftCommand::json_record() {
  using C = PhoneViewsDraftCommand;
  static const json::RecordSpec record_spec("PhoneViewsDraft", {
                                                            field("action", &C::action),
                                                            field("surfaceId", &C::surface_id).defaulted(),
                                                            field("mode", &C::mode).defaulted(),
                                                        });
  return record_spec;
}

// The two ids are not interchangeable: execute_enter_phone_split puts the first in pane 0 and
// gives it the focus.
const json::RecordSpec& EnterPhoneSplitCommand::json_record() {
  using C = EnterPhoneSplitCommand;
  static const json::RecordSpec record_spec("EnterPhoneSplit", {
                                                            field("firstSurfaceId", &C::first_surface_id),
                                                            field("secondSurfaceId", &C::second_surface_id),
                                                        });
  return record_spec;
}

const json::RecordSpec& LeavePhoneSplitCommand::json_record() {
  static const json::RecordSpec record_spec("LeavePhoneSplit",
                                     {field("focusedSurfaceId", &LeavePhoneSplitCommand::focused_surface_id)});
  return record_spec;
}

const json::RecordSpec& ReplacePhonePaneCommand::json_record() {
  using C = ReplacePhonePaneCommand;
  // usize() still admits indexes past the second pane; execute_replace_phone_pane refuses those
  // above 1 before it indexes the panes.
  static const json::RecordSpec record_spec("ReplacePhonePane", {
                                                             field("paneIndex", &C::pane_index).usize(),
                                                             field("surfaceId", &C::surface_id),
                                                         });
  return record_spec;
}

const json::RecordSpec& FocusPhonePaneCommand::json_record() {
  static const json::RecordSpec record_spec("FocusPhonePane", {field("surfaceId", &FocusPhonePaneCommand::surface_id)});
  return record_spec;
}

const json::RecordSpec& CommitPhoneSplitRatioCommand::json_record() {
  using C = CommitPhoneSplitRatioCommand;
  // The ratio is taken as sent. execute_commit_phone_split_ratio normalises it against the
  // registry before it is compared or stored.
  static const json::RecordSpec record_spec("CommitPhoneSplitRatio", {
                                                                  field("profile", &C::profile),
                                                                  field("ratio", &C::ratio),
                                                              });
  return record_spec;
}

const json::RecordSpec& SetPhoneSplitViewportCommand::json_record() {
  using C = SetPhoneSplitViewportCommand;
  static const json::RecordSpec record_spec("SetPhoneSplitViewport", {
                                                                  field("profile", &C::profile),
                                                                  field("usableExtent", &C::usable_extent),
                                                              });
  return record_spec;
}

// These readers receive the members and no context, so rules that depend on the registry or the
// current state, such as known windows, distinct panes or an open chooser, wait for the execute
// functions.
Result<PhoneViewsDraftCommand> deserialize_phone_views_draft_command(std::span<json::Member> members) {
  return read_command_kind<PhoneViewsDraftCommand>(members);
}

Result<EnterPhoneSplitCommand> deserialize_enter_phone_split_command(std::span<json::Member> members) {
  return read_command_kind<EnterPhoneSplitCommand>(members);
}

Result<LeavePhoneSplitCommand> deserialize_leave_phone_split_command(std::span<json::Member> members) {
  return read_command_kind<LeavePhoneSplitCommand>(members);
}

Result<ReplacePhonePaneCommand> deserialize_replace_phone_pane_command(std::span<json::Member> members) {
  return read_command_kind<ReplacePhonePaneCommand>(members);
}

Result<FocusPhonePaneCommand> deserialize_focus_phone_pane_command(std::span<json::Member> members) {
  return read_command_kind<FocusPhonePaneCommand>(members);
}

Result<CommitPhoneSplitRatioCommand> deserialize_commit_phone_split_ratio_command(std::span<json::Member> members) {
  return read_command_kind<CommitPhoneSplitRatioCommand>(members);
}

Result<SetPhoneSplitViewportCommand> deserialize_set_phone_split_viewport_command(std::span<json::Member> members) {
  return read_command_kind<SetPhoneSplitViewportCommand>(members);
}

namespace {

constexpr std::string_view kTwoMode = "two";
constexpr std::string_view kSingleMode = "single";
// Raising this number alone would not give more panes: the code below also indexes panes[0] and
// panes[1] directly and finds the other pane as 1 - index.
constexpr std::size_t kSplitPanes = 2;

// Returns a reference into the snapshot itself, so an assignment through it changes the state at
// once. Functions that can refuse finish their checks before they write.
PhoneTwoViewState& phone_of(HostCommandContext& context) { return context.state.snapshot.workspace.phone_two_view; }

// Both tests are needed. Leaving a split keeps its two panes, so the size alone does not prove a
// split is showing; the size test keeps the pane indexing of replace and swap within bounds.
bool split_active(const PhoneTwoViewState& phone) { return phone.mode == kTwoMode && phone.panes.size() == kSplitPanes; }

Status require_phone_profile(const WorkspaceRegistry& registry, std::string_view profile, const char* error) {
  if (!contains_id(registry.phone_two_view_workspace.profiles, profile)) return fail(error);
  return {};
}

// Opens the chooser, or restarts it if it is already open, from what the phone shows now. With
// panes {a, b} in two mode and c as the current window, single_selection is c and two_selection is
// {a, b}; in single mode two_selection is just {c}.
Status draft_begin(HostCommandContext& context, const PhoneViewsDraftCommand& command) {
  if (!command.surface_id) return fail("current window is required");
  if (auto pane = require_phone_analysis_pane(context.registry, *command.surface_id); !pane) return pane;
  const PhoneTwoViewState& phone = phone_of(context);
  PhoneViewsDraftState draft;
  draft.mode = phone.mode;
  draft.single_selection = *command.surface_id;
  draft.two_selection = phone.mode == kTwoMode ? phone.panes : std::vector<std::string>{*command.surface_id};
  // The draft is assigned whole after the checks, so a refused "begin" leaves an open draft as it
  // was.
  context.state.runtime.phone_views_draft = std::move(draft);
  return {};
}

Status draft_mode(HostCommandContext& context, const PhoneViewsDraftCommand& command) {
  if (!command.mode) return fail("draft mode is required");
  if (*command.mode != kTwoMode && *command.mode != kSingleMode) return fail("invalid draft mode");
  auto& draft = context.state.runtime.phone_views_draft;
  if (!draft) return fail("chooser is not open");
  // Both selections survive a change of mode, so switching to single and back to two returns to
  // the same pair.
  draft->mode = *command.mode;
  return {};
}

// In single mode a choice finishes the chooser at once; in two mode it toggles the window in the
// pair and waits for "commit".
Status draft_select(HostCommandContext& context, const PhoneViewsDraftCommand& command) {
  if (!command.surface_id) return fail("window is required");
  const std::string& id = *command.surface_id;
  if (auto pane = require_phone_analysis_pane(context.registry, id); !pane) return pane;
  auto& draft = context.state.runtime.phone_views_draft;
  if (!draft) return fail("chooser is not open");
  if (draft->mode == kSingleMode) {
    // id refers to the command's string and not to the draft's, so it stays valid after this
    // reset.
    draft.reset();
    return execute_leave_phone_split(context, LeavePhoneSplitCommand{id});
  }
  // Order is age, oldest first. From {a, b}, selecting c gives {b, c}, and selecting b then gives
  // {c}. Removing choices can leave one or none, which draft_commit refuses.
  auto& chosen = draft->two_selection;
  if (auto found = std::find(chosen.begin(), chosen.end(), id); found != chosen.end()) {
    chosen.erase(found);
    return {};
  }
  // The oldest choice gives way to the new one.
  if (chosen.size() >= kSplitPanes) chosen.erase(chosen.begin());
  chosen.push_back(id);
  return {};
}

// Turns the chosen pair into a split by running the enter and focus kinds in turn. The draft is
// closed last, after both have succeeded.
Status draft_commit(HostCommandContext& context) {
  auto& draft = context.state.runtime.phone_views_draft;
  if (!draft) return fail("chooser is not open");
  if (draft->mode != kTwoMode || draft->two_selection.size() != kSplitPanes) return fail("choose exactly two windows");
  const std::vector<std::string> chosen = draft->two_selection;
  // The window the chooser was opened from keeps the focus if it was chosen, otherwise the first
  // choice gets it. Opened from b with {a, b} chosen, the split is entered with a focused and the
  // focus then moves to b; opened from c, it stays on a.
  const std::string focus = contains_id(chosen, draft->single_selection) ? draft->single_selection : chosen.front();
  // Entering has to come first, because execute_focus_phone_pane refuses a window that is not
  // among the panes.
  if (auto entered = execute_enter_phone_split(context, EnterPhoneSplitCommand{chosen[0], chosen[1]}); !entered) {
    return entered;
  }
  // The focus reports no surface of its own: the changed list stays the split's.
  if (auto focused = execute_focus_phone_pane(context, FocusPhonePaneCommand{focus}); !focused) return focused;
  draft.reset();
  return {};
}

}  // namespace

Status execute_phone_views_draft(HostCommandContext& context, const PhoneViewsDraftCommand& command) {
  if (command.action == "begin") return draft_begin(context, command);
  if (command.action == "mode") return draft_mode(context, command);
  if (command.action == "select") return draft_select(context, command);
  if (command.action == "commit") return draft_commit(context);
  if (command.action == "cancel") {
    // Cancelling with no chooser open also succeeds, unlike "mode", "select" and "commit".
    context.state.runtime.phone_views_draft.reset();
    return {};
  }
  return fail("invalid chooser action");
}

Status execute_enter_phone_split(HostCommandContext& context, const EnterPhoneSplitCommand& command) {
  if (auto first = require_phone_analysis_pane(context.registry, command.first_surface_id); !first) return first;
  if (auto second = require_phone_analysis_pane(context.registry, command.second_surface_id); !second) return second;
  if (command.first_surface_id == command.second_surface_id) return fail("phone split panes must be distinct");
  PhoneTwoViewState& phone = phone_of(context);
  // The new state is built beside the old one so that the two can be compared whole, and fields
  // not set here, such as the ratios, carry over. The comparison includes the focus: entering {a,
  // b} again while b is focused is a change, since the focus returns to a.
  PhoneTwoViewState candidate = phone;
  candidate.mode = std::string(kTwoMode);
  candidate.panes = {command.first_surface_id, command.second_surface_id};
  candidate.focused_pane = command.first_surface_id;
  if (candidate == phone) return {};
  phone = std::move(candidate);
  // candidate has been moved from by now, so the panes are read from the stored state.
  context.changed_surface_ids = phone.panes;
  context.effects.push_back(surface_effect(HostEffectKind::surface_focus, command.first_surface_id));
  context.effects.push_back(surface_effect(HostEffectKind::refresh_surface, command.second_surface_id));
  context.persist_snapshot();
  return {};
}

// Also serves to change the window shown in single mode: only the same window in the same mode
// counts as no change and skips the effects and the save.
Status execute_leave_phone_split(HostCommandContext& context, const LeavePhoneSplitCommand& command) {
  const std::string& focused = command.focused_surface_id;
  if (auto pane = require_phone_analysis_pane(context.registry, focused); !pane) return pane;
  PhoneTwoViewState& phone = phone_of(context);
  if (phone.mode == kSingleMode && phone.focused_pane == focused) return {};
  phone.mode = std::string(kSingleMode);
  phone.focused_pane = focused;
  // The panes stay for the next split, even when the focused window is not one of them.
  context.changed_surface_ids = phone.panes;
  context.effects.push_back(surface_effect(HostEffectKind::surface_focus, focused));
  context.persist_snapshot();
  return {};
}

Status execute_replace_phone_pane(HostCommandContext& context, const ReplacePhonePaneCommand& command) {
  if (auto pane = require_phone_analysis_pane(context.registry, command.surface_id); !pane) return pane;
  PhoneTwoViewState& phone = phone_of(context);
  // This has to precede the indexing below, which relies on two panes and an index of 0 or 1.
  if (!split_active(phone) || command.pane_index > 1) return fail("phone split is not active");
  const std::size_t index = static_cast<std::size_t>(command.pane_index);
  // 1 - index is the other pane: 0 gives 1 and 1 gives 0.
  if (phone.panes[1 - index] == command.surface_id) return fail("phone split panes must be distinct");
  if (phone.panes[index] == command.surface_id) {
    // Nothing changes, and the closing step does not run for this outcome.
    context.run_fleet_role_step = false;
    return {};
  }
  // The old id is kept for the focus test and the changed list. With panes {a, b} and a focused,
  // putting c in pane 0 gives {c, b}, moves the focus to c and reports {a, c}. Putting c in pane 1
  // instead leaves the focus on a and asks only for a refresh of c.
  const std::string old = std::exchange(phone.panes[index], command.surface_id);
  const bool focus_moved = phone.focused_pane == old;
  if (focus_moved) phone.focused_pane = command.surface_id;
  context.changed_surface_ids = {old, command.surface_id};
  if (focus_moved) context.effects.push_back(surface_effect(HostEffectKind::surface_focus, command.surface_id));
  context.effects.push_back(surface_effect(HostEffectKind::refresh_surface, command.surface_id));
  context.persist_snapshot();
  return {};
}

// focused_pane holds a window id and not an index, so the focus travels with its window and needs
// no update or focus effect here.
Status execute_swap_phone_panes(HostCommandContext& context) {
  PhoneTwoViewState& phone = phone_of(context);
  if (!split_active(phone)) return fail("phone split is not active");
  std::swap(phone.panes[0], phone.panes[1]);
  context.changed_surface_ids = phone.panes;
  context.persist_snapshot();
  return {};
}

Status execute_focus_phone_pane(HostCommandContext& context, const FocusPhonePaneCommand& command) {
  if (auto pane = require_phone_analysis_pane(context.registry, command.surface_id); !pane) return pane;
  PhoneTwoViewState& phone = phone_of(context);
  if (!contains_id(phone.panes, command.surface_id)) return fail("phone pane is not visible");
  // Focusing the focused pane again succeeds without an effect or a save.
  if (phone.focused_pane == command.surface_id) return {};
  phone.focused_pane = command.surface_id;
  context.effects.push_back(surface_effect(HostEffectKind::surface_focus, command.surface_id));
  context.persist_snapshot();
  return {};
}

Status execute_commit_phone_split_ratio(HostCommandContext& context, const CommitPhoneSplitRatioCommand& command) {
  if (auto known = require_phone_profile(context.registry, command.profile, "phone split ratio profile is invalid");
      !known) {
    return known;
  }
  auto ratio = normalize_phone_split_ratio(context.registry, command.ratio);
  if (!ratio) return ratio.failure();
  PhoneTwoViewState& phone = phone_of(context);
  // Every profile other than portrait lands on the landscape ratio, so the profile check above
  // must come first or an unknown name would overwrite it.
  double& stored = command.profile == kPhonePortraitProfile ? phone.portrait_ratio : phone.landscape_ratio;
  // A difference of up to about 2.2e-16 counts as the same ratio, which spares a save when the
  // same value is committed again.
  if (std::fabs(stored - *ratio) > std::numeric_limits<double>::epsilon()) {
    stored = *ratio;
    context.persist_snapshot();
  }
  // Runs even when the stored ratio did not change.
  recompute_phone_split_presentation(context.registry, context.state.snapshot, context.state.runtime);
  return {};
}

// The viewport lives in the runtime state, not the snapshot, so nothing is saved here.
Status execute_set_phone_split_viewport(HostCommandContext& context, const SetPhoneSplitViewportCommand& command) {
  // The finite test is needed besides the sign test because NaN < 0 is false. An extent of zero is
  // accepted.
  if (!contains_id(context.registry.phone_two_view_workspace.profiles, command.profile) ||
      !std::isfinite(command.usable_extent) || command.usable_extent < 0) {
    return fail("phone split viewport is invalid");
  }
  // The presentation is replaced whole, so no value from the previous profile or extent reaches
  // the recompute.
  context.state.runtime.phone_two_view_presentation =
      PhoneTwoViewPresentation{command.profile, command.usable_extent, 0.5, 0.5, 0.5, false};
  recompute_phone_split_presentation(context.registry, context.state.snapshot, context.state.runtime);
  return {};
}

}  // namespace bw::host

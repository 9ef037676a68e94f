// The phone two-view kinds: the window chooser's draft, entering and leaving the split, the panes,
// the focused pane, the divider ratio and the viewport the split is laid out in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

// Surface and mode are optional, so a draft action that carries neither stays distinct from one
// that sends an empty text.
struct PhoneViewsDraftCommand {
  std::string action;
  std::optional<std::string> surface_id;
  std::optional<std::string> mode;
  static const json::RecordSpec& json_record();
};

// Two named members rather than a list: the record holds exactly two surface ids, while
// PhoneTwoViewState keeps its panes in a vector.
struct EnterPhoneSplitCommand {
  std::string first_surface_id;
  std::string second_surface_id;
  static const json::RecordSpec& json_record();
};

struct LeavePhoneSplitCommand {
  std::string focused_surface_id;
  static const json::RecordSpec& json_record();
};

struct ReplacePhonePaneCommand {
  // Unsigned, so the type rules out a negative index but not one past the last pane.
  std::uint64_t pane_index = 0;
  std::string surface_id;
  static const json::RecordSpec& json_record();
};

// Names the surface by id, not by position, matching the text form of
// PhoneTwoViewState::focused_pane.
struct FocusPhonePaneCommand {
  std::string surface_id;
  static const json::RecordSpec& json_record();
};

struct CommitPhoneSplitRatioCommand {
  // Travels with the ratio because the persisted two-view state holds separate portrait and
  // landscape ratios.
  std::string profile;
  // The 0.0 is only the member's initial value; the stored ratios start at 0.5.
  double ratio = 0.0;
  static const json::RecordSpec& json_record();
};

struct SetPhoneSplitViewportCommand {
  std::string profile;
  double usable_extent = 0.0;
  static const json::RecordSpec& json_record();
};

// The kinds' readers: the members the kind tag reader held, in the order of the command object.
Result<PhoneViewsDraftCommand> deserialize_phone_views_draft_command(std::span<json::Member> members);
// The span is mutable, so a reader can move values out of the members; treat them as consumed
// after the call.
Result<EnterPhoneSplitCommand> deserialize_enter_phone_split_command(std::span<json::Member> members);
Result<LeavePhoneSplitCommand> deserialize_leave_phone_split_command(std::span<json::Member> members);
Result<ReplacePhonePaneCommand> deserialize_replace_phone_pane_command(std::span<json::Member> members);
Result<FocusPhonePaneCommand> deserialize_focus_phone_pane_command(std::span<json::Member> members);
Result<CommitPhoneSplitRatioCommand> deserialize_commit_phone_split_ratio_command(std::span<json::Member> members);
Result<SetPhoneSplitViewportCommand> deserialize_set_phone_split_viewport_command(std::span<json::Member> members);

// Returns only a Status, so anything else the command produces has to go through the mutable
// context.
Status execute_phone_views_draft(HostCommandContext& context, const PhoneViewsDraftCommand& command);
Status execute_enter_phone_split(HostCommandContext& context, const EnterPhoneSplitCommand& command);
Status execute_leave_phone_split(HostCommandContext& context, const LeavePhoneSplitCommand& command);
Status execute_replace_phone_pane(HostCommandContext& context, const ReplacePhonePaneCommand& command);
// Takes no command record, as a swap carries no data; hence it has no reader above.
Status execute_swap_phone_panes(HostCommandContext& context);
Status execute_focus_phone_pane(HostCommandContext& context, const FocusPhonePaneCommand& command);
Status execute_commit_phone_split_ratio(HostCommandContext& context, const CommitPhoneSplitRatioCommand& command);
Status execute_set_phone_split_viewport(HostCommandContext& context, const SetPhoneSplitViewportCommand& command);

}  // namespace bw::host

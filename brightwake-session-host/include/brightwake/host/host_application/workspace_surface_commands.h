// The command kinds of the workspace surfaces and profiles: the active profile, each panel's
// visibility, stacking, frame and mode, whole-profile patches, restore, close-all and reset, and
// the analysis control dock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/workspace_records.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

struct ActivateProfileCommand {
  std::string profile;
  // Static, so the member layout can be looked up from the type alone, before a command exists to
  // fill.
  static const json::RecordSpec& json_record();
};

struct SetVisibleCommand {
  std::string surface_id;
  // An absolute state, not a toggle: sending the same command twice asks for the same visibility.
  // A default-built command asks for hidden.
  bool visible = false;
  static const json::RecordSpec& json_record();
};

struct FocusCommand {
  std::string surface_id;
  static const json::RecordSpec& json_record();
};

// Move and Resize share their members and their handling.
struct MoveCommand {
  std::string surface_id;
  NormalizedFrame frame;
  // False unless set, so a caller that wants a committed move or resize has to say so.
  bool commit = false;
  static const json::RecordSpec& json_record();
};

// Has the surface and frame of MoveCommand but no commit flag, so the two are not interchangeable.
struct FitOnScreenCommand {
  std::string surface_id;
  NormalizedFrame frame;
  static const json::RecordSpec& json_record();
};

// Unlike MoveCommand, names its profile and carries the measurements taken with the frame, so the
// proposal and its bounds travel together in one command.
struct CommitFinalWorkspaceFrameCommand {
  std::string surface_id;
  std::string profile;
  // Tells the operation apart inside the command; MoveCommand has no such member, and its type is
  // the same for a move and a resize.
  WorkspaceFrameOperation operation_type = WorkspaceFrameOperation::move;
  NormalizedFrame proposed_normalized_frame;
  NormalizedFrame host_measured_normalized_safe_bounds;
  WorkspacePixelSize host_measured_viewport_size;
  double host_measured_chrome_height = 0.0;
  static const json::RecordSpec& json_record();
};

struct SetModeCommand {
  std::string surface_id;
  // Held as free text: the type restricts nothing, so an unknown mode can be represented here.
  std::string mode;
  static const json::RecordSpec& json_record();
};

// An absent member leaves the panel's value alone.
struct WorkspacePanelPatch {
  // Three states: none leaves visibility alone, while a present false is a change to hidden. Test
  // for presence before reading the value.
  std::optional<bool> is_visible;
  std::optional<NormalizedFrame> frame;
  // A present 0 is a stacking value of its own, distinct from none.
  std::optional<std::uint32_t> z_index;
  std::optional<std::string> mode;
  static const json::RecordSpec& json_record();
};

struct ApplyWorkspaceProfileCommand {
  std::string profile;
  // Keyed, so one patch at most per key, and iteration runs in key order rather than the order of
  // the request text. An empty map carries no panel patches.
  std::map<std::string, WorkspacePanelPatch> panels;
  static const json::RecordSpec& json_record();
};

struct RestoreWorkspaceLayoutCommand {
  WorkspaceStateSnapshot workspace;
  static const json::RecordSpec& json_record();
};

struct SetControlDockExpandedCommand {
  bool expanded = false;
  static const json::RecordSpec& json_record();
};

// The kinds' readers: the members the kind tag reader held, in the order of the command object.
Result<ActivateProfileCommand> deserialize_activate_profile_command(std::span<json::Member> members);
// The span gives mutable access to the members, so a reader may move values out of them; do not
// count on them being intact after a call.
Result<SetVisibleCommand> deserialize_set_visible_command(std::span<json::Member> members);
Result<FocusCommand> deserialize_focus_command(std::span<json::Member> members);
Result<MoveCommand> deserialize_move_command(std::span<json::Member> members);
// Answers a MoveCommand, so from here on the type no longer shows that the request was a resize.
Result<MoveCommand> deserialize_resize_command(std::span<json::Member> members);
Result<FitOnScreenCommand> deserialize_fit_on_screen_command(std::span<json::Member> members);
Result<CommitFinalWorkspaceFrameCommand> deserialize_commit_final_workspace_frame_command(
    std::span<json::Member> members);
Result<SetModeCommand> deserialize_set_mode_command(std::span<json::Member> members);
Result<ApplyWorkspaceProfileCommand> deserialize_apply_workspace_profile_command(std::span<json::Member> members);
Result<RestoreWorkspaceLayoutCommand> deserialize_restore_workspace_layout_command(std::span<json::Member> members);
Result<SetControlDockExpandedCommand> deserialize_set_control_dock_expanded_command(std::span<json::Member> members);

Status execute_activate_profile(HostCommandContext& context, const ActivateProfileCommand& command);
Status execute_set_visible(HostCommandContext& context, const SetVisibleCommand& command);
Status execute_focus(HostCommandContext& context, const FocusCommand& command);
// Serves both move and resize, so a change here affects both kinds.
Status execute_move(HostCommandContext& context, const MoveCommand& command);
Status execute_fit_on_screen(HostCommandContext& context, const FitOnScreenCommand& command);
Status execute_commit_final_workspace_frame(HostCommandContext& context, const CommitFinalWorkspaceFrameCommand& command);
Status execute_set_mode(HostCommandContext& context, const SetModeCommand& command);
Status execute_apply_workspace_profile(HostCommandContext& context, const ApplyWorkspaceProfileCommand& command);
Status execute_restore_workspace_layout(HostCommandContext& context, const RestoreWorkspaceLayoutCommand& command);
// Takes no command struct: the kind has no members to read, and everything it works on is reached
// through the context.
Status execute_close_all_surfaces(HostCommandContext& context);
Status execute_set_control_dock_expanded(HostCommandContext& context, const SetControlDockExpandedCommand& command);
// No profile name is passed, so the profile to reset cannot be chosen by an argument.
Status execute_reset_profile(HostCommandContext& context);

}  // namespace bw::host

// The workspace surface and profile kinds. Each handler runs every check before its first change;
// the default panels a lookup adds are part of the state the command works on.
#include "brightwake/host/host_application/workspace_surface_commands.h"

#include <set>
#include <utility>

#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/host/host_application/workspace_frame_fitting.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Reads workspace commands from JSON members and applies them to the host snapshot. A handler
// checks the command against the registry, finds the panel, changes it, and reports through the
// shared context: changed surface ids, effects for the host in the order pushed, and a request to
// save. Handlers that compare old and new state return success without reporting when nothing
// differs. The next stacking number is read before active_panel_state, which may add default
// panels, and the pointer that lookup returns leads into the snapshot itself, so writes through it
// take effect at once.
const json::RecordSpec& ActivateProfileCommand::json_record() {
  static const json::RecordSpec record_spec("ActivateProfile", {field("profile", &ActivateProfileCommand::profile)});
  return record_spec;
}

// The command names no profile, so it acts on the active one, as do focus, move, fit on screen and
// set mode.
const json::RecordSpec& SetVisibleCommand::json_record() {
  static const json::RecordSpec record_spec("SetVisible", {
                                                       field("surfaceId", &SetVisibleCommand::surface_id),
                                                       field("visible", &SetVisibleCommand::visible),
                                                   });
  return record_spec;
}

const json::RecordSpec& FocusCommand::json_record() {
  static const json::RecordSpec record_spec("Focus", {field("surfaceId", &FocusCommand::surface_id)});
  return record_spec;
}

// Serves both move and resize, since either way the whole new frame is sent.
const json::RecordSpec& MoveCommand::json_record() {
  // commit may be left out. It separates the frames sent during a gesture from the one that should
  // be saved.
  static const json::RecordSpec record_spec("Move", {
                                                 field("surfaceId", &MoveCommand::surface_id),
                                                 field("frame", &MoveCommand::frame),
                                                 field("commit", &MoveCommand::commit).defaulted(),
                                             });
  return record_spec;
}

const json::RecordSpec& FitOnScreenCommand::json_record() {
  static const json::RecordSpec record_spec("FitOnScreen", {
                                                        field("surfaceId", &FitOnScreenCommand::surface_id),
                                                        field("frame", &FitOnScreenCommand::frame),
                                                    });
  return record_spec;
}

// Unlike a move, this command names its profile and brings the host's own measurements, so the
// frame can be fitted before it is stored.
const json::RecordSpec& CommitFinalWorkspaceFrameCommand::json_record() {
  using C = CommitFinalWorkspaceFrameCommand;
  // The proposed frame and safe bounds are normalized fractions, while the viewport size and
  // chrome height share pixel units. Mixing the two would break the divisions in
  // fit_workspace_frame.
  static const json::RecordSpec record_spec(
      "CommitFinalWorkspaceFrame",
      {
          field("surfaceId", &C::surface_id),
          field("profile", &C::profile),
          field("operationType", &C::operation_type),
          field("proposedNormalizedFrame", &C::proposed_normalized_frame),
          field("hostMeasuredNormalizedSafeBounds", &C::host_measured_normalized_safe_bounds),
          field("hostMeasuredViewportSize", &C::host_measured_viewport_size),
          field("hostMeasuredChromeHeight", &C::host_measured_chrome_height).defaulted(),
      });
  return record_spec;
}

// The mode is free text here; execute_set_mode checks it against the allowed modes of the surface.
const json::RecordSpec& SetModeCommand::json_record() {
  static const json::RecordSpec record_spec("SetMode", {
                                                    field("surfaceId", &SetModeCommand::surface_id),
                                                    field("mode", &SetModeCommand::mode),
                                                });
  return record_spec;
}

// An absent member means that the panel keeps its value, so a patch can change visibility alone
// and leave frame, order and mode as they are.
const json::RecordSpec& WorkspacePanelPatch::json_record() {
  using P = WorkspacePanelPatch;
  static const json::RecordSpec record_spec("WorkspacePanelPatch", {
                                                                // Optional, not defaulted: the array form
                                                                // needs all four elements, null for absent.
                                                                field("isVisible", &P::is_visible),
                                                                field("frame", &P::frame),
                                                                field("zIndex", &P::z_index),
                                                                field("mode", &P::mode),
                                                            });
  return record_spec;
}

// panels maps surface ids to patches, and an empty map makes this a plain switch of profile.
const json::RecordSpec& ApplyWorkspaceProfileCommand::json_record() {
  static const json::RecordSpec record_spec("ApplyWorkspaceProfile", {
                                                                  field("profile", &ApplyWorkspaceProfileCommand::profile),
                                                                  field("panels", &ApplyWorkspaceProfileCommand::panels),
                                                              });
  return record_spec;
}

const json::RecordSpec& RestoreWorkspaceLayoutCommand::json_record() {
  static const json::RecordSpec record_spec("RestoreWorkspaceLayout",
                                     {field("workspace", &RestoreWorkspaceLayoutCommand::workspace)});
  return record_spec;
}

const json::RecordSpec& SetControlDockExpandedCommand::json_record() {
  static const json::RecordSpec record_spec("SetControlDockExpanded",
                                     {field("expanded", &SetControlDockExpandedCommand::expanded)});
  return record_spec;
}

// The deserializers only shape the data. Whether a profile, surface or mode exists is left to the
// handlers, which have the registry. The span is mutable, so do not count on the members being
// intact after the call.
Result<ActivateProfileCommand> deserialize_activate_profile_command(std::span<json::Member> members) {
  return read_command_kind<ActivateProfileCommand>(members);
}

Result<SetVisibleCommand> deserialize_set_visible_command(std::span<json::Member> members) {
  return read_command_kind<SetVisibleCommand>(members);
}

Result<FocusCommand> deserialize_focus_command(std::span<json::Member> members) {
  return read_command_kind<FocusCommand>(members);
}

Result<MoveCommand> deserialize_move_command(std::span<json::Member> members) {
  return read_command_kind<MoveCommand>(members);
}

// Returns a MoveCommand on purpose, because resize has the same fields as move.
Result<MoveCommand> deserialize_resize_command(std::span<json::Member> members) {
  return read_command_kind<MoveCommand>(members);
}

Result<FitOnScreenCommand> deserialize_fit_on_screen_command(std::span<json::Member> members) {
  return read_command_kind<FitOnScreenCommand>(members);
}

Result<CommitFinalWorkspaceFrameCommand> deserialize_commit_final_workspace_frame_command(
    std::span<json::Member> members) {
  return read_command_kind<CommitFinalWorkspaceFrameCommand>(members);
}

Result<SetModeCommand> deserialize_set_mode_command(std::span<json::Member> members) {
  return read_command_kind<SetModeCommand>(members);
}

Result<ApplyWorkspaceProfileCommand> deserialize_apply_workspace_profile_command(std::span<json::Member> members) {
  return read_command_kind<ApplyWorkspaceProfileCommand>(members);
}

Result<RestoreWorkspaceLayoutCommand> deserialize_restore_workspace_layout_command(std::span<json::Member> members) {
  return read_command_kind<RestoreWorkspaceLayoutCommand>(members);
}

Result<SetControlDockExpandedCommand> deserialize_set_control_dock_expanded_command(std::span<json::Member> members) {
  return read_command_kind<SetControlDockExpandedCommand>(members);
}

namespace {

// The one mode with behaviour of its own in these handlers: it decides when restore_frame is
// written and when it is used.
constexpr std::string_view kFloatingMode = "floating";

// Must run before the profile name is used as a map key, because operator[] would create an entry
// for an unknown name.
Status require_profile(const WorkspaceRegistry& registry, const std::string& profile) {
  if (!contains_id(registry.profiles, profile)) return fail("unknown workspace profile " + profile);
  return {};
}

// The allowed list belongs to the surface, so a mode valid for one surface can be refused for
// another.
Status require_mode(const WorkspaceSurfaceDescriptor& surface, const std::string& mode) {
  if (!contains_id(surface.allowed_modes, mode)) {
    return fail("workspace mode " + mode + " is not allowed for " + surface.id);
  }
  return {};
}

// Finds a panel in a named profile, which need not be the active one. Callers run require_profile
// and ensure_profile_panels first: the lookup adds no default panels and fails when the surface
// has none. The result points into the snapshot, so it must not be used after the profile's panels
// are replaced.
Result<WorkspacePanelState*> profile_panel_state(HostApplicationSnapshot& snapshot, const std::string& profile,
                                                 const std::string& surface_id) {
  // operator[] adds an empty profile when the name is missing, so this line can change the
  // snapshot.
  auto& panels = snapshot.workspace.profiles[profile].panels;
  auto panel = panels.find(surface_id);
  if (panel == panels.end()) return fail("workspace surface " + surface_id + " has no state");
  return &panel->second;
}

// Adds without looking for duplicates; the handlers call it at most once for a surface.
void push_id(HostCommandContext& context, const std::string& surface_id) {
  context.changed_surface_ids.push_back(surface_id);
}

void push_surface(HostCommandContext& context, HostEffectKind kind, const std::string& surface_id) {
  context.effects.push_back(surface_effect(kind, surface_id));
}

// Hiding is reported with visible set to false, so one effect kind covers both directions.
void push_visibility(HostCommandContext& context, const std::string& surface_id, bool visible) {
  HostTransitionEffect effect = surface_effect(HostEffectKind::surface_visibility, surface_id);
  effect.visible = visible;
  context.effects.push_back(std::move(effect));
}

void push_mode(HostCommandContext& context, const std::string& surface_id, const std::string& mode) {
  HostTransitionEffect effect = surface_effect(HostEffectKind::surface_mode, surface_id);
  effect.mode = mode;
  context.effects.push_back(std::move(effect));
}

// The enum value is used as an index into its JSON names, so the enumerators must count up from
// zero in the same order as the names.
std::string frame_operation_name(WorkspaceFrameOperation operation) {
  return std::string(json_names(operation)[static_cast<std::size_t>(operation)]);
}

}  // namespace

// Switches the active profile. No effects or changed surface ids are reported here.
Status execute_activate_profile(HostCommandContext& context, const ActivateProfileCommand& command) {
  if (auto known = require_profile(context.registry, command.profile); !known) return known;
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // Runs even when the profile is already active, so missing default panels are filled in either
  // way. Only a real switch asks for a save.
  ensure_profile_panels(context.registry, snapshot.workspace, command.profile);
  if (snapshot.active_profile != command.profile) {
    snapshot.active_profile = command.profile;
    context.persist_snapshot();
  }
  return {};
}

// Shows or hides a panel of the active profile. Showing also brings it to the front, while hiding
// leaves its stacking number alone.
Status execute_set_visible(HostCommandContext& context, const SetVisibleCommand& command) {
  if (auto surface = find_surface_descriptor(context.registry, command.surface_id); !surface) return surface.failure();
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // Taken before the lookup below, so default panels added by that lookup do not count towards it.
  const std::uint32_t z = next_panel_z_index(snapshot);
  auto panel = active_panel_state(context.registry, snapshot, command.surface_id);
  if (!panel) return panel.failure();
  // A repeated request ends here, so showing a panel that is already visible does not raise it;
  // that is the job of focus.
  if ((*panel)->is_visible == command.visible) return {};
  (*panel)->is_visible = command.visible;
  if (command.visible) (*panel)->z_index = z;
  push_id(context, command.surface_id);
  push_visibility(context, command.surface_id, command.visible);
  // The visibility effect is already queued, so the host learns that the surface is shown before
  // it is told to focus and refresh it. A hidden surface gets a cancel instead.
  if (command.visible) {
    push_surface(context, HostEffectKind::surface_focus, command.surface_id);
    push_surface(context, HostEffectKind::refresh_surface, command.surface_id);
  } else {
    push_surface(context, HostEffectKind::cancel_surface, command.surface_id);
  }
  context.persist_snapshot();
  return {};
}

Status execute_focus(HostCommandContext& context, const FocusCommand& command) {
  if (auto surface = find_surface_descriptor(context.registry, command.surface_id); !surface) return surface.failure();
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // This is the number a raised panel will get, and the check below treats z - 1 as the front.
  // With z at 5, a panel at 4 stays as it is and one at 2 moves to 5. The comparison is >= because
  // a panel just added by the lookup may lie higher.
  const std::uint32_t z = next_panel_z_index(snapshot);
  auto panel = active_panel_state(context.registry, snapshot, command.surface_id);
  if (!panel) return panel.failure();
  // Already in front, possibly tied with another panel.
  if ((*panel)->z_index >= z - 1) return {};
  (*panel)->z_index = z;
  push_id(context, command.surface_id);
  push_surface(context, HostEffectKind::surface_focus, command.surface_id);
  context.persist_snapshot();
  return {};
}

// Stores a normalized frame for a move or resize. It neither raises the panel nor queues an
// effect, and it does not apply the minimum size or aspect policy;
// execute_commit_final_workspace_frame does that.
Status execute_move(HostCommandContext& context, const MoveCommand& command) {
  if (auto surface = find_surface_descriptor(context.registry, command.surface_id); !surface) return surface.failure();
  auto frame = normalize_workspace_frame(command.frame);
  if (!frame) return frame.failure();
  auto panel = active_panel_state(context.registry, context.state.snapshot, command.surface_id);
  if (!panel) return panel.failure();
  WorkspacePanelState& p = **panel;
  // A repeated frame marks nothing as changed, yet the commit check stays outside this block: the
  // last frame of a gesture may equal one already stored by an uncommitted move, and it still has
  // to be saved.
  if (!(p.frame == *frame)) {
    p.frame = *frame;
    // Only a floating panel updates its restore frame, so moving a panel in another mode does not
    // lose the place it will float back to.
    if (p.mode == kFloatingMode) p.restore_frame = *frame;
    push_id(context, command.surface_id);
  }
  // Frames sent while the gesture lasts change the state without asking for it to be saved.
  if (command.commit) context.persist_snapshot();
  return {};
}

// Makes the panel floating at the given frame and brings it to the front. The frame is taken as
// sent apart from normalization, with no host measurements involved. There is no test for an
// unchanged panel, so each successful call reports and saves.
Status execute_fit_on_screen(HostCommandContext& context, const FitOnScreenCommand& command) {
  if (auto surface = find_surface_descriptor(context.registry, command.surface_id); !surface) return surface.failure();
  auto frame = normalize_workspace_frame(command.frame);
  if (!frame) return frame.failure();
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  const std::uint32_t z = next_panel_z_index(snapshot);
  auto panel = active_panel_state(context.registry, snapshot, command.surface_id);
  if (!panel) return panel.failure();
  WorkspacePanelState& p = **panel;
  p.mode = std::string(kFloatingMode);
  p.frame = *frame;
  // Kept equal to the frame, so the panel has a floating place to return to.
  p.restore_frame = *frame;
  p.z_index = z;
  push_id(context, command.surface_id);
  push_mode(context, command.surface_id, p.mode);
  push_surface(context, HostEffectKind::surface_focus, command.surface_id);
  context.persist_snapshot();
  return {};
}

// Fits the proposed frame to the host's measurements and stores the result in the named profile,
// active or not. Profile, surface, participation and fit are all settled before the snapshot is
// touched.
Status execute_commit_final_workspace_frame(HostCommandContext& context, const CommitFinalWorkspaceFrameCommand& command) {
  if (auto known = require_profile(context.registry, command.profile); !known) return known;
  auto surface = find_surface_descriptor(context.registry, command.surface_id);
  if (!surface) return surface.failure();
  if (!contains_id((*surface)->geometry_participation_profiles, command.profile)) {
    return fail("workspace profile " + command.profile + " does not participate in freeform geometry");
  }
  // Filled by position: safe bounds, viewport width, viewport height, chrome height. The last
  // three are plain numbers, so swapping them would still compile.
  const WorkspaceHostMeasurements host{command.host_measured_normalized_safe_bounds,
                                       command.host_measured_viewport_size.width,
                                       command.host_measured_viewport_size.height, command.host_measured_chrome_height};
  // For a "square-body" surface of ratio 1, a viewport of 1200 by 800 with 40 of chrome and a
  // fitted width of 0.5 gives a body 600 wide, so the height becomes (600 + 40) / 800 = 0.8. If
  // the safe height were only 0.6, the width would shrink to (480 - 40) / 1200, about 0.367,
  // provided the minimum width allows it.
  auto frame = fit_workspace_frame(**surface, command.operation_type, command.proposed_normalized_frame, host);
  if (!frame) return frame.failure();
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // The panels must exist before the next number is taken, so that default panels added here count
  // towards it and the committed panel ends up above them.
  ensure_profile_panels(context.registry, snapshot.workspace, command.profile);
  const std::uint32_t z = next_profile_z_index(snapshot.workspace.profiles, command.profile);
  auto panel = profile_panel_state(snapshot, command.profile, command.surface_id);
  if (!panel) return panel.failure();
  WorkspacePanelState& p = **panel;
  // A full copy, because the fields are overwritten one after another and the test for change and
  // the mode effect both need the old values.
  const WorkspacePanelState before = p;
  // Only these two operations force the panel to float; the others keep its mode.
  if (command.operation_type == WorkspaceFrameOperation::fit_on_screen ||
      command.operation_type == WorkspaceFrameOperation::restore) {
    p.mode = std::string(kFloatingMode);
  }
  p.frame = *frame;
  // Set whatever the mode is, so a panel that is not floating will come back to this frame when it
  // next floats.
  p.restore_frame = *frame;
  p.z_index = z;
  if (p == before) return {};
  push_id(context, command.surface_id);
  if (p.mode != before.mode) push_mode(context, command.surface_id, p.mode);
  // A commit to an inactive profile changes its stored stacking order but must not move the focus
  // on screen.
  if (command.profile == snapshot.active_profile) push_surface(context, HostEffectKind::surface_focus, command.surface_id);
  // Carries the fitted frame and not the proposed one, so the host can correct what it shows if
  // the two differ.
  HostTransitionEffect committed = surface_effect(HostEffectKind::surface_frame_committed, command.surface_id);
  committed.profile = command.profile;
  committed.operation_type = frame_operation_name(command.operation_type);
  committed.frame = *frame;
  context.effects.push_back(std::move(committed));
  context.persist_snapshot();
  return {};
}

// Changes the mode of a panel in the active profile and swaps its frame with the remembered
// floating one where needed.
Status execute_set_mode(HostCommandContext& context, const SetModeCommand& command) {
  auto surface = find_surface_descriptor(context.registry, command.surface_id);
  if (!surface) return surface.failure();
  if (auto allowed = require_mode(**surface, command.mode); !allowed) return allowed;
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  const std::uint32_t z = next_panel_z_index(snapshot);
  auto panel = active_panel_state(context.registry, snapshot, command.surface_id);
  if (!panel) return panel.failure();
  WorkspacePanelState& p = **panel;
  // Past this point the old and new modes differ, so at most one of the two floating branches
  // below can run.
  if (p.mode == command.mode) return {};
  // Leaving floating keeps the floating frame to come back to.
  if (p.mode == kFloatingMode) p.restore_frame = p.frame;
  // Entering floating takes the remembered frame and clears it; with none remembered, the panel
  // floats where it is. A panel that left floating at x 0.1 and was then placed at x 0.5 returns
  // to 0.1.
  if (command.mode == kFloatingMode) {
    if (p.restore_frame) p.frame = *p.restore_frame;
    p.restore_frame.reset();
  }
  p.mode = command.mode;
  p.z_index = z;
  push_id(context, command.surface_id);
  push_mode(context, command.surface_id, p.mode);
  context.persist_snapshot();
  return {};
}

// Patches panels of a profile and makes that profile active. The first pass checks and normalizes,
// the second applies.
Status execute_apply_workspace_profile(HostCommandContext& context, const ApplyWorkspaceProfileCommand& command) {
  if (auto known = require_profile(context.registry, command.profile); !known) return known;
  // Every patch is checked before the first panel changes; the map is in byte order of surface id.
  std::vector<std::optional<NormalizedFrame>> frames;
  frames.reserve(command.panels.size());
  for (const auto& [surface_id, patch] : command.panels) {
    auto surface = find_surface_descriptor(context.registry, surface_id);
    if (!surface) return surface.failure();
    if (patch.mode) {
      if (auto allowed = require_mode(**surface, *patch.mode); !allowed) return allowed;
    }
    // An entry is added even for a patch without a frame; otherwise frames[i] in the second pass
    // would belong to another surface.
    std::optional<NormalizedFrame>& frame = frames.emplace_back();
    if (patch.frame) {
      auto normalized = normalize_workspace_frame(*patch.frame);
      if (!normalized) return normalized.failure();
      frame = *normalized;
    }
  }
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // Gives profile_panel_state its default panels to find, since that lookup adds none.
  ensure_profile_panels(context.registry, snapshot.workspace, command.profile);
  // Kept for the end, where a switch alone is enough to ask for a save.
  const bool profile_switch = command.profile != snapshot.active_profile;
  std::size_t i = 0;
  for (const auto& [surface_id, patch] : command.panels) {
    const std::optional<NormalizedFrame>& frame = frames[i++];
    auto panel = profile_panel_state(snapshot, command.profile, surface_id);
    if (!panel) return panel.failure();
    WorkspacePanelState& p = **panel;
    // Patches may repeat current values, so the panel is compared as a whole and effects are
    // queued only for what really differs.
    const WorkspacePanelState before = p;
    if (patch.is_visible) p.is_visible = *patch.is_visible;
    if (frame) {
      p.frame = *frame;
      // The mode tested is the one from before the patch, because the mode is applied further
      // down. A floating panel patched with both a frame and another mode therefore remembers the
      // new frame.
      if (p.mode == kFloatingMode) p.restore_frame = *frame;
    }
    // Stacking numbers set by a patch start at 1, so a patch of 0 is stored as 1.
    if (patch.z_index) p.z_index = std::max<std::uint32_t>(*patch.z_index, 1);
    if (patch.mode) p.mode = *patch.mode;
    if (p == before) continue;
    push_id(context, surface_id);
    if (p.is_visible != before.is_visible) {
      push_visibility(context, surface_id, p.is_visible);
      push_surface(context, p.is_visible ? HostEffectKind::refresh_surface : HostEffectKind::cancel_surface, surface_id);
    }
    if (p.mode != before.mode) push_mode(context, surface_id, p.mode);
  }
  // Reads the shared list of changed ids, so it relies on that list being empty when the handler
  // starts. If no panel changed and the profile was already active, nothing is saved.
  if (profile_switch || !context.changed_surface_ids.empty()) {
    snapshot.active_profile = command.profile;
    context.persist_snapshot();
  }
  return {};
}

Status execute_restore_workspace_layout(HostCommandContext& context, const RestoreWorkspaceLayoutCommand& command) {
  // The kind runs on a copy of the state: a workspace refused here leaves the previous one in place.
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // Assigned first because normalize_host_state works on the whole snapshot, with the new
  // workspace already in it.
  snapshot.workspace = command.workspace;
  if (auto normalized = normalize_host_state(context.registry, snapshot); !normalized) return normalized;
  // The draft was made against the workspace just replaced, so it is dropped, but only once the
  // new one has been accepted.
  context.state.runtime.phone_views_draft.reset();
  // Reports the registry's default panel surfaces without comparing old and new panels, and queues
  // no effects for single surfaces.
  context.changed_surface_ids = default_panel_surface_ids(context.registry);
  context.persist_snapshot();
  return {};
}

// Hides the visible panels of all profiles, so a later switch of profile does not bring them back.
// Frames, modes and stacking numbers are kept.
Status execute_close_all_surfaces(HostCommandContext& context) {
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // A surface visible in several profiles must be reported once, and the set also gives the ids a
  // fixed order.
  std::set<std::string> hidden;
  for (auto& [profile, state] : snapshot.workspace.profiles) {
    const bool active = profile == snapshot.active_profile;
    for (auto& [surface_id, panel] : state.panels) {
      if (!panel.is_visible) continue;
      panel.is_visible = false;
      hidden.insert(surface_id);
      // Effects describe what is on screen, so panels hidden in inactive profiles change state
      // without one.
      if (active) {
        push_visibility(context, surface_id, false);
        push_surface(context, HostEffectKind::cancel_surface, surface_id);
      }
    }
  }
  // Replaces the list instead of adding to it; with nothing hidden it ends up empty and no save is
  // requested.
  context.changed_surface_ids.assign(hidden.begin(), hidden.end());
  if (!hidden.empty()) context.persist_snapshot();
  return {};
}

// The dock belongs to the workspace and not to a profile, so its state survives a switch of
// profile. Its effect names no surface.
Status execute_set_control_dock_expanded(HostCommandContext& context, const SetControlDockExpandedCommand& command) {
  AnalysisControlDockState& dock = context.state.snapshot.workspace.analysis_control_dock;
  if (dock.is_expanded == command.expanded) return {};
  dock.is_expanded = command.expanded;
  HostTransitionEffect effect;
  effect.type = HostEffectKind::control_dock_expansion;
  effect.expanded = command.expanded;
  context.effects.push_back(std::move(effect));
  context.persist_snapshot();
  return {};
}

// Puts the active profile back to the registry's defaults and leaves other profiles alone. It
// reports and saves even if the profile already matched them.
Status execute_reset_profile(HostCommandContext& context) {
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // Built apart and then assigned whole, so panels that are not among the defaults disappear
  // instead of lingering beside them.
  WorkspaceProfileState fresh;
  for (auto& [id, panel] : default_panel_states(context.registry, snapshot.active_profile)) {
    fresh.panels.emplace(std::move(id), std::move(panel));
  }
  snapshot.workspace.profiles[snapshot.active_profile] = std::move(fresh);
  context.changed_surface_ids = default_panel_surface_ids(context.registry);
  context.persist_snapshot();
  return {};
}

}  // namespace bw::host

// The workspace surface and profile kinds through dispatch: what each changes, the effects in their
// order, and refusals that leave the state as it was.
#include "brightwake/host/host_application/workspace_surface_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::outcome;
using testing::frame;
using testing::loaded_with_open_logs;
using testing::texts;

// Both lookups use operator[], which creates a missing entry. The tests rely on this to plant a
// retired profile and a retired surface, but a misspelt id would also quietly add a default panel.
WorkspacePanelState& panel(HostApplication& host, const std::string& profile, const std::string& id) {
  return host.state.snapshot.workspace.profiles[profile].panels[id];
}
// The active profile is read at each call, so after a profile switch the same call reaches a
// different panel.
WorkspacePanelState& active(HostApplication& host, const std::string& id) {
  return panel(host, host.state.snapshot.active_profile, id);
}

// Move and resize share one shape, so only the type differs; the surface is always track.
json::Object move(const char* type, NormalizedFrame f, bool commit) {
  return json::make_object({{"type", type}, {"surfaceId", "track"}, {"frame", frame(f.x, f.y, f.width, f.height)},
                            {"commit", commit}});
}

TEST(WorkspaceSurfaceCommands, move_and_resize_normalise_and_persist_only_on_commit) {
  HostApplication host = loaded_with_open_logs({});
  const NormalizedFrame current = active(host, "track").frame;
  // An unchanged frame lists no surface, yet a commit still persists; without the commit nothing
  // happens at all.
  EXPECT_EQ(outcome(host, move("move", current, true)), R"([] | [{"type":"persist-snapshot"}])");
  EXPECT_EQ(outcome(host, move("resize", current, false)), "[] | []");

  // Out of range: width 5 at x -3 is the whole width; a sliver is one hundredth.
  EXPECT_EQ(outcome(host, move("move", {-3, 0.2, 5, 0.001}, false)), R"(["track"] | [])");
  // Position and size are limited separately: y keeps its 0.2 while x goes from -3 to 0 and the
  // height from 0.001 to 0.01.
  EXPECT_EQ(active(host, "track").frame, (NormalizedFrame{0, 0.2, 1, 0.01}));
  // A floating panel remembers the frame to come back to; another mode leaves it alone.
  EXPECT_EQ(active(host, "track").restore_frame, (NormalizedFrame{0, 0.2, 1, 0.01}));
  // The mode is set directly, not by a command, so the restore frame stays as the move above left
  // it.
  active(host, "track").mode = "maximized";
  EXPECT_EQ(outcome(host, move("resize", {0.1, 0.1, 0.5, 0.5}, true)), R"(["track"] | [{"type":"persist-snapshot"}])");
  EXPECT_EQ(active(host, "track").restore_frame, (NormalizedFrame{0, 0.2, 1, 0.01}));

  // A frame that is not finite is refused before anything changes.
  const HostApplicationState before = host.state;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The typed command goes straight to the runner with its table row, without passing through a
  // JSON object. The index ties the test to the order of the table: row 6 has to be the one that
  // belongs to MoveCommand, and a row inserted before it means changing this number.
  auto refused = run_host_command(host, host_command_kind_table()[6], MoveCommand{"track", {nan, 0, 1, 1}, true});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "workspace frame values must be finite");
  EXPECT_EQ(host.state, before);
}

TEST(WorkspaceSurfaceCommands, visibility_focus_and_fit_emit_their_effects_in_order) {
  HostApplication host = loaded_with_open_logs({});
  // Default stacking: track 1, table 2 (hidden), graph 3, file_info 4.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "set-visible"}, {"surfaceId", "track"}, {"visible", true}})),
            "[] | []");
  EXPECT_EQ(outcome(host, json::make_object({{"type", "set-visible"}, {"surfaceId", "table"}, {"visible", true}})),
            R"(["table"] | [{"type":"surface-visibility","surfaceId":"table","visible":true},)"
            R"({"type":"surface-focus","surfaceId":"table"},{"type":"refresh-surface","surfaceId":"table"},)"
            R"({"type":"persist-snapshot"}])");
  // Showing a surface also brings it to the front: the highest index was 4 for file_info, so table
  // goes from 2 to 5.
  EXPECT_EQ(active(host, "table").z_index, 5u);
  EXPECT_EQ(outcome(host, json::make_object({{"type", "set-visible"}, {"surfaceId", "table"}, {"visible", false}})),
            R"(["table"] | [{"type":"surface-visibility","surfaceId":"table","visible":false},)"
            R"({"type":"cancel-surface","surfaceId":"table"},{"type":"persist-snapshot"}])");

  // In front, or tied with the front: nothing. Behind: one more than the front.
  active(host, "graph").z_index = 5;
  // Table is hidden by now but has kept its index of 5, the same as graph, so it counts as being
  // in front already.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "focus"}, {"surfaceId", "table"}})), "[] | []");
  EXPECT_EQ(outcome(host, json::make_object({{"type", "focus"}, {"surfaceId", "track"}})),
            R"(["track"] | [{"type":"surface-focus","surfaceId":"track"},{"type":"persist-snapshot"}])");
  // The new index is one above the highest, 5 + 1, whatever the surface had before, which was 1
  // for track.
  EXPECT_EQ(active(host, "track").z_index, 6u);

  // Fit always reports, also when nothing changed.
  active(host, "graph").mode = "background";
  // In the second pass graph is already floating, in front and at this very frame, and still the
  // outcome is the same. The focus command above, by contrast, stays silent for a surface in
  // front.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outcome(host, json::make_object({{"type", "fit-on-screen"}, {"surfaceId", "graph"},
                                               {"frame", frame(0.2, 0.2, 0.3, 0.3)}})),
              R"(["graph"] | [{"type":"surface-mode","surfaceId":"graph","mode":"floating"},)"
              R"({"type":"surface-focus","surfaceId":"graph"},{"type":"persist-snapshot"}])");
  }
  // The fitted frame also becomes the one to return to.
  EXPECT_EQ(active(host, "graph").restore_frame, (NormalizedFrame{0.2, 0.2, 0.3, 0.3}));
}

TEST(WorkspaceSurfaceCommands, set_mode_keeps_the_floating_frame_to_return_to) {
  HostApplication host = loaded_with_open_logs({});
  // This must be a copy, because the panel's own frame is overwritten below.
  const NormalizedFrame floating = active(host, "track").frame;
  const auto set_mode = [&](const char* mode) {
    return outcome(host, json::make_object({{"type", "set-mode"}, {"surfaceId", "track"}, {"mode", mode}}));
  };
  EXPECT_EQ(set_mode("maximized"),
            R"(["track"] | [{"type":"surface-mode","surfaceId":"track","mode":"maximized"},{"type":"persist-snapshot"}])");
  // Leaving the floating mode stores the current frame before anything else can replace it.
  EXPECT_EQ(active(host, "track").restore_frame, floating);
  // The whole-host frame is written by hand here, so that the return to floating has something to
  // undo.
  active(host, "track").frame = {0, 0, 1, 1};
  // Asking for the present mode does nothing. In particular it does not store the whole-host frame
  // over the floating one, which the check after the return relies on.
  EXPECT_EQ(set_mode("maximized"), "[] | []");
  ASSERT_NE(set_mode("floating").find("surface-mode"), std::string::npos);
  EXPECT_EQ(active(host, "track").frame, floating);
  // The stored frame is used up by the return, which is also what sets up the next case, where
  // there is no frame to go back to.
  EXPECT_FALSE(active(host, "track").restore_frame.has_value());

  // Without a frame to return to, floating keeps the current frame.
  active(host, "track").mode = "background";
  active(host, "track").frame = {0.3, 0.3, 0.2, 0.2};
  set_mode("floating");
  EXPECT_EQ(active(host, "track").frame, (NormalizedFrame{0.3, 0.3, 0.2, 0.2}));
  // A mode the surface does not allow is refused even when the panel already has it.
  active(host, "track").mode = "docked";
  EXPECT_EQ(set_mode("docked"), "refused: workspace mode docked is not allowed for track");
}

// The bounds are the whole host and the viewport is 1000 by 800 px, so fractions are easy to work
// out. The chrome height is left out, which is accepted; the last case inserts a bad one.
json::Object commit_final(const char* profile, const char* operation, NormalizedFrame proposed) {
  return json::make_object({
      {"type", "commit-final-workspace-frame"},
      {"surfaceId", "track"},
      {"profile", profile},
      {"operationType", operation},
      {"proposedNormalizedFrame", frame(proposed.x, proposed.y, proposed.width, proposed.height)},
      {"hostMeasuredNormalizedSafeBounds", frame(0, 0, 1, 1)},
      {"hostMeasuredViewportSize", json::Value(json::make_object({{"width", 1000.0}, {"height", 800.0}}))},
  });
}

TEST(WorkspaceSurfaceCommands, commit_final_frame_fits_and_reports_per_profile) {
  HostApplication host = loaded_with_open_logs({});
  // Another profile: the frame is fitted (minimum 220 x 180 px), no focus, mode left alone.
  EXPECT_EQ(outcome(host, commit_final("phone-portrait", "move", {0.9, 0.9, 0.05, 0.05})),
            R"(["track"] | [{"type":"surface-frame-committed","surfaceId":"track","profile":"phone-portrait",)"
            R"("operationType":"move","frame":{"x":0.78,"y":0.775,"width":0.22,"height":0.225}},)"
            R"({"type":"persist-snapshot"}])");
  // The fitted frame, not the proposed one, is remembered, and in the profile that the command
  // named.
  EXPECT_EQ(panel(host, "phone-portrait", "track").restore_frame, (NormalizedFrame{0.78, 0.775, 0.22, 0.225}));
  EXPECT_EQ(host.state.snapshot.active_profile, "tablet-landscape");

  active(host, "track").mode = "maximized";
  // In the active profile a restore of a maximized panel also turns it floating and focuses it,
  // and both effects come before the report of the frame.
  const std::string restored = outcome(host, commit_final("tablet-landscape", "restore", {0.1, 0.1, 0.4, 0.5}));
  // The text is cut before the operation type, so this checks the order of the effects and leaves
  // the fitted numbers out.
  EXPECT_EQ(restored.substr(0, restored.find("\"operationType\"")),
            R"(["track"] | [{"type":"surface-mode","surfaceId":"track","mode":"floating"},)"
            R"({"type":"surface-focus","surfaceId":"track"},)"
            R"({"type":"surface-frame-committed","surfaceId":"track","profile":"tablet-landscape",)");

  EXPECT_EQ(outcome(host, commit_final("watch", "move", {0, 0, 1, 1})), "refused: unknown workspace profile watch");
  json::Object unmeasured = commit_final("tablet-landscape", "move", {0, 0, 1, 1});
  // The negative height is refused by the fitting, and its error text comes through dispatch
  // unchanged.
  unmeasured.insert("hostMeasuredChromeHeight", -1.0);
  EXPECT_EQ(outcome(host, std::move(unmeasured)), "refused: workspace host measurements must be finite and positive");
}

TEST(WorkspaceSurfaceCommands, apply_profile_checks_every_patch_before_the_first_change) {
  HostApplication host = loaded_with_open_logs({});
  // The lambda returns the outcome text, so accepted and refused patches are checked in the same
  // way.
  const auto apply = [&](const char* profile, json::Object panels) {
    return outcome(host, json::make_object({{"type", "apply-workspace-profile"}, {"profile", profile},
                                            {"panels", json::Value(std::move(panels))}}));
  };
  // The profile is already active and there is no patch, so there is nothing to persist. A switch
  // alone, as in the next line, persists but lists no surface.
  EXPECT_EQ(apply("tablet-landscape", {}), "[] | []");
  EXPECT_EQ(apply("phone-portrait", {}), R"([] | [{"type":"persist-snapshot"}])");
  EXPECT_EQ(host.state.snapshot.active_profile, "phone-portrait");

  const HostApplicationState before = host.state;
  // The patch for file_info is valid and stands before the bad one for track. Applied one by one,
  // it would have hidden file_info before the refusal, which the comparison of states below would
  // show.
  EXPECT_EQ(apply("phone-portrait", json::make_object({{"file_info", json::Value(json::make_object({{"isVisible", false}}))},
                                                       {"track", json::Value(json::make_object({{"mode", "docked"}}))}})),
            "refused: workspace mode docked is not allowed for track");
  // Even an empty patch is refused when its surface is unknown.
  EXPECT_EQ(apply("phone-portrait", json::make_object({{"time", json::Value(json::Object{})}})),
            "refused: unknown workspace surface time");
  EXPECT_EQ(host.state, before);

  // Each changed surface is listed, but only table has effects, because its visibility and mode
  // changed. Unlike set-visible, showing it here gives no focus effect, and one persist-snapshot
  // closes the whole command.
  EXPECT_EQ(apply("phone-portrait",
                  json::make_object({{"graph", json::Value(json::make_object({{"zIndex", std::uint64_t{0}}}))},
                                     {"table", json::Value(json::make_object({{"isVisible", true}, {"mode", "maximized"}}))},
                                     {"track", json::Value(json::make_object({{"frame", frame(0.2, 0.2, 0.2, 0.2)}}))}})),
            R"(["graph","table","track"] | [{"type":"surface-visibility","surfaceId":"table","visible":true},)"
            R"({"type":"refresh-surface","surfaceId":"table"},)"
            R"({"type":"surface-mode","surfaceId":"table","mode":"maximized"},{"type":"persist-snapshot"}])");
  // The patch asked for 0, and the stored index is 1.
  EXPECT_EQ(active(host, "graph").z_index, 1u);
  // Track is floating in this profile, so a patched frame also becomes its restore frame, as with
  // a move.
  EXPECT_EQ(active(host, "track").restore_frame, (NormalizedFrame{0.2, 0.2, 0.2, 0.2}));
}

TEST(WorkspaceSurfaceCommands, close_all_reset_and_dock) {
  HostApplication host = loaded_with_open_logs({});
  // Table is hidden in the active profile and visible only in the two others. It is therefore
  // listed as changed, but gets no visibility or cancel effect, as those go out for surfaces
  // visible in the active profile.
  panel(host, "phone-portrait", "table").is_visible = true;
  // This profile does not exist yet; the lookup creates it, to show that closing reaches each
  // stored profile and not only the known ones.
  panel(host, "retired-profile", "table").is_visible = true;
  EXPECT_EQ(outcome(host, json::make_object({{"type", "close-all-surfaces"}, {"ignored", 1.0}})),
            R"(["file_info","graph","table","track"] | [)"
            R"({"type":"surface-visibility","surfaceId":"file_info","visible":false},{"type":"cancel-surface","surfaceId":"file_info"},)"
            R"({"type":"surface-visibility","surfaceId":"graph","visible":false},{"type":"cancel-surface","surfaceId":"graph"},)"
            R"({"type":"surface-visibility","surfaceId":"track","visible":false},{"type":"cancel-surface","surfaceId":"track"},)"
            R"({"type":"persist-snapshot"}])");
  EXPECT_FALSE(panel(host, "retired-profile", "table").is_visible);
  // Everything is hidden after the first call, so a repeat lists nothing and does not persist.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "close-all-surfaces"}})), "[] | []");

  // A panel left over from a surface that is no longer known must disappear with the reset, not be
  // carried along.
  active(host, "retired-surface") = WorkspacePanelState{};
  // The surfaces come in their stacking order here, not alphabetically as in the close above.
  // Track becomes visible again, yet no visibility effect is emitted, only the persist.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "reset-profile"}})),
            R"(["track","table","graph","file_info"] | [{"type":"persist-snapshot"}])");
  const auto& panels = host.state.snapshot.workspace.profiles["tablet-landscape"].panels;
  EXPECT_FALSE(panels.contains("retired-surface"));
  EXPECT_TRUE(panels.at("track").is_visible);

  // The dock starts out expanded, so only the second command changes anything.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "set-control-dock-expanded"}, {"expanded", true}})), "[] | []");
  EXPECT_EQ(outcome(host, json::make_object({{"type", "set-control-dock-expanded"}, {"expanded", false}})),
            R"([] | [{"type":"control-dock-expansion","expanded":false},{"type":"persist-snapshot"}])");
  EXPECT_EQ(outcome(host, json::make_object({{"type", "activate-profile"}, {"profile", "tablet-landscape"}})), "[] | []");
  EXPECT_EQ(outcome(host, json::make_object({{"type", "activate-profile"}, {"profile", "x"}})),
            "refused: unknown workspace profile x");
}

TEST(WorkspaceSurfaceCommands, restore_layout_replaces_the_workspace_or_nothing) {
  HostApplication host = loaded_with_open_logs({});
  // The layout is saved while track is still visible; hiding it below gives the restore a
  // difference to undo.
  json::Value saved = json::contract_to_value(host.state.snapshot.workspace);
  // An open chooser draft is planted to see what each restore does with it.
  host.state.runtime.phone_views_draft = PhoneViewsDraftState{"two", "track", {"track", "table"}};
  active(host, "track").is_visible = false;

  json::Value other_version = saved;
  // Only the version differs from the good layout, so nothing else in it can be the cause of the
  // refusal.
  testing::at_key(other_version, "contractVersion") = json::Value(std::uint64_t{6});
  const HostApplicationState before = host.state;
  EXPECT_EQ(outcome(host, json::make_object({{"type", "restore-workspace-layout"}, {"workspace", other_version}})),
            "refused: workspace snapshot contract is incompatible");
  // The hidden track and the open draft are both part of this copy, so a refused restore must
  // leave them alone.
  EXPECT_EQ(host.state, before);

  // All four surfaces are listed although only track differs, because the workspace is replaced as
  // a whole.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "restore-workspace-layout"}, {"workspace", saved}})),
            R"(["track","table","graph","file_info"] | [{"type":"persist-snapshot"}])");
  EXPECT_TRUE(active(host, "track").is_visible);
  // The draft was made for the panes of the old workspace, and a successful restore closes it.
  EXPECT_FALSE(host.state.runtime.phone_views_draft.has_value());
}

}  // namespace
}  // namespace bw::host

// The phone two-view kinds through dispatch: the split, its panes and focus, the divider, the
// viewport, the chooser, and a state that the next load keeps as it is.
#include "brightwake/host/host_application/phone_two_view_commands.h"

#include <gtest/gtest.h>

#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::outcome;
using testing::loaded_with_open_logs;
using testing::test_registry;

// The ids go in unchecked, so a case can send an equal pair or an unknown window and see the
// dispatcher's own refusal.
json::Object enter(const char* first, const char* second) {
  return json::make_object({{"type", "enter-phone-split"}, {"firstSurfaceId", first}, {"secondSurfaceId", second}});
}
// A null surface leaves surfaceId out of the object altogether rather than writing null. That is
// how the chooser test sends begin without a window, and commit or cancel with nothing but the
// action.
json::Object draft(const char* action, const char* surface = nullptr) {
  json::Object o = json::make_object({{"type", "phone-views-draft"}, {"action", action}});
  if (surface != nullptr) o.insert("surfaceId", surface);
  return o;
}

// The reference points into the host's own snapshot, so each call reads the state left by the last
// command.
const PhoneTwoViewState& phone(const HostApplication& host) { return host.state.snapshot.workspace.phone_two_view; }

// One host runs through the whole test, so each expected text depends on the steps before it: the
// panes go from track | table to table | track, then graph | track, then track | graph.
TEST(PhoneTwoViewCommands, split_panes_and_focus) {
  HostApplication host = loaded_with_open_logs({});
  // The default two-view is already track | table with track focused.
  EXPECT_EQ(outcome(host, enter("track", "table")), "[] | []");
  // The same two windows in the other order do count as a change. Focus goes to the first one
  // named, and only the other pane gets a refresh-surface effect.
  EXPECT_EQ(outcome(host, enter("table", "track")),
            R"(["table","track"] | [{"type":"surface-focus","surfaceId":"table"},)"
            R"({"type":"refresh-surface","surfaceId":"track"},{"type":"persist-snapshot"}])");
  // The focused pane replaced: the focus follows, before the refresh.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "replace-phone-pane"}, {"paneIndex", std::uint64_t{0}}, {"surfaceId", "graph"}})),
            R"(["table","graph"] | [{"type":"surface-focus","surfaceId":"graph"},)"
            R"({"type":"refresh-surface","surfaceId":"graph"},{"type":"persist-snapshot"}])");
  // Pane 0 already shows graph, so this is a repeat and changes nothing. The refusal about
  // distinct panes is for a window that sits in the other pane, as in the refusals below.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "replace-phone-pane"}, {"paneIndex", std::uint64_t{0}}, {"surfaceId", "graph"}})),
            "[] | []");
  // The unknown member is ignored. A swap lists both panes as changed but emits no focus or
  // refresh effect, since both windows stay visible.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "swap-phone-panes"}, {"extra", 1.0}})),
            R"(["track","graph"] | [{"type":"persist-snapshot"}])");
  // Focus is held as a surface id, not as a pane index, so graph keeps it while moving from index
  // 0 to index 1.
  EXPECT_EQ(phone(host).focused_pane, "graph");
  // The focus on the second pane survives a snapshot and a load.
  auto reloaded = load_host_application_state(test_registry(), serialize_host_snapshot(host.state.snapshot));
  ASSERT_TRUE(reloaded.ok()) << reloaded.error();
  EXPECT_EQ(reloaded->state.snapshot.workspace.phone_two_view, phone(host));
  // Moving the focus changes no surface, so the list on the left stays empty although two effects
  // follow.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "focus-phone-pane"}, {"surfaceId", "track"}})),
            R"([] | [{"type":"surface-focus","surfaceId":"track"},{"type":"persist-snapshot"}])");

  // The copy is taken after the last accepted command, so the one comparison after the loop covers
  // all the refusals together.
  const HostApplicationState before = host.state;
  struct Case {
    json::Object kind;
    std::string error;
  };
  // The panes are now track | graph with track focused. Table is a valid phone pane but not a
  // visible one, so it cannot take the focus; file_info is a known surface that may not be a pane,
  // while time is not known at all. A pane index of 2 gets the same message as a split that is
  // off.
  const Case refusals[] = {
      {enter("track", "track"), "phone split panes must be distinct"},
      {enter("track", "file_info"), "file_info is not a phone analysis pane"},
      {enter("time", "track"), "unknown workspace surface time"},
      {json::make_object({{"type", "replace-phone-pane"}, {"paneIndex", std::uint64_t{2}}, {"surfaceId", "table"}}),
       "phone split is not active"},
      {json::make_object({{"type", "replace-phone-pane"}, {"paneIndex", std::uint64_t{1}}, {"surfaceId", "track"}}),
       "phone split panes must be distinct"},
      {json::make_object({{"type", "focus-phone-pane"}, {"surfaceId", "table"}}), "phone pane is not visible"},
      {json::make_object({{"type", "commit-phone-split-ratio"}, {"profile", "tablet-landscape"}, {"ratio", 0.5}}),
       "phone split ratio profile is invalid"},
      {json::make_object({{"type", "set-phone-split-viewport"}, {"profile", "phone-portrait"}, {"usableExtent", -1.0}}),
       "phone split viewport is invalid"},
  };
  for (const Case& c : refusals) EXPECT_EQ(outcome(host, c.kind), "refused: " + c.error);
  EXPECT_EQ(host.state, before);
}

TEST(PhoneTwoViewCommands, leaving_for_a_window_outside_the_split_keeps_the_panes) {
  HostApplication host = loaded_with_open_logs({});
  // Graph is in neither pane. The surfaces reported as changed are the two panes of the split that
  // ends, while the focus effect names graph.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "leave-phone-split"}, {"focusedSurfaceId", "graph"}})),
            R"(["track","table"] | [{"type":"surface-focus","surfaceId":"graph"},{"type":"persist-snapshot"}])");
  EXPECT_EQ(phone(host), (PhoneTwoViewState{"single", {"track", "table"}, "graph", 0.5, 0.5}));
  // Leaving again with the same focus is accepted and does nothing, even though the split is
  // already off. A swap in the same state is refused, because it needs an active split.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "leave-phone-split"}, {"focusedSurfaceId", "graph"}})), "[] | []");
  EXPECT_EQ(outcome(host, json::make_object({{"type", "swap-phone-panes"}})), "refused: phone split is not active");
  // A stored pane is still focusable in single mode.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "focus-phone-pane"}, {"surfaceId", "table"}})),
            R"([] | [{"type":"surface-focus","surfaceId":"table"},{"type":"persist-snapshot"}])");

  // The load puts a focus from outside the panes back on the first pane.
  outcome(host, json::make_object({{"type", "leave-phone-split"}, {"focusedSurfaceId", "graph"}}));
  auto reloaded = load_host_application_state(test_registry(), serialize_host_snapshot(host.state.snapshot));
  ASSERT_TRUE(reloaded.ok()) << reloaded.error();
  EXPECT_EQ(reloaded->state.snapshot.workspace.phone_two_view, (PhoneTwoViewState{"single", {"track", "table"}, "track", 0.5, 0.5}));

  // Leaving for one of the panes keeps both panes for the next split.
  HostApplication other = loaded_with_open_logs({});
  // This needs a new host, because the first one has already left its split and had its focus
  // moved about.
  outcome(other, json::make_object({{"type", "leave-phone-split"}, {"focusedSurfaceId", "table"}}));
  EXPECT_EQ(phone(other), (PhoneTwoViewState{"single", {"track", "table"}, "table", 0.5, 0.5}));
  reloaded = load_host_application_state(test_registry(), serialize_host_snapshot(other.state.snapshot));
  // Table is one of the stored panes, so the load has no focus to put back and the whole snapshot
  // returns equal, not only its two-view part.
  EXPECT_EQ(reloaded->state.snapshot, other.state.snapshot);
}

TEST(PhoneTwoViewCommands, ratio_per_profile_and_the_presentation) {
  HostApplication host = loaded_with_open_logs({});
  const auto commit = [&](const char* profile, double ratio) {
    return outcome(host, json::make_object({{"type", "commit-phone-split-ratio"}, {"profile", profile}, {"ratio", ratio}}));
  };
  // An extent of zero is accepted, unlike the negative one refused in the first test.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "set-phone-split-viewport"}, {"profile", "phone-landscape"},
                                             {"usableExtent", 0.0}})),
            "[] | []");
  // The presentation belongs to the runtime part of the state, not to the snapshot, which fits the
  // empty outcome with no persist-snapshot.
  EXPECT_TRUE(host.state.runtime.phone_two_view_presentation->compact_viewport_fallback);
  // A usable extent has to replace the zero before the ratio checks below, which read the
  // presentation for this viewport.
  ASSERT_EQ(outcome(host, json::make_object({{"type", "set-phone-split-viewport"}, {"profile", "phone-landscape"},
                                             {"usableExtent", 1000.0}})),
            "[] | []");
  // The ratio 0.9 is accepted but stored as 0.7. Only the landscape ratio moves; portrait stays at
  // 0.5.
  EXPECT_EQ(commit("phone-landscape", 0.9), R"([] | [{"type":"persist-snapshot"}])");
  EXPECT_EQ(phone(host).landscape_ratio, 0.7);
  EXPECT_EQ(phone(host).portrait_ratio, 0.5);
  // The commit also updates the effective ratio of the presentation, with no further viewport
  // command.
  EXPECT_EQ(host.state.runtime.phone_two_view_presentation->effective_ratio, 0.7);
  // This equals the stored value, so there is nothing to persist.
  EXPECT_EQ(commit("phone-landscape", 0.7), "[] | []");
  // A ratio close to one third is stored as exactly one third: 0.34 is about 0.0067 away. No
  // portrait viewport has been set, and the commit does not need one.
  EXPECT_EQ(commit("phone-portrait", 0.34), R"([] | [{"type":"persist-snapshot"}])");
  EXPECT_EQ(phone(host).portrait_ratio, 1.0 / 3);
}

TEST(PhoneTwoViewCommands, chooser_drafts_then_commits_or_leaves) {
  HostApplication host = loaded_with_open_logs({});
  // With no chooser open, cancel is a harmless repeat, but commit has no choice to act on and is
  // refused.
  EXPECT_EQ(outcome(host, draft("cancel")), "[] | []");
  EXPECT_EQ(outcome(host, draft("commit")), "refused: chooser is not open");
  EXPECT_EQ(outcome(host, draft("begin")), "refused: current window is required");
  EXPECT_EQ(outcome(host, draft("open", "track")), "refused: invalid chooser action");

  EXPECT_EQ(outcome(host, draft("begin", "table")), "[] | []");
  // The draft starts in mode two with the same pair as the default panes, and remembers table
  // because the command named it, although the phone's focus is on track.
  EXPECT_EQ(host.state.runtime.phone_views_draft, (PhoneViewsDraftState{"two", "table", {"track", "table"}}));
  outcome(host, draft("select", "graph"));  // the oldest choice gives way
  outcome(host, draft("select", "table"));  // a chosen window is deselected
  // Traced from the start: track, table plus graph drops track and leaves table, graph; selecting
  // table again removes it and leaves graph alone.
  EXPECT_EQ(host.state.runtime.phone_views_draft->two_selection, std::vector<std::string>{"graph"});
  EXPECT_EQ(outcome(host, draft("commit")), "refused: choose exactly two windows");
  // A refused commit keeps the draft open, so the choice can still be completed.
  ASSERT_TRUE(host.state.runtime.phone_views_draft.has_value());
  outcome(host, draft("select", "table"));
  // The window the chooser was opened from keeps the focus.
  EXPECT_EQ(outcome(host, draft("commit")),
            R"(["graph","table"] | [{"type":"surface-focus","surfaceId":"graph"},{"type":"refresh-surface","surfaceId":"table"},)"
            R"({"type":"persist-snapshot"},{"type":"surface-focus","surfaceId":"table"},{"type":"persist-snapshot"}])");
  // The panes follow the order of selection, graph then table. Entering a split focuses its first
  // pane, so a second step moves the focus to table; hence the two focus and two persist effects
  // above.
  EXPECT_EQ(phone(host), (PhoneTwoViewState{"two", {"graph", "table"}, "table", 0.5, 0.5}));
  EXPECT_FALSE(host.state.runtime.phone_views_draft.has_value());

  // Single mode: a choice leaves the split at once.
  outcome(host, draft("begin", "graph"));
  // The refusal leaves the chooser open, and the next command can still switch it to single.
  EXPECT_EQ(outcome(host, json::make_object({{"type", "phone-views-draft"}, {"action", "mode"}, {"mode", "three"}})),
            "refused: invalid draft mode");
  outcome(host, json::make_object({{"type", "phone-views-draft"}, {"action", "mode"}, {"mode", "single"}}));
  // No commit follows in single mode: the selection itself has the outcome of leave-phone-split
  // and closes the draft. Track need not be one of the panes graph and table.
  EXPECT_EQ(outcome(host, draft("select", "track")),
            R"(["graph","table"] | [{"type":"surface-focus","surfaceId":"track"},{"type":"persist-snapshot"}])");
  EXPECT_FALSE(host.state.runtime.phone_views_draft.has_value());
  EXPECT_EQ(phone(host).focused_pane, "track");
}

}  // namespace
}  // namespace bw::host

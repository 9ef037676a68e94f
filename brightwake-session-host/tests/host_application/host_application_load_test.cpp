// Loading the host application: the registry's checks, the saved snapshot brought forward and
// repaired, and the round trip of the snapshot it answers.
#include "brightwake/host/host_application/host_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "host_application_fixtures.h"

namespace bw::host {
namespace {

using testing::at_key;
using testing::large_registry;
using testing::test_registry;
using testing::test_registry_value;

// Positions follow the test registry: 0 is track, 1 table, 2 graph, 3 file_info and 4 time. The
// reference points into the registry, so assigning through it changes the registry itself.
json::Value& surface_at(json::Value& registry, std::size_t i) { return at_key(registry, "surfaces").as_array()[i]; }

// A failed load is reported with its error and then answered with an empty application.
// ASSERT_TRUE is no choice here, because it returns without a value and this function must return
// one.
HostApplication load_ok(const std::string& registry, std::optional<std::string> snapshot = std::nullopt) {
  auto loaded = load_host_application_state(registry, snapshot);
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  return loaded.ok() ? std::move(loaded).value() : HostApplication{};
}

// The default snapshot of the test registry as a value, for tests that change one member of it.
json::Value default_snapshot_value() {
  // Goes through a real load, so the snapshot has exactly the members the loader writes, and a
  // test that changes one of them knows that no other is at fault.
  const HostApplication host = load_ok(test_registry());
  return json::contract_to_value(host.state.snapshot);
}

// Each case breaks one thing in an otherwise valid registry and expects the exact message,
// including the surface's id where the message carries it.
TEST(HostApplicationLoad, refuses_registries_by_their_first_fault) {
  struct Case {
    std::string name;
    // Changes the registry as a parsed value before it is written to text, so the loader sees the
    // fault as it would arrive from a page.
    std::function<void(json::Value&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"version 8", [](json::Value& r) { at_key(r, "contractVersion") = json::Value(std::uint64_t{8}); },
       "workspace registry contract is incompatible"},
      {"no surfaces", [](json::Value& r) { at_key(r, "surfaces") = json::Value(json::Array{}); },
       "workspace registry contract is incompatible"},
      {"blank id", [](json::Value& r) { at_key(surface_at(r, 1), "id") = json::Value("   "); },
       "workspace registry surface ids must be non-empty and unique"},
      {"repeated id", [](json::Value& r) { at_key(surface_at(r, 1), "id") = json::Value("track"); },
       "workspace registry surface ids must be non-empty and unique"},
      {"no allowed modes", [](json::Value& r) { at_key(surface_at(r, 2), "allowedModes") = json::Value(json::Array{}); },
       "workspace surface graph has an invalid default mode"},
      {"fixed aspect",
       [](json::Value& r) { at_key(at_key(surface_at(r, 2), "aspectPolicy"), "type") = json::Value("fixed"); },
       "workspace surface graph has an invalid geometry policy"},
      {"zero width", [](json::Value& r) { at_key(at_key(surface_at(r, 0), "minimumSize"), "width") = json::Value(0.0); },
       "workspace surface track has an invalid geometry policy"},
      {"consumer refreshing never",
       [](json::Value& r) { at_key(at_key(surface_at(r, 0), "fleetRolePolicy"), "refreshBehavior") = json::Value("none"); },
       "workspace surface track has an invalid Fleet Role policy"},
      // A split ratio range upside down would reach the clamp with its bounds swapped.
      {"ratio range upside down",
       [](json::Value& r) {
         // The maximum stays at 0.7, so a minimum of 0.8 turns the range round.
         at_key(at_key(at_key(r, "phoneTwoViewWorkspace"), "ratioRange"), "minimum") = json::Value(0.8);
       },
       "workspace registry phone split ratio range is invalid"},
      {"not a registry", [](json::Value& r) { r = json::Value(json::Array{}); },
       "workspace registry is invalid: invalid length 0, expected struct WorkspaceRegistry with 10 elements at line 1 "
       "column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh registry for every case, or the fault of one would still be present in the next and
    // hide its message.
    json::Value registry = test_registry_value();
    c.change(registry);
    auto loaded = load_host_application_state(json::to_compact(registry), std::nullopt);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.error);
  }
  // Ids are compared untrimmed; a consumer of nothing may carry any policy values.
  json::Value registry = test_registry_value();
  // " track" with a leading space is another id than "track", so the two can stand side by side in
  // one registry.
  at_key(surface_at(registry, 2), "id") = json::Value(" track");
  // Surface 3 is file_info, which consumes no fleet roles. Its settingsEntry now contradicts that,
  // and the registry must still load.
  at_key(at_key(surface_at(registry, 3), "fleetRolePolicy"), "settingsEntry") = json::Value(true);
  EXPECT_TRUE(load_host_application_state(json::to_compact(registry), std::nullopt).ok());
}

// Every surface has a panel in every profile: registries longer than a page's could be are refused
// as they are read, those at the bounds load.
TEST(HostApplicationLoad, refuses_registries_beyond_their_bounds_of_profiles_and_surfaces) {
  const struct {
    int profiles;
    int windows;
    // Empty means the registry must load. The other texts stop before the column number, which
    // depends on the length of the whole registry text.
    std::string error;
  } cases[] = {
      {static_cast<int>(kMaxWorkspaceProfiles), 3, ""},
      {3, static_cast<int>(kMaxWorkspaceSurfaces), ""},
      {static_cast<int>(kMaxWorkspaceProfiles) + 1, 3,
       "workspace registry is invalid: invalid length 101, expected a sequence of at most 100 elements at line 1 "
       "column "},
      {3, static_cast<int>(kMaxWorkspaceSurfaces) + 1,
       "workspace registry is invalid: invalid length 1001, expected a sequence of at most 1000 elements at line 1 "
       "column "},
  };
  // Both bounds are tried at the last accepted count and at one beyond it, with the other
  // dimension kept at 3 so that a refusal can have one cause.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.profiles) + " profiles, " + std::to_string(c.windows) + " surfaces");
    auto loaded = load_host_application_state(large_registry(c.profiles, c.windows), std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      EXPECT_EQ(loaded->registry->profiles.size(), static_cast<std::size_t>(c.profiles));
      EXPECT_EQ(loaded->registry->surfaces.size(), static_cast<std::size_t>(c.windows));
    } else {
      ASSERT_FALSE(loaded.ok());
      // Searching backwards from position 0 can match at the very start only, so this checks that
      // the message begins with the expected text.
      EXPECT_EQ(loaded.error().rfind(c.error, 0), 0u) << loaded.error();
    }
  }
}

TEST(HostApplicationLoad, skips_deeply_nested_unknown_members_without_recursion) {
  // Records read from text skip unknown members in constant stack, whatever their depth.
  std::string registry = test_registry();
  // Position 1 lies just behind the opening brace, so the new member goes in front of the others
  // and needs its own trailing comma. A reader that called itself for each of the million brackets
  // would exhaust the stack.
  registry.insert(1, R"("deep":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + ",");
  EXPECT_TRUE(load_host_application_state(registry, std::nullopt).ok());
  // These brackets are never closed, so the skipping runs into the end of the text. That has to
  // end in an error, not in a crash.
  registry.insert(1, R"("broken":)" + std::string(1'000'000, '[') + ",");
  EXPECT_FALSE(load_host_application_state(registry, std::nullopt).ok());
}

TEST(HostApplicationLoad, builds_the_default_snapshot_from_the_registry) {
  // No text, an empty text and a text of white space all mean that nothing was saved. None of them
  // may be handed to the JSON reader as a broken snapshot.
  for (const std::optional<std::string>& text : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>(" \n\t ")}) {
    const HostApplication host = load_ok(test_registry(), text);
    const HostApplicationSnapshot& s = host.state.snapshot;
    // "tablet-landscape" is preferred although the registry lists "desktop-freeform" first.
    EXPECT_EQ(s.active_profile, "tablet-landscape");
    EXPECT_EQ(s.workspace.profiles.size(), 5u);
    // One panel per analysis window or control panel not excluded, z-indices in registry order.
    const auto& panels = s.workspace.profiles.at("tablet-landscape").panels;
    // Five surfaces less the excluded "time". The control panel "file_info" counts as well.
    ASSERT_EQ(panels.size(), 4u);
    EXPECT_FALSE(panels.contains("time"));
    EXPECT_EQ(panels.at("track").z_index, 1u);
    EXPECT_EQ(panels.at("file_info").z_index, 4u);
    EXPECT_FALSE(panels.at("table").is_visible);
    EXPECT_EQ(panels.at("graph").frame, (NormalizedFrame{0.1, 0.1, 0.4, 0.5}));
    EXPECT_EQ(s.workspace.phone_two_view, default_phone_two_view_state());
    EXPECT_EQ(s.application_session.contract_name, "BrightwakeApplicationSession");
    EXPECT_EQ(host.state.runtime, default_host_runtime_state());
    // No primary focus: the key is left out; no draft or presentation: both written as null.
    EXPECT_EQ(serialize_host_runtime_state(host.state.runtime),
              R"({"contractName":"BrightwakeHostRuntimeState","contractVersion":1,"fleetRoles":{"contractName":)"
              R"("BrightwakeFleetRoleSession","contractVersion":1,"revision":0,"assignments":[],"watchOrder":[],)"
              R"("focusOrder":[]},"phoneViewsDraft":null,"phoneTwoViewPresentation":null})");
    // Kept as a parsed value, so its members come out in byte order.
    EXPECT_EQ(json::to_compact(s.feature_settings),
              R"({"contractName":"BrightwakeFeatureSettingsState","contractVersion":1,"diagnostics":[],"entries":{}})");
  }
  json::Value registry = test_registry_value();
  // Without "tablet-landscape" in the registry the active profile becomes "phone-portrait", the
  // first one listed.
  at_key(registry, "profiles") = testing::texts({"phone-portrait", "desktop-freeform"});
  EXPECT_EQ(load_ok(json::to_compact(registry)).state.snapshot.active_profile, "phone-portrait");
  // The new two-view splits at the registry's default ratio, clamped into its range like any ratio.
  const struct {
    double default_ratio;
    // The range runs from 0.3 to 0.7, so 2.0 comes down to 0.7 and 0.1 goes up to 0.3. Both stored
    // ratios of the two-view state receive the result.
    double expected;
  } ratios[] = {{0.6, 0.6}, {0.5, 0.5}, {2.0, 0.7}, {0.1, 0.3}};
  for (const auto& r : ratios) {
    SCOPED_TRACE(r.default_ratio);
    at_key(at_key(registry, "phoneTwoViewWorkspace"), "defaultRatio") = json::Value(r.default_ratio);
    const PhoneTwoViewState phone = load_ok(json::to_compact(registry)).state.snapshot.workspace.phone_two_view;
    EXPECT_EQ(phone, (PhoneTwoViewState{"two", {"track", "table"}, "track", r.expected, r.expected}));
  }
}

// The snapshot gets a restore frame, open logs and an active log first, because a default one
// leaves such optional parts out and would not show whether they survive the trip.
TEST(HostApplicationLoad, answers_a_snapshot_that_loads_back_equal) {
  json::Value saved = default_snapshot_value();
  auto& panels = at_key(at_key(at_key(at_key(saved, "workspace"), "profiles"), "tablet-landscape"), "panels");
  at_key(panels, "graph").as_object().insert("restoreFrame", testing::frame(0.25, 0.25, 0.5, 0.5));
  at_key(at_key(saved, "applicationSession"), "openLogIds") = testing::texts({"a", "b"});
  at_key(saved, "applicationSession").as_object().insert("activeLogId", json::Value("b"));
  const HostApplication first = load_ok(test_registry(), json::to_compact(saved));
  const std::string text = serialize_host_snapshot(first.state.snapshot);
  const HostApplication second = load_ok(test_registry(), text);
  // The whole states are compared first and then the texts. Equal texts mean that saving again
  // without a change writes the same bytes.
  EXPECT_EQ(second.state, first.state);
  EXPECT_EQ(serialize_host_snapshot(second.state.snapshot), text);
  // The session is written as its summary; an absent active log and restore frame leave no key.
  EXPECT_NE(text.find(R"("applicationSession":{"contractName":"BrightwakeApplicationSession","contractVersion":1,)"
                      R"("openLogIds":["a","b"],"activeLogId":"b","selectedLogIds":[]})"),
            std::string::npos);
  EXPECT_EQ(text.find("restoreFrame\":null"), std::string::npos);
}

// Two versions are checked apart from each other, that of the snapshot and that of the workspace
// inside it, each with its own message.
TEST(HostApplicationLoad, brings_older_snapshots_forward_and_refuses_newer_ones) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
    std::string error;  // empty: loads
  };
  // Snapshot version 3 is brought forward, while 0 and 5 are refused, as are workspace versions 1
  // and 6. Profile names are matched in their exact case. A wrong type fails while the text is
  // being read, so its message carries a position.
  const Case cases[] = {
      {"snapshot version 3", [](json::Value& s) { at_key(s, "contractVersion") = json::Value(std::uint64_t{3}); }, ""},
      {"snapshot version 5", [](json::Value& s) { at_key(s, "contractVersion") = json::Value(std::uint64_t{5}); },
       "host snapshot contract is incompatible"},
      {"snapshot version 0", [](json::Value& s) { at_key(s, "contractVersion") = json::Value(std::uint64_t{0}); },
       "host snapshot contract is incompatible"},
      {"other snapshot name", [](json::Value& s) { at_key(s, "contractName") = json::Value("BrightwakeHostSnapshotX"); },
       "host snapshot contract is incompatible"},
      {"workspace version 6",
       [](json::Value& s) { at_key(at_key(s, "workspace"), "contractVersion") = json::Value(std::uint64_t{6}); },
       "workspace snapshot contract is incompatible"},
      {"workspace version 1",
       [](json::Value& s) { at_key(at_key(s, "workspace"), "contractVersion") = json::Value(std::uint64_t{1}); },
       "workspace snapshot contract is incompatible"},
      {"profile in other case", [](json::Value& s) { at_key(s, "activeProfile") = json::Value("Tablet-Landscape"); },
       "unknown workspace profile Tablet-Landscape"},
      {"version as float", [](json::Value& s) { at_key(s, "contractVersion") = json::Value(4.5); },
       "host snapshot is invalid: invalid type: floating point `4.5`, expected u32 at line 1 column "},
      {"null session", [](json::Value& s) { at_key(s, "applicationSession") = json::Value(); },
       "host snapshot is invalid: invalid type: null, expected struct ApplicationSessionState"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value snapshot = default_snapshot_value();
    c.change(snapshot);
    auto loaded = load_host_application_state(test_registry(), json::to_compact(snapshot));
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      // The version 3 case is the interesting one: it too must come out stamped with version 4,
      // the current one.
      EXPECT_EQ(loaded->state.snapshot.contract_version, 4u);
    } else {
      ASSERT_FALSE(loaded.ok());
      // Compares as many characters as the expected text has, since the messages of the reader go
      // on with a column that the cases leave out.
      EXPECT_EQ(loaded.error().substr(0, c.error.size()), c.error);
    }
  }
}

// Covers panels saved under the ids "map" and "events", which are unknown to the test registry,
// and workspaces of versions 3 and 2.
TEST(HostApplicationLoad, mends_legacy_panels_and_older_workspaces) {
  json::Value saved = default_snapshot_value();
  at_key(saved, "contractVersion") = json::Value(std::uint64_t{2});
  json::Value& workspace = at_key(saved, "workspace");
  at_key(workspace, "contractVersion") = json::Value(std::uint64_t{3});
  auto& profiles = at_key(workspace, "profiles");
  auto& desktop = at_key(at_key(profiles, "desktop-freeform"), "panels");
  // A copy, not a reference: the panel is inserted into the very object it was taken from, and
  // serves as a template for panels in another profile.
  const json::Value graph = at_key(desktop, "graph");
  desktop.as_object().insert("map", graph);
  // Desktop has "events" and no "lines", so the panel must come back as "lines". "map" has no
  // successor there and disappears.
  desktop.as_object().insert("events", graph);
  auto& portrait = at_key(at_key(profiles, "tablet-portrait"), "panels");
  portrait.as_object().insert("events", graph);
  json::Value lines = graph;
  // The portrait profile holds both "events" and "lines". The odd z-index marks the stored
  // "lines", and finding 77 after the load proves that the older panel did not overwrite it.
  at_key(lines, "zIndex") = json::Value(std::uint64_t{77});
  portrait.as_object().insert("lines", lines);

  const HostApplication host = load_ok(test_registry(), json::to_compact(saved));
  const auto& loaded = host.state.snapshot.workspace;
  EXPECT_EQ(loaded.contract_version, 5u);
  // A workspace of version 3 comes out showing a single pane, "track", with both ratios at 0.5.
  EXPECT_EQ(loaded.phone_two_view, (PhoneTwoViewState{"single", {"track"}, "track", 0.5, 0.5}));
  const auto& desktop_panels = loaded.profiles.at("desktop-freeform").panels;
  EXPECT_FALSE(desktop_panels.contains("map"));
  EXPECT_FALSE(desktop_panels.contains("events"));
  EXPECT_TRUE(desktop_panels.contains("lines"));
  EXPECT_EQ(loaded.profiles.at("tablet-portrait").panels.at("lines").z_index, 77u);

  // A version-2 workspace gets its tablet-landscape profile afresh from the registry.
  json::Value v2 = default_snapshot_value();
  at_key(at_key(v2, "workspace"), "contractVersion") = json::Value(std::uint64_t{2});
  auto& tablet = at_key(at_key(at_key(at_key(v2, "workspace"), "profiles"), "tablet-landscape"), "panels");
  // A fresh profile gives track the z-index 1. Storing 9 makes the difference visible: had the
  // saved profile been kept, 9 would come back.
  at_key(at_key(tablet, "track"), "zIndex") = json::Value(std::uint64_t{9});
  const HostApplication rebuilt = load_ok(test_registry(), json::to_compact(v2));
  EXPECT_EQ(rebuilt.state.snapshot.workspace.profiles.at("tablet-landscape").panels.at("track").z_index, 1u);
}

// The faults are set on a loaded state and normalize_host_state is called directly, because JSON
// has no way to write NaN or infinity and some of these states could not pass through a text.
TEST(HostApplicationLoad, repairs_the_phone_two_view_and_the_panels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    PhoneTwoViewState stored, repaired;
  };
  // Unknown ids, repeats and surfaces that are not analysis windows leave the pane list, which
  // holds two at most; an empty one becomes "track". Mode "two" needs two panes, otherwise it
  // turns into "single". A primary id that is no longer in the list is replaced by the first pane:
  // with three panes "graph" is cut off, so "track" takes over. A NaN ratio becomes 0.5, and 5.0
  // is held to 0.7.
  const Case cases[] = {
      {"mode in other case", {"Two", {"track", "table"}, "track", 0.5, 0.5}, {"single", {"track", "table"}, "track", 0.5, 0.5}},
      {"two with one pane", {"two", {"track"}, "track", 0.5, 0.5}, {"single", {"track"}, "track", 0.5, 0.5}},
      {"repeats and strangers", {"single", {"graph", "graph", "nowhere"}, "x", 0.5, 0.5}, {"single", {"graph"}, "graph", 0.5, 0.5}},
      {"no analysis window", {"single", {"file_info", "nowhere"}, "file_info", 0.5, 0.5}, {"single", {"track"}, "track", 0.5, 0.5}},
      // Excluded surfaces still count as analysis windows here.
      {"excluded window", {"single", {"time"}, "x", 0.5, 0.5}, {"single", {"time"}, "time", 0.5, 0.5}},
      {"single with three", {"single", {"track", "table", "graph"}, "graph", 0.5, 0.5},
       {"single", {"track", "table"}, "track", 0.5, 0.5}},
      {"ratios out of range", {"two", {"track", "table"}, "table", nan, 5.0}, {"two", {"track", "table"}, "table", 0.5, 0.7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostApplication host = load_ok(test_registry());
    host.state.snapshot.workspace.phone_two_view = c.stored;
    ASSERT_TRUE(normalize_host_state(*host.registry, host.state.snapshot).ok());
    // No repaired state may contain NaN, which is unequal even to itself and would fail this
    // comparison.
    EXPECT_EQ(host.state.snapshot.workspace.phone_two_view, c.repaired);
  }

  HostApplication host = load_ok(test_registry());
  auto& workspace = host.state.snapshot.workspace;
  auto& panels = workspace.profiles["tablet-landscape"].panels;
  // The size is limited before the position: the height of 2.0 becomes 1.0, then y goes to 0.0 and
  // x to 1 - 0.2 = 0.8, where the panel just fits.
  panels["track"].frame = {0.95, -1.0, 0.2, 2.0};
  // A width of zero would leave nothing to see or grab, so it is raised to 0.01. The position and
  // the height are already valid and stay.
  panels["graph"].frame = {0.5, 0.5, 0.0, 0.3};
  panels["graph"].z_index = 0;
  panels["table"].mode = "docked";
  panels["table"].restore_frame = NormalizedFrame{0, 0, 0.5, 0.5};
  panels["stranger"].frame = {std::numeric_limits<double>::infinity(), 0, 1, 1};
  // The panel is missing from one profile only, and its default must come back with z-index 3, its
  // place in the registry's order.
  workspace.profiles["desktop-freeform"].panels.erase("graph");
  ASSERT_TRUE(normalize_host_state(*host.registry, host.state.snapshot).ok());
  EXPECT_EQ(panels["track"].frame, (NormalizedFrame{0.8, 0.0, 0.2, 1.0}));
  EXPECT_EQ(panels["graph"].frame, (NormalizedFrame{0.5, 0.5, 0.01, 0.3}));
  EXPECT_EQ(panels["graph"].z_index, 1u);
  EXPECT_EQ(panels["table"].mode, "floating");
  // Only the mode is put right: the frame to restore stays.
  EXPECT_EQ(panels["table"].restore_frame, (NormalizedFrame{0, 0, 0.5, 0.5}));
  // A surface the registry does not know keeps its panel as it is; a missing one gets its default.
  EXPECT_TRUE(std::isinf(panels["stranger"].frame.x));
  EXPECT_EQ(workspace.profiles["desktop-freeform"].panels.at("graph").z_index, 3u);

  // A frame that is not finite fails the load even in a hidden panel.
  panels["table"].frame.x = std::numeric_limits<double>::infinity();
  auto refused = normalize_host_state(*host.registry, host.state.snapshot);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "workspace frame values must be finite");
}

TEST(HostApplicationLoad, rounds_frames_to_twelve_decimals) {
  // The thirteenth decimal of x is 3, so it is rounded down to 0.123456789012. The comparisons are
  // exact, so the result must be the double nearest to the twelve written decimals.
  auto f = normalize_workspace_frame({0.1234567890123456, 0.3, 0.33333333333333331, 0.5});
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->x, 0.123456789012);
  EXPECT_EQ(f->width, 0.333333333333);
}

TEST(HostApplicationLoad, finds_surfaces_and_their_panels) {
  HostApplication host = load_ok(test_registry());
  // "time" is in the registry but excluded from the shell, and a lookup treats it like an id that
  // does not exist.
  EXPECT_EQ(find_surface_descriptor(*host.registry, "time").error(), "unknown workspace surface time");
  EXPECT_EQ((*find_surface_descriptor(*host.registry, "graph"))->id, "graph");
  // The active profile loses all its panels, so the state of "graph" can no longer come from the
  // snapshot. The default is answered instead, recognisable by its z-index of 3.
  host.state.snapshot.workspace.profiles.erase("tablet-landscape");
  auto panel = active_panel_state(*host.registry, host.state.snapshot, "graph");
  ASSERT_TRUE(panel.ok());
  EXPECT_EQ((*panel)->z_index, 3u);
  // There is no default to fall back on for an id the registry does not know, so this is an error
  // and not an empty panel.
  EXPECT_EQ(active_panel_state(*host.registry, host.state.snapshot, "nowhere").error(),
            "workspace surface nowhere has no state");
  // The order is that of the registry, the same one from which the default z-indices are counted,
  // and the excluded "time" is left out.
  EXPECT_EQ(default_panel_surface_ids(*host.registry), (std::vector<std::string>{"track", "table", "graph", "file_info"}));
}

}  // namespace
}  // namespace bw::host

// Small workspace registries and host commands for the host application's tests and benchmarks
// (no test framework here, so the benchmarks can use them too).
#pragma once

#include <string>
#include <vector>

#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::host::testing {

// Builds a JSON list of texts. The order and any repeats are kept, as the tests rely on the order
// of profiles and surfaces.
inline json::Value texts(const std::vector<std::string>& items) {
  json::Array a;
  for (const std::string& item : items) a.emplace_back(item);
  return json::Value(std::move(a));
}

// The member of an object value, which the test knows is there.
inline json::Value& at_key(json::Value& v, std::string_view key) { return *v.as_object().find(key); }

// The values are fractions of the workspace, not pixels, unlike the minimumSize of a surface
// below.
inline json::Value frame(double x, double y, double width, double height) {
  return json::Value(json::make_object({{"x", x}, {"y", y}, {"width", width}, {"height", height}}));
}

// Filled by position in the registries below, so the order of the fields matters. Leaving out the
// later ones, as in {"graph"}, gives a visible analysis window that takes no part in fleet roles.
struct SurfaceSpec {
  std::string id;
  std::string kind = "analysis-window";
  bool visible = true;
  // Sets three members of the written policy together: consumes, settingsEntry and a
  // refreshBehavior of "latest-wins" or "none". A consumer with "none" would be refused on
  // loading.
  bool consumes_fleet_roles = false;
};

// Writes a surface with the same default frame in every given profile, so a test that finds
// another frame knows it was changed after the default was taken.
inline json::Value surface(const SurfaceSpec& s, const std::vector<std::string>& profiles) {
  json::Object geometry;
  for (const std::string& p : profiles) geometry.insert(p, frame(0.1, 0.1, 0.4, 0.5));
  // The size is in pixels and must be positive. The "title" member is unknown to the loader and
  // proves that extra members do no harm.
  return json::Value(json::make_object({
      {"id", s.id},
      {"kind", s.kind},
      {"defaultVisible", s.visible},
      {"defaultMode", "floating"},
      {"allowedModes", texts({"floating", "background", "maximized", "fullscreen"})},
      {"minimumSize", json::Value(json::make_object({{"width", 220.0}, {"height", 180.0}}))},
      {"geometryPolicy", "freeform"},
      {"aspectPolicy", json::Value(json::make_object({{"type", "freeform"}}))},
      {"clampingPolicy", json::Value(json::make_object({{"safeBounds", "host-measured"},
                                                        {"minimumSize", "descriptor-pixels"},
                                                        {"position", "fully-contained"}}))},
      {"geometryParticipationProfiles", texts(profiles)},
      {"defaultGeometryByProfile", json::Value(std::move(geometry))},
      {"fleetRolePolicy", json::Value(json::make_object({{"consumes", s.consumes_fleet_roles},
                                                         {"settingsEntry", s.consumes_fleet_roles},
                                                         {"refreshBehavior", s.consumes_fleet_roles ? "latest-wins" : "none"}}))},
      {"title", "read and ignored"},
  }));
}

// The registry as a value, for tests that change one member before writing it.
inline json::Value registry_value(const std::vector<std::string>& profiles, const std::vector<SurfaceSpec>& surfaces,
                                  const std::vector<std::string>& excluded) {
  json::Array list;
  // Analysis windows are listed a second time by id. A control panel such as "file_info" appears
  // among the surfaces but not here, while an excluded window such as "time" appears in both.
  std::vector<std::string> windows;
  for (const SurfaceSpec& s : surfaces) {
    list.push_back(surface(s, profiles));
    if (s.kind == "analysis-window") windows.push_back(s.id);
  }
  // Ten of these members are read by the loader; "commands" is the extra one. The split ratio's
  // range of 0.3 to 0.7 and its default of 0.5 are the numbers behind the clamping results in the
  // load tests.
  return json::Value(json::make_object({
      {"contractName", "BrightwakeWorkspaceHostProjection"},
      {"contractVersion", std::uint64_t{9}},
      {"sourceContractName", "BrightwakeWorkspaceContract"},
      {"sourceContractVersion", std::uint64_t{9}},
      {"commands", texts({"unknown members are skipped"})},
      {"profiles", texts(profiles)},
      {"analysisWindowIds", texts(windows)},
      {"surfaces", json::Value(std::move(list))},
      {"surfaceShell", json::Value(json::make_object({{"excludedSurfaceIds", texts(excluded)},
                                                      {"defaultFloatingGeometryByProfile", json::Value(json::Object{})}}))},
      {"controlDock", json::Value(json::make_object({{"defaultExpanded", true}}))},
      {"phoneTwoViewWorkspace",
       json::Value(json::make_object({{"profiles", texts({"phone-portrait", "phone-landscape"})},
                                      {"defaultRatio", 0.5},
                                      {"snapRatios", json::Value(json::Array{json::Value(1.0 / 3), json::Value(0.5),
                                                                             json::Value(2.0 / 3)})},
                                      {"ratioRange", json::Value(json::make_object({{"minimum", 0.3}, {"maximum", 0.7}}))},
                                      {"minimumPaneExtent", 120.0}}))},
  }));
}

// Profiles of the page's registry; "track" and "table" take part in fleet roles (only "track" is
// shown by default); "time" is excluded; "file_info" is a control panel.
inline const std::vector<std::string>& test_profiles() {
  // Built once and returned by reference, so the reference stays valid for the whole run.
  // "tablet-landscape" is deliberately not first: the load tests can then tell a preferred profile
  // from the first one listed.
  static const std::vector<std::string> profiles = {"desktop-freeform", "tablet-landscape", "tablet-portrait",
                                                    "phone-landscape", "phone-portrait"};
  return profiles;
}

inline json::Value test_registry_value() {
  // The order is part of the fixture. Default z-indices count from 1 along it, which gives track
  // 1, table 2, graph 3 and file_info 4, and tests reach surfaces by their position here. Adding
  // one in the middle shifts both.
  return registry_value(test_profiles(),
                        {{"track", "analysis-window", true, true},
                         {"table", "analysis-window", false, true},
                         {"graph"},
                         {"file_info", "control-panel"},
                         {"time"}},
                        {"time"});
}

inline std::string test_registry() { return json::to_compact(test_registry_value()); }

// A registry of `profiles` profiles and `windows` analysis windows, the first two taking part in
// fleet roles.
inline std::string large_registry(int profiles, int windows) {
  // Three real names come first, so fewer than three profiles cannot be asked for: a smaller
  // number still gives these three. Further names continue from the current size, starting with
  // "profile-3".
  std::vector<std::string> names = {"tablet-landscape", "phone-portrait", "phone-landscape"};
  while (static_cast<int>(names.size()) < profiles) names.push_back("profile-" + std::to_string(names.size()));
  std::vector<SurfaceSpec> surfaces;
  for (int i = 0; i < windows; ++i) {
    // The first two windows take the ids "track" and "table", the others are numbered, such as
    // "window-2". Every id is therefore unique, which the loader demands.
    SurfaceSpec s{i == 0 ? "track" : i == 1 ? "table" : "window-" + std::to_string(i)};
    s.consumes_fleet_roles = i < 2;
    surfaces.push_back(s);
  }
  return json::to_compact(registry_value(names, surfaces, {}));
}

// A host command text: the envelope's two members beside the kind's.
inline std::string command(json::Object kind) {
  // The object is taken by value, so the envelope is added to the function's own copy and a caller
  // can use its object again.
  kind.insert("contractName", "BrightwakeHostCommand");
  kind.insert("contractVersion", std::uint64_t{4});
  return json::to_compact(json::Value(std::move(kind)));
}

}  // namespace bw::host::testing

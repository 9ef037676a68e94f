// The polar filter reducer: each action on the list, the modes by action version, the canonical
// state and its key, the inspected point and the refusals that only add diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/polar/polar_filter_reducer.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Builds the input state for the reducer, which takes a state and an action and returns a new
// state, its key, a changed flag, diagnostics and possibly an inspected point. State and action
// carry separate versions, both 2 by default, so tests can lower either one alone.
PolarFilterState filter_state(std::vector<PolarFilterEntry> filters, std::uint32_t version = 2) {
  return {"BrightwakePolarFilterState", version, std::move(filters)};
}

// The numbers are speed, wind angle and radius in that order. Those left out stay empty, which is
// how the refusal cases leave out a required input.
PolarFilterAction filter_action(std::string id, std::optional<double> sog = {}, std::optional<double> atw = {},
                                std::optional<double> radius = {}, std::uint32_t version = 2) {
  return {"BrightwakePolarFilterAction", version, std::move(id), sog, atw, radius, std::nullopt};
}

// Keeps the order of the diagnostics, so comparing with a one-element list proves both the code
// and that nothing else was reported.
std::vector<std::string> filter_codes(const PolarFilterResult& r) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : r.diagnostics) out.push_back(d.code);
  return out;
}

TEST(PolarFilterReducer, actions_append_canonical_entries_with_their_keys) {
  const struct {
    PolarFilterAction action;
    const char* key;
  } cases[] = {
      {filter_action(" sog-above ", 12.5), "sog:strict_above:12.5"},
      {filter_action("sog_above", 12.5, {}, {}, 1), "sog:above:12.5"},
      {filter_action("vmg_below", 10, 180), "vmg:strict_below:10"},
      {filter_action("vmg_below", 10, 0), "vmg:strict_below:10"},
      {filter_action("circle", 7, -40, 0.05), "circle:0.2:40:7"},
      {filter_action("circle", 7, 40, 45), "circle:30:40:7"},
      {filter_action("atw_below", {}, -0.0), "atw:strict_below:0"},
      // A port-side point has a negative wind angle; the filter keeps the angle off the wind.
      {filter_action("atw_above", {}, -35), "atw:strict_above:35"},
      {filter_action("atw_below", {}, -120.5, {}, 1), "atw:below:120.5"},
  };
  for (const auto& c : cases) {
    const PolarFilterResult r = reduce_polar_filter_state(filter_state({}), c.action);
    EXPECT_TRUE(r.diagnostics.empty()) << c.key;
    EXPECT_EQ(r.state_key, c.key);
    EXPECT_TRUE(r.changed) << c.key;
    ASSERT_EQ(r.state.filters.size(), 1u) << c.key;
  }
  // The stored entry itself holds the absolute angle, not only its key (which normalises again).
  const PolarFilterResult port_atw = reduce_polar_filter_state(filter_state({}), filter_action("atw_above", {}, -35));
  ASSERT_EQ(port_atw.state.filters.size(), 1u);
  EXPECT_EQ(port_atw.state.filters[0].threshold_abs_deg, 35.0);
  const PolarFilterResult port_circle = reduce_polar_filter_state(filter_state({}), filter_action("circle", 7, -40, 3));
  ASSERT_EQ(port_circle.state.filters.size(), 1u);
  EXPECT_EQ(port_circle.state.filters[0].center_abs_atw_deg, 40.0);
  // The existing entry is tidied to "sog" and "below" but keeps its non-strict mode; only the
  // appended one takes the strict mode of the action's version. The key joins entries with "|" in
  // list order.
  const PolarFilterResult two = reduce_polar_filter_state(
      filter_state({{"SOG ", "Below", 3.0, {}, {}, {}, {}}}), filter_action("atw_above", {}, 45));
  EXPECT_EQ(two.state_key, "sog:below:3|atw:strict_above:45");
  EXPECT_EQ(two.state.filters[0].type, "sog");
}

TEST(PolarFilterReducer, sync_and_clear_report_whether_the_state_changed) {
  const PolarFilterEntry sog{"sog", "strict_above", 12.5, {}, {}, {}, {}};
  EXPECT_FALSE(reduce_polar_filter_state(filter_state({sog}), filter_action("sync")).changed);
  // The entry is already canonical, so raising the state from version 1 to 2 is by itself enough
  // to report a change.
  const PolarFilterResult upgraded = reduce_polar_filter_state(filter_state({sog}, 1), filter_action("sync"));
  EXPECT_TRUE(upgraded.changed);
  EXPECT_EQ(upgraded.state.contract_version, 2u);
  // Sync drops an entry of an unsupported type, and the emptied list then has the key "off".
  const PolarFilterResult wind = reduce_polar_filter_state(filter_state({{"wind", {}, 3.0, {}, {}, {}, {}}}), filter_action("sync"));
  EXPECT_TRUE(wind.state.filters.empty());
  EXPECT_EQ(wind.state_key, "off");
  EXPECT_EQ(reduce_polar_filter_state(filter_state({sog}), filter_action("clear")).state_key, "off");
}

TEST(PolarFilterReducer, refusals_are_diagnostics_and_leave_the_list) {
  const PolarFilterEntry sog{"sog", "above", 5.0, {}, {}, {}, {}};
  PolarFilterState wrong = filter_state({sog});
  wrong.contract_name = "Other";
  // The contract is checked before the action is applied, so even "clear" leaves the one entry in
  // place.
  PolarFilterResult r = reduce_polar_filter_state(wrong, filter_action("clear"));
  EXPECT_EQ(filter_codes(r), (std::vector<std::string>{"polar_filter_state_contract"}));
  EXPECT_EQ(r.diagnostics[0].message, "Expected BrightwakePolarFilterState/v2, got Other/v2");
  EXPECT_EQ(r.state.filters.size(), 1u);

  const struct {
    PolarFilterAction action;
    const char* code;
  } cases[] = {
      {filter_action("SOG_ABOVE", 3), "polar_filter_action"},
      {filter_action("sog_above"), "polar_filter_action_sog"},
      {filter_action("atw_above", 3, std::nan("")), "polar_filter_action_atw"},
      {filter_action("vmg_above", -1, 30), "polar_filter_action_vmg"},
      {filter_action("circle", 3, 30), "polar_filter_action_circle"},
      {filter_action("inspect", -1, 30), "polar_inspection_point"},
  };
  for (const auto& c : cases) {
    r = reduce_polar_filter_state(filter_state({sog}), c.action);
    EXPECT_EQ(filter_codes(r), (std::vector<std::string>{c.code})) << c.action.action_id;
    EXPECT_EQ(r.state.filters.size(), 1u);
  }
  // The message repeats the id just as it was sent, which lets the sender recognise it.
  EXPECT_EQ(reduce_polar_filter_state(filter_state({}), filter_action("SOG_ABOVE", 3)).diagnostics[0].message,
            "Unsupported Polar filter action SOG_ABOVE");
}

TEST(PolarFilterReducer, inspect_reads_the_point_in_its_unit_and_keeps_the_state_as_sent) {
  PolarFilterState version1 = filter_state({{"Sog", {}, 4.0, {}, {}, {}, {}}}, 1);
  PolarFilterAction inspect = filter_action("inspect", 18.52, 60);
  inspect.speed_unit = "kmh";
  const PolarFilterResult r = reduce_polar_filter_state(version1, inspect);
  ASSERT_TRUE(r.inspection);
  // 18.52 km/h / 1.852 is 10 kn. The speed and VMG checked below stay in the sent unit: 18.52 *
  // cos 60° is 9.26.
  EXPECT_NEAR(r.inspection->speed_kn, 10.0, 1e-12);
  EXPECT_EQ(r.inspection->speed, 18.52);
  EXPECT_NEAR(r.inspection->vmg, 9.26, 1e-12);
  EXPECT_FALSE(r.changed);
  // Unlike sync, inspect neither raises version 1 to 2 nor rewrites "Sog" in the state. The key is
  // still built from normalised entries, with a missing mode read as "above".
  EXPECT_EQ(r.state, version1);
  EXPECT_EQ(r.state_key, "sog:above:4");
  EXPECT_NE(json::write_contract_compact(r).find("\"inspection\":{"), std::string::npos);

  // Inspect keeps the state as received, so its key shows entries normalisation would drop: only a
  // list without entries is "off", one whose every entry is rejected has the empty key.
  const PolarFilterEntry wind{"wind", {}, 3.0, {}, {}, {}, {}};
  const PolarFilterEntry no_threshold{"sog", "above", {}, {}, {}, {}, {}};
  const struct {
    std::vector<PolarFilterEntry> filters;
    const char* key;
  } kept[] = {
      {{}, "off"},
      {{wind}, ""},
      {{wind, no_threshold}, ""},
      {{wind, {"Sog", {}, 4.0, {}, {}, {}, {}}, no_threshold}, "sog:above:4"},
  };
  for (const auto& c : kept) {
    const PolarFilterResult k = reduce_polar_filter_state(filter_state(c.filters), inspect);
    EXPECT_EQ(k.state.filters.size(), c.filters.size()) << c.key;
    EXPECT_EQ(k.state_key, c.key);
  }

  inspect.speed_unit = "furlongs";
  const PolarFilterResult refused = reduce_polar_filter_state(version1, inspect);
  EXPECT_EQ(filter_codes(refused), (std::vector<std::string>{"polar_inspection_speed_unit"}));
  EXPECT_FALSE(refused.inspection);
  // An absent inspection is left out of the JSON altogether rather than written as null.
  EXPECT_EQ(json::write_contract_compact(refused).find("\"inspection\":"), std::string::npos);
}

}  // namespace
}  // namespace bw::core

// The graph request: its reader's defaults and the checks that collect every failure in order and
// hand the builder normalised keys and clamped budgets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/core/windows/graph/graph_window_request.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::load_session;
using testing::session_log;

// Requests reach these tests in two ways: as JSON text through deserialize_graph_window_request,
// which only has to settle shape and types, and as a struct from checked_graph_request that is
// edited and given with a session to validate_graph_window_request. That base request sets the
// contract and one key and leaves the rest to the struct's own defaults, so a diagnostic comes
// from the edit under test. graph_check_codes reduces a check to its codes in order, so that
// comparing whole lists also catches an extra, missing or misplaced one.
GraphWindowRequest checked_graph_request() {
  GraphWindowRequest r;
  r.contract_name = std::string(kGraphWindowRequestContract);
  r.contract_version = 1;
  r.metric_keys = {"sog"};
  return r;
}

std::vector<std::string> graph_check_codes(const GraphRequestCheck& check) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : check.diagnostics) out.push_back(d.code);
  return out;
}

TEST(GraphWindowRequest, reads_the_three_required_fields_and_defaults_the_rest) {
  auto r = deserialize_graph_window_request(
      R"({"contractName":"BrightwakeGraphWindowRequest","contractVersion":1,"metricKeys":["sog"]})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->analysis_marker_options);
  EXPECT_EQ(r->smoothing.window_seconds, 0.0);
  EXPECT_EQ(r->max_points, 80000u);
  EXPECT_EQ(r->axis_tick_count, 6u);
  EXPECT_EQ(r->bearing_reference, "true");
  EXPECT_EQ(r->speed_unit, "kn");
  EXPECT_FALSE(r->session_revision);

  // The same request can come as an array, with the fields found by position. The nested smoothing
  // object may be an array too, so [12.5] sets its window, and trailing fields may be left out.
  auto array_form = deserialize_graph_window_request(R"(["BrightwakeGraphWindowRequest",1,["sog"],null,{},[12.5]])");
  ASSERT_TRUE(array_form.ok()) << array_form.error();
  EXPECT_EQ(array_form->smoothing.window_seconds, 12.5);

  // The name "x" is not what fails here: the reader reports the missing field, and a wrong
  // contract name is left to the validator.
  auto missing = deserialize_graph_window_request(R"({"contractName":"x","contractVersion":1})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing field `metricKeys`"), std::string::npos) << missing.error();
  // A default stands in for an absent member only. An explicit null for maxPoints is an error and
  // does not read as 80000.
  EXPECT_FALSE(deserialize_graph_window_request(
                   R"({"contractName":"x","contractVersion":1,"metricKeys":[],"maxPoints":null})")
                   .ok());
}

TEST(GraphWindowRequest, minus_zero_is_a_float_in_every_integer_field_also_after_the_fleet_role_scope) {
  // Both prefixes leave their object open, so each case must supply the closing braces: two when
  // it ends inside the scope or smoothing object, one when it ends in the request itself.
  const std::string head =
      R"({"contractName":"BrightwakeGraphWindowRequest","contractVersion":1,"metricKeys":["sog"],)";
  const std::string scope = R"("fleetRoleScope":{"contractName":"BrightwakeFleetRoleScope","contractVersion":1,)";
  struct Case {
    std::string members;
    std::string error;  // empty: reads
  };
  // A nested object comes first in most cases because the number rule has to hold both inside it
  // and for the members read after it. The expected type follows the field: u64 for revisions,
  // usize for the point budget.
  const Case cases[] = {
      {R"("selectionRevision":-0})", "invalid type: floating point `-0.0`, expected u64"},
      {scope + R"("revision":-0}})", "invalid type: floating point `-0.0`, expected u64"},
      {scope + R"("revision":0},"selectionRevision":-0})", "invalid type: floating point `-0.0`, expected u64"},
      {scope + R"("revision":0},"maxPoints":-0})", "invalid type: floating point `-0.0`, expected usize"},
      {scope + R"("revision":0},"selectionRevision":0,"smoothing":{"windowSeconds":-0}})", ""},
  };
  for (const Case& c : cases) {
    auto r = deserialize_graph_window_request(head + c.members);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.members << ": " << r.error();
      // The sign bit is tested because -0.0 == 0.0 is true, so a plain comparison would not notice
      // a lost sign.
      EXPECT_TRUE(std::signbit(r->smoothing.window_seconds)) << c.members;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.members;
    // The reader appends the position to its message. Cutting at " at line " keeps the expectation
    // independent of where in the text the number stands.
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line ")), c.error) << c.members;
  }
}

TEST(GraphWindowRequest, metric_keys_are_normalised_and_deduplicated_in_request_order) {
  const ResidentSession session = load_session({session_log("a", 2)});
  GraphWindowRequest r = checked_graph_request();
  // Two spellings fold into "sog", inner spaces become underscores, and "--" normalises to nothing
  // and is dropped without a diagnostic. Four keys in, two out, in order of first appearance.
  r.metric_keys = {"SOG", "sog", " s o g ", "--"};
  const GraphRequestCheck check = validate_graph_window_request(session, r);
  EXPECT_TRUE(check.diagnostics.empty());
  EXPECT_EQ(check.metric_keys, (std::vector<std::string>{"sog", "s_o_g"}));

  // Emptiness is judged after normalising: one key that vanishes counts as no key at all.
  r.metric_keys = {"--"};
  EXPECT_EQ(graph_check_codes(validate_graph_window_request(session, r)), (std::vector<std::string>{"graph_window_metric_keys"}));
  // Marker options give the request something to show without metrics, so the empty key list is
  // then accepted.
  r.analysis_marker_options.emplace();
  EXPECT_TRUE(validate_graph_window_request(session, r).diagnostics.empty());

  // Starting over also removes the marker options set above, so the count is tested on a plain
  // metric request.
  r = checked_graph_request();
  r.metric_keys.clear();
  for (int i = 0; i < 16; ++i) r.metric_keys.push_back("m" + std::to_string(i));
  EXPECT_TRUE(validate_graph_window_request(session, r).diagnostics.empty());
  // The keys m0 to m15 fill the limit of 16 exactly, and this seventeenth distinct key crosses it.
  r.metric_keys.push_back("m16");
  EXPECT_EQ(graph_check_codes(validate_graph_window_request(session, r)), (std::vector<std::string>{"graph_window_metric_count"}));

  // A huge list is refused on its first surplus key, not after collecting every key.
  for (int i = 17; i < 200000; ++i) r.metric_keys.push_back("m" + std::to_string(i));
  const GraphRequestCheck huge = validate_graph_window_request(session, r);
  EXPECT_EQ(graph_check_codes(huge), (std::vector<std::string>{"graph_window_metric_count"}));
  // The surplus key that triggers the refusal is still in the list, hence the limit plus one.
  // After this diagnostic the keys are a cut-off prefix of the request.
  EXPECT_EQ(huge.metric_keys.size(), kGraphMaxMetricPanes + 1);
}

TEST(GraphWindowRequest, each_bound_is_checked_on_the_raw_value) {
  const ResidentSession session = load_session({session_log("a", 2)});
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. A case that needs a
    // capture would not convert to it.
    void (*edit)(GraphWindowRequest&);
    const char* code;  // empty: accepted
  };
  // Upper bounds are inclusive: 3600 and 500000 pass. NaN needs its own case because it compares
  // false with both ends, so a check written as "below 0 or above 3600" would let it through.
  const Case cases[] = {
      {"smoothing 3600", [](GraphWindowRequest& r) { r.smoothing.window_seconds = 3600; }, ""},
      {"smoothing 3600.5", [](GraphWindowRequest& r) { r.smoothing.window_seconds = 3600.5; }, "graph_window_smoothing"},
      {"smoothing -0.1", [](GraphWindowRequest& r) { r.smoothing.window_seconds = -0.1; }, "graph_window_smoothing"},
      {"smoothing NaN", [](GraphWindowRequest& r) { r.smoothing.window_seconds = std::nan(""); }, "graph_window_smoothing"},
      {"maxPoints 999", [](GraphWindowRequest& r) { r.max_points = 999; }, "graph_window_max_points"},
      {"maxPoints 500000", [](GraphWindowRequest& r) { r.max_points = 500000; }, ""},
      {"ticks 1", [](GraphWindowRequest& r) { r.axis_tick_count = 1; }, "graph_window_tick_count"},
      {"ticks 13", [](GraphWindowRequest& r) { r.axis_tick_count = 13; }, "graph_window_tick_count"},
      {"bearing Magnetic", [](GraphWindowRequest& r) { r.bearing_reference = " Magnetic "; }, ""},
      {"bearing north", [](GraphWindowRequest& r) { r.bearing_reference = "north"; }, "graph_window_bearing_reference"},
      {"bearing empty", [](GraphWindowRequest& r) { r.bearing_reference = ""; }, "graph_window_bearing_reference"},
      {"stale session", [](GraphWindowRequest& r) { r.session_revision = 99; }, "graph_window_session_revision"},
      {"stale selection", [](GraphWindowRequest& r) { r.selection_revision = 99; }, "graph_window_selection_revision"},
      {"speed furlongs", [](GraphWindowRequest& r) { r.speed_unit = "furlongs"; }, "graph_window_speed_unit"},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh request, so no earlier edit can add a second code to the list.
    GraphWindowRequest r = checked_graph_request();
    c.edit(r);
    const GraphRequestCheck check = validate_graph_window_request(session, r);
    if (std::string(c.code).empty()) {
      EXPECT_TRUE(check.diagnostics.empty()) << c.name;
    } else {
      EXPECT_EQ(graph_check_codes(check), (std::vector<std::string>{c.code})) << c.name;
    }
  }
  // Accepted text comes back trimmed and in lower case through the check, which is where later
  // code should take it from rather than from the request.
  GraphWindowRequest magnetic = checked_graph_request();
  magnetic.bearing_reference = " Magnetic ";
  magnetic.speed_unit = "KMH";
  const GraphRequestCheck check = validate_graph_window_request(session, magnetic);
  EXPECT_EQ(check.bearing_reference, "magnetic");
  EXPECT_EQ(check.speed_unit, "kmh");
}

TEST(GraphWindowRequest, every_failure_is_reported_in_check_order) {
  const ResidentSession session = load_session({session_log("a", 2)});
  GraphWindowRequest r = checked_graph_request();
  r.contract_name = "Other";
  // A wrong contract does not end the checks: the tick count and speed unit further on are still
  // judged. Adding or moving a check changes this expected order.
  r.contract_version = 2;
  r.axis_tick_count = 20;
  r.speed_unit = "mph";
  const GraphRequestCheck check = validate_graph_window_request(session, r);
  EXPECT_EQ(graph_check_codes(check),
            (std::vector<std::string>{"graph_window_request_contract_name", "graph_window_request_contract_version",
                                      "graph_window_tick_count", "graph_window_speed_unit"}));
  EXPECT_EQ(check.diagnostics[0].message, "Expected BrightwakeGraphWindowRequest, got Other");
  EXPECT_EQ(check.diagnostics[1].message, "Expected Graph request version 1, got 2");
  EXPECT_EQ(check.diagnostics[3].message, "Speed unit must be kn, kmh, or ms");
}

}  // namespace
}  // namespace bw::core

// The maneuver window requests: defaults of the readers and the common check's diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "session/session_fixtures.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_request.h"
#include "brightwake/core/session/maneuver_detection/sailgp_mode_filter.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::diagnostic_codes;

// The four members given here are enough for a graph request. The unknown member speedUnit2 is
// passed over without a refusal and is not taken for the speed unit, which keeps its default of
// kn.
TEST(ManeuverVisualRequest, graph_request_takes_the_documented_defaults) {
  auto r = deserialize_maneuver_graph_window_request(
      R"({"contractName":"BrightwakeManeuverGraphWindowRequest","contractVersion":1,"metricEntries":["sog"],"activeType":"tack","speedUnit2":1})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->include_thin);
  EXPECT_TRUE(r->include_typical);
  EXPECT_FALSE(r->clip_travel_span);
  EXPECT_EQ(r->axis_tick_count, 6u);
  EXPECT_EQ(r->bearing_reference, "true");
  EXPECT_EQ(r->speed_unit, "kn");
  EXPECT_EQ(r->boat_filter_log_id, "__all");
  EXPECT_EQ(r->selected_draw_mode, "emphasize");
  // The scope and the filter are compared as whole values, so a changed default in a member that
  // their equality covers shows up here without a line of its own.
  EXPECT_EQ(r->fleet_role_scope, default_fleet_role_scope());
  EXPECT_EQ(r->sail_gp_filter, ManeuverSailGpFilterConfig{});
  // An absent modelRevision stays empty and does not become 0, so a request that names no revision
  // can be told from one that names revision 0.
  EXPECT_FALSE(r->model_revision.has_value());
}

// The reader keeps the modes as sent; the filter compares them exactly, so a padded mode filters as
// "off" (the request check trims only to judge them).
TEST(ManeuverVisualRequest, sail_gp_filter_modes_are_read_as_sent) {
  auto r = deserialize_maneuver_track_window_request(
      R"({"contractName":"x","contractVersion":1,"activeType":"tack",)"
      R"("sailGpFilter":{"mode":" mode3_only ","modeByType":{"tack":" touch_and_go","h2f":"mode3_only"}}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->sail_gp_filter.mode, " mode3_only ");
  EXPECT_EQ(r->sail_gp_filter.mode_by_type.at("tack"), " touch_and_go");
  // The two lookups take different paths. gybe has no entry in modeByType, so its answer comes
  // from the padded common mode; tack has one, so its answer comes from the padded entry. Neither
  // path trims.
  EXPECT_EQ(effective_sailgp_filter_mode("gybe", r->sail_gp_filter), "off");
  EXPECT_EQ(effective_sailgp_filter_mode("tack", r->sail_gp_filter), "off");
  // The same common mode without its spaces now reaches gybe, so the "off" above came from the
  // padding and not from the lack of a gybe entry.
  auto exact = deserialize_maneuver_track_window_request(
      R"({"contractName":"x","contractVersion":1,"activeType":"tack","sailGpFilter":{"mode":"mode3_only"}})");
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(effective_sailgp_filter_mode("gybe", exact->sail_gp_filter), "mode3_only");
}

// Case counts in the filter modes: a mode in capitals is read as sent and the common check refuses it.
TEST(ManeuverVisualRequest, sail_gp_filter_modes_in_capitals_are_refused) {
  const ResidentSession session = testing::load_session({});
  // The second filter is padded as well as capitalised: trimming takes the spaces away but does
  // not fold the case, so it is still refused. The third puts the bad mode in modeByType, since
  // the entries there are judged like the common mode.
  for (const char* filter : {R"({"mode":"TOUCH_AND_GO"})", R"({"mode":" Mode3_Only "})",
                             R"({"modeByType":{"tack":"Off"}})"}) {
    auto r = deserialize_maneuver_track_window_request(
        std::string(R"({"contractName":"BrightwakeManeuverTrackWindowRequest","contractVersion":1,)") +
        R"("activeType":"tack","sailGpFilter":)" + filter + "}");
    ASSERT_TRUE(r.ok()) << r.error();
    // The request's own name and version are passed as the received ones and both match what is
    // expected, so the filter is the one thing left to report.
    const auto d = validate_maneuver_visual_request(session, *r, r->contract_name, r->contract_version,
                                                    kManeuverTrackWindowRequestName);
    EXPECT_EQ(diagnostic_codes(d), std::vector<std::string>{"maneuver_visual_sail_gp_filter"}) << filter;
  }
}

TEST(ManeuverVisualRequest, readers_refuse_what_the_contracts_refuse) {
  // The texts are judged by a part of the message, leaving the position to the next test. A null
  // where a number belongs is refused and not taken as absent, and -0 is refused as a floating
  // point value and not read as the integer 0.
  const struct {
    std::string text;
    std::string message_part;
  } cases[] = {
      {R"({"contractName":"x","contractVersion":1,"metricEntries":["sog"]})", "missing field `activeType`"},
      {R"({"contractName":"x","contractVersion":1,"activeType":"tack"})", "missing field `metricEntries`"},
      {R"({"contractName":"x","contractVersion":1,"metricEntries":[],"activeType":"a","activeType":"b"})",
       "duplicate field `activeType`"},
      {R"({"contractName":"x","contractVersion":1,"metricEntries":[],"activeType":"a","modelRevision":-1})",
       "invalid value"},
      {R"({"contractName":"x","contractVersion":1,"metricEntries":[],"activeType":"a","windAngleDeg":null})",
       "invalid type: unit value"},
      {R"({"contractName":"x","contractVersion":-0,"metricEntries":[],"activeType":"a"})",
       "invalid type: floating point `-0.0`, expected u32"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_maneuver_graph_window_request(c.text);
    // The assertion has to stop here when a text is accepted, because the next line asks the
    // result for an error that would not be there.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << r.error();
  }
  // An array that does not fit the request is refused with a message that names the track
  // request's own struct.
  auto track = deserialize_maneuver_track_window_request(R"([1,2])");
  ASSERT_FALSE(track.ok());
  EXPECT_NE(track.error().find("struct ManeuverTrackWindowRequest"), std::string::npos) << track.error();
  // For the optional revision a null means the same as leaving it out, unlike the null
  // windAngleDeg refused above. The track request also reads without metricEntries, which the
  // graph request insists on.
  auto null_revision = deserialize_maneuver_track_window_request(
      R"({"contractName":"x","contractVersion":1,"activeType":"a","modelRevision":null,"sameSide":true})");
  ASSERT_TRUE(null_revision.ok()) << null_revision.error();
  EXPECT_FALSE(null_revision->model_revision.has_value());
  EXPECT_TRUE(null_revision->include_checked_typical);
}

// The common keys are held back and read once the object has closed: their refusals stand just
// after the closing brace, held values count against the nesting budget, and they word their
// refusals as host command content (a null found is a unit value).
TEST(ManeuverVisualRequest, common_part_is_read_after_the_object_closes) {
  // The text is left open after a comma. Each use adds its members and the closing brace, and as
  // activeType is already here, a second one added later is a duplicate.
  const std::string head = R"({"contractName":"x","contractVersion":1,"activeType":"tack",)";
  // Columns count from 1 while rfind counts from 0, hence the added 1: for the text {} the brace
  // is at index 1 and column 2. This holds as long as the last brace of the text is the one that
  // closes the request.
  const auto closing_column = [](const std::string& text) { return std::to_string(text.rfind('}') + 1); };
  // Builds 130 arrays inside one another, a few more than the nesting limit measured further down.
  std::string deep;
  for (int i = 0; i < 130; ++i) deep += '[';
  for (int i = 0; i < 130; ++i) deep += ']';
  // A fleet role scope may be written as an array of its members in order, so eight elements are
  // one too many for seven. A role in its assignments is a string or a map with one key: the
  // integer 5 fails the first rule and the map with both watch and focus fails the second. A
  // missing or repeated activeType is likewise reported at the closing brace.
  const struct {
    std::string text;
    std::string message;  // the column is that of the closing brace unless the message gives one
  } cases[] = {
      {head + R"("windAngleDeg":null,"sameSide":true})", "invalid type: unit value, expected f64"},
      {head + R"("allowedTypeIds":null})", "invalid type: unit value, expected a sequence"},
      {head + R"("activeType":"gybe","sameSide":true})", "duplicate field `activeType`"},
      {head + R"("modelRevision":-1})", "invalid value: integer `-1`, expected u64"},
      {head + R"("modelRevision":-0})", "invalid type: floating point `-0.0`, expected u64"},
      {head + R"("fleetRoleScope":["a",1,2,[],[],[],null,5]})",
       "invalid length 8, expected 7 elements in sequence"},
      {head + R"("fleetRoleScope":["a",1,2,[["b",5]]]})", "invalid type: integer `5`, expected string or map"},
      {head + R"("fleetRoleScope":["a",1,2,[["b",{"watch":null,"focus":null}]]]})",
       "invalid value: map, expected map with a single key"},
      {R"({"contractName":"x","contractVersion":1,"sameSide":true})", "missing field `activeType`"},
      {head + R"("allowedTypeIds":5,"sameSide":true})", "invalid type: integer `5`, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_maneuver_track_window_request(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // The whole message is compared, position included, because the column is what shows that the
    // refusal waited for the end of the object.
    EXPECT_EQ(r.error(), c.message + " at line 1 column " + closing_column(c.text)) << c.text;
  }
  // The first common key too is held back, so a bad own key after it is the one refused, at its value.
  const auto value_column = [](const std::string& text, const std::string& member) {
    // Gives the column of the member's last character. In {"a":1} the member "a":1 starts at index
    // 1 and is 5 long, so the result is 6, the column of the digit.
    return std::to_string(text.find(member) + member.size());
  };
  // Both members are bad. allowedTypeIds comes first in the text, but its value is only held,
  // while sameSide is read on the spot and so stops the reader first.
  const std::string track_text = head + R"("allowedTypeIds":5,"sameSide":1})";
  auto track_own = deserialize_maneuver_track_window_request(track_text);
  ASSERT_FALSE(track_own.ok());
  EXPECT_EQ(track_own.error(), "invalid type: integer `1`, expected a boolean at line 1 column " +
                                   value_column(track_text, R"("sameSide":1)"));
  // The graph request follows the same rule. metricEntries is supplied because its absence would
  // be a refusal of its own, and the expected column is that of the closing quote of "no".
  const std::string graph_text =
      R"({"contractName":"x","contractVersion":1,"metricEntries":[],"allowedTypeIds":{},"clipTravelSpan":"no"})";
  auto graph_own = deserialize_maneuver_graph_window_request(graph_text);
  ASSERT_FALSE(graph_own.ok());
  EXPECT_EQ(graph_own.error(), R"(invalid type: string "no", expected a boolean at line 1 column )" +
                                   value_column(graph_text, R"("clipTravelSpan":"no")"));
  auto own = deserialize_maneuver_track_window_request(head + R"("sameSide":true,"sameSide":false})");
  ASSERT_FALSE(own.ok());
  // A repeated own key is refused at the key, before its value is read. The head is 60 characters
  // long, the first sameSide member with its comma takes 16 more, and the 10 characters of the
  // second key end at column 86.
  EXPECT_EQ(own.error(), "duplicate field `sameSide` at line 1 column 86");
  auto held_deep = deserialize_maneuver_track_window_request(head + R"("zoom":)" + deep + "}");
  ASSERT_FALSE(held_deep.ok());
  // Finding the words at position 0 makes this a test of how the message starts; the exact column
  // is checked below.
  EXPECT_EQ(held_deep.error().rfind("recursion limit exceeded", 0), 0u) << held_deep.error();
  // The request object is the first level: a held value may nest 126 more, in either request.
  const auto held = [&](std::size_t levels) {
    return head + R"("metricEntries":["sog"],"zoom":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // Tests both sides of the limit. With the object itself counted, 126 arrays make 127 levels and
  // are read, while 127 arrays make 128 and are refused. The column is that of the 127th opening
  // bracket, so the reader stops at the bracket that goes too deep and not at the closing brace.
  const auto held_at_the_limit = [&](const auto& read) {
    const auto within = read(held(126));
    EXPECT_TRUE(within.ok()) << within.error();
    const std::string over = held(127);
    EXPECT_EQ(read(over).error(),
              "recursion limit exceeded at line 1 column " + std::to_string(over.find(std::string(127, '[')) + 127));
  };
  held_at_the_limit([](const std::string& t) { return deserialize_maneuver_track_window_request(t); });
  held_at_the_limit([](const std::string& t) { return deserialize_maneuver_graph_window_request(t); });
  // The array form may also stop early: four of the seven members are given and the rest are
  // filled in. The third element is the revision, here 4, and a role written as a map with one
  // null value is accepted.
  auto scope = deserialize_maneuver_track_window_request(
      head + R"("zoom":{"a":[1]},"fleetRoleScope":["s",1,4,[["b",{"hidden":null}]]]})");
  ASSERT_TRUE(scope.ok()) << scope.error();
  ASSERT_EQ(scope->fleet_role_scope.assignments.size(), 1u);
  EXPECT_EQ(scope->fleet_role_scope.revision, 4u);
}

TEST(ManeuverVisualRequest, common_check_reports_every_problem_in_order) {
  const ResidentSession session = testing::load_session({});
  // The expected name is fixed to the graph request, so a case that passes another name or version
  // is testing the mismatch itself.
  const auto check = [&](const ManeuverVisualCommonRequest& r, std::string_view name = kManeuverGraphWindowRequestName,
                         std::uint32_t version = 1) {
    return validate_maneuver_visual_request(session, r, name, version, kManeuverGraphWindowRequestName);
  };
  ManeuverVisualCommonRequest ok;
  // The type is trimmed and lowercased before it is judged, and with no allowed ids or prefixes
  // there is nothing to hold it against.
  ok.active_type = " Tack ";
  EXPECT_TRUE(check(ok).empty());

  // The allowed ids keep their case while the active type does not, so the id Tack does not admit
  // the type tack. The message shows the type in its lowercased form.
  ManeuverVisualCommonRequest capital = ok;
  capital.allowed_type_ids = {"Tack"};
  auto d = check(capital);
  ASSERT_EQ(diagnostic_codes(d), std::vector<std::string>{"maneuver_visual_active_type_not_allowed"});
  EXPECT_EQ(d[0].message, "Maneuver type tack is not allowed by the host projection");

  // Blank ids are dropped before the list is used. A list of nothing but blanks then restricts no
  // more than an empty one.
  ManeuverVisualCommonRequest blanks = ok;
  blanks.allowed_type_ids = {" ", ""};
  EXPECT_TRUE(check(blanks).empty());

  ManeuverVisualCommonRequest prefix;
  prefix.allowed_type_prefixes = {"moment:"};
  // A type equal to the prefix is enough; nothing has to follow the colon.
  for (const char* type : {"moment:", "moment:gust"}) {
    prefix.active_type = type;
    EXPECT_TRUE(check(prefix).empty()) << type;
  }
  // Without the colon the type no longer starts with the prefix moment: and is refused.
  prefix.active_type = "moment";
  EXPECT_EQ(diagnostic_codes(check(prefix)), std::vector<std::string>{"maneuver_visual_active_type_not_allowed"});

  // An empty type breaks two rules once an allowed list exists, and both are reported. The message
  // has two spaces in a row where the empty type stands.
  ManeuverVisualCommonRequest empty_type;
  empty_type.allowed_type_ids = {"tack"};
  d = check(empty_type);
  ASSERT_EQ(diagnostic_codes(d),
            (std::vector<std::string>{"maneuver_visual_active_type", "maneuver_visual_active_type_not_allowed"}));
  EXPECT_EQ(d[1].message, "Maneuver type  is not allowed by the host projection");

  // One problem does not stop the later checks. The empty type is reported once here, because a
  // default request has no allowed list that could refuse it a second time.
  d = check(ManeuverVisualCommonRequest{}, "Other", 2);
  ASSERT_EQ(diagnostic_codes(d),
            (std::vector<std::string>{"maneuver_visual_request_contract_name",
                                      "maneuver_visual_request_contract_version", "maneuver_visual_active_type"}));
  EXPECT_EQ(d[0].message, "Expected BrightwakeManeuverGraphWindowRequest, got Other");
  EXPECT_EQ(d[1].message, "Expected Maneuver visual request version 1, got 2");

  // The draw mode is trimmed but its case counts, so the padded selected_only passes and Emphasize
  // does not.
  ManeuverVisualCommonRequest draw = ok;
  draw.selected_draw_mode = " selected_only ";
  EXPECT_TRUE(check(draw).empty());
  draw.selected_draw_mode = "Emphasize";
  EXPECT_EQ(diagnostic_codes(check(draw)), std::vector<std::string>{"maneuver_visual_selected_draw_mode"});

  ManeuverVisualCommonRequest wind = ok;
  // An infinite angle can be set on the struct directly, so the check has to refuse values that
  // are not finite even though JSON has no way to write them.
  wind.wind_angle_deg = std::numeric_limits<double>::infinity();
  EXPECT_EQ(diagnostic_codes(check(wind)), std::vector<std::string>{"maneuver_visual_wind_angle"});
}

TEST(ManeuverVisualRequest, sail_gp_filter_and_revisions_are_checked) {
  const ResidentSession session = testing::load_session({});
  ManeuverVisualCommonRequest base;
  base.active_type = "tack";
  // Each change works on one rule. Equal minimum and maximum seconds are allowed, but raising the
  // minimum to 4 by itself is not. Negative zero passes because it is not below zero, while -0.5,
  // NaN and infinity are refused. An unknown mode for gybe is refused although the active type is
  // tack.
  const struct {
    void (*change)(ManeuverSailGpFilterConfig&);
    bool valid;
  } cases[] = {
      {[](ManeuverSailGpFilterConfig& f) { f.mode2_min_seconds = f.mode2_max_seconds = 2; }, true},
      {[](ManeuverSailGpFilterConfig& f) { f.mode2_min_seconds = 4; }, false},
      {[](ManeuverSailGpFilterConfig& f) { f.mode3_exit_seconds = -0.0; }, true},
      {[](ManeuverSailGpFilterConfig& f) { f.mode3_exit_seconds = -0.5; }, false},
      {[](ManeuverSailGpFilterConfig& f) { f.quick_change_forgiveness_seconds = std::nan(""); }, false},
      {[](ManeuverSailGpFilterConfig& f) { f.mode2_max_seconds = INFINITY; }, false},
      {[](ManeuverSailGpFilterConfig& f) { f.mode_by_type["gybe"] = "foiling"; }, false},
      {[](ManeuverSailGpFilterConfig& f) { f.mode = " touch_and_go "; }, true},
  };
  for (const auto& c : cases) {
    // A new copy for each case keeps one change from leaking into the next.
    ManeuverVisualCommonRequest r = base;
    c.change(r.sail_gp_filter);
    const auto d = validate_maneuver_visual_request(session, r, kManeuverTrackWindowRequestName, 1,
                                                    kManeuverTrackWindowRequestName);
    EXPECT_EQ(d.empty(), c.valid);
    // The message is read only when there is one, so a bad setting that passes fails the line
    // above and does not index an empty list. Whatever the setting, the message is the same.
    if (!c.valid && !d.empty()) {
      EXPECT_EQ(d[0].message, "Maneuver SailGP filter settings are invalid");
    }
  }
  // The model revision matches the session and stays silent. The wind revision is held against the
  // session's derived revision. Both stale values are one ahead of the session, so stale here
  // means different and not just older.
  ManeuverVisualCommonRequest stale = base;
  stale.model_revision = session.revisions.model_revision;
  stale.wind_revision = session.revisions.derived_revision + 1;
  stale.maneuver_revision = session.revisions.maneuver_revision + 1;
  const auto d = validate_maneuver_visual_request(session, stale, kManeuverTrackWindowRequestName, 1,
                                                  kManeuverTrackWindowRequestName);
  ASSERT_EQ(diagnostic_codes(d), (std::vector<std::string>{"maneuver_visual_stale_wind_revision",
                                                           "maneuver_visual_stale_maneuver_revision"}));
  EXPECT_EQ(d[0].message, "Maneuver visual wind revision is stale");
}

}  // namespace
}  // namespace bw::core

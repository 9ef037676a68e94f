// The graph payload on small sessions: runs broken at gaps, repeated times and missing values,
// values converted and packed as the page decodes them, pane axes, states, markers and the
// marker-only mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/windows/graph/graph_analysis_markers.h"
#include "brightwake/core/windows/graph/graph_window_payload.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Leaves the remaining fields at their defaults, under which speeds are drawn in knots. An empty
// key list is used by the marker-only tests.
GraphWindowRequest graph_request_for(std::vector<std::string> keys) {
  GraphWindowRequest r;
  r.contract_name = std::string(kGraphWindowRequestContract);
  r.contract_version = 1;
  r.metric_keys = std::move(keys);
  return r;
}

void set_graph_registry(ResidentSession& session, std::vector<ValueDefinition> rows) {
  auto registry = std::make_shared<ValueRegistry>();
  for (ValueDefinition& row : rows) {
    // The size before the push is the row's coming position, and the key has to be read before the
    // row is moved away on the next line.
    registry->key_index[row.key] = registry->rows.size();
    registry->rows.push_back(std::move(row));
  }
  session.value_registry = std::move(registry);
}

ValueDefinition graph_definition(std::string key, std::string units, bool absolute = false, bool bearing = false) {
  ValueDefinition d;
  d.key = std::move(key);
  // The spaces around the name are deliberate: the pane label is expected without them.
  d.show_name = " " + d.key + " name ";
  d.units = std::move(units);
  d.absolute = absolute;
  d.is360_degrees = bearing;
  return d;
}

// Replaces a column's values (a dense f64 buffer) in the log at `position`.
void set_graph_column(ResidentSession& session, std::size_t position, std::string_view key, std::vector<double> values) {
  // log_order maps a position to the handle through which the log is reached for writing.
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[position]);
  for (ResidentColumn& c : log->columns) {
    // The whole buffer is swapped. A key the log does not have changes nothing and reports
    // nothing, so a misspelt key shows up later as an unexpected payload.
    if (c.key == key) c.values = make_typed_buffer(TypedColumn(std::move(values)));
  }
}

// One packed point as the page reads it: two 32-bit floats, 8 bytes together, the time first.
struct DecodedGraphPoint {
  float seconds;
  float value;
};

// Copies with memcpy because the byte buffer need not be aligned for floats. The division drops an
// incomplete point at the end, so tests that care about the length check packed_byte_length as
// well.
std::vector<DecodedGraphPoint> decode_graph_points(const Bytes& packed) {
  std::vector<DecodedGraphPoint> out(packed.size() / 8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::memcpy(&out[i].seconds, packed.data() + 8 * i, 4);
    std::memcpy(&out[i].value, packed.data() + 8 * i + 4, 4);
  }
  return out;
}

json::Value parsed_json(std::string_view text) {
  auto v = json::parse(text);
  // The ASSERT macros need a function returning void, so a parse error is recorded here and the
  // test carries on with an empty value.
  EXPECT_TRUE(v.ok()) << (v ? "" : v.error());
  return v ? std::move(v).value() : json::Value();
}

TEST(GraphWindowPayload, lines_break_at_gaps_repeated_times_and_missing_values_and_pack_as_decoded) {
  ResidentSession session = load_session({session_log("a", 7, {{"sog", "value", "f32", {1, 2, 3, 4, 5, 6, 7}, {}}})});
  set_graph_registry(session, {graph_definition("sog", "km/h")});
  // The steps are chosen around the 10 s limit: 11000 comes exactly 10 s after 1000, the first
  // 21001 comes 10.001 s after that, and the second repeats the time.
  set_graph_column(session, 0, "ts", {0, 1000, 11000, 21001, 21001, 22000, 23000});
  set_graph_column(session, 0, "sog", {1, 2, 3, 4, 5, kNaN, 7});

  auto p = build_graph_window_payload(session, graph_request_for({"sog"}));
  ASSERT_TRUE(p.ok()) << p.error().front().message;
  EXPECT_EQ(p->state.kind, "ready");
  // Seven rows less the one whose value is NaN.
  EXPECT_EQ(p->source_point_count, 6u);
  EXPECT_EQ(p->epoch_origin_ms, 0.0);
  ASSERT_TRUE(p->selected_time_domain);
  EXPECT_EQ(p->selected_time_domain->end_ms, 23000.0);

  // 10 s apart stays in one run; 10.001 s, an equal time and a NaN each start a new one.
  std::vector<std::uint64_t> counts, offsets;
  for (const GraphSegment& s : p->segments) {
    counts.push_back(s.point_count);
    offsets.push_back(s.point_offset);
  }
  // The runs are the times 0 to 11000, the first 21001, the second 21001, and 23000 after the
  // missing value. Offsets count points from the start of the packed data, not bytes.
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{3, 1, 1, 1}));
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 3, 4, 5}));
  EXPECT_EQ(p->output_point_count, 6u);
  // Six points of 8 bytes.
  EXPECT_EQ(p->packed_byte_length, 48u);

  // Stored in km/h, drawn in knots.
  const std::vector<DecodedGraphPoint> points = decode_graph_points(p->packed);
  // Times are packed as seconds from the epoch origin, which is 0 here.
  const double seconds[] = {0, 1, 11, 21.001, 21.001, 23};
  const double stored[] = {1, 2, 3, 4, 5, 7};
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_FLOAT_EQ(points[i].seconds, static_cast<float>(seconds[i])) << i;
    EXPECT_FLOAT_EQ(points[i].value, static_cast<float>(stored[i] * 0.5399568034557235)) << i;
  }
  const GraphPane& pane = p->panes.at(0);
  EXPECT_EQ(pane.units, "kn");
  EXPECT_EQ(pane.label, "sog name");
  EXPECT_TRUE(pane.available);
  EXPECT_EQ(pane.resolved_metric_keys, (std::vector<std::string>{"sog"}));
  // The drawn values run from about 0.54 to 3.78 kn. The checks are one-sided because the axis may
  // reach further than the data.
  EXPECT_LE(pane.minimum, 0.54);
  EXPECT_GE(pane.maximum, 3.78);
  // Without marker options the field stays unset, and the written JSON leaves its key out
  // altogether.
  EXPECT_FALSE(p->analysis_markers);
  const std::string text = json::write_contract_compact(*p);
  EXPECT_EQ(text.find("analysisMarkers"), std::string::npos);
  // The point bytes are kept out of the JSON. The closing quote in the search text matters:
  // without it, any longer key that starts with the same word would match too.
  EXPECT_EQ(text.find("packed\""), std::string::npos);
}

TEST(GraphWindowPayload, a_defined_key_is_converted_by_the_units_of_its_row) {
  // Under km/h: the row's units decide for vmg and for a key that says km/h; empty units are no speed.
  ResidentSession session = load_session({session_log(
      "a", 1, {{"vmg", "value", "f64", {2}, {}}, {"sog", "value", "f64", {4}, {}}, {"tws_sgp_km_h_1", "value", "f64", {10}, {}}})});
  // The rows disagree with what the keys suggest: sog has empty units and so is not treated as a
  // speed, while vmg is declared in m/s.
  set_graph_registry(session, {graph_definition("vmg", "m/s"), graph_definition("sog", ""),
                               graph_definition("tws_sgp_km_h_1", "km/h")});
  GraphWindowRequest r = graph_request_for({"vmg", "sog", "tws_sgp_km_h_1"});
  r.speed_unit = "kmh";
  auto p = build_graph_window_payload(session, r);
  ASSERT_TRUE(p.ok()) << p.error().front().message;
  // Conversion goes through knots: 2 m/s is about 3.89 kn, hence 7.2 km/h, and 10 km/h comes back
  // as 10. The parentheses keep the two factors multiplied first, since the points are compared
  // exactly and another order could round differently.
  const struct {
    const char* units;
    double value;
  } expected[] = {
      {"km/h", 2 * (1.9438461717893492 * 1.852)},
      {"", 4},
      {"km/h", 10 * (0.5399568034557235 * 1.852)},
  };
  ASSERT_EQ(p->panes.size(), 3u);
  const std::vector<DecodedGraphPoint> points = decode_graph_points(p->packed);
  ASSERT_EQ(points.size(), 3u);
  // One row in one log gives every pane a single point, so point i belongs to pane i.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p->panes[i].units, expected[i].units) << p->panes[i].metric_key;
    EXPECT_EQ(points[i].value, static_cast<float>(expected[i].value)) << p->panes[i].metric_key;
  }
}

// Dense float columns are read in place; a piecewise column goes through the row reads. The same
// values, infinities and NaNs among them, give the same lines, points and axes either way.
TEST(GraphWindowPayload, lines_read_in_place_match_the_lines_read_row_by_row) {
  const double inf = std::numeric_limits<double>::infinity();
  // Both infinities and the NaN have to break the line, leaving five finite values in four runs.
  const std::vector<double> values = {1, inf, 3, -4, kNaN, 6, -inf, 8};
  for (const bool f32 : {true, false}) {
    const char* scalar = f32 ? "f32" : "f64";
    // The zeros are placeholders; the loop below replaces them in both logs.
    ResidentSession session = load_session({session_log("dense", 8, {{"heel", "value", "f32", std::vector<double>(8, 0.0), {}}}),
                                            session_log("piecewise", 8, {{"heel", "value", "f32", std::vector<double>(8, 0.0), {}}})});
    set_graph_registry(session, {graph_definition("heel", "deg", true)});
    for (std::size_t position : {0, 1}) {
      for (ResidentColumn& c : session.mutable_log_for_handle(session.log_order[position])->columns) {
        if (c.key != "heel") continue;
        c.values = f32 ? make_typed_buffer(TypedColumn(std::vector<float>(values.begin(), values.end())))
                       : make_typed_buffer(TypedColumn(values));
        if (position == 1) {  // one change per row
          c.storage_mode = StorageMode::piecewise_constant;
          // With a change listed at every row, the piecewise column describes the same eight
          // values as the dense one, so a difference in the lines can come only from the way they
          // are read.
          c.indexes = make_typed_buffer(TypedColumn(std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
        }
      }
    }
    auto p = build_graph_window_payload(session, graph_request_for({"heel"}));
    ASSERT_TRUE(p.ok()) << p.error().front().message;
    std::vector<GraphSegment> dense, piecewise;
    // Log 0 is the dense one and log 1 the piecewise one. Separating the segments lets them be
    // compared pair by pair.
    for (const GraphSegment& s : p->segments) (s.log_index == 0 ? dense : piecewise).push_back(s);
    ASSERT_EQ(dense.size(), 4u) << scalar;  // {1}, {3, -4}, {6}, {8}
    ASSERT_EQ(piecewise.size(), dense.size()) << scalar;
    const std::vector<DecodedGraphPoint> points = decode_graph_points(p->packed);
    for (std::size_t i = 0; i < dense.size(); ++i) {
      EXPECT_EQ(dense[i].point_count, piecewise[i].point_count) << scalar;
      for (std::uint64_t k = 0; k < dense[i].point_count; ++k) {
        // A segment's offset plus k finds its point in the shared array. Exact equality is
        // intended, as both ways of reading start from the same stored values.
        const DecodedGraphPoint& a = points[dense[i].point_offset + k];
        const DecodedGraphPoint& b = points[piecewise[i].point_offset + k];
        EXPECT_EQ(a.seconds, b.seconds) << scalar;
        EXPECT_EQ(a.value, b.value) << scalar;
      }
    }
    // Point 0 is the lone 1; the infinity after it adds no point, so 3 and -4 follow directly as
    // points 1 and 2.
    EXPECT_EQ(points[1].value, 3.0f);
    EXPECT_EQ(points[2].value, 4.0f);  // absolute values
    // Five finite values in each of the two logs.
    EXPECT_EQ(p->source_point_count, 10u);
    // The axis spans the finite values, 1 to 8 once signs are dropped.
    EXPECT_LE(p->panes.at(0).minimum, 1.0);
    EXPECT_GE(p->panes.at(0).maximum, 8.0);
  }
}

TEST(GraphWindowPayload, panes_list_segments_pane_by_pane_and_log_by_log) {
  ResidentSession session = load_session({session_log("a", 3, {{"heel", "value", "f32", {-3, 2, -1}, {}}}),
                                          session_log("b", 2, {{"heel", "value", "f32", {4, -5}, {}}})});
  set_graph_registry(session, {graph_definition("heel", "deg", true), graph_definition("flat", "")});
  // The request says "Flat" and the row "flat"; the key is lower-cased before it is looked up.
  auto p = build_graph_window_payload(session, graph_request_for({"heel", "Flat"}));
  ASSERT_TRUE(p.ok());
  // The flat pane adds no segment, so the two are heel in log a and heel in log b, in that order.
  ASSERT_EQ(p->segments.size(), 2u);
  EXPECT_EQ(p->segments[0].log_index, 0u);
  EXPECT_EQ(p->segments[1].log_index, 1u);
  std::vector<float> values;
  for (const DecodedGraphPoint& d : decode_graph_points(p->packed)) values.push_back(d.value);
  EXPECT_EQ(values, (std::vector<float>{3, 2, 1, 4, 5}));  // absolute values

  // The second pane has no column anywhere: unavailable, but its keys looked up are listed.
  const GraphPane& flat = p->panes.at(1);
  EXPECT_FALSE(flat.available);
  EXPECT_EQ(flat.unavailable_reason, "metric_unavailable");
  // A pane without data still gets a valid range, 0 to 1, but no ticks.
  EXPECT_EQ(flat.minimum, 0.0);
  EXPECT_EQ(flat.maximum, 1.0);
  EXPECT_TRUE(flat.ticks.empty());
  EXPECT_EQ(flat.resolved_metric_keys, (std::vector<std::string>{"flat"}));
  ASSERT_EQ(p->logs.size(), 2u);
}

TEST(GraphWindowPayload, colour_slots_follow_the_boat_number_else_the_position) {
  ResidentSession session = load_session({session_log("a", 2), session_log("b", 2), session_log("c", 2)});
  session.mutable_log_for_handle(session.log_order[0])->metadata.boat_number = 25;
  session.mutable_log_for_handle(session.log_order[1])->metadata.boat_number = std::nullopt;
  // Zero does not count as a boat number, so this log falls back to its position just like the one
  // without a number.
  session.mutable_log_for_handle(session.log_order[2])->metadata.boat_number = 0;
  // Slots are assigned although no log has a sog column to draw.
  auto p = build_graph_window_payload(session, graph_request_for({"sog"}));
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->logs.size(), 3u);
  EXPECT_EQ(p->logs[0].color_slot, 4u);  // (25 - 1) mod 20
  EXPECT_EQ(p->logs[1].color_slot, 1u);
  EXPECT_EQ(p->logs[2].color_slot, 2u);
}

TEST(GraphWindowPayload, states_without_logs_or_without_data) {
  ResidentSession session = load_session({session_log("a", 3)});
  GraphWindowRequest hidden = graph_request_for({"sog"});
  // Hiding the session's one log leaves nothing to show. That state differs from a visible log
  // without the metric, which is tested next.
  hidden.fleet_role_scope.assignments = {{"a", FleetRole::hidden}};
  auto empty = build_graph_window_payload(session, hidden);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->state, (GraphWindowState{"empty", "no_logs", "Open a log to view Graph."}));

  auto unavailable = build_graph_window_payload(session, graph_request_for({"sog"}));
  ASSERT_TRUE(unavailable.ok());
  EXPECT_EQ(unavailable->state,
            (GraphWindowState{"unavailable", "no_metric_data", "The selected Graph metrics are unavailable."}));
  // With no points there is no time to anchor the lines to, so origin and domain are unset rather
  // than 0.
  EXPECT_FALSE(unavailable->epoch_origin_ms);
  EXPECT_FALSE(unavailable->selected_time_domain);
  EXPECT_EQ(unavailable->packed_byte_length, 0u);

  // A graph line reads the metric's own column (or its windward variant), never a race series'
  // km/h alias, which would be drawn as knots.
  ResidentSession sailgp = load_session({session_log("g", 3, {{"boat_speed_km_h_1", "value", "f32", {20, 20, 20}, {}}})});
  // The log is marked as race series data and holds a speed in km/h under another key, the one
  // case in which the alias could be taken for sog.
  sailgp.mutable_log_for_handle(sailgp.log_order[0])->metadata.is_sail_gp_csv = true;
  auto alias = build_graph_window_payload(sailgp, graph_request_for({"sog"}));
  ASSERT_TRUE(alias.ok());
  EXPECT_EQ(alias->state.kind, "unavailable");
  EXPECT_EQ(alias->panes.at(0).resolved_metric_keys, (std::vector<std::string>{"sog"}));

  GraphWindowRequest bad = graph_request_for({"sog"});
  bad.max_points = 10;
  bad.speed_unit = "mph";
  auto refused = build_graph_window_payload(session, bad);
  ASSERT_FALSE(refused.ok());
  // Both faults, the point budget and the speed unit, are reported together; the check does not
  // stop at the first.
  EXPECT_EQ(refused.error().size(), 2u);
}

TEST(GraphWindowPayload, axes_pad_flat_panes_and_give_bearings_the_arc_or_the_compass) {
  std::vector<double> all_round, fives;
  for (int i = 0; i < 360; ++i) {
    all_round.push_back(i);
    fives.push_back(5.0);
  }
  ResidentSession session = load_session({session_log(
      "a", 360, {{"cog", "value", "f32", all_round, {}}, {"flat", "value", "f32", fives, {}}})});
  set_graph_registry(session, {graph_definition("cog", "deg", false, true), graph_definition("flat", "")});
  auto p = build_graph_window_payload(session, graph_request_for({"cog", "flat"}));
  ASSERT_TRUE(p.ok());
  // Bearings at every degree from 0 to 359 leave no gap to cut the circle at, so the axis is the
  // whole compass with a tick every 90 degrees.
  EXPECT_EQ(p->panes[0].minimum, 0.0);
  EXPECT_EQ(p->panes[0].maximum, 360.0);
  EXPECT_EQ(p->panes[0].ticks, (std::vector<double>{0, 90, 180, 270, 360}));
  // Values all 5: padded to 4.25..5.75 before the ticks.
  EXPECT_LE(p->panes[1].minimum, 4.25);
  EXPECT_GE(p->panes[1].maximum, 5.75);
  // The padded span is 1.5. Rounding it out to ticks may widen it, but must stay below twice that,
  // or a flat line would lose its scale.
  EXPECT_LT(p->panes[1].maximum - p->panes[1].minimum, 3.0);
}

TEST(GraphWindowPayload, leg_changes_and_maneuvers_are_marked_once_inside_the_drawn_span) {
  ResidentSession session = load_session({session_log(
      "a", 6, {{"sog", "value", "f32", {1, 1, 1, 1, 1, 1}, {}}, {"leg", "value", "f32", {1, 1.4, 1.6, 3, 3, 4}, {}}})});
  // The uneven times put the leg change to 3 only 100 ms after the change to 2, while the change
  // to 4 stands 3.8 s later.
  set_graph_column(session, 0, "ts", {0, 1000, 1100, 1200, 4000, 5000});
  // The events cover the ways a time can be given: as a number in eventTs or as text in htwTs. The
  // rounding is not a type marked here, and the tack at 9000 lies past the last row at 5000.
  session.mutable_log_for_handle(session.log_order[0])->maneuver_data = std::make_shared<const json::Value>(parsed_json(R"({
    "events": [
      {"type": "Tack ", "eventTs": 1000.2, "values": {"updistm": 12.5, "lossm": "-3.5"}},
      {"type": "tack", "eventTs": 1000.4},
      {"type": "gybe", "htwTs": "1000.4"},
      {"type": "rounding", "eventTs": 2000},
      {"type": "tack", "eventTs": 9000}
    ]})"));
  auto p = build_graph_window_payload(session, graph_request_for({"sog"}));
  ASSERT_TRUE(p.ok());
  // 1.4 -> 1.6 rounds 1 -> 2 at 1100; the change to 3 comes 100 ms later and is dropped.
  ASSERT_EQ(p->leg_change_markers.size(), 2u);
  EXPECT_EQ(p->leg_change_markers[0].timestamp_ms, 1100.0);
  // Between the two markers leg 3 begins without one; the next change, to 4, is marked at its own
  // row.
  EXPECT_EQ(p->leg_change_markers[1].timestamp_ms, 5000.0);

  ASSERT_EQ(p->maneuver_markers.size(), 2u);
  // The second tack rounds to the first one's millisecond; a gybe there is its own marker.
  EXPECT_EQ(p->maneuver_markers[0].maneuver_type, "tack");
  // Rounding to the millisecond serves only to spot repeats. The marker keeps the time as it was
  // given.
  EXPECT_EQ(p->maneuver_markers[0].timestamp_ms, 1000.2);
  // Halves round away from zero here: 12.5 becomes 13 and -3.5, given as text, becomes -4.
  EXPECT_EQ(p->maneuver_markers[0].updist_label, 13);
  EXPECT_EQ(p->maneuver_markers[0].loss_label, -4);
  EXPECT_EQ(p->maneuver_markers[1].maneuver_type, "gybe");
  // An event without values gets no label, which is different from a label of 0.
  EXPECT_FALSE(p->maneuver_markers[1].updist_label);
  EXPECT_TRUE(p->start_event_markers.empty());
}

TEST(GraphWindowPayload, leg_numbers_past_the_integer_range_are_one_saturated_leg) {
  struct Case {
    const char* name;
    std::vector<double> legs;
    std::size_t markers;
  };
  // Numbers of size 1e19 and 2e19 are past a signed 64-bit integer, whose limit is about 9.2e18.
  // Both saturate to the same end of the range, so no change is seen between them. 1e18 and 2e18
  // still fit and differ.
  const Case cases[] = {
      {"both above the range", {1e19, 1e19, 2e19, 2e19}, 0},
      {"both below the range", {-1e19, -1e19, -2e19, -2e19}, 0},
      {"inside the range", {1e18, 1e18, 2e18, 2e18}, 1},
  };
  for (const Case& c : cases) {
    ResidentSession session = load_session(
        {session_log("a", 4, {{"sog", "value", "f32", {1, 1, 1, 1}, {}}, {"leg", "value", "f64", c.legs, {}}})});
    // Rows a second apart keep the rule that drops changes 100 ms apart out of this test.
    set_graph_column(session, 0, "ts", {0, 1000, 2000, 3000});
    auto p = build_graph_window_payload(session, graph_request_for({"sog"}));
    ASSERT_TRUE(p.ok()) << c.name;
    EXPECT_EQ(p->leg_change_markers.size(), c.markers) << c.name;
  }
}

TEST(GraphWindowPayload, line_events_inside_the_span_are_marked_in_time_then_type_order) {
  ResidentSession session;
  // Shortens the rows below. When used is true the row is given a slot that uses it, which is what
  // sets the last field of the expected markers.
  const auto row = [](const char* id, const char* kind, std::optional<std::string> side, double ts, bool used) {
    LinesProjectionRow r;
    r.row_id = id;
    r.kind = kind;
    r.side = std::move(side);
    r.ts_ms = ts;
    if (used) r.using_slots = {"startPort"};
    return r;
  };
  // The rows are deliberately out of time order, so the order of the result comes from sorting and
  // not from the input.
  session.lines.projection.rows = {
      row("late", "start_signal", "port", 3000, false),     // a signal of any side is the start time
      row("pin", "start_line_end", "port", 2000, true),
      row("boat", "start_line_end", "starboard", 2000, false),
      row("fin", "finish_line_end", "starboard", 2500, false),
      row("caps", "start_line_end", "Port", 2100, false),   // sides are compared exactly
      row("mark", "mark", std::nullopt, 2200, false),       // not a line event
      row("before", "start_signal", std::nullopt, 999, false),
      row("nan", "start_signal", std::nullopt, std::nan(""), false),
  };
  // Both ends of the span count: the signal at 3000 is marked and the one at 999 is not. A NaN
  // time falls in no span. Calling the function directly spares the test a log with data.
  const std::vector<GraphStartEventMarker> markers = collect_graph_start_event_markers(session, {1000, 3000});
  ASSERT_EQ(markers.size(), 4u);
  // The pin and the boat end share the time 2000, so the type decides: port_end sorts before
  // stbd_end.
  EXPECT_EQ(markers[0], (GraphStartEventMarker{"pin", "port_end", 2000, true}));
  EXPECT_EQ(markers[1], (GraphStartEventMarker{"boat", "stbd_end", 2000, false}));
  EXPECT_EQ(markers[2].event_type, "finish_stbd");
  EXPECT_EQ(markers[3], (GraphStartEventMarker{"late", "start_time", 3000, false}));
}

TEST(GraphWindowPayload, a_leg_list_takes_precedence_and_skips_the_start_after_prestart) {
  // The leg column stays at 1 throughout, so it has no change to mark and the markers can come
  // only from the leg list.
  ResidentSession session = load_session({session_log(
      "a", 20, {{"sog", "value", "f32", std::vector<double>(20, 1.0), {}}, {"leg", "value", "f32", std::vector<double>(20, 1.0), {}}})});
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  // Removes whatever leg list the log already carries, so the one added next is the only one to be
  // found.
  std::erase_if(log->annotations, [](const PortableAnnotation& a) { return a.key == "legList"; });
  log->annotations.push_back({"legList", parsed_json(R"([
    {"kind": "prestart", "startTsMs": 0},
    {"kind": " Start", "startTsMs": 2000},
    {"kind": "upwind", "startIndex": 12, "startTsMs": 3000},
    {"kind": "downwind", "startIndex": -1, "startTsMs": 15000}
  ])")});
  auto p = build_graph_window_payload(session, graph_request_for({"sog"}));
  ASSERT_TRUE(p.ok());
  // The prestart gives no marker, and neither does the start right after it, although its kind is
  // written with a space and a capital. The other two legs remain.
  ASSERT_EQ(p->leg_change_markers.size(), 2u);
  EXPECT_EQ(p->leg_change_markers[0].timestamp_ms, 12000.0);  // row 12's time, not startTsMs
  // An index of -1 names no row, so the leg's own startTsMs is used.
  EXPECT_EQ(p->leg_change_markers[1].timestamp_ms, 15000.0);
}

// Describes the session exactly as it stands: its revisions and, for every log, the id, handle,
// identity, derived revision and length. A test then changes one of them and can attribute the
// refusal to it. The bounds are wide enough for all the events used below.
GraphAnalysisMarkerOptions graph_marker_options(const ResidentSession& session) {
  GraphAnalysisMarkerOptions o;
  o.revisions = session.revisions;
  for (std::uint64_t handle : session.log_order) {
    const ResidentLog& log = *session.log_for_handle(handle);
    o.logs.push_back({log.log_id, handle, log.resident_identity, log.revisions.derived_revision, log.length});
  }
  o.from_ts_ms = 0;
  o.to_ts_ms = 100000;
  return o;
}

TEST(GraphAnalysisMarkers, stale_or_invalid_options_are_refused_with_one_diagnostic) {
  // Constant because each case works on its own copy, so nothing one build leaves behind can reach
  // the next.
  const ResidentSession base = load_session({session_log("a", 5), session_log("b", 5)});
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*edit)(GraphAnalysisMarkerOptions&);
    const char* code;
    const char* message;
  };
  // Every identity mismatch, a repeated entry included, is refused with the one exact text.
  const std::string stale = "Marker log identity or revision is stale";
  const std::string& twice = stale;
  const std::string& length = stale;
  const std::string& identity = stale;
  const std::string& revision = stale;
  const std::string& id = stale;
  // A handle the session does not know has its own code, distinct from a known log described
  // wrongly. Listing log a twice counts as the latter, even though each entry on its own is
  // correct.
  const Case cases[] = {
      {"revision", [](GraphAnalysisMarkerOptions& o) { ++o.revisions.projection_revision; }, "analysis_marker_stale",
       "Marker revisions are stale"},
      {"equal bounds", [](GraphAnalysisMarkerOptions& o) { o.to_ts_ms = o.from_ts_ms; }, "analysis_marker_range",
       "Marker bounds must be finite and increasing"},
      {"unknown handle", [](GraphAnalysisMarkerOptions& o) { o.logs[0].log_handle = 999; }, "analysis_marker_log",
       "Marker log is unavailable"},
      {"listed twice", [](GraphAnalysisMarkerOptions& o) { o.logs[1] = o.logs[0]; }, "analysis_marker_log_stale",
       twice.c_str()},
      {"length", [](GraphAnalysisMarkerOptions& o) { o.logs[1].length = 4; }, "analysis_marker_log_stale",
       length.c_str()},
      {"identity", [](GraphAnalysisMarkerOptions& o) { o.logs[1].resident_identity += "x"; },
       "analysis_marker_log_stale", identity.c_str()},
      {"derived revision", [](GraphAnalysisMarkerOptions& o) { ++o.logs[1].derived_revision; },
       "analysis_marker_log_stale", revision.c_str()},
      {"log id", [](GraphAnalysisMarkerOptions& o) { o.logs[1].log_id = "z"; }, "analysis_marker_log_stale", id.c_str()},
      {"range key", [](GraphAnalysisMarkerOptions& o) { o.selected_ts_ranges_by_log_id["z"] = {}; },
       "analysis_marker_selection_range", "Marker Selection ranges are invalid"},
      {"range order", [](GraphAnalysisMarkerOptions& o) { o.selected_ts_ranges_by_log_id["a"] = {{5, 1}}; },
       "analysis_marker_selection_range", "Marker Selection ranges are invalid"},
  };
  for (const Case& c : cases) {
    ResidentSession session = base;
    GraphWindowRequest r = graph_request_for({});
    // The options are taken from the unchanged session first and then edited, so exactly one thing
    // is wrong.
    r.analysis_marker_options = graph_marker_options(session);
    c.edit(*r.analysis_marker_options);
    auto p = build_graph_window_payload(session, r);
    ASSERT_FALSE(p.ok()) << c.name;
    ASSERT_EQ(p.error().size(), 1u) << c.name;
    EXPECT_EQ(p.error()[0].code, c.code) << c.name;
    EXPECT_EQ(p.error()[0].message, c.message) << c.name;
  }
  // Bounds beyond a clock are refused by name; negative ones it holds are bounds like any other.
  ResidentSession session = base;
  GraphWindowRequest beyond = graph_request_for({});
  beyond.analysis_marker_options = graph_marker_options(session);
  beyond.analysis_marker_options->from_ts_ms = -8.64e15;
  // The lowest time a clock holds, -8.64e15, is itself allowed. One millisecond past the upper
  // end, still exact in a double, is refused with a message naming the field.
  EXPECT_TRUE(build_graph_window_payload(session, beyond).ok());
  beyond.analysis_marker_options->to_ts_ms = 8.64e15 + 1;
  auto refused = build_graph_window_payload(session, beyond);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error()[0].code, "analysis_marker_range");
  EXPECT_EQ(refused.error()[0].message, time_out_of_range_message("toTsMs"));
  GraphWindowRequest point_range = graph_request_for({});
  point_range.analysis_marker_options = graph_marker_options(session);
  // A selection range may start and end at the same time, unlike the marker bounds, which must
  // increase.
  point_range.analysis_marker_options->selected_ts_ranges_by_log_id["a"] = {{5, 5}};
  EXPECT_TRUE(build_graph_window_payload(session, point_range).ok());
}

TEST(GraphAnalysisMarkers, marks_the_chosen_types_with_ids_labels_and_ranges) {
  ResidentSession session =
      load_session({session_log("a", 5), session_log("h", 5), session_log("b", 5, {{"leg", "value", "f32", {1, 1, 2, 2, 2}, {}}})});
  session.mutable_log_for_handle(session.log_order[0])->maneuver_data = std::make_shared<const json::Value>(parsed_json(R"({
    "events": [
      {"type": "tack", "eventTs": 1000.5, "values": {"updistm": 4.5, "lossm": " -2.5 "}},
      {"type": "gybe", "eventTs": 1000.4, "values": {"updistm": true, "lossm": null}},
      {"type": "tack", "eventTs": 3000, "specialMomentKind": "Travel", "specialMomentCompletionTs": 8000},
      {"type": "tack", "eventTs": 4000, "specialMomentKind": "Travel", "specialMomentCompletionTs": 5000}
    ]})"));
  GraphWindowRequest r = graph_request_for({});
  // Log h stays in the options, which list every log of the session, but its hidden role removes
  // it from the result.
  r.fleet_role_scope.assignments = {{"h", FleetRole::hidden}};
  r.analysis_marker_options = graph_marker_options(session);
  // A reference into the request, so the edits further down reach the later builds without
  // assigning the options again.
  GraphAnalysisMarkerOptions& o = *r.analysis_marker_options;
  // The mode is read without its spaces and in lower case; it makes the loss the marker's main
  // label.
  o.label_metric_mode = " LOSS ";
  // The selection limits log a alone. Log b has no entry and keeps its rounding at 2000.
  o.selected_ts_ranges_by_log_id["a"] = {{0, 6000}};

  auto p = build_graph_window_payload(session, r);
  ASSERT_TRUE(p.ok()) << p.error().front().message;
  ASSERT_TRUE(p->analysis_markers);
  ASSERT_EQ(p->logs.size(), 2u);
  EXPECT_EQ(p->logs[1].log_id, "b");
  EXPECT_EQ(p->logs[1].color_slot, 1u);  // the hidden log's slot closes up
  std::vector<std::string> ids;
  // Ids are joined from log, type and rounded time: 1000.5 becomes 1001 and 1000.4 becomes 1000.
  // That puts the gybe first although it is listed second, and b's rounding falls between a's
  // tacks because the markers of all logs are sorted together by time.
  for (const GraphAnalysisMarker& m : *p->analysis_markers) ids.push_back(m.id);
  // The travel moment at 3000 ends after the range; the one at 4000 lies inside it.
  EXPECT_EQ(ids, (std::vector<std::string>{"a|gybe|1000", "a|tack|1001", "b|rounding|2000", "a|tack|4000"}));
  const GraphAnalysisMarker& tack = (*p->analysis_markers)[1];
  // Halves round up here, towards positive infinity: -2.5 becomes -2, where the maneuver markers
  // of the lines turn -3.5 into -4.
  EXPECT_EQ(tack.label, -2);  // " -2.5 " rounded half up
  EXPECT_EQ(tack.updist_label, 5);
  // The values are read as numbers the loose way: true counts as 1 and null as 0.
  EXPECT_EQ((*p->analysis_markers)[0].updist_label, 1);
  EXPECT_EQ((*p->analysis_markers)[0].loss_label, 0);
  // Markers alone make the payload ready, even with no metric requested.
  EXPECT_EQ(p->state.kind, "ready");
  EXPECT_EQ(p->epoch_origin_ms, 0.0);

  // An empty type marks tacks only; a gybe with gybes off marks no maneuvers but still roundings.
  o.selected_ts_ranges_by_log_id.clear();
  o.maneuver_type = "";
  p = build_graph_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->analysis_markers->size(), 4u);
  o.maneuver_type = "gybe";
  o.gybe_enabled = false;
  p = build_graph_window_payload(session, r);
  ASSERT_TRUE(p.ok());
  // The rounding comes from the leg column and not from the events, so the switch for gybes does
  // not touch it.
  ASSERT_EQ(p->analysis_markers->size(), 1u);
  EXPECT_EQ(p->analysis_markers->front().kind, "rounding");
  EXPECT_NE(json::write_contract_compact(*p).find("\"analysisMarkers\":["), std::string::npos);
}

TEST(GraphAnalysisMarkers, maneuver_types_are_lower_cased_beyond_ascii) {
  ResidentSession session = load_session({session_log("a", 5, {{"sog", "value", "f32", {1, 1, 1, 1, 1}, {}}})});
  // Gives the rows whole seconds, so the events fall on row times well inside the span.
  set_graph_column(session, 0, "ts", {0, 1000, 2000, 3000, 4000});
  session.mutable_log_for_handle(session.log_order[0])->maneuver_data = std::make_shared<const json::Value>(parsed_json(R"({
    "events": [
      {"type": "moment:été", "eventTs": 1000},
      {"type": " TAC\u212A ", "eventTs": 2000},
      {"type": "GYBE", "eventTs": 3000}
    ]})"));
  // The request's type and each event's type lower-case alike, letters past ASCII included
  // (the Kelvin sign lowers to k).
  const struct {
    // The type as the request spells it, with the ids expected for it. Each request has to find
    // its own event and leave the other two out.
    const char* type;
    std::vector<std::string> ids;
  } cases[] = {
      {"MOMENT:ÉTÉ", {"a|moment:été|1000"}},
      {" Tack", {"a|tack|2000"}},
      {"TAC\u212A", {"a|tack|2000"}},
      {"gybe", {"a|gybe|3000"}},
  };
  for (const auto& c : cases) {
    GraphWindowRequest r = graph_request_for({});
    r.analysis_marker_options = graph_marker_options(session);
    r.analysis_marker_options->maneuver_type = c.type;
    auto p = build_graph_window_payload(session, r);
    ASSERT_TRUE(p.ok()) << c.type;
    ASSERT_TRUE(p->analysis_markers) << c.type;
    std::vector<std::string> ids;
    for (const GraphAnalysisMarker& m : *p->analysis_markers) ids.push_back(m.id);
    EXPECT_EQ(ids, c.ids) << c.type;
  }

  // The maneuver markers of the payload read the event's type the same way.
  auto p = build_graph_window_payload(session, graph_request_for({"sog"}));
  ASSERT_TRUE(p.ok()) << p.error().front().message;
  std::vector<std::string> kinds;
  for (const auto& m : p->maneuver_markers) kinds.push_back(m.maneuver_type);
  // The moment is missing from this list: the payload's own markers take tacks and gybes, while
  // the analysis markers above can be asked for any of the three types.
  EXPECT_EQ(kinds, (std::vector<std::string>{"tack", "gybe"}));
}

}  // namespace
}  // namespace bw::core

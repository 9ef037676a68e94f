// Core records read what they write, in object and array form, with their defaults and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brightwake/core/legs/leg_records.h"
#include "brightwake/core/legs/windward_visit.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/maneuver/maneuver_roundings.h"
#include "brightwake/json/record.h"
#include "brightwake/core/offset_marks/offset_mark_records.h"
#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/offset_marks/offset_detection_request.h"
#include "brightwake/core/race_cut/race_cut_plan_request.h"
#include "brightwake/core/race_cut/vkx_race_cut.h"
#include "brightwake/core/selection/analysis_control_intent.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/session/location_cleanup.h"
#include "brightwake/core/session/log_integrity_batch.h"
#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"
#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/core/session/lines/lines_request.h"
#include "brightwake/core/session/metric_read.h"
#include "brightwake/core/session/value_registry_read.h"
#include "brightwake/core/windows/boxplot/boxplot_window.h"
#include "brightwake/core/windows/compass/compass_window.h"
#include "brightwake/core/windows/distribution/distribution_density.h"
#include "brightwake/core/windows/export/export_document_records.h"
#include "brightwake/core/windows/graph/graph_inspection.h"
#include "brightwake/core/windows/maneuvers/maneuver_selection.h"
#include "brightwake/core/windows/polar/polar_filter_reducer.h"
#include "brightwake/core/windows/video/video_window_records.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/json/reader.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::parse_json;

// Covers both directions of the leg records: the whole LegSummary is written out and compared as
// text, then the narrower ManeuverRoundingLeg is read, first from that output and then from small
// hand-written inputs that hit its aliases and refusals.
TEST(CoreRecords, legs_write_in_key_order_and_rounding_legs_read_aliases) {
  // The fixture mixes the ways a number can be absent. The x of the start location is NaN, the end
  // timestamp is nullopt and the end location is left at its defaults, and all of them must come
  // out as null rather than be left out. The finite 4.0 beside the NaN shows that a location is
  // written coordinate by coordinate.
  LegSummary leg{3, "upwind", 10, 20, 1000.0, std::nullopt, {1.5, 2.5, kNan, 4.0}, {}};
  EXPECT_EQ(json::to_compact(leg_summary_to_value(leg)),
            R"({"endIndex":20,"endLocation":{"lat":null,"lon":null,"x":null,"y":null},"endTsMs":null,"kind":"upwind",)"
            R"("legNo":3,"startIndex":10,"startLocation":{"lat":1.5,"lon":2.5,"x":null,"y":4.0},"startTsMs":1000.0})");
  // A legList entry reads as the four-field view; other keys are skipped.
  auto view = maneuver_rounding_leg_from_value_object(leg_summary_to_value(leg));
  ASSERT_TRUE(view.ok()) << view.error();
  // The timestamp arrives here under startTsMs, the key the leg writer uses, while a case below
  // gives it as startTs. Dropping either name would break one of the two inputs.
  EXPECT_EQ(view.value(), (ManeuverRoundingLeg{3, "upwind", 10, 1000.0}));
  // An empty error marks an input that must read. The refusals fix the edges: startIdx and
  // startIndex are one field, so giving both is a duplicate, reported under startIndex; names are
  // case-sensitive, so StartIndex is an unknown key and the real field is missing; 4.0 is not
  // accepted as an integer; and 2147483648 is one more than an i32 can hold.
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {R"({"kind":"reach","startIdx":4,"startTs":5})", ""},
      {R"({"legNo":null,"kind":"reach","startIndex":4})", ""},
      {R"([null])", "invalid length 1, expected struct ManeuverRoundingLeg with 4 elements"},
      {R"([null,"reach",4,null])", ""},
      {R"({"kind":"reach","startIdx":4,"startIndex":4})", "duplicate field `startIndex`"},
      {R"({"kind":"reach","StartIndex":4})", "missing field `startIndex`"},
      {R"({"kind":"reach","startIndex":4.0})", "invalid type: floating point `4.0`, expected usize"},
      {R"({"kind":"reach","startIndex":-4})", "invalid value: integer `-4`, expected usize"},
      {R"({"legNo":2147483648,"kind":"reach","startIndex":4})", "invalid value: integer `2147483648`, expected i32"},
  };
  for (const Case& c : cases) {
    auto read = maneuver_rounding_leg_from_value_object(parse_json(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(read.ok()) << c.text << " " << read.error();
    } else {
      // The assertion leaves the test at once if the input was read after all, so error() below is
      // called on a refusal.
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(CoreRecords, rounding_events_write_every_member) {
  // Only some members are set, so the checks below tell an unset member (prevLegNo) from a set one
  // (nextLegNo) and from one set to a value JSON cannot hold (windowStartTs, NaN).
  ManeuverRoundingEvent event;
  event.type = "roundup";
  event.family = "rounding";
  event.event_ts = 5.0;
  event.source_index = 7;
  event.next_leg_no = 2;
  event.window_start_ts = kNan;
  event.values.sog = 6.5;
  const json::Value v = json::contract_to_value(event);
  // Counting the members catches one that is dropped when unset: consumers get all 13 keys, with
  // null for those without a value. Adding a member to the event means changing this number.
  EXPECT_EQ(v.as_object().size(), 13u);
  EXPECT_TRUE(v.find("prevLegNo")->is_null());
  EXPECT_EQ(v.find("nextLegNo")->as_unsigned(), 2u);
  EXPECT_TRUE(v.find("windowStartTs")->is_null());
  // The nested values follow the same rule, with one difference: the two unset leg names are
  // written as empty strings, the unset numbers as null.
  EXPECT_EQ(json::to_compact(*v.find("values")),
            R"({"legFrom":"","legTo":"","postupdistm":null,"preupdistm":null,"sog":6.5,"updistabs":null,)"
            R"("updistm":null,"vmg":null})");
}

// Each request is read from a minimal input, so whatever is not given must come from its defaults.
// Several are read in array form too, where position takes the place of the key. Changing a
// default or the order of the fields therefore changes what existing requests mean.
TEST(CoreRecords, window_requests_take_their_defaults) {
  auto maneuvers = json::read_contract_from_value<ManeuversWindowRequest>(parse_json(
      R"({"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1,"allowedTypeIds":["tack"]})"));
  ASSERT_TRUE(maneuvers.ok()) << maneuvers.error();
  EXPECT_EQ(maneuvers.value().active_type, "tack");
  EXPECT_EQ(maneuvers.value().sort_direction, "asc");
  EXPECT_EQ(maneuvers.value().speed_unit, "kn");
  // Five elements are given and the fifth is the active type, so "gybe" replaces the "tack" seen
  // above. The elements after it are absent and take their defaults, as view_mode shows.
  auto positional = json::read_contract_from_value<ManeuversWindowRequest>(
      parse_json(R"(["BrightwakeManeuversWindowRequest",1,["tack","gybe"],["moment:"],"gybe"])"));
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional.value().active_type, "gybe");
  EXPECT_EQ(positional.value().view_mode, "detail");
  // The allowed types have no default. Leaving them out is refused, unlike the fields checked
  // above.
  auto missing = json::read_contract_from_value<ManeuversWindowRequest>(
      parse_json(R"({"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `allowedTypeIds`");

  auto xy = json::read_contract_from_value<XyWindowRequest>(parse_json(
      R"({"contractName":"BrightwakeXyWindowRequest","contractVersion":2,"xMetricKey":"sog","yMetricKey":"twa",)"
      R"("xDisplayScale":2})"));
  ASSERT_TRUE(xy.ok()) << xy.error();
  EXPECT_EQ(xy.value().x_display_scale, 2.0);
  EXPECT_EQ(xy.value().max_points, 60000u);
  EXPECT_EQ(xy.value().bearing_reference, "true");
  // The contract name "x" is not what this refusal is about: the error reported is the negative
  // maxPoints, which cannot be held in an unsigned count.
  auto bad_points = json::read_contract_from_value<XyWindowRequest>(
      parse_json(R"({"contractName":"x","contractVersion":2,"xMetricKey":"a","yMetricKey":"b","maxPoints":-1})"));
  ASSERT_FALSE(bad_points.ok());
  EXPECT_EQ(bad_points.error(), "invalid value: integer `-1`, expected usize");
  // A request is an object or an array, so a bare JSON string is refused even though it is valid
  // JSON.
  EXPECT_FALSE(json::read_contract_from_value<XyWindowRequest>(parse_json("\"xy\"")).ok());

  // The two logs are written in different forms within one list: an object with just its id, which
  // takes the default leg_kind_key, and an array whose second element is the leg key. The null
  // windDegrees reads as no wind given and is not refused.
  auto race = json::read_contract_from_value<RaceWindowRequest>(
      parse_json(R"({"contractName":"BrightwakeRaceWindowRequest","contractVersion":2,"metricKeys":["sog"],)"
             R"("logs":[{"logId":"a"},["b","legs"]],"windDegrees":null})"));
  ASSERT_TRUE(race.ok()) << race.error();
  EXPECT_EQ(race.value().logs[0].leg_kind_key, "leg_kind");
  EXPECT_EQ(race.value().logs[1].leg_key, "legs");
  EXPECT_FALSE(race.value().wind_degrees);
  EXPECT_EQ(race.value().race_filter, "all");
  EXPECT_EQ(race.value().bearing_reference, "true");
  // The default functions are compared by position with the expected words, so both lists must be
  // changed together. The extra parentheses around each vector are needed because the macro would
  // otherwise split its arguments at the commas inside the braces.
  EXPECT_EQ((std::vector{default_leg(), default_leg_kind(), default_all(), default_true(), default_sog(),
                         default_line_dist_at_gun(), default_asc(), default_settled(), default_vmg(),
                         default_balanced(), default_tack(), default_detail(), default_time(), default_median(),
                         default_dots()}),
            (std::vector<std::string>{"leg", "leg_kind", "all", "true", "sog", "lineDistAtGun", "asc", "settled",
                                      "vmg", "balanced", "tack", "detail", "time", "median", "dots"}));
  // The third element, 225, is the wind angle, the last value this request cannot do without. The
  // object below stops one field earlier and is refused for it.
  auto start = json::read_contract_from_value<StartWindowRequest>(
      parse_json(R"(["BrightwakeStartWindowRequest",1,225])"));
  ASSERT_TRUE(start.ok()) << start.error();
  EXPECT_EQ(start.value().path_from_gun_seconds, -10.0);
  EXPECT_EQ(start.value().max_path_points, 20000u);
  EXPECT_EQ(start.value().sort_key, "lineDistAtGun");
  auto no_wind = json::read_contract_from_value<StartWindowRequest>(
      parse_json(R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1})"));
  ASSERT_FALSE(no_wind.ok());
  EXPECT_EQ(no_wind.error(), "missing field `windAngleDeg`");

  // The object holds a sort in array form, so the two forms can be nested. Units differ between
  // the fields: durationSeconds is in seconds and the sort's duration in milliseconds, so the 10
  // in the first and the 10000 in the second are the same duration.
  auto segments = json::read_contract_from_value<SegmentsWindowRequest>(parse_json(
      R"({"contractName":"BrightwakeSegmentsWindowRequest","contractVersion":1,"metricKey":"sog","mode":"max",)"
      R"("durationSeconds":[10,60.5],"sort":["duration",10000,"desc"],)"
      R"("selectionLogs":[{"logId":"a","spans":[{"startRow":0,"endRowExclusive":5}]}]})"));
  ASSERT_TRUE(segments.ok()) << segments.error();
  EXPECT_EQ(segments.value().duration_seconds, (std::vector<double>{10, 60.5}));
  EXPECT_EQ(segments.value().sort.duration_ms, 10000u);
  EXPECT_EQ(segments.value().selection_logs[0].spans[0].end_row_exclusive, 5u);
  EXPECT_EQ(segments.value().bearing_reference, "true");
  // An array that ends before a required element is refused by its length and not by the name of a
  // missing field. The 10 in the message counts all elements of the record, including those that
  // have defaults.
  auto no_sort = json::read_contract_from_value<SegmentsWindowRequest>(
      parse_json(R"(["BrightwakeSegmentsWindowRequest",1,"sog","max",[10]])"));
  ASSERT_FALSE(no_sort.ok());
  EXPECT_EQ(no_sort.error(), "invalid length 5, expected struct SegmentsWindowRequest with 10 elements");
  auto values =
      json::read_contract_from_value<ValuesWindowRequest>(parse_json(R"(["BrightwakeValuesWindowRequest",3])"));
  ASSERT_TRUE(values.ok()) << values.error();
  EXPECT_EQ(values.value().speed_unit, "kn");
}

// The refusal of a request text by the reader of T; empty when it reads.
template <class T>
std::string refusal_of(std::string_view text) {
  // Reading from text, not from a parsed value, is what puts a line and column into syntax errors;
  // the tables below compare those positions exactly.
  auto read = json::read_contract_from_text<T>(text);
  return read.ok() ? std::string() : read.error();
}

TEST(CoreRecords, analysis_and_window_requests_count_the_levels_of_a_skipped_value) {
  // The request is level 1: a value of 126 levels under an unknown key reaches 127, one of 127 the
  // refused 128th. Requests of the common reading rules skip a value of any depth.
  struct Reader {
    std::string_view record;
    // Each table entry holds the address of one instance of refusal_of, so readers of different
    // record types can share one loop.
    std::string (*refusal)(std::string_view);
    bool counted;
  };
  const Reader readers[] = {
      {"VideoWindowRequest", &refusal_of<VideoWindowRequest>, true},
      {"ValuesWindowRequest", &refusal_of<ValuesWindowRequest>, true},
      {"BoxplotWindowRequest", &refusal_of<BoxplotWindowRequest>, true},
      {"CompassWindowRequest", &refusal_of<CompassWindowRequest>, true},
      {"SegmentsWindowRequest", &refusal_of<SegmentsWindowRequest>, true},
      {"DistributionWindowRequest", &refusal_of<DistributionWindowRequest>, true},
      {"ExportDocumentRequest", &refusal_of<ExportDocumentRequest>, true},
      {"GraphInspectionRequest", &refusal_of<GraphInspectionRequest>, true},
      {"ManeuversWindowRequest", &refusal_of<ManeuversWindowRequest>, true},
      {"ManeuverSelectionState", &refusal_of<ManeuverSelectionState>, true},
      {"ManeuverSelectionAction", &refusal_of<ManeuverSelectionAction>, true},
      {"OffsetDetectionRequest", &refusal_of<OffsetDetectionRequest>, true},
      {"VkxRaceCutPlanRequest", &refusal_of<VkxRaceCutPlanRequest>, true},
      {"AnalysisControlIntent", &refusal_of<AnalysisControlIntent>, true},
      {"MetricBatchReadRequest", &refusal_of<MetricBatchReadRequest>, true},
      {"MetricAggregateBatchRequest", &refusal_of<MetricAggregateBatchRequest>, true},
      {"LogIntegrityBatchRequest", &refusal_of<LogIntegrityBatchRequest>, true},
      {"LocationCleanupPlanBatchRequest", &refusal_of<LocationCleanupPlanBatchRequest>, true},
      {"ManeuverRecomputeRequest", &refusal_of<ManeuverRecomputeRequest>, true},
      {"PolarFilterState", &refusal_of<PolarFilterState>, true},
      {"PolarFilterAction", &refusal_of<PolarFilterAction>, true},
      {"SelectionRequest", &refusal_of<SelectionRequest>, true},
      {"XyWindowRequest", &refusal_of<XyWindowRequest>, false},
      {"RaceWindowRequest", &refusal_of<RaceWindowRequest>, false},
  };
  for (const Reader& reader : readers) {
    // The first two sizes sit on either side of the limit. The third is deep enough to show that
    // counting readers stop at the limit, and that the others skip the value without using up the
    // stack.
    for (std::size_t levels : {std::size_t{126}, std::size_t{127}, std::size_t{100'000}}) {
      // The prefix takes 6 columns, so the n-th bracket stands in column 6 + n. The refused level
      // is opened by the 127th bracket, in column 133, which is why 127 and 100,000 levels give
      // the same message.
      const std::string text = R"({"zz":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
      const std::string refusal = reader.refusal(text);
      if (reader.counted && levels >= 127) {
        EXPECT_EQ(refusal, "recursion limit exceeded at line 1 column 133") << reader.record << " " << levels;
      } else {
        // Read through to the record's own checks: a missing field, or none.
        EXPECT_EQ(refusal.find("recursion"), std::string::npos) << reader.record << " " << levels << ": " << refusal;
      }
    }
  }
}

// Reading a value and checking its grammar differ on inputs that are well formed but cannot be
// represented, and in the wording for a trailing comma. Moving a reader from one way to the other
// changes which requests it accepts.
TEST(CoreRecords, analysis_requests_read_a_skipped_value_as_a_json_value) {
  // The leg, lines, race-cut and value registry requests and the selection request read a value
  // under an unknown key as any value and drop it; the other requests check its grammar only.
  struct Reader {
    std::string_view record;
    std::string (*refusal)(std::string_view);
    bool as_value;
  };
  const Reader readers[] = {
      {"LegCalculationRequest", &refusal_of<LegCalculationRequest>, true},
      {"LinesRequest", &refusal_of<LinesRequest>, true},
      {"RaceCutPlanRequest", &refusal_of<RaceCutPlanRequest>, true},
      {"ValueRegistryBatchReadRequest", &refusal_of<ValueRegistryBatchReadRequest>, true},
      {"SelectionRequest", &refusal_of<SelectionRequest>, true},
      {"ValuesWindowRequest", &refusal_of<ValuesWindowRequest>, false},
      {"XyWindowRequest", &refusal_of<XyWindowRequest>, false},
  };
  struct Value {
    std::string_view text;
    std::string_view as_value;  // the refusal of a reader that reads it as a value
    std::string_view grammar;   // the refusal of one that checks its grammar only (empty: skipped)
  };
  const Value values[] = {
      {"1e400", "number out of range at line 1 column 11", ""},
      {"[1,]", "trailing comma at line 1 column 10", "expected value at line 1 column 10"},
      {R"({"a":1,})", "trailing comma at line 1 column 14", "key must be a string at line 1 column 14"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 14", ""},
  };
  for (const Reader& reader : readers) {
    for (const Value& value : values) {
      const std::string refusal = reader.refusal(R"({"zz":)" + std::string(value.text) + "}");
      const std::string_view expected = reader.as_value ? value.as_value : value.grammar;
      // Skipping the value does not make the request complete, so a refusal for a missing field is
      // also a pass here: it shows that the reader got beyond the unknown key.
      if (expected.empty()) {
        EXPECT_TRUE(refusal.empty() || refusal.starts_with("missing field")) << reader.record << ": " << refusal;
      } else {
        EXPECT_EQ(refusal, expected) << reader.record << " " << value.text;
      }
    }
  }
}

// An episode with its optional parts both present and absent: the single passage has an end
// crossing but no start, and one coordinate of the offset mark is not finite.
Episode sample_episode() {
  Episode e;
  e.id = "ep1";
  e.race_key = "race-1";
  e.center_ts = 1000;
  e.start_ts = 900;
  e.end_ts = 1100;
  e.wind_deg = 270;
  e.ww_mark = {1, 2, "Detected", 5};
  e.offset_mark = {kNan, 3, "Guessed", 8};  // a non-finite coordinate is written as null
  e.presence = "Uncertain";
  e.boat_count = 2;
  e.evidence = {"two boats turned early"};
  Passage p;
  p.log_id = "a";
  p.pivot_index = 12;
  p.end = Crossing{1050, 13, true, 4.5};
  p.reason = "rounded";
  e.passages = {p};
  return e;
}

TEST(CoreRecords, episodes_read_back_what_they_write) {
  const Episode e = sample_episode();
  // Null has two meanings in this output: a NaN coordinate in a mark, and a crossing that does not
  // exist in a passage. The read must bring the first back as NaN and the second as an empty
  // optional.
  const json::Value written = episode_to_value(e);
  EXPECT_TRUE(written.find("offsetMark")->find("x")->is_null());
  EXPECT_TRUE(written.find("passages")->as_array()[0].find("start")->is_null());
  auto back = episode_from_core_value(written);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(std::isnan(back.value().offset_mark.x));
  EXPECT_EQ(back.value().offset_mark.y, 3.0);
  EXPECT_FALSE(back.value().passages[0].start);
  EXPECT_EQ(back.value().passages[0].end->distance_m, 4.5);
  // The round trip is compared as written text because NaN is not equal to itself, so comparing
  // the coordinates directly would fail.
  EXPECT_EQ(json::to_compact(episode_to_value(back.value())), json::to_compact(written));
  // The same through text, and from the array form.
  auto from_text = json::read_contract_from_text<Episode>(json::to_compact(written));
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_TRUE(std::isnan(from_text.value().offset_mark.x));
  auto mark = mark_from_core_value(parse_json(R"([null, 2, "Manual", 1])"));
  ASSERT_TRUE(mark.ok()) << mark.error();
  EXPECT_TRUE(std::isnan(mark.value().x));

  struct Case {
    const char* text;
    const char* error;
  } refusals[] = {
      {R"({"ts":1,"index":12.0,"guessed":true,"distanceM":1})", "invalid type: floating point `12.0`, expected u64"},
      {R"({"ts":"1","index":12,"guessed":true,"distanceM":1})", "invalid type: string \"1\", expected f64"},
      {R"({"index":12,"guessed":true})", "missing field `ts`"},
      {R"([1,12,true])", "invalid length 3, expected struct Crossing with 4 elements"},
  };
  // The third input lacks both ts and distanceM, and the error names ts. In array form the same
  // kind of gap is reported by length.
  for (const Case& c : refusals) {
    auto read = crossing_from_core_value(parse_json(c.text));
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
  json::Value no_ww = episode_to_value(e);
  // Inserting under a key that exists replaces its value. A mark may have null coordinates, as
  // above, but the mark itself may not be null.
  no_ww.as_object().insert("wwMark", json::Value());
  auto refused = episode_from_core_value(std::move(no_ww));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid type: null, expected struct Mark");
  json::Value extra = episode_to_value(e);
  extra.as_object().insert("algorithm", json::Value("v2"));
  auto with_extra = episode_from_core_value(std::move(extra));
  ASSERT_TRUE(with_extra.ok());
  // The added key does not make the read fail. The count is taken on the episode after it is
  // written again, where a key carried through from the input would show.
  EXPECT_EQ(episode_to_value(with_extra.value()).as_object().size(), 14u);
}

TEST(CoreRecords, windward_visits_write_the_gate_only_when_present) {
  // No boundary is set here, yet one is written below, so its text comes from the record or its
  // writer.
  WindwardVisit visit;
  visit.id = "v1";
  visit.fleet_key = "fleet";
  visit.visit_ordinal = 2;
  visit.arrangement = "gate";
  visit.source = "course-family";
  visit.log_ids = {"b", "a"};
  visit.pivots = {{"b", 7}, {"a", 3}};
  json::Value without = windward_visit_to_value(visit);
  EXPECT_EQ(without.as_object().size(), 12u);
  // Unlike the unset members of a rounding event, a gate that is not there leaves no key at all,
  // so a reader must test for the key and not for null.
  EXPECT_FALSE(without.as_object().contains("gate"));
  // The pivots were given with "b" first and come out by key, which keeps the text the same
  // whatever the order of insertion.
  EXPECT_EQ(json::to_compact(*without.find("pivots")), R"({"a":3,"b":7})");
  EXPECT_EQ(without.find("boundary")->as_string(), "approximate-wind-axis-turn");
  // The gate is held as a JSON value of any shape: this array of a number and a string is written
  // unchanged.
  visit.gate = json::Value(json::Array{json::Value(1u), json::Value("port")});
  EXPECT_EQ(json::to_compact(*windward_visit_to_value(visit).find("gate")), R"([1,"port"])");
}

}  // namespace
}  // namespace bw::core

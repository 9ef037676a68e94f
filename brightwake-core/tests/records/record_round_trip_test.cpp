// Every core record reads back what its writer wrote: from the JSON value (object form), from the
// same members by position (array form) and from compact text. Floats the writers turn into null
// (not finite) come back as NaN and write the same text again.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/core/bearing_reference/bearing_source_metadata.h"
#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/legs/leg_records.h"
#include "brightwake/core/legs/windward_visit.h"
#include "brightwake/core/lines/race_lines.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/offset_marks/offset_mark_records.h"
#include "brightwake/core/maneuver/maneuver_roundings.h"
#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/snapshot/vakaros_race_identity.h"
#include "brightwake/core/windows/values_segments/values_segments_payloads.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/core/windows/xy/xy_window_payload.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// The closure hides the record type, so cases for unrelated record types can sit in one vector and
// run in one loop.
struct RoundTrip {
  std::string name;
  std::function<void()> run;
};

// The members of a written object in declaration order: the record's array form. A key the writer
// left out becomes null.
template <class T>
json::Value array_form(const json::Value& written) {
  // Elements follow the order of fields(), not the key order of the written object. The two can
  // differ: a written sort starts with "direction", while its initializer gives that value last.
  json::Array elements;
  for (const json::Field& f : T::json_record().fields()) {
    // find yields a null pointer for an absent key. The null element put in its place keeps later
    // members at their own positions; skipping it would shift each of them by one.
    const json::Value* member = written.find(f.key);
    elements.push_back(member != nullptr ? *member : json::Value());
  }
  return json::Value(std::move(elements));
}

// Compares compact text instead of the records themselves. NaN is not equal to itself, and an
// infinity is written as null too, so a record holding either could not match its source by value,
// while its text still can.
template <class T>
RoundTrip round_trip(std::string name, T record) {
  // The record is moved into the closure, which then owns it and can run long after this call
  // returns. std::function needs a copyable target, so T must be copyable.
  return {std::move(name), [record = std::move(record)] {
            const json::Value written = json::contract_to_value(record);
            const std::string expected = json::to_compact(written);
            // Dereferences the result without checking it, so each call below comes after the
            // ASSERT_TRUE on that same result.
            const auto rewritten = [](const Result<T>& read) { return json::to_compact(json::contract_to_value(*read)); };

            // Reads from a copy, because the written value is needed again for the array form.
            auto from_object = json::read_contract_from_value<T>(json::Value(written));
            // A fatal assertion returns from this closure only. The record's remaining forms are
            // skipped, but the loop in the test goes on to the next record. ASSERT macros also
            // require the closure to return void.
            ASSERT_TRUE(from_object.ok()) << "object form: " << from_object.error() << "\n" << expected;
            EXPECT_EQ(rewritten(from_object), expected) << "object form";

            // T must be spelled out, since the argument of array_form is a plain JSON value and
            // nothing can be deduced from it.
            auto from_array = json::read_contract_from_value<T>(array_form<T>(written));
            ASSERT_TRUE(from_array.ok()) << "array form: " << from_array.error() << "\n" << expected;
            EXPECT_EQ(rewritten(from_array), expected) << "array form";

            // The text comes from the record's direct text writer, not from the value written
            // above, so this step also ties the two writers together: what one writes must read
            // back as what the other wrote.
            auto from_text = json::read_contract_from_text<T>(json::write_contract_compact(record));
            ASSERT_TRUE(from_text.ok()) << "text: " << from_text.error();
            EXPECT_EQ(rewritten(from_text), expected) << "text";
          }};
}

// Sets a time but leaves side, latitude and longitude absent, so three members of the written
// value are null.
LineValueSnapshot start_signal(double ts) { return {"start_signal", std::nullopt, ts, std::nullopt, std::nullopt, "n", "m"}; }

// Mixes finite and non-finite numbers at several depths. With ts = 1000 the gap runs from 1000 to
// 5000, and the NaN estimate becomes null in the text.
RaceCutFinishGap finish_gap(double ts) {
  RaceCutFinishGap gap;
  gap.key = "finish-1";
  gap.before_ts = ts;
  gap.after_ts = ts + 4000;
  gap.estimated_ts = kNan;
  gap.before_point = {45.5, -122.25};
  gap.after_point = {kInf, 7};
  gap.estimated_point = {45.6, -122.3};
  // The second route point has neither a time nor a latitude, only longitude 1, so nulls are also
  // read inside list elements.
  gap.route = {{ts, 45.5, -122.25}, {kNan, kNan, 1}};
  gap.choice = "interpolated";
  gap.requires_decision = true;
  return gap;
}

ValuesWindowPayload values_payload() {
  ValuesWindowPayload p;
  p.model_revision = 9;
  p.rows = {ValuesWindowRow{
      {"a", "b"}, 2, "sog", "SOG", "kn", "mixed", "no", 100, std::nullopt, 800, "resident", "dense", {"derived"}, true}};
  p.log_options = {{"a", "Boat A"}};
  return p;
}

SegmentsWindowPayload segments_payload() {
  SegmentsWindowPayload p;
  p.model_revision = 7;
  p.selection_revision = 2;
  p.metric = {{"Speed over ground", "SOG", "kn", 1, "dense", false}, "sog", "SOG"};  // labels, key, display key
  p.available_metric_keys = {"sog", "vmg"};
  p.mode = "max";
  p.durations = {{10000, "10 s"}, {60000, "1 min"}};
  p.sort = {"duration", 10000, "desc"};
  // The times agree with each other: 11000 - 1000 = 10000, the duration under which the first row
  // files this segment.
  SegmentsWindowSegment best{1000, 11000, 10000, kNan, "12.4", 10, 20, 11};
  // The two rows cover opposite cases that later assertions search for: the first has no boat
  // number and a 60000 duration without a segment, the second has boat number -2 and no durations
  // at all.
  p.rows = {{"log-a", 3, "Unnamed", "", std::nullopt, FleetRole::focus, {{10000, best}, {60000, std::nullopt}}},
            {"log-b", 4, "B", "Team", -2, FleetRole::hidden, {}}};
  p.selected_segment_count = 1;
  p.open_log_count = 2;
  p.diagnostics = {{"warning", "code", "message", std::nullopt}};
  return p;
}

XyWindowPayload xy_payload() {
  XyWindowPayload p;
  p.available_metric_keys = {"sog", "twa"};
  p.x_axis = {{"SOG", "SOG", "kn", 1, "", false}, "sog", 0, kInf, {0, 5, 10}};  // labels, key, extent, ticks
  // Pairs a NaN lower bound with an empty tick list, which must be written as [] and not as null.
  p.y_axis = {{"TWA", "TWA", "deg", 0, "", true}, "twa", kNan, 180, {}};
  p.render_cadence_hz = 2;
  // The cadence numbers are consistent: 100 source points at a step of 2 leave 50 used and 50
  // skipped.
  p.render_cadence_source_points = 100;
  p.render_cadence_used_points = 50;
  p.render_cadence_skipped_points = 50;
  p.render_sample_step = 2;
  p.display_mode = "heatmap";
  p.packed_kind = "fleet-density-f32";
  p.packed_scalar_type = "float32-le";
  p.packed_offset_unit = "float32-scalars";
  p.packed_scalar_stride_bytes = 4;
  p.heatmap = XyDensityGrid{64, 48, 2, 50, 3.5};
  XyFleetLog row;
  row.log_id = "log-a";
  row.boat_number = -7;
  row.fleet_role = FleetRole::watch;
  // The infinite slope and the absent correlation both end up as null in the text, though they
  // start from different states.
  row.stats = XyRegressionStats{50, kInf, 1.5, std::nullopt, 0, 12};
  // Order matters to the assertions further down: index 0 has statistics, while index 1 is a
  // default log whose statistics must be written as null.
  p.series = {row, XyFleetLog{}};
  return p;
}

ExperimentalRaceCutOptions cut_options() {
  ExperimentalRaceCutOptions o;
  o.laps = 3;
  o.windward = "offset";
  o.finish_line = RaceCutLine{{45.5, -122.25}, {45.51, -122.26}};
  o.post_finish_seconds = 60;
  o.selected_cut_ids = {"cut-1"};
  o.gap_decisions = {{"finish-1", "last_point"}};
  return o;
}

// The counts are typed in by hand to match the lists, one source and one block. Nothing here
// derives them, so change both together.
Kf2V4EncodeReport encode_result() {
  Kf2V4EncodeReport r;
  r.policy = raw_all_kf2_v4_write_policy();
  r.rowCount = 10;
  r.valueCount = 1;
  r.changeBasedCount = 1;
  r.changeBasedKeys = {"sog"};
  r.storageModeByKey = {{"sog", "change"}};
  r.sourceCount = 1;
  r.blockCount = 1;
  r.logicalContentBlake3 = "ab";
  r.sources = {{3, "sog", Kf2V4StorageMode::change, 10, 4, 7, 8, true}};
  Kf2V4BlockSummary block;
  block.blockId = 7;
  block.key = "sog";
  block.role = "values";
  block.codec = Kf2V4Codec::lz4;
  block.reason = "cold-block-compressed";
  r.blocks = {block};
  return r;
}

Episode episode_with_nan() {
  Episode e;
  e.id = "ep";
  e.center_ts = kNan;
  e.wind_deg = kNan;
  e.ww_mark = {kNan, 2, "Guessed", kInf};
  e.offset_mark = {1, 2, "Detected", 3};
  // One passage holds a crossing and, next to it, an absent value, so both states are written in a
  // single element.
  e.passages = {{"log-a", 4, Crossing{kNan, 1, true, kNan}, std::nullopt, "entered"}};
  return e;
}

TEST(RecordRoundTrip, every_record_reads_what_it_writes) {
  RaceLines lines;
  lines.contract_name = "BrightwakeRaceLines";
  lines.contract_version = 1;
  lines.race_start_time = kNan;
  // Together the two entries cover both shapes: this one has an id and a time but no position, the
  // next has no id and a NaN time but a side and a position.
  lines.start_time = LineSelectionEntry{"obs-1", start_signal(1.5)};
  lines.finish_port = LineSelectionEntry{std::nullopt, {"finish_line_end", "port", kNan, 45.5, -122.25, "", "gps"}};
  lines.saved_at_ms = 1.7e12;

  ManeuverRoundingEvent rounding;
  rounding.type = "windward_rounding";
  rounding.event_ts = 5000;
  rounding.next_leg_no = 2;
  rounding.window_start_ts = kNan;
  rounding.window_end_ts = kInf;
  rounding.values.sog = 6.5;

  WindwardVisit visit;
  visit.id = "v1";
  visit.pivots = {{"b", 2}, {"a", 1}};
  visit.gate = json::parse(R"({"width":40})").value();

  // Default-built records stand beside filled ones so that empty lists and absent members are
  // tested as well. The braced initializers are positional: a member inserted into one of these
  // structs shifts the values after it.
  const std::vector<RoundTrip> cases = {
      round_trip("values payload", values_payload()),
      round_trip("segments payload", segments_payload()),
      round_trip("empty segments payload", SegmentsWindowPayload{}),
      round_trip("timing stage", new_calculation_timing_entry("kernel", {"tws"}, std::nullopt, 4, kNan, "step")),
      round_trip("xy payload", xy_payload()),
      round_trip("empty xy payload", XyWindowPayload{}),
      round_trip("finish gap", finish_gap(1000)),
      round_trip("experimental options", cut_options()),
      round_trip("experimental options without a line", ExperimentalRaceCutOptions{}),
      round_trip("mark visit", RaceCutMarkVisit{"offset_candidate", kNan, 45.5, -122.25, 2, "turned"}),
      round_trip("race lines", lines),
      round_trip("encode result", encode_result()),
      round_trip("provenance", Kf2V4Provenance{std::string(kKf2V4ProvenanceSchema),
                                               "kf2-v2",
                                               "ab",
                                               4,
                                               std::nullopt,
                                               std::string(kKf2V4ImporterCoreContract),
                                               std::string(kKf2V4NormalizationContract),
                                               {"metadata-rewrite"}}),
      round_trip("offset-mark episode", episode_with_nan()),
      round_trip("leg summary", LegSummary{3, "upwind", 10, 20, 1000.0, std::nullopt, {1.5, 2.5, kNan, 4.0}, {}}),
      round_trip("rounding leg", ManeuverRoundingLeg{-1, "reach", 4, kNan}),
      round_trip("rounding event", rounding),
      round_trip("windward visit", visit),
      round_trip("windward visit without a gate", WindwardVisit{}),
      round_trip("vakaros identity", VakarosRaceIdentity{"e", "2026-01-02", "A", -1, 3}),
      round_trip("unknown metadata entry", UnknownMetadataEntry{7, 2, json::parse(R"([1,"x",null])").value()}),
      round_trip(
          "bearing sources",
          BearingSourceMetadata{
              "BrightwakeBearingSourceMetadata", 1, {{"hdg", "magnetic", "decl"}, {"cog", "true", std::nullopt}}}),
      round_trip("fleet role scope", default_fleet_role_scope()),
      round_trip("segments request", SegmentsWindowRequest{"BrightwakeSegmentsWindowRequest",
                                                           1,
                                                           "sog",
                                                           "max",
                                                           {10, 60.5},
                                                           {"boat", std::nullopt, "asc"},
                                                           default_fleet_role_scope(),
                                                           {{"a", {MetricRowSpan{0, 5}}}},
                                                           "kn",
                                                           "true"}),
  };
  for (const RoundTrip& c : cases) {
    // The assertions live in one shared template, so their line numbers are the same for each
    // record type. The trace adds the case name to a failure and ends with the iteration.
    SCOPED_TRACE(c.name);
    c.run();
  }
}

TEST(RecordRoundTrip, payloads_write_absent_values_as_null_and_keep_key_order) {
  const std::string segments = json::to_compact(segments_window_payload_to_value(segments_payload()));
  EXPECT_NE(segments.find(R"("emptyReason":"")"), std::string::npos);
  EXPECT_NE(segments.find(R"({"durationMs":60000,"segment":null})"), std::string::npos);
  EXPECT_NE(segments.find(R"("boatNumber":null)"), std::string::npos);
  EXPECT_NE(segments.find(R"("boatNumber":-2)"), std::string::npos);
  // Keys come out in alphabetical order, although the initializer gives kind, duration and
  // direction.
  EXPECT_EQ(json::to_compact(segments_window_sort_to_value({"boat", std::nullopt, "asc"})),
            R"({"direction":"asc","durationMs":null,"kind":"boat"})");
  const std::string empty = json::to_compact(segments_window_payload_to_value({}));
  EXPECT_NE(empty.find(R"("rows":[])"), std::string::npos);
  EXPECT_NE(empty.find(R"("diagnostics":[])"), std::string::npos);

  const json::Value xy = xy_window_payload_to_value(xy_payload());
  // Adding or removing a payload member changes this count, so it must be updated together with
  // the record.
  EXPECT_EQ(xy.as_object().size(), 24u);
  EXPECT_EQ(xy.as_object().begin()->key, "availableMetricKeys");
  EXPECT_EQ(std::prev(xy.as_object().end())->key, "yAxis");
  EXPECT_EQ(json::to_compact(*xy.find("series")->as_array()[1].find("stats")), "null");
  // The temporary payload lives until the end of the full expression, so dereferencing its
  // statistics here is valid.
  EXPECT_EQ(json::to_compact(regression_stats_to_value(*xy_payload().series[0].stats)),
            R"({"correlation":null,"intercept":1.5,"sampleCount":50,"slope":null,"xMax":12.0,"xMin":0.0})");
  EXPECT_EQ(json::to_compact(*xy.find("yAxis")->find("ticks")), "[]");
  EXPECT_TRUE(xy_window_payload_to_value({}).find("heatmap")->is_null());

  EXPECT_EQ(json::to_compact(experimental_race_cut_options_to_value({})),
            R"({"finishLine":null,"gapDecisions":[],"laps":null,"leeward":"auto","postFinishSeconds":0.0,)"
            R"("reviewedPlanId":null,"selectedCutIds":[],"windward":"auto"})");
  // Shows the two number forms side by side: the duration 1 is written as 1.0, the row count 0 as
  // plain 0.
  const std::string timing = json::to_compact(calculation_timing_stage_to_value(
      new_calculation_timing_entry("kernel", {}, std::nullopt, 0, 1, "inclusive")));
  EXPECT_EQ(timing, R"({"accounting":"inclusive","durationMs":1.0,"logId":null,"rows":0,"stage":"kernel","values":[]})");
}

// The report's writer nests the policy writer's object; the raw-all threshold keeps all 64 bits.
TEST(RecordRoundTrip, encode_result_nests_the_policy_object) {
  const Kf2V4EncodeReport report = encode_result();
  const std::string policy = json::to_compact(kf2_v4_write_policy_to_value(report.policy));
  EXPECT_NE(json::to_compact(kf2_v4_encode_result_to_value(report)).find("\"policy\":" + policy), std::string::npos);
  // The threshold is 2^64 - 1. A double has 53 bits of precision and would round it to
  // 18446744073709551616, so it has to stay an integer all the way to the text.
  EXPECT_NE(policy.find(R"("minimumBlockBytes":18446744073709551615,"minimumSavingsPercent":100)"), std::string::npos)
      << policy;
}

TEST(RecordRoundTrip, stored_times_written_as_null_read_back_as_nan) {
  const std::string route_point = json::to_compact(race_cut_route_point_to_value({kNan, 1, 2}));
  EXPECT_EQ(route_point, R"({"lat":1.0,"lon":2.0,"ts":null})");
  auto read = json::read_contract_from_text<RaceCutRoutePoint>(route_point);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(std::isnan(read->ts));
  // Whole numbers without a fraction are accepted for floating-point members.
  auto point = json::read_contract_from_text<RaceCutLinePoint>(R"({"lat":12,"lon":-3})");
  ASSERT_TRUE(point.ok());
  // The extra parentheses keep the comma inside the braces from splitting the macro argument.
  EXPECT_EQ(*point, (RaceCutLinePoint{12.0, -3.0}));
  // A missing key and a value of the wrong kind are still refused.
  auto missing = json::read_contract_from_text<RaceCutLinePoint>(R"({"lat":1})");
  // The input is nine characters long, so column 9 is the closing brace, where the object ends
  // without `lon`.
  EXPECT_EQ(missing.error(), "missing field `lon` at line 1 column 9");
  auto text = json::read_contract_from_value<RaceCutLinePoint>(json::parse(R"({"lat":"12","lon":1})").value());
  // Reading from a parsed value gives a message without line and column, unlike reading from text.
  EXPECT_EQ(text.error(), "invalid type: string \"12\", expected f64");
}

TEST(RecordRoundTrip, line_selection_text_form_is_fixed_to_the_byte) {
  // The prefix must survive: the serializer appends to the caller's string and does not replace
  // it.
  std::string out = "prefix:";
  serialize_line_selection_entry({"a1", start_signal(1.5)}, out);
  // Here the members keep a fixed order starting with kind and side, not the alphabetical order of
  // the payload objects.
  EXPECT_EQ(out, R"(prefix:{"observationId":"a1","value":{"kind":"start_signal","side":null,"tsMs":1.5,"lat":null,)"
                 R"("lon":null,"note":"n","sourceMode":"m"}})");
  std::string escaped;
  LineValueSnapshot odd = start_signal(5);
  odd.note = "q\"\\\b\t\n\f\r\x01\xc3\xa9";
  serialize_line_selection_entry({std::nullopt, odd}, escaped);
  EXPECT_EQ(escaped, "{\"observationId\":null,\"value\":{\"kind\":\"start_signal\",\"side\":null,\"tsMs\":5.0,"
                     "\"lat\":null,\"lon\":null,\"note\":\"q\\\"\\\\\\b\\t\\n\\f\\r\\u0001\xc3\xa9\",\"sourceMode\":\"m\"}}");
}

TEST(RecordRoundTrip, finds_a_source_by_its_log_id) {
  const json::Value sources = json::parse(R"([{"logId":7},{"logId":"a","n":1},{"logId":"a","n":2},"a"])").value();
  // A reference into the parsed value, so the pointer compared below points at the very element
  // held by sources.
  const json::Array& list = sources.as_array();
  // The numeric id at index 0 does not match, and of the two entries with id "a" the first one
  // wins.
  EXPECT_EQ(find_source_by_log_id(list, "a"), &list[1]);
  // With no match the search passes the whole list, including the bare string at the end, which is
  // not an object.
  EXPECT_EQ(find_source_by_log_id(list, "b"), nullptr);
  EXPECT_EQ(find_source_by_log_id({}, "a"), nullptr);
}

}  // namespace
}  // namespace bw::core

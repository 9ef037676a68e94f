// The boxplot window: its request checks and percentile order, the request's sort defaults, the
// statistics of each boat and metric (angles on one circular scale), the performance order and
// the warnings and empty reasons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/boxplot/boxplot_window.h"
#include "brightwake/json/record.h"
#include "windows/statistics_window_fixture.h"

namespace bw::core {
namespace {

using testing::define_value;
using testing::load_session;
using testing::name_team;
using testing::value_definition;
using testing::value_log;

// Percentiles, sort, units and scope keep their defaults, so a test spells out only what it
// changes. The keys are passed on as given, since trimming and lower-casing belong to the
// validation.
BoxplotWindowRequest boxplot_request(std::vector<std::string> keys) {
  BoxplotWindowRequest r;
  r.contract_name = "BrightwakeBoxplotWindowRequest";
  r.contract_version = 1;
  r.metric_keys = std::move(keys);
  return r;
}

// The codes keep the order and repeats of the diagnostics, so comparing the lists also checks how
// often and in what order the warnings come.
std::vector<std::string> codes_of(const std::vector<SessionDiagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : diagnostics) out.push_back(d.code);
  return out;
}

// A failed build is recorded with its first message and answered with an empty payload, because
// EXPECT does not end the test and a value must be returned.
BoxplotWindowPayload build_ok(ResidentSession& session, const BoxplotWindowRequest& request) {
  auto payload = build_boxplot_window_payload(session, request);
  EXPECT_TRUE(payload.ok()) << (payload ? "" : payload.error().front().message);
  return payload ? std::move(*payload) : BoxplotWindowPayload{};
}

// Rows stand in performance order, so a test that wants one boat finds it by log id and not by
// index. The result refers into p, which must outlive it.
const BoxplotRow& row_of(const BoxplotWindowPayload& p, const std::string& id) {
  for (const BoxplotRow& row : p.rows) {
    if (row.log_id == id) return row;
  }
  ADD_FAILURE() << "no row " << id;
  return p.rows.front();
}

TEST(BoxplotRequest, every_check_runs_in_table_order) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the edits capture nothing; each works on the
    // request it is handed.
    void (*edit)(BoxplotWindowRequest&);
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"valid", [](BoxplotWindowRequest&) {}, {}},
      {"contract, unit and bearing",
       [](BoxplotWindowRequest& r) {
         r.contract_name = "X";
         r.contract_version = 2;
         r.speed_unit = "mph";
         r.bearing_reference = "grid";
       },
       {"boxplot_window_request_contract_name", "boxplot_window_request_contract_version",
        "boxplot_window_speed_unit", "boxplot_window_bearing_reference"}},
      {"blank keys only", [](BoxplotWindowRequest& r) { r.metric_keys = {" ", ""}; }, {"boxplot_window_metric_keys"}},
      {"25 keys",
       [](BoxplotWindowRequest& r) {
         // One more distinct key than the limit of 24.
         r.metric_keys.clear();
         for (int i = 0; i < 25; ++i) r.metric_keys.push_back("k" + std::to_string(i));
       },
       {"boxplot_window_metric_keys"}},
      {"24 keys and repeats",
       [](BoxplotWindowRequest& r) {
         r.metric_keys.clear();
         for (int i = 0; i < 24; ++i) r.metric_keys.push_back("k" + std::to_string(i));
         // Trimmed and lower-cased, "K0 " repeats k0. The 25 entries are therefore 24 unique keys
         // and pass, so the limit must be counted after the repeats are dropped.
         r.metric_keys.push_back("K0 ");
       },
       {}},
      {"two percentiles not finite, reported once",
       [](BoxplotWindowRequest& r) {
         // Both values break the same rule, and the whole group of percentiles answers with one
         // code.
         r.box_low_pct = NAN;
         r.median_pct = INFINITY;
       },
       {"boxplot_window_percentiles"}},
      {"sort texts are exact",
       [](BoxplotWindowRequest& r) { r.sort = {true, "Each_section", "", "mean", " asc"}; },
       {"boxplot_window_sort_mode", "boxplot_window_sort_statistic", "boxplot_window_sort_direction"}},
  };
  for (const Case& c : cases) {
    // Each case edits a new valid request, so no change carries over to the next. In the last case
    // "Each_section" differs by a capital and " asc" by a blank: unlike metric keys, these texts
    // are not normalized before they are compared.
    BoxplotWindowRequest request = boxplot_request({"sog"});
    c.edit(request);
    EXPECT_EQ(codes_of(validate_boxplot_window_request(request).diagnostics), c.codes) << c.name;
  }
  // An empty list fails the same rule as too many keys, and the message names both ends of the
  // range.
  BoxplotWindowRequest bad_keys = boxplot_request({});
  EXPECT_EQ(validate_boxplot_window_request(bad_keys).diagnostics[0].message,
            "Boxplot metricKeys must contain 1 to 24 unique values");

  // Three spellings of sog collapse into one, and the keys keep the order in which they were first
  // seen.
  BoxplotWindowRequest request = boxplot_request({"SOG", "sog ", "sog", "Heel"});
  request.box_low_pct = 80;
  request.box_high_pct = 20;
  // Out of range and reversed at once: 150 is limited to 100 and -5 to 0, and the pair is then put
  // in ascending order as 0 and 100. The finite but wrong numbers are corrected, not refused.
  request.whisker_low_pct = 150;
  request.whisker_high_pct = -5;
  request.median_pct = 101;
  request.sort.metric_key = " VMG ";
  // The cleaned values are read from the check's result.
  const BoxplotRequestCheck check = validate_boxplot_window_request(request);
  EXPECT_EQ(check.metric_keys, (std::vector<std::string>{"sog", "heel"}));
  EXPECT_EQ(check.sort.metric_key, "vmg");
  EXPECT_EQ(check.box_low_pct, 20);
  EXPECT_EQ(check.box_high_pct, 80);
  EXPECT_EQ(check.whisker_low_pct, 0);
  EXPECT_EQ(check.whisker_high_pct, 100);
  EXPECT_EQ(check.median_pct, 100);
}

TEST(BoxplotRequest, an_absent_sort_orders_by_vmg_a_present_one_by_its_fields) {
  struct Case {
    const char* text;
    BoxplotSortConfiguration sort;
  };
  // Vmg is the default of the request, not of the sort. A sort that is present, even as {} or [],
  // replaces that default whole and brings its own, with an empty metric key. An array fills the
  // sort by position, so [false] sets just its first field, enabled.
  const Case cases[] = {
      {R"({"contractName":"N","contractVersion":1,"metricKeys":["sog"]})", {true, "each_section", "vmg", "median", "desc"}},
      {R"({"contractName":"N","contractVersion":1,"metricKeys":["sog"],"sort":{}})", {true, "each_section", "", "median", "desc"}},
      {R"({"contractName":"N","contractVersion":1,"metricKeys":["sog"],"sort":[]})", {true, "each_section", "", "median", "desc"}},
      {R"({"contractName":"N","contractVersion":1,"metricKeys":["sog"],"sort":[false]})", {false, "each_section", "", "median", "desc"}},
      {R"(["N",1,["sog"]])", {true, "each_section", "vmg", "median", "desc"}},
      // Every position: the keys third, the sort ninth, then scope, speed unit and bearing reference.
      {R"(["N",1,["sog"],25,75,5,95,50,{"mode":"selected_metric"},)"
       R"({"contractName":"BrightwakeFleetRoleScope","contractVersion":1,"revision":3},"kn","magnetic"])",
       {true, "selected_metric", "", "median", "desc"}},
  };
  for (const Case& c : cases) {
    auto read = json::read_contract_from_text<BoxplotWindowRequest>(c.text);
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
    EXPECT_EQ(read->sort, c.sort) << c.text;
    EXPECT_EQ(read->metric_keys, std::vector<std::string>{"sog"}) << c.text;
    // The case that gives every position passes 25 and 95 too, so these checks hold whether the
    // values were read or filled in.
    EXPECT_EQ(read->box_low_pct, 25.0);
    EXPECT_EQ(read->whisker_high_pct, 95.0);
    EXPECT_EQ(read->speed_unit, "kn");
  }
  // A null sort is not an absent one and is refused. An array may stop early, but not before the
  // required keys in third place, and a thirteenth element is too many.
  const char* refused[][2] = {
      {R"({"contractName":"N","contractVersion":1})", "missing field `metricKeys`"},
      {R"({"contractName":"N","contractVersion":1,"metricKeys":["sog"],"sort":null})",
       "invalid type: null, expected struct BoxplotSortConfiguration"},
      {R"(["N",1])", "invalid length 2, expected struct BoxplotWindowRequest with 12 elements"},
      {R"(["N",1,["sog"],25,75,5,95,50,{},{"contractName":"S","contractVersion":1,"revision":0},"kn","true",0])",
       "trailing characters"},
  };
  for (const auto& [text, message] : refused) {
    auto read = json::read_contract_from_text<BoxplotWindowRequest>(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_NE(read.error().find(message), std::string::npos) << read.error();
  }
}

TEST(BoxplotWindow, statistics_per_boat_and_metric) {
  ResidentSession session = load_session({
      testing::session_log("a", 5, {testing::FixtureColumn{"sog", "value", "f64", {1, 2, 3, 4, 5}, {}},
                                    testing::FixtureColumn{"cog", "value", "f64", {350, 355, 5, 10, NAN}, {}}}),
      value_log("b", "sog", {7}),
  });
  define_value(session, value_definition("sog", "kn"));
  define_value(session, value_definition("cog", "deg", true));
  BoxplotWindowRequest request = boxplot_request({"sog", "cog"});
  // Sorting by a direction would switch the ordering off, so the speed is named.
  request.sort.metric_key = "sog";
  request.sort.direction = "asc";
  const BoxplotWindowPayload p = build_ok(session, request);
  EXPECT_EQ(p.empty_reason, "");
  EXPECT_EQ(p.selected_sample_count, 10u);  // 5 speeds + 4 courses of a, 1 speed of b
  EXPECT_EQ(p.visible_log_count, 2u);
  // This counts pairs of log and metric, not metrics: cog is there for a and missing for b alone.
  EXPECT_EQ(p.unavailable_metric_count, 1u);  // b has no cog
  EXPECT_EQ(codes_of(p.diagnostics), std::vector<std::string>{"boxplot_metric_unavailable"});
  EXPECT_EQ(p.diagnostics[0].message, "Metric cog is unavailable for log b");

  // A row's metrics follow the request, so index 0 is sog and 1 is cog.
  const BoxplotStatistic& speed = row_of(p, "a").metrics[0];
  EXPECT_EQ(speed.count, 5u);
  EXPECT_EQ(speed.minimum, 1.0);
  EXPECT_EQ(speed.maximum, 5.0);
  // With five sorted samples a percentile sits at p / 100 * 4: 25 falls on index 1, the value 2,
  // and 75 on index 3, the value 4.
  EXPECT_EQ(speed.box_minimum, 2.0);
  EXPECT_EQ(speed.box_maximum, 4.0);
  EXPECT_EQ(speed.median, 3.0);
  EXPECT_EQ(speed.average, 3.0);
  // The 5th percentile sits at index 0.2, between 1 and 2, and interpolates to 1.2; the 95th sits
  // at 3.8 and gives 4.8.
  EXPECT_NEAR(*speed.whisker_minimum, 1.2, 1e-12);
  EXPECT_NEAR(*speed.whisker_maximum, 4.8, 1e-12);

  // Angles around north: origin 350, unwrapped 350 355 365 370.
  EXPECT_EQ(p.metrics[1].circular_origin_deg, 350.0);
  const BoxplotStatistic& course = row_of(p, "a").metrics[1];
  // The NaN sample is left out and not counted.
  EXPECT_EQ(course.count, 4u);
  EXPECT_EQ(course.minimum, 350.0);
  EXPECT_EQ(course.maximum, 370.0);
  // Halfway between 355 and 365. The result stays on the unwrapped scale as 360 and is not folded
  // back to 0, which would put it outside its own box.
  EXPECT_EQ(course.median, 360.0);
  ASSERT_TRUE(course.average);
  EXPECT_NEAR(*course.average, 360.0, 1e-9);

  const BoxplotStatistic& single = row_of(p, "b").metrics[0];
  // With one sample, every percentile and the average fall on it.
  for (const auto& v : {single.minimum, single.maximum, single.box_minimum, single.box_maximum, single.median,
                        single.whisker_minimum, single.whisker_maximum, single.average}) {
    EXPECT_EQ(v, 7.0);
  }
  // A missing metric keeps its place with an empty statistic, so indices into metrics mean the
  // same in each row.
  EXPECT_EQ(row_of(p, "b").metrics[1], empty_boxplot_statistic("cog", "cog"));
  // Ascending by the median of sog: a (3) before b (7).
  EXPECT_EQ(p.rows[0].log_id, "a");
  EXPECT_EQ(p.metrics[0].ordered_log_ids, (std::vector<std::string>{"a", "b"}));
  // These keys come in alphabetical order, not in the order of the request.
  EXPECT_EQ(p.available_metric_keys, (std::vector<std::string>{"cog", "sog"}));
  const std::string text = json::write_contract_compact(p);
  // Absent values are written as null; the field is not dropped.
  EXPECT_NE(text.find(R"("metricKey":"cog","displayKey":"cog","count":0,"minimum":null,)"), std::string::npos);
}

TEST(BoxplotWindow, orders_sections_and_warns_about_circular_sorting) {
  ResidentSession session = load_session({value_log("a", "vmg", {1, 2}), value_log("b", "vmg", {5, 6}),
                                          value_log("c", "vmg", {5, 6}), value_log("d", "heel", {1})});
  name_team(session, 0, "Zulu");
  // The small b matters: compared by raw characters "bravo" would come after "Zulu", while
  // lower-cased it lies between Alpha and Delta.
  name_team(session, 1, "bravo");
  name_team(session, 2, "Alpha");
  name_team(session, 3, "Delta");
  // No log has this column. The definition alone tells the builder that hdg is circular.
  define_value(session, value_definition("hdg", "deg", true));
  // Without a sort the median of vmg, largest first; equal medians by lower-cased team name;
  // d has no vmg and comes last.
  const BoxplotWindowPayload p = build_ok(session, boxplot_request({"vmg"}));
  EXPECT_EQ(p.sort.metric_key, "vmg");
  std::vector<std::string> order;
  for (const BoxplotRow& row : p.rows) order.push_back(row.log_id);
  // The medians are 5.5 for c and b and 1.5 for a; Alpha before bravo settles the tie.
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a", "d"}));
  EXPECT_EQ(p.metrics[0].ordered_log_ids, order);

  BoxplotWindowRequest asc = boxplot_request({"vmg"});
  asc.sort.direction = "asc";
  order.clear();
  for (const BoxplotRow& row : build_ok(session, asc).rows) order.push_back(row.log_id);
  // Only the medians turn round. The tie is still settled by ascending team name, and d without a
  // value still comes last.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "b", "d"}));

  // A sort metric that is not requested falls back to the first key; a circular one turns the
  // ordering off with one warning, leaving team-name order.
  BoxplotWindowRequest circular = boxplot_request({"hdg", "vmg"});
  circular.sort.metric_key = "twa";
  const BoxplotWindowPayload q = build_ok(session, circular);
  // The payload reports the sort that was applied, not the one requested.
  EXPECT_FALSE(q.sort.enabled);
  EXPECT_EQ(q.sort.metric_key, "hdg");
  ASSERT_FALSE(q.diagnostics.empty());
  EXPECT_EQ(q.diagnostics[0].code, "boxplot_circular_sort_disabled");
  EXPECT_EQ(q.diagnostics[0].message, "Boxplot performance ordering is disabled for circular metric hdg");
  // Alpha, bravo, Delta, Zulu. The vmg metric has to follow this too, although it could be sorted
  // itself.
  EXPECT_EQ(q.metrics[1].ordered_log_ids, (std::vector<std::string>{"c", "b", "d", "a"}));

  // Every visible log lacks every column: value_unavailable; samples outside the selection only:
  // no_selected_samples.
  const BoxplotWindowPayload none = build_ok(session, boxplot_request({"tws"}));
  EXPECT_EQ(none.empty_reason, "value_unavailable");
  // Four logs times one missing metric.
  EXPECT_EQ(none.unavailable_metric_count, 4u);
  // The selection now holds one row of d, which has no vmg, while the logs that have vmg have no
  // selected row.
  testing::commit_rows(session, {{session.log_order[3], 0, 1}});
  EXPECT_EQ(build_ok(session, boxplot_request({"vmg"})).empty_reason, "no_selected_samples");
  BoxplotWindowRequest hidden = boxplot_request({"vmg"});
  // The selection above is still in force, so this also shows that hiding all logs is reported
  // ahead of the empty selection.
  for (const char* id : {"a", "b", "c", "d"}) hidden.fleet_role_scope.assignments.push_back({id, FleetRole::hidden});
  EXPECT_EQ(build_ok(session, hidden).empty_reason, "no_visible_logs");
  ResidentSession empty = load_session({});
  EXPECT_EQ(build_ok(empty, boxplot_request({"vmg"})).empty_reason, "no_open_logs");
}

TEST(BoxplotWindow, an_unconvertible_direction_warns_once_per_log_and_metric_not_per_sample) {
  // Magnetic headings in 1970 (the fixture's times): no declination, so no true bearing.
  std::vector<double> many(1000);
  // Valid headings throughout, so a failed conversion cannot be blamed on the samples.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i % 360);
  ResidentSession session = load_session({testing::session_log(
      "a", many.size(),
      {testing::FixtureColumn{"hdg_mag", "value", "f64", many, {}},
       testing::FixtureColumn{"cog_mag", "value", "f64", many, {}},
       testing::FixtureColumn{"sog", "value", "f64", std::vector<double>(many.size(), 6.0), {}}})});
  for (const char* key : {"hdg_mag", "cog_mag"}) define_value(session, value_definition(key, "deg", true));
  define_value(session, value_definition("sog", "kn"));
  BoxplotWindowRequest request = boxplot_request({"hdg_mag", "cog_mag", "sog"});
  request.sort.metric_key = "sog";
  const BoxplotWindowPayload p = build_ok(session, request);
  std::vector<std::string> unconvertible;
  for (const SessionDiagnostic& d : p.diagnostics) {
    // Other diagnostics may stand beside these, so the list is filtered by code before it is
    // counted.
    if (d.code == "bearing_conversion_unavailable") unconvertible.push_back(d.message);
  }
  // Two columns of 1000 samples give two warnings, in the order of the requested keys.
  ASSERT_EQ(unconvertible.size(), 2u);
  // rfind from position 0 matches at the start only; the rest of the message is left open.
  EXPECT_EQ(unconvertible[0].rfind("a hdg_mag bearing conversion is unavailable", 0), 0u) << unconvertible[0];
  EXPECT_EQ(unconvertible[1].rfind("a cog_mag bearing conversion is unavailable", 0), 0u) << unconvertible[1];
  ASSERT_EQ(p.rows.size(), 1u);
  // Samples that cannot be converted are dropped and do not stay in as magnetic values. The speeds
  // of the same rows are still counted.
  EXPECT_EQ(p.rows[0].metrics[0].count, 0u);
  EXPECT_EQ(p.rows[0].metrics[2].count, 1000u);
}

TEST(BoxplotWindow, cancelling_directions_have_no_average) {
  // Opposite directions of equal weight add up to a vector of no length, which points nowhere.
  ResidentSession session = load_session({value_log("a", "cog", {0, 180})});
  define_value(session, value_definition("cog", "deg", true));
  BoxplotWindowRequest request = boxplot_request({"cog"});
  const BoxplotWindowPayload p = build_ok(session, request);
  const BoxplotStatistic& s = p.rows[0].metrics[0];
  EXPECT_EQ(s.count, 2u);
  // Only the average is missing; both samples still count.
  EXPECT_FALSE(s.average);
  // Without a sort of its own the request asks for vmg, which is not among the keys, so the sort
  // falls back to the circular cog and adds the first warning.
  ASSERT_EQ(codes_of(p.diagnostics),
            (std::vector<std::string>{"boxplot_circular_sort_disabled", "boxplot_circular_average_undefined"}));
  EXPECT_EQ(p.diagnostics[1].message, "Circular average for cog is undefined for log a");
  EXPECT_EQ(p.diagnostics[1].query_id, "a");
}

}  // namespace
}  // namespace bw::core

// The analysis control intent: its checks, the wind of the run, the steps it runs and labels, the
// selection step's time view, and a whole run over a generated course.
#include <gtest/gtest.h>

#include <cmath>

#include "../wind/generated_track_session.h"
#include "brightwake/core/legs/leg_calculation.h"
#include "brightwake/core/selection/analysis_control_intent.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/json/reader.h"
#include "selection_test_support.h"

namespace bw::core {
namespace {

using testing::codes_of;
using testing::json_of;
using testing::session_log;
using testing::value_column;

// The blanks around the reason are there to be trimmed: a run reports it as "run". wind_deg keeps
// its initial value, so tests that compare a wind set their own.
AnalysisControlIntent base_intent() {
  AnalysisControlIntent i;
  i.contract_name = "BrightwakeAnalysisControlIntent";
  i.contract_version = 1;
  i.reason = " run ";
  return i;
}

// windDeg has no default: the object without it is refused, though it names the contract and a
// reason. In the array form it is the sixth value, and the array may stop there. The contract name
// isn't checked while reading, since "n" is read too.
TEST(AnalysisControlIntent, reads_the_object_and_array_forms) {
  auto object = json::read_contract_from_text<AnalysisControlIntent>(
      R"({"contractName":"BrightwakeAnalysisControlIntent","contractVersion":1,"reason":"r","windDeg":10,"applySwd":true})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_FALSE(object->commit_wind);
  EXPECT_FALSE(object->filters);
  EXPECT_TRUE(object->leg_type_labels.empty());
  auto array = json::read_contract_from_text<AnalysisControlIntent>(
      R"(["BrightwakeAnalysisControlIntent",1,"swd:fill",null,null,10])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->wind_deg, 10.0);
  EXPECT_FALSE(array->from_ts_ms);
  EXPECT_FALSE(json::read_contract_from_text<AnalysisControlIntent>(
                   R"({"contractName":"BrightwakeAnalysisControlIntent","contractVersion":1,"reason":"r"})")
                   .ok());
  auto scope = json::read_contract_from_text<AnalysisControlIntent>(
      R"({"contractName":"n","contractVersion":1,"reason":"r","windDeg":1,"autoDerivedScope":"wind_dependent"})");
  ASSERT_TRUE(scope.ok()) << scope.error();
  EXPECT_EQ(scope->auto_derived_scope, AutoDerivedScope::wind_dependent);
}

// The checks don't stop at the first fault: this intent gets nine codes, and the indexes used for
// the messages rely on their order. A `from` bound without a `to` makes the time range fail, and a
// detached intent may not ask for the cross-log step.
TEST(AnalysisControlIntent, refuses_with_every_failing_check_in_order) {
  ResidentSession empty;
  AnalysisControlIntent i = base_intent();
  i.detached = true;
  i.recompute_cross_log = true;
  i.reason = "  ";
  i.wind_deg = INFINITY;
  i.from_ts_ms = 1000;
  i.focus_log_id = "ghost";
  AnalysisLegCalculationOptions legs;
  legs.offset_leg_mode = "offsets";
  legs.mark_search_window_ms = 14999;
  legs.min_leg_dist_m = -1;
  i.leg_calculation = legs;
  auto refused = apply_analysis_control_intent(empty, i);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(codes_of(refused.error()),
            (std::vector<std::string>{"analysis_control_detached", "analysis_control_reason", "analysis_control_wind",
                                      "analysis_control_time_range", "analysis_control_no_open_logs",
                                      "analysis_control_focus_log", "analysis_control_leg_min_distance",
                                      "analysis_control_offset_mode", "analysis_control_mark_search_window"}));
  EXPECT_EQ(refused.error().back().message, "Mark search window must be between 15000 and 3600000");
  EXPECT_EQ(refused.error()[7].message, "Windward arrangement must be auto, offset, single, or gate");

  // With one log open and the options in order, the leg calculation in a detached intent is the
  // remaining fault, and clearing `detached` removes it. " Single " shows that the mode is trimmed
  // and compared without case; 15000 is the smallest window accepted, 14999 having failed above.
  ResidentSession session = testing::load_session({session_log("a", 10)});
  AnalysisControlIntent ok = base_intent();
  ok.detached = true;
  ok.use_stored_wind = true;
  ok.leg_calculation = AnalysisLegCalculationOptions{};
  ok.leg_calculation->offset_leg_mode = " Single ";
  ok.leg_calculation->mark_search_window_ms = 15000;
  EXPECT_EQ(codes_of(check_analysis_control_intent(session, ok)), std::vector<std::string>{"analysis_control_detached"});
  ok.detached = false;
  EXPECT_TRUE(check_analysis_control_intent(session, ok).empty());
}

// A negative remainder gets a full turn added, so -30 gives 330. The delicate case is -1e-15: 360
// - 1e-15 rounds to 360.0, because doubles just below 360 lie about 6e-14 apart, so the sum has to
// be brought back to 0 to stay below a full turn.
TEST(AnalysisControlIntent, the_wind_is_reduced_into_a_turn_and_never_reaches_360) {
  ResidentSession session = testing::load_session({session_log("a", 10), session_log("b", 10), session_log("c", 10)});
  const struct {
    double wind;
    double expected;
  } cases[] = {{370, 10}, {-30, 330}, {720, 0}, {-1e-15, 0}, {359.5, 359.5}};
  AnalysisControlIntent i = base_intent();
  for (const auto& c : cases) {
    i.wind_deg = c.wind;
    const double resolved = resolve_analysis_control_wind(session, i);
    EXPECT_EQ(resolved, c.expected) << c.wind;
  }
  // The remainder of -0 is -0: kept, so the wind estimate's cache tells it from +0.
  i.wind_deg = -0.0;
  EXPECT_TRUE(std::signbit(resolve_analysis_control_wind(session, i)));
  // The second and the third log hold different stored winds. The third's is taken and reduced as
  // well, from -20 to 340, and the intent's own wind_deg plays no part.
  session.mutable_log_for_handle(session.log_order[1])->metadata.header_twd = 100;
  session.mutable_log_for_handle(session.log_order[2])->metadata.header_twd = -20;
  i.use_stored_wind = true;
  EXPECT_EQ(resolve_analysis_control_wind(session, i), 340);
}

// The whole trimmed text has to read "all", so "all legs" stays a choice of its own. A kept text
// loses its outer blanks but not its capitals.
TEST(AnalysisControlIntent, choice_gives_all_for_blank_or_all_and_trims_the_rest) {
  const std::pair<const char*, const char*> cases[] = {
      {"  ALL ", "all"},       {"", "all"},  {" \t\n", "all"},      {"aLl", "all"},
      {" Race 2 ", "Race 2"}, {"3", "3"}, {"all legs", "all legs"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(selection_choice_or_all(text), expected) << text;
}

// A missing advanced filter is a JSON null and is written out as such, not left away. The argument
// becomes the focus log.
TEST(AnalysisControlIntent, default_filters_hold_no_advanced_filter) {
  const SelectionFilters f = default_selection_filters("boat");
  const std::string written = json::write_contract_compact(f);
  EXPECT_TRUE(f.advanced.is_null()) << written;
  EXPECT_NE(written.find(R"("focusLogId":"boat","advanced":null,)"), std::string::npos) << written;
}

// Without optional steps a run still projects the session and commits the selection, raising its
// revision by one. The bounds come in reversed and are swapped: 5000 and 2000 select the rows at
// 2000, 3000, 4000 and 5000 ms, four in all, since both ends count.
TEST(AnalysisControlIntent, a_run_without_steps_commits_the_selection_and_profiles_nine_stages) {
  ResidentSession session = testing::load_session({session_log("a", 10)});
  const std::uint64_t revision = session.revisions.selection_revision;
  AnalysisControlIntent i = base_intent();
  i.wind_deg = -90;
  i.from_ts_ms = 5000;
  i.to_ts_ms = 2000;
  auto run = apply_analysis_control_intent(session, i);
  ASSERT_TRUE(run.ok()) << run.error().front().message;
  EXPECT_EQ(run->reason, "run");
  EXPECT_EQ(run->wind_deg, 270);
  EXPECT_EQ(run->operations, (std::vector<std::string>{"session:project", "selection:commit"}));
  EXPECT_EQ(run->selection.time_range.key, "2000.000:5000.000");
  EXPECT_EQ(run->selection.selected_count, 4u);
  EXPECT_EQ(run->revisions.selection_revision, revision + 1);
  ASSERT_EQ(run->selection.diagnostics.size(), 1u);
  const SelectionResultDiagnostic& profile = run->selection.diagnostics[0];
  EXPECT_EQ(profile.code, "wind_calculation_profile");
  EXPECT_EQ(profile.log_id, "");
  // The diagnostic's message is itself a JSON text. It lists all nine stages, the skipped ones
  // included, and the selection is the one that counts as a step here.
  const json::Value timing = json_of(profile.message);
  std::vector<std::string> stages;
  for (const json::Value& s : timing.find("stages")->as_array()) {
    stages.push_back(s.find("stage")->as_string() + ":" + s.find("accounting")->as_string());
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"projection:skipped", "wind_base:skipped", "legs:skipped",
                                              "cross_log:skipped", "maneuvers:skipped", "auto_derived:skipped",
                                              "selection:step", "swd_recommendation:skipped", "swd_fill:skipped"}));
  const std::string written = json::write_contract_compact(*run);
  // Series that weren't asked for are written as null, while an absent windResult is left out
  // altogether.
  EXPECT_NE(written.find(R"("swdSeries":null,"swdSeriesStats":null,"swdSeriesDiagnostics":null})"), std::string::npos);
  EXPECT_EQ(written.find("windResult"), std::string::npos);
}

TEST(AnalysisControlIntent, the_time_range_key_prints_each_bound_in_fixed_point_with_three_decimals) {
  // Exact binary ties go to the even digit and -0 keeps its sign, as "%.3f" prints them.
  struct Case {
    double from, to;
    const char* key;
  };
  // 1000.0625 lies midway between 1000.062 and 1000.063 and goes down to the even 2; 3.4375 goes
  // up to 3.438, as 8 is the even digit there. The last pair comes in reversed and is swapped. Its
  // fraction survives because doubles near 1.75e12 still lie about 0.0002 apart.
  const Case cases[] = {
      {1000.0625, 2000, "1000.062:2000.000"},
      {-0.0, 2.0005, "-0.000:2.001"},  // 2.0005 lies above the half in binary
      {3.4375, 5000, "3.438:5000.000"},
      {1750507200000.5625, 1750507200000.0, "1750507200000.000:1750507200000.562"},
  };
  ResidentSession session = testing::load_session({session_log("a", 10)});
  for (const Case& c : cases) {
    AnalysisControlIntent i = base_intent();
    i.from_ts_ms = c.from;
    i.to_ts_ms = c.to;
    auto run = apply_analysis_control_intent(session, i);
    ASSERT_TRUE(run.ok()) << run.error().front().message;
    EXPECT_EQ(run->selection.time_range.key, c.key) << c.from << " " << c.to;
  }
}

TEST(AnalysisControlIntent, the_cross_log_step_stores_the_comparison_or_ends_the_run) {
  // The derived column rises by 10 a row: 0 to 50 with offset 0 and -5 to 45 with offset -5, so
  // the second log trails by a steady 5.
  const auto boat = [](const char* id, double offset) {
    std::vector<double> upd;
    for (int i = 0; i < 6; ++i) upd.push_back(10.0 * i + offset);
    return session_log(id, 6, {{"updistabs", "derived", "f32", std::move(upd), {}}});
  };
  AnalysisControlIntent i = base_intent();
  i.recompute_cross_log = true;
  ResidentSession session = testing::load_session({boat("a", 0), boat("b", -5)});
  // The loaded logs have the handles 1 and 2. With race type "None" on both, the comparison takes
  // its non_race form, as the operation's label shows.
  for (const std::uint64_t handle : {1, 2}) session.mutable_log_for_handle(handle)->metadata.race_type = "None";
  auto run = apply_analysis_control_intent(session, i);
  ASSERT_TRUE(run.ok()) << run.error().front().message;
  EXPECT_EQ(run->operations.front(), "cross-log:non_race");
  // The comparison is stored in the session, as a derived column of the second log, and not just
  // reported in the answer.
  EXPECT_NE(find_column(*session.log_for_handle(2), ColumnKind::derived, "dtl"), nullptr);

  // Here the second log has no updistabs column. The failed step ends the run with its own error,
  // so no selection comes back without the comparison that was asked for.
  ResidentSession missing = testing::load_session({boat("a", 0), session_log("b", 6)});
  auto refused = apply_analysis_control_intent(missing, i);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().front().code, "cross_log_source_missing");
}

TEST(AnalysisControlIntent, the_legs_step_sends_the_sessions_shared_day_setting) {
  // The last leg request's choice is the session's setting; dropping the leg cache keeps it.
  ResidentSession session = testing::load_session({session_log("a", 40), session_log("b", 40)});
  AnalysisControlIntent wind = base_intent();
  wind.commit_wind = true;
  ASSERT_TRUE(apply_analysis_control_intent(session, wind).ok());
  AnalysisControlIntent i = base_intent();
  i.leg_calculation = AnalysisLegCalculationOptions{};
  // Asking for true and then false shows that the setting can be switched off again, and isn't
  // merely kept once it has been on.
  for (const bool shared : {true, false}) {
    LegCalculationRequest asked;
    asked.contract_name = std::string(kLegCalculationRequestContractName);
    asked.contract_version = kLegCalculationRequestContractVersion;
    asked.reason = "legs";
    asked.log_handles = session.log_order;
    asked.shared_day_legs = shared;
    auto calculated = calculate_legs(session, asked);
    ASSERT_TRUE(calculated.ok()) << calculated.error().front().message;
    // Without this reset the run could answer from the legs just calculated. With the cache
    // dropped, it has to calculate them from the setting the session kept.
    reset_leg_cache(session);
    for (int twice = 0; twice < 2; ++twice) {
      auto run = apply_analysis_control_intent(session, i);
      ASSERT_TRUE(run.ok()) << run.error().front().message;
      ASSERT_TRUE(run->leg_calculation_result);
      // The result carries the setting when it is on and leaves it out when it is off, so
      // has_value is compared with `shared`.
      EXPECT_EQ(run->leg_calculation_result->shared_day_legs.has_value(), shared) << shared << " run " << twice;
    }
  }
}

TEST(AnalysisControlIntent, detached_reads_leave_the_selection_and_fit_a_chosen_leg) {
  // Leg 2 spans rows 3 to 6 in log a and rows 1 to 8 in log b; leg 1 is longer in a.
  const auto legs = [](std::vector<double> v) { return value_column("leg", std::move(v)); };
  ResidentSession session = testing::load_session(
      {session_log("a", 10, {legs({1, 1, 1, 2, 2, 2, 2, 3, 3, 3})}), session_log("b", 10, {legs({1, 2, 2, 2, 2, 2, 2, 2, 2, 3})})});
  const std::uint64_t revision = session.revisions.selection_revision;
  AnalysisControlIntent i = base_intent();
  // A detached run works out the selection and reports it as changed, but leaves the revision
  // alone and commits nothing. Its label is "selection:evaluate" in place of "selection:commit".
  i.detached = true;
  i.use_stored_wind = true;
  auto evaluated = apply_analysis_control_intent(session, i);
  ASSERT_TRUE(evaluated.ok()) << evaluated.error().front().message;
  EXPECT_EQ(evaluated->operations, (std::vector<std::string>{"session:project", "selection:evaluate"}));
  EXPECT_TRUE(evaluated->selection.changed);
  EXPECT_EQ(session.revisions.selection_revision, revision);
  EXPECT_FALSE(has_committed_selection(session));

  i.detached = false;
  i.use_stored_wind = false;
  // Going from "all" to leg 2 asks the view to fit that leg. The bounds reach from its earliest
  // start to its latest end over both logs: with a row every 1000 ms, rows 3 to 6 in one and 1 to
  // 8 in the other give 1000 to 8000. The same bounds become the selection's time range.
  i.previous_selected_leg = "all";
  i.recommend_swd = true;
  i.filters = default_selection_filters("");
  i.filters->selected_leg = "2";
  auto fitted = apply_analysis_control_intent(session, i);
  ASSERT_TRUE(fitted.ok()) << fitted.error().front().message;
  ASSERT_TRUE(fitted->time_view_directive);
  EXPECT_EQ(*fitted->time_view_directive, (TimeViewDirective{"fit_leg", 1000.0, 8000.0}));
  EXPECT_EQ(fitted->operations,
            (std::vector<std::string>{"session:project", "time-view:fit_leg", "selection:commit"}));
  EXPECT_EQ(fitted->selection.time_range.key, "1000.000:8000.000");
  // recommend_swd is set, yet this run gives neither a recommendation nor a label for that step.
  // An empty recommendation doesn't make the run fail.
  EXPECT_FALSE(fitted->swd_recommendation);

  // Trimmed and read without case, this is the choice of all legs. The view goes back to the full
  // range, and the directive carries no bounds.
  i.filters->selected_leg = " ALL ";
  auto restored = apply_analysis_control_intent(session, i);
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(*restored->time_view_directive, (TimeViewDirective{"restore_full_preserving_selection", {}, {}}));
}

// A generated course: the wind, legs and maneuvers of one intent, then the selections of the
// upwind legs and of the tack windows checked against what the generator sailed.
TEST(AnalysisControlIntent, selections_over_a_generated_course_follow_its_legs_and_tacks) {
  const auto track = testing::generate_track(0.5, 1);
  // The track comes from an outside script, so a machine that can't run it skips the test and
  // doesn't fail it.
  if (!track) GTEST_SKIP() << "python3 or the log generator is not available";
  const std::size_t n = track->ts.size();
  ResidentSession session = testing::generated_track_session(*track);
  const std::uint64_t handle = session.log_order.front();

  // The intent asks for the wind and the legs, and the maneuvers are detected along with them. The
  // later runs ask for none of these steps and select from what this one stored in the session.
  AnalysisControlIntent i = base_intent();
  i.wind_deg = testing::kGeneratorWindDeg;
  i.commit_wind = true;
  i.leg_calculation = AnalysisLegCalculationOptions{};
  i.leg_calculation->offset_leg_mode = "single";
  auto analysed = apply_analysis_control_intent(session, i);
  ASSERT_TRUE(analysed.ok()) << analysed.error().front().message;
  EXPECT_EQ(analysed->operations, (std::vector<std::string>{"wind:commit", "legs:calculate", "maneuvers:detect",
                                                            "session:project", "selection:commit"}));
  EXPECT_TRUE(analysed->wind_committed);
  EXPECT_EQ(analysed->selection.selected_count, n);

  // The generator's legs are equally long in time and alternate, upwind first. The seconds since
  // the start divided by the leg's duration and cut to a whole number give the leg, counted from
  // 0: even ones are upwind.
  const auto generator_upwind = [&](std::uint64_t row) {
    return static_cast<long>((track->ts[row] - track->ts[0]) / 1000.0 / testing::kGeneratorLegSeconds) % 2 == 0;
  };
  i = base_intent();
  i.wind_deg = testing::kGeneratorWindDeg;
  i.filters = default_selection_filters("");
  i.filters->advanced = json_of(R"({"legs":"upwind"})");
  auto upwind = apply_analysis_control_intent(session, i);
  ASSERT_TRUE(upwind.ok()) << upwind.error().front().message;
  // Two measures guard each other: 97 % of the selected rows have to lie on the generator's upwind
  // legs, and the selection has to reach 95 % of the size of those legs. The first alone would
  // pass a tiny selection, the second alone the whole course.
  std::uint64_t selected = 0, agree = 0;
  for (const SelectionInterval& in : upwind->selection.intervals_by_log.at(0).intervals) {
    for (std::uint64_t r = in.start_index; r < in.end_index_exclusive; ++r) {
      ++selected;
      agree += generator_upwind(r) ? 1 : 0;
    }
  }
  std::uint64_t upwind_rows = 0;
  for (std::uint64_t r = 0; r < n; ++r) upwind_rows += generator_upwind(r) ? 1 : 0;
  // Leg boundaries are detected within seconds of the generator's.
  EXPECT_GE(static_cast<double>(agree), 0.97 * static_cast<double>(selected));
  EXPECT_GE(static_cast<double>(selected), 0.95 * static_cast<double>(upwind_rows));

  std::size_t tacks = 0;
  const ResidentLog& done = *session.log_for_handle(handle);
  ASSERT_TRUE(done.maneuver_data);
  for (const json::Value& e : done.maneuver_data->find("events")->as_array()) {
    const json::Value* type = e.find("type");
    tacks += type != nullptr && type->is_string() && type->as_string() == "tack" ? 1 : 0;
  }
  // Without a tack the comparison of counts below would prove nothing about the windows.
  ASSERT_GT(tacks, 0u);
  // Both filters apply at once. The number of intervals has to equal the number of tacks, so no
  // window may merge with its neighbour or drop out at a leg's end.
  i.filters->advanced = json_of(R"({"maneuvers":"only","legs":"upwind"})");
  auto tack_windows = apply_analysis_control_intent(session, i);
  ASSERT_TRUE(tack_windows.ok()) << tack_windows.error().front().message;
  EXPECT_EQ(tack_windows->selection.intervals_by_log.at(0).intervals.size(), tacks);
  EXPECT_EQ(committed_selection_identity(session), tack_windows->selection.selected_key + "|intervals_only");

  // The suggested wind direction of the whole course, read detached, lies near the generator's wind.
  AnalysisControlIntent suggest = base_intent();
  suggest.wind_deg = 200;
  // Detached, so the tack windows stay the committed selection that the aggregate below refers to.
  // The series comes back in the answer, and its step adds no label to the operations.
  suggest.detached = true;
  suggest.recommend_swd = true;
  suggest.fill_swd_settings = SwdSeriesSettings{};
  auto suggested = apply_analysis_control_intent(session, suggest);
  ASSERT_TRUE(suggested.ok()) << suggested.error().front().message;
  EXPECT_EQ(suggested->operations,
            (std::vector<std::string>{"session:project", "selection:evaluate", "swd:recommend"}));
  ASSERT_TRUE(suggested->swd_recommendation && suggested->swd_recommendation->swd_deg);
  EXPECT_NEAR(*suggested->swd_recommendation->swd_deg, testing::kGeneratorWindDeg, 5);
  ASSERT_TRUE(suggested->swd_series);
  EXPECT_FALSE(suggested->swd_series->empty());

  // An aggregate over the committed selection is current and reads only the tack windows' rows.
  MetricAggregateBatchRequest aggregate;
  aggregate.contract_name = "BrightwakeMetricAggregateBatchRequest";
  aggregate.contract_version = 1;
  aggregate.queries.push_back({"q", handle, "sog", std::nullopt, {}, MetricAggregateMode::median, std::nullopt, false});
  // The selection names the state it belongs to: its key, the session's revisions, and the log's
  // identity, derived revision and length. These are taken from the session as it stands after the
  // last run, not from an earlier copy.
  aggregate.selection = MetricAggregateSelection{tack_windows->selection.selected_key, session.revisions,
                                                 {{"generated", handle, done.resident_identity,
                                                   done.revisions.derived_revision, done.length}}};
  auto over_tacks = aggregate_metrics(session, aggregate);
  ASSERT_TRUE(over_tacks.ok()) << over_tacks.error().front().message;
  ASSERT_TRUE(over_tacks->results.at(0).value.has_value());
  // Speed dips through a tack, so the median over the tack windows lies below the upwind median.
  aggregate.queries[0].spans = {{0, n}};
  aggregate.selection.reset();
  auto whole = aggregate_metrics(session, aggregate);
  ASSERT_TRUE(whole.ok());
  EXPECT_LT(*over_tacks->results.at(0).value, *whole->results.at(0).value);
}

}  // namespace
}  // namespace bw::core

// Race cut planning: crossings of lines and levels, finish gaps, and plans over a session's logs.
#include "brightwake/core/race_cut/race_cut_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "brightwake/core/race_cut/finish_gap_estimate.h"
#include "brightwake/core/race_cut/race_cut_crossings.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

constexpr double kPlanT0 = 1'700'000'000'000;
constexpr double kPlanNaN = std::numeric_limits<double>::quiet_NaN();
// An east-west finish line at 50.01 N, 140 m long; boats sail north through it.
const RaceCutLine kFinish{{50.01, -1.001}, {50.01, -0.999}};

TEST(RaceCutCrossings, finds_line_and_level_crossings_with_their_direction) {
  const std::vector<double> ts{0, 1000, 2000, 3000};
  const std::vector<double> lat{50.0099, 50.0101, 50.0101, 50.0099};
  const std::vector<double> lon(4, -1.0);
  const auto crossings = find_line_crossings(ts, lat, lon, kFinish, "segment_plus_extension");
  ASSERT_EQ(crossings.size(), 2u);
  EXPECT_NEAR(crossings[0].ts, 500, 1e-6);
  EXPECT_EQ(crossings[0].index, 1u);
  // Left of the direction from starboard (east) to port (west) is south: sailing north leaves it.
  EXPECT_EQ(crossings[0].direction, -1);
  EXPECT_EQ(crossings[1].direction, 1);

  // Beyond the port end: kept on the extension, dropped on the segment only.
  const std::vector<double> beyond(4, -1.0015);
  EXPECT_EQ(find_line_crossings(ts, lat, beyond, kFinish, "segment_plus_extension").size(), 2u);
  EXPECT_TRUE(find_line_crossings(ts, lat, beyond, kFinish, "segment_only").empty());
  // Unusable lines and equal timestamps never cross.
  EXPECT_TRUE(find_line_crossings(ts, lat, lon, {{50.01, -1}, {50.01, -1}}, "segment_only").empty());
  EXPECT_TRUE(find_line_crossings(ts, lat, lon, {{0, 0}, {50.01, -1}}, "segment_only").empty());
  EXPECT_TRUE(find_line_crossings(std::vector<double>{0, 0}, lat, lon, kFinish, "segment_only").empty());

  // A sample exactly on the level gives two crossings at its time: arrival and departure.
  const auto level = find_level_crossings(std::vector<double>{0, 1000, 2000}, std::vector<double>{1, 5, 7}, 5);
  ASSERT_EQ(level.size(), 2u);
  EXPECT_EQ(level[0].ts, 1000);
  EXPECT_EQ(level[1].ts, 1000);
}

TEST(RaceCutCrossings, measure_the_same_south_of_the_equator_as_north_of_it) {
  // A degree of longitude at 36.78 S is as long as at 36.78 N (about 89,261 m).
  EXPECT_NEAR(local_plane_distance_m(-36.78, 174.7, -36.78, 175.7), 89'261, 1);
  EXPECT_EQ(local_plane_distance_m(-36.78, 174.7, -36.78, 175.7), local_plane_distance_m(36.78, 174.7, 36.78, 175.7));
  // A slanted line and a slanted track, and their mirror image across the equator: the crossing
  // falls at the same time and the same place along the line (the mirror turns its direction).
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    const RaceCutLine line{{sign * 36.780, 174.700}, {sign * 36.781, 174.702}};
    const std::vector<double> ts{0, 1000};
    const std::vector<double> lat{sign * 36.7808, sign * 36.7802};
    const std::vector<double> lon{174.7005, 174.7015};
    const auto crossings = find_line_crossings(ts, lat, lon, line, "segment_only");
    ASSERT_EQ(crossings.size(), 1u);
    const RaceCutLine north{{36.780, 174.700}, {36.781, 174.702}};
    const auto reference =
        find_line_crossings(ts, std::vector<double>{36.7808, 36.7802}, lon, north, "segment_only");
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_EQ(crossings[0].ts, reference[0].ts);
    EXPECT_EQ(crossings[0].direction, sign * reference[0].direction);
    EXPECT_EQ(line_segment_parameter(lat[1], lon[1], line), line_segment_parameter(36.7802, lon[1], north));
  }
}

TEST(RaceCutCrossings, chooses_by_mode_and_direction) {
  const std::vector<RaceCutCrossing> crossings = {{5000, 1, 1}, {15000, 2, -1}};
  const struct {
    const char* mode;
    const char* direction;
    std::optional<double> ts;
  } cases[] = {
      {"nearest", "any", 5000},  // equally far: the earlier
      {"next", "any", 15000},   {"previous", "any", 5000},  {"nearest", "opposite", 15000},
      {"previous", "opposite", std::nullopt},                {"Nearest", "starting", 5000},
  };
  for (const auto& c : cases) {
    const auto chosen = choose_crossing(crossings, 10000, c.mode, c.direction);
    EXPECT_EQ(chosen ? std::optional<double>(chosen->ts) : std::nullopt, c.ts) << c.mode << " " << c.direction;
  }
  EXPECT_EQ(choose_crossing_by_reference(crossings, 10000, "nearest", "same_reference", -1)->ts, 15000);
  EXPECT_EQ(choose_crossing_by_reference(crossings, 10000, "nearest", "same_reference", 0)->ts, 5000);

  const std::vector<double> ts{0, 1000, 2000}, flat{3, 3, 4};
  EXPECT_EQ(reference_direction_at(ts, flat, 2000), 1);  // the step ending at the last sample
  EXPECT_FALSE(reference_direction_at(ts, flat, 0));     // first step flat
  EXPECT_EQ(reference_target_updist(ts, flat, 99'999), 4);
}

TEST(RaceCutFinishGap, describes_holes_longer_than_ten_seconds) {
  // Steady northward sailing at one sample a second, then a hole, then the same course.
  const auto track = [](double hole_ms) {
    std::vector<double> ts{0, 1000, 2000, 2000 + hole_ms, 3000 + hole_ms, 4000 + hole_ms};
    std::vector<double> lat;
    for (double t : ts) lat.push_back(50 + t * 1e-8);
    return std::pair{ts, lat};
  };
  const std::vector<double> lon(6, -1.0);
  auto [ts, lat] = track(10'000);
  EXPECT_FALSE(estimate_finish_gap("log", ts, lat, lon, 3, 5000, {}));  // exactly 10 s is no gap
  std::tie(ts, lat) = track(30'000);
  auto gap = estimate_finish_gap("log", ts, lat, lon, 3, 12'000, {});
  ASSERT_TRUE(gap);
  EXPECT_TRUE(gap->requires_decision);
  EXPECT_EQ(gap->recommendation, "interpolated");
  EXPECT_EQ(gap->route.size(), 6u);
  EXPECT_NEAR(gap->estimated_point.lat, 50 + 12'000 * 1e-8, 1e-12);
  EXPECT_TRUE(gap->key.starts_with("log:409f400000000000:"));  // 2000.0's bits
  EXPECT_FALSE(estimate_finish_gap("log", ts, lat, lon, 3, 2000, {}));  // on a recorded sample
  const std::vector<RaceCutGapDecision> decisions = {{gap->key, "sideways"}, {gap->key, "last_point"}, {gap->key, "next_point"}};
  auto decided = estimate_finish_gap("log", ts, lat, lon, 3, 12'000, decisions);
  ASSERT_TRUE(decided);
  EXPECT_EQ(decided->choice, "last_point");
  EXPECT_FALSE(decided->requires_decision);
  // The estimated point is before + (after - before)·(h - t_b) / (t_a - t_b) in that order, to the bit.
  const std::vector<double> near_zero_ts{1700000158987.0, 1700000203275.0};
  const auto near_zero = estimate_finish_gap("log", near_zero_ts, std::vector<double>{0.0007220442168506447, 0.0001858882276039879},
                                             std::vector<double>{-0.00022478282877609916, 0.0003514348810200116}, 1,
                                             1700000184542.7412, {});
  ASSERT_TRUE(near_zero);
  EXPECT_EQ(near_zero->estimated_point.lat, 0.0004126632624187049);  // not 0.00041266326241870484
  // Between the first two samples there is no full step before the gap: no recommendation.
  EXPECT_FALSE(estimate_finish_gap("log", std::vector<double>{0, 30'000, 31'000}, std::vector<double>{50, 50.0003, 50.00031},
                                   std::vector<double>(3, -1.0), 1, 100, {})
                   ->recommendation);
}

ResidentColumn column(std::string key, ColumnKind kind, std::vector<double> values) {
  ResidentColumn c;
  c.key = std::move(key);
  c.kind = kind;
  c.row_count = c.sample_count = values.size();
  c.values = make_typed_buffer(std::move(values));
  return c;
}

// A boat sailing north at one sample a second from 50.0 N, crossing the finish line after `cross_s`
// seconds; `hole` removes the samples of that many seconds just before the crossing.
ResidentLog plan_boat(std::uint64_t handle, std::string team, double cross_s, int hole = 0) {
  ResidentLog log;
  log.handle = handle;
  log.log_id = "log-" + std::to_string(handle);
  log.metadata.team_name = std::move(team);
  std::vector<double> ts, lat, lon, updist;
  for (int s = 0; s <= 1200; ++s) {
    if (hole > 0 && s > cross_s - hole && s < cross_s + 1) continue;
    ts.push_back(kPlanT0 + s * 1000.0);
    lat.push_back(50.0 + 0.01 * s / cross_s);
    lon.push_back(-1.0);
    updist.push_back(1000.0 * s / cross_s);
  }
  log.length = ts.size();
  log.columns.push_back(column("ts", ColumnKind::core, ts));
  log.columns.push_back(column("lat", ColumnKind::core, lat));
  log.columns.push_back(column("lon", ColumnKind::core, lon));
  log.columns.push_back(column("updistabs", ColumnKind::derived, updist));
  rebuild_column_index(log);
  return log;
}

RaceCutPlanRequest plan_request(std::string finish_method) {
  RaceCutPlanRequest r;
  r.contract_name = "BrightwakeRaceCutPlanRequest";
  r.contract_version = 1;
  r.slider_start_ts = kPlanT0 + 200'000;
  r.slider_end_ts = kPlanT0 + 700'000;
  r.finish_method = std::move(finish_method);
  r.finish_line = kFinish;
  r.reason = " web_race_cut ";
  return r;
}

ResidentSession two_boats() {
  ResidentSession session;
  commit_resident_log(session, std::make_shared<const ResidentLog>(plan_boat(1, " Alpha ", 600)), 2);
  commit_resident_log(session, std::make_shared<const ResidentLog>(plan_boat(2, "", 650, 30)), 3);
  return session;
}

// The options' values the field table names are the ones the check takes: each is taken (with the
// reference finish, which allows every line direction), a value outside them is refused.
TEST(RaceCutPlan, takes_the_option_values_its_field_table_names) {
  int described = 0;
  for (const json::Field& field : RaceCutPlanRequest::json_record().fields()) {
    if (field.choices.empty()) continue;
    ++described;
    SCOPED_TRACE(field.key);
    const auto with = [&](std::string_view value) {
      RaceCutPlanRequest r = plan_request("reference_updist");
      std::string error;
      EXPECT_TRUE(field.codec->read_value(reinterpret_cast<char*>(&r) + field.offset, json::Value(std::string(value)), error));
      return validate_race_cut_options(r);
    };
    for (std::string_view value : field.choices) EXPECT_TRUE(with(value)) << value;
    const auto refused = with("sideways");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().front().code, "race_cut_option_invalid");
  }
  EXPECT_EQ(described, 5);
}

TEST(RaceCutPlan, ends_each_log_at_its_finish_crossing) {
  ResidentSession session = two_boats();
  auto plan = plan_race_cut(session, plan_request("finish_line"));
  ASSERT_TRUE(plan) << plan.error().front().message;
  EXPECT_EQ(plan->reason, "web_race_cut");
  EXPECT_EQ(plan->cut_start_ts, kPlanT0 + 200'000 - 120'000);
  ASSERT_EQ(plan->per_log.size(), 2u);
  EXPECT_EQ(plan->per_log[0].label, "Alpha");
  EXPECT_NEAR(plan->per_log[0].end_ts, kPlanT0 + 600'000, 1e-3);
  EXPECT_EQ(plan->per_log[0].end_source, "finish_line");
  EXPECT_EQ(plan->per_log[1].label, "Unnamed");
  // The second boat's crossing sits in a 30 s hole: it waits for a decision.
  ASSERT_TRUE(plan->per_log[1].finish_gap);
  EXPECT_TRUE(plan->per_log[1].finish_gap->requires_decision);
  std::vector<std::string> warnings;
  for (const auto& d : plan->diagnostics) warnings.push_back(d.message);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Unnamed: choose a boundary for the 31.0s recording gap.",
                                                "Race Cut will continue with an incomplete start line; the available "
                                                "end remains embedded in the race."}));
  EXPECT_TRUE(plan->race_lines.finish_complete);
  EXPECT_EQ(plan->race_lines.saved_at_ms, kPlanT0 + 200'000);

  // A decision before the cut start fails the whole plan; without a decision the log is only skipped.
  RaceCutPlanRequest late = plan_request("finish_line");
  late.slider_start_ts = kPlanT0 + 640'000;
  late.prestart_minutes = 0;
  late.slider_end_ts = kPlanT0 + 700'000;
  late.gap_decisions = {{plan->per_log[1].finish_gap->key, "last_point"}};
  EXPECT_EQ(plan_race_cut(session, late).error().front().code, "race_cut_gap_boundary_before_start");
  late.gap_decisions.clear();
  auto skipped = plan_race_cut(session, late);
  ASSERT_TRUE(skipped);
  ASSERT_EQ(skipped->skipped.size(), 1u);
  EXPECT_EQ(skipped->skipped[0].reason, "end_before_start");
}

TEST(RaceCutPlan, follows_the_reference_boat_and_refuses_with_the_first_failure) {
  ResidentSession session = two_boats();
  RaceCutPlanRequest r = plan_request("reference_updist");
  r.reference_log_handle = 1;
  r.log_handles = {2, 1, 2};
  auto plan = plan_race_cut(session, r);
  ASSERT_TRUE(plan) << plan.error().front().message;
  ASSERT_EQ(plan->per_log.size(), 2u);
  EXPECT_EQ(plan->per_log[0].log_handle, 1u);
  EXPECT_EQ(plan->per_log[0].end_ts, kPlanT0 + 700'000);
  EXPECT_EQ(plan->per_log[0].crossing_count, 0u);
  ASSERT_TRUE(plan->target_updist_abs);
  EXPECT_NEAR(*plan->target_updist_abs, 1000.0 * 700 / 600, 1e-9);
  const std::vector<ValueColumnRequest> hydration = race_cut_hydration_requests({1, 2});
  ASSERT_EQ(hydration.size(), 2u);
  EXPECT_EQ(hydration[1].log_handle, 2u);
  EXPECT_EQ(hydration[1].requested_key, "updistabs");
  EXPECT_FALSE(hydration[1].resolved_key);

  const struct {
    std::function<void(RaceCutPlanRequest&)> change;
    const char* code;
  } cases[] = {
      {[](auto& q) { q.contract_version = 2; }, "race_cut_contract_unsupported"},
      {[](auto& q) { q.slider_end_ts = q.slider_start_ts; }, "race_cut_time_range_invalid"},
      {[](auto& q) { q.start_event_window_ms = -1; q.prestart_minutes = -1; }, "race_cut_event_window_invalid"},
      {[](auto& q) { q.prestart_minutes = -1; }, "race_cut_prestart_invalid"},
      {[](auto& q) { q.prestart_minutes = 1e308; }, "time_out_of_range"},
      {[](auto& q) { q.prestart_minutes = 1e16; }, "time_out_of_range"},
      {[](auto& q) { q.slider_start_ts = -1.7e308; q.prestart_minutes = 2e303; }, "time_out_of_range"},
      {[](auto& q) { q.slider_end_ts = 8.65e15; }, "time_out_of_range"},
      {[](auto& q) { q.line_mode = "Nearest"; }, "race_cut_option_invalid"},
      {[](auto& q) { q.finish_method = "finish_line"; q.line_direction = "same_reference"; }, "race_cut_option_invalid"},
      {[](auto& q) { q.log_handles = {1, 9}; }, "race_cut_log_handle_missing"},
      {[](auto& q) { q.reference_log_handle.reset(); }, "race_cut_reference_missing"},
      {[](auto& q) { q.log_handles = {2}; }, "race_cut_reference_not_selected"},
      {[](auto& q) { q.start_source = "event"; }, "race_cut_start_event_unavailable"},
      {[](auto& q) { q.finish_method = "start_line"; }, "race_cut_line_unavailable"},
  };
  for (const auto& c : cases) {
    RaceCutPlanRequest bad = r;
    c.change(bad);
    auto refused = plan_race_cut(session, bad);
    ASSERT_FALSE(refused) << c.code;
    EXPECT_EQ(refused.error().front().code, c.code);
  }
  RaceCutPlanRequest endless = r;
  endless.prestart_minutes = 1e16;
  EXPECT_EQ(plan_race_cut(session, endless).error().front().message,
            "prestartMinutes gives a time outside what a clock holds (at most 8.64e15 ms from 1970)");
  RaceCutPlanRequest missing = r;
  missing.log_handles = {1, 9};
  EXPECT_EQ(plan_race_cut(session, missing).error().front().message, "Race Cut log handle 9 is not resident.");
  RaceCutPlanRequest preview = r;
  preview.preview_start_selection = true;
  preview.log_handles = {9};
  auto previewed = plan_race_cut(session, preview);
  ASSERT_TRUE(previewed);
  EXPECT_EQ(previewed->cut_start_ts, previewed->start_ts_selected);
  ResidentSession empty;
  EXPECT_EQ(plan_race_cut(empty, plan_request("finish_line")).error().front().code, "race_cut_logs_empty");
}

TEST(RaceCutPlanRequest, reads_with_its_defaults_and_array_lengths) {
  auto bare = json::read_contract_from_text<RaceCutPlanRequest>(
      R"({"contractName":"BrightwakeRaceCutPlanRequest","contractVersion":1,"sliderStartTs":1000,"sliderEndTs":2000,"startLine":null})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->start_event_window_ms, 300000);
  EXPECT_EQ(bare->finish_method, "reference_updist");
  EXPECT_FALSE(bare->start_line);
  const std::string head = R"(["BrightwakeRaceCutPlanRequest",1,[],1000,2000,null,"slider",300000,false,2,"finish_line","nearest","any","segment_only")";
  EXPECT_EQ(json::read_contract_from_text<RaceCutPlanRequest>(head + ",null,null]").error(),
            "invalid length 16, expected struct RaceCutPlanRequest with 19 elements at line 1 column 131");
  EXPECT_TRUE(json::read_contract_from_text<RaceCutPlanRequest>(head + ",null,null,null]"));
  EXPECT_FALSE(json::read_contract_from_text<RaceCutPlanRequest>(
      R"({"contractName":"BrightwakeRaceCutPlanRequest","contractVersion":1,"sliderStartTs":1,"sliderEndTs":2,"referenceLogHandle":2.0})"));
}

}  // namespace
}  // namespace bw::core

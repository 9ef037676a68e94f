// The leg calculation on resident sessions: request refusals, refusals that commit nothing, and
// legs that match a generated track.
#include "brightwake/core/legs/leg_calculation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "../session/mutation_fixtures.h"
#include "../session/session_fixtures.h"
#include "../wind/generated_track_session.h"
#include "core_test_support.h"
#include "race_fleet_fixture.h"
#include "brightwake/core/legs/shared_day_state.h"
#include "brightwake/core/session/wind_recompute.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using test::diagnostic_codes;

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Fills just the fields the request check demands, so a test changes only what it is about. An
// empty handle list selects every log of the session, as the refusal for log "a" in a later test
// shows.
LegCalculationRequest leg_request(std::vector<std::uint64_t> handles = {}) {
  LegCalculationRequest r;
  r.contract_name = std::string(kLegCalculationRequestContractName);
  r.contract_version = kLegCalculationRequestContractVersion;
  r.reason = "test";
  r.log_handles = std::move(handles);
  return r;
}

FixtureColumn derived(std::string key, std::vector<double> values) {
  return FixtureColumn{std::move(key), "derived", "f32", std::move(values), {}};
}

TEST(LegCalculationRequest, reads_defaults_and_reports_every_problem_in_order) {
  auto read = json::read_contract_from_text<LegCalculationRequest>(
      R"({"contractName":"BrightwakeLegCalculationRequest","contractVersion":1,"reason":"r"})");
  ASSERT_TRUE(read.ok()) << read.error();
  // Comparing the whole struct shows that each field left out of the JSON takes the same value as
  // in a default-constructed request.
  EXPECT_EQ(*read, [] {
    LegCalculationRequest r = leg_request();
    r.reason = "r";
    return r;
  }());
  // The JSON key clusterTs fills target_ts. The array form below holds only four values and is
  // refused.
  auto override_read = json::read_contract_from_text<Override>(R"({"raceKey":"1","markType":"O","x":1,"y":2,"clusterTs":5})");
  ASSERT_TRUE(override_read.ok());
  EXPECT_EQ(override_read->target_ts, 5);
  EXPECT_FALSE(json::read_contract_from_text<Override>(R"(["1","O",1])").ok());

  ResidentSession session = load_session({session_log("a", 3), session_log("b", 3)});
  LegCalculationRequest bad = leg_request();
  // Three faults at once: they have to come back together and in this order, rather than one per
  // attempt. A reason made of blanks counts as missing.
  bad.contract_name = "Other";
  bad.contract_version = 2;
  bad.reason = "  ";
  auto r = calculate_legs(session, bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(diagnostic_codes(r.error()),
            (std::vector<std::string>{"leg_calculation_contract_name", "leg_calculation_contract_version",
                                      "leg_calculation_reason"}));
  EXPECT_EQ(r.error()[0].message, "Expected BrightwakeLegCalculationRequest, got Other");

  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing. Each one spoils a
    // single field of a valid request, so exactly one diagnostic is expected.
    void (*set)(LegCalculationRequest&);
    const char* code;
    const char* message;
  };
  // The values sit just outside a limit (14999 against 15000, 180.5 against 180) or are NaN or
  // infinite. NaN needs care, since comparisons such as NaN < 15000 are false and a check written
  // that way would let it through. The empty mode is refused here, although the mode normalisation
  // itself reads it as auto. Handle 7 is listed twice but reported once.
  const std::vector<Case> cases = {
      {[](LegCalculationRequest& q) { q.mark_search_window_ms = 14999; }, "leg_calculation_mark_search_window",
       "Mark search window must be between 15000 and 3600000"},
      {[](LegCalculationRequest& q) { q.mark_search_window_ms = NAN; }, "leg_calculation_mark_search_window",
       "Mark search window must be between 15000 and 3600000"},
      {[](LegCalculationRequest& q) { q.offset_leg_mode = "offsets"; }, "leg_calculation_offset_mode",
       "Windward arrangement must be auto, offset, single, or gate"},
      {[](LegCalculationRequest& q) { q.offset_leg_mode = ""; }, "leg_calculation_offset_mode",
       "Windward arrangement must be auto, offset, single, or gate"},
      {[](LegCalculationRequest& q) { q.min_leg_dist_m = -0.5; }, "leg_calculation_min_distance",
       "Minimum leg distance must be finite and non-negative"},
      {[](LegCalculationRequest& q) { q.ww_mark_search_angle_deg = 180.5; }, "leg_calculation_ww_search_angle",
       "Windward mark search angle must be between -180 and 180"},
      {[](LegCalculationRequest& q) { q.min_offset_distance_m = INFINITY; }, "leg_calculation_min_offset_distance",
       "Minimum offset distance must be between 0 and 10000"},
      {[](LegCalculationRequest& q) { q.wind_deg = NAN; }, "leg_calculation_wind",
       "Leg calculation windDeg must be finite"},
      {[](LegCalculationRequest& q) { q.log_handles = {7, 1, 7}; }, "leg_calculation_log_not_found",
       "Resident log handle 7 was not found"},
  };
  // Taken before the loop, so that a single comparison after it covers all the refused requests.
  const RevisionSnapshot before = session.revisions;
  for (const Case& c : cases) {
    LegCalculationRequest q = leg_request();
    c.set(q);
    auto refused = check_leg_calculation_request(session, q);
    ASSERT_FALSE(refused.ok()) << c.code;
    ASSERT_EQ(refused.error().size(), 1u) << c.code;
    EXPECT_EQ(refused.error()[0].code, c.code);
    EXPECT_EQ(refused.error()[0].message, c.message);
  }
  EXPECT_EQ(session.revisions, before);

  // The accepting side of the limits: 15000 itself is allowed, -0.0 is not less than zero, and "
  // FORCE " passes despite its case and blanks, although the refusal text does not list that word.
  LegCalculationRequest edge = leg_request({2, 1, 2});
  edge.mark_search_window_ms = 15000;
  edge.offset_leg_mode = " FORCE ";
  edge.min_leg_dist_m = -0.0;
  auto handles = check_leg_calculation_request(session, edge);
  ASSERT_TRUE(handles.ok());
  // The repeated handle 2 comes back once and the list is ascending, so the later steps do not
  // process a log twice.
  EXPECT_EQ(*handles, (std::vector<std::uint64_t>{1, 2}));
}

TEST(LegCalculationRequest, array_form_ends_with_the_reason) {
  auto short_array = json::read_contract_from_text<LegCalculationRequest>(R"(["BrightwakeLegCalculationRequest",1,[4],false])");
  ASSERT_FALSE(short_array.ok());
  // Four elements are given, yet the error speaks of 19. The places between them and the end can
  // be left to their defaults, and only the last one, the reason at index 19, is demanded.
  EXPECT_TRUE(short_array.error().starts_with(
      "invalid length 19, expected struct LegCalculationRequest with 20 elements"))
      << short_array.error();
  // The array form goes by position alone, so a field added, removed or moved in the struct
  // changes the meaning of stored arrays. The two literals join into one text of 20 elements.
  auto full = json::read_contract_from_text<LegCalculationRequest>(
      R"(["BrightwakeLegCalculationRequest",1,[4],false,true,150,9000,30,false,"gate",10,-40,120000,30,3,100,[],)"
      R"([{"x":1,"y":2}],{},"wind:legs"])");
  ASSERT_TRUE(full.ok()) << full.error();
  // These two flags are neighbours in the array with opposite values, so exchanging them would
  // show.
  EXPECT_FALSE(full->use_sail_gp_source_legs);
  EXPECT_TRUE(full->shared_day_legs);
  EXPECT_EQ(full->min_leg_dist_m, 150);
  EXPECT_EQ(full->wind_deg, 30);
  EXPECT_EQ(full->offset_leg_mode, "gate");
  EXPECT_EQ(full->reason, "wind:legs");
  ASSERT_EQ(full->manual_reach_start_m1_overrides.size(), 1u);
  EXPECT_EQ(full->manual_reach_start_m1_overrides[0].race_key, "all");  // absent race key: every race
}

TEST(LegCalculationOutput, writes_course_label_and_race_number_only_when_given) {
  // Whether the race number is written depends on its presence, not its value: 0 and -3 both
  // appear. The label has no separate absent state, so an empty text is what leaves it out.
  const struct {
    std::string course_label;
    std::optional<std::int32_t> race_number;
    std::string_view written;
  } cases[] = {
      {"", std::nullopt, R"({"logHandle":1,"logId":"a","sourceMode":"shared_day","legCount":0,"changeCount":0,"legs":[]})"},
      {"", 0, R"({"logHandle":1,"logId":"a","sourceMode":"shared_day","raceNumber":0,"legCount":0,"changeCount":0,"legs":[]})"},
      {"W2", -3,
       R"({"logHandle":1,"logId":"a","sourceMode":"shared_day","courseLabel":"W2","raceNumber":-3,"legCount":0,"changeCount":0,"legs":[]})"},
  };
  for (const auto& c : cases) {
    LegCalculationOutput out{1, "a", "shared_day", c.course_label, c.race_number, 0, 0, {}};
    // Comparing the complete text also fixes the order of the keys and the absence of white space.
    EXPECT_EQ(json::write_contract_compact(out), c.written);
  }
}

// Having no logs is a success, not a refusal. Nothing is committed and no revision changes, yet
// the shared day state is still placed in the session's cache.
TEST(LegCalculation, empty_session_answers_only_the_timing_profile) {
  ResidentSession session = load_session({});
  auto r = calculate_legs(session, leg_request());
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  EXPECT_TRUE(r->outputs.empty());
  EXPECT_FALSE(r->mutation_batch.has_value());
  ASSERT_EQ(r->diagnostics.size(), 1u);
  EXPECT_TRUE(r->revisions.changed.empty());
  EXPECT_NE(session.leg_cache.shared_day, nullptr);
}

TEST(LegCalculation, a_missing_wind_column_refuses_and_commits_nothing) {
  // One value per sample: both logs have four samples.
  const std::vector<double> ones(4, 1);
  ResidentSession session =
      load_session({session_log("a", 4, {derived("updistabs", ones), derived("upwindleg", ones)}),
                    session_log("b", 4, {derived("updistabs", ones), derived("updistabschanges", ones),
                                         derived("upwindleg", ones)})});
  // Log b has all three columns and could be calculated, but the gap in log a refuses the whole
  // request. Equal revisions afterwards show that b was not committed on its own.
  const RevisionSnapshot before = session.revisions;
  auto r = calculate_legs(session, leg_request());
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().size(), 1u);
  EXPECT_EQ(r.error()[0].code, "leg_source_missing");
  EXPECT_EQ(r.error()[0].message, "Log a has no resident updistabschanges metric");
  EXPECT_EQ(session.revisions, before);

  // The metadata is edited directly in the session. With the SailGP flag set, the default request
  // wants the legs from the source's own metric, which this fixture lacks.
  ResidentLog* b = session.mutable_log_for_handle(session.log_order[1]);
  b->metadata.is_sail_gp_csv = true;
  b->metadata.race_type.clear();
  r = calculate_legs(session, leg_request({session.log_order[1]}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error()[0].code, "leg_sail_gp_source_missing");
  EXPECT_EQ(r.error()[0].message, "Log b has no canonical SailGP source leg metric");
  LegCalculationRequest kernel = leg_request({session.log_order[1]});
  // With source legs switched off, the same log is calculated from its wind columns and succeeds.
  // Its race type was cleared above, hence the non-race mode.
  kernel.use_sail_gp_source_legs = false;
  r = calculate_legs(session, kernel);
  ASSERT_TRUE(r.ok()) << r.error()[0].message;
  EXPECT_EQ(r->outputs.at(0).source_mode, "calculated_non_race");
}

TEST(LegCalculation, legs_of_a_generated_course_match_the_generator) {
  const auto track = testing::generate_track(1.0, 1);
  // The track comes from an external script, so a machine without it skips the test instead of
  // failing it.
  if (!track) GTEST_SKIP() << "python3 or the log generator is not available";
  const std::size_t n = track->ts.size();
  ResidentSession session = testing::generated_track_session(*track);
  const std::uint64_t handle = session.log_order.front();
  WindRecomputeRequest wind;
  wind.contract_name = std::string(kWindRecomputeContractName);
  wind.contract_version = kWindRecomputeContractVersion;
  wind.log_handles = {handle};
  wind.wind_deg = testing::kGeneratorWindDeg;
  // The order matters: the leg calculation refuses a log that lacks the derived wind columns, and
  // this recompute provides them for the same wind direction as the request below.
  ASSERT_TRUE(recompute_wind(session, wind).ok());

  LegCalculationRequest request = leg_request({handle});
  request.wind_deg = testing::kGeneratorWindDeg;
  // The generator lays a single windward mark; its first downwind board runs to port like an offset
  // leg, which the automatic mode would take for one.
  request.offset_leg_mode = "single";
  auto r = calculate_legs(session, request);
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  ASSERT_TRUE(r->mutation_batch.has_value());
  EXPECT_TRUE(r->mutation_batch->committed);
  const LegCalculationOutput& out = r->outputs.at(0);
  EXPECT_EQ(out.source_mode, "calculated_race");

  // Read back from the session rather than from the result, so this checks what was committed.
  const std::vector<double> kinds = testing::column_values(session, handle, ColumnKind::derived, "upwindleg");
  ASSERT_EQ(kinds.size(), n);
  std::size_t agree = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = (track->ts[i] - track->ts[0]) / 1000.0;
    // Whole leg durations since the first sample, even for upwind and odd for downwind. If a leg
    // lasted 100 s, a sample at 250 s would fall in leg 2, counted from 0, and expect 1.
    const double expected = static_cast<long>(s / testing::kGeneratorLegSeconds) % 2 == 0 ? 1 : -1;
    agree += kinds[i] == expected ? 1 : 0;
  }
  // Some samples near each turn may fall on the wrong side of a boundary, so 5 percent may
  // disagree.
  EXPECT_GE(static_cast<double>(agree), 0.95 * static_cast<double>(n)) << agree << " of " << n;

  // This takes one sample as one second. Rounding up counts a last leg that the track cuts short.
  const std::size_t legs = static_cast<std::size_t>(std::ceil(static_cast<double>(n) / testing::kGeneratorLegSeconds));
  ASSERT_EQ(out.legs.size(), legs);
  for (std::size_t k = 0; k < out.legs.size(); ++k) {
    const LegSummary& leg = out.legs[k];
    EXPECT_EQ(leg.leg_no, static_cast<std::int32_t>(k + 1));
    EXPECT_EQ(leg.kind, k % 2 == 0 ? "upwind" : "downwind");
    ASSERT_TRUE(leg.start_ts_ms.has_value());
    const double boundary_s = (*leg.start_ts_ms - track->ts[0]) / 1000.0;
    // Each boundary is measured from the start of the track, so errors cannot add up from leg to
    // leg unnoticed.
    EXPECT_LE(std::fabs(boundary_s - testing::kGeneratorLegSeconds * static_cast<double>(k)), 15.0) << "leg " << k + 1;
  }
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(r->mutation_batch->transaction_id.rfind("legs:", 0), 0u);
}

// A boat of a windward-leeward race at 1 Hz with the wind from the north: two laps up to the
// windward mark at (0, 600), across to an offset mark 60 m to port (west), and down again.
std::vector<std::array<double, 3>> offset_course(double clearance, double t0) {
  std::vector<std::array<double, 3>> out;
  double t = t0;
  // Every point advances the clock by one second, so the step sizes below are speeds in metres per
  // second.
  auto add = [&](double x, double y) {
    out.push_back({t, x, y});
    t += 1000;
  };
  for (int lap = 0; lap < 2; ++lap) {
    // With a clearance of 2 m a lap takes 201 samples up, 16 across at the top, 151 down and 16
    // back along the bottom, 384 s in all. The last loop returns x to the clearance, so the second
    // lap starts where the first one did and the track has no jump.
    for (double y = 0; y < 600 + clearance; y += 3) add(clearance, y);
    for (double x = clearance; x > -60 - clearance; x -= 4) add(x, 600 + clearance);
    for (double y = 600 + clearance; y > 0; y -= 4) add(-60 - clearance, y);
    for (double x = -60 - clearance; x < clearance; x += 4) add(x, 0);
  }
  return out;
}

TEST(LegCalculation, offset_legs_of_a_fleet_rounding_an_offset_mark) {
  std::vector<testing::TrackSamples> tracks;
  // The boats pass 2, 3 and 4 m clear of the marks and start 5 s apart, so their tracks and
  // rounding times differ but still form one fleet.
  for (int b = 0; b < 3; ++b) tracks.push_back(offset_course(2 + b, 1e12 + 5000.0 * b));
  ResidentSession session = testing::race_fleet_session(tracks, 4);

  auto r = calculate_legs(session, leg_request());
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  ASSERT_FALSE(r->windward_arrangements.empty());
  ASSERT_FALSE(r->offset_decisions.empty());
  const OffsetDecision& first = r->offset_decisions.front();
  EXPECT_EQ(first.race_key, "4");
  EXPECT_TRUE(first.applied) << first.reason << " " << first.episode.presence;
  // The boats sail 64 to 68 m across because they pass outside both marks, while the marks are 60
  // m apart; the tolerance covers either reading.
  EXPECT_NEAR(first.distance_m, 60, 15);
  EXPECT_EQ(r->windward_arrangements.front().arrangement, "offset");
  EXPECT_EQ(r->outputs.front().course_label, "WW/LW \u00b7 Mark with offset");
  const std::vector<double> kinds = testing::column_values(session, session.log_order[0], ColumnKind::derived, "upwindleg");
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), 2.0), kinds.end());  // the offset leg's flag

  LegCalculationRequest off = leg_request();
  off.offset_leg_mode = "single";
  // This runs on the session in which the first calculation already committed offset legs, so
  // earlier results must not carry over into the new mode.
  auto single = calculate_legs(session, off);
  ASSERT_TRUE(single.ok());
  EXPECT_TRUE(single->offset_decisions.empty());
  EXPECT_EQ(single->windward_arrangements.front().arrangement, "single");
}

}  // namespace
}  // namespace bw::core

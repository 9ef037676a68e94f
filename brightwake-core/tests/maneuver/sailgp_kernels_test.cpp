// SailGP transitions and invert timing on small hand-made logs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "brightwake/core/maneuver/sailgp_invert_timing.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Runs two kernels on logs small enough to work out by hand: one finds upward mode steps and
// refines their time, the other times the camber's zero crossing against an event. For
// transitions, a list of modes becomes a ModeLog with matching heel and ride height, which goes to
// the resident call through a helper or to the packed call as appended columns. Invert timing
// takes its samples and events directly. Refused input is checked by message, and rejected
// candidates or events by reason.
struct ModeLog {
  std::vector<double> ts, mode, heel, rh;
};

// Rows `step_ms` apart; heel and ride height follow the modes (H2 low and flat, H1 heeled, F high).
ModeLog mode_log(const std::vector<double>& modes, double step_ms = 1000) {
  ModeLog log;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    log.ts.push_back(i * step_ms);
    log.mode.push_back(modes[i]);
    log.heel.push_back(modes[i] == 1 ? 2 : modes[i] == 2 ? 6 : 3);
    log.rh.push_back(modes[i] == 3 ? 1000 : 100);
  }
  return log;
}

// A refusal is recorded as a test failure and an empty result is returned, so callers should
// assert the row count before indexing.
ResidentSailGpTransitions transitions(const ModeLog& log, SailGpTransitionSettings settings = {}) {
  auto r = compute_resident_sailgp_transitions({log.ts, log.mode, log.heel, std::nullopt, log.rh}, settings);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::move(*r) : ResidentSailGpTransitions{};
}

TEST(SailGpTransitions, log_that_never_steps_up_has_one_early_decision) {
  const auto log = mode_log(std::vector<double>(10, 3));
  SailGpTransitionPackedRequest request;
  request.row_count = log.ts.size();
  request.columns.ts = append_float_column(request.packed_bytes, "ts", log.ts);
  request.columns.sailgpmode = append_float_column(request.packed_bytes, "sailgpmode", log.mode);
  request.columns.heel_windward = append_float_column(request.packed_bytes, "heel_windward", log.heel);
  request.columns.length_rh_lw_mm = append_float_column(request.packed_bytes, "length_rh_lw_mm", log.rh);
  auto r = compute_packed_sailgp_transitions(request);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->rows.empty());
  ASSERT_EQ(r->diagnostics.size(), 1u);
  EXPECT_EQ(r->diagnostics[0].reason_code, 7);
  EXPECT_EQ(r->diagnostics[0].mode_from, kMissingSailGpMode);
  EXPECT_TRUE(r->profile.stats.early_no_upward_mode_step);
  // Ten rows make nine pairs of neighbours, and a step needs a following row, so the last row is
  // not counted here although its values are finite.
  EXPECT_EQ(r->profile.stats.total_rows, 9u);
  EXPECT_EQ(r->profile.stats.finite_rows, 10u);
}

TEST(SailGpTransitions, refines_the_event_to_the_heel_crossing) {
  std::vector<double> modes(20, 1);
  // Growing with resize fills just the new elements, so rows 0 to 19 stay at mode 1 and the single
  // step lies between rows 19 and 20.
  modes.resize(40, 2);
  const auto r = transitions(mode_log(modes));
  ASSERT_EQ(r.rows.size(), 1u);
  const auto& k = r.rows[0];
  EXPECT_EQ(k.type_code, kSailGpTransitionH2H1);
  EXPECT_EQ(k.source_index, 19);
  EXPECT_EQ(k.candidate_ts, 19000);
  EXPECT_EQ(k.boundary_code, 4);           // heel 2 -> 6 crosses 4 degrees halfway
  EXPECT_DOUBLE_EQ(k.event_ts, 19500);
  // The window runs 5 s either way from the refined time of 19500, not from the candidate row at
  // 19000.
  EXPECT_DOUBLE_EQ(k.window_start_ts, 14500);
  EXPECT_DOUBLE_EQ(k.window_end_ts, 24500);
  EXPECT_EQ(k.pre_unstable_ms, 0);
  // 40 rows give 39 candidates, and one of them is the step.
  EXPECT_EQ(r.rejection_counts.at("future_not_higher"), 38u);  // every row but the step
}

TEST(SailGpTransitions, types_by_the_rounded_mean_of_the_window) {
  // rows 1.25 s apart: three rows in the 5 s forward window
  struct Case {
    // The modes of the three rows after the step. 2, 2, 3 average 2.33 and round to 2; 2, 3, 3
    // average 2.67 and round to 3, so the type changes though the first step is to mode 2 in both.
    std::vector<double> after;
    std::uint8_t type;
  } cases[] = {{{2, 2, 3}, kSailGpTransitionH2H1}, {{2, 3, 3}, kSailGpTransitionH2F}};
  for (const auto& c : cases) {
    std::vector<double> modes(10, 1);
    modes.insert(modes.end(), c.after.begin(), c.after.end());
    // Pads with mode 3 so that the log runs on past the forward window.
    modes.resize(modes.size() + 6, 3);
    const auto r = transitions(mode_log(modes, 1250), {5, 5, 0, 3});
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows[0].type_code, c.type);
    EXPECT_EQ(r.rows[0].source_index, 9);
  }
}

TEST(SailGpTransitions, synthesizes_h2f_from_a_close_h2h1_and_h1f) {
  std::vector<double> modes(10, 1);
  // The steps leave rows 9 and 12, 3 s apart. The three rows of mode 2 keep the mean after row 9
  // nearer 2 than 3; with fewer of them that step could be typed H2F directly and nothing would
  // need synthesizing.
  modes.resize(13, 2);
  modes.resize(25, 3);
  const auto r = transitions(mode_log(modes), {5, 5, 0, 3});
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].type_code, kSailGpTransitionH2H1);
  EXPECT_EQ(r.rows[1].type_code, kSailGpTransitionH2F);
  EXPECT_TRUE(r.rows[1].synthesized);
  // The synthesized row takes its time and source row from the H2H1 step, where the combined move
  // begins.
  EXPECT_EQ(r.rows[1].candidate_ts, r.rows[0].candidate_ts);
  EXPECT_EQ(r.rows[1].source_index, 9);
  EXPECT_EQ(r.rows[2].type_code, kSailGpTransitionH1F);
  EXPECT_EQ(r.rows[2].source_index, 12);
}

TEST(SailGpTransitions, counts_unstable_time_before_the_event) {
  std::vector<double> modes(20, 1);
  modes.resize(40, 2);
  auto log = mode_log(modes);
  log.heel[16] = log.heel[17] = 4;  // exactly on the threshold: no class, so unstable
  // The two runs differ in the last setting alone, the unstable time allowed before the event:
  // none rejects the step, 5 s keeps it and reports the instability.
  const auto strict = transitions(log, {5, 5, 5, 0});
  EXPECT_TRUE(strict.rows.empty());
  EXPECT_EQ(strict.rejection_counts.at("pre_instability"), 1u);
  const auto tolerant = transitions(log, {5, 5, 5, 5});
  ASSERT_EQ(tolerant.rows.size(), 1u);
  EXPECT_GT(tolerant.rows[0].pre_unstable_ms, 0);
  // The first violation is the time of row 16 itself, the first row with the changed heel.
  EXPECT_DOUBLE_EQ(tolerant.rows[0].first_violation_ts, 16000);
}

TEST(SailGpTransitions, refuses_bad_counts_and_misaligned_columns) {
  SailGpTransitionPackedRequest request;
  // No columns are set, so the count must be refused before they are looked at.
  request.row_count = 1;
  EXPECT_EQ(compute_packed_sailgp_transitions(request).error(), "SailGP transition row count must be at least two.");
  const std::vector<double> a(3, 1.0), b(2, 1.0);
  EXPECT_EQ(compute_resident_sailgp_transitions({a, a, b, std::nullopt, a}, {}).error(),
            "Resident SailGP transition columns must have one aligned length.");
}

TEST(SailGpInvertTiming, measures_the_camber_flip_nearest_the_crossing) {
  const std::vector<double> ts = {900, 1000, 1100, 1200, 1300};
  const std::vector<double> ca1 = {-4, -3, 2, 3, 0};
  // Each event gives the crossing time, the start and end of its span, and the type last. Camber
  // goes from -3 at 1000 to 2 at 1100, so it reaches zero 3/5 of the way, at 1060, which is 0.06 s
  // after the crossing.
  const std::vector<SailGpInvertEvent> events = {
      {1000, 800, 1300, 7, 1},   // flip at 1060 ms, and a zero sample at 1300 farther away
      {1000, 800, 1300, 7, 3},   // unsupported type
      {799, 800, 1300, 7, 2},    // crossing before the span
      {kNan, 800, 1300, 7, 2},   // no crossing
      {1000, 1250, 1200, 7, 1},  // reversed span
      {950, 900, 1000, 7, 1},    // no zero inside the span
  };
  auto r = compute_resident_sailgp_invert_timing(ts, ca1, events, "twa_sgp_deg", "angle_ca1_deg");
  ASSERT_TRUE(r) << r.error();
  // Events that cannot be timed still get a record, so records and events share one index.
  ASSERT_EQ(r->records.size(), events.size());
  EXPECT_EQ(r->records[0].status_code, 1);
  EXPECT_DOUBLE_EQ(r->records[0].ca1_flip_ts, 1060);
  EXPECT_NEAR(r->records[0].invert_time_sec, 0.06, 1e-12);
  const std::uint8_t reasons[] = {0, 5, 1, 2, 1, 3};
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(r->records[i].reason_code, reasons[i]) << i;
}

TEST(SailGpInvertTiming, packed_request_defaults_and_refusals) {
  SailGpInvertTimingPackedRequest request;
  request.row_count = 2;
  request.event_count = 0;
  const std::vector<double> ts = {0, 1};
  request.columns.ts = append_float_column(request.packed_bytes, "ts", ts);
  request.columns.angle_ca1_deg = append_float_column(request.packed_bytes, "angle_ca1_deg", ts);
  // With no events, empty event columns are valid; they are given zero length here and replaced
  // further down.
  for (auto* c : {&request.columns.event_type_code, &request.columns.event_source_index, &request.columns.event_ts,
                  &request.columns.maneuver_start_ts, &request.columns.maneuver_end_ts}) {
    *c = ManeuverInputColumnRef{std::nullopt, "i32", {0, 0}, 0};
  }
  auto ok = compute_packed_sailgp_invert_timing(request);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->rows.empty());
  EXPECT_EQ(ok->invert_twa_source, "twa_sgp_deg");
  EXPECT_EQ(ok->ca1_source, "unknown");
  // The same empty columns are now one value short. The row count in this message is the event
  // count, not the 2 samples.
  request.event_count = 1;
  EXPECT_EQ(compute_packed_sailgp_invert_timing(request).error(),
            "Maneuver column event_type_code length 0 is shorter than row count 1.");
  // The event columns are still too short, yet the message concerns the counts, so those are
  // checked first.
  request.row_count = 1ull << 32;
  EXPECT_EQ(compute_packed_sailgp_invert_timing(request).error(),
            "SailGP invert timing counts exceed supported packed response length.");
  // a NaN source index reads as -1
  request.row_count = 2;
  const std::vector<double> one = {kNan};
  const std::vector<double> type = {1};
  // New columns go after the bytes already there, so the ts and camber references made earlier
  // still hold.
  request.columns.event_type_code = append_float_column(request.packed_bytes, "t", type);
  request.columns.event_source_index = append_float_column(request.packed_bytes, "s", one);
  request.columns.event_ts = append_float_column(request.packed_bytes, "e", one);
  request.columns.maneuver_start_ts = append_float_column(request.packed_bytes, "a", one);
  request.columns.maneuver_end_ts = append_float_column(request.packed_bytes, "b", one);
  auto nan_source = compute_packed_sailgp_invert_timing(request);
  ASSERT_TRUE(nan_source) << nan_source.error();
  EXPECT_EQ(nan_source->rows[0].source_index, -1);
  // The span ends are NaN as well as the crossing, and the span's reason 1 wins over reason 2 for
  // a missing crossing. NaN times are written as null.
  EXPECT_EQ(json::write_contract_compact(nan_source->rows[0]),
            "{\"eventIndex\":0,\"typeCode\":1,\"statusCode\":0,\"reasonCode\":1,\"sourceIndex\":-1,\"twaFlipTs\":null,"
            "\"ca1FlipTs\":null,\"invertTimeSec\":null,\"maneuverStartTs\":null,\"maneuverEndTs\":null}");
}

}  // namespace
}  // namespace bw::core

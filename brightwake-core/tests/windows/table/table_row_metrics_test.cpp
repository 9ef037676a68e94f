// Race metrics of a table row: time, distance and maneuvers over consecutive row pairs, ranks at
// the ends of the spans, and the diagnostic of how progress was measured.
#include "brightwake/core/windows/table/table_row_metrics.h"

#include <gtest/gtest.h>

#include <vector>

#include "brightwake/core/numeric/numbers.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;
using Spans = std::vector<MetricRowSpan>;

// 20 rows 1 s apart moving (1, 1) m a row; seq jumps from 9 to 13 after row 9; maneuver marks at
// rows 3, 13 (10 s later: the same maneuver) and 16 (13 s after row 3); starboard from row 10.
ResidentSession race_session() {
  std::vector<double> maneuver(20, 0), starboard(20, 0), rank(20, kNan);
  maneuver[3] = maneuver[13] = maneuver[16] = 1;
  for (int r = 10; r < 20; ++r) starboard[static_cast<std::size_t>(r)] = 1;
  rank[2] = 5;
  rank[17] = 2;
  ResidentSession session = load_session({session_log(
      "a", 20,
      {FixtureColumn{"maneuver", "value", "f32", maneuver, {}}, FixtureColumn{"starboard", "value", "f32", starboard, {}},
       FixtureColumn{"rank", "value", "f32", rank, {}}})});
  ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
  std::vector<std::int32_t> seq;
  for (std::int32_t r = 0; r < 20; ++r) seq.push_back(r < 10 ? r : r + 3);
  for (ResidentColumn& c : log.columns) {
    if (c.key == "seq") c.values = make_typed_buffer(TypedColumn(seq));
  }
  return session;
}

TEST(TableRowMetrics, pairs_across_a_sequence_gap_add_nothing_and_close_maneuvers_count_once) {
  const ResidentSession session = race_session();
  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  LegProgress progress;
  progress.has_value = true;
  progress.vmg_kn = 10;
  progress.port = SideProgress{true, 1, 4, 1};
  const RaceRowMetrics m = race_row_metrics(log, Spans{{0, 20}}, progress, "kmh", {true, true, true, true, true});
  EXPECT_EQ(m.time_ms, 18000.0);  // 19 pairs less the one across the gap
  EXPECT_EQ(m.port_time_ms, 9000.0);
  EXPECT_EQ(m.starboard_time_ms, 9000.0);
  EXPECT_NEAR(*m.distance_m, 18 * std::sqrt(2.0), 1e-9);
  EXPECT_EQ(m.maneuver_count, 2.0);  // rows 3 and 16
  EXPECT_EQ(m.port_maneuver_count, 1.0);
  EXPECT_EQ(m.starboard_maneuver_count, 1.0);
  EXPECT_EQ(m.start_rank, 5.0);
  EXPECT_EQ(m.end_rank, 2.0);
  EXPECT_EQ(m.net_rank, 3.0);
  EXPECT_DOUBLE_EQ(m.progress.vmg_kn, 18.52);
  EXPECT_DOUBLE_EQ(m.progress.port->vmg_kn, 4 * 1.852);

  const RaceRowMetrics one_row = race_row_metrics(log, Spans{{4, 5}}, {}, "kn", {true, true, false, false, false});
  EXPECT_FALSE(one_row.time_ms);
  EXPECT_FALSE(one_row.distance_m);
  EXPECT_EQ(one_row.maneuver_count, 0.0) << "the time column was read, so the count is present";

  const RaceRowMetrics ranks_only = race_row_metrics(log, Spans{{3, 10}}, {}, "kn", {false, false, false, true, false});
  EXPECT_FALSE(ranks_only.time_ms);
  EXPECT_FALSE(ranks_only.maneuver_count);
  EXPECT_FALSE(ranks_only.start_rank) << "no rank inside the span";
  EXPECT_FALSE(ranks_only.net_rank);
}

TEST(TableRowMetrics, distance_steps_neither_overflow_nor_underflow) {
  // Out and back by (3, 4) times a scale: each step is 5 times the scale, however large or small.
  for (const double scale : {1.0, 1e200, 1e-200}) {
    ResidentSession session = load_session({session_log("a", 3)});
    ResidentLog& log = *session.mutable_log_for_handle(session.log_order[0]);
    for (ResidentColumn& c : log.columns) {
      if (c.key == "x") c.values = make_typed_buffer(TypedColumn(std::vector<double>{0, 3 * scale, 0}));
      if (c.key == "y") c.values = make_typed_buffer(TypedColumn(std::vector<double>{0, 4 * scale, 0}));
    }
    const RaceRowMetrics m = race_row_metrics(log, Spans{{0, 3}}, {}, "kn", {false, true, false, false, false});
    ASSERT_TRUE(m.distance_m) << scale;
    EXPECT_DOUBLE_EQ(*m.distance_m, 10 * scale) << scale;
  }
}

TEST(TableRowMetrics, progress_diagnostic_names_how_fragments_were_measured) {
  struct Case {
    std::uint64_t fragments, exact, wind_axis;
    const char* source;
  } cases[] = {
      {2, 2, 0, "exact_target"},
      {3, 1, 2, "mixed_exact_target_and_wind_axis"},
      {1, 0, 1, "wind_axis_fallback"},
      {3, 0, 0, "endpoint_geometry"},
      {0, 0, 0, "insufficient_geometry"},
  };
  for (const Case& c : cases) {
    LegProgress p;
    p.fragment_count = c.fragments;
    p.exact_target_count = c.exact;
    p.wind_axis_count = c.wind_axis;
    p.rejected_count = 4;
    p.seconds = 12.5;
    const ProgressDiagnostic d = leg_target_progress_diagnostic("log-a", p);
    EXPECT_EQ(d.source, c.source);
    EXPECT_EQ(d, (ProgressDiagnostic{"log-a", c.source, c.fragments, 12.5, c.exact, c.wind_axis, 4}));
  }
}

}  // namespace
}  // namespace bw::core

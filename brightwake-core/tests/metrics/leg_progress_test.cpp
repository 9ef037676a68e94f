// Leg progress: fragments of consecutive usable rows on one leg, measured along the wind or towards
// the leg's target, with the rows and fragments that are refused or left out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/metrics/leg_progress.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::resident_column;

struct ProgressTrack {
  std::vector<double> ts, x, y;
  std::vector<double> seq, leg, leg_kind;  // empty: no column
};

ResidentLog progress_log(const ProgressTrack& t) {
  ResidentLog log;
  log.length = t.ts.size();
  log.columns.push_back(resident_column("ts", ColumnKind::core, TypedColumn(t.ts)));
  log.columns.push_back(resident_column("x", ColumnKind::core, TypedColumn(t.x)));
  log.columns.push_back(resident_column("y", ColumnKind::core, TypedColumn(t.y)));
  if (!t.seq.empty()) log.columns.push_back(resident_column("seq", ColumnKind::core, TypedColumn(t.seq)));
  if (!t.leg.empty()) log.columns.push_back(resident_column("leg", ColumnKind::value, TypedColumn(t.leg)));
  if (!t.leg_kind.empty()) log.columns.push_back(resident_column("leg_kind", ColumnKind::value, TypedColumn(t.leg_kind)));
  rebuild_column_index(log);
  return log;
}

// Two rows 50 s apart, 100 m north, with the given leg kind.
ProgressTrack north_run(std::vector<double> leg_kind) {
  return {{0, 50000}, {0, 0}, {0, 100}, {}, {2, 2}, std::move(leg_kind)};
}

TEST(LegProgress, fragments_measure_along_the_wind_or_towards_the_target) {
  const LegTargetPoint target_ahead{2, 0, 500};  // 500 m from the first point, 400 from the last
  const LegTargetPoint nan_target{2, NAN, 500};
  const struct {
    std::string name;
    ProgressTrack track;
    std::vector<LegTargetPoint> targets;
    double progress;
    std::uint64_t exact, wind_axis, rejected, fragments;
  } cases[] = {
      {"no leg kind", north_run({}), {}, 100, 0, 1, 0, 1},
      {"kind -1 runs against the wind", north_run({-1, -1}), {}, -100, 0, 1, 0, 1},
      {"kind 0 is left out", north_run({0, 0}), {}, 0, 0, 0, 0, 0},
      {"kind 2 towards its target", north_run({2, 2}), {target_ahead}, 100, 1, 0, 0, 1},
      {"a target without a position", north_run({2, 2}), {nan_target}, 100, 0, 1, 0, 1},
      {"one row", {{0}, {0}, {0}, {}, {}, {}}, {}, 0, 0, 0, 1, 0},
      {"time standing still", {{0, 0}, {0, 0}, {0, 1}, {}, {}, {}}, {}, 0, 0, 0, 1, 0},
      {"a sequence gap splits", {{0, 1000, 2000}, {0, 0, 0}, {0, 1, 2}, {1, 2, 4}, {}, {}}, {}, 1, 0, 1, 1, 1},
  };
  for (const auto& c : cases) {
    const ResidentLog log = progress_log(c.track);
    const MetricRowSpan all{0, log.length};
    const LegProgress p = accumulate_leg_progress(log, {&all, 1}, 0, c.targets);
    EXPECT_DOUBLE_EQ(p.progress_m, c.progress) << c.name;
    EXPECT_EQ(p.exact_target_count, c.exact) << c.name;
    EXPECT_EQ(p.wind_axis_count, c.wind_axis) << c.name;
    EXPECT_EQ(p.rejected_count, c.rejected) << c.name;
    EXPECT_EQ(p.fragment_count, c.fragments) << c.name;
  }
  const ResidentLog log = progress_log(north_run({}));
  const MetricRowSpan all{0, 2};
  const LegProgress p = accumulate_leg_progress(log, {&all, 1}, 0, {});
  EXPECT_TRUE(p.has_value);
  EXPECT_DOUBLE_EQ(p.seconds, 50.0);
  EXPECT_NEAR(p.vmg_kn, 3.887688984, 1e-12);
  // A wind from the east measures none of a northward run.
  EXPECT_NEAR(accumulate_leg_progress(log, {&all, 1}, 90, {}).progress_m, 0.0, 1e-12);
}

TEST(LegProgress, spans_are_walked_apart_and_never_bridged) {
  ProgressTrack t;
  for (int i = 0; i < 10; ++i) {
    t.ts.push_back(1000.0 * i);
    t.x.push_back(0);
    t.y.push_back(i);
  }
  const ResidentLog log = progress_log(t);
  const MetricRowSpan spans[] = {{5, 10}, {0, 5}, {8, 40}};
  const LegProgress p = accumulate_leg_progress(log, spans, 0, {});
  EXPECT_EQ(p.fragment_count, 3u);
  EXPECT_DOUBLE_EQ(p.progress_m, 4 + 4 + 1);  // the step from row 4 to 5 is in neither span
  EXPECT_DOUBLE_EQ(p.seconds, 9.0);
}

}  // namespace
}  // namespace bw::core

// Steady windows and runs of the compass window, its heading sectors, the circular median, the
// matching of opposite-tack runs and the verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/compass/compass_runs.h"

namespace bw::core {
namespace {

// One sample a second from `first_row`, course 262 and heading 265 in a wind from 220 unless changed.
std::vector<CompassSample> steady_samples(std::uint64_t first_row, std::size_t n, double first_ts = 0) {
  std::vector<CompassSample> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(make_compass_sample(220, first_row + i, first_ts + 1000.0 * static_cast<double>(i), 262, 265, 6.5));
  }
  return out;
}

std::uint64_t run_samples(const CompassRunBuilder& b) {
  std::uint64_t n = 0;
  for (const CompassRun& r : b.runs()) n += r.size();
  return n;
}

TEST(CompassRuns, windows_are_rejected_merged_or_split_by_their_rules) {
  struct Case {
    std::string name;
    std::vector<CompassSample> samples;
    std::uint64_t runs;
    std::uint64_t samples_in_runs;
    std::uint64_t rejected;
  };
  std::vector<Case> cases;
  cases.push_back({"two samples: too short, counted as their span is above 0", steady_samples(0, 2), 0, 0, 1});
  cases.push_back({"one sample counts nothing", steady_samples(0, 1), 0, 0, 0});
  // 61 samples: windows 0..30 and 30..60 share sample 30, which the run holds once.
  cases.push_back({"two steady windows make one run", steady_samples(0, 61), 1, 61, 0});
  std::vector<CompassSample> gap = steady_samples(0, 31);
  // 33.5 s after the run's last sample: the two-sample window across the gap closes uncounted, and
  // the next steady window begins too long after the run to join it.
  for (CompassSample s : steady_samples(31, 31, 63500)) gap.push_back(s);
  cases.push_back({"a window starting more than 3 s after the run starts a new run", gap, 2, 62, 0});
  std::vector<CompassSample> tack = steady_samples(0, 31);
  for (std::size_t i = 15; i < tack.size(); ++i) tack[i] = make_compass_sample(220, i, tack[i].ts, 180, 180, 6.5);  // -40
  cases.push_back({"a window crossing the wind is never steady", tack, 0, 0, 1});
  std::vector<CompassSample> skipped = steady_samples(0, 31);
  for (std::size_t i = 10; i < skipped.size(); ++i) skipped[i].row += 1;  // row 10 follows row 9 after a gap
  for (std::size_t i = 20; i < skipped.size(); ++i) skipped[i].row += 1;
  for (std::size_t i = 25; i < skipped.size(); ++i) skipped[i].row += 1;
  for (std::size_t i = 28; i < skipped.size(); ++i) skipped[i].row += 1;
  cases.push_back({"skipped rows lose more than a tenth of the time", skipped, 0, 0, 1});
  // Spreads and the speed variation on the knife edge of their limits: Σ w·d² with each square taken
  // first (w·(d·d)) decides, which (w·d)·d would not.
  const auto window = [](std::vector<double> ts, std::vector<double> cogs, std::vector<double> sogs) {
    std::vector<CompassSample> out;
    for (std::size_t i = 0; i < ts.size(); ++i) out.push_back(make_compass_sample(std::nullopt, i, ts[i], cogs[i], cogs[i], sogs[i]));
    return out;
  };
  const std::vector<double> even_speed(4, 6.5);
  cases.push_back({"a course spread of 5 degrees to the bit is steady",
                   window({0, 9011, 19698, 30207}, {172.5003757372811, 171.513118912891, 182.42907142538888, 172.5003757372811}, even_speed),
                   1, 4, 0});
  cases.push_back({"a course spread a bit above 5 degrees is not",
                   window({0, 9080, 19366, 30004}, {97.53820161094369, 97.08935945919323, 107.74502581700308, 97.53820161094369}, even_speed),
                   0, 0, 1});
  cases.push_back({"a speed variation a bit above 0.15 is not steady",
                   window({0, 9927, 19022, 30092}, {90, 90, 90, 90}, {7.118565155386175, 7.4420288238154475, 9.8122090291567, 7.118565155386175}),
                   0, 0, 1});

  for (const Case& c : cases) {
    CompassRunBuilder b;
    b.begin_range();
    for (const CompassSample& s : c.samples) b.add_window_sample(s);
    b.break_window();
    EXPECT_EQ(b.runs().size(), c.runs) << c.name;
    EXPECT_EQ(run_samples(b), c.samples_in_runs) << c.name;
    EXPECT_EQ(b.rejected_intervals(), c.rejected) << c.name;
  }
}

TEST(CompassRuns, a_run_summary_weighs_its_samples_by_time) {
  CompassRunBuilder b;
  b.begin_range();
  std::vector<CompassSample> samples = steady_samples(0, 31);
  // The second half heads across a sector boundary: 265 then 275 (sector 8 then 9).
  for (std::size_t i = 16; i < samples.size(); ++i) samples[i] = make_compass_sample(220, i, samples[i].ts, 262, 268, 6.5);
  for (const CompassSample& s : samples) b.add_window_sample(s);
  b.break_window();
  ASSERT_EQ(b.runs().size(), 1u);
  const CompassRunSummary r = summarize_compass_run(b.runs()[0], 7);
  EXPECT_EQ(r.id, 7u);
  EXPECT_EQ(r.accepted_seconds, 30.0);  // the last sample carries no time
  EXPECT_DOUBLE_EQ(r.speed_kn, 6.5);
  EXPECT_NEAR(r.cog_deg, 262.0, 1e-9);
  EXPECT_NEAR(*r.absolute_wind_angle_deg, 42.0, 1e-9);
  EXPECT_EQ(r.tack, "port");
  EXPECT_EQ(r.sector_indices, (std::vector<std::uint64_t>{8}));

  // Headings 265, 272 (sector 9) and 300; the last sample (weight 0) counts in no sector.
  std::vector<CompassSample> across = {make_compass_sample(220, 0, 0, 262, 265, 6.5),
                                       make_compass_sample(220, 1, 1000, 262, 272, 6.5),
                                       make_compass_sample(220, 2, 2000, 262, 300, 6.5)};
  across[0].weight = across[1].weight = 1;
  const std::vector<CompassRun> runs = {across};
  const std::vector<CompassSector> sectors = build_compass_sectors(runs);
  ASSERT_EQ(sectors.size(), 12u);
  EXPECT_EQ(sectors[8].run_count, 1u);
  EXPECT_EQ(sectors[9].run_count, 1u);
  EXPECT_EQ(sectors[10].run_count, 0u);
  EXPECT_NEAR(*sectors[9].median_difference_deg, 10.0, 1e-9);
  EXPECT_NEAR(sectors[8].accepted_minutes, 1.0 / 60, 1e-12);
  EXPECT_EQ(sectors[9].start_deg, 270.0);
  EXPECT_FALSE(sectors[0].median_difference_deg);
  EXPECT_EQ(summarize_compass_run(std::vector<CompassSample>(1, make_compass_sample(std::nullopt, 0, 0, 10, 10, 5)), 0).tack,
            "unknown");
}

// The run's difference and wind angle are circular means of the wrapped differences themselves, to
// the last bit: sines built from the two angles' own sines round differently.
TEST(CompassRuns, a_run_summary_averages_the_wrapped_differences) {
  const struct {
    double wind, cog, heading;
  } cases[] = {{290, 332.7, 331.3}, {17.3, 331.9, 333.2}, {355.1, 47.6, 44.45}};
  for (const auto& c : cases) {
    CompassRunBuilder b;
    b.begin_range();
    for (std::uint64_t i = 0; i < 31; ++i) b.add_window_sample(make_compass_sample(c.wind, i, 1000.0 * static_cast<double>(i), c.cog, c.heading, 6.5));
    b.break_window();
    ASSERT_EQ(b.runs().size(), 1u) << c.cog;
    const CompassRun& run = b.runs()[0];
    const auto wrap = [](double x) {
      double r = std::fmod(x + 180, 360);
      if (r < 0) r += 360;
      return r - 180;
    };
    const auto mean_of = [&](double x) {
      double sin_sum = 0, cos_sum = 0, w = 0;
      for (const CompassSample& s : run) {
        sin_sum += s.weight * std::sin(x * 0.017453292519943295);
        cos_sum += s.weight * std::cos(x * 0.017453292519943295);
        w += s.weight;
      }
      double m = std::fmod(std::atan2(sin_sum / w, cos_sum / w) * 57.29577951308232, 360);
      return m < 0 ? m + 360 : m;
    };
    const CompassRunSummary r = summarize_compass_run(run, 0);
    EXPECT_EQ(r.difference_deg, wrap(mean_of(wrap(c.heading - c.cog)))) << c.cog;
    EXPECT_EQ(*r.absolute_wind_angle_deg, std::fabs(wrap(mean_of(wrap(c.cog - c.wind))))) << c.cog;
  }
  // The first case as the page would see it.
  CompassRunBuilder b;
  b.begin_range();
  for (std::uint64_t i = 0; i < 31; ++i) b.add_window_sample(make_compass_sample(290, i, 1000.0 * static_cast<double>(i), 332.7, 331.3, 6.5));
  b.break_window();
  EXPECT_EQ(summarize_compass_run(b.runs()[0], 0).difference_deg, -1.3999999999999773);
}

TEST(CompassRuns, circular_median_and_spread_cross_the_seam) {
  const struct {
    std::vector<double> values;
    double median;
    double spread;
  } cases[] = {{{170, -160}, -175, 15}, {{190}, -170, 0}, {{1, 2, 3, 4}, 2.5, 1.5}};
  for (const auto& c : cases) {
    const CircularMedianSpread m = circular_median_and_spread(c.values);
    EXPECT_NEAR(*m.median, c.median, 1e-9) << c.values.front();
    EXPECT_NEAR(*m.spread, c.spread, 1e-9) << c.values.front();
  }
  EXPECT_FALSE(circular_median_and_spread({}).median);
}

CompassRunSummary pairing_run(std::uint64_t id, std::string tack, double difference, double start_ms = 0,
                              double wind_angle = 40, double speed = 6) {
  CompassRunSummary r;
  r.id = id;
  r.tack = std::move(tack);
  r.difference_deg = difference;
  r.start_ms = start_ms;
  r.end_ms = start_ms + 60000;
  r.absolute_wind_angle_deg = wind_angle;
  r.speed_kn = speed;
  return r;
}

TEST(CompassRuns, opposite_tacks_pair_by_cost_and_their_common_offset_decides) {
  std::vector<CompassSector> evidence(12);
  evidence[3].run_count = 1;
  const struct {
    std::vector<double> pair_values;
    double common;
    double agreement;
    std::string_view verdict;
  } cases[] = {{{3, 4, 5}, 4, 1, "no_clear_inconsistency"},
               {{6, 7, -8}, 6, 2.0 / 3, "no_clear_inconsistency"},
               {{6, 7, 8}, 7, 1, "repeated_asymmetry"},
               {{6, 7}, 6.5, 1, "sector_evidence_only"}};
  for (const auto& c : cases) {
    std::vector<CompassRunSummary> runs;
    for (double v : c.pair_values) {
      // Pairs 20 minutes apart so that each run matches only its own partner.
      const double at = 1.2e6 * static_cast<double>(runs.size());
      runs.push_back(pairing_run(runs.size(), "port", v, at));
      runs.push_back(pairing_run(runs.size(), "starboard", v, at));
    }
    const TackSymmetry s = assess_tack_symmetry(runs);
    EXPECT_EQ(s.pair_count, c.pair_values.size());
    EXPECT_NEAR(*s.common_component_deg, c.common, 1e-9);
    EXPECT_NEAR(*s.sign_agreement, c.agreement, 1e-12);
    EXPECT_EQ(compass_verdict(evidence, s), c.verdict);
  }
  EXPECT_EQ(compass_verdict(std::vector<CompassSector>(12), TackSymmetry{}), "insufficient_evidence");

  // Two port runs match one starboard run: the cheaper (closer in angle) wins, the other stays alone.
  const std::vector<CompassRunSummary> three = {pairing_run(0, "port", 2, 0, 45), pairing_run(1, "port", 10, 0, 41),
                                                pairing_run(2, "starboard", 4, 0, 40),
                                                pairing_run(3, "starboard", 4, 0, 80)};  // outside the band
  const TackSymmetry s = assess_tack_symmetry(three);
  EXPECT_EQ(s.pair_count, 1u);
  EXPECT_NEAR(*s.common_component_deg, 7.0, 1e-9);  // midpoint of 10 and 4
  EXPECT_FALSE(assess_tack_symmetry({}).common_component_deg);
}

}  // namespace
}  // namespace bw::core

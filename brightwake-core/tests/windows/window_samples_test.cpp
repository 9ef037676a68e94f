// The statistics windows' samples: finite values of the selected rows sorted (dense and
// change-based columns, magnitudes, clipped and inverted ranges, long lists), the listed value
// keys, and the percentile over sorted lists against the one of their merged list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/windows/window_samples.h"
#include "windows/statistics_window_fixture.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::resident_column;
using testing::session_log;

TEST(WindowSamples, finite_values_of_the_ranges_ascending) {
  const ResidentColumn dense =
      resident_column("v", ColumnKind::value, std::vector<float>{5, -3, NAN, 2, INFINITY, 7, 1, 0, -0.5f, 4});
  const std::vector<SampleRange> ranges = {{0, 3}, {10, 5}, {5, 40}};
  EXPECT_EQ(collect_sorted_samples(dense, ranges, 10, false), (std::vector<double>{-3, -0.5, 0, 1, 4, 5, 7}));
  EXPECT_EQ(collect_sorted_samples(dense, ranges, 10, true), (std::vector<double>{0, 0.5, 1, 3, 4, 5, 7}));
  EXPECT_EQ(collect_sorted_samples(dense, ranges, 6, false), (std::vector<double>{-3, 5, 7}));  // the log's rows

  ResidentSession session =
      load_session({session_log("a", 8, {FixtureColumn{"v", "subset", "f64", {4, -1, 9}, {2, 3, 6}}})});
  const ResidentColumn& piecewise = *resolve_value_column(*session.logs.front(), "v", std::nullopt);
  const std::vector<SampleRange> all = {{0, 8}};
  // Rows 0 and 1 come before the first change; rows 2..5 and 6..7 hold the changes in force.
  EXPECT_EQ(collect_sorted_samples(piecewise, all, 8, false), (std::vector<double>{-1, -1, -1, 4, 9, 9}));
  const std::vector<SampleRange> later = {{4, 7}};
  EXPECT_EQ(collect_sorted_samples(piecewise, later, 8, false), (std::vector<double>{-1, -1, 9}));

  // Long lists of both widths sort as a comparison sort does, in quarters of unequal length too,
  // random or slowly changing (neighbours sharing their digits).
  std::mt19937_64 random(7);
  std::normal_distribution<double> spread(0, 50);
  std::vector<double> expected;
  for (const std::size_t n : {5000u, 4999u, 5002u, 257u}) {
    for (const bool slow : {false, true}) {
      std::vector<double> wide(n);
      std::vector<float> narrow(n);
      for (std::size_t i = 0; i < n; ++i) {
        wide[i] = slow ? 8 + std::sin(static_cast<double>(i) / 300) + spread(random) * 1e-4 : spread(random);
        narrow[i] = static_cast<float>(wide[i]);
      }
      const std::vector<SampleRange> every = {{0, n}};
      expected = wide;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(collect_sorted_samples(resident_column("w", ColumnKind::value, wide), every, n, false), expected) << n;
      std::vector<double> narrow_expected(narrow.begin(), narrow.end());
      std::sort(narrow_expected.begin(), narrow_expected.end());
      EXPECT_EQ(collect_sorted_samples(resident_column("n", ColumnKind::value, narrow), every, n, false),
                narrow_expected)
          << n;
    }
  }
  std::vector<double> turned = expected;
  std::rotate(turned.begin(), turned.begin() + 123, turned.end());
  sort_mostly_ascending(turned);
  EXPECT_EQ(turned, expected);
}

TEST(WindowSamples, listed_keys_leave_out_core_columns_and_companions) {
  const ResidentSession session = load_session(
      {session_log("a", 1, {FixtureColumn{"heel", "value", "f32", {1}, {}}, FixtureColumn{"heel_windward", "value", "f32", {1}, {}},
                            FixtureColumn{"vmg_legwise", "derived", "f32", {1}, {}}}),
       session_log("b", 1, {FixtureColumn{"Heel", "value", "f32", {1}, {}}, FixtureColumn{"sog", "value", "f32", {1}, {}}})});
  EXPECT_EQ(listed_value_keys(session), (std::vector<std::string>{"heel", "sog"}));
}

TEST(WindowSamples, percentile_of_sorted_lists_matches_the_merged_one) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> any(-100, 100);
  for (const std::size_t n : {1u, 2u, 3u, 10u, 101u}) {
    std::vector<std::vector<double>> lists(3);
    std::vector<double> merged;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = i % 4 == 0 ? 7.5 : any(random);  // repeats across lists
      lists[i % 3].push_back(v);
      merged.push_back(v);
    }
    for (auto& list : lists) std::sort(list.begin(), list.end());
    std::sort(merged.begin(), merged.end());
    const std::vector<std::span<const double>> views(lists.begin(), lists.end());
    for (const double p : {0.0, 1.0, 25.0, 50.0, 99.0, 100.0, 150.0}) {
      EXPECT_EQ(percentile_of_sorted_lists(views, p), percentile_of_sorted(merged, p)) << n << " " << p;
    }
  }
  const std::vector<std::span<const double>> none(2);
  EXPECT_FALSE(percentile_of_sorted_lists(none, 50));
}

}  // namespace
}  // namespace bw::core

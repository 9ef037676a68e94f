// Helpers shared by the window builders: bearing references, metric columns, percentiles, axis ticks.
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/window_shared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "../core_test_support.h"
#include "brightwake/core/windows/axis_ticks.h"

namespace bw::core {
namespace {

// Builds small resident logs and sessions by hand and compares the window helpers with fixed
// expected values, from bearing lookup and metric key resolution to axis ticks and the runner that
// shares items among parts. log_with_columns gives its columns a key and no values, which is
// enough because resolution is checked by key alone. It rebuilds the column index after the last
// push, so that the index covers the whole list. Each test makes its own logs, session or arrays,
// so no order between the tests is needed.
ResidentLog log_with_columns(std::initializer_list<const char*> keys) {
  ResidentLog log;
  for (const char* key : keys) {
    ResidentColumn c;
    c.key = key;
    log.columns.push_back(std::move(c));
  }
  rebuild_column_index(log);
  return log;
}

TEST(WindowShared, bearing_source_comes_from_metadata_or_the_vkx_rule) {
  ResidentLog with_meta;
  with_meta.metadata.bearing_source_metadata =
      BearingSourceMetadata{"BrightwakeBearingSourceMetadata", 1, {{"Heading", "magnetic", std::nullopt}}};
  // The entry is keyed "Heading", which is neither argument as written, so the match has to ignore
  // case.
  auto found = find_bearing_source_value(with_meta, "heading_deg", "heading");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->reference, "magnetic");
  EXPECT_FALSE(find_bearing_source_value(with_meta, "cog", "cog"));
  // The first key's entry wins wherever it stands in the list.
  for (const bool variant_last : {false, true}) {
    std::vector<BearingSourceValue> entries = {{"hdg", "true", std::nullopt}, {"hdg_windward", "magnetic", "decl"}};
    // With the swap the variant stands first, without it last. A scan that stopped at the first
    // entry matching either key would return "true" in the second order.
    if (!variant_last) std::swap(entries[0], entries[1]);
    ResidentLog log;
    log.metadata.bearing_source_metadata = BearingSourceMetadata{"BrightwakeBearingSourceMetadata", 1, entries};
    auto variant = find_bearing_source_value(log, "hdg_windward", "hdg");
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->reference, "magnetic") << variant_last;
    // No entry is keyed hdg_legwise, so the lookup falls back to its second key and finds hdg.
    EXPECT_EQ(find_bearing_source_value(log, "hdg_legwise", "hdg")->reference, "true") << variant_last;
  }

  ResidentLog vkx;
  vkx.metadata.file_source = " Vakaros VKX";
  vkx.metadata.original_file_name = "race.vkx";
  auto builtin = find_bearing_source_value(vkx, "heading_deg", "Heading");
  ASSERT_TRUE(builtin);
  // The log has no bearing metadata at this point, so the declination key can only come from the
  // built-in rule.
  EXPECT_EQ(builtin->declination_key, "declination_deg");
  vkx.metadata.bearing_source_metadata = BearingSourceMetadata{"BrightwakeBearingSourceMetadata", 1, {}};
  EXPECT_FALSE(find_bearing_source_value(vkx, "heading", "heading"));  // metadata present: no built-in rule

  // "Mag" in the first text decides before the course rule looks at "cog". Without such a word a
  // COG key means true north, and sog gives no reference at all.
  EXPECT_EQ(parse_bearing_reference("Heading Mag", "cog"), "magnetic");
  EXPECT_EQ(parse_bearing_reference("speed", "COG"), "true");
  EXPECT_EQ(parse_bearing_reference("speed", "sog"), "unknown");
}

TEST(WindowShared, labels_and_percentiles) {
  EXPECT_EQ(trimmed_or_default("   ", "Unnamed"), "Unnamed");
  EXPECT_EQ(trimmed_or_default("  Bravo ", "Unnamed"), "Bravo");
  // Only the label is trimmed; the fallback comes back with its blanks.
  EXPECT_EQ(trimmed_or_default("", " x "), " x ");
  const double v[] = {1, 2, 3, 4};
  // Rank 0.5 * (4 - 1) = 1.5 lies midway between the values 2 and 3. Percentages beyond 0 to 100
  // are held to the end values.
  EXPECT_EQ(interpolated_percentile(v, 50), 2.5);
  EXPECT_EQ(interpolated_percentile(v, 150), 4);
  EXPECT_EQ(interpolated_percentile(v, -10), 1);
  const double one[] = {7};
  EXPECT_EQ(interpolated_percentile(one, 33), 7);
  EXPECT_FALSE(interpolated_percentile({}, 50));
}

TEST(WindowShared, metric_column_follows_point_mode_and_sailgp_aliases) {
  ResidentLog both = log_with_columns({"sog", "sog_windward"});
  EXPECT_EQ(resolve_window_range_scope(both, "SOG", "  Windward ")->key, "sog_windward");
  EXPECT_EQ(resolve_window_range_scope(both, "SOG", "plain")->key, "sog");
  ResidentLog plain = log_with_columns({"sog"});
  // A mode whose column is missing falls back to the plain key instead of finding nothing.
  EXPECT_EQ(resolve_window_range_scope(plain, "sog", "wwlw")->key, "sog");
  ResidentLog sailgp = log_with_columns({"gps_sog_km_h_1", "vmg_km_h_1"});
  // The same columns are tried before and after the venue is set: the alias applies only once the
  // metadata names one.
  EXPECT_FALSE(resolve_window_range_scope(sailgp, "sog", ""));
  sailgp.metadata.sail_gp_venue = " Sydney ";
  EXPECT_EQ(resolve_window_range_scope(sailgp, "sog", "")->key, "gps_sog_km_h_1");
  EXPECT_EQ(resolve_window_range_scope(sailgp, "VMG", "")->key, "vmg_km_h_1");
  EXPECT_FALSE(resolve_window_range_scope(sailgp, "heel", ""));
  EXPECT_FALSE(resolve_window_range_scope(sailgp, " - ", ""));
}

TEST(WindowShared, team_name_labels_are_unique_over_every_open_log) {
  ResidentSession session;
  std::uint64_t handle = 0;
  for (const char* team : {"Great Britain Team", "New Zealand", "  ", "Great Britain Team"}) {
    auto log = std::make_shared<ResidentLog>();
    log->handle = ++handle;
    log->log_id = "log" + std::to_string(handle);
    log->metadata.team_name = team;
    commit_resident_log(session, std::move(log), handle);
  }
  const std::map<std::string, std::string> labels = team_name_abbreviations(session, 3, 3);
  ASSERT_EQ(labels.size(), 3u);  // one team sails two logs
  EXPECT_EQ(labels.at("Great Britain Team"), "GBT");
  // Three words give three initials, but "New Zealand" has two, so the first word supplies an
  // extra letter.
  EXPECT_EQ(labels.at("New Zealand"), "NeZ");
  EXPECT_TRUE(labels.contains("Unnamed"));
}

TEST(AxisTicks, nice_ticks) {
  struct Case {
    double a, b;
    std::uint64_t count;
    std::vector<double> ticks;
  } cases[] = {
      {0, 10, 6, {0, 2, 4, 6, 8, 10}},
      {3, 3, 6, {2.7, 3, 3.3}},
      {kNan, 1, 6, {0, 1}},
      {0, 0.5, 2, {0, 0.5}},
      {10, 0, 6, {0, 2, 4, 6, 8, 10}},
  };
  for (const Case& c : cases) {
    std::vector<double> ticks = compute_nice_ticks(c.a, c.b, c.count);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.a << " " << c.b;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12);
  }
  EXPECT_LE(compute_nice_ticks(0, 1e300, 1000000).size(), kMaxAxisTicks);
  // 5.14444 m/s is 10 knots. The ticks are round in knots but returned in the source unit, so a
  // step of 2 knots is 2 / 1.94385 = 1.028888.
  std::vector<double> knots = compute_scaled_nice_ticks(0, 5.14444, 6, 1.9438461717893492);
  const double expected[] = {0, 1.028888, 2.057776, 3.086664, 4.115552, 5.14444};
  ASSERT_EQ(knots.size(), std::size(expected));
  for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(knots[i], expected[i], 1e-6);
}

TEST(AxisTicks, bearing_axis_covers_the_smallest_arc) {
  // Taken as plain numbers these span 340 degrees, across north only 20. The axis therefore runs
  // on past 360, with 10 drawn at 370.
  const double across_north[] = {350, 10};
  auto north = compute_axis_ticks(across_north, 5);
  ASSERT_TRUE(north);
  EXPECT_LT(north->min, 350);
  EXPECT_GT(north->max, 370);
  EXPECT_LE(north->max, 380);  // ticks of 10 from 340 to 380
  std::vector<double> around;
  for (int d = 0; d < 360; d += 1) around.push_back(d);
  EXPECT_EQ(compute_axis_ticks(around, 5), (AxisTicks{0, 360, {0, 90, 180, 270, 360}}));
  const double single[] = {45};
  auto one = compute_axis_ticks(single, 5);
  ASSERT_TRUE(one);
  EXPECT_NEAR(one->min, 44, 0.5);
  EXPECT_NEAR(one->max, 46, 0.5);
  const double none[] = {kNan};
  EXPECT_FALSE(compute_axis_ticks(none, 5));
}

// Parts claim items as they go: under any executor every item runs exactly once.
TEST(WindowItems, each_runs_once_whatever_part_takes_it) {
  test::ThreadPerPart threads(4);
  std::vector<int> runs(1000, 0);
  // The counters need no lock as long as each index goes to one part. A skipped item leaves 0 and
  // a repeated one 2, and both lower the count of ones.
  run_window_items(threads, runs.size(), [&](std::size_t i) { ++runs[i]; });
  EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), 1000);
  std::vector<int> in_order;
  // Pushing into one shared vector relies on the sequential executor; with several threads the
  // pushes would race.
  run_window_items(sequential_executor(), 5, [&](std::size_t i) { in_order.push_back(static_cast<int>(i)); });
  EXPECT_EQ(in_order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace bw::core

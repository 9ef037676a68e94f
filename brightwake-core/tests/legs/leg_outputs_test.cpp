// Leg outputs: fleet keys, mode and reason texts, change series, fleet numbering and leg lists.
#include "brightwake/core/legs/leg_outputs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../session/mutation_fixtures.h"
#include "../session/session_fixtures.h"
#include "brightwake/core/legs/fleet_key_areas.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"

namespace bw::core {
namespace {

TEST(LegOutputs, fleet_key_joins_the_race_identity) {
  ResidentLog log;
  log.metadata.race_type = " Fleet Race";
  log.metadata.race_start_time = 86400000.4;
  log.metadata.race_number = 2;
  log.metadata.sailing_class = "ILCA 7";
  log.metadata.event_name = "Worlds";
  log.metadata.venue_name = "Bay";
  auto resolved = resolve_log_sailing_class("ILCA 7", std::nullopt);
  // The class id is taken from the resolver, so the expected keys stay right if the id for this
  // class is spelled differently one day.
  ASSERT_TRUE(resolved.ok());
  const std::string cls = resolved->canonical_class_id;
  // The start time loses its fraction, and the closing 1 is its day number, 86400000 ms divided by
  // the length of a day. The race type is trimmed and becomes the course type.
  EXPECT_EQ(leg_fleet_key(log, {}), "ww/lw:86400000:2:" + cls + ":Worlds:Bay:1");

  log.metadata.race_start_time.reset();
  log.metadata.race_number = 0;
  log.metadata.race_type = "NONE";
  // Without a start time its place reads "none" and the day comes from the sample times: NaN is
  // passed over and 3 * 86400000 gives day 3. Race number 0 counts as no number, and type "NONE"
  // leaves the first part empty.
  EXPECT_EQ(leg_fleet_key(log, {NAN, 3 * 86400000.0}), ":none:all:" + cls + ":Worlds:Bay:3");

  // Absurd times saturate instead of overflowing.
  log.metadata.race_start_time = 1e300;
  // The day saturates on its own: 1e300 divided by a day's length is still far out of range.
  // Dividing the saturated milliseconds instead would give a day of about 1.07e11.
  EXPECT_EQ(leg_fleet_key(log, {}), ":9223372036854775807:all:" + cls + ":Worlds:Bay:9223372036854775807");
  log.metadata.race_start_time = -1e300;
  EXPECT_EQ(leg_fleet_key(log, {}),
            ":-9223372036854775808:all:" + cls + ":Worlds:Bay:-9223372036854775808");
}

TEST(LegOutputs, texts_of_keys_modes_and_reasons) {
  EXPECT_EQ(race_key_of_log(7), "7");
  EXPECT_EQ(race_key_of_log(0), "all");
  EXPECT_EQ(race_key_of_log(-3), "all");
  EXPECT_EQ(race_key_of_log(std::nullopt), "all");
  // Case and surrounding blanks do not matter, and an unknown word falls back to auto here;
  // refusing such words is left to the request check.
  for (const auto& [text, mode] : std::vector<std::pair<std::string, std::string>>{
           {" Force ", "on"}, {"offset", "on"}, {"NONE", "off"}, {"single", "off"}, {"Gate", "gate"}, {"", "auto"},
           {"sideways", "auto"}}) {
    EXPECT_EQ(normalize_offset_leg_mode(text), mode) << text;
  }
  // Each unsuitable character gives its own dash, so ": " becomes two, while dashes at the ends
  // are trimmed and case is kept. The gate slugs differ: they merge such runs and use lower case.
  EXPECT_EQ(slugify_reason("  Re-run: legs/2 "), "Re-run--legs-2");
  EXPECT_EQ(slugify_reason(" -- "), "");
  // A character outside ASCII gives one "-", however many bytes it takes.
  EXPECT_EQ(slugify_reason("L\u00e9gs: \u00e9t\u00e9"), "L-gs---t");
  EXPECT_EQ(slugify_reason("\u2014race\U0001F6A4"), "race");
}

TEST(LegOutputs, change_series_keeps_the_first_sample_and_each_change) {
  // NaN at index 2 is neither a change nor a break: 0 is kept at index 0, 1 at 3 and 2 at 5.
  const ChangeSubsetSeries s = build_change_subset_series({0, 0, NAN, 1, 1, 2}, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(s.indexes, (std::vector<std::int32_t>{0, 3, 5}));
  EXPECT_EQ(s.values, (std::vector<std::optional<float>>{0.0f, 1.0f, 2.0f}));
  // The first sample has no time and cannot open the series, so it starts with the 6 at index 1,
  // and the equal value after it adds nothing.
  const ChangeSubsetSeries untimed = build_change_subset_series({5, 6, 6}, {NAN, 1, 2});
  EXPECT_EQ(untimed.indexes, (std::vector<std::int32_t>{1}));
}

TEST(LegOutputs, fleet_numbering_skips_the_offset_leg_another_boat_sailed) {
  std::vector<PreparedLegLog> logs(3);
  logs[0].fleet_key = logs[1].fleet_key = logs[2].fleet_key = "f";
  // Kind 3 is the offset leg. Only the first boat has it, so the second boat jumps from 1 to 3 and
  // the same downwind leg has number 3 for both.
  logs[0].leg_kind = {1, 3, -1, 1, -1};
  logs[1].leg_kind = {1, -1, 1, -1};
  logs[2].leg_kind = {1, -1, 1, -1};
  logs[2].leg = {7, 7, 7, 7};
  // A log that uses its source legs keeps the numbers it came with, even inside a shared fleet
  // key.
  logs[2].uses_sail_gp_source_legs = true;
  renumber_fleet_legs(logs);
  EXPECT_EQ(logs[0].leg, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(logs[1].leg, (std::vector<double>{1, 3, 4, 5}));
  EXPECT_EQ(logs[2].leg, (std::vector<double>{7, 7, 7, 7}));
}

// The fleet numbering's runs give the series that reading every sample gives: untimed run starts,
// -0 after 0, NaN and infinite kinds, repeated numbers across kinds, times shorter than the kinds.
TEST(LegOutputs, series_from_numbered_runs_equal_the_series_sample_by_sample) {
  const double inf = INFINITY;
  struct Case {
    std::vector<double> kinds;
    ColumnRows ts;
  };
  const std::vector<Case> cases = {
      {{1, 1, 1, -1, -1, 3, 3, -1, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {{1, 1, -1, -1, 1, 1}, {NAN, 1, NAN, NAN, 4, 5}},   // changes found at the first timed sample
      {{-1, -1, 1, 1}, {NAN, NAN, NAN, NAN}},             // no timed sample: no change
      {{0, -0.0, 0, 1, NAN, NAN, 1, -1}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{NAN, 1, inf, inf, -1, -inf, 1, 2, 2.4, -1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {{1, 1, 1, -1, -1, 1}, {0, 1, 2, 3}},               // times shorter than the kinds
      {{}, {}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::vector<PreparedLegLog> logs(1);
    logs[0].fleet_key = "f";
    logs[0].leg_kind = cases[k].kinds;
    // The call returns the runs and also writes logs[0].leg, which the sample-by-sample series
    // below reads, so it has to come first.
    const std::vector<std::optional<NumberedKindRuns>> numbered = renumber_fleet_legs(logs);
    ASSERT_TRUE(numbered[0].has_value());
    // The same run boundaries serve both series: once with the leg numbers as values, once with
    // the kinds themselves.
    const ChangeSubsetSeries legs = change_series_of_runs(numbered[0]->kinds, numbered[0]->numbers, cases[k].ts);
    const ChangeSubsetSeries kinds = change_series_of_runs(numbered[0]->kinds, numbered[0]->kinds.values, cases[k].ts);
    const ChangeSubsetSeries want_legs = build_change_subset_series(logs[0].leg, cases[k].ts);
    const ChangeSubsetSeries want_kinds = build_change_subset_series(logs[0].leg_kind, cases[k].ts);
    EXPECT_EQ(legs.indexes, want_legs.indexes) << k;
    EXPECT_EQ(legs.timestamps, want_legs.timestamps) << k;
    EXPECT_EQ(legs.values, want_legs.values) << k;
    EXPECT_EQ(kinds.indexes, want_kinds.indexes) << k;
    EXPECT_EQ(kinds.timestamps, want_kinds.timestamps) << k;
    EXPECT_EQ(kinds.values, want_kinds.values) << k;
  }
}

TEST(LegOutputs, leg_list_spans_each_leg_to_the_next) {
  ResidentSession session = testing::load_session({testing::session_log("a", 6)});
  const ResidentLog& log = *session.log_for_handle(session.log_order.front());
  // The members are sample indexes, times and values. Both series change at the same samples, so
  // each leg finds its kind at its own start.
  ChangeSubsetSeries legs{{0, 2, 3}, {0, 2000, 3000}, {0.0f, 1.0f, 2.0f}};
  ChangeSubsetSeries kinds{{0, 2, 3}, {0, 2000, 3000}, {0.0f, 1.0f, 5.0f}};
  const std::vector<LegSummary> list = build_leg_list(log, legs, kinds);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, "prestart");
  // One sample before the next leg's start at index 2, so neighbouring legs share no sample.
  EXPECT_EQ(list[0].end_index, 1u);
  EXPECT_EQ(list[1].kind, "upwind");
  EXPECT_EQ(list[1].start_index, 2u);
  EXPECT_EQ(list[1].end_index, 2u);  // the next leg starts at the following sample
  EXPECT_EQ(list[2].kind, "");       // kind 5 has no name
  EXPECT_EQ(list[2].end_index, 5u);  // the last leg ends at the log's last sample
  EXPECT_EQ(list[2].end_ts_ms, 5000);
  EXPECT_EQ(list[2].end_location.x, 5);
  EXPECT_NEAR(*list[2].end_location.lat, 10.005, 1e-12);
}

TEST(LegOutputs, fleet_keys_gain_the_area_of_the_first_fix) {
  // Latitudes 3 km, 15 km and (without a fix) nowhere north of log "B1"; ids sort by bytes.
  ResidentSession session = testing::load_session(
      {testing::session_log("a1", 2), testing::session_log("B1", 2), testing::session_log("c1", 2),
       testing::session_log("d1", 2)});
  // Degrees of latitude added to 45; one degree is about 111 km, so 0.0271 is 3 km and 0.1357 is
  // 15 km.
  const double north[] = {0.0271, 0, 0.1357, 0};
  std::vector<PreparedLegLog> logs;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t handle = session.log_order[i];
    testing::set_core_values(session, handle, "lat", {45 + north[i], 45 + north[i]});
    // A latitude of 91 is out of range and NaN is no number, so this log has samples but no valid
    // fix.
    if (i == 3) testing::set_core_values(session, handle, "lat", {91, NAN});
    PreparedLegLog log;
    log.log_id = session.log_for_handle(handle)->log_id;
    log.log_handle = handle;
    log.fleet_key = "K";
    logs.push_back(log);
  }
  // Upper case sorts before lower case in bytes, so B1 founds the first area although a1 is listed
  // first. a1 lies 3 km away and joins it, while c1 at 15 km founds its own. Keys are rewritten in
  // place, and the result depends on the ids, not on the order of the logs.
  split_fleet_keys_by_area(logs, session);
  EXPECT_EQ(logs[0].fleet_key, "K:area:B1");
  EXPECT_EQ(logs[1].fleet_key, "K:area:B1");
  EXPECT_EQ(logs[2].fleet_key, "K:area:c1");
  EXPECT_EQ(logs[3].fleet_key, "K:area:B1");  // no valid fix: the fleet's first area
}

}  // namespace
}  // namespace bw::core

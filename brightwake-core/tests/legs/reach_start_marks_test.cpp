// Reach-start first marks: estimated or placed by hand, and each boat's legs relabelled from its
// rounding.
#include "brightwake/core/legs/reach_start_marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::core {
namespace {

// Race start in milliseconds; sample i of a boat built from it lies i seconds later.
constexpr double kStart = 1e12;

// Wind from the north: 100 s of reaching at 5 m/s towards 320 degrees, then south-west.
PreparedLegLog reaching_boat(std::string id, double reach_speed, std::vector<double> kinds_after) {
  // The first 102 samples are upwind and kinds_after follows, so a test picks only the kinds after
  // the turn. Every sample starts in leg 1, which makes any renumbering visible.
  PreparedLegLog log;
  log.log_id = std::move(id);
  log.fleet_key = "F:area:a";
  log.race_key = "3";
  log.race_type = "ww/lw reaching start";
  log.race_start_time = kStart;
  log.x.emplace();
  log.y.emplace();
  // Bearings are clockwise from north, hence sine for x and cosine for y below; -40 degrees is
  // 320.
  const double reach = -40 * std::numbers::pi / 180, away = 200 * std::numbers::pi / 180;
  double x = 0, y = 0;
  const std::size_t n = 102 + kinds_after.size();
  for (std::size_t i = 0; i < n; ++i) {
    log.ts.push_back(kStart + 1000.0 * static_cast<double>(i));
    // The position is stored before the step is added, so sample 100 is the turning point, 500 m
    // out at 5 m/s, and sample 101 is the first one on the new course.
    log.x->push_back(x);
    log.y->push_back(y);
    const double a = i < 100 ? reach : away;
    const double v = i < 100 ? reach_speed : 5;
    x += v * std::sin(a);
    y += v * std::cos(a);
  }
  log.leg_kind.assign(102, 1);
  log.leg_kind.insert(log.leg_kind.end(), kinds_after.begin(), kinds_after.end());
  log.upwindleg = log.leg_kind;
  log.leg.assign(n, 1);
  return log;
}

TEST(ReachStartMarks, estimates_the_mark_and_relabels_the_legs_from_the_rounding) {
  std::vector<PreparedLegLog> logs = {reaching_boat("a", 5, {1, 1, -1, -1, 1}), reaching_boat("b", 5.2, {1}),
                                      reaching_boat("c", 5, {1})};
  logs[2].race_type = "ww/lw";
  // Boat c sails a plain windward-leeward race, so it neither gets a mark nor has its legs
  // changed. Boat b reaches 520 m against 500 m for boat a, so the smaller distance sets the mark
  // for both.
  detect_reach_start_marks(logs, 0, {});

  ASSERT_TRUE(logs[0].reach_start.has_value());
  const json::Object& mark = logs[0].reach_start->as_object();
  // A search from position 0 that returns 0 is a prefix test: it fixes the leading keys and leaves
  // the digits of x open. An estimated mark has no ts key, whereas a manual one without a time
  // carries a null.
  EXPECT_EQ(json::to_compact(*logs[0].reach_start).rfind(R"({"manual":false,"raceKey":"3","source":"auto","x":)", 0), 0u);
  EXPECT_EQ(mark.find("ts"), nullptr);
  // The least far of the boats' furthest points: boat a's turning point.
  EXPECT_DOUBLE_EQ(mark.find("x")->as_float(), (*logs[0].x)[100]);
  EXPECT_DOUBLE_EQ(mark.find("y")->as_float(), (*logs[0].y)[100]);

  // Sample 101 is the rounding and still counts as reach, so new kinds begin at 102. There each
  // given kind changes sign, since the boat bears away after this mark: 1, 1, -1, -1, 1 becomes
  // -1, -1, 1, 1, -1. With the reach as leg 1 that makes four legs.
  const std::vector<double> expected_kinds = {-1, -1, 1, 1, -1};
  for (std::size_t j = 0; j < 102; ++j) ASSERT_EQ(logs[0].leg_kind[j], 2) << j;
  for (std::size_t j = 0; j < expected_kinds.size(); ++j) {
    EXPECT_EQ(logs[0].leg_kind[102 + j], expected_kinds[j]);
    EXPECT_EQ(logs[0].upwindleg[102 + j], expected_kinds[j]);
  }
  EXPECT_EQ(logs[0].leg.front(), 1);
  EXPECT_EQ(logs[0].leg.back(), 4);
  EXPECT_EQ(logs[1].reach_start, logs[0].reach_start);
  EXPECT_FALSE(logs[2].reach_start.has_value());
  EXPECT_EQ(logs[2].leg_kind.front(), 1);

  // Without a mark the mutation still holds the annotation, with null as its value, rather than
  // leaving the key out.
  const CoreSessionMutationRequest cleared = build_reach_start_annotation_mutation(9, logs[2].reach_start);
  ASSERT_TRUE(cleared.wind_annotations.has_value());
  ASSERT_EQ(cleared.wind_annotations->size(), 1u);
  EXPECT_EQ(cleared.wind_annotations->front().key, "reachStartM1");
  EXPECT_TRUE(cleared.wind_annotations->front().value.is_null());
}

TEST(ReachStartMarks, takes_the_newest_override_of_the_race_before_one_for_all) {
  // The fields are race key, x, y, optional time and the stamp that ranks them. Entry 3 is the
  // newest but its x is NaN, so it is passed over. Entry 2 beats entry 1 by 2000 to 1000, and
  // beats the newer entry for all because it names the race.
  std::vector<ManualReachStartM1Override> overrides(4);
  overrides[0] = {"all", 1, 1, std::nullopt, 5000};
  overrides[1] = {"3", 10, 20, std::nullopt, 1000};
  overrides[2] = {"3", 30, 40, 123.0, 2000};
  overrides[3] = {"3", NAN, 40, std::nullopt, 9000};
  std::vector<PreparedLegLog> logs = {reaching_boat("a", 5, {1})};
  detect_reach_start_marks(logs, 0, overrides);
  ASSERT_TRUE(logs[0].reach_start.has_value());
  EXPECT_EQ(json::to_compact(*logs[0].reach_start),
            R"({"manual":true,"raceKey":"3","source":"manual","ts":123.0,"x":30.0,"y":40.0})");

  // Only the entry for all is left. The mark then reports "all" as its race key, not the boat's
  // own race 3.
  overrides.erase(overrides.begin() + 1, overrides.end());
  logs = {reaching_boat("a", 5, {1})};
  detect_reach_start_marks(logs, 0, overrides);
  EXPECT_EQ(json::to_compact(*logs[0].reach_start),
            R"({"manual":true,"raceKey":"all","source":"manual","ts":null,"x":1.0,"y":1.0})");

  // A mark the boat never passes within five minutes leaves its legs as they were.
  overrides[0].x = 5000;
  overrides[0].y = -5000;
  logs = {reaching_boat("a", 5, {1})};
  detect_reach_start_marks(logs, 0, overrides);
  // The mark is recorded even though no rounding was found; only the relabelling is skipped, so
  // the first kind stays 1 instead of 2.
  EXPECT_TRUE(logs[0].reach_start.has_value());
  EXPECT_EQ(logs[0].leg_kind.front(), 1);
}

// Wind 40: the reach runs due north and a point's projection is its y.
TEST(ReachStartMarks, the_estimate_passes_over_samples_without_a_time) {
  struct Case {
    const char* name;
    std::vector<double> ts;
    std::optional<double> mark_y;
  };
  // The furthest y is 100 at sample 2. In the second case that sample is too late, but the search
  // goes on to sample 3 and finds 50. In the last case the later samples have times, yet no mark
  // is estimated.
  const Case cases[] = {
      {"a missing time inside the window", {0, NAN, 1000, 2000}, 100},
      {"a sample past the window", {0, 1000, 121000, 2000}, 50},
      {"the start sample without a time", {NAN, NAN, 1000, 2000}, std::nullopt},
  };
  for (const Case& c : cases) {
    PreparedLegLog log;
    log.log_id = "a";
    log.fleet_key = "F:area:a";
    log.race_key = "3";
    log.race_type = "WW/LW Reaching Start";
    log.race_start_time = 0;
    log.ts = c.ts;
    log.x.emplace(std::vector<double>{0, 0, 0, 0});
    log.y.emplace(std::vector<double>{0, 5, 100, 50});
    log.leg_kind.assign(4, 1);
    log.upwindleg = log.leg_kind;
    log.leg.assign(4, 1);
    std::vector<PreparedLegLog> logs = {log};
    detect_reach_start_marks(logs, 40, {});
    // Both must agree on whether a mark exists before the value is read below.
    ASSERT_EQ(logs[0].reach_start.has_value(), c.mark_y.has_value()) << c.name;
    if (c.mark_y) {
      EXPECT_EQ(logs[0].reach_start->as_object().find("y")->as_float(), *c.mark_y) << c.name;
    }
  }
}

// The bearing from the mark is taken into 0 ... 360 before the wind comes off: due west of the mark
// with the wind from 270 it reads +0, the side the boat came from, so the rounding is the next sample.
TEST(ReachStartMarks, a_boat_on_the_wind_line_has_not_yet_rounded) {
  PreparedLegLog log;
  log.log_id = "a";
  log.fleet_key = "F:area:a";
  log.race_key = "3";
  log.race_type = "WW/LW Reaching Start";
  log.race_start_time = kStart;
  log.x.emplace();
  log.y.emplace();
  // From the mark at the origin these samples bear 315, 270, 225 and about 207 degrees. Less the
  // wind of 270 that is 45, 0, -45 and about -63, so the side changes at sample 2.
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{-10, 10}, {-10, 0}, {-10, -10}, {-10, -20}}) {
    log.ts.push_back(kStart + 1000.0 * static_cast<double>(log.ts.size()));
    log.x->push_back(x);
    log.y->push_back(y);
  }
  log.leg_kind.assign(4, 1);
  log.upwindleg = log.leg_kind;
  log.leg.assign(4, 1);
  std::vector<PreparedLegLog> logs = {log};
  detect_reach_start_marks(logs, 270, {{"3", 0, 0, std::nullopt, 1}});
  // The rounding sample 2 still belongs to the reach and only sample 3 turns downwind. Had the
  // zero at sample 1 counted as rounded, sample 2 would already read -1.
  EXPECT_EQ(logs[0].leg_kind, (std::vector<double>{2, 2, 2, -1}));
}

}  // namespace
}  // namespace bw::core

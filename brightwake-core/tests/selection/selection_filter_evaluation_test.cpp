// The filter chain of one log: each step on a small log whose columns show the rule, and the
// segment, window and polar steps where their edges matter.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/selection/selection_filter_evaluation.h"
#include "selection_test_support.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::json_of;
using testing::session_log;
using testing::value_column;

// One log of the given columns (rows i: ts 1000 i, seq i) with a neutral request over it.
struct OneLog {
  ResidentSession session;
  SelectionRequest request;
  explicit OneLog(std::uint64_t rows, std::vector<FixtureColumn> columns = {})
      : session(testing::load_session({session_log("a", rows, std::move(columns))})),
        request(testing::neutral_selection_request(session)) {}

  ResolvedSelectionLog resolved() const { return resolve_selection_logs(session, request.logs).at(0); }
  RowRanges evaluate(std::string_view advanced = "{}", RowRanges windows = {}) const {
    const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
    return evaluate_selection_filters(request, parse_selection_filters(json_of(advanced)), resolved(),
                                      RowRanges{{0, log.length}}, windows);
  }
};

TEST(SelectionFilterEvaluation, neutral_settings_keep_every_row) {
  OneLog log(5);
  EXPECT_EQ(log.evaluate(), (RowRanges{{0, 5}}));
  // A rounding "only" filter without windows keeps nothing; "remove" keeps everything.
  EXPECT_TRUE(log.evaluate(R"({"roundings":"only"})").empty());
  EXPECT_EQ(log.evaluate(R"({"roundings":"remove"})", {{1, 2}}), (RowRanges{{0, 1}, {2, 5}}));
}

TEST(SelectionFilterEvaluation, race_and_leg_choices_compare_rounded_numbers_as_text) {
  OneLog log(7, {value_column("leg", {0, 0.4, 0.5, -0.4, NAN, 2, 2}), value_column("race", {3, 2.6, 3.4, 88, 3, 3, 3.0})});
  log.request.filters.race_legs_only = true;
  EXPECT_EQ(log.evaluate(), (RowRanges{{2, 3}, {4, 7}}));
  log.request.filters.race_legs_only = false;
  log.request.filters.selected_race = "3";
  EXPECT_EQ(log.evaluate(), (RowRanges{{0, 3}, {4, 7}}));
  log.request.filters.selected_race = "3.0";
  EXPECT_TRUE(log.evaluate().empty());
  log.request.filters.selected_race = "all";
  log.request.filters.selected_leg = "2";
  EXPECT_EQ(log.evaluate(), (RowRanges{{5, 7}}));
  log.request.filters.selected_leg = "day:1";  // no shared-day legs: no rows
  EXPECT_TRUE(log.evaluate().empty());
}

TEST(SelectionFilterEvaluation, a_shared_day_episode_selects_its_ranges_of_this_log_as_stored) {
  // Ranges of episode "day:x" for logs a and b, in stored order; touching ranges stay two.
  const auto episode = [](std::string id, std::vector<EpisodeMembership> memberships) {
    SharedDayEpisode e;
    e.id = std::move(id);
    e.memberships = std::move(memberships);
    return e;
  };
  const auto in = [](std::string log, std::uint64_t start, std::uint64_t end) {
    EpisodeMembership m;
    m.log_id = std::move(log);
    m.start_index = start;
    m.end_index = end;
    return m;
  };
  const struct {
    std::vector<SharedDayEpisode> episodes;
    RowRanges expected;
  } cases[] = {
      {{episode("day:x", {in("a", 0, 3), in("a", 3, 6)})}, {{0, 3}, {3, 6}}},
      {{episode("day:x", {in("a", 0, 3)}), episode("day:y", {in("a", 3, 8)}), episode("day:x", {in("a", 3, 6)})},
       {{0, 3}, {3, 6}}},
      {{episode("day:x", {in("a", 5, 8), in("b", 0, 8), in("a", 4, 4), in("a", 1, 5)})}, {{1, 5}, {5, 8}}},
      {{episode("day:x", {in("a", 0, 4), in("a", 2, 6)})}, {{0, 6}}},  // a row is selected once
      {{episode("day:y", {in("a", 0, 8)})}, {}},
  };
  for (const auto& c : cases) {
    OneLog log(8);
    log.request.filters.selected_leg = "day:x";
    SharedDayLegs shared;
    shared.episodes = c.episodes;
    ResolvedSelectionLog resolved = log.resolved();
    resolved.shared_day = &shared;
    const RowRanges rows = evaluate_selection_filters(log.request, parse_selection_filters(json_of("{}")), resolved,
                                                      RowRanges{{0, 8}}, {});
    EXPECT_EQ(rows, c.expected) << c.episodes.size();
  }
}

TEST(SelectionFilterEvaluation, leg_kinds_select_sequence_segments) {
  const struct {
    std::vector<double> kinds;
    std::string_view legs;
    RowRanges expected;
  } cases[] = {
      {{1, 1, -1, -1}, "downwind", {{2, 4}}},
      {{NAN, 1, 1, -1}, "upwind", {{0, 3}}},       // rows before the first label join its segment
      {{0, 1, 1, -1}, "upwind", {{1, 3}}},         // unless a row without a leg kind comes first
      {{1, 2, -1, -1}, "upwind", {{0, 1}}},        // a kind 2 row closes the segment
      {{1, 2, -1, -1}, "downwind", {{2, 4}}},      // and the next one starts at its own row
      {{1, NAN, 1, -1}, "offset", {}},
  };
  for (const auto& c : cases) {
    OneLog log(c.kinds.size(), {value_column("leg_kind", c.kinds)});
    EXPECT_EQ(log.evaluate(R"({"legs":")" + std::string(c.legs) + R"("})"), c.expected) << c.legs;
  }
  // Segments are ranges of sequence numbers: a later row whose number falls back into the upwind
  // segment is upwind too, the last segment reaches the last number, and a row without one is
  // neither.
  OneLog jumps(7, {value_column("leg_kind", {1, 1, -1, -1, NAN, NAN, NAN})});
  ResidentLog* log = jumps.session.mutable_log_for_handle(jumps.session.log_order[0]);
  store_hydrated_buffers(log->columns[log->column_index.at({ColumnKind::core, "seq"})],
                         make_typed_buffer(std::vector<double>{10, 11, 12, 13, 11, NAN, 14}), nullptr, nullptr);
  EXPECT_EQ(jumps.evaluate(R"({"legs":"upwind"})"), (RowRanges{{0, 2}, {4, 5}}));
  EXPECT_EQ(jumps.evaluate(R"({"legs":"downwind"})"), (RowRanges{{2, 4}, {6, 7}}));
  OneLog sailgp(3, {value_column("leg_kind", {1, 1, 1}), value_column("sailgp_leg_kind", {-1, -1, -1})});
  sailgp.request.logs[0].active_leg_kind_key = "sailgp_leg_kind";
  EXPECT_EQ(sailgp.evaluate(R"({"legs":"downwind"})"), (RowRanges{{0, 3}}));
}

TEST(SelectionFilterEvaluation, tack_sides_hold_through_rows_without_a_side) {
  // Starboard 1, 0.4, 0.6, 2, 0: starboard, port, starboard, none (stays starboard), port.
  OneLog log(5, {value_column("starboard", {1, 0.4, 0.6, 2, 0})});
  EXPECT_EQ(log.evaluate(R"({"tacks":"starboard"})"), (RowRanges{{0, 1}, {2, 4}}));
  EXPECT_EQ(log.evaluate(R"({"tacks":"port"})"), (RowRanges{{1, 2}, {4, 5}}));
  OneLog no_side(3);
  EXPECT_TRUE(no_side.evaluate(R"({"tacks":"port"})").empty());
}

TEST(SelectionFilterEvaluation, maneuver_records_or_flagged_rows_give_the_windows) {
  OneLog log(12, {value_column("maneuver", {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1})});
  log.request.filters.maneuver.tack = {1, 1, 5};
  // No record of a tack or gybe covers a row: windows around flags at 0 s, 5 s and 11 s; the flag
  // at 3 s is within 5 s of the last accepted one.
  EXPECT_EQ(log.evaluate(R"({"maneuvers":"only"})"), (RowRanges{{0, 2}, {4, 7}, {10, 12}}));
  EXPECT_EQ(log.evaluate(R"({"maneuvers":"remove"})"), (RowRanges{{2, 4}, {7, 10}}));
  log.request.logs[0].maneuver_windows = {
      json_of(R"({"type":" Tack ","maneuverStartTs":3000,"maneuverEndTs":2000})"),
      json_of(R"({"type":"gybe","maneuverStartTs":8000,"maneuverEndTs":"9000"})"),
      json_of(R"({"type":"moment:mark","maneuverStartTs":9000,"maneuverEndTs":9000})"),
      json_of("{\"type\":\"MOMENT:\u00c9T\u00c9\",\"maneuverStartTs\":6000,\"maneuverEndTs\":6000}"),
      json_of("7"),
  };
  EXPECT_EQ(log.evaluate(R"({"maneuvers":"only"})"), (RowRanges{{2, 4}}));
  EXPECT_EQ(log.evaluate(R"({"logMoments":["moment:mark"]})"), (RowRanges{{9, 10}}));
  EXPECT_TRUE(log.evaluate(R"({"logMoments":["moment:other"]})").empty());
  EXPECT_EQ(log.evaluate("{\"logMoments\":[\"moment:\u00e9t\u00e9\"]}"), (RowRanges{{6, 7}}));
  OneLog bare(4);
  EXPECT_TRUE(bare.evaluate(R"({"maneuvers":"only"})").empty());
  EXPECT_EQ(bare.evaluate(R"({"maneuvers":"remove"})"), (RowRanges{{0, 4}}));
}

TEST(SelectionFilterEvaluation, sailgp_rows_pass_by_race_status_and_mode_bounds) {
  OneLog log(5, {value_column("sailgpmode", {0.5, 1.5, 2.5, NAN, 3.6}),
                 value_column("trk_boat_race_status_unk", {2, 2, 1, 2, NAN})});
  EXPECT_EQ(log.evaluate(R"({"sailGpMode":"h1"})"), (RowRanges{{1, 3}}));
  EXPECT_EQ(log.evaluate(R"({"sailGpMode":"h2"})"), (RowRanges{{0, 2}}));
  // Row 4 has no SailGP data at all and passes the in-race test.
  EXPECT_EQ(log.evaluate(R"({"sailGpInRaceOnly":true})"), (RowRanges{{0, 2}, {3, 5}}));
  OneLog plain(3);
  EXPECT_EQ(plain.evaluate(R"({"sailGpInRaceOnly":true})"), (RowRanges{{0, 3}}));
}

TEST(SelectionFilterEvaluation, value_filters_need_every_filter_to_pass) {
  OneLog log(4, {value_column("vmg", {-3, 1, 5, NAN}), value_column("sog", {4, 4, 9, 4})});
  EXPECT_EQ(log.evaluate(R"({"valueFilters":[{"key":"vmg","min":2}]})"), (RowRanges{{0, 1}, {2, 3}}));
  EXPECT_EQ(log.evaluate(R"({"valueFilters":[{"key":"vmg","min":2},{"key":"sog","mode":"below","max":5}]})"),
            (RowRanges{{0, 1}}));
  EXPECT_EQ(log.evaluate(R"({"valueFilters":[{"key":"missing","min":0}]})"), RowRanges{});
}

TEST(SelectionFilterEvaluation, the_polar_speed_filter_places_rows_in_the_polar_plane) {
  // Rows: SOG 6 at a wind angle of 45, -45, 190, none; SOG 6 exactly; no SOG.
  OneLog log(6, {value_column("sog", {6, 6, 6, 6, 6, NAN}), value_column("atw", {45, -45, 190, NAN, 90, 45})});
  log.request.filters.polar.state_key = "on";
  const auto with = [&](std::string_view filters) {
    log.request.filters.polar.speed_filter = json_of(filters);
    return log.evaluate();
  };
  EXPECT_EQ(with("null"), (RowRanges{{0, 6}}));
  EXPECT_EQ(with(R"({"filters":[]})"), (RowRanges{{0, 5}}));
  EXPECT_EQ(with(R"({"filters":[{"type":"SOG","mode":"strict_above","thresholdKn":6}]})"), RowRanges{});
  EXPECT_EQ(with(R"({"filters":[{"type":"sog","mode":"below","thresholdKn":6}]})"), (RowRanges{{0, 5}}));
  EXPECT_EQ(with(R"({"filters":[{"type":" sog","mode":"strict_above","thresholdKn":6}]})"), (RowRanges{{0, 5}}));
  EXPECT_EQ(with(R"({"filters":[{"type":"atw","mode":"strict-below","thresholdAbsDeg":-100}]})"), (RowRanges{{2, 3}}));
  EXPECT_EQ(with(R"({"filters":[{"type":"vmg","mode":"above","thresholdKn":4}]})"), (RowRanges{{0, 3}}));
  EXPECT_EQ(with(R"({"filters":[{"type":"circle","centerAbsAtwDeg":45,"centerSogKn":6,"radiusKn":0}]})"),
            (RowRanges{{0, 2}}));
  // Without a usable angle a VMG entry removes every row; a SOG entry needs none.
  OneLog no_angle(2, {value_column("sog", {6, 6})});
  no_angle.request.filters.polar.state_key = "on";
  no_angle.request.filters.polar.angle_source = "metric:missing";
  no_angle.request.filters.polar.speed_filter = json_of(R"({"filters":[{"type":"vmg","thresholdKn":1}]})");
  EXPECT_TRUE(no_angle.evaluate().empty());
  no_angle.request.filters.polar.speed_filter = json_of(R"({"filters":[{"type":"sog","thresholdKn":1}]})");
  EXPECT_EQ(no_angle.evaluate(), (RowRanges{{0, 2}}));
}

}  // namespace
}  // namespace bw::core

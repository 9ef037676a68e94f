// The generator's fleet of ten boats through the track window: every level decodes to the boats'
// positions within its tolerance, the start line, the legs and the course marks appear as
// overlays, and the boat hidden by its fleet role is left out of the drawing but not the race.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/windows/track/payload/track_window_payload.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "cross_log/packed_fleet.h"
#include "windows/race/race_fixtures.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

constexpr int kBoats = 10;
constexpr double kLagSeconds = 30;
constexpr double kOriginLat = 43.3;
constexpr double kOriginLon = 5.3;

// The generated positions placed as latitude and longitude through the session's own local plane,
// so lines and marks given in degrees land on the tracks' metres.
struct Fleet {
  ResidentSession session;
  std::vector<crosslog::testing::TestLog> logs;
  TrackLocalProjection plane;
};

std::optional<Fleet> generated_track_fleet() {
  auto logs = crosslog::testing::generated_fleet(1, 1, kBoats, kLagSeconds);
  const auto plane = track_map_projection(CommonOrigin{kOriginLat, kOriginLon}, 0);
  if (!logs || !plane) return std::nullopt;
  Fleet fleet{{}, std::move(*logs), *plane};
  fleet.session.common_origin = CommonOrigin{kOriginLat, kOriginLon};
  const auto& lead = fleet.logs.front();
  // A start line across the wind through boat 0's first position, 100 m long.
  const double w = crosslog::testing::kFleetWindDeg * M_PI / 180;
  const double half_e = 50 * std::cos(w), half_n = -50 * std::sin(w);
  const auto lat_of = [&](double y) { return kOriginLat + y / plane->meters_per_lat; };
  const auto lon_of = [&](double x) { return kOriginLon + x / plane->meters_per_lon; };
  const auto lines = race_lines_from_legacy_start(lead.ts.front(), lat_of(lead.y[0] - half_n), lon_of(lead.x[0] - half_e),
                                                  lat_of(lead.y[0] + half_n), lon_of(lead.x[0] + half_e));
  for (const auto& boat : fleet.logs) {
    const std::size_t n = boat.ts.size();
    std::vector<double> lat(n), lon(n), leg(n), kind(n);
    for (std::size_t i = 0; i < n; ++i) {
      lat[i] = lat_of(boat.y[i]);
      lon[i] = lon_of(boat.x[i]);
    }
    for (std::size_t k = 0; k < boat.legs.size(); ++k) {
      const std::size_t end = k + 1 < boat.legs.size() ? static_cast<std::size_t>(boat.legs[k + 1].first) : n;
      for (std::size_t i = static_cast<std::size_t>(boat.legs[k].first); i < end; ++i) {
        leg[i] = boat.legs[k].second;
        kind[i] = boat.kinds[k].second;
      }
    }
    auto log = testing::race_log(boat.id, n,
                                 {{"ts", boat.ts}, {"lat", lat}, {"lon", lon}, {"x", boat.x}, {"y", boat.y},
                                  {"updistabs", boat.upd}, {"upwindleg", kind}, {"leg", leg}, {"leg_kind", kind}});
    log->metadata.team_name = "Team " + boat.id;
    log->metadata.race_start_time = lead.ts.front();
    log->metadata.race_lines = lines;
    testing::open_log(fleet.session, std::move(log));
  }
  return fleet;
}

// The fleet's race by upwind distance with segment winners by leg, boat 3 hidden by its role.
TrackWindowRequest race_request() {
  TrackWindowRequest request;
  request.contract_name = std::string(kTrackWindowRequestContract);
  request.contract_version = kTrackWindowRequestVersion;
  request.viewport = {1200, 900, 1};
  request.value_metric_key = "updistabs";
  request.color_metric_key = "updistabs";
  request.wind_angle_deg = crosslog::testing::kFleetWindDeg;
  request.fleet_role_scope.assignments.push_back({"boat3", FleetRole::hidden});
  request.segment_winner_mode = "leg";
  request.settings.show_segment_winners = true;
  return request;
}

TEST(TrackWindowFleet, ten_boats_decode_to_their_positions_with_the_course_as_overlays) {
  auto fleet = generated_track_fleet();
  if (!fleet) GTEST_SKIP() << "the log generator (python3, ../shared/tools/gen-logs.py) is not available";
  ResidentTrackMemory memory;
  ASSERT_TRUE(refresh_track_prepared_source(memory, fleet->session).ok());

  const auto& lead = fleet->logs.front();
  TrackWindowRequest request = race_request();
  // A course mark where boat 0 rounds each leg.
  for (std::size_t k = 1; k < lead.legs.size(); ++k) {
    const std::size_t row = static_cast<std::size_t>(lead.legs[k].first);
    request.workspace_overlays.xml_marks.push_back(
        {"M" + std::to_string(k), "", "", kOriginLat + lead.y[row] / fleet->plane.meters_per_lat,
         kOriginLon + lead.x[row] / fleet->plane.meters_per_lon});
  }
  auto context = build_track_session_context(fleet->session, request);
  ASSERT_TRUE(context.ok());
  auto outcome = build_track_window_payload(memory.store, request, *context);
  ASSERT_TRUE(std::holds_alternative<BrightwakeTrackWindowPayload>(outcome));
  const auto& p = std::get<BrightwakeTrackWindowPayload>(outcome);

  // Nine boats drawn in open order, boat 3 left out.
  ASSERT_EQ(p.logs.size(), static_cast<std::size_t>(kBoats - 1));
  for (const TrackWindowLog& log : p.logs) EXPECT_NE(log.identity.log_id, "boat3");
  const TrackFrameTurn turn(request.wind_angle_deg);
  for (const TrackWindowLog& drawn : p.logs) {
    const auto boat = std::find_if(fleet->logs.begin(), fleet->logs.end(),
                                   [&](const auto& b) { return b.id == drawn.identity.log_id; });
    ASSERT_NE(boat, fleet->logs.end());
    EXPECT_EQ(drawn.lods.front().point_count, boat->ts.size());
    const auto expected = [&](std::int32_t row) {
      const TrackWindPoint r = turn(boat->x[static_cast<std::size_t>(row)], boat->y[static_cast<std::size_t>(row)]);
      return std::pair{r.x, r.y};
    };
    track_fixture::expect_levels_follow_track(drawn, p.packed, expected, 0.01, drawn.identity.log_id);
  }

  // The marks stand on boat 0's track where it turns, the start line through its first position.
  ASSERT_EQ(p.overlays.xml_marks.size(), lead.legs.size() - 1);
  for (std::size_t k = 1; k < lead.legs.size(); ++k) {
    const std::size_t row = static_cast<std::size_t>(lead.legs[k].first);
    const TrackWindPoint at = turn(lead.x[row], lead.y[row]);
    EXPECT_NEAR(p.overlays.xml_marks[k - 1].x, at.x, 0.01) << k;
    EXPECT_NEAR(p.overlays.xml_marks[k - 1].y, at.y, 0.01) << k;
    EXPECT_EQ(p.overlays.xml_marks[k - 1].label, "M" + std::to_string(k));
  }
  ASSERT_EQ(p.overlays.start_finish_lines.size(), 1u);
  const TrackPayloadLine& start = p.overlays.start_finish_lines.front();
  const TrackWindPoint first = turn(lead.x[0], lead.y[0]);
  EXPECT_NEAR(0.5 * (start.a_x + start.b_x), first.x, 0.01);
  EXPECT_NEAR(0.5 * (start.a_y + start.b_y), first.y, 0.01);
  EXPECT_NEAR(start.a_y, start.b_y, 0.01);  // across the wind
  EXPECT_NEAR(*start.length_meters, 100, 0.01);

  // The legs: each boat's leg runs reach the payload as segment winners between the marks, won by
  // drawn boats; the hidden boat still raced.
  std::size_t legs_seen = 0;
  for (const TrackLogContext& log : context->logs) legs_seen = std::max(legs_seen, log.legs.runs.size());
  EXPECT_EQ(legs_seen, lead.legs.size());
  ASSERT_FALSE(p.overlays.segment_winners.empty());
  for (const TrackSegmentWinner& w : p.overlays.segment_winners) {
    EXPECT_LT(w.log_index, p.logs.size());
    EXPECT_EQ(w.candidate_count, static_cast<std::uint64_t>(kBoats)) << w.label;
  }
  // Every boat sailed the whole race: the podium ranks on race time, boat 0 first.
  EXPECT_EQ(p.overlays.podium_basis, "race_elapsed");
  EXPECT_FALSE(p.overlays.podium_unavailable_reason.has_value());
  std::vector<std::string> podium;
  for (const TrackPodiumBadge& badge : p.overlays.podium) podium.push_back(badge.log_id);
  // Three badges along each podium boat's track.
  EXPECT_EQ(podium, (std::vector<std::string>{"boat0", "boat0", "boat0", "boat1", "boat1", "boat1", "boat2", "boat2",
                                              "boat2"}));

  // Half way down the second leg boat 0 leads the fleet downwind, each boat 30 s behind the next.
  request.time_window = TrackWindowTimeWindow{lead.ts.front(), lead.ts.front() + 900'000};
  auto mid = std::get<BrightwakeTrackWindowPayload>(build_track_window_payload(memory.store, request, *context));
  ASSERT_EQ(mid.overlays.distance_lines.size(), static_cast<std::size_t>(kBoats - 1));
  std::vector<std::string> order;
  for (const TrackPayloadLine& line : mid.overlays.distance_lines) order.push_back(mid.logs[*line.log_index].identity.log_id);
  EXPECT_EQ(order, (std::vector<std::string>{"boat0", "boat1", "boat2", "boat4", "boat5", "boat6", "boat7", "boat8",
                                             "boat9"}));
  for (const TrackProgressGap& gap : mid.overlays.progress_gaps) EXPECT_GT(gap.meters, 0);
}

TEST(TrackWindowFleet, the_context_built_in_parts_says_what_the_context_built_in_order_says) {
  auto first = generated_track_fleet();
  if (!first) GTEST_SKIP() << "the log generator (python3, ../shared/tools/gen-logs.py) is not available";
  TrackWindowRequest request = race_request();
  request.bearing_reference = "magnetic";
  request.settings.show_values_along_track = true;
  request.settings.values_along_track_metric_key = "leg_kind";
  // Each payload from a fresh context, then after a colour change from the kept one.
  const auto payloads = [&](Fleet& fleet, Executor& executor) {
    std::vector<std::string> out;
    ResidentTrackMemory memory;
    if (!refresh_track_prepared_source(memory, fleet.session).ok()) return out;
    TrackWindowRequest r = request;
    for (const std::string_view colour : {"vmg", "updistabs", "leg_kind"}) {
      r.color_metric_key = std::string(colour);
      auto context = track_session_context(memory, fleet.session, r, executor);
      if (!context) return out;
      out.push_back(track_fixture::payload_text(memory.store, r, (*context)->context));
    }
    return out;
  };
  int made = 0;  // the first session is the one generated above
  const auto [in_order, in_parts] =
      test::build_in_order_and_in_parts([&] { return made++ == 0 ? std::move(*first) : *generated_track_fleet(); }, payloads);
  ASSERT_EQ(in_order.size(), 3u);
  EXPECT_EQ(in_order, in_parts);
}

}  // namespace
}  // namespace bw::core

// The leg calculation on a fleet that rounds a windward gate and a leeward gate: gate evidence of
// the windward visits, the leeward gate report and each log's "gateDetection" annotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "brightwake/core/legs/leg_calculation.h"
#include "brightwake/json/reader.h"
#include "race_fleet_fixture.h"

namespace bw::core {
namespace {

// Two laps at 1 Hz with the wind from the north: up at 3 m/s, then down at 4 m/s drifting `drift`
// metres sideways, so each boat rounds the windward mark at x0 and the leeward mark at x0 + drift.
testing::TrackSamples gate_course(double x0, double drift, double t0) {
  testing::TrackSamples out;
  double t = t0;
  double x = x0;
  for (int lap = 0; lap < 2; ++lap) {
    for (double y = 0; y < 600; y += 3) {
      out.push_back({t, x, y});
      t += 1000;
    }
    const int steps = 150;
    for (int i = 0; i < steps; ++i) {
      out.push_back({t, x + drift * i / steps, 600 - 600.0 * i / steps});
      t += 1000;
    }
    x += drift;
  }
  return out;
}

const json::Value* annotation(const ResidentSession& session, std::uint64_t handle, std::string_view key) {
  for (const PortableAnnotation& a : session.log_for_handle(handle)->annotations) {
    if (a.key == key) return &a.value;
  }
  return nullptr;
}

TEST(LegGates, a_fleet_rounding_a_windward_and_a_leeward_gate) {
  // Boats 0 and 1 keep to the left and turn counter-clockwise at the top, boats 2 and 3 to the right.
  std::vector<testing::TrackSamples> tracks;
  for (int b = 0; b < 4; ++b) {
    const bool left = b < 2;
    tracks.push_back(gate_course(left ? -70 : 70, left ? -40 : 40, 1e12 + 4000.0 * b));
  }
  ResidentSession session = testing::race_fleet_session(tracks, 4);

  LegCalculationRequest request;
  request.contract_name = std::string(kLegCalculationRequestContractName);
  request.contract_version = kLegCalculationRequestContractVersion;
  request.reason = "test";
  // Boat 3 is put into another race for the leeward gate only.
  request.gate_detection.metadata_by_log.emplace("boat3", *json::parse(R"({"raceId":"X","teamName":"ignored"})"));
  auto r = calculate_legs(session, request);
  ASSERT_TRUE(r.ok()) << r.error().front().message;

  ASSERT_FALSE(r->windward_arrangements.empty());
  const WindwardVisit& first = r->windward_arrangements.front();
  EXPECT_EQ(first.arrangement, "gate");
  EXPECT_EQ(first.source, "fleet-rounding-evidence");
  ASSERT_TRUE(first.gate.has_value());
  EXPECT_NE(first.gate->find("portMark"), nullptr);
  EXPECT_EQ(std::count(first.evidence.begin(), first.evidence.end(),
                       "Separated opposite outward fleet turns meet minimum three boat lengths; gate members are "
                       "track estimates, not surveyed marks"),
            4);
  EXPECT_EQ(r->outputs.front().course_label, "WW/LW \u00b7 Windward gate");

  ASSERT_EQ(r->gate_detection.events.size(), 1u);
  const json::Value& gate = r->gate_detection.events.front();
  EXPECT_EQ(gate.find("raceKey")->as_string(), "4");
  EXPECT_EQ(gate.find("assignments")->as_array().size(), 3u);
  EXPECT_NE(gate.find("eventId")->as_string().find("4-lw-gate-"), std::string::npos);
  ASSERT_TRUE(r->gate_detection.profile.is_object());

  for (std::size_t b = 0; b < 4; ++b) {
    const json::Value* stored = annotation(session, session.log_order[b], "gateDetection");
    ASSERT_NE(stored, nullptr) << b;
    double count = -1;
    stored->find("eventCount")->to_double(count);
    EXPECT_EQ(count, b == 3 ? 0 : 1) << b;
    EXPECT_EQ(stored->find("events")->as_array().size(), b == 3 ? 0u : 1u);
    EXPECT_EQ(*stored->find("profile"), r->gate_detection.profile);
  }
}

}  // namespace
}  // namespace bw::core

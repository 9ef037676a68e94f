// Windward gate crossings: a member's upwind leg ends where it passes the line between the marks.
#include "brightwake/core/legs/windward_gate_marks.h"

#include <gtest/gtest.h>

#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

// Wind from the north; a boat at 1 Hz sails up x = 0 at 4 m/s, from y = 2 to y = 110, and turns at
// sample 28; the gate runs from (-20, 100) to (20, 100), so the boat crosses it between samples 24
// (2 m below) and 25 (2 m above).
struct Fixture {
  std::vector<PreparedLegLog> logs;
  std::vector<WindwardVisit> visits;
  LegCalculationRequest request;

  Fixture() {
    PreparedLegLog log;
    log.log_id = "a";
    std::vector<double> x, y;
    for (int i = 0; i < 40; ++i) {
      log.ts.push_back(1000.0 * i);
      x.push_back(0);
      y.push_back(i < 28 ? 2 + 4.0 * i : 110 - 4.0 * (i - 28));
      log.leg_kind.push_back(i < 28 ? 1 : -1);
    }
    log.upwindleg = log.leg_kind;
    log.x = std::move(x);
    log.y = std::move(y);
    logs.push_back(std::move(log));
    WindwardVisit visit;
    visit.id = "F:visit:1";
    visit.arrangement = "gate";
    visit.log_ids = {"a"};
    visit.pivots = {{"a", 28}};
    visit.gate = gate(-20, 20);
    visits.push_back(std::move(visit));
    request.mark_search_window_ms = 120000;
  }

  static json::Value gate(double port_x, double starboard_x, double port_y = 100, double starboard_y = 100) {
    return *json::parse(R"({"portMark":{"x":)" + std::to_string(port_x) + R"(,"y":)" + std::to_string(port_y) +
                        R"(},"starboardMark":{"x":)" + std::to_string(starboard_x) + R"(,"y":)" +
                        std::to_string(starboard_y) + "}}");
  }
};

const std::string kMoved = "a: unique valid inbound finite-line crossing at original sample 25; rounding apex 28; "
                           "gate line remains track-estimated";
const std::string kKept = "a: inbound gate crossing unavailable or ambiguous; original wind-axis boundary retained";

TEST(WindwardGateMarks, a_clean_crossing_moves_the_boundary) {
  Fixture f;
  locate_gate_marks(f.logs, f.visits, f.request, ResidentSession{});
  EXPECT_EQ(f.visits[0].pivots.at("a"), 25u);
  EXPECT_EQ(f.visits[0].boundary, "approximate-track-gate-crossing");
  EXPECT_EQ(f.visits[0].evidence, std::vector<std::string>{kMoved});
  for (std::size_t i = 20; i < 30; ++i) {
    const double expected = i < 25 ? 1 : -1;
    EXPECT_EQ(f.logs[0].leg_kind[i], expected) << i;
    EXPECT_EQ(f.logs[0].upwindleg[i], expected) << i;
  }
}

TEST(WindwardGateMarks, no_single_clean_crossing_keeps_the_boundary) {
  struct Case {
    const char* name;
    void (*change)(Fixture&);
  };
  const std::vector<Case> cases = {
      {"in, out and in again", [](Fixture& f) { (*f.logs[0].y)[26] = 97; }},
      {"near the port mark", [](Fixture& f) { f.visits[0].gate = Fixture::gate(1.2, 41.2); }},
      {"starting too close to the line", [](Fixture& f) { (*f.logs[0].y)[24] = 99.6; }},
      {"marks 0.6 m apart", [](Fixture& f) { f.visits[0].gate = Fixture::gate(-0.3, 0.3); }},
      {"a 12 s gap", [](Fixture& f) { for (std::size_t i = 27; i < 40; ++i) f.logs[0].ts[i] += 11000; }},
      {"no positions", [](Fixture& f) { f.logs[0].x.reset(); }},
      // A gate lying at 45 degrees, crossed sideways while gaining 0.8 m upwind.
      {"little upwind progress",
       [](Fixture& f) {
         f.visits[0].gate = Fixture::gate(-20, 20, 80, 120);
         (*f.logs[0].x)[24] = 1;
         (*f.logs[0].y)[24] = 99.6;
         (*f.logs[0].x)[25] = -1;
         (*f.logs[0].y)[25] = 100.4;
       }},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.change(f);
    const std::vector<double> kinds = f.logs[0].leg_kind;
    locate_gate_marks(f.logs, f.visits, f.request, ResidentSession{});
    EXPECT_EQ(f.visits[0].pivots.at("a"), 28u) << c.name;
    EXPECT_EQ(f.visits[0].boundary, "approximate-wind-axis-turn") << c.name;
    EXPECT_EQ(f.visits[0].evidence, std::vector<std::string>{kKept}) << c.name;
    EXPECT_EQ(f.logs[0].leg_kind, kinds) << c.name;
  }
  // A gate without the analysis's marks is left alone.
  Fixture f;
  f.visits[0].gate.reset();
  locate_gate_marks(f.logs, f.visits, f.request, ResidentSession{});
  EXPECT_TRUE(f.visits[0].evidence.empty());
  // A window of 600 s still looks back 120 s only: a crossing 130 s before the turn is not seen.
  Fixture late;
  for (std::size_t i = 25; i < 40; ++i) late.logs[0].ts[i] += 5000;
  late.request.mark_search_window_ms = 600000;
  for (std::size_t i = 0; i < 25; ++i) late.logs[0].ts[i] -= 120000;
  locate_gate_marks(late.logs, late.visits, late.request, ResidentSession{});
  EXPECT_EQ(late.visits[0].pivots.at("a"), 28u);
}

}  // namespace
}  // namespace bw::core

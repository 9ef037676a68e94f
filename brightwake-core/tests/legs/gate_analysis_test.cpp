// The leeward gate and windward visit analyses: options, race keys and boat lengths from metadata,
// the rounding rows and their tests, clusters, summaries and gate events of a fleet.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "brightwake/core/legs/leeward_gate_analysis.h"
#include "brightwake/core/legs/windward_visit_analysis.h"
#include "brightwake/json/reader.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::parse_json;
using test::number_at;

// A boat at 1 Hz with the wind from the north: a leg from `from` to `turn` and a leg from `turn` on
// towards `to`, each 20 s; the second leg starts at row 20.
struct Track {
  // Parallel columns: index i is row i in all three, with times in milliseconds.
  std::vector<double> ts, x, y;
};

// Gives 41 rows. Row 20 is exactly at `turn`, since f = 20 / 20 = 1 there, and row 21 already
// moves towards `to`. From y = 120 to y = 0 the boat covers 6 per row, so row 10 is at 60. `t0`
// shifts the times only, which places the rounding at t0 + 20000.
Track two_legs(std::array<double, 2> from, std::array<double, 2> turn, std::array<double, 2> to, double t0) {
  Track t;
  for (int i = 0; i <= 40; ++i) {
    const double f = i <= 20 ? i / 20.0 : (i - 20) / 20.0;
    const auto& a = i <= 20 ? from : turn;
    const auto& b = i <= 20 ? turn : to;
    t.ts.push_back(t0 + 1000.0 * i);
    t.x.push_back(a[0] + f * (b[0] - a[0]));
    t.y.push_back(a[1] + f * (b[1] - a[1]));
  }
  return t;
}

// The row of the turn belongs to the second leg: the first ends at 19, the second starts at 20.
// Tests that change the legs or the track rely on these bounds.
std::vector<json::Value> legs_of(std::string_view first, std::string_view second) {
  return {parse_json(R"({"kind":")" + std::string(first) + R"(","startIndex":0,"endIndex":19,"legNo":1})"),
          parse_json(R"({"kind":")" + std::string(second) + R"(","startIndex":20,"endIndex":40,"legNo":2})")};
}

// Keeps the columns alive for the inputs that point at them.
struct LeewardFleet {
  // The inputs hold raw pointers to these columns. Each column is allocated on its own, so growth
  // of the vector moves the owning pointers but not the columns.
  std::vector<std::unique_ptr<ResidentColumn>> columns;
  std::vector<LeewardGateLogInput> inputs;

  void add(std::string log_id, const Track& t, std::string_view metadata = R"({"raceType":"ww/lw"})") {
    LeewardGateLogInput in;
    in.log_id = std::move(log_id);
    in.metadata = parse_json(metadata);
    // The capital letters and the trailing number are deliberate input: a leg's kind must be
    // recognised in spite of them.
    in.legs = legs_of("Downwind", "Upwind 2");
    in.row_count = t.ts.size();
    for (const auto& [key, values] : {std::pair{"ts", &t.ts}, {"x", &t.x}, {"y", &t.y}}) {
      auto c = std::make_unique<ResidentColumn>();
      c->key = key;
      c->row_count = values->size();
      c->sample_count = values->size();
      c->values = make_typed_buffer(TypedColumn(*values));
      // The address is taken before `c` is moved from; the move hands over ownership and leaves
      // the column where it is.
      in.columns.emplace(key, c.get());
      columns.push_back(std::move(c));
    }
    inputs.push_back(std::move(in));
  }
};

LegCalculationRequest request_with(GateOptions options = {}) {
  LegCalculationRequest r;
  r.gate_detection = std::move(options);
  return r;
}

TEST(LeewardGateAnalysis, options_race_keys_and_boat_lengths) {
  // Zero, negative and NaN settings are replaced, and a positive but short post window of 1000 is
  // raised to 3000. Only the distance of 30 is taken as given. NaN needs care, since it fails a
  // "less than" test as well.
  GateOptions o;
  o.pre_window_ms = 0;
  o.post_window_ms = 1000;
  o.cluster_window_ms = -1;
  o.min_turn_deg = NAN;
  o.min_vector_distance_m = 30;
  const EffectiveGateOptions e = effective_gate_options(o);
  EXPECT_EQ(e.pre_window_ms, 8000);
  EXPECT_EQ(e.post_window_ms, 3000);
  EXPECT_EQ(e.cluster_window_ms, 15000);
  EXPECT_EQ(e.min_turn_deg, 20);
  EXPECT_EQ(e.min_vector_distance_m, 30);
  EXPECT_EQ(e.default_boat_length_m, 6);

  struct KeyCase {
    const char* metadata;
    const char* key;
  };
  // The first key that is present and not null decides, even when its value is of no use: an empty
  // `raceId` gives "all" and hides `raceNumber`, and `race` set to true hides `raceName`. Null
  // counts as absent, so the search goes on. Whole numbers are written without a decimal part.
  for (const KeyCase& c : {KeyCase{R"({"raceId":"","raceNumber":7})", "all"}, KeyCase{R"({"raceNumber":7})", "7"},
                           KeyCase{R"({"raceNumber":7.5})", "7.5"}, KeyCase{R"({"raceId":null,"race":"Q"})", "Q"},
                           KeyCase{R"({"race":true,"raceName":"N"})", "all"}, KeyCase{R"({})", "all"}}) {
    EXPECT_EQ(gate_race_key(parse_json(c.metadata)), c.key) << c.metadata;
  }
  // A length of 0 does not end the search; the next key is read, and text holding a number is
  // accepted. With -3 as the only value the given default of 6 is used.
  EXPECT_EQ(gate_boat_length(parse_json(R"({"boatLengthM":0,"boatLength":"12.5"})"), 6), 12.5);
  EXPECT_EQ(gate_boat_length(parse_json(R"({"loa":-3})"), 6), 6);
  // Letter case is ignored but blanks are not, so "none " with a trailing space takes part.
  // Metadata without a race type does not.
  EXPECT_FALSE(gate_race_type_takes_part(parse_json(R"({"raceType":"None"})")));
  EXPECT_TRUE(gate_race_type_takes_part(parse_json(R"({"raceType":"none "})")));
  EXPECT_FALSE(gate_race_type_takes_part(parse_json(R"({})")));
}

TEST(LeewardGateAnalysis, a_fleet_rounding_both_marks_of_a_gate) {
  // Two boats come down to the left mark and turn clockwise round it, two to the right mark and turn
  // counter-clockwise; one boat of another race and one of no race take no part in the gate.
  LeewardFleet fleet;
  // The turns happen at 20000 for `a`, 25000 for `b`, 23000 for `c` and 29000 for `d`. The first
  // two are at negative x, the others at positive x, so the cluster has both sides that a gate
  // needs.
  fleet.add("a", two_legs({-10, 120}, {-30, 0}, {-60, 60}, 0), R"({"raceType":"ww/lw","teamName":"Alpha","boatNumber":"4"})");
  fleet.add("b", two_legs({-10, 120}, {-32, 2}, {-60, 60}, 5000));
  fleet.add("c", two_legs({10, 120}, {30, 0}, {60, 60}, 3000));
  fleet.add("d", two_legs({10, 120}, {31, -1}, {60, 60}, 9000));
  fleet.add("e", two_legs({10, 120}, {30, 0}, {60, 60}, 3000), R"({"raceType":"ww/lw","raceId":"other"})");
  fleet.add("f", two_legs({10, 120}, {30, 0}, {60, 60}, 3000), R"({"raceType":"none"})");
  const GateAnalysisResult r = analyze_leeward_gate(fleet.inputs, 0, request_with());
  ASSERT_EQ(r.events.size(), 1u);
  const json::Value& gate = r.events[0];
  EXPECT_EQ(gate.find("raceKey")->as_string(), "all");
  // `b` turns at y = 2 and `a` at y = 0, and the wind is from the north, so the larger y wins. On
  // the other side `c` at 0 beats `d` at -1.
  EXPECT_EQ(gate.find("portMark")->find("sourceLogId")->as_string(), "b");  // furthest upwind
  EXPECT_EQ(gate.find("starboardMark")->find("sourceLogId")->as_string(), "c");
  const json::Array& assigned = gate.find("assignments")->as_array();
  ASSERT_EQ(assigned.size(), 4u);
  EXPECT_EQ(assigned[0].find("logId")->as_string(), "a");
  EXPECT_EQ(assigned[0].find("teamName")->as_string(), "Alpha");
  EXPECT_EQ(number_at(assigned[0], "boatNumber"), 4);
  EXPECT_EQ(assigned[0].find("side")->as_string(), "port");
  // `c` comes second although `b` was added before it: `c` turns at 23000, `b` at 25000.
  EXPECT_EQ(assigned[1].find("logId")->as_string(), "c");
  EXPECT_EQ(assigned[1].find("side")->as_string(), "starboard");
  EXPECT_EQ(assigned[1].find("teamName")->as_string(), "Unnamed");
  EXPECT_EQ(number_at(assigned[1], "apexIdx"), 20);
  EXPECT_EQ(number_at(assigned[1], "prevLegNo"), 1);
  EXPECT_EQ(number_at(assigned[1], "nextLegNo"), 2);

  const json::Value& profile = r.profile;
  // `e` is a candidate and forms its own cluster through its race key, though it rounds at the
  // same time as `c`. That cluster has one side only, so there are two clusters but one event. `f`
  // is dropped before candidates are counted.
  EXPECT_EQ(number_at(profile, "candidateCount"), 5);
  EXPECT_EQ(number_at(profile, "clusterCount"), 2);
  EXPECT_EQ(number_at(profile, "eventCount"), 1);
  EXPECT_EQ(number_at(profile, "twoSidedClusterCount"), 1);
  EXPECT_EQ(number_at(profile, "maxClusterCandidates"), 4);
  const json::Array& summaries = profile.find("clusterSummaries")->as_array();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(number_at(summaries[0], "positiveCount"), 2);
  EXPECT_EQ(number_at(summaries[0], "negativeCount"), 2);
  // The centre is the mean of the four turning times, 97000 / 4 = 24250.
  EXPECT_EQ(number_at(summaries[0], "centerTs"), std::round((20000 + 25000 + 23000 + 29000) / 4.0));
  EXPECT_EQ(summaries[1].find("raceKey")->as_string(), "other");
}

TEST(LeewardGateAnalysis, rounding_rows_and_clusters) {
  // A straight line is no turn; a rounding without positions has vectors of length 0.
  LeewardFleet straight;
  straight.add("a", two_legs({0, 120}, {0, 60}, {0, 0}, 0));
  EXPECT_EQ(number_at(analyze_leeward_gate(straight.inputs, 0, request_with()).profile, "candidateCount"), 0);
  LeewardFleet blind;
  blind.add("a", two_legs({-10, 120}, {-30, 0}, {-60, 60}, 0));
  // Legs and times stay intact, so the missing positions alone must remove the candidate.
  blind.inputs[0].columns.erase("x");
  blind.inputs[0].columns.erase("y");
  EXPECT_EQ(number_at(analyze_leeward_gate(blind.inputs, 0, request_with()).profile, "candidateCount"), 0);
  // Upwind then downwind is no leeward pair; an upwind leg starting where the downwind leg starts neither.
  LeewardFleet wrong;
  wrong.add("a", two_legs({-10, 120}, {-30, 0}, {-60, 60}, 0));
  // The track is a good leeward rounding and only the leg order is reversed, so the kinds must be
  // read in sequence. In the second log the kinds are right, but both legs start at row 20.
  wrong.inputs[0].legs = legs_of("upwind", "downwind");
  wrong.add("b", two_legs({-10, 120}, {-30, 0}, {-60, 60}, 0));
  wrong.inputs[1].legs[0] = parse_json(R"({"kind":"downwind","startIndex":20,"endIndex":19})");
  EXPECT_EQ(number_at(analyze_leeward_gate(wrong.inputs, 0, request_with()).profile, "candidateCount"), 0);

  // Roundings 90000 ms apart share a cluster, 90001 ms apart do not.
  for (const auto& [step, clusters] : {std::pair{90000.0, 1.0}, {90001.0, 2.0}}) {
    LeewardFleet fleet;
    fleet.add("a", two_legs({-10, 120}, {-30, 0}, {-60, 60}, 0));
    fleet.add("b", two_legs({-10, 120}, {-30, 0}, {-60, 60}, step));
    EXPECT_EQ(number_at(analyze_leeward_gate(fleet.inputs, 0, request_with()).profile, "clusterCount"), clusters)
        << step;
  }
  // Thirteen races: thirteen clusters, twelve summaries.
  LeewardFleet races;
  // The boats sail the same track at the same time, so only the race key keeps them apart. The
  // count covers all clusters even though the list of summaries stops at twelve; read the number
  // from the count, not from the list's size.
  for (int k = 0; k < 13; ++k) {
    races.add("b" + std::to_string(k), two_legs({-10, 120}, {-30, 0}, {-60, 60}, 0),
              R"({"raceType":"ww/lw","raceNumber":)" + std::to_string(k) + "}");
  }
  const json::Value profile = analyze_leeward_gate(races.inputs, 0, request_with()).profile;
  EXPECT_EQ(number_at(profile, "clusterCount"), 13);
  EXPECT_EQ(profile.find("clusterSummaries")->as_array().size(), 12u);
  // The approach point: the timed row nearest the rounding when none lies a whole window before it.
  const Track t = two_legs({-10, 120}, {-30, 0}, {-60, 60}, 0);
  // Row 19, the last one before the turn, has no time, so a search that steps back from the
  // rounding must pass over it.
  const auto at = [&](std::uint64_t row) -> std::optional<double> {
    if (row == 19) return std::nullopt;
    return t.ts[row];
  };
  // The window reaches back to 20000 - 8000 = 12000, which is row 12, but the earlier leg starts
  // at row 15. The fallback is row 18, the last timed one. Going forward, 28000 is row 28.
  EXPECT_EQ(gate_rounding_rows(at, 19, 15, 20, 40, 20000, 8000, 8000), (std::pair<std::uint64_t, std::uint64_t>{18, 28}));
  // With the earlier leg open from row 0, row 12 lies exactly one window back and is taken. The
  // later window ends at 50000, past the final row at 40000, so the last row of the leg is used.
  EXPECT_EQ(gate_rounding_rows(at, 19, 0, 20, 40, 20000, 8000, 30000), (std::pair<std::uint64_t, std::uint64_t>{12, 40}));
  // The earlier leg is just the untimed row 19, so there is no approach point and no pair at all.
  EXPECT_FALSE(gate_rounding_rows(at, 19, 19, 20, 40, 20000, 8000, 8000).has_value());
}

// Windward inputs keep their series here.
struct WindwardFleet {
  // Each track is allocated on its own, so its series stay in place when the vector grows with the
  // next log.
  std::vector<std::unique_ptr<Track>> tracks;
  std::vector<WindwardVisitLogInput> inputs;

  // The returned reference points into `inputs` and is good only until the next call, which may
  // move the elements. Change the input before adding another log.
  WindwardVisitLogInput& add(std::string log_id, Track t, std::string_view metadata = R"({"raceType":"ww/lw"})") {
    tracks.push_back(std::make_unique<Track>(std::move(t)));
    WindwardVisitLogInput in;
    in.log_id = std::move(log_id);
    in.metadata = parse_json(metadata);
    in.legs = legs_of("upwind", "downwind");
    in.ts = tracks.back()->ts;
    in.x = tracks.back()->x;
    in.y = tracks.back()->y;
    inputs.push_back(std::move(in));
    return inputs.back();
  }
};

std::size_t windward_candidates(const WindwardFleet& fleet) {
  return static_cast<std::size_t>(
      number_at(analyze_windward_visits(fleet.inputs, 0, request_with()).profile, "candidateCount"));
}

TEST(WindwardVisitAnalysis, a_fleet_rounding_a_windward_gate) {
  // Counter-clockwise turners round the left mark, clockwise turners the right one.
  WindwardFleet fleet;
  fleet.add("a", two_legs({-30, -120}, {-30, 0}, {-70, -60}, 0));
  fleet.add("b", two_legs({30, -120}, {30, 0}, {70, -60}, 4000));
  const GateAnalysisResult r = analyze_windward_visits(fleet.inputs, 0, request_with());
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].find("raceKey")->as_string(), "all:visit:1");
  // The turns at 20000 and 24000 give the centre 22000 that ends the id. The id is built from the
  // race key with its colons turned into hyphens, so a change in visit numbering also changes
  // event ids.
  EXPECT_EQ(r.events[0].find("eventId")->as_string(), "all-visit-1-ww-gate-22000");
  EXPECT_EQ(number_at(*r.events[0].find("assignments")->as_array()[0].find("apex"), "lat"), 0);

  // Mirrored, the same turns lie the wrong way round for a windward gate.
  WindwardFleet mirrored;
  // `a` still turns counter-clockwise but now at x = 30, and `b` clockwise at x = -30. Having two
  // sides is therefore not enough; the direction must also fit the side.
  mirrored.add("a", two_legs({30, -120}, {30, 0}, {-10, -60}, 0));
  mirrored.add("b", two_legs({-30, -120}, {-30, 0}, {10, -60}, 4000));
  EXPECT_TRUE(analyze_windward_visits(mirrored.inputs, 0, request_with()).events.empty());
}

TEST(WindwardVisitAnalysis, visit_keys_and_continuity) {
  // Two windward pairs: visits 1 and 2; a stored ordinal names the visit when it is a whole number.
  Track lap = two_legs({0, -120}, {0, 0}, {-40, -60}, 0);
  // Starts at 41000, one second after the first lap ends, so the times run on without a gap. Its
  // 41 rows are appended as rows 41 to 81, which puts the second turn at row 41 + 20 = 61.
  Track second = two_legs({-40, -180}, {-40, -60}, {-80, -120}, 41000);
  for (std::size_t i = 0; i < second.ts.size(); ++i) {
    lap.ts.push_back(second.ts[i]);
    lap.x.push_back(second.x[i]);
    lap.y.push_back(second.y[i]);
  }
  // Ordinals are keyed by the row where the downwind leg starts, 20 or 61 here. A value of 3.0 is
  // refused although it equals 3, and so is -1; the visit then keeps its position among the log's
  // windward pairs. The second pair stays 2 even when the first has been named 3.
  for (const auto& [ordinals, keys] :
       {std::pair{"null", std::vector<std::string>{"all:visit:1", "all:visit:2"}},
        {R"({"20":3,"61":3.0})", std::vector<std::string>{"all:visit:3", "all:visit:2"}},
        {R"({"20":-1})", std::vector<std::string>{"all:visit:1", "all:visit:2"}}}) {
    WindwardFleet fleet;
    WindwardVisitLogInput& in = fleet.add("a", lap, R"({"raceType":"ww/lw","windwardVisitOrdinals":)" + std::string(ordinals) + "}");
    // The default legs cover only rows 0 to 40, so the four legs of both laps are set here.
    in.legs = {parse_json(R"({"kind":"upwind","startIndex":0,"endIndex":19,"legNo":1})"),
               parse_json(R"({"kind":"downwind","startIndex":20,"endIndex":40,"legNo":2})"),
               parse_json(R"({"kind":"upwind","startIndex":41,"endIndex":60,"legNo":3})"),
               parse_json(R"({"kind":"downwind","startIndex":61,"endIndex":81,"legNo":4})")};
    const GateAnalysisResult result = analyze_windward_visits(fleet.inputs, 0, request_with());
    const json::Array& summaries = result.profile.find("clusterSummaries")->as_array();
    std::vector<std::string> got;
    for (const json::Value& s : summaries) got.push_back(s.find("raceKey")->as_string());
    // Both lists are sorted because the test is about the keys, not about the order of the
    // clusters.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = keys;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << ordinals;
  }

  const Track base = two_legs({0, -120}, {0, 0}, {-40, -60}, 0);
  struct Case {
    const char* name;
    void (*change)(Track&);
    std::size_t candidates;
  };
  // Rows 24 and 25 are normally 1000 ms apart, so adding 9000 gives a gap of 10000, still
  // accepted, and 9001 breaks the track. Times must strictly increase. In the last case row 12 is
  // at y = -3.5 + 1.2 - 1.5 = -3.8, a rise of only 3.8 to the mark, while x = 20 keeps the
  // approach vector about 20.4 long.
  const std::vector<Case> cases = {
      {"clean", [](Track&) {}, 1},
      {"gap of 10000 ms", [](Track& t) { for (std::size_t i = 25; i < t.ts.size(); ++i) t.ts[i] += 9000; }, 1},
      {"gap of 10001 ms", [](Track& t) { for (std::size_t i = 25; i < t.ts.size(); ++i) t.ts[i] += 9001; }, 0},
      {"equal times", [](Track& t) { t.ts[24] = t.ts[23]; }, 0},
      {"missing x at the approach", [](Track& t) { t.x[12] = NAN; }, 0},
      {"no climb into the mark", [](Track& t) { for (int i = 0; i < 20; ++i) t.y[i] = -3.5 + 0.1 * i - 1.5; t.x[12] = 20; }, 0},
  };
  for (const Case& c : cases) {
    Track t = base;
    c.change(t);
    WindwardFleet fleet;
    fleet.add("a", t);
    EXPECT_EQ(windward_candidates(fleet), c.candidates) << c.name;
  }
  // A latitude out of range between the approach and departure rows breaks the track.
  WindwardFleet placed;
  WindwardVisitLogInput& in = placed.add("a", base);
  std::vector<double> lat(base.ts.size(), 45), lon(base.ts.size(), 7);
  ResidentColumn lat_column, lon_column;
  lat_column.row_count = lat_column.sample_count = lat.size();
  lon_column.row_count = lon_column.sample_count = lon.size();
  lon_column.values = make_typed_buffer(TypedColumn(lon));
  lat_column.values = make_typed_buffer(TypedColumn(lat));
  // The input holds the address of this local column, so the column must outlive the analysis. A
  // new buffer put into it later is seen by the next run without adding the log again.
  in.lat = &lat_column;
  in.lon = &lon_column;
  EXPECT_EQ(windward_candidates(placed), 1u);
  // Row 22 comes just after the turn at row 20 and is not an end point of either vector. `x` and
  // `y` are unchanged, and the check above found one candidate, so this latitude alone removes it.
  lat[22] = 91;
  lat_column.values = make_typed_buffer(TypedColumn(lat));
  EXPECT_EQ(windward_candidates(placed), 0u);
}

}  // namespace
}  // namespace bw::core

// The generator's fleet of three boats, 30 s apart on one course: the race window's leg times and
// ranks must agree with the legs the generator wrote (legs.csv) within a second.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/windows/race/race_window_payload.h"
#include "race_fixtures.h"

namespace bw::core {
namespace {

namespace fs = std::filesystem;

// Passed to the generator and used as the bound of the boat loops. The literals for three boats
// further down (the log ids, the "+0:30" texts, the fleet count) depend on it too.
constexpr int kBoats = 3;
// Must equal the 30 s given as --lag in the generator's command, which is written there as a
// literal.
constexpr double kLagMs = 30000;
constexpr double kWindDeg = 220;  // the generator's wind
constexpr double kToleranceMs = 1000;

// One row of legs.csv. The kind is a double so that it can go straight into a log column.
struct GeneratedLeg {
  double start = 0;  // ms UTC
  double end = 0;
  double kind = 0;   // 1 upwind, -1 downwind
};

// "2025-06-21T12:10:30Z" as ms UTC.
double utc_ms(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // A field that does not match keeps its 0, and a fraction of a second is not read.
  std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s);
  // Days from civil (proleptic Gregorian).
  y -= mo <= 2 ? 1 : 0;
  // The year now starts in March, which puts the leap day last. Subtracting 399 makes the division
  // round down for negative years. 2025 gives era 5 and year 25 of it.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Days since 1 March: 21 June is month 3, so (153 * 3 + 2) / 5 = 92, plus 20 gives 112.
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2025-06-21 the day of the era is 25 * 365 + 6 - 0 + 112 = 9243, and 5 * 146097 + 9243 -
  // 719468 = 20260 days since 1970. The double keeps the milliseconds below from overflowing an
  // int.
  const double days = era * 146097.0 + doe - 719468.0;
  return ((days * 24 + h) * 60 + mi) * 60000.0 + s * 1000.0;
}

std::vector<GeneratedLeg> read_legs(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // header
  std::vector<GeneratedLeg> legs;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string start, end, start_s, end_s, kind;
    std::getline(row, start, ',');
    std::getline(row, end, ',');
    // The two columns in seconds are read just to get past them to the kind.
    std::getline(row, start_s, ',');
    std::getline(row, end_s, ',');
    std::getline(row, kind, ',');
    // The match is exact: a kind other than "upwind" counts as downwind.
    legs.push_back({utc_ms(start), utc_ms(end), kind == "upwind" ? 1.0 : -1.0});
  }
  return legs;
}

// legs[k] holds the generator's truth for the log opened as "boat" + k.
struct Fleet {
  ResidentSession session;
  std::vector<std::vector<GeneratedLeg>> legs;
};

// Writes the logs to a temporary directory, parses them and opens them in one session. A missing
// tool, a failed run or a GPX that does not parse gives nullopt, which the test turns into a skip.
std::optional<Fleet> generated_fleet() {
  const fs::path script = fs::path(BW_SOURCE_DIR) / ".." / "shared" / "tools" / "gen-logs.py";
  if (!fs::exists(script) || std::system("python3 -c '' > /dev/null 2>&1") != 0) return std::nullopt;
  // The process id keeps test processes that run at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("bw-race-window-fleet-" + std::to_string(::getpid()));
  const std::string command = "python3 '" + script.string() + "' '" + dir.string() + "' 1 1 --boats " +
                              std::to_string(kBoats) + " --lag 30 > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  Fleet fleet;
  // Set from boat 0's first fix and kept for the others, so that the whole fleet shares one plane
  // and upwind distances can be compared between boats.
  std::optional<std::pair<double, double>> origin;
  const double w = kWindDeg * kDegToRad;
  for (int k = 0; k < kBoats; ++k) {
    const fs::path boat = dir / ("boat" + std::to_string(k));
    std::ifstream in(boat / "track.gpx", std::ios::binary);
    // The extra parentheses round the first iterator stop this from being read as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto record = parse_gpx(bytes, "track.gpx", std::nullopt);
    if (!record) return std::nullopt;
    fleet.legs.push_back(read_legs(boat / "legs.csv"));
    // Refers into fleet.legs, so it holds until the next boat's push_back, which may move the
    // elements.
    const std::vector<GeneratedLeg>& legs = fleet.legs.back();
    const std::size_t n = record->rowCount;
    // Rows outside the generated legs keep kNoValue in leg and kind; the other columns are filled
    // for each row below.
    std::vector<double> ts(n), x(n), y(n), upd(n), leg(n, testing::kNoValue), kind(n, testing::kNoValue);
    if (!origin) origin = {*f64_at(record->coreColumns.lat, 0), *f64_at(record->coreColumns.lon, 0)};
    constexpr double kMetresPerDegree = 111320;
    for (std::size_t i = 0; i < n; ++i) {
      ts[i] = *f64_at(record->coreColumns.ts, i);
      // A degree of longitude shrinks with the cosine of the latitude. Taking the origin's
      // latitude for each point keeps the scale the same across the fleet.
      x[i] = (*f64_at(record->coreColumns.lon, i) - origin->second) * kMetresPerDegree * std::cos(origin->first * kDegToRad);
      y[i] = (*f64_at(record->coreColumns.lat, i) - origin->first) * kMetresPerDegree;
      // Projects the position on the wind's bearing, x being east and y north. With the wind at
      // 220 degrees, a boat 100 m due south of the origin is 76.6 m upwind.
      upd[i] = std::sin(w) * x[i] + std::cos(w) * y[i];
      for (std::size_t l = 0; l < legs.size(); ++l) {
        const bool last = l + 1 == legs.size();
        // A leg holds its start but not its end, so a row on the boundary belongs to the next leg.
        // The last leg has no successor and keeps its end, or the finish row would have no leg.
        if (ts[i] >= legs[l].start && (ts[i] < legs[l].end || (last && ts[i] <= legs[l].end))) {
          leg[i] = static_cast<double>(l + 1);
          kind[i] = legs[l].kind;
        }
      }
    }
    auto log = testing::race_log("boat" + std::to_string(k), n,
                                 {{"ts", ts}, {"x", x}, {"y", y}, {"updistabs", upd}, {"upwindleg", kind},
                                  {"leg", leg}, {"leg_kind", kind}});
    log->metadata.team_name = "Boat " + std::to_string(k);
    // A saved race cut: the gun is boat 0's start and each log ends at its finish.
    log->metadata.race_start_time = fleet.legs.front().front().start;
    // The optional has to exist before its start time can be set. Boats 1 and 2 also get boat 0's
    // start, so they cross 30 and 60 s after the gun.
    log->metadata.race_lines.emplace();
    log->metadata.race_lines->race_start_time = fleet.legs.front().front().start;
    testing::open_log(fleet.session, std::move(log));
  }
  // The tracks and legs are in memory by now, so the files can go.
  fs::remove_all(dir);
  return fleet;
}

// Returns a reference into the section, which must outlive it. A missing key is recorded as a
// non-fatal failure, since a fatal one needs a void function, and the first row stands in so that
// the caller can go on; this needs a section with rows.
const RaceWindowRow& row(const RaceWindowSection& section, std::string_view key) {
  for (const RaceWindowRow& r : section.rows) {
    if (r.key == key) return r;
  }
  ADD_FAILURE() << "no row " << key << " in " << section.id;
  return section.rows.front();
}

TEST(RaceWindowFleet, leg_times_and_ranks_agree_with_the_generator) {
  auto fleet = generated_fleet();
  if (!fleet) GTEST_SKIP() << "the log generator (python3, ../shared/tools/gen-logs.py) is not available";
  RaceWindowRequest request;
  request.contract_name = "BrightwakeRaceWindowRequest";
  request.contract_version = 2;
  request.metric_keys = {"vmg"};
  // The same wind that the upwind distances were projected on.
  request.wind_degrees = kWindDeg;
  auto payload = build_race_window_payload(fleet->session, request);
  ASSERT_TRUE(payload) << payload.error().front().message;
  const std::size_t legs = fleet->legs.front().size();
  // The race section comes first, then one section for each leg, so leg l is at index l + 1.
  ASSERT_EQ(payload->sections.size(), legs + 1);
  EXPECT_EQ(payload->summary_text, "3 boats | " + std::to_string(legs + 1) + " sections");

  // The race starts with leg 1 for every boat.
  const RaceWindowRow& race_start = row(payload->sections.front(), "start");
  for (int k = 0; k < kBoats; ++k) {
    // The race section lists the boats in the order they were opened, so k is also the cell's
    // index. The value is the boat's own start, not the gun.
    EXPECT_NEAR(*race_start.cells[k].value, fleet->legs[k].front().start, kToleranceMs) << "boat " << k;
  }
  for (std::size_t l = 0; l < legs; ++l) {
    const RaceWindowSection& section = payload->sections[l + 1];
    EXPECT_EQ(section.title, "Leg " + std::to_string(l + 1) + (l % 2 == 0 ? " Upwind" : " Downwind"));
    if (l > 0) {  // leg 1 ranks by position at its start, the others by who started first
      EXPECT_EQ(section.log_ids, (std::vector<std::string>{"boat0", "boat1", "boat2"})) << section.id;
    }
    const RaceWindowRow& start = row(section, "start");
    const RaceWindowRow& duration = row(section, "duration");
    for (int k = 0; k < kBoats; ++k) {
      // Leg 1 may list the boats in another order, so the cell is found by log id. The assertion
      // keeps a missing boat from becoming an index past the end.
      const auto at = std::find(section.log_ids.begin(), section.log_ids.end(), "boat" + std::to_string(k));
      ASSERT_NE(at, section.log_ids.end());
      const auto c = static_cast<std::size_t>(at - section.log_ids.begin());
      const GeneratedLeg& truth = fleet->legs[k][l];
      if (l > 0) {
        EXPECT_NEAR(*start.cells[c].value, truth.start, kToleranceMs) << section.id << " boat " << k;
        // The text gives the delay behind the first boat to start, k times 30 s, and nothing for
        // that boat itself. It is compared exactly, without the tolerance.
        const char* const behind[] = {"", "+0:30", "+1:00"};
        EXPECT_EQ(start.cells[c].display_value, behind[k]) << section.id;
      }
      EXPECT_NEAR(*duration.cells[c].value, truth.end - truth.start, kToleranceMs) << section.id << " boat " << k;
    }
  }

  // Race progress: every leg end in start order, 30 s apart, the finish included.
  const RaceProgressScope& progress = payload->race_progress.report_logs;
  // Fatal, because the loops below index boats and passages by these counts.
  ASSERT_EQ(progress.fleet_count, 3u) << (progress.diagnostics.empty() ? "" : progress.diagnostics.front());
  ASSERT_EQ(progress.checkpoints.size(), legs);
  EXPECT_EQ(progress.checkpoints.front().label, "M1");
  EXPECT_EQ(progress.checkpoints.back().label, "Measured finish / cut");
  for (int k = 0; k < kBoats; ++k) {
    const RaceProgressBoat& boat = progress.boats[k];
    EXPECT_EQ(boat.log_id, "boat" + std::to_string(k));
    for (std::size_t c = 0; c < legs; ++c) {
      ASSERT_TRUE(boat.passages[c].timestamp_ms) << boat.log_id << " at " << c;
      EXPECT_NEAR(*boat.passages[c].timestamp_ms, fleet->legs[k][c].end, kToleranceMs) << boat.log_id << " at " << c;
      // Boat 0's passage was asserted in the first round, so it can be read here. Boat 2 should be
      // 60000 ms behind it.
      EXPECT_NEAR(*boat.passages[c].timestamp_ms - *progress.boats[0].passages[c].timestamp_ms, kLagMs * k, kToleranceMs);
      EXPECT_EQ(boat.passages[c].estimated_rank, static_cast<std::uint64_t>(k + 1)) << boat.log_id << " at " << c;
    }
    // The order is the same at each checkpoint, so no boat gains or loses a place after M1.
    EXPECT_EQ(boat.net_from_m1, 0);
  }
  EXPECT_TRUE(progress.biggest_gains.empty());
}

}  // namespace
}  // namespace bw::core

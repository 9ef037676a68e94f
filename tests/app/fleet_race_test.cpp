// The README's fleet walk is examples/fleet-race.sh; it runs here on a fleet the generator writes with
// its truth, once per file format, and every figure it prints is held against that truth.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "test_support.h"

namespace bw::app::fleet_race {
namespace {

using testing::Child;
using testing::TempDir;
using testing::read_text;

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A generator's CSV as rows of named cells.
using CsvRow = std::map<std::string, std::string>;
std::vector<CsvRow> read_csv(const std::filesystem::path& path) {
  std::istringstream in(read_text(path));
  auto split = [](const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    return cells;
  };
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split(line);
  std::vector<CsvRow> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = split(line);
    CsvRow row;
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

double number(const json::Value* v) {
  double d = NAN;
  if (v) v->to_double(d);
  return d;
}

std::string text(const json::Value* v) { return v && v->is_string() ? v->as_string() : std::string("<absent>"); }

const json::Array& array(const json::Value* v) {
  static const json::Array empty;
  return v && v->is_array() ? v->as_array() : empty;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return NAN;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One generated fleet for every case; the walk runs on it once per format.
class FleetRace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    generator_ = std::filesystem::path(BW_TESTDATA_DIR).parent_path() / "tools" / "gen-fleet.py";
    if (!std::filesystem::exists(generator_)) return;
    for (const char* tool : {"jq", "python3"}) {
      if (!on_path(tool)) return;
    }
    fleets_ = std::make_unique<TempDir>();
    // At one sample a second a passage is known to the second: this seed has no two boats passing a
    // mark within 1.4 s of each other, and five boats that change places on the way round.
    ready_ = generate("race", {"--boats", "5", "--laps", "2", "--seed", "5"}) &&
             generate("day", {"--boats", "2", "--laps", "1", "--races", "3"});
  }
  static void TearDownTestSuite() { fleets_.reset(); }

  static bool generate(const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"/usr/bin/env", "python3", generator_.string(), (fleets_->path() / name).string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    Child child(arguments);
    child.close_stdin();
    (void)child.read_all();
    return child.wait() == 0;
  }

  void SetUp() override {
    if (!std::filesystem::exists(generator_)) GTEST_SKIP() << "fleet generator absent: " << generator_;
    if (!fleets_) GTEST_SKIP() << "the fleet walk needs jq and python3 (./scripts/setup installs them)";
    ASSERT_TRUE(ready_) << "gen-fleet.py failed";
  }

  // The walk on one fleet and format: its figures, as it wrote them.
  static json::Value walk(const std::string& fleet, const std::string& format) {
    TempDir data;
    const std::filesystem::path figures = data.path() / "figures.json";
    setenv("BRIGHTWAKE", BW_EXECUTABLE, 1);
    setenv("BRIGHTWAKE_DATA_DIR", (data.path() / "data").c_str(), 1);
    setenv("FLEET_RACE_JSON", figures.c_str(), 1);
    Child child({std::string(BW_SOURCE_DIR) + "/examples/fleet-race.sh", (fleets_->path() / fleet).string(), format});
    child.close_stdin();
    const std::string out = child.read_all();
    const int status = child.wait();
    unsetenv("FLEET_RACE_JSON");
    unsetenv("BRIGHTWAKE_DATA_DIR");
    unsetenv("BRIGHTWAKE");
    EXPECT_EQ(status, 0) << out;
    auto parsed = json::parse(read_text(figures));
    EXPECT_TRUE(parsed.ok()) << out;
    return parsed.ok() ? std::move(*parsed) : json::Value();
  }

  static std::filesystem::path fleet_file(const std::string& fleet, const std::string& name) {
    return fleets_->path() / fleet / name;
  }

  // Every figure of the first race against the truth. Source legs (SailGP) mark every passage; legs
  // worked out from the track begin at the gun and cannot see the last gate, passed straight through
  // on the way to the finish, so that passage is no boundary of theirs.
  static void expect_race_matches_truth(const json::Value& figures, const std::string& format) {
    const bool source_legs = format == "sailgp-csv";
    const auto start_truth = read_csv(fleet_file("race", "truth_start.csv"));
    const auto marks_truth = read_csv(fleet_file("race", "truth_marks.csv"));
    std::vector<std::string> teams;
    for (const CsvRow& row : start_truth) teams.push_back(row.at("team"));

    // Every boat is named, in every window that lists boats.
    for (const json::Value& boat : array(figures.find("race")->find("names"))) {
      EXPECT_EQ(text(boat.find("teamName")), text(boat.find("logId")));
    }
    EXPECT_EQ(array(figures.find("race")->find("names")).size(), teams.size());

    // The distance of each boat's GPS position to the line at the gun.
    std::map<std::string, double> start_distance;
    for (const json::Value& row : array(figures.find("start")->find("rows"))) {
      EXPECT_EQ(text(row.find("teamName")), text(row.find("logId")));
      start_distance[text(row.find("logId"))] = number(row.find("gpsDistAtGun"));
    }
    for (const CsvRow& row : start_truth) {
      SCOPED_TRACE(row.at("team"));
      ASSERT_TRUE(start_distance.contains(row.at("team")));
      EXPECT_NEAR(start_distance[row.at("team")], std::stod(row.at("dtl_at_gun_m")), 0.5);
    }

    // The truth's passages of race 1, in order per boat (the start crossing first, the finish last),
    // and the boats' order at each.
    std::map<std::string, std::vector<double>> passages_ms;
    std::map<int, std::vector<std::pair<int, std::string>>> ranks_at;
    int last_gate = -1, finish = -1;
    for (const CsvRow& row : marks_truth) {
      if (row.at("race") != "1") continue;
      const int passage = std::stoi(row.at("passage"));
      passages_ms[row.at("team")].push_back(std::stod(row.at("time_ms")));
      ranks_at[passage].emplace_back(std::stoi(row.at("rank")), row.at("team"));
      if (row.at("mark") == "gate") last_gate = passage;
      if (row.at("mark") == "finish") finish = passage;
    }
    const double gun = number(figures.find("start")->find("gunMs"));

    // Leg boundaries: each leg's start and the last leg's end.
    std::vector<double> errors_s;
    for (const json::Value& log : array(figures.find("legs"))) {
      const std::string team = text(log.find("logId"));
      SCOPED_TRACE(format + " legs of " + team);
      std::vector<double> boundaries;
      std::vector<std::string> kinds;
      for (const json::Value& leg : array(log.find("legs"))) {
        if (number(leg.find("legNo")) < 1) continue;
        boundaries.push_back(number(leg.find("startTsMs")));
        kinds.push_back(text(leg.find("kind")));
      }
      ASSERT_FALSE(boundaries.empty());
      boundaries.push_back(number(array(log.find("legs")).back().find("endTsMs")));
      std::vector<double> truth = passages_ms[team];
      std::vector<std::string> truth_kinds;
      for (std::size_t leg = 1; leg < truth.size(); ++leg) truth_kinds.push_back(leg % 2 ? "upwind" : "downwind");
      if (!source_legs) {
        truth[0] = gun;
        truth.erase(truth.begin() + last_gate);
        truth_kinds.pop_back();
        EXPECT_EQ(kinds, truth_kinds);
      }
      ASSERT_EQ(boundaries.size(), truth.size());
      for (std::size_t i = 0; i < truth.size(); ++i) {
        const double error = std::fabs(boundaries[i] - truth[i]) / 1000;
        EXPECT_LE(error, 3.0) << "boundary " << i;
        errors_s.push_back(error);
      }
    }
    EXPECT_LE(median(errors_s), 1.0);

    // Ranks at every mark and the finish order: the race window's checkpoints are the legs' ends. Its
    // race progress counts marks from a first upwind leg, which SailGP source legs (a reach first) do
    // not give: the walk then ranks the boats by the ends of their legs.
    std::vector<int> checkpoint_passages;
    for (int passage = 1; passage <= finish; ++passage) {
      if (source_legs || passage != last_gate) checkpoint_passages.push_back(passage);
    }
    const json::Array& marks = array(figures.find("marks"));
    for (const json::Value& mark : marks) EXPECT_EQ(text(mark.find("source")), source_legs ? "legs" : "race progress");
    EXPECT_EQ(marks.size(), checkpoint_passages.size());
    for (std::size_t i = 0; i < std::min(marks.size(), checkpoint_passages.size()); ++i) {
      auto expected = ranks_at[checkpoint_passages[i]];
      std::sort(expected.begin(), expected.end());
      std::vector<std::string> order, truth_order;
      for (const json::Value& team : array(marks[i].find("order"))) order.push_back(text(&team));
      for (const auto& [rank, team] : expected) truth_order.push_back(team);
      EXPECT_EQ(order, truth_order) << text(marks[i].find("label"));
    }

    // The table's mean speed over each boat's cut, in km/h with its unit.
    const json::Value& table = *figures.find("table");
    ASSERT_EQ(array(table.find("columns")).size(), 1u);
    EXPECT_EQ(text(array(table.find("columns"))[0].find("units")), "km/h");
    for (const json::Value& row : array(table.find("rows"))) {
      const std::string team = text(row.find("logId"));
      SCOPED_TRACE("table row of " + team);
      EXPECT_EQ(text(row.find("teamName")), team);
      double from = NAN, to = NAN;
      for (const json::Value& cut : array(figures.find("cuts"))) {
        if (text(cut.find("team")) == team && number(cut.find("race")) == 1) {
          from = number(cut.find("fromTsMs"));
          to = number(cut.find("toTsMs"));
        }
      }
      const std::size_t k = std::find(teams.begin(), teams.end(), team) - teams.begin();
      ASSERT_LT(k, teams.size());
      double sum = 0;
      int count = 0;
      for (const CsvRow& sample : read_csv(fleet_file("race", "boat" + std::to_string(k) + "/data_" + team + ".csv"))) {
        // DATETIME is UTC, "YYYY-MM-DD HH:MM:SS"; the recording starts on a whole second at startMs.
        std::tm tm{};
        std::istringstream(sample.at("DATETIME")) >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
        const double ts = static_cast<double>(timegm(&tm)) * 1000;
        if (ts < from || ts > to) continue;
        sum += std::stod(sample.at("GPS_SOG_km_h_1"));
        ++count;
      }
      ASSERT_GT(count, 0);
      EXPECT_NEAR(number(array(row.find("values"))[0].find("value")), sum / count, 0.01 * sum / count);
    }

    // Target dots on the polar of SailGP logs, which carry the true wind speed.
    if (source_legs) {
      EXPECT_GT(number(figures.find("polar")->find("targetPointCount")), 0);
      for (const json::Value& series : array(figures.find("polar")->find("series"))) {
        EXPECT_GT(number(series.find("targetPointCount")), 0) << text(series.find("logId"));
      }
    }
    EXPECT_EQ(text(figures.find("export")->find("title")), "Race");
    EXPECT_FALSE(array(figures.find("export")->find("sections")).empty());
  }

  static inline std::filesystem::path generator_;
  static inline std::unique_ptr<TempDir> fleets_;
  static inline bool ready_ = false;
};

TEST_F(FleetRace, sailgp_csv_walk_gives_the_truth) { expect_race_matches_truth(walk("race", "sailgp-csv"), "sailgp-csv"); }
TEST_F(FleetRace, gpx_walk_gives_the_truth) { expect_race_matches_truth(walk("race", "gpx"), "gpx"); }
TEST_F(FleetRace, nmea_walk_gives_the_truth) { expect_race_matches_truth(walk("race", "nmea"), "nmea"); }

TEST_F(FleetRace, three_races_in_one_recording_cut_into_three_logs_per_boat_at_their_guns) {
  const json::Value figures = walk("day", "sailgp-csv");
  const json::Value course = *json::parse(read_text(fleet_file("day", "course.json")));
  std::vector<double> guns;
  for (const json::Value& race : array(course.find("races"))) guns.push_back(number(race.find("gunMs")));
  ASSERT_EQ(guns.size(), 3u);
  std::map<std::string, std::vector<double>> cut_guns;
  for (const json::Value& cut : array(figures.find("cuts"))) {
    const double gun = number(cut.find("startTsSelected"));
    cut_guns[text(cut.find("team"))].push_back(gun);
    EXPECT_EQ(number(cut.find("fromTsMs")), gun - 180'000);  // the prestart kept
  }
  ASSERT_EQ(cut_guns.size(), 2u);
  for (const auto& [team, at] : cut_guns) EXPECT_EQ(at, guns) << team;
}

}  // namespace
}  // namespace bw::app::fleet_race

// The README's walk-through is examples/walkthrough.sh; it runs here on shared real recordings, so
// the recipe cannot drift from the commands it calls.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace bw::app {
namespace {

using testing::Child;
using testing::TempDir;

// Runs the walk-through script as a child process against the built executable, with a fresh data
// folder for each run, and checks what it prints. One test passes the wind and compares the
// printed totals with the listed maneuvers and legs; the other leaves the wind out and expects the
// script to stop and ask. Both skip when the recordings or the tools the script needs are absent,
// so a pass there needs a machine that has them.
bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Walkthrough, answers_the_tacks_gybes_and_legs_of_real_recordings) {
  const std::filesystem::path testdata = BW_TESTDATA_DIR;
  if (!std::filesystem::exists(testdata / "gpx")) GTEST_SKIP() << "test data folder absent: " << testdata;
  for (const char* tool : {"jq", "python3"}) {
    if (!on_path(tool)) GTEST_SKIP() << "the walk-through needs " << tool << " (./scripts/setup installs it)";
  }
  struct Case {
    std::string file;
    std::string provider;
    std::string wind;
    int tacks, gybes, legs;
  };
  // The wind is the script's third argument. The counts belong to the recording and that wind
  // together, so changing either means new numbers.
  const Case cases[] = {
      {"gpx/maxsail_2025-06-21-ESP29375-P02.gpx", "gpx", "110", 14, 7, 21},
      {"nmea0183/anemomind_Irene_2014-06-19_NMEA0002.TXT", "nmea", "60", 5, 6, 22},
  };
  const std::string script = std::string(BW_SOURCE_DIR) + "/examples/walkthrough.sh";
  testing::ScopedEnv executable("BRIGHTWAKE", BW_EXECUTABLE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir data;
    // A new folder for each case keeps the second recording's run from seeing what the first one
    // imported.
    testing::ScopedEnv data_dir("BRIGHTWAKE_DATA_DIR", data.path().string());
    std::vector<std::string> arguments = {script, (testdata / c.file).string(), c.provider};
    if (!c.wind.empty()) arguments.push_back(c.wind);
    Child child(arguments);
    child.close_stdin();
    const std::string out = child.read_all();
    ASSERT_EQ(child.wait(), 0) << out;

    std::istringstream lines(out);
    std::string line;
    int tack_lines = 0, gybe_lines = 0, leg_lines = 0;
    std::vector<std::string> counts;
    while (std::getline(lines, line)) {
      if (line.starts_with("tack at ")) ++tack_lines;
      if (line.starts_with("gybe at ")) ++gybe_lines;
      if (line.starts_with("leg ")) ++leg_lines;
      // The trailing blanks keep totals and list lines apart: "legs 21" does not start with "leg
      // ", and "tacks 14" does not start with "tack at ".
      if (line.starts_with("tacks ") || line.starts_with("gybes ") || line.starts_with("legs ")) counts.push_back(line);
    }
    // Comparing whole vectors also fixes the order and requires each total to be printed exactly
    // once.
    EXPECT_EQ(counts, (std::vector<std::string>{"tacks " + std::to_string(c.tacks), "gybes " + std::to_string(c.gybes),
                                                "legs " + std::to_string(c.legs)}))
        << out;
    // Every counted maneuver and leg is listed with its times.
    EXPECT_EQ(tack_lines, c.tacks);
    EXPECT_EQ(gybe_lines, c.gybes);
    EXPECT_EQ(leg_lines, c.legs);
  }
}

// The import's wind of this track is a guess between two axes: the walk-through shows it with its
// method and confidence and asks for the wind rather than counting tacks by it.
TEST(Walkthrough, asks_for_the_wind_when_the_import_estimate_is_ambiguous) {
  // This is the recording of the first case above, which gets its counts only because the wind 110
  // is passed in.
  const std::filesystem::path file = std::filesystem::path(BW_TESTDATA_DIR) / "gpx/maxsail_2025-06-21-ESP29375-P02.gpx";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "test data absent: " << file;
  for (const char* tool : {"jq", "python3"}) {
    if (!on_path(tool)) GTEST_SKIP() << "the walk-through needs " << tool << " (./scripts/setup installs it)";
  }
  // The variables are set only after the skips, and the checks below are EXPECT, which do not
  // return early, so the unsetenv calls at the end are reached even when a check fails.
  setenv("BRIGHTWAKE", BW_EXECUTABLE, 1);
  TempDir data;
  setenv("BRIGHTWAKE_DATA_DIR", data.path().c_str(), 1);
  Child child({std::string(BW_SOURCE_DIR) + "/examples/walkthrough.sh", file.string(), "gpx"});
  child.close_stdin();
  const std::string out = child.read_all();
  // Exit status 2 marks the request for the wind, as opposed to the 0 of a finished walk-through.
  EXPECT_EQ(child.wait(), 2) << out;
  EXPECT_NE(out.find("the import's wind estimate: 44.8 degrees (method ambiguous_default, confidence 0.37)"),
            std::string::npos)
      << out;
  // No total may be printed at all, since it would rest on the ambiguous estimate.
  EXPECT_EQ(out.find("tacks "), std::string::npos) << out;
  unsetenv("BRIGHTWAKE_DATA_DIR");
  unsetenv("BRIGHTWAKE");
}

}  // namespace
}  // namespace bw::app

// A fleet's files walked from the import to the windows, where one step's output is the next one's
// input: the boats' names, the speeds in the requested unit, the polar targets, the heading at the
// gun and the analysis control answer.
#include <gtest/gtest.h>

#include "fleet_road_fixture.h"

namespace bw::app::testing {
namespace {

TEST(FleetRoad, a_sailgp_file_named_without_its_team_takes_the_team_of_its_boat_column) {
  FleetRoad road;
  for (const char* team : {"AUS", "NZL"}) {
    const std::string name = std::string("data_") + team + ".csv";
    const json::Value imported = road.import("sailgp-csv", name, sailgp_csv({.team = team}));
    EXPECT_EQ(text_at(imported, "meta/teamName"), "\"" + std::string(team) + "\"");
    EXPECT_EQ(text_at(imported, "meta/boatNumberSource"), R"("identity")");
    road.attach(imported, name + ".kf2", team);
  }
  const json::Value table = road.ask("core_session_build_table_window_payload",
                                     R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":2,)"
                                     R"("metricKeys":["sog"],"aggregateMode":"avg"})");
  const struct {
    const char* team;
    const char* boat_number;
  } expected[] = {{R"("AUS")", "3"}, {R"("NZL")", "4"}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const std::string row = "rows/" + std::to_string(i);
    EXPECT_EQ(text_at(table, row + "/teamName"), expected[i].team) << json::to_compact(table);
    EXPECT_EQ(text_at(table, row + "/boatNumber"), expected[i].boat_number);
  }
  // A team the metadata patch names stands over the BOAT column.
  const Reply patched = road.call(
      "parse_import_source_native",
      json::make_object({{"request", json::make_object({{"providerId", "sailgp-csv"},
                                                        {"fileName", "data_AUS.csv"},
                                                        {"metadataPatch", json::make_object({{"teamName", "GBR"}})},
                                                        {"bytes", packed_byte_argument(sailgp_csv({.team = "AUS"}))}})}}));
  EXPECT_EQ(text_at(json::parse_arguments(patched.text()).value(), "meta/teamName"), R"("GBR")");
}

}  // namespace
}  // namespace bw::app::testing

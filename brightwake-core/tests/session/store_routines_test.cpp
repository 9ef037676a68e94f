// Legacy start observations, upwind gains, Expedition channel values, mark log recognition and
// the fixed diagnostic texts.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/kf2_v4/file_source_flags.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/expedition_channels.h"
#include "brightwake/core/session/legacy_start_observations.h"
#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/windows/race/upwind_gain.h"
#include "brightwake/json/reader.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

// Runs several session helpers on small inputs and compares their complete results. Start
// observations arrive through a callback, so observe copies each into a Seen, and a failure
// becomes one more entry at the end of the list. Upwind gains need a snapshot that is first
// deserialized and then loaded into a session, whose logs the boats point into. The channel, mark
// log and message checks call their functions directly.
struct Seen {
  std::string name;
  std::optional<double> time;
  std::optional<double> lat;
  std::string mode;
  bool operator==(const Seen&) const = default;
};

// The callback returns an error at the observation named by fail_at, which lets a test see whether
// the walk stops there.
std::vector<Seen> observe(std::string_view legacy, std::string_view fail_at = "") {
  std::vector<Seen> seen;
  const json::Value value = *json::parse(legacy);
  const Status status = legacy_start_observations(value, [&](const LegacyStartObservation& o) -> Status {
    // An unusable value is recorded as nullopt, so it looks the same here as a missing one. The
    // name is copied into a string of its own.
    seen.push_back({std::string(o.name), o.time.usable() ? o.time.value : std::nullopt,
                    o.lat.usable() ? o.lat.value : std::nullopt, o.source_mode});
    // The entry is pushed before this check, so a refused observation still shows up in the list.
    if (o.name == fail_at) return fail("refused " + std::string(o.name));
    return {};
  });
  if (!status) seen.push_back({status.error(), std::nullopt, std::nullopt, ""});
  return seen;
}

TEST(LegacyStartObservations, port_starboard_then_start_signal) {
  EXPECT_EQ(observe(R"({"startTime":1000})"), (std::vector<Seen>{{"start_time", 1000, std::nullopt, ""}}));
  // The port end has no time of its own and takes startTime, while the starboard end keeps its own
  // -5. Its latitude "x" is unusable. The start signal takes its position from startReference, and
  // the trimmed source mode goes to all three.
  EXPECT_EQ(observe(R"({"startTime":1000,"sourceMode":" gps ","port":{"lat":1.5,"lon":2},"stbd":{"ts":-5,"lat":"x"},)"
                    R"("startReference":{"lat":3,"lon":4}})"),
            (std::vector<Seen>{{"port_end", 1000, 1.5, "gps"}, {"stbd_end", -5, std::nullopt, "gps"},
                               {"start_time", 1000, 3, "gps"}}));
  // Nothing flows the other way: a time on the port end does not supply the missing start time.
  EXPECT_EQ(observe(R"({"port":{"ts":1.5e3}})"),
            (std::vector<Seen>{{"port_end", 1500, std::nullopt, ""}, {"start_time", std::nullopt, std::nullopt, ""}}));
  // The refusal ends the walk, so neither the starboard end nor the start signal follows, and the
  // callback's error is returned unchanged.
  EXPECT_EQ(observe(R"({"port":{},"stbd":{}})", "port_end"),
            (std::vector<Seen>{{"port_end", std::nullopt, std::nullopt, ""}, {"refused port_end", std::nullopt, std::nullopt, ""}}));
}

TEST(UpwindGains, signed_by_the_upwind_leg) {
  auto snapshot = deserialize_core_state_snapshot(testing::session_snapshot(
      {testing::session_log("a", 2, {{"updistabs", "derived", "f32", {500, 600}, {}}, {"upwindleg", "derived", "f32", {-1, 0}, {}}}),
       testing::session_log("b", 2, {{"updistabs", "derived", "f32", {NAN, 350}, {}}})}));
  ASSERT_TRUE(snapshot.ok());
  auto session = load_core_state_snapshot(std::move(snapshot).value());
  ASSERT_TRUE(session.ok());
  // Handles count from 1 in the order of the logs in the snapshot. The pointers refer into the
  // session, which must outlive the boats.
  const ResidentLog* a = session->log_for_handle(1);
  const ResidentLog* b = session->log_for_handle(2);
  const std::vector<UpwindGainBoat> boats = {{a, 0}, {a, 1}, {b, 1}, {b, 0}, {b, std::nullopt}};
  // The gain is the distance minus the reference, negated where the leg is -1. So 500 - 600 = -100
  // becomes 100, and 350 - 600 = -250 stays as it is because log b has no leg column. A NaN
  // distance or a missing row gives nullopt.
  EXPECT_EQ(upwind_gains(boats, 600.0),
            (std::vector<std::optional<double>>{100.0, 0.0, -250.0, std::nullopt, std::nullopt}));
  // Without a reference, a boat with a usable distance gets 0 and the others still get nullopt.
  EXPECT_EQ(upwind_gains(boats, std::nullopt),
            (std::vector<std::optional<double>>{0.0, 0.0, 0.0, std::nullopt, std::nullopt}));
  // Level with the reference on a leg signed -1: a gain of 0, not -0.
  for (const std::optional<double>& gain : upwind_gains(boats, std::nullopt)) {
    // The comparisons above cannot see this, since 0.0 == -0.0 is true.
    if (gain) {
      EXPECT_FALSE(std::signbit(*gain));
    }
  }
}

TEST(ExpeditionChannels, scales_wraps_and_skips) {
  const std::map<std::string, float, std::less<>> scale = {{"bsp", 2.0f}};
  // The calls add to one row, so the final comparison also proves that "lat" and the NaN value
  // left no entry.
  std::map<std::string, double, std::less<>> row;
  // Angles are wrapped into one turn, so -10 gives 350 and 720 gives 0, while the speed "sog"
  // keeps its -10. Only "bsp" has a scale here: 3 * 2 = 6.
  collect_expedition_row_values(scale, row, "cog", -10);
  collect_expedition_row_values(scale, row, "hdg", 720);
  collect_expedition_row_values(scale, row, "sog", -10);
  collect_expedition_row_values(scale, row, "bsp", 3);
  collect_expedition_row_values(scale, row, "lat", 1);
  collect_expedition_row_values(scale, row, "twa", NAN);
  // In a double, -1e-20 + 360 rounds to exactly 360, so adding a turn is not enough to stay below
  // 360.
  collect_expedition_row_values(scale, row, "twd", -1e-20);  // a hair below north is north, not 360
  EXPECT_EQ(row, (std::map<std::string, double, std::less<>>{
                     {"bsp", 6}, {"cog", 350}, {"hdg", 0}, {"sog", -10}, {"twd", 0}}));
}

TEST(MarkLogRecognition, metadata_texts) {
  // A false projection flag does not veto a match on the file source. The number 1.0 counts as a
  // set flag but the text "true" does not. The Velocitek title needs a team of RC or pin, and an
  // empty or dash-only log name falls through to the other title keys, as a team name that is not
  // text does to team_name.
  const std::pair<const char*, bool> cases[] = {
      {R"({"isVtkRtkMarkProjection":false,"fileSource":"RaceSense Mark"})", true},
      {R"({"isVtkRtkMarkProjection":"true"})", false},
      {R"({"logName":"Velocitek Marks","teamName":"RC"})", true},
      {R"({"logName":"Velocitek Marks","teamName":"Blue"})", false},
      {R"({"fileSource":"vakaros-api","sailingClass":"Mark"})", true},
      {R"({"fileSource":"vakaros-api","sailingClass":"Marks"})", false},
      {R"({"logName":"","headerTitle":"Velocitek Marks","teamName":"pin"})", true},
      {R"({"logName":" - ","teamName":7,"team_name":"RC","title":"velocitek marks"})", true},
      {R"({"isVtkRtkMarkProjection":1.0})", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_kf2_file_source_flags(*json::parse(text)), expected) << text;
}

TEST(CoreDiagnostics, fixed_failure_texts) {
  EXPECT_EQ(rolled_back_message("Leg calculation", std::nullopt), "Leg calculation rolled back");
  // With a rollback point, the operation and the reason code in brackets are appended; without one
  // the text ends after "rolled back".
  EXPECT_EQ(rolled_back_message("Auto-derived mutation batch", RollbackPoint{"setDerivedColumn", "stale_log_length"}),
            "Auto-derived mutation batch rolled back at setDerivedColumn (stale_log_length)");
  EXPECT_EQ(log_failure_message("log-7", "no rows"), "Log log-7: no rows");
  const SessionDiagnostic warning = core_warning_with_detail("metric_not_found", "Metric x is unavailable", "q");
  EXPECT_EQ(warning.level, "warning");
  EXPECT_EQ(warning.query_id, "q");
  EXPECT_FALSE(core_warning_with_detail("c", "m").query_id);
}

}  // namespace
}  // namespace bw::core

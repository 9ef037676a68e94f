// The maneuver graph and track window commands through the shell: refusals, then the envelopes of a
// loaded session.
#include <gtest/gtest.h>

#include <cstring>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

const std::string kGraph =
    R"({"contractName":"BrightwakeManeuverGraphWindowRequest","contractVersion":1,"activeType":"tack","metricEntries":["sog"]})";
const std::string kTrack =
    R"({"contractName":"BrightwakeManeuverTrackWindowRequest","contractVersion":1,"activeType":"tack"})";

CommandCall window_call(const std::string& command, const std::string& request) {
  return make_call(command, json::make_object({{"requestJson", request}}));
}

TEST(ManeuverWindowCommands, refusals_and_envelopes) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string graph = "core_session_prepare_maneuver_graph_window_payload_packed";
  const std::string track = "core_session_prepare_maneuver_track_window_payload_packed";
  const struct {
    CommandCall call;
    std::string contains;
  } refusals[] = {
      {make_call(graph, json::make_object({})), "requestJson"},
      {window_call(graph, kGraph), R"("operation":"prepareManeuverGraphWindowPayload","code":"session_not_loaded")"},
      {window_call(track, kTrack), R"("operation":"prepareManeuverTrackWindowPayload","code":"session_not_loaded")"},
  };
  for (const auto& r : refusals) {
    const Reply reply = shell.call(r.call);
    ASSERT_NE(reply.form(), Reply::Form::bytes);
    const std::string text(reply.form() == Reply::Form::error_text ? reply.error_json() : reply.text());
    EXPECT_NE(text.find(r.contains), std::string::npos) << text;
  }

  const std::string snapshot = core::testing::session_snapshot({core::testing::session_log("a", 3)});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  const struct {
    std::string request;
    std::string contains;
  } rejected[] = {
      {"{", R"("code":"invalid_json")"},
      {R"({"contractName":"BrightwakeManeuverTrackWindowRequest","contractVersion":1,"activeType":"tack","thinSmoothingSeconds":31})",
       R"("code":"core_rejected","detail":"Maneuver Track smoothing must be between 0 and 30 seconds")"},
  };
  for (const auto& r : rejected) {
    const Reply reply = shell.call(window_call(track, r.request));
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(r.contains), std::string::npos) << reply.text();
  }

  const struct {
    std::string command;
    std::string request;
    std::string magic;
    std::string window;
  } envelopes[] = {{graph, kGraph, "BWMGW001", "Maneuver Graph"}, {track, kTrack, "BWMTW001", "Maneuver Track"}};
  for (const auto& e : envelopes) {
    const Reply reply = shell.call(window_call(e.command, e.request));
    ASSERT_EQ(reply.form(), Reply::Form::bytes) << reply.text();
    const std::vector<std::uint8_t>& bytes = reply.data();
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), e.magic);
    const std::uint32_t metadata = load_u32_le(bytes.data() + 8);
    const std::uint32_t points = load_u32_le(bytes.data() + 12);
    ASSERT_EQ(bytes.size(), 16u + metadata + points);
    EXPECT_EQ(points, 0u);
    auto record = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 16, metadata));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->find("state")->find("message")->as_string(), "No maneuvers are available for " + e.window + ".");
    EXPECT_EQ(record->find("packedByteLength")->as_unsigned(), 0u);
  }
}

}  // namespace
}  // namespace bw::app

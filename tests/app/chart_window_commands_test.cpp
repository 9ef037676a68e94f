// The graph, polar, XY, compass and boat window commands through the shell: refusals, then the envelopes of a loaded
// session.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

const std::string kGraphCommand = "core_session_prepare_graph_window_payload_packed";
// Names a single metric and leaves the other fields out, so the same text serves twice: refused
// before a session is loaded, answered with a packed envelope afterwards.
const std::string kGraphRequest =
    R"({"contractName":"BrightwakeGraphWindowRequest","contractVersion":1,"metricKeys":["sog"]})";

// Passes the request as a JSON string under requestJson, not as a nested object. A malformed
// request such as "{" therefore still makes a well-formed call, and the command's own reader has
// to refuse it.
CommandCall chart_window_call(const std::string& command, const std::string& request) {
  return make_call(command, json::make_object({{"requestJson", request}}));
}

// The order of the steps matters: the session_not_loaded refusal must be seen before the snapshot
// is loaded into this runtime, and the later calls all read that one session.
TEST(ChartWindowCommands, graph_refusals_and_envelope) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const struct {
    std::string request;
    std::string contains;
  } refusals[] = {
      {kGraphRequest, R"("operation":"prepareGraphWindowPayload","code":"session_not_loaded")"},
  };
  for (const auto& r : refusals) {
    const Reply reply = shell.call(chart_window_call(kGraphCommand, r.request));
    ASSERT_NE(reply.form(), Reply::Form::bytes);
    // The text of a refusal in the error_text form is read through error_json(), that of the other
    // forms through text(). The check accepts either, as only the operation and code matter here.
    const std::string text(reply.form() == Reply::Form::error_text ? reply.error_json() : reply.text());
    EXPECT_NE(text.find(r.contains), std::string::npos) << text;
  }
  // A call without its requestJson argument must not yield an envelope either; which kind of
  // refusal it gets is left open.
  EXPECT_NE(shell.call(make_call(kGraphCommand, json::make_object({}))).form(), Reply::Form::bytes);

  // Log "a" has three rows with sog 4, 5 and 6. The byte counts, the last float and the cursor
  // value expected below all derive from these samples.
  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 3, {{"sog", "value", "f32", {4, 5, 6}, {}}})});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  // With a session loaded, what is left to refuse is the request itself. The first text is not
  // JSON; the second parses, but its axisTickCount of 1 lies just below the accepted range of 2 to
  // 12.
  const struct {
    std::string request;
    std::string contains;
  } rejected[] = {
      {"{", R"("code":"invalid_json")"},
      {R"({"contractName":"BrightwakeGraphWindowRequest","contractVersion":1,"metricKeys":["sog"],"axisTickCount":1})",
       R"("code":"core_rejected","detail":"Graph axis tick count must be between 2 and 12")"},
  };
  for (const auto& r : rejected) {
    const Reply reply = shell.call(chart_window_call(kGraphCommand, r.request));
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(r.contains), std::string::npos) << reply.text();
  }

  const Reply reply = shell.call(chart_window_call(kGraphCommand, kGraphRequest));
  ASSERT_EQ(reply.form(), Reply::Form::bytes) << reply.text();
  const std::vector<std::uint8_t>& bytes = reply.data();
  // The envelope starts with 16 bytes: an eight-byte tag, then two little-endian u32 lengths, of
  // the metadata and of the points. The assertion stops the test before a shorter reply is read
  // past its end.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "BWGRW001");
  const std::uint32_t metadata = load_u32_le(bytes.data() + 8);
  const std::uint32_t points = load_u32_le(bytes.data() + 12);
  // Header, metadata and points must fill the reply exactly. This also keeps the metadata view and
  // the float read below within the buffer.
  ASSERT_EQ(bytes.size(), 16u + metadata + points);
  // Three samples of two 4-byte floats each make 3 * 2 * 4 = 24 bytes.
  EXPECT_EQ(points, 24u);
  auto record = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 16, metadata));
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->find("state")->find("kind")->as_string(), "ready");
  EXPECT_EQ(record->find("packedByteLength")->as_unsigned(), 24u);
  // Byte 20 of the points is where the sixth and last float starts, the value of the third sample,
  // 6. It is copied out because the metadata length decides the offset, which need not be aligned
  // for a float.
  float last = 0;
  std::memcpy(&last, bytes.data() + 16 + metadata + 20, 4);
  EXPECT_EQ(last, 6.0f);

  const Reply polar = shell.call(chart_window_call(
      "core_session_prepare_polar_window_payload_packed",
      R"({"contractName":"BrightwakePolarWindowRequest","contractVersion":2,"windAngleDeg":0,"displayMode":"heatmap"})"));
  ASSERT_EQ(polar.form(), Reply::Form::bytes) << polar.text();
  EXPECT_EQ(std::string(polar.data().begin(), polar.data().begin() + 8), "BWPOL001");
  EXPECT_EQ(load_u32_le(polar.data().data() + 12), 65536u);

  // State and action travel as two separate JSON texts. The action's sogKn of 8 must come back in
  // the reduced state as the filter "sog:strict_below:8".
  const Reply reduced = shell.call(make_call(
      "core_session_reduce_polar_filter_state",
      json::make_object({{"stateJson", R"({"contractName":"BrightwakePolarFilterState","contractVersion":2})"},
                         {"actionJson", R"({"contractName":"BrightwakePolarFilterAction","contractVersion":2,"actionId":"sog-below","sogKn":8})"}})));
  ASSERT_EQ(reduced.form(), Reply::Form::json) << reduced.text();
  EXPECT_NE(reduced.text().find("sog:strict_below:8"), std::string::npos) << reduced.text();
  // Both texts are broken, and the refusal must name the state, so a caller with two bad arguments
  // hears of that one.
  const Reply unreadable = shell.call(make_call(
      "core_session_reduce_polar_filter_state", json::make_object({{"stateJson", "{"}, {"actionJson", "{"}})));
  EXPECT_NE(unreadable.text().find("reducePolarFilterState.state"), std::string::npos) << unreadable.text();

  // The cursor over the same session: one JSON string holding the result.
  const Reply inspected = shell.call(chart_window_call(
      "core_session_inspect_graph_times",
      R"({"contractName":"BrightwakeGraphInspectionRequest","contractVersion":1,"requestId":3,"timestampsMs":[1500],)"
      R"("metricKeys":["sog"],"smoothing":{},"speedUnit":"kn","bearingReference":"true"})"));
  ASSERT_EQ(inspected.form(), Reply::Form::json) << inspected.text();
  // Parsing the reply once gives a string that is itself JSON, so the search below uses plain
  // quotes. The expected 5.5 lies halfway between the samples 5 and 6: the cursor interpolates and
  // does not snap to a row.
  auto text = json::parse(inspected.text());
  ASSERT_TRUE(text.ok() && text->is_string()) << inspected.text();
  EXPECT_NE(text->as_string().find(R"("value":5.5)"), std::string::npos) << text->as_string();
}

TEST(ChartWindowCommands, xy_compass_and_boat_refusals_and_answers) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string xy = "core_session_prepare_xy_window_payload_packed";
  const std::string compass = "core_session_prepare_compass_window";
  const std::string boat = "core_session_build_boat_window_payload";
  const std::string xy_request =
      R"({"contractName":"BrightwakeXyWindowRequest","contractVersion":2,"xMetricKey":"bx","yMetricKey":"by","renderCadenceHz":0})";
  const std::string compass_request =
      R"({"contractName":"BrightwakeCompassWindowRequest","contractVersion":1,"logId":"a","windAngleDeg":220})";
  const std::string boat_request = R"({"contractName":"BrightwakeBoatWindowRequest","contractVersion":1,"windAngleDeg":0})";
  // This runtime has no session yet, so each command must refuse, and under its own operation
  // name, which shows that the refusal comes from the command that was called.
  for (const auto& [command, request, operation] :
       {std::tuple{xy, xy_request, "prepareXyWindowPayload"}, std::tuple{compass, compass_request, "prepareCompassWindow"},
        std::tuple{boat, boat_request, "buildBoatWindowPayload"}}) {
    const Reply reply = shell.call(chart_window_call(command, request));
    const std::string text(reply.form() == Reply::Form::error_text ? reply.error_json() : reply.text());
    EXPECT_NE(text.find(std::string(R"("operation":")") + operation + R"(","code":"session_not_loaded")"),
              std::string::npos)
        << text;
  }

  // Each by is twice its bx, so the points (1,2), (2,4) and (3,6) lie on one line: slope 2,
  // intercept 0, correlation 1. The loaded values are small whole numbers, and the statistics are
  // compared exactly.
  const std::string snapshot = core::testing::session_snapshot({core::testing::session_log(
      "a", 3, {{"bx", "value", "f64", {1, 2, 3}, {}}, {"by", "value", "f64", {2, 4, 6}, {}}})});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);
  const Reply plotted = shell.call(chart_window_call(xy, xy_request));
  ASSERT_EQ(plotted.form(), Reply::Form::bytes) << plotted.text();
  const std::vector<std::uint8_t>& bytes = plotted.data();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "BWXYW002");
  const std::uint32_t metadata = load_u32_le(bytes.data() + 8);
  EXPECT_EQ(load_u32_le(bytes.data() + 12), 24u);  // three points of two floats
  auto record = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 16, metadata));
  ASSERT_TRUE(record.ok());
  const json::Value* stats = record->find("overallStats");
  ASSERT_TRUE(stats != nullptr && stats->is_object());
  EXPECT_EQ(stats->find("slope")->as_float(), 2.0);
  EXPECT_EQ(stats->find("intercept")->as_float(), 0.0);
  EXPECT_EQ(stats->find("correlation")->as_float(), 1.0);

  // Codes of refusals are matched with plain quotes, but answers with escaped ones, because an
  // answer is a JSON string holding JSON and is searched here without being decoded. A compass
  // request with maxPoints 0 gets as far as the range check without a windAngleDeg, so it is the
  // absent logId that makes the next one invalid_json. Too little data for the compass is an
  // answer, insufficient_evidence, not a refusal.
  const struct {
    std::string command;
    std::string request;
    std::string contains;
  } answers[] = {
      {xy, R"({"contractName":"BrightwakeXyWindowRequest","contractVersion":2,"xMetricKey":"bx","yMetricKey":"by","maxPoints":10})",
       R"("code":"xy_window_max_points")"},
      {compass, R"({"contractName":"BrightwakeCompassWindowRequest","contractVersion":1,"logId":"a","maxPoints":0})",
       R"("code":"core_rejected","detail":"Compass maxPoints must be between 1 and 60000","diagnostics":[{"level":"error","code":"compass_request_rejected")"},
      {compass, R"({"contractName":"BrightwakeCompassWindowRequest","contractVersion":1})", R"("code":"invalid_json")"},
      {compass, compass_request, R"(\"assessment\":\"insufficient_evidence\")"},
      {boat, R"({"contractName":"BrightwakeBoatWindowRequest","contractVersion":1})", R"("code":"invalid_json")"},
      {boat, boat_request, R"(\"avgVmgKn\":1.943)"},
  };
  for (const auto& a : answers) {
    const Reply reply = shell.call(chart_window_call(a.command, a.request));
    EXPECT_NE(reply.text().find(a.contains), std::string::npos) << a.command << ": " << reply.text();
  }
}

}  // namespace
}  // namespace bw::app

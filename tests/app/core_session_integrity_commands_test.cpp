// The integrity commands through the shell: a resident log's integrity report, a location cleanup
// planned and then applied as a mutation, and the report of a saved log handed in as bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "../../brightwake-core/tests/kf2/kf2_fixtures.h"
#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"
#include "session_command_support.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::app {
namespace {

// Shared by the track, the fixture log and the expected counts. The literal endRowExclusive of 5
// in the read-back queries is kRows - 1 and has to follow a change here.
constexpr std::size_t kRows = 6;
// Zero-based, and strictly inside the track so that the jump has a fix on either side. The
// expected removedIndexes text "[3]" repeats this value as a literal.
constexpr std::size_t kStrayRow = 3;

// A track north at 20 m/s, one fix a second, whose fourth fix lies ~1.6 km east and comes back.
struct Track {
  // Parallel columns: index i in all three describes the same fix.
  std::vector<double> ts, lat, lon;
  Track() {
    for (std::size_t i = 0; i < kRows; ++i) {
      // Times are in milliseconds, so 1000 a row is one second. A latitude step of 0.00018 degrees
      // is about 20 m, which gives the 20 m/s. The stray 0.02 degrees of longitude at latitude 45
      // comes to roughly 1.6 km.
      ts.push_back(1.7e12 + 1000.0 * static_cast<double>(i));
      lat.push_back(45.0 + 0.00018 * static_cast<double>(i));
      lon.push_back(i == kStrayRow ? 7.02 : 7.0);
    }
  }
};

// The fixture log "a" with its ts, lat and lon buffers replaced by the track's.
std::string snapshot_of(const Track& track) {
  // The fixture log is JSON text that holds its column buffers as hex. The function encodes the
  // fixture's own values the same way, looks that hex up in the text and puts the track's hex in
  // its place, leaving the rest of the log as the fixture wrote it.
  std::string log = core::testing::session_log("a", kRows);
  const std::vector<core::testing::FixtureColumn> core = core::testing::core_columns(kRows);
  // Paired by position with the first three entries of core_columns, so this order has to follow
  // the order there.
  const std::vector<double>* replacements[] = {&track.ts, &track.lat, &track.lon};
  for (std::size_t c = 0; c < 3; ++c) {
    const std::string from = core::testing::hex_for("f64", core[c].values);
    const std::size_t at = log.find(from);
    EXPECT_NE(at, std::string::npos) << core[c].key;
    // EXPECT_NE records a failure but does not stop the function, and std::string::replace throws
    // on npos, hence the second test of the same condition.
    if (at != std::string::npos) log.replace(at, from.size(), core::testing::hex_for("f64", *replacements[c]));
  }
  return core::testing::session_snapshot({log});
}

using testing::host_answer;
using testing::request;

// Expects an object with an issues array whose entries each have a string code. An empty array
// answers false.
bool has_issue(const json::Value& integrity, std::string_view code) {
  for (const json::Value& issue : integrity.find("issues")->as_array()) {
    if (issue.find("code")->as_string() == code) return true;
  }
  return false;
}

// Each stage feeds the next: the analysis finds the stray fix, the plan names the row to drop, the
// mutation takes its numbers from that plan, and the final read compares the session's columns
// with the track they were built from.
TEST(CoreSessionIntegrityCommands, analyse_plan_and_clean_a_resident_log) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const Track track;
  const Reply loaded =
      shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot_of(track)}})));
  ASSERT_EQ(loaded.form(), Reply::Form::json) << loaded.text();

  // nowMs of 1.8e12 is later than every fix, as the track runs from 1.7e12 to 1.7e12 + 5000.
  const json::Value integrity = host_answer(shell.call(make_call(
      "core_session_analyze_log_integrity",
      request(R"({"contractName":"BrightwakeLogIntegrityBatchRequest","contractVersion":1,"nowMs":1.8e12,)"
              R"("queries":[{"queryId":"q","logHandle":1,"ignoreLargeTimeGaps":false}]})"))));
  // This reference points into integrity, which therefore has to stay alive while result is used.
  const json::Value& result = integrity.find("results")->as_array().at(0);
  EXPECT_EQ(*result.find("logId"), json::Value("a"));
  EXPECT_EQ(*result.find("integrity")->find("checkedPoints"), json::Value(std::uint64_t{kRows}));
  EXPECT_TRUE(has_issue(*result.find("integrity"), "gps_jump_and_return")) << json::to_compact(integrity);

  // The 1 km threshold sits between the two distances in the track: about 20 m between
  // neighbouring regular fixes and about 1.6 km out to the stray one. Only row 3 should therefore
  // be planned for removal.
  const json::Value plans = host_answer(shell.call(make_call(
      "core_session_plan_location_cleanup",
      request(R"({"contractName":"BrightwakeLocationCleanupPlanBatchRequest","contractVersion":1,)"
              R"("queries":[{"queryId":"q","logHandle":1,"thresholdKm":1}]})"))));
  const json::Value& plan = plans.find("results")->as_array().at(0);
  EXPECT_EQ(*plan.find("reason"), json::Value("removed"));
  // The length before the removal, not after it. The mutation sends it back as a guard against a
  // log that has changed since the plan was made.
  EXPECT_EQ(*plan.find("expectedLength"), json::Value(std::uint64_t{kRows}));
  EXPECT_EQ(json::to_compact(*plan.find("removedIndexes")), "[3]");

  // The plan's own numbers drive the mutation; a second application finds the log shorter.
  const std::string cleanup =
      R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,"command":"applyLocationCleanup",)"
      R"("logHandle":1,"key":"","expectedLength":)" +
      json::to_compact(*plan.find("expectedLength")) + R"(,"removedIndexes":)" +
      json::to_compact(*plan.find("removedIndexes")) + "}";
  // The log still has 6 rows and the request expects 6, so row 3 is dropped and 5 remain.
  const json::Value applied = host_answer(shell.call(make_call("core_session_apply_mutation", request(cleanup))));
  EXPECT_EQ(*applied.find("changed"), json::Value(true)) << json::to_compact(applied);
  // The same request text is sent again. It still expects 6 rows while the log now has 5, so
  // nothing changes and the diagnostic gives the reason. Without this guard, a repeat would remove
  // a good fix that has moved into row 3.
  const json::Value again = host_answer(shell.call(make_call("core_session_apply_mutation", request(cleanup))));
  EXPECT_EQ(*again.find("changed"), json::Value(false));
  EXPECT_EQ(*again.find("diagnostics")->as_array().at(0).find("code"), json::Value("stale_log_length"));

  // Uses the key as queryId as well, and asks for rows 0 to 4, which is the full length after the
  // cleanup.
  const auto query = [](const char* key) {
    return std::string(R"({"queryId":")") + key + R"(","logHandle":1,"requestedKey":")" + key +
           R"(","resolvedKey":null,"spans":[{"startRow":0,"endRowExclusive":5}]})";
  };
  const json::Value read = host_answer(shell.call(make_call(
      "core_session_read_metrics",
      request(R"({"contractName":"BrightwakeMetricBatchReadRequest","contractVersion":1,"queries":[)" + query("lon") +
              "," + query("ts") + "]}"))));
  const json::Array& results = read.find("results")->as_array();
  // Results are matched by position: lon was queried first and ts second. The lon column shows
  // that the stray value is gone, and ts shows that the other columns lost the same row and so
  // stay aligned.
  for (std::size_t q = 0; q < 2; ++q) {
    const std::vector<double>& column = q == 0 ? track.lon : track.ts;
    std::vector<double> kept = column;
    // The expected column is the source column minus the stray row. For lon that leaves five
    // values of 7.0; for ts the value 1.7e12 + 3000 is missing.
    kept.erase(kept.begin() + kStrayRow);
    std::vector<double> got;
    for (const json::Value& v : results.at(q).find("values")->as_array()) {
      // Starting from NaN means a value that cannot be read also fails the vector comparison
      // below, because NaN equals nothing.
      double x = NAN;
      EXPECT_TRUE(v.to_double(x));
      got.push_back(x);
    }
    // Compared exactly, without a tolerance, so the doubles have to come through the hex buffers
    // and the JSON answer unrounded.
    EXPECT_EQ(got, kept) << json::to_compact(results.at(q));
  }
}

// The test track written as a saved log of version 4.
auto saved_track_log() {
  const Track track;
  core::Kf2ColumnarRecord record;
  // Has to agree with the number of values in each of the core columns set next, which are placed
  // by position as ts, lat, lon.
  record.rowCount = kRows;
  record.coreColumns = {core::test::f64_bytes(track.ts), core::test::f64_bytes(track.lat),
                        core::test::f64_bytes(track.lon)};
  record.meta = json::Value(json::Object());
  // Returns the writer's result unopened, so each caller checks ok() before it uses the bytes.
  return core::write_kf2_v4(record, core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                            core::canonical_kf2_v4_provenance());
}

// No snapshot is loaded in this runtime: the command works from the bytes in its request alone and
// needs no resident log.
TEST(CoreSessionIntegrityCommands, analyse_a_saved_log_from_its_bytes) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  auto written = saved_track_log();
  ASSERT_TRUE(written.ok()) << written.error();
  // The bytes travel as a JSON array with one number per byte, here inside a request object with
  // named fields. The next test sends the same request as a positional array.
  const auto call = [&runtime](const Bytes& bytes) {
    json::Array array;
    for (std::uint8_t b : bytes) array.emplace_back(std::uint64_t{b});
    return (*runtime)->shell.call(make_call(
        "analyze_kf2_log_integrity_native",
        json::make_object({{"request", json::make_object({{"bytes", std::move(array)}, {"nowMs", 1.8e12}})}})));
  };

  const Reply reply = call(written->bytes);
  ASSERT_EQ(reply.form(), Reply::Form::json) << reply.text();
  // One parse gives the report object itself, unlike the session commands, whose answer is a
  // string that has to be parsed a second time.
  auto report = json::parse(reply.text());
  ASSERT_TRUE(report.ok()) << reply.text();
  EXPECT_EQ(*report->find("contractName"), json::Value("BrightwakeLogIntegrityResult"));
  EXPECT_EQ(*report->find("checkedPoints"), json::Value(std::uint64_t{kRows}));
  EXPECT_TRUE(has_issue(*report, "gps_jump_and_return")) << reply.text();

  // Bytes that are no saved log are refused with a plain error text, which is compared whole, and
  // not with the error contract of the session commands.
  const Reply refused = call(Bytes(64, 'x'));
  EXPECT_EQ(refused.form(), Reply::Form::error_text);
  EXPECT_EQ(refused.text(), "Unsupported KF2 columnar format.");
}

// The request may also be an array: the bytes first, then an optional time. Leaving the time out
// and sending null are both accepted, while no elements or three are refused for their length.
TEST(CoreSessionIntegrityCommands, saved_log_request_array_may_stop_after_the_bytes) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  auto written = saved_track_log();
  ASSERT_TRUE(written.ok()) << written.error();
  json::Array bytes;
  for (std::uint8_t b : written->bytes) bytes.emplace_back(std::uint64_t{b});

  struct Case {
    const char* name;
    json::Array elements;
    bool read;
  };
  const Case cases[] = {
      {"bytes only", {json::Value(bytes)}, true},
      {"bytes and null", {json::Value(bytes), json::Value()}, true},
      {"bytes and a time", {json::Value(bytes), json::Value(1.8e12)}, true},
      {"empty", {}, false},
      {"three elements", {json::Value(bytes), json::Value(), json::Value(1.0)}, false},
  };
  for (const Case& c : cases) {
    // The elements become the request value directly, without key names, so only their position
    // says what they are.
    const Reply reply = (*runtime)->shell.call(make_call(
        "analyze_kf2_log_integrity_native", json::make_object({{"request", json::Value(c.elements)}})));
    if (c.read) {
      ASSERT_EQ(reply.form(), Reply::Form::json) << c.name << ": " << reply.text();
      auto report = json::parse(reply.text());
      ASSERT_TRUE(report.ok()) << c.name;
      EXPECT_EQ(*report->find("checkedPoints"), json::Value(std::uint64_t{kRows})) << c.name;
    } else {
      // The exact error form is left open here; what counts is that no report comes back and that
      // the text names the length.
      EXPECT_NE(reply.form(), Reply::Form::json) << c.name;
      EXPECT_NE(reply.text().find("invalid length"), std::string::npos) << c.name << ": " << reply.text();
    }
  }
}

}  // namespace
}  // namespace bw::app

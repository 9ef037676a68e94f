// The packed maneuver commands through the shell: argument refusals, kernel messages and answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lib/startup.h"
#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::app {
namespace {

json::Value request_arg(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return json::make_object({{"request", v ? std::move(*v) : json::Value()}});
}

TEST(ManeuverCommands, answer_kernel_records_and_refusals) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string column = R"({"type":"f64","bytes":{"offset":0,"byteLength":16},"length":2})";
  const std::string columns = R"({"ts":)" + column + R"(,"x":)" + column + R"(,"y":)" + column + R"(,"rotatedX":)" +
                              column + R"(,"atw":)" + column + R"(,"starboard":)" + column + "}";
  struct Case {
    const char* command;
    std::string request;
    Reply::Form form;
    std::string text_start;
  } cases[] = {
      {"compute_maneuver_side_change_candidates_packed",
       R"({"rowCount":2,"windDeg":0,"packedBytes":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"columns":)" + columns + "}",
       Reply::Form::json, R"({"transportMode":"packed_maneuver_side_change_candidates","parseMode":"columnar","rowCount":2,"windCrosses":[])"},
      {"compute_maneuver_side_change_candidates_packed", R"({"rowCount":2,"windDeg":0,"columns":)" + columns + "}",
       Reply::Form::error_text, "\"Maneuver packed byte range 0..16 exceeds payload length 0.\""},
      {"compute_maneuver_side_change_candidates_packed",
       R"({"rowCount":2,"windDeg":0,"packedBytes":{"0":1},"columns":)" + columns + "}", Reply::Form::error_text,
       "\"invalid args `request` for command `compute_maneuver_side_change_candidates_packed`: invalid type: map"},
      {"compute_maneuver_sailgp_transitions_packed", R"({"rowCount":1,"columns":{"ts":)" + column + R"(,"sailgpmode":)" +
       column + R"(,"heelWindward":)" + column + R"(,"lengthRhLwMm":)" + column + "}}",
       Reply::Form::error_text, "\"SailGP transition row count must be at least two.\""},
      {"compute_maneuver_roundings_packed",
       R"({"rowCount":0,"columns":{"ts":{"type":"f64","bytes":{"offset":0,"byteLength":0},"length":0}}})",
       Reply::Form::json,
       R"({"transportMode":"packed_maneuver_roundings","parseMode":"packed_columns","rowCount":0,"events":[],)"
       R"("profile":{"native":true,"rowCount":0,"legCount":0,"count":0,"inputBytes":0}})"},
      {"compute_maneuver_roundings_packed",
       R"({"rowCount":2,"columns":{"ts":{"type":"f64","bytes":{"offset":0,"byteLength":16},"length":2}}})",
       Reply::Form::error_text, "\"Maneuver rounding column ts exceeds packed bytes.\""},
      {"compute_maneuver_sailgp_invert_timing_packed", R"({"rowCount":2})", Reply::Form::error_text,
       "\"invalid args `request` for command `compute_maneuver_sailgp_invert_timing_packed`: missing field `eventCount`"},
  };
  for (const auto& c : cases) {
    const Reply reply = shell.call(make_call(c.command, request_arg(c.request)));
    EXPECT_EQ(reply.form(), c.form) << c.command << " " << reply.text();
    const std::string text(reply.form() == Reply::Form::error_text ? reply.error_json() : reply.text());
    EXPECT_EQ(text.substr(0, c.text_start.size()), c.text_start) << text;
  }
}

// The whole run's time: coreMs in the maneuver kernels' profiles; the cross-log answer writes its
// kernel's profile with runMs, runAccountedMs and runUnattributedMs.
TEST(ManeuverCommands, profiles_name_the_run_time_under_their_answers_keys) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string bytes = R"("packedBytes":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0])";
  const std::string column = R"({"type":"f64","bytes":{"offset":0,"byteLength":16},"length":2})";
  const std::string empty = R"({"type":"i32","bytes":{"offset":0,"byteLength":0},"length":0})";
  const std::string side_change = R"({"rowCount":2,"windDeg":0,)" + bytes + R"(,"columns":{"ts":)" + column +
                                  R"(,"x":)" + column + R"(,"y":)" + column + R"(,"rotatedX":)" + column +
                                  R"(,"atw":)" + column + R"(,"starboard":)" + column + "}}";
  const std::string transitions = R"({"rowCount":2,)" + bytes + R"(,"columns":{"ts":)" + column + R"(,"sailgpmode":)" +
                                  column + R"(,"heelWindward":)" + column + R"(,"lengthRhLwMm":)" + column + "}}";
  const std::string invert = R"({"rowCount":2,"eventCount":0,)" + bytes + R"(,"columns":{"ts":)" + column +
                             R"(,"angleCa1Deg":)" + column + R"(,"eventTypeCode":)" + empty + R"(,"eventSourceIndex":)" +
                             empty + R"(,"eventTs":)" + empty + R"(,"maneuverStartTs":)" + empty +
                             R"(,"maneuverEndTs":)" + empty + "}}";
  struct Call {
    const char* command;
    std::string request;
    std::vector<const char*> keys;    // numbers in the profile
    std::vector<const char*> absent;  // keys the profile does not write
  } calls[] = {
      {"compute_maneuver_side_change_candidates_packed", side_change, {"coreMs"}, {"runMs"}},
      {"compute_maneuver_sailgp_transitions_packed", transitions, {"coreMs"}, {"runMs"}},
      {"compute_maneuver_sailgp_invert_timing_packed", invert, {"coreMs"}, {"runMs"}},
      {"compute_crosslog_derived_packed",
       R"({"entries":[],"openLogIds":[]})",
       {"runMs", "runAccountedMs", "runUnattributedMs"},
       {"coreMs", "coreAccountedMs", "coreUnattributedMs"}},
  };
  for (const auto& [command, request, keys, absent] : calls) {
    const Reply reply = shell.call(make_call(command, request_arg(request)));
    ASSERT_EQ(reply.form(), Reply::Form::json) << command << " " << reply.text();
    auto answer = json::parse(reply.text());
    ASSERT_TRUE(answer) << reply.text();
    const json::Value* profile = answer->find("profile");
    ASSERT_NE(profile, nullptr) << command;
    for (const char* key : keys) {
      const json::Value* run = profile->find(key);
      EXPECT_TRUE(run != nullptr && run->is_number()) << command << " " << key << " " << reply.text();
    }
    for (const char* key : absent) EXPECT_EQ(profile->find(key), nullptr) << command << " " << key;
  }
}

}  // namespace
}  // namespace bw::app

namespace bw::app {
namespace {

TEST(ManeuverCommands, recompute_goes_through_the_session_lock) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string request =
      R"({"contractName":"BrightwakeManeuverRecomputeRequest","contractVersion":1,"reason":"r","logHandles":[1],)"
      R"("windDeg":0,"datasetKey":"k","windKey":"w","generation":1,"updatedAtMs":0,"expectedModelRevision":0})";
  const Reply empty = shell.call(make_call("core_session_recompute_maneuvers_v1_json",
                                           json::make_object({{"requestJson", request}})));
  ASSERT_EQ(empty.form(), Reply::Form::error_contract) << empty.text();
  EXPECT_NE(empty.text().find("session_not_loaded"), std::string::npos) << empty.text();
  const Reply reducer = shell.call(make_call("core_session_reduce_maneuver_selection",
                                             json::make_object({{"stateJson", "{}"}, {"actionJson", "{}"}})));
  ASSERT_EQ(reducer.form(), Reply::Form::error_contract) << reducer.text();
  EXPECT_NE(reducer.text().find("session_not_loaded"), std::string::npos) << reducer.text();
  const Reply window = shell.call(make_call("core_session_build_maneuvers_window_payload",
                                            json::make_object({{"requestJson", "{}"}})));
  ASSERT_EQ(window.form(), Reply::Form::error_contract) << window.text();
  EXPECT_NE(window.text().find("session_not_loaded"), std::string::npos) << window.text();
  EXPECT_NE(window.text().find("buildManeuversWindowPayload"), std::string::npos) << window.text();
}

}  // namespace
}  // namespace bw::app

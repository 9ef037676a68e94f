// The video window and export document commands through the shell: the empty slot, the host's
// refusals, and the answers of a loaded session.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"
#include "session_command_support.h"

namespace bw::app {
namespace {

using testing::host_answer;
using testing::request;

const std::string kVideoCommand = "core_session_build_video_window_payload";
const std::string kExportCommand = "core_session_build_export_document";
const std::string kVideoRequest =
    R"({"contractName":"BrightwakeVideoWindowRequest","contractVersion":1,"requestId":4,"associations":[
        {"id":"a","laneId":"camera-1","kind":"video","fileRef":{"relativePath":"a.mp4","name":"a.mp4","size":9,"lastModifiedMs":1},
         "recordedStartTsMs":500,"durationMs":4000,"syncAnchor":{"mediaTimeMs":1000,"sessionTsMs":2000}}]})";
const std::string kExportRequest =
    R"({"contractName":"BrightwakeExportDocumentRequest","contractVersion":1,"windowId":"values","headerLines":["=1+1"],
        "windowRequest":{"contractName":"BrightwakeValuesWindowRequest","contractVersion":3},"options":{"query":"sog"}})";

TEST(ExportVideoCommands, answer_a_loaded_session_and_refuse_without_one) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  for (const std::string& command : {kVideoCommand, kExportCommand}) {
    const Reply reply = shell.call(make_call(command, request(command == kVideoCommand ? kVideoRequest : kExportRequest)));
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(R"("code":"session_not_loaded")"), std::string::npos) << reply.text();
  }

  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 3, {{"sog", "value", "f32", {4, 5, 6}, {}}})});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);

  const json::Value video = host_answer(shell.call(make_call(kVideoCommand, request(kVideoRequest))));
  EXPECT_EQ(json::to_compact(*video.find("timeline")), R"({"fromTsMs":0.0,"toTsMs":2000.0})");
  EXPECT_EQ(json::to_compact(*video.find("associations")->as_array()[0].find("mappedStartTsMs")), "1000.0");

  const json::Value document = host_answer(shell.call(make_call(kExportCommand, request(kExportRequest))));
  EXPECT_EQ(document.find("title")->as_string(), "Values");
  EXPECT_EQ(document.find("csv")->as_string().substr(0, 8), "Section,");
  EXPECT_EQ(document.find("html")->as_string().rfind("<!doctype html>", 0), 0u);

  const struct {
    std::string command;
    std::string request;
    std::string contains;
  } refusals[] = {
      {kVideoCommand, "{", R"("code":"invalid_json")"},
      {kVideoCommand, R"({"contractName":"BrightwakeVideoWindowRequest","contractVersion":3})",
       R"("code":"core_rejected","detail":"Unsupported Video window contract")"},
      {kExportCommand, R"({"contractName":"BrightwakeExportDocumentRequest","contractVersion":1,"windowId":"Races","windowRequest":{}})",
       R"("detail":"Unsupported export window Races")"},
  };
  for (const auto& r : refusals) {
    const Reply reply = shell.call(make_call(r.command, request(r.request)));
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(r.contains), std::string::npos) << reply.text();
  }
}

}  // namespace
}  // namespace bw::app

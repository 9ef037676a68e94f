// The video window and export document commands through the shell: the empty slot, the host's
// refusals, and the answers of a loaded session.
#include <gtest/gtest.h>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/lib/startup.h"
#include "app/video_media/video_media_registry.h"
#include "brightwake/json/record.h"
#include "data_dir_runtime.h"
#include "session_command_support.h"

namespace bw::app {
namespace {

using testing::host_answer;
using testing::request;

// Sends the video window and export document requests as JSON text through the shell and checks
// the replies. The first test takes one runtime from no session, where both commands refuse, to a
// loaded snapshot, where they answer, and then to requests refused for their own content. The
// second follows a file from the media registry into a video request and checks where a tack of
// the log falls in the clip. The session is state held by the runtime, so the snapshot has to be
// loaded before an answer can be expected.
const std::string kVideoCommand = "core_session_build_video_window_payload";
const std::string kExportCommand = "core_session_build_export_document";
// The recorded start (500) and the anchor disagree about where the clip begins, so the mapped
// start shows which of them was used.
const std::string kVideoRequest =
    R"({"contractName":"BrightwakeVideoWindowRequest","contractVersion":1,"requestId":4,"associations":[
        {"id":"a","laneId":"camera-1","kind":"video","fileRef":{"relativePath":"a.mp4","name":"a.mp4","size":9,"lastModifiedMs":1},
         "recordedStartTsMs":500,"durationMs":4000,"syncAnchor":{"mediaTimeMs":1000,"sessionTsMs":2000}}]})";
// Two contracts are nested here: the outer one names the window to export, and windowRequest
// carries that window's own contract name and version.
const std::string kExportRequest =
    R"({"contractName":"BrightwakeExportDocumentRequest","contractVersion":1,"windowId":"values","headerLines":["=1+1"],
        "windowRequest":{"contractName":"BrightwakeValuesWindowRequest","contractVersion":3},"options":{"query":"sog"}})";

TEST(ExportVideoCommands, answer_a_loaded_session_and_refuse_without_one) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  // These are the same requests that are answered further down, so the missing session is the only
  // reason left for the refusal.
  for (const std::string& command : {kVideoCommand, kExportCommand}) {
    const Reply reply =
        shell.call(make_call(command, request(command == kVideoCommand ? kVideoRequest : kExportRequest)));
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(R"("code":"session_not_loaded")"), std::string::npos) << reply.text();
  }

  // Three samples, one second apart from 0, so the log ends at 2000 ms.
  const std::string snapshot =
      core::testing::session_snapshot({core::testing::session_log("a", 3, {{"sog", "value", "f32", {4, 5, 6}, {}}})});
  ASSERT_EQ(shell.call(make_call("core_session_load_snapshot", json::make_object({{"snapshotJson", snapshot}}))).form(),
            Reply::Form::json);

  const json::Value video = host_answer(shell.call(make_call(kVideoCommand, request(kVideoRequest))));
  // The timeline is the log's range, although the clip runs on to 5000 ms.
  EXPECT_EQ(json::to_compact(*video.find("timeline")), R"({"fromTsMs":0.0,"toTsMs":2000.0})");
  // The anchor sets media time 1000 at session time 2000, so the clip starts at 2000 - 1000 = 1000
  // and not at its recorded 500.
  EXPECT_EQ(json::to_compact(*video.find("associations")->as_array()[0].find("mappedStartTsMs")), "1000.0");

  const json::Value workspace_form = host_answer(shell.call(make_call(
      kVideoCommand, request(R"({"contractName":"BrightwakeVideoWindowRequest","contractVersion":2,"requestId":5,"workspace":null,
                                 "playback":{"cursorTsMs":1500}})"))));
  EXPECT_EQ(workspace_form.find("contractVersion")->as_unsigned(), 2u);
  // With a null workspace the selection is filled from the session, whose one log is "a".
  EXPECT_EQ(json::to_compact(*workspace_form.find("mediaWorkspace")->find("selectedLogIds")), R"(["a"])");

  const json::Value document = host_answer(shell.call(make_call(kExportCommand, request(kExportRequest))));
  EXPECT_EQ(document.find("title")->as_string(), "Values");
  EXPECT_EQ(document.find("csv")->as_string().substr(0, 8), "Section,");
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(document.find("html")->as_string().rfind("<!doctype html>", 0), 0u);

  // A session is loaded by now, so these refusals concern the request itself: text that does not
  // parse, an unsupported version, and an unknown window, named in the detail as it was sent.
  const struct {
    std::string command;
    std::string request;
    std::string contains;
  } refusals[] = {
      {kVideoCommand, "{", R"("code":"invalid_json")"},
      {kVideoCommand, R"({"contractName":"BrightwakeVideoWindowRequest","contractVersion":3,"requestId":6})",
       R"("code":"core_rejected","detail":"Unsupported Video window contract")"},
      {kExportCommand,
       R"({"contractName":"BrightwakeExportDocumentRequest","contractVersion":1,"windowId":"Races","windowRequest":{}})",
       R"("detail":"Unsupported export window Races")"},
  };
  for (const auto& r : refusals) {
    const Reply reply = shell.call(make_call(r.command, request(r.request)));
    ASSERT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(r.contains), std::string::npos) << reply.text();
  }
}

// A file the video media registry remembers, anchored to the log: the log's tack falls at the
// video time that the anchor implies.
TEST(ExportVideoCommands, a_remembered_file_with_an_anchor_shows_the_tack_at_its_video_time) {
  testing::DataDirRuntime f;
  // The file is written first because canonical fails on a path that does not exist. The scope and
  // the command are then given the same resolved path.
  const std::filesystem::path clip = std::filesystem::canonical(f.dir.write("race/clip.mp4", "not really a video"));
  f.rt->app.fs_scope().allow_file(clip);
  const Reply remembered =
      f.call("remember_video_media_file", json::make_object({{"persistentId", "clip"}, {"path", clip.string()}}));
  ASSERT_TRUE(remembered.ok()) << remembered.text();
  // The reply is read back into its contract so that the association below carries the registry's
  // own id, name, size and modification time.
  auto reference = json::read_contract_from_text<VideoMediaReference>(remembered.text());
  ASSERT_TRUE(reference.ok());

  // The log: ts 0..10,000 ms and one tack at 5,000 ms.
  std::string log = core::testing::session_log("boat", 11);
  const std::string no_maneuvers = R"("maneuverData":{"tacks":[]})";
  // Guards the replacement: if the fixture's text changed, find would return npos and replace
  // would throw.
  ASSERT_NE(log.find(no_maneuvers), std::string::npos);
  log.replace(log.find(no_maneuvers), no_maneuvers.size(),
              R"("maneuverData":{"eventsByType":{"tack":[{"type":"tack","eventTs":5000}]}})");
  ASSERT_EQ(f.call("core_session_load_snapshot",
                   json::make_object({{"snapshotJson", core::testing::session_snapshot({log})}}))
                .form(),
            Reply::Form::json);

  // The camera started 12 s before the log; 10 s into the clip is the log's first sample.
  const json::Value association =
      json::make_object({{"id", reference->persistentId},
                         {"laneId", "camera-1"},
                         {"kind", "video"},
                         {"fileRef", json::make_object({{"relativePath", reference->name},
                                                        {"name", reference->name},
                                                        {"size", reference->size},
                                                        {"lastModifiedMs", reference->lastModifiedMs}})},
                         {"recordedStartTsMs", -12000.0},
                         {"durationMs", 60000.0},
                         {"syncAnchor", json::make_object({{"mediaTimeMs", 10000.0}, {"sessionTsMs", 0.0}})}});
  const json::Value video_request = json::make_object({{"contractName", "BrightwakeVideoWindowRequest"},
                                                       {"contractVersion", std::uint64_t{1}},
                                                       {"requestId", std::uint64_t{8}},
                                                       {"associations", json::Array{association}}});
  // The request goes in as compact text, the form in which the other test passes its requests.
  const json::Value payload = host_answer(f.call(kVideoCommand, request(json::to_compact(video_request))));
  const json::Value& placed = payload.find("associations")->as_array().at(0);
  // Compared with what the registry reported, so the test does not depend on the length of the
  // written text.
  EXPECT_EQ(placed.find("fileRef")->find("size")->as_unsigned(), reference->size);
  double start = 0;
  // Fatal, because a start left at 0 would make the difference below meaningless.
  ASSERT_TRUE(placed.find("mappedStartTsMs")->to_double(start));
  const json::Array& events = payload.find("events")->as_array();
  ASSERT_EQ(events.size(), 1u);
  // The id joins the log's id, the kind, the type and the time in ms, which ties the event to the
  // tack written into the log above.
  EXPECT_EQ(events[0].find("id")->as_string(), "boat|maneuver|tack|5000");
  double tack = 0;
  ASSERT_TRUE(events[0].find("timestampMs")->to_double(tack));
  // The anchor puts the clip's start at 0 - 10,000 = -10,000 ms, so the tack at 5,000 is 15,000 ms
  // in. Counted from the recorded start of -12,000 it would be 17,000. Whole milliseconds of this
  // size are exact in a double, so plain equality holds.
  EXPECT_EQ(tack - start, 15000.0);  // the tack is 15 s into the clip
}

}  // namespace
}  // namespace bw::app

// `brightwake describe` and docs/commands.md: one description per command, each example accepted on
// the walk-through's session, and the committed reference equal to what the build prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/front/command_line.h"
#include "app/front/describe.h"
#include "app/lib/command_docs.h"
#include "app/shell/command_table.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"
#include "data_dir_runtime.h"

namespace bw::app {
namespace {

using testing::read_text;

TEST(CommandDocs, describes_each_registered_command_once) {
  std::vector<std::string> indexed, described;
  for (const CommandIndexEntry& entry : command_index()) indexed.emplace_back(entry.name);
  for (const CommandDoc& doc : command_docs()) described.emplace_back(doc.name);
  EXPECT_EQ(described, indexed);
  testing::DataDirRuntime app;
  for (const CommandDoc& doc : command_docs()) {
    SCOPED_TRACE(doc.name);
    EXPECT_NE(app.rt->table.find(doc.name), nullptr);
    EXPECT_FALSE(doc.example.empty());
    EXPECT_FALSE(doc.summary.empty());
  }
}

// Why a reply refuses the request's form rather than its content: the shell's argument texts, a
// batch line that does not read, the host's unreadable request, or a contract it does not take.
std::string form_refusal(const std::string& reply_line) {
  auto reply = json::parse(reply_line);
  if (!reply || !reply->is_object()) return "unreadable reply";
  const json::Value* error = reply->as_object().find("error");
  if (error == nullptr) return {};
  if (error->is_string()) {
    const std::string& text = error->as_string();
    if (text.starts_with("invalid args") || text.starts_with("invalid batch line") || text.find("contract") != std::string::npos) {
      return text;
    }
    return {};
  }
  if (!error->is_object()) return "unreadable error";
  const json::Value* code = error->as_object().find("code");
  const json::Value* detail = error->as_object().find("detail");
  const std::string code_text = code != nullptr && code->is_string() ? code->as_string() : "";
  const std::string detail_text = detail != nullptr && detail->is_string() ? detail->as_string() : "";
  if (code_text == "invalid_json" || code_text == "invalid_binary") return code_text + ": " + detail_text;
  if (detail_text.find("contract") != std::string::npos || detail_text.starts_with("Expected Brightwake")) {
    return code_text + ": " + detail_text;
  }
  return {};
}

TEST(CommandDocs, every_example_is_taken_on_the_walkthrough_session) {
  const std::filesystem::path log = std::filesystem::path(BW_TESTDATA_DIR) / "gpx/maxsail_2025-06-21-ESP29375-P02.gpx";
  if (!std::filesystem::exists(log)) GTEST_SKIP() << "test data absent: " << log;
  testing::DataDirRuntime app;
  Runtime& rt = *app.rt;
  const auto send = [&](const std::string& line) {
    const std::string reply = batch_reply_line(rt, line);
    EXPECT_TRUE(reply.starts_with("{\"ok\":true")) << line.substr(0, 200) << "\n" << reply.substr(0, 400);
    return reply;
  };
  // The walk-through: import, save to the library, an empty session, attach, project, wind.
  const std::string bytes = read_text(log);
  json::Array list;
  for (unsigned char c : bytes) list.emplace_back(static_cast<std::uint64_t>(c));
  const std::string request = json::to_compact(json::Value(json::make_object(
      {{"providerId", "gpx"}, {"fileName", "walkthrough.gpx"}, {"bytes", json::Value(std::move(list))}})));
  auto imported = json::parse(rt.shell.call(make_call("parse_import_source_native",
                                                      json::make_object({{"request", *json::parse(request)}})))
                                  .text());
  ASSERT_TRUE(imported && imported->is_object());
  std::vector<std::uint8_t> kf2;
  for (const json::Value& b : imported->as_object().find("bytes")->as_array()) kf2.push_back(static_cast<std::uint8_t>(b.as_unsigned()));
  ASSERT_TRUE(rt.shell.call(make_body_call("write_kf2_cache_entry_binary", kf2, {{"x-brightwake-cache-entry", "walkthrough.kf2"}})).ok());
  // The session is loaded by the load command's own example: a session without logs.
  send(find_command_doc("core_session_load_snapshot")->example);
  send(R"({"command":"core_session_attach_kf2_v4_cache_entry_packed","args":{"entryName":"walkthrough.kf2","logId":"boat"}})");
  send(R"({"command":"core_session_apply_mutation","args":{"requestJson":"{\"contractName\":\"BrightwakeCoreSessionMutationRequest\",\"contractVersion\":1,\"command\":\"finalizeOpenProjection\",\"key\":\"\",\"logHandles\":[1]}"}})");
  send(R"({"command":"core_session_recompute_wind","args":{"requestJson":"{\"contractName\":\"BrightwakeWindRecomputeRequest\",\"contractVersion\":1,\"logHandles\":[1],\"windDeg\":45}"}})");

  std::vector<const CommandDoc*> order;
  for (const CommandDoc& doc : command_docs()) order.push_back(&doc);
  std::stable_sort(order.begin(), order.end(), [](const CommandDoc* a, const CommandDoc* b) { return a->stage < b->stage; });
  int accepted = 0;
  for (const CommandDoc* doc : order) {
    SCOPED_TRACE(doc->name);
    const std::string reply = batch_reply_line(rt, doc->example);
    const std::string refusal = form_refusal(reply);
    EXPECT_EQ(refusal, "") << doc->example.substr(0, 300);
    if (reply.starts_with("{\"ok\":true")) ++accepted;
  }
  // Most examples are answered outright; the rest are refused for the state of the session (a stale
  // revision, a file not handed over), never for their form.
  EXPECT_GE(accepted, 80);
}

TEST(CommandDocs, the_committed_reference_is_what_the_build_prints) {
  const std::filesystem::path committed = std::filesystem::path(BW_SOURCE_DIR) / "docs/commands.md";
  EXPECT_TRUE(read_text(committed) == describe_markdown())
      << "docs/commands.md is out of date: build/brightwake describe --markdown > docs/commands.md";
}

// The description of a command is written from its records' tables: types, presence, defaults and
// allowed values, nested records once, and what a name does not say about the form.
TEST(CommandDocs, describes_fields_forms_and_nested_versions) {
  struct Case {
    std::string_view command;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"core_session_build_table_window_payload",
       {"requestJson: string, required, the JSON text (a string) of the record TableWindowRequest below",
        "aggregateMode: string, required; one of `avg`, `median`, `mode`, `stdev`", "useAbsolute: boolean, default false",
        "contractVersion: u32, required, 2"}},
      {"core_session_build_table_export_document",
       {"Note: the nested BrightwakeTableWindowRequest carries its own version 2 inside "
        "BrightwakeTableExportDocumentRequest version 1."}},
      {"compute_crosslog_derived_packed",
       {"Note: Despite its name it takes a JSON argument `request` and answers JSON.", "Reply: JSON."}},
      {"core_session_cut_kf2_v4_cache_entry_packed", {"entryName: string, required", "Reply: bytes"}},
      {"core_session_attach_kf2_v4_cache_entry_packed", {"Reply: portable binary, shown decoded as JSON"}},
      {"core_session_read_maneuver_detail_v1_packed", {"--body-json"}},
      {"write_kf2_cache_entry_binary", {"x-brightwake-cache-entry: header text, required"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandDoc* doc = find_command_doc(c.command);
    ASSERT_NE(doc, nullptr);
    const std::string text = describe_command(*doc);
    for (std::string_view line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // A nested record that comes again is named, not expanded twice.
  const std::string race = describe_command(*find_command_doc("core_session_plan_race_cut"));
  EXPECT_NE(race.find("(struct RaceCutLinePoint: fields as above)"), std::string::npos);
  EXPECT_EQ(race.find("struct RaceCutLinePoint, or its fields"), race.rfind("struct RaceCutLinePoint, or its fields"));
}


// A refusal of the request's form is followed by the form the command takes; other refusals are not.
TEST(CommandDocs, names_the_form_a_refused_request_should_have) {
  struct Case {
    std::string_view command;
    std::string_view refusal;
    std::string_view hint;  // empty: no hint
  };
  const Case cases[] = {
      {"acknowledge_incoming_logs",
       "invalid args `id` for command `acknowledge_incoming_logs`: command acknowledge_incoming_logs expected a value "
       "for key id but the IPC call used a bytes payload",
       "brightwake: acknowledge_incoming_logs takes named arguments id (--args '{...}' or --args-file FILE); "
       "`brightwake describe acknowledge_incoming_logs` shows its fields and an example"},
      {"core_session_read_maneuver_detail_v1_packed",
       R"({"code":"invalid_binary","detail":"Packed requests require a raw binary IPC body; JSON is forbidden"})",
       "brightwake: core_session_read_maneuver_detail_v1_packed takes a portable binary body given as JSON with "
       "--body-json '{...}'; `brightwake describe core_session_read_maneuver_detail_v1_packed` shows its fields and an example"},
      {"stage_kf2_v4_import", "KF2 import requires a raw binary IPC body; JSON byte arrays are forbidden.",
       "brightwake: stage_kf2_v4_import takes a raw body of bytes (--body-file FILE); `brightwake describe "
       "stage_kf2_v4_import` shows its fields and an example"},
      {"no_such_command", "Command no_such_command not found",
       "brightwake: no command no_such_command; `brightwake describe` lists them"},
      {"stat_kf2_cache_entry", "Cache entry name is too long.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(form_hint(c.command, c.refusal), c.hint);
  }
}

}  // namespace
}  // namespace bw::app

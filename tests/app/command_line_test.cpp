// The executable from the outside: invoke, batch (with a resident session walked through), and serve
// with its HTTP door and single instance.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/front/command_line.h"
#include "app/front/http_front_door.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/import_stage.h"
#include "app/observability/native_panic.h"
#include "app/observability/observability_log.h"
#include "app/platform/data_dir.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "kf2_cache/cache_fixture.h"
#include "serve_fixture.h"
#include "test_support.h"

namespace bw::app {
namespace {

using testing::Child;
using testing::RawConnection;
using testing::run_executable;
using testing::ScopedEnv;
using testing::Server;
using testing::TempDir;

// Each test gets its own data and runtime folders, so instances of parallel tests never meet.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::make_unique<TempDir>();
    runtime_ = std::make_unique<TempDir>();
    data_env_ = std::make_unique<ScopedEnv>("BRIGHTWAKE_DATA_DIR", data_->path().string());
    runtime_env_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_->path().string());
  }
  std::unique_ptr<TempDir> data_, runtime_;
  std::unique_ptr<ScopedEnv> data_env_, runtime_env_;
};

TEST_F(CommandLine, invoke_prints_the_reply_and_exits_by_outcome) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"invoke", "no_such_command"}, 1, "Command no_such_command not found\n"},
      {{"invoke", "acknowledge_incoming_logs", "--args", "{}"},
       1,
       "invalid args `id` for command `acknowledge_incoming_logs`: command acknowledge_incoming_logs missing "
       "required key id\n"},
      {{"invoke", "acknowledge_incoming_logs", "--args", R"({"id":"0"})"}, 0, "null\n"},
      {{"invoke", "incoming_log_batches"}, 0, "[]\n"},
      {{"invoke", "open_live_window"}, 1, "Live is disabled in the desktop app.\n"},
      {{"invoke", "incoming_log_batches", "--args", "{"}, 2, ""},
  };
  for (const Case& c : cases) {
    const auto run = run_executable(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments[1];
    EXPECT_EQ(run.out, c.out);
  }
}

// A file is mapped, a pipe read to its end; both give the same arguments.
TEST_F(CommandLine, invoke_reads_arguments_from_a_file_or_a_pipe) {
  const std::string args = R"({"request":{"providerId":"gpx","fileName":"a.gpx","bytes":[60, 256]}})";
  const std::string refusal =
      "invalid args `request` for command `parse_import_source_native`: invalid value: integer `256`, expected u8\n";
  const auto file = data_->write("args.json", args);
  const auto from_file = run_executable({"invoke", "parse_import_source_native", "--args-file", file.string()});
  EXPECT_EQ(from_file.status, 1);
  EXPECT_EQ(from_file.out, refusal);
  const auto from_pipe = run_executable({"invoke", "parse_import_source_native", "--args-file", "/dev/stdin"}, args);
  EXPECT_EQ(from_pipe.status, 1);
  EXPECT_EQ(from_pipe.out, refusal);
}

TEST_F(CommandLine, invoke_sends_a_file_as_raw_body_with_headers) {
  const auto body = data_->write("body.bin", "raw");
  const auto run = run_executable({"invoke", "acknowledge_incoming_logs", "--body-file", body.string(), "--header",
                                   "x-brightwake-cache-entry: a.kf2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "invalid args `id` for command `acknowledge_incoming_logs`: command acknowledge_incoming_logs expected a "
            "value for key id but the IPC call used a bytes payload\n");
}

// --out replaces whatever the file held, longer or shorter, with exactly the reply: raw bytes of many
// pages and a JSON text shorter than one page.
TEST_F(CommandLine, invoke_out_holds_exactly_the_reply_over_an_existing_file) {
  std::string gpx = R"(<?xml version="1.0"?><gpx version="1.1" creator="t"><trk><trkseg>)";
  for (int i = 0; i < 300; ++i) {
    gpx += "<trkpt lat=\"43." + std::to_string(1000 + i) + "\" lon=\"5." + std::to_string(1000 + i) +
           "\"><time>2025-06-21T10:" + std::to_string(10 + i / 60) + ":" + (i % 60 < 10 ? "0" : "") +
           std::to_string(i % 60) + "Z</time></trkpt>";
  }
  gpx += "</trkseg></trk></gpx>";
  std::string bytes_text;
  for (const unsigned char c : gpx) bytes_text += (bytes_text.empty() ? "" : ",") + std::to_string(c);
  const auto args = data_->write("import.json", R"({"request":{"providerId":"gpx","fileName":"a.gpx","bytes":[)" +
                                                    bytes_text + "]}}");
  const auto imported = run_executable({"invoke", "parse_import_source_native", "--args-file", args.string()});
  ASSERT_EQ(imported.status, 0) << imported.out;
  const json::Value reply = json::parse(imported.out).value();
  std::string kf2;
  for (const json::Value& b : reply.find("bytes")->as_array()) {
    kf2.push_back(static_cast<char>(b.as_unsigned()));
  }
  ASSERT_GT(kf2.size(), 3 * 4096u);
  const auto body = data_->write("log.kf2", kf2);
  ASSERT_EQ(run_executable({"invoke", "write_kf2_cache_entry_binary", "--body-file", body.string(), "--header",
                            "x-brightwake-cache-entry:log.kf2"})
                .status,
            0);

  const std::string stat_args = R"({"entryName":"log.kf2"})";
  const std::string stat_text = run_executable({"invoke", "stat_kf2_cache_entry", "--args", stat_args}).out;
  ASSERT_LT(stat_text.size(), 4096u);
  struct Case {
    std::vector<std::string> arguments;
    std::string before;
    std::string expected;
  };
  const Case cases[] = {
      {{"invoke", "read_kf2_cache_entry_binary", "--args", stat_args}, std::string(kf2.size() * 2 + 123, 'x'), kf2},
      {{"invoke", "read_kf2_cache_entry_binary", "--args", stat_args}, "short", kf2},
      {{"invoke", "stat_kf2_cache_entry", "--args", stat_args}, std::string(10000, 'x'), stat_text.substr(0, stat_text.size() - 1)},
  };
  for (const Case& c : cases) {
    const auto out = data_->write("reply.out", c.before);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--out", out.string()});
    const auto run = run_executable(arguments);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(testing::read_text(out), c.expected) << c.arguments[1] << " over " << c.before.size() << " bytes";
  }
}

// Packed commands from a terminal: a body given as JSON goes as portable binary, a portable binary
// reply comes back as JSON; a body for a command that takes another form is refused by name.
TEST_F(CommandLine, packed_commands_take_and_answer_json) {
  const std::string snapshot = core::testing::session_snapshot({core::testing::session_log("a", 3)});
  const std::string incremental =
      R"({"contractName":"BrightwakeCoreSessionIncrementalReadProjectionRequest","contractVersion":2,"knownAuxiliary":[]})";
  const std::string input =
      json::to_compact(json::make_object({{"command", "core_session_load_snapshot"},
                                          {"args", json::make_object({{"snapshotJson", snapshot}})}})) +
      "\n{\"command\":\"core_session_read_incremental_projection_packed\",\"bodyJson\":" + incremental + "}\n" +
      "{\"command\":\"core_session_read_projection_packed\",\"bodyBase64\":\"AA==\"}\n" +
      "{\"command\":\"core_session_apply_atomic_mutation_batch_packed\",\"bodyJson\":{}}\n" +
      "{\"command\":\"core_session_read_incremental_projection_packed\",\"bodyJson\":{},\"bodyBase64\":\"AA==\"}\n";
  const auto run = run_executable({"batch"}, input);
  ASSERT_EQ(run.status, 0);
  std::istringstream lines(run.out);
  std::vector<json::Value> replies;
  for (std::string line; std::getline(lines, line);) replies.push_back(json::parse(line).value());
  ASSERT_EQ(replies.size(), 5u) << run.out;
  for (std::size_t i : {1, 2}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(*replies[i].find("ok"), json::Value(true));
    const json::Value& value = *replies[i].find("value");
    ASSERT_TRUE(value.is_object()) << json::to_compact(value);
    EXPECT_EQ(value.find("logs")->as_array().size(), 1u);
  }
  EXPECT_EQ(replies[1].find("value")->find("contractName")->as_string(), "BrightwakeCoreSessionIncrementalReadProjection");
  EXPECT_EQ(replies[2].find("value")->find("contractName")->as_string(), "BrightwakeCoreSessionReadProjection");
  EXPECT_EQ(json::to_compact(replies[3]),
            R"({"error":"invalid batch line: a JSON body is sent as portable binary, but )"
            R"(core_session_apply_atomic_mutation_batch_packed takes a raw body of bytes; )"
            R"(`brightwake describe core_session_apply_atomic_mutation_batch_packed` shows its fields and an example","ok":false})");
  EXPECT_EQ(json::to_compact(replies[4]),
            R"({"error":"invalid batch line: bodyBase64 and bodyJson exclude each other","ok":false})");

  // invoke: the body reaches the command (no session here), bad JSON and unreadable files are the
  // invocation's own errors, an unknown option is refused.
  const auto no_session = run_executable({"invoke", "core_session_read_incremental_projection_packed", "--body-json", incremental});
  EXPECT_EQ(no_session.status, 1);
  EXPECT_NE(no_session.out.find(R"("code":"session_not_loaded")"), std::string::npos) << no_session.out;
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"invoke", "core_session_read_incremental_projection_packed", "--body-json", "{"},
           {"invoke", "incoming_log_batches", "--args-file", (data_->path() / "missing.json").string()},
           {"invoke", "acknowledge_incoming_logs", "--body-file", data_->path().string()},
           {"invoke", "incoming_log_batches", "--header", "a:b"},
           // Named arguments are one object: a list would read as none of them.
           {"invoke", "acknowledge_incoming_logs", "--args", "[\"id\"]"}}) {
    EXPECT_EQ(run_executable(arguments).status, 2) << arguments[2];
  }
  EXPECT_NE(run_executable({"invoke", "incoming_log_batches", "--no-such-flag"}).status, 0);
}

// A packed command given JSON named arguments in a batch (or no body at all) is refused for its
// form, and standard error then says how its body is given: as JSON with --body-json. A JSON body
// that reaches the command, and a refusal of another kind, bring no hint.
TEST_F(CommandLine, batch_hints_the_json_body_of_a_packed_command_given_named_arguments) {
  const std::string incremental = "core_session_read_incremental_projection_packed";
  const std::string detail = "core_session_read_maneuver_detail_v1_packed";
  const auto hint = [](const std::string& command) {
    return "brightwake: " + command + " takes a portable binary body given as JSON with --body-json '{...}'; " +
           "`brightwake describe " + command + "` shows its fields and an example\n";
  };
  const std::string input = "{\"command\":\"" + incremental + "\",\"args\":{\"contractName\":\"x\"}}\n" +
                            "{\"args\":{\"knownAuxiliary\":[]},\"command\":\"" + detail + "\"}\n" +
                            "{\"command\":\"" + incremental + "\",\"bodyJson\":{\"contractName\":\"x\"}}\n" +
                            "{\"command\":\"open_live_window\"}\n" +
                            "{\"command\":\"" + incremental + "\"}\n";
  const std::filesystem::path errors = data_->path() / "stderr.txt";
  Child batch({"/bin/sh", "-c", "exec \"$0\" batch 2>\"$1\"", BW_EXECUTABLE, errors.string()});
  batch.write_stdin(input);
  batch.close_stdin();
  const std::string out = batch.read_all();
  ASSERT_EQ(batch.wait(), 0);
  std::istringstream lines(out);
  std::vector<std::string> codes;
  for (std::string line; std::getline(lines, line);) {
    const json::Value reply = json::parse(line).value_or(json::Value());
    const json::Value* error = reply.find("error");
    ASSERT_NE(error, nullptr) << line;
    codes.push_back(error->is_object() ? error->find("code")->as_string() : "text");
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"invalid_binary", "invalid_binary", "session_not_loaded", "text",
                                             "invalid_binary"}));
  EXPECT_EQ(testing::read_text(errors), hint(incremental) + hint(detail) + hint(incremental));
}

// A command's arguments nest as deep through a batch line, whichever member comes first, as through
// invoke and HTTP: at the reader's limit they reach the command, one level past it every front
// refuses them for their depth. A command that reads its arguments' text is held to the same.
TEST_F(CommandLine, arguments_nest_as_deep_through_a_batch_line_as_through_invoke_and_http) {
  const auto nested = [](std::size_t levels) {
    // The object of named arguments is the first level.
    return "{\"id\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  const auto refused_for_depth = [](const std::string& reply) {
    return reply.find("recursion limit exceeded") != std::string::npos;
  };
  Server server({});
  for (const std::string command : {"acknowledge_incoming_logs", "compute_crosslog_derived_packed"}) {
    for (const std::size_t levels : {std::size_t{json::kNestingBudget} - 1, std::size_t{json::kNestingBudget}}) {
      SCOPED_TRACE(::testing::Message() << command << ", " << levels << " levels");
      const bool past = levels == json::kNestingBudget;
      const std::string args = nested(levels);
      // invoke refuses its arguments on standard error.
      Child invoke({"/bin/sh", "-c", "exec \"$0\" invoke \"$1\" --args \"$2\" 2>&1", BW_EXECUTABLE, command, args});
      invoke.close_stdin();
      const std::string invoked = invoke.read_all();
      EXPECT_EQ(invoke.wait(), past ? 2 : 1) << invoked;
      EXPECT_EQ(refused_for_depth(invoked), past) << invoked;
      auto http = server.post(command, args, server.auth());
      ASSERT_TRUE(http);
      EXPECT_EQ(refused_for_depth(http->body), past) << http->body;
      // The command first, last (as sorted keys put it) and between the other members.
      const std::string quoted = "\"" + command + "\"";
      const auto batch = run_executable({"batch"}, "{\"command\":" + quoted + ",\"args\":" + args + "}\n" +
                                                       "{\"args\":" + args + ",\"command\":" + quoted + "}\n" +
                                                       "{\"args\":" + args + ",\"command\":" + quoted +
                                                       ",\"headers\":{}}\n");
      std::istringstream lines(batch.out);
      std::size_t answered = 0;
      for (std::string line; std::getline(lines, line); ++answered) EXPECT_EQ(refused_for_depth(line), past) << line;
      EXPECT_EQ(answered, 3u);
    }
  }
}

TEST_F(CommandLine, batch_answers_one_line_per_request_in_order) {
  const auto run = run_executable({"batch"},
                                  "{\"command\":\"incoming_log_batches\"}\n"
                                  "\n"
                                  "{\"command\":\"acknowledge_incoming_logs\",\"args\":{\"id\":\"3\"}}\n"
                                  "{\"command\":\"acknowledge_incoming_logs\",\"bodyBase64\":\"AAEC\",\"headers\":{\"X\":\"y\"}}\n"
                                  "{\"args\":{}}\n"
                                  "{\"command\":\"open_live_window\"}\n"
                                  "{\"command\":\"incoming_log_batches\"} x\n"
                                  "{\"args\":{},\"command\":\"incoming_log_batches\"}{}\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "{\"ok\":true,\"value\":[]}\n"
            "{\"ok\":true,\"value\":null}\n"
            "{\"ok\":false,\"error\":\"invalid args `id` for command `acknowledge_incoming_logs`: command "
            "acknowledge_incoming_logs expected a value for key id but the IPC call used a bytes payload\"}\n"
            "{\"ok\":false,\"error\":\"invalid batch line: missing field `command` at line 1 column 11\"}\n"
            "{\"ok\":false,\"error\":\"Live is disabled in the desktop app.\"}\n"
            // Text after a line's object refuses the line, whichever member names the command.
            "{\"ok\":false,\"error\":\"invalid batch line: trailing characters at line 1 column 36\"}\n"
            "{\"ok\":false,\"error\":\"invalid batch line: trailing characters at line 1 column 45\"}\n");
}

// A batch runs its commands under the same panic hook as serve: a fatal signal after the user
// turned reporting on leaves the pending report the next run sends.
TEST_F(CommandLine, batch_leaves_a_pending_crash_report_after_a_fatal_signal_with_consent) {
  rlimit kept{};
  getrlimit(RLIMIT_CORE, &kept);
  const rlimit no_core{0, kept.rlim_max};
  setrlimit(RLIMIT_CORE, &no_core);
  Child child({BW_EXECUTABLE, "batch"});
  child.write_stdin("{\"command\":\"observability_set_enabled\",\"args\":{\"enabled\":true}}\n");
  std::string line;
  ASSERT_TRUE(child.read_line(line));
  EXPECT_TRUE(line.starts_with("{\"ok\":true")) << line;
  kill(child.pid(), SIGABRT);
  EXPECT_EQ(child.wait(), -1);
  setrlimit(RLIMIT_CORE, &kept);
  const std::filesystem::path marker = data_->path() / kObservabilityDirName / kNativeCrashMarkerFileName;
  EXPECT_EQ(take_fatal_signal_marker(marker), SIGABRT);
}

TEST_F(CommandLine, batch_walks_a_resident_session_from_load_to_release) {
  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 3, {{"sog", "value", "f32", {1, 2, 3}, {}}})});
  const std::string set_values =
      R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,"command":"setValueColumn",)"
      R"("logHandle":1,"key":"sog","values":[4,5,6]})";
  // The snapshot's model revision is 1; the mutation before it makes it 2.
  const std::string stale_batch =
      R"({"contractName":"BrightwakeCoreSessionAtomicMutationBatchRequest","contractVersion":1,"transactionId":"t",)"
      R"("expectedModelRevision":1,"mutations":[)" + set_values + "]}";
  const std::string metrics =
      R"({"contractName":"BrightwakeMetricBatchReadRequest","contractVersion":1,"queries":[{"queryId":"q",)"
      R"("logHandle":1,"requestedKey":"sog","resolvedKey":null,"spans":[{"startRow":0,"endRowExclusive":3}]}]})";
  const auto text_arg = [](const char* name, std::string text) { return json::make_object({{name, std::move(text)}}); };
  // An empty slot reads the text of a load; a full one refuses before reading it.
  const std::vector<testing::BatchStep> steps = {
      {"core_session_load_snapshot", text_arg("snapshotJson", "{}"), false,
       {R"("code":"invalid_json")", R"("detail":"missing field `contractName` at line 1 column 2")"}},
      {"core_session_load_snapshot", text_arg("snapshotJson", snapshot), true, {R"("loaded":true)"}},
      {"core_session_info", json::Object{}, true, {R"("openLogHandles":[1])"}},
      {"core_session_apply_mutation", text_arg("requestJson", set_values), true, {R"("changed":true)"}},
      {"core_session_apply_atomic_mutation_batch", text_arg("requestJson", stale_batch), true,
       {R"("committed":false)", R"("code":"stale_model_revision")"}},
      {"core_session_read_metrics", text_arg("requestJson", metrics), true, {R"("values":[4.0,5.0,6.0])"}},
      {"core_session_load_snapshot", text_arg("snapshotJson", "{}"), false, {R"("code":"session_already_loaded")"}},
      {"core_session_release", json::Object{}, true, {R"("action":"released")"}},
  };
  EXPECT_EQ(testing::run_batch_steps(steps).size(), steps.size());
}

// A long request in a batch line is read where the line holds it when the line names its command
// first, and copied out of the line when it does not: the same answers, a refusal of the request's
// text at the same place of it.
TEST_F(CommandLine, batch_reads_a_long_escaped_request_in_its_line_as_out_of_it) {
  const std::string snapshot = core::testing::session_snapshot(
      {core::testing::session_log("a", 3, {{"sog", "value", "f32", {1, 2, 3}, {}}})});
  // A transaction id of 200 KB with escapes of every kind, which the answer echoes.
  std::string id;
  while (id.size() < (std::size_t{200} << 10)) id += "a\"b\\c\nd\xC3\xA9/\xF0\x9F\x98\x80 \x7f";
  const std::string batch =
      R"({"contractName":"BrightwakeCoreSessionAtomicMutationBatchRequest","contractVersion":1,"transactionId":)" +
      json::to_compact(json::Value(id)) +
      ",\n\"expectedModelRevision\":1,\"mutations\":[" +
      R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,"command":"setValueColumn",)"
      R"("logHandle":1,"key":"sog","values":[4,5,6]}]})";
  // Refused after the long id, on the request's third line.
  const std::string broken = batch.substr(0, batch.size() - 1) + ",\n x}";
  const auto line = [](bool named_first, const std::string& request) {
    const std::string args = json::to_compact(json::make_object({{"requestJson", request}}));
    constexpr std::string_view kCommand = R"("command":"core_session_apply_atomic_mutation_batch")";
    return named_first ? "{" + std::string(kCommand) + ",\"args\":" + args + "}\n"
                       : "{\"args\":" + args + "," + std::string(kCommand) + ",\"headers\":{}}\n";
  };
  const std::string load = json::to_compact(json::make_object(
                               {{"command", "core_session_load_snapshot"},
                                {"args", json::make_object({{"snapshotJson", snapshot}})}})) + "\n";
  std::string answers[2];
  for (const bool named_first : {false, true}) {
    const testing::Run run = testing::run_executable({"batch"}, load + line(named_first, batch) + line(named_first, broken));
    ASSERT_EQ(run.status, 0);
    answers[named_first] = run.out;
  }
  EXPECT_EQ(answers[true], answers[false]);
  EXPECT_NE(answers[true].find(R"(\"committed\":true)"), std::string::npos) << answers[true].substr(0, 600);
  EXPECT_NE(answers[true].find(json::to_compact(json::Value(json::to_compact(json::Value(id)))).substr(1, 1000)),
            std::string::npos);
  EXPECT_NE(answers[true].find("at line 3 column"), std::string::npos) << answers[true].substr(answers[true].size() - 600);
}

TEST_F(CommandLine, second_serve_hands_its_files_to_the_running_instance) {
  const auto first = data_->write("first.gpx", "first");
  const auto second = data_->write("second.gpx", "second");
  Server server({first.string()});

  // The launch files are pending before the page asks.
  auto listed = server.post("incoming_log_batches", "", server.auth());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_NE(listed->body.find(R"({"id":"0","files":[{"token":"0:0","name":"first.gpx","size":5,)"), std::string::npos);

  // A launch that would hand over nothing says why and fails: a missing file, an unknown option.
  for (const auto& [arguments, status] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"serve", (data_->path() / "missing.gpx").string()}, 1},
           {{"serve", second.string(), (data_->path() / "missing.gpx").string()}, 1},
           {{"serve", "--no-such-flag"}, 2},
           {{"--no-such-flag"}, 2}}) {
    const auto refused = run_executable(arguments);
    EXPECT_EQ(refused.status, status) << arguments.back();
    EXPECT_EQ(refused.out, "") << arguments.back();
  }

  const auto handed = run_executable({"serve", second.string()});
  EXPECT_EQ(handed.status, 0);
  EXPECT_EQ(handed.out, "brightwake: handed over to the running instance\n");

  listed = server.post("incoming_log_batches", "{}", server.auth());
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->body.find(R"({"id":"1","files":[{"token":"1:0","name":"second.gpx","size":6,)"),
            std::string::npos)
      << listed->body;

  auto bytes = server.post("read_incoming_log", R"({"token":"1:0","start":1,"end":4})", server.auth());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->status, 200);
  EXPECT_EQ(bytes->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes->body, "eco");
}

// serve starts the executable beside the real one (a link to it serves; a copy alone says what it
// lacks), so one-shot commands never load the door's HTTP and TLS libraries.
TEST_F(CommandLine, serve_starts_the_door_executable_beside_the_real_one) {
  const TempDir elsewhere;
  const std::filesystem::path link = elsewhere.path() / "linked" / "brightwake";
  const std::filesystem::path copy = elsewhere.path() / "alone" / "brightwake";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::create_symlink(std::filesystem::absolute(BW_EXECUTABLE), link);
  std::filesystem::copy_file(BW_EXECUTABLE, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  // Standard error joins standard output, where Child reads.
  const auto started = [](const std::filesystem::path& executable) {
    return std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" serve 2>&1", executable.string()});
  };

  auto linked = started(link);
  std::string line;
  ASSERT_TRUE(linked->read_line(line));
  EXPECT_TRUE(line.starts_with("brightwake: serving http://127.0.0.1:")) << line;

  auto alone = started(copy);
  EXPECT_EQ(alone->read_all(), "brightwake: cannot start " + (copy.parent_path() / kServeExecutable).string() +
                                   ": No such file or directory\n");
  EXPECT_EQ(alone->wait(), 1);
}

TEST(Executables, only_the_serve_executable_loads_the_http_and_tls_libraries) {
  const std::filesystem::path serve = std::filesystem::path(BW_EXECUTABLE).parent_path() / kServeExecutable;
  // The dynamic loader lists what it loads and stops, as ldd does.
  const auto loaded = [](const std::filesystem::path& executable) {
    Child child({"/bin/sh", "-c", "LD_TRACE_LOADED_OBJECTS=1 exec \"$0\"", executable.string()});
    std::string out = child.read_all();
    EXPECT_EQ(child.wait(), 0) << executable;
    return out;
  };
  const std::string one_shot = loaded(BW_EXECUTABLE);
  const std::string serving = loaded(serve);
  for (const char* library : {"libcpp-httplib", "libssl", "libcrypto", "libbrotli"}) {
    EXPECT_EQ(one_shot.find(library), std::string::npos) << library << " in\n" << one_shot;
    EXPECT_NE(serving.find(library), std::string::npos) << library << " in\n" << serving;
  }
  EXPECT_NE(one_shot.find("libsodium"), std::string::npos) << one_shot;
}

TEST_F(CommandLine, http_door_wants_the_token_and_its_own_host_and_origin) {
  Server server({});
  const std::string own_origin = "http://127.0.0.1:" + std::to_string(server.port);
  struct Case {
    httplib::Headers headers;
    int status;
  };
  const std::string bearer = "Bearer " + server.token;
  std::string wrong = server.token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const Case cases[] = {
      {{}, 401},
      {{{"Authorization", "Bearer " + wrong}}, 401},
      {{{"Authorization", "Bearer " + server.token.substr(1)}}, 401},
      {{{"Authorization", server.token}}, 401},
      {{{"Cookie", "bw_token=" + server.token}}, 401},
      {{{"Authorization", bearer}}, 200},
      {{{"Authorization", bearer}, {"Origin", own_origin}}, 200},
      {{{"Authorization", bearer}, {"Origin", "http://evil.example"}}, 403},
      {{{"Authorization", bearer}, {"Origin", "http://localhost:" + std::to_string(server.port)}}, 403},
      {{{"Authorization", bearer}, {"Origin", "null"}}, 403},
      {{{"Authorization", bearer}, {"Host", "evil.example"}}, 403},
      {{{"Authorization", bearer}, {"Host", "localhost:" + std::to_string(server.port)}}, 403},
      {{{"Authorization", bearer}, {"Host", "127.0.0.1:1"}}, 403},
  };
  for (const Case& c : cases) {
    auto res = server.post("incoming_log_batches", "{}", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    if (c.status == 200) {
      EXPECT_EQ(res->body, "[]");
    }
  }

  auto unknown = server.post("no_such_command", "{}", server.auth());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "\"Command no_such_command not found\"");
  auto raw = server.post("acknowledge_incoming_logs", "bytes", server.auth(), "application/octet-stream");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 400);
  EXPECT_NE(raw->body.find("but the IPC call used a bytes payload"), std::string::npos);

  // Page loads outside the build path go to its entry page.
  httplib::Client client("127.0.0.1", server.port);
  auto page = client.Get("/some/page?token=" + server.token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 302);
  EXPECT_EQ(page->get_header_value("Location").find(own_origin + "/build/"), 0u);
  // Without a page of its own the entry page says what answers here, not 404; other paths stay 404.
  httplib::Headers cookie = {{"Cookie", "bw_token=" + server.token}};
  auto entry = client.Get(page->get_header_value("Location").substr(own_origin.size()), cookie);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->status, 200);
  EXPECT_EQ(entry->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
  EXPECT_NE(entry->body.find(own_origin + "/ipc/incoming_log_batches"), std::string::npos) << entry->body;
  auto missing = client.Get(page->get_header_value("Location").substr(own_origin.size()) + ".js", cookie);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// Eight pages streaming events and eight clients sending their request head a byte at a time take
// no thread a command needs.
TEST_F(CommandLine, http_door_answers_a_command_beside_open_streams_and_slow_clients) {
  Server server({});
  constexpr int kStreams = 8;
  constexpr int kSlowClients = 8;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> streams, slow;
  for (int i = 0; i < kStreams; ++i) {
    streams.push_back(std::make_unique<RawConnection>(server.port));
    ASSERT_TRUE(streams.back()->send("GET /events?token=" + server.token + " HTTP/1.1\r\n" + host + "\r\n"));
    EXPECT_NE(streams.back()->receive_until(": ready").find(": ready"), std::string::npos) << "stream " << i << " is open";
  }
  const std::string head = "POST /ipc/incoming_log_batches HTTP/1.1\r\n" + host;
  for (int i = 0; i < kSlowClients; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port));
    ASSERT_TRUE(slow.back()->send(head.substr(0, 1)));
  }
  std::atomic<bool> answered{false};
  std::thread dribble([&] {
    for (std::size_t at = 1; at < head.size() && !answered.load(); ++at) {
      for (auto& client : slow) client->send(head.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  httplib::Client client("127.0.0.1", server.port);
  client.set_read_timeout(std::chrono::seconds(20));
  auto res = client.Post("/ipc/incoming_log_batches", server.auth(), "{}", "application/json");
  answered = true;
  dribble.join();
  ASSERT_TRUE(res) << "the command was not answered";
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "[]");
}

// A stop signal ends the server even while a command waits on the library (another process holds
// its folder's lock, and holds it until the server has ended), and the entry stored before it is
// whole, with no temporary file left beside it. How soon it ends (2 s) is a wall time that load
// stretches: bench/serve_stop.sh measures it.
TEST_F(CommandLine, serve_ends_after_a_stop_signal_whatever_a_command_is_doing) {
  Server server({});
  const auto write_entry = [&](RawConnection& connection, const std::string& name, const std::string& bytes) {
    return connection.send("POST /ipc/write_kf2_cache_entry_binary HTTP/1.1\r\nHost: 127.0.0.1:" +
                    std::to_string(server.port) + "\r\nAuthorization: Bearer " + server.token +
                    "\r\nx-brightwake-cache-entry: " + name +
                    "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(bytes.size()) +
                    "\r\n\r\n" + bytes);
  };
  const std::string stored(100'000, 's');
  {
    RawConnection first(server.port);
    ASSERT_TRUE(write_entry(first, "a.kf2", stored));
    ASSERT_TRUE(first.receive_until("\r\n").starts_with("HTTP/1.1 200")) << "the first entry was not written";
  }
  const std::filesystem::path cache = data_->path() / kKf2CacheDirName;
  const int folder = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  RawConnection waiting(server.port);
  ASSERT_TRUE(write_entry(waiting, "b.kf2", std::string(100'000, 'w')));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the write waits for the lock
  ASSERT_FALSE(waiting.answered_or_closed()) << "the second write did not wait";

  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(server.child.pid(), SIGTERM), 0);
  bool ended = false;
  // A bound on a fault only: a server that waited for the command would wait for the lock forever.
  while (!ended && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(60)) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped by its wait() below.
    ended = ::waitid(P_PID, static_cast<id_t>(server.child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == server.child.pid();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(folder);
  EXPECT_TRUE(ended) << "still running a minute after SIGTERM, with a command waiting for the library";
  EXPECT_EQ(server.child.wait(), 0);
  EXPECT_EQ(testing::read_text(cache / "a.kf2"), stored);
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// A stop signal while the import stage's held file is being flushed: a preloaded flush of that file
// takes 1.3 s, past the stop's grace of 1.2 s from the signal and well within the 0.8 s wait for the
// writes under way after it (a loaded machine stretches both). The process ends only once that write
// has ended, never in its middle.
TEST_F(CommandLine, serve_stopped_while_the_import_stage_file_is_flushed_ends_after_that_write) {
  const std::filesystem::path syncs = data_->path() / "syncs.txt";
  std::optional<Server> server;
  {
    const ScopedEnv preload("LD_PRELOAD", BW_SLOW_SYNC_PRELOAD);
    const ScopedEnv log("BW_SLOW_SYNC_LOG", syncs.string());
    const ScopedEnv suffix("BW_SLOW_SYNC_SUFFIX", std::string(kKf2ImportStageSuffix));
    const ScopedEnv wait("BW_SLOW_SYNC_MS", "1300");
    server.emplace(std::vector<std::string>{});
  }
  const Bytes body = testing::v4_log(R"({"boatNumber":1})");
  RawConnection staging(server->port);
  ASSERT_TRUE(staging.send("POST /ipc/stage_kf2_v4_import HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port) +
                           "\r\nAuthorization: Bearer " + server->token +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + std::string(body.begin(), body.end())));
  for (int i = 0; i < 2000 && testing::read_text(syncs).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(testing::read_text(syncs), "start\n") << "the stage's file was not flushed";
  ASSERT_EQ(::kill(server->child.pid(), SIGTERM), 0);
  EXPECT_EQ(server->child.wait(), 0);
  EXPECT_EQ(testing::read_text(syncs), "start\nend\n") << "the process ended in the middle of the write";
}

// A chunked body announces no length; it is held to the same 256 MiB ceiling as an announced one.
TEST_F(CommandLine, http_door_refuses_a_chunked_body_past_the_ceiling) {
  Server server({});
  RawConnection connection(server.port);
  ASSERT_TRUE(connection.send("POST /ipc/write_kf2_cache_entry_binary HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(server.port) + "\r\nAuthorization: Bearer " + server.token +
                              "\r\nx-brightwake-cache-entry: big.kf2\r\nContent-Type: application/octet-stream\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n"));
  constexpr std::size_t kChunk = 1 << 20;
  const std::string chunk = "100000\r\n" + std::string(kChunk, 'x') + "\r\n";
  std::size_t sent = 0;
  bool taken = true;
  while (taken && sent <= kMaxRequestBodyBytes + 16 * kChunk) {
    taken = connection.send(chunk);
    if (taken) sent += kChunk;
  }
  if (taken) taken = connection.send("0\r\n\r\n");
  const std::string answer = connection.receive_until("\r\n\r\n");
  // The door answers 413 and closes; a client still sending may see the close before the answer.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413") || (!taken && answer.empty())) << answer.substr(0, 200);
  EXPECT_FALSE(taken && !answer.starts_with("HTTP/1.1 413")) << "the whole body was taken";
}

// The peak resident memory of process `pid` in bytes, from its status.
std::size_t peak_resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A reply of tens of megabytes is answered over HTTP byte for byte as the batch writes it, headed by
// its length, and goes out as it is formed. Its record takes about as much memory as its text, so
// the door's peak grows by less than one and a half times the reply only when the two are never
// held whole together (the text held whole beside the record grows it by nearly three times). A
// client that takes a compressed reply, or asks for a range, still gets it in httplib's way.
TEST_F(CommandLine, http_door_sends_a_long_reply_as_the_batch_writes_it_without_holding_it) {
  std::string rows;
  for (int i = 0; i < 6000; ++i) {
    rows += (i > 0 ? "," : "") + std::string(R"({"requestId":"r)") + std::to_string(i) + R"(","sailingClass":"49er"})";
  }
  const json::Value args = json::make_object(
      {{"requestJson", R"({"contractName":"BrightwakeSailingClassResolveBatchRequest","contractVersion":1,"rows":[)" +
                           rows + "]}"}});
  const std::string command = "core_session_resolve_sailing_classes";
  const testing::Run batch =
      run_executable({"batch"}, json::to_compact(json::make_object({{"command", command}, {"args", args}})) + "\n");
  const std::string head = R"({"ok":true,"value":)";
  ASSERT_TRUE(batch.out.starts_with(head) && batch.out.ends_with("}\n")) << batch.out.substr(0, 300);
  const std::string expected = batch.out.substr(head.size(), batch.out.size() - head.size() - 2);
  ASSERT_GT(expected.size(), std::size_t{32} << 20);

  Server server({});
  const pid_t pid = server.child.pid();
  struct Case {
    std::string name;
    httplib::Headers headers;
    bool bounded;
    std::size_t from = 0;
  };
  const Case cases[] = {
      {"sent as formed", {{"Accept-Encoding", "identity"}}, true},
      // A page's fetch accepts codings; the long reply still goes out as formed, uncompressed.
      {"a client accepting codings", {{"Accept-Encoding", "gzip, deflate, br"}}, true},
      {"a range", {{"Accept-Encoding", "identity"}, {"Range", "bytes=10-"}}, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peak starts afresh at what the process holds now.
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    const std::size_t before = peak_resident_bytes(pid);
    httplib::Headers headers = server.auth();
    headers.insert(c.headers.begin(), c.headers.end());
    httplib::Client client("127.0.0.1", server.port);
    client.set_read_timeout(std::chrono::seconds(60));
    const auto res = client.Post(("/ipc/" + command).c_str(), headers, json::to_compact(args), "application/json");
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->status == 200 || res->status == 206) << res->status;
    EXPECT_TRUE(std::string_view(res->body) == std::string_view(expected).substr(c.from))
        << res->body.size() << " bytes against " << expected.size();
    if (!c.bounded) continue;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << res->get_header_value("Content-Encoding");
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(expected.size()));
    EXPECT_LT(peak_resident_bytes(pid) - before, expected.size() * 3 / 2);
  }
}

TEST_F(CommandLine, http_door_hands_request_headers_to_the_command_whatever_the_body) {
  Server server({});
  struct Case {
    std::string body;
    std::string type;
    bool with_header;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"bytes":[1,2,3]})", "application/json", true,
       "\"KF2 cache write requires a raw binary IPC body; JSON byte arrays are forbidden.\""},
      {"", "application/json", true,
       "\"KF2 cache write requires a raw binary IPC body; JSON byte arrays are forbidden.\""},
      {R"({"bytes":[1,2,3]})", "application/json; charset=utf-8", false,
       "\"Missing x-brightwake-cache-entry request header.\""},
      {"", "application/octet-stream", true, "\"KF2 cache write bytes are empty.\""},
      {"raw", "application/octet-stream", false, "\"Missing x-brightwake-cache-entry request header.\""},
  };
  for (const Case& c : cases) {
    httplib::Headers headers = server.auth();
    if (c.with_header) headers.emplace("X-Brightwake-Cache-Entry", "a.kf2");
    auto res = server.post("write_kf2_cache_entry_binary", c.body, headers, c.type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << c.type;
    EXPECT_EQ(res->body, c.reply) << c.type << " " << c.body;
  }
  // A batch line hands its headers on with named arguments just the same.
  const auto run = run_executable(
      {"batch"}, R"({"command":"write_kf2_cache_entry_binary","args":{},"headers":{"X-Brightwake-Cache-Entry":"a.kf2"}})"
                 "\n");
  EXPECT_EQ(run.out,
            "{\"ok\":false,\"error\":\"KF2 cache write requires a raw binary IPC body; JSON byte arrays are "
            "forbidden.\"}\n");
}

TEST_F(CommandLine, event_stream_tells_the_page_about_handed_over_files) {
  Server server({});
  const auto file = data_->write("late.gpx", "late");
  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  std::thread stream([&] {
    httplib::Client client("127.0.0.1", server.port);
    client.Get("/events?token=" + server.token, [&](const char* data, std::size_t size) {
      std::lock_guard lock(mutex);
      received.append(data, size);
      changed.notify_all();
      return received.find("event: bw:incoming-logs\ndata: null\n\n") == std::string::npos;
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return received.find(": ready") != std::string::npos; });
  }
  EXPECT_EQ(run_executable({"serve", file.string()}).status, 0);
  stream.join();
  EXPECT_NE(received.find("event: bw:incoming-logs\ndata: null\n\n"), std::string::npos);
}

TEST(LaunchToken, is_random_hex_and_compared_whole) {
  auto a = make_launch_token();
  auto b = make_launch_token();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(token_matches(*a, *a));
  EXPECT_FALSE(token_matches(*b, *a));
  EXPECT_FALSE(token_matches(a->substr(0, 63), *a));
  EXPECT_FALSE(token_matches(*a + "0", *a));
  EXPECT_FALSE(token_matches("", ""));
}

TEST(DataDir, follows_the_override_then_xdg_then_home) {
  struct Case {
    const char* override_dir;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/tmp/bw-override", "/xdg", "/home/u", "/tmp/bw-override"},
      {nullptr, "/xdg", "/home/u", "/xdg/app.brightwake.desktop"},
      {"", "/xdg", "/home/u", "/xdg/app.brightwake.desktop"},
      {nullptr, "relative", "/home/u", "/home/u/.local/share/app.brightwake.desktop"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/app.brightwake.desktop"},
  };
  // Each case sets all three; the process gets its own values back at the end.
  const ScopedEnv keep_override("BRIGHTWAKE_DATA_DIR", ""), keep_xdg("XDG_DATA_HOME", ""), keep_home("HOME", "");
  const auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    set("BRIGHTWAKE_DATA_DIR", c.override_dir);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    auto dir = resolve_app_data_dir("app.brightwake.desktop");
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir->string(), c.expected);
  }
}

TEST(RuntimeDir, is_private_to_this_user) {
  TempDir dir;
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", dir.path().string());
  auto made = prepare_runtime_dir("bw-test");
  ASSERT_TRUE(made.ok());
  struct stat info {};
  ASSERT_EQ(stat(made->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  chmod(made->c_str(), 0755);
  EXPECT_FALSE(prepare_runtime_dir("bw-test").ok());
}

}  // namespace
}  // namespace bw::app

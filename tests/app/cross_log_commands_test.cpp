// The two cross-log commands through the shell: the packed kernel's answer and refusals, and the
// detached form's raw body refused or answered under the session lock.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../../brightwake-core/tests/session/session_fixtures.h"
#include "app/front/command_line.h"
#include "app/front/surplus_elements.h"
#include "app/lib/startup.h"
#include "brightwake/json/reader.h"
#include "test_support.h"

namespace bw::app {
namespace {

json::Value named_request(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return json::make_object({{"request", v ? std::move(*v) : json::Value()}});
}

TEST(CrossLogCommands, the_packed_kernel_answers_its_record_or_the_first_message) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string ref = R"([null,"f64",[0,8],1])";
  const std::string entry = R"({"logId":"a","length":1,"ts":)" + ref + R"(,"x":)" + ref + R"(,"y":)" + ref +
                            R"(,"updistabs":)" + ref + "}";
  // "a" at 0 s and "b" at 50 s, one row each.
  const std::string apart = R"("packedBytes":[0,0,0,0,0,0,0,0,0,0,0,0,0,106,232,64],"entries":[)" + entry +
                            R"(,{"logId":"b","length":1,"ts":[null,"f64",[8,8],1],"x":)" + ref + R"(,"y":)" + ref +
                            R"(,"updistabs":)" + ref + "}]";
  const std::string answer = R"({"transportMode":"packed","parseMode":"crosslog-derived","outputs":[)";
  // A log's second output, 28 bytes on.
  const std::string second_a = R"({"logId":"a","rowCount":1,"toturn":{"type":"float32","bytes":{"offset":28,"byteLength":4})";
  struct Case {
    std::string request;
    Reply::Form form;
    std::string text_start;
    std::vector<std::string> contains = {};
  } cases[] = {
      {R"({"entries":[],"openLogIds":[]})", Reply::Form::json,
       R"({"transportMode":"packed","parseMode":"crosslog-derived","outputs":[],"packedBytes":[],"profile":{"timelineCacheHit":false,"timelineCacheRetainedBytes":0,"profileSchemaVersion":3,"profilingMode":"summary","kernelRevision":"crosslog_interpolated_progress_v3","native":true,"runMs":)"},
      {R"({"packedBytes":[0,0,0,0,0,0,0,0],"entries":[)" + entry + R"(],"openLogIds":[],"detailedProfiling":true})",
       Reply::Form::json,
       R"({"transportMode":"packed","parseMode":"crosslog-derived","outputs":[{"logId":"a","rowCount":1,"toturn":{"type":"float32","bytes":{"offset":0,"byteLength":4},"length":1},)"},
      {R"({"entries":[)" + entry + R"(],"openLogIds":[]})", Reply::Form::error_text,
       "\"Current-leg packed byte range 0..8 for a.ts exceeds payload length 0.\""},
      // A log named twice: its later entry, once per mention in each list.
      {R"({"packedBytes":[0,0,0,0,0,0,0,0],"entries":[)" + entry + "," + entry + R"(],"openLogIds":[]})",
       Reply::Form::json, answer, {second_a, R"("openLogs":2,)", R"("returnedBytes":56})"}},
      // The rows a request holds are bounded before its bytes are looked at.
      {R"({"entries":[{"logId":"a","length":10000000,"ts":)" + ref + R"(,"x":)" + ref + R"(,"y":)" + ref +
           R"(,"updistabs":)" + ref + R"(}],"openLogIds":[]})",
       Reply::Form::error_text, "\"Current-leg packed byte range 0..8 for a.ts exceeds payload length 0.\""},
      {R"({"entries":[{"logId":"a","length":10000001,"ts":)" + ref + R"(,"x":)" + ref + R"(,"y":)" + ref +
           R"(,"updistabs":)" + ref + R"(}],"openLogIds":[]})",
       Reply::Form::error_text, "\"Current-leg entries hold at most 10000000 rows in all; these hold 10000001.\""},
      {R"({"packedBytes":[0,0,0,0,0,0,0,0],"entries":[)" + entry + R"(],"openLogIds":["a","a"],"crossLogOpenLogIds":["a"]})",
       Reply::Form::json, answer, {second_a, R"("openLogs":1,)", R"("skipReason":"single-open-log")"}},
      {R"({"packedBytes":[0,0,0,0,0,0,0,0],"entries":[)" + entry + R"(],"openLogIds":["a"],"crossLogOpenLogIds":["a","a"]})",
       Reply::Form::json, answer, {R"("openLogs":2,)", R"("returnedBytes":28})"}},
      // A negative tolerance is the default 60 s, which bridges the 50 s between the logs; 0 does not.
      {"{" + apart + R"(,"openLogIds":[],"maxGapMs":-1})", Reply::Form::json, answer, {R"("skipReason":"")"}},
      {"{" + apart + R"(,"openLogIds":[],"maxGapMs":0})", Reply::Form::json, answer,
       {R"("skipReason":"no-overlapping-time-ranges")"}},
      {R"({"entries":[],"openLogIds":[],"maxGapMs":"x"})", Reply::Form::error_text,
       "\"invalid args `request` for command `compute_crosslog_derived_packed`: invalid type: string"},
  };
  for (const auto& c : cases) {
    // As a tree of named arguments, and as their text (how the front doors hand this command its
    // arguments): read straight into the request, the text answers alike.
    for (const bool text_form : {false, true}) {
      CommandCall call = make_call("compute_crosslog_derived_packed", text_form ? json::Object{} : named_request(c.request));
      if (text_form) call.args_text = R"({"other":[1,{"x":null}],"request":)" + c.request + "}";
      const Reply reply = shell.call(std::move(call));
      ASSERT_EQ(reply.form(), c.form) << reply.text();
      const std::string text(reply.form() == Reply::Form::error_text ? reply.error_json() : reply.text());
      EXPECT_EQ(text.substr(0, c.text_start.size()), c.text_start) << text_form << ": " << text;
      for (const std::string& part : c.contains) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
  }
  const Reply detailed = shell.call(make_call(
      "compute_crosslog_derived_packed",
      named_request(R"({"packedBytes":[0,0,0,0,0,0,0,0],"entries":[)" + entry + R"(],"openLogIds":[],"detailedProfiling":true})")));
  EXPECT_NE(detailed.text().find(R"("profilingMode":"detailed")"), std::string::npos);
  EXPECT_NE(detailed.text().find(R"("driverSortMs":0.0)"), std::string::npos) << detailed.text();
}

// Every front door hands this command its arguments as text; a batch line is checked as a parse
// checks it wherever its command stands (first, last or between), and its request is read from the
// line itself.
TEST(CrossLogCommands, a_batch_line_hands_the_request_over_as_text) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  ASSERT_TRUE((*runtime)->table.reads_argument_text("compute_crosslog_derived_packed"));
  const std::string ref = R"([null,"f64",[0,8],1])";
  const std::string entry = R"({"logId":"a","length":1,"ts":)" + ref + R"(,"x":)" + ref + R"(,"y":)" + ref +
                            R"(,"updistabs":)" + ref + "}";
  const std::string args = R"({"request":{"entries":[)" + entry + R"(],"openLogIds":[]}})";
  const std::string refused =
      R"({"ok":false,"error":"Current-leg packed byte range 0..8 for a.ts exceeds payload length 0."})";
  // A negative tolerance and a log named twice are answered here too.
  const std::string answered = R"({"request":{"packedBytes":[0,0,0,0,0,0,0,0],"entries":[)" + entry + "," + entry +
                               R"(],"openLogIds":["a","a"],"crossLogOpenLogIds":["a","a"],"maxGapMs":-1}})";
  // The start of its reply.
  const std::string computed =
      R"({"ok":true,"value":{"transportMode":"packed","parseMode":"crosslog-derived","outputs":[{"logId":"a","rowCount":1,)";
  // Its request object still open, for a member added at its end.
  const std::string open_request = answered.substr(0, answered.size() - 2);
  struct Case {
    std::string line;
    std::string reply;
    bool reply_starts = false;  // the reply's start only: its times vary
  } cases[] = {
      {R"({"command":"compute_crosslog_derived_packed","args":)" + args + "}", refused},
      {R"({"args":)" + args + R"(,"command":"compute_crosslog_derived_packed"})", refused},
      // Named neither first nor last, the command is only known once the line is read.
      {R"({"args":)" + args + R"(,"command":"compute_crosslog_derived_packed","headers":{}})", refused},
      {R"({"args":{"request":{"entries":[],"openLogIds":[1e400]}},"command":"compute_crosslog_derived_packed","headers":{}})",
       R"({"ok":false,"error":"invalid batch line: number out of range at line 1 column 52"})"},
      {R"({"command":"compute_crosslog_derived_packed","args":)" + answered + "}",
       computed, true},
      // The shell holds a key given twice once, with its last value, also where the request is read
      // from the call's text: the value it replaces is not read.
      {R"({"command":"compute_crosslog_derived_packed","args":)" + open_request +
           R"(,"openLogIds":["a","a"]}})" + "}",
       computed, true},
      {R"({"command":"compute_crosslog_derived_packed","args":)" + open_request +
           R"(,"openLogIds":[7],"openLogIds":["a","a"]}})" + "}",
       computed, true},
      {R"({"command":"compute_crosslog_derived_packed","args":{"request":{"entries":[],"openLogIds":[7]},"request":)" +
           answered.substr(answered.find(':') + 1) + "}",
       computed, true},
      {R"({"command":"compute_crosslog_derived_packed","args":{"request":{"entries":[],"openLogIds":[1e400]}}})",
       R"({"ok":false,"error":"invalid batch line: number out of range at line 1 column 96"})"},
      {R"({"command":"compute_crosslog_derived_packed","args":{"request":{"entries":[],"openLogIds":[],}}})",
       R"({"ok":false,"error":"invalid batch line: trailing comma at line 1 column 94"})"},
      {R"({"command":"compute_crosslog_derived_packed","args":{"request":{"entries":[],"openLogIds":[7]}}})",
       R"({"ok":false,"error":"invalid args `request` for command `compute_crosslog_derived_packed`: invalid type: integer `7`, expected a string"})"},
      // A record refused is named as a parsed value's reader names it: no place in the text.
      {R"({"command":"compute_crosslog_derived_packed","args":{"request":[]}})",
       R"({"ok":false,"error":"invalid args `request` for command `compute_crosslog_derived_packed`: invalid length 1, expected struct CrossLogDerivedPackedRequest with 6 elements"})"},
      {R"({"command":"compute_crosslog_derived_packed","args":{"request":{"entries":[{"logId":"a","length":10.0}],"openLogIds":[]}}})",
       R"({"ok":false,"error":"invalid args `request` for command `compute_crosslog_derived_packed`: invalid type: floating point `10.0`, expected usize"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string reply = batch_reply_line(**runtime, c.line);
    EXPECT_EQ(c.reply_starts ? reply.substr(0, c.reply.size()) : reply, c.reply);
    if (c.reply_starts) {
      EXPECT_NE(reply.find(R"("openLogs":2,)"), std::string::npos) << reply;
    }
  }
}

// A long line's entries past their bound are not held as they come: the line is answered as it is
// whole, its refusals placed where they stand in it, whatever follows the entries or fails in them.
TEST(CrossLogCommands, a_long_line_past_the_entries_bound_answers_as_the_whole_line) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  constexpr std::size_t kEntries = 180'000;  // a line of 5 MB, watched as it comes
  constexpr std::size_t kOdd = 100'000;      // one past the bound, where some lines hold a stranger
  const auto line = [&](std::string_view odd, std::string_view after, std::string_view front, std::string_view back) {
    std::string text(front);
    text += R"({"request":{"entries":[)";
    for (std::size_t i = 0; i < kEntries; ++i) {
      if (i != 0) text += ',';
      if (i == kOdd && !odd.empty()) text += odd;
      else text += R"({"logId":"b)" + std::to_string(i) + R"(","length":1})";
    }
    text += "]," + std::string(after) + "}}" + std::string(back);
    return text;
  };
  const std::string first = R"({"command":"compute_crosslog_derived_packed","args":)";
  const std::string deep = std::string(125, '[') + std::string(125, ']');
  const std::vector<std::string> lines = {
      line("", R"("openLogIds":["b0"])", first, "}"),
      line("", R"("openLogIds":[1e400])", first, "}"),
      line(R"({"logId":"x",})", R"("openLogIds":["b0"])", first, "}"),
      line(deep, R"("openLogIds":["b0"])", first, "}"),
      line(R"({"logId":"x","logId":"y"})", R"("openLogIds":["b0"])", first, "}"),
      line("", R"("openLogIds":["b0"])", first, R"(,"command":"compute_crosslog_derived_packed"})"),
      line("", R"("openLogIds":["b0"])", R"({"args":)", R"(,"command":"compute_crosslog_derived_packed"})"),
      line("", R"("openLogIds":[1e400])", R"({"args":)", R"(,"command":"compute_crosslog_derived_packed"})"),
      // Named after its arguments, a command that reads them otherwise has the line whole.
      line("", R"("openLogIds":["b0"])", R"({"args":)", R"(,"command":"compute_maneuver_side_change_candidates_packed"})"),
      line("", R"("openLogIds":["b0"])", R"({"args":)", R"(,"command":"core_session_info"})"),
  };
  std::string input;
  for (const std::string& text : lines) input += text + "\n";
  const testing::Run run = testing::run_executable({"batch"}, input);
  EXPECT_EQ(run.status, 0);
  std::istringstream answers(run.out);
  for (const std::string& text : lines) {
    SCOPED_TRACE(text.substr(text.size() - 80));
    std::string answer;
    ASSERT_TRUE(std::getline(answers, answer));
    EXPECT_EQ(answer, batch_reply_line(**runtime, text));
  }
  EXPECT_NE(run.out.find("invalid length 180000, expected a sequence of at most 30000 elements"), std::string::npos);
  EXPECT_NE(run.out.find("recursion limit exceeded"), std::string::npos);
  // What the batch holds of the first line: the entries to the bound, and a 0 for each one after.
  const CommandTable& table = (*runtime)->table;
  SurplusElements watch([&table](std::string_view command) { return table.argument_shapes(command); },
                        {"compute_crosslog_derived_packed"});
  std::string held = lines[0];
  watch.begin();
  held.resize(watch.read(held.data(), held.size(), true));
  EXPECT_LT(held.size(), lines[0].size() / 4);
  EXPECT_NE(held.find(R"({"logId":"b29999","length":1},0,0,)"), std::string::npos);
  EXPECT_EQ(batch_reply_line(**runtime, held), batch_reply_line(**runtime, lines[0]));
}

TEST(CrossLogCommands, the_detached_form_takes_its_envelope_as_the_body) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  const std::string command = "core_session_compute_crosslog_detached_packed";
  const std::vector<std::uint8_t> header_only = {'B', 'W', 'C', 'L', 0, 0, 0, 0};
  struct Step {
    CommandCall call;
    std::string contains;
  };
  const Step steps[] = {
      {make_call(command, json::make_object({{"request", "x"}})),
       R"("code":"invalid_binary","detail":"Packed requests require a raw binary IPC body; JSON is forbidden")"},
      {make_body_call(command, header_only), R"("operation":"computeCrosslogDetachedPacked","code":"session_not_loaded")"},
      {make_call("core_session_load_snapshot",
                 json::make_object({{"snapshotJson", core::testing::session_snapshot({core::testing::session_log("a", 2)})}})),
       R"(\"loaded\":true)"},
      {make_body_call(command, {'B', 'W', 'C', 'X', 0, 0, 0, 0}), R"("detail":"crosslog envelope header invalid")"},
      {make_body_call(command, header_only), R"("code":"invalid_binary","detail":"EOF while parsing)"},
  };
  for (const Step& step : steps) {
    const Reply reply = shell.call(step.call);
    EXPECT_NE(reply.text().find(step.contains), std::string::npos) << step.call.command << ": " << reply.text();
  }
}

}  // namespace
}  // namespace bw::app

// Observability: the sanitiser, the debug log with its cut, the heartbeat document and the pending
// stall that the diagnostics state reports once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "app/lib/startup.h"
#include "app/observability/heartbeat.h"
#include "app/observability/observability_log.h"
#include "brightwake/json/record.h"
#include "data_dir_runtime.h"

namespace bw::app {
namespace {

using testing::read_text;
using testing::TempDir;
namespace fs = std::filesystem;

// Drives the logging, heartbeat and diagnostics code, partly by calling its functions and partly
// by sending commands through a runtime on its own data directory. A test sends a command, then
// checks both the reply and the files left in the observability folder. Heartbeats and stall
// markers write one shared document, and the diagnostics command reads it and may stamp it as
// reported. Asking for diagnostics therefore changes state, so tests that check the raw document
// after a marker read it with stored() before they ask. stored() and payload_call() unwrap their
// parse results directly, so they need a readable document and valid JSON.
struct ObservabilityFixture : testing::DataDirRuntime {
  fs::path folder() const { return data() / kObservabilityDirName; }
  fs::path document() const { return folder() / kHeartbeatFileName; }
  fs::path log() const { return folder() / kObservabilityLogFileName; }
  Reply payload_call(const std::string& name, const std::string& payload_json) {
    return call(name, json::make_object({{"payload", json::parse(payload_json).value()}}));
  }
  DiagnosticsState diagnostics() {
    Reply r = call("observability_get_diagnostics_state");
    EXPECT_TRUE(r.ok()) << r.text();
    return json::read_contract_from_text<DiagnosticsState>(r.text()).value_or(DiagnosticsState{});
  }
  HeartbeatState stored() { return json::read_contract_from_text<HeartbeatState>(read_text(document())).value(); }

};

// Each row pins one rule. Whitespace runs collapse to one space, while a word made only of a
// control character becomes empty and keeps its separators, so "a \x01 b" ends with two spaces.
// The length limit is 700: 699 letters plus " y" are cut to 700 characters, and the space left at
// the end is then trimmed, giving 699.
TEST(Observability, sanitizes_paths_files_coordinates_and_control_characters) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"one\n\t  two", "one two"},
      {"   ", ""},
      {"open C:\\Users\\ann\\race.gpx now", "open [path] now"},
      {"/home/ann/logs", "[path]"},
      {"LAT=59.33 Longitude=18.06", "lat=[coord] longitude=[coord]"},
      {"RACE.GPX", "[file]"},
      {"\"race.kf2\" done", "[file] done"},
      {"notes.txt, kept", "notes.txt, kept"},
      {"a \x01 b", "a  b"},
      {"bell\x07" "ed \xc2\x85", "belled"},
      {std::string(1000, 'x'), std::string(700, 'x')},
      {std::string(699, 'x') + " y", std::string(699, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_log_text(c.text), c.expected) << c.text;
  // The second argument is a name whose presence anywhere in the word redacts the whole word. The
  // match is case-sensitive, so "Sailor" does not match "sailor".
  EXPECT_EQ(redact_log_word("at-sailor-home", "sailor"), "[path]");
  EXPECT_EQ(redact_log_word("at-Sailor-home", "sailor"), "at-Sailor-home");
}

// Covers the line format first, then the size bound, on the same log file.
TEST(Observability, appends_lines_and_cuts_an_oversized_log) {
  ObservabilityFixture f;
  ASSERT_TRUE(append_observability_log(f.rt->app, " Warn ", "first /etc/passwd").ok());
  ASSERT_TRUE(append_observability_log(f.rt->app, "fatal", "").ok());
  ASSERT_TRUE(append_observability_log(f.rt->app, "trace", "x").ok());
  std::istringstream lines(read_text(f.log()));
  std::vector<std::string> written;
  for (std::string line; std::getline(lines, line);) {
    // A line must not start with its space: with no digits in front, the next check would compare
    // 0 with 0 and pass.
    EXPECT_GT(line.find(' '), 0u);
    EXPECT_EQ(line.find_first_not_of("0123456789"), line.find(' ')) << "a Unix time in milliseconds";
    written.push_back(line.substr(line.find(' ')));
  }
  // Levels are trimmed and mapped to a small set: " Warn " becomes WARN, "fatal" becomes ERROR and
  // "trace" becomes DEBUG. An empty message still leaves the space after its level.
  EXPECT_EQ(written, (std::vector<std::string>{" WARN first [path]", " ERROR ", " DEBUG x"}));

  // The cut rewrites the file in place: a second name of it sees the cut log.
  const fs::path alias = f.folder() / "alias.log";
  fs::create_hard_link(f.log(), alias);
  // The size is tested before the new line is added. A log of exactly the maximum therefore grows
  // past it uncut, and one byte more triggers the cut.
  for (std::uint64_t size : {kObservabilityLogMaxBytes, kObservabilityLogMaxBytes + 1}) {
    std::string big(size, 'a');
    // Marks the first byte of the tail that a cut must keep. If the cut kept one byte more or
    // less, the log would no longer start with K.
    big.replace(big.size() - kObservabilityLogKeptBytes, 1, "K");
    std::ofstream(f.log(), std::ios::binary | std::ios::trunc) << big;
    ASSERT_TRUE(append_observability_log(f.rt->app, "info", "new").ok());
    const std::string after = read_text(f.log());
    if (size == kObservabilityLogMaxBytes) {
      EXPECT_TRUE(after.starts_with(big)) << "a log at the bound is not cut";
    } else {
      EXPECT_TRUE(after.starts_with("K")) << "a cut keeps the last bytes";
      // The filler holds no newline, so the first one must lie beyond the kept bytes, at the end
      // of the appended line.
      EXPECT_EQ(after.find('\n'), kObservabilityLogKeptBytes + after.substr(kObservabilityLogKeptBytes).find('\n'));
    }
    EXPECT_TRUE(after.ends_with(" INFO new\n"));
    // Replacing the log by renaming another file over it would leave the alias on the old
    // contents, and this comparison would fail.
    EXPECT_EQ(read_text(alias), after);
  }
  EXPECT_FALSE(fs::exists(fs::path(f.log()) += ".tmp"));
}

TEST(Observability, an_oversized_log_that_does_not_open_is_named_as_unread) {
  // The log opens without following links: a link to a large file passes the size check, then fails to open.
  ObservabilityFixture f;
  // This append leaves the log's folder in place, which the stream and the symlink below need, as
  // neither creates directories.
  ASSERT_TRUE(append_observability_log(f.rt->app, "info", "first").ok());
  const fs::path target = f.folder() / "large";
  std::ofstream(target, std::ios::binary) << std::string(kObservabilityLogMaxBytes + 1, 'a');
  // A symlink cannot be created over an existing name, so the real log goes first.
  fs::remove(f.log());
  fs::create_symlink(target, f.log());
  const Status appended = append_observability_log(f.rt->app, "info", "new");
  ASSERT_FALSE(appended.ok());
  EXPECT_TRUE(appended.error().starts_with("failed to read oversized observability log: ")) << appended.error();
  // Something must follow the fixed prefix, so the message also carries a cause.
  EXPECT_GT(appended.error().size(), std::string_view("failed to read oversized observability log: ").size());
  // The link's target keeps its full size, so the failed append neither cut it nor wrote through
  // the link.
  EXPECT_EQ(fs::file_size(target), kObservabilityLogMaxBytes + 1);
}

TEST(Observability, heartbeat_fills_defaults_and_writes_the_document_whole) {
  ObservabilityFixture f;
  // With no document there is no stall and no error, and asking does not create the document.
  EXPECT_EQ(f.diagnostics().pendingStall.has_value(), false);
  EXPECT_FALSE(fs::exists(f.document()));
  ASSERT_TRUE(f.payload_call("observability_heartbeat", "{}").ok());
  HeartbeatState s = f.stored();
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.operation, "idle");
  EXPECT_EQ(s.route, "main");
  EXPECT_EQ(s.reason, "heartbeat");
  EXPECT_EQ(s.release, release_identifier());
  EXPECT_FALSE(s.reportedAtMs);
  // An unset report time is written as an explicit null rather than left out.
  EXPECT_TRUE(read_text(f.document()).find("\"reportedAtMs\": null") != std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(f.document()) += ".tmp"));
  // In place: a second name of the file sees the next document.
  const fs::path alias = f.folder() / "alias.json";
  fs::create_hard_link(f.document(), alias);
  ASSERT_TRUE(f.payload_call("observability_heartbeat", R"({"operation":"second"})").ok());
  EXPECT_EQ(read_text(alias), read_text(f.document()));
  fs::remove(alias);

  // An empty operation is a given value and stays empty; only an absent one becomes "idle". The
  // route passes through the sanitiser before it is stored.
  Reply r = f.payload_call("observability_heartbeat",
                           R"({"operation":"","route":"/home/x","timestampMs":5,"reason":"ignored"})");
  EXPECT_EQ(r.text(), "{\"ok\":true}");
  s = f.stored();
  EXPECT_EQ(s.operation, "");
  EXPECT_EQ(s.route, "[path]");
  EXPECT_EQ(s.timestampMs, 5);
}

// In the array form a null stands for an absent value but must still be written out: four nulls
// are accepted, three are refused by length, and a fifth element gets a different message.
// Timestamps must be integers, so -0 is accepted and -0.0 is refused as floating point.
TEST(Observability, payload_array_forms_need_all_four_elements) {
  ObservabilityFixture f;
  struct Case {
    std::string command;
    std::string payload;
    std::string error;  // empty: accepted
  };
  const std::string heartbeat = "observability_heartbeat";
  const std::string stall = "observability_record_stall_marker";
  const Case cases[] = {
      {heartbeat, "[null,null,null,null]", ""},
      {heartbeat, "[5,\"import\",null,\"main\"]", ""},
      {heartbeat, "[null,null,null]", "invalid length 3, expected struct HeartbeatPayload with 4 elements"},
      {heartbeat, "[]", "invalid length 0, expected struct HeartbeatPayload with 4 elements"},
      {heartbeat, "[null,null,null,null,null]", "invalid length 5, expected fewer elements in array"},
      {heartbeat, "null", "invalid type: null, expected struct HeartbeatPayload"},
      {stall, "[null,null,null,null]", ""},
      {stall, "[null,null,null]", "invalid length 3, expected struct StallMarkerPayload with 4 elements"},
      {stall, "[]", "invalid length 0, expected struct StallMarkerPayload with 4 elements"},
      {stall, "{\"timestampMs\":1.5}", "invalid type: floating point `1.5`, expected i64"},
      {heartbeat, "{\"timestampMs\":-0}", ""},
      {stall, "[-0,null,null,null]", ""},
      {heartbeat, "{\"timestampMs\":-0.0}", "invalid type: floating point `-0.0`, expected i64"},
  };
  for (const Case& c : cases) {
    Reply r = f.payload_call(c.command, c.payload);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.payload << ": " << r.text();
    } else {
      ASSERT_FALSE(r.ok()) << c.payload;
      // The expected text is built with the application's own helper, so the rows hold only the
      // part specific to the payload.
      EXPECT_EQ(r.text(), invalid_args_message(c.command, "payload", c.error)) << c.payload;
    }
  }
}

// A running document counts as stalled once it is 60,000 ms old. One of 59,000 ms is too young,
// and one stamped 10 seconds in the future is not stale either.
TEST(Observability, reports_a_stale_running_document_once) {
  ObservabilityFixture f;
  struct Case {
    std::int64_t age;
    bool reported;
  };
  for (const Case c : {Case{60'000, true}, Case{59'000, false}, Case{-10'000, false}}) {
    // Taken per case: the 59-second case has one second of margin, which the cases before it
    // could use up on a loaded machine under the sanitizers.
    const std::int64_t now = now_unix_millis_signed();
    ASSERT_TRUE(f.payload_call("observability_heartbeat",
                               "{\"operation\":\"import\",\"timestampMs\":" + std::to_string(now - c.age) + "}")
                    .ok());
    const DiagnosticsState first = f.diagnostics();
    ASSERT_EQ(first.pendingStall.has_value(), c.reported) << c.age;
    EXPECT_FALSE(f.diagnostics().pendingStall) << "a stall is reported once";
    if (c.reported) {
      // The clock moves on between taking now and the diagnostics call, so the reported age can
      // exceed the case's age but not fall below it.
      EXPECT_GE(first.pendingStall->ageMs, c.age);
      EXPECT_EQ(first.pendingStall->operation, "import");
      // The report time stamped here by the first diagnostics call goes with the silence of the
      // second.
      EXPECT_TRUE(f.stored().reportedAtMs);
      EXPECT_NE(read_text(f.log()).find("WARN pending_stall ageMs="), std::string::npos);
    }
  }
}

// The state is trimmed but compared with its case kept, so " shutdown " stops the document while
// "Shutdown" and "not shutdown" leave it running. A timestamp of 1 ms after the Unix epoch makes
// every document stale, so whether a stall is pending depends on the marker alone.
TEST(Observability, stall_markers_shut_down_or_keep_the_document_live) {
  ObservabilityFixture f;
  for (const std::string state : {"shutdown", " shutdown ", "Shutdown", "not shutdown"}) {
    ASSERT_TRUE(f.call("observability_record_stall_marker",
                       json::make_object({{"payload", json::make_object({{"state", state}, {"timestampMs", 1}})}}))
                    .ok());
    // Read before the diagnostics call below, which stamps the report time of a stalled document
    // and would spoil the check on reportedAtMs.
    const HeartbeatState s = f.stored();
    const bool shutdown = state == "shutdown" || state == " shutdown ";
    EXPECT_EQ(s.running, !shutdown) << state;
    EXPECT_EQ(s.reportedAtMs.has_value(), shutdown) << state;
    EXPECT_EQ(s.route, "main");
    EXPECT_EQ(s.reason, "unknown");
    EXPECT_EQ(f.diagnostics().pendingStall.has_value(), !shutdown) << state;
  }
  const std::string log = read_text(f.log());
  // A shutdown is expected and logged as DEBUG; any other state is logged as WARN. The log shows
  // the trimmed state.
  EXPECT_NE(log.find("DEBUG stall_marker state=shutdown reason=unknown operation=unknown\n"), std::string::npos);
  EXPECT_NE(log.find("WARN stall_marker state=Shutdown reason=unknown operation=unknown\n"), std::string::npos);
}

TEST(Observability, a_document_that_does_not_read_fails_until_a_heartbeat_replaces_it) {
  ObservabilityFixture f;
  // The stream below does not create directories, and no command has run yet to make the folder.
  fs::create_directories(f.folder());
  struct Case {
    std::string text, error;
  };
  // The column tells how much text was consumed: the truncated object fails at its 23rd and last
  // character, the complete one at its closing brace, the 16th.
  const Case cases[] = {
      {"{\"running\":true,\"timest", "failed to parse heartbeat state: EOF while parsing a string at line 1 column 23"},
      {"{\"running\":true}", "failed to parse heartbeat state: missing field `timestampMs` at line 1 column 16"},
      {"", "failed to parse heartbeat state: EOF while parsing a value at line 1 column 0"},
      // One object: the record's array form is not a document.
      {R"( [true,1,"op","r","main","heartbeat",null])",
       "failed to parse heartbeat state: invalid type: sequence, expected struct HeartbeatState at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(f.document(), std::ios::binary | std::ios::trunc) << c.text;
    // Asking twice shows that the failure persists, unlike a stall, which is reported once.
    for (int call = 0; call < 2; ++call) {
      const Reply r = f.call("observability_get_diagnostics_state");
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.text(), c.error);
    }
    EXPECT_EQ(read_text(f.document()), c.text) << "the document is left as it was";
    // A heartbeat succeeds over an unreadable document, which makes it the way to recover. The new
    // document is fresh, so no stall is pending.
    ASSERT_TRUE(f.payload_call("observability_heartbeat", "{}").ok());
    EXPECT_FALSE(f.diagnostics().pendingStall);
  }
}

// A whole number with at most one sign is accepted, surrounding spaces allowed, and raised to at
// least 15,000: both "100" and "-5" give 15,000. Text that is not such a number, or one too large
// for 64 bits, gives the default of 60,000 instead of a clamped value.
TEST(Observability, parses_the_stall_threshold) {
  struct Case {
    std::string text;
    std::int64_t expected;
  };
  const Case cases[] = {{"60000", 60'000},  {" 90000 ", 90'000}, {"+20000", 20'000}, {"100", 15'000},
                        {"-5", 15'000},     {"", 60'000},        {"+", 60'000},      {"1e5", 60'000},
                        {"+-5", 60'000},    {"99999999999999999999", 60'000},
                        {"-+5", 60'000},    {"++20000", 60'000}, {"20000.0", 60'000}, {"2,5", 60'000}};
  for (const Case& c : cases) EXPECT_EQ(parse_stall_threshold(c.text), c.expected) << c.text;
}

TEST(Observability, system_info_names_the_build_target) {
  ObservabilityFixture f;
  Reply first = f.call("observability_get_system_info");
  ASSERT_TRUE(first.ok()) << first.text();
  // The answer must not vary between calls; its exact text is checked only where the build target
  // is known.
  EXPECT_EQ(first.text(), f.call("observability_get_system_info").text());
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(first.text(), "{\"architecture\":\"x86_64\",\"os\":\"linux\"}");
#endif
}

// These are pinned literals, so a change of version or channel has to be made here too. The
// heartbeat stores the same release text.
TEST(Observability, build_identifiers_name_this_release) {
  EXPECT_EQ(platform_identifier(), "desktop");
  EXPECT_EQ(release_identifier(), "brightwake-beta@1.0.37+10ac9fd");
  EXPECT_EQ(release_channel(), "beta");
}

TEST(Observability, reporting_switch_is_reported_and_logged) {
  ObservabilityFixture f;
  for (const bool enabled : {true, false}) {
    Reply r = f.call("observability_set_enabled", json::make_object({{"enabled", enabled}}));
    ASSERT_TRUE(r.ok()) << r.text();
    // The build carries no endpoint, so nothing is configured and no client runs.
    EXPECT_EQ(r.text(), std::string("{\"enabled\":") + (enabled ? "true" : "false") +
                            ",\"sentryActive\":false,\"sentryConfigured\":false}");
    EXPECT_EQ(f.diagnostics().enabled, enabled);
    // The log is read after the diagnostics call, so this also shows that asking for the state
    // adds no line behind the toggle's.
    EXPECT_TRUE(read_text(f.log()).ends_with(std::string("DEBUG enabled=") + (enabled ? "true" : "false") +
                                             " source=frontend_toggle\n"));
  }
}

TEST(Observability, consent_command_answers_the_transition_as_a_string) {
  ObservabilityFixture f;
  Reply r = f.call("diagnostics_consent_command", json::make_object({{"commandJson", R"({"command":"init"})"}}));
  ASSERT_TRUE(r.ok()) << r.text();
  // The transition is JSON carried inside a JSON string, hence the leading quote and the escaped
  // ones.
  EXPECT_TRUE(r.text().starts_with("\"{\\\"contractName\\\":\\\"BrightwakeDiagnosticsConsentTransition"));
  // A null state counts as no state: "init" works without one, "validate" is refused.
  EXPECT_EQ(f.call("diagnostics_consent_command",
                   json::make_object({{"stateJson", json::Value()}, {"commandJson", R"({"command":"validate"})"}}))
                .text(),
            "Diagnostics consent command requires state.");
}

}  // namespace
}  // namespace bw::app

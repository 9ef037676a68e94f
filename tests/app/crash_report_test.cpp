// Crash reports: the endpoint, the envelope, the detail policy, the reliability registry, the event
// filter, the senders and one whole fault sent to a loopback server only with consent.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <stdexcept>

#include "app/lib/startup.h"
#include "app/observability/crash_event.h"
#include "app/observability/crash_event_filter.h"
#include "app/observability/crash_report_client.h"
#include "app/observability/detail_policy.h"
#include "app/observability/native_panic.h"
#include "app/observability/observability_log.h"
#include "app/observability/reliability_registry.h"
#include "app/observability/reporting_switch.h"
#include "app/shell/dispatcher.h"
#include "brightwake/embedded/app_documents.h"
#include "brightwake/foundation/version.h"
#include "brightwake/json/record.h"
#include "data_dir_runtime.h"
#include "loopback_server.h"
#include "test_support.h"

namespace bw::app {
namespace {

using testing::LoopbackServer;
using testing::read_text;
using testing::TempDir;
namespace fs = std::filesystem;

// The accepted endpoints below carry a key of this form, 32 hexadecimal digits. Tests also search
// error texts and logs for it, to show that it does not get out.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// Plain http is accepted here because the host is the loopback address. The last path part, 42,
// turns up in the request path as /api/42/envelope/.
std::string loopback_dsn(std::uint16_t port) {
  return "http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(port) + "/42";
}

// The switch is process-wide: each test that turns it on leaves it off again.
struct ReportingOn {
  // The flag is stored directly and not through `observability_set_enabled_handler`, so no client
  // is started.
  ReportingOn() { reporting_state().enabled.store(true); }
  // The destructor also runs when a failed ASSERT leaves the test early, so the next test still
  // begins with reporting off.
  ~ReportingOn() { reporting_state().enabled.store(false); }
};

// The last body line of a request: the event of its envelope.
CrashEvent envelope_event(const std::string& request) {
  // The first blank line ends the headers, and the 4 added below skips its two line ends.
  const std::size_t body = request.find("\r\n\r\n");
  EXPECT_NE(body, std::string::npos);
  std::string envelope = request.substr(body + 4);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < envelope.size();) {
    const std::size_t end = envelope.find('\n', start);
    // On a last line without a newline `end` is npos. The count is then larger than the text,
    // `substr` stops at its end, and the loop breaks before `start` would wrap.
    lines.push_back(envelope.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A closing newline adds no empty fourth line, because the loop ends once `start` reaches the
  // size.
  EXPECT_EQ(lines.size(), 3u) << envelope;
  return json::read_contract_from_text<CrashEvent>(lines.back()).value();
}

// Builds a record full of what the detail policy has to drop: module, thread, paths, address,
// variables, source lines and registers. Each frame carries its own index as line number, so a
// test can tell which frames were kept. Frame 0 is the outermost.
CrashException panic_record(std::string value, std::size_t frames) {
  CrashException record;
  record.type = "Whatever";
  record.value = std::move(value);
  record.module = "libbrightwake.so";
  record.thread_id = json::Value(7);
  CrashStacktrace trace;
  for (std::size_t k = 0; k < frames; ++k) {
    CrashFrame frame;
    frame.function = "brightwake_core::step" + std::to_string(k);
    frame.lineno = k;
    frame.filename = "/home/ann/src/step.rs";
    frame.abs_path = "/home/ann/src/step.rs";
    frame.instruction_addr = "0x1234";
    frame.vars["secret"] = json::Value("ann");
    frame.pre_context = {"let x = 1;"};
    trace.frames.push_back(std::move(frame));
  }
  trace.registers["rip"] = "0x1";
  record.stacktrace = std::move(trace);
  return record;
}

TEST(CrashReportDsn, parses_the_endpoint_and_refuses_malformed_ones_without_echoing_the_key) {
  const std::string key(kKey);
  struct Case {
    std::string dsn;
    std::string endpoint;  // empty: refused
  };
  // The accepted rows show that port 443 is left out for https, that 8443 is kept, and that plain
  // http is allowed only for the loopback hosts. The refused rows each break one part: the scheme,
  // a missing or short key, a secret beside the key, the project number, a query, the host, or a
  // port of 0 or above 65535.
  const Case cases[] = {
      {"https://" + key + "@o1.ingest.example.com/42", "https://o1.ingest.example.com/api/42/envelope/"},
      {"https://" + key + "@example.com:443/7", "https://example.com/api/7/envelope/"},
      {"https://" + key + "@example.com:8443/7", "https://example.com:8443/api/7/envelope/"},
      {"http://" + key + "@127.0.0.1:9000/5", "http://127.0.0.1:9000/api/5/envelope/"},
      {"http://" + key + "@localhost/5", "http://localhost/api/5/envelope/"},
      {"http://" + key + "@example.com/5", ""},
      {"ftp://" + key + "@example.com/5", ""},
      {"https://example.com/42", ""},
      {"https://abc@example.com/42", ""},
      {"https://" + key + ":secret@example.com/42", ""},
      {"https://" + key + "@example.com/abc", ""},
      {"https://" + key + "@example.com/", ""},
      {"https://" + key + "@example.com", ""},
      {"https://" + key + "@example.com/42?x=1", ""},
      {"https://" + key + "@exa mple.com/42", ""},
      {"https://" + key + "@example.com\n/42", ""},
      {"https://" + key + "@example.com:0/42", ""},
      {"https://" + key + "@example.com:99999/42", ""},
      {"https://" + key + "@/42", ""},
      {"https://" + key + "@ex/ample.com/42", ""},
      {"not a dsn", ""},
  };
  for (const Case& c : cases) {
    auto transport = configure_crash_report_dsn(CrashReportOptions{c.dsn, "", "", {}, 1.0});
    if (c.endpoint.empty()) {
      ASSERT_FALSE(transport.ok()) << c.dsn;
      EXPECT_TRUE(transport.error().starts_with("crash report endpoint does not parse: ")) << transport.error();
      // Most refused texts contain the key, and the error ends up in the log when reporting is
      // switched on, so the message must not repeat its input.
      EXPECT_EQ(transport.error().find(key), std::string::npos);
      continue;
    }
    ASSERT_TRUE(transport.ok()) << c.dsn << ": " << transport.error();
    EXPECT_EQ(transport->endpoint, c.endpoint);
    EXPECT_EQ(transport->authentication,
              "Sentry sentry_version=7, sentry_client=brightwake/" + std::string(kVersion) + ", sentry_key=" + key);
  }
}

TEST(CrashEnvelope, holds_a_header_an_item_header_with_the_length_and_the_event) {
  CrashEvent event = new_crash_event();
  // The last letter takes two bytes in UTF-8. A length counted in characters would be one too
  // small, and the item header check below would fail.
  event.message = "café";
  EXPECT_EQ(event.event_id.size(), 32u);
  // The id is written in lower case and without hyphens.
  EXPECT_EQ(event.event_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string envelope = serialize_crash_envelope(event);
  std::vector<std::string> lines;
  // Only lines closed by a newline are collected, so finding three also proves that the event line
  // ends with one.
  for (std::size_t start = 0, end; (end = envelope.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(envelope.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"event_id\":\"" + event.event_id + "\"}");
  // The length covers the bytes of the event alone, without its closing newline.
  EXPECT_EQ(lines[1], "{\"type\":\"event\",\"length\":" + std::to_string(lines[2].size()) + "}");
  auto back = json::read_contract_from_text<CrashEvent>(lines[2]);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->event_id, event.event_id);
  EXPECT_EQ(back->message, event.message);
  EXPECT_EQ(back->timestamp, event.timestamp);
}

TEST(DiagnosticDetail, keeps_only_listed_words) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Text is split at white space, including the Unicode spaces of the last row. A word is lowered
  // and loses punctuation at its edges, so "(failed)" and "FAILED!" both become "failed".
  // Punctuation inside a word stays, so "fail-ed" and "failed:parse" match no listed word and are
  // redacted whole. A word of punctuation only, "...", is redacted too and not dropped.
  const Case cases[] = {
      {"Error: failed to open file C:\\Users\\x\\log.csv", "error failed to open file redacted"},
      {"Failed to read saved log: checksum mismatch.", "failed to read redacted log checksum mismatch"},
      {"(failed) FAILED! fail-ed ... parse_error na\xc3\xafve", "failed failed redacted redacted redacted redacted"},
      {"failed:parse 42 /home/ann user@host", "redacted redacted redacted redacted"},
      {"", ""},
      {" \t\r\n ", ""},
      {"failed\tto\nopen\xc2\xa0" "file\xe3\x80\x80" "error\xe2\x80\xa8" "redacted", "failed to open file error redacted"},
  };
  for (const Case& c : cases) {
    CrashException record;
    record.value = c.text;
    EXPECT_EQ(sanitize_diagnostic_detail(record).value, c.expected) << c.text;
  }
  std::string many;
  for (int k = 0; k < 100; ++k) many += "error ";
  // All 100 words are listed ones, so only the cap can shorten the result.
  EXPECT_EQ(split_diagnostic_words(many, diagnostic_words()).size(), kMaxSummaryTokens);
  // A record without a value stays without one, while the empty text above stays an empty text.
  EXPECT_FALSE(sanitize_diagnostic_detail(CrashException{}).value.has_value());
}

TEST(DiagnosticDetail, keeps_the_innermost_frames_with_own_function_names_only) {
  // 65 frames are one more than the policy keeps. Frame 0 goes and frames 1 to 64 stay, so the
  // first line number below is 1.
  const CrashException reduced = sanitize_diagnostic_detail(panic_record("index out of range", 65));
  EXPECT_EQ(reduced.type, kNativePanicExceptionType);
  EXPECT_EQ(reduced.value, "index out of range");
  EXPECT_FALSE(reduced.module || reduced.thread_id || reduced.mechanism || reduced.raw_stacktrace);
  ASSERT_TRUE(reduced.stacktrace);
  ASSERT_EQ(reduced.stacktrace->frames.size(), 64u);
  EXPECT_EQ(reduced.stacktrace->frames.front().lineno, 1u) << "the outermost frame is dropped";
  EXPECT_TRUE(reduced.stacktrace->registers.empty());
  // The whole frame is compared with one that holds only a function and a line, so any other
  // member left behind fails the test.
  CrashFrame expected;
  expected.function = "brightwake_core::step1";
  expected.lineno = 1;
  EXPECT_EQ(reduced.stacktrace->frames.front(), expected);
  // After one pass the text, the type and the 64 frames already satisfy the policy, so a second
  // pass finds nothing to cut.
  EXPECT_EQ(sanitize_diagnostic_detail(reduced), reduced) << "reducing twice changes nothing";
  EXPECT_EQ(sanitize_diagnostic_detail(panic_record("x", 64)).stacktrace->frames.size(), 64u);
  EXPECT_TRUE(sanitize_diagnostic_detail(panic_record("x", 0)).stacktrace->frames.empty());

  // The prefix "brightwake_" has 11 characters. With 501 more the name is 512 long and kept; with
  // 502 it is 513 long and dropped. Colons and braces may occur in a name, quotes and slashes may
  // not, and names without the prefix are dropped.
  const std::pair<std::string, bool> functions[] = {
      {"brightwake_core::store::apply", true},
      {"brightwake_core::run::{{closure}}", true},
      {"brightwake_" + std::string(501, 'x'), true},
      {"brightwake_" + std::string(502, 'x'), false},
      {"std::vector<int>::at", false},
      {"brightwake_core::it's", false},
      {"brightwake_core::\"q\"", false},
      {"brightwake_a/b", false},
  };
  for (const auto& [function, kept] : functions) {
    CrashFrame frame;
    frame.function = function;
    // A refused name costs the frame only its function; the frame itself is still returned.
    EXPECT_EQ(sanitize_stack_frame(frame).function.has_value(), kept) << function;
  }
}

TEST(ReliabilityRegistry, admits_exactly_the_pairs_of_its_rules) {
  const ReliabilityRegistry& registry = load_reliability_registry();
  // Both calls give the same object, so the registry is shared and callers may keep the reference.
  EXPECT_EQ(&registry, &load_reliability_registry());
  int allowed = 0;
  // Every listed event is tried with every listed code, each admitted pair adding 1. The exact
  // total catches a rule that admits too much as well as one that admits too little.
  for (const std::string& event : registry.eventNames) {
    for (const std::string& code : registry.errorCodes) allowed += reliability_event_allowed(event, code);
  }
  EXPECT_EQ(allowed, 13);
  EXPECT_TRUE(reliability_event_allowed("app_crashed", "NATIVE_PANIC"));
  EXPECT_TRUE(reliability_event_allowed("operation_recovered", "OPERATION_RECOVERED"));
  // Both halves must match exactly. A listed code under the wrong event, another letter case, a
  // leading space and an empty half are all refused.
  for (const auto& [event, code] : std::vector<std::pair<std::string, std::string>>{
           {"app_crashed", "IMPORT_RUNTIME_FAILED"},
           {"app_crashed", "native_panic"},
           {" app_crashed", "NATIVE_PANIC"},
           {"observability_test_error", "OPERATION_RECOVERED"},
           {"app_exploded", "NATIVE_PANIC"},
           {"", "NATIVE_PANIC"},
           {"app_crashed", ""},
       }) {
    EXPECT_FALSE(reliability_event_allowed(event, code)) << event << " " << code;
  }
}

TEST(ReliabilityRegistry, reads_its_record_strictly_and_refuses_all_under_another_contract) {
  const std::string text(embedded::remote_reliability_registry_v1_json());
  // Changes the first occurrence in a copy of the record. The check names a text that is no longer
  // there, before `replace` throws for a position past the end.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string changed = text;
    const std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return changed.replace(at, from.size(), to);
  };
  // These records still read without error. The contract name and the versions are compared when a
  // pair is asked for, and one difference, even a trailing space, refuses a pair that is otherwise
  // allowed.
  for (const std::string& changed : {
           with("\"eventContractName\": \"BrightwakeRemoteReliabilityEvent\"",
                "\"eventContractName\": \"BrightwakeRemoteReliabilityEvent \""),
           with("\"eventContractVersion\": 1", "\"eventContractVersion\": 2"),
           with("\"redactionVersion\": 1", "\"redactionVersion\": 0"),
       }) {
    auto registry = read_reliability_registry(changed);
    ASSERT_TRUE(registry.ok()) << registry.error();
    EXPECT_FALSE(reliability_event_allowed(*registry, "app_crashed", "NATIVE_PANIC"));
  }
  // A listed event without a rule is refused for every code.
  auto ruleless = read_reliability_registry(with("\"app_crashed\": {", "\"app_crashed_old\": {"));
  ASSERT_TRUE(ruleless.ok()) << ruleless.error();
  EXPECT_FALSE(reliability_event_allowed(*ruleless, "app_crashed", "NATIVE_PANIC"));
  // Members the record does not hold play no part.
  auto other = read_reliability_registry(with("\"maxStackFrames\": 20", "\"maxStackFrames\": \"many\""));
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_TRUE(reliability_event_allowed(*other, "app_crashed", "NATIVE_PANIC"));

  // Unlike the changed contracts above, these texts do not read at all: a character after the end,
  // a negative version, a member given twice, and a required member under another name.
  EXPECT_FALSE(read_reliability_registry(text + "x").ok());
  EXPECT_FALSE(read_reliability_registry(with("\"eventContractVersion\": 1", "\"eventContractVersion\": -1")).ok());
  EXPECT_FALSE(
      read_reliability_registry(with("\"redactionVersion\": 1,", "\"redactionVersion\": 1, \"redactionVersion\": 1,"))
          .ok());
  EXPECT_FALSE(read_reliability_registry(with("\"countBuckets\":", "\"countBucketz\":")).ok());
}

TEST(CrashEventFilter, passes_only_events_inside_the_registry_and_rebuilds_them) {
  // The event starts out complete and then gains what must not pass: a second exception, an
  // unlisted tag, user data, breadcrumbs, extra data and a host name.
  CrashEvent panic = native_panic_event(sanitize_diagnostic_detail(panic_record("index out of range", 3)));
  panic.exception->values.push_back(panic_record("second", 1));
  panic.tags["custom"] = "kept?";
  panic.user = json::make_object({{"id", "ann"}});
  panic.breadcrumbs = json::Value(json::Array{json::Value("open /home/ann")});
  panic.extra = json::make_object({{"path", "/home/ann"}});
  panic.server_name = "ann-laptop";

  {
    // Reporting off: even a complete event is discarded.
    EXPECT_FALSE(filter_crash_report_event(panic).has_value());
  }
  ReportingOn on;
  const auto out = filter_crash_report_event(panic);
  ASSERT_TRUE(out.has_value());
  // The id and the time are carried over, so the event that goes out can still be matched to the
  // one that came in.
  EXPECT_EQ(out->event_id, panic.event_id);
  EXPECT_EQ(out->level, "fatal");
  EXPECT_EQ(out->timestamp, panic.timestamp);
  EXPECT_EQ(out->message, "app_crashed");
  EXPECT_EQ(out->fingerprint, (std::vector<std::string>{"app_crashed", "NATIVE_PANIC"}));
  EXPECT_EQ(out->platform, "native");
  EXPECT_EQ(out->release, release_identifier());
  EXPECT_EQ(out->dist, "desktop");
  EXPECT_EQ(out->environment, "beta");
  // The count is exact, so a tag added to or taken from the event has to change it.
  EXPECT_EQ(out->tags.size(), 13u);
  EXPECT_FALSE(out->tags.contains("custom"));
  EXPECT_FALSE(out->user || out->breadcrumbs || out->extra || out->server_name);
  ASSERT_TRUE(out->exception);
  // Of the two exceptions only the first is kept.
  ASSERT_EQ(out->exception->values.size(), 1u);
  EXPECT_EQ(out->exception->values[0].value, "index out of range");

  // Each call starts from a fresh copy of the full event, so the changes do not add up. An empty
  // value removes the tag, which means this helper cannot set a tag to empty text.
  const auto changed = [&](std::initializer_list<std::pair<std::string, std::string>> tags) {
    CrashEvent event = panic;
    for (const auto& [name, value] : tags) {
      if (value.empty()) {
        event.tags.erase(name);
      } else {
        event.tags[name] = value;
      }
    }
    return filter_crash_report_event(std::move(event));
  };
  EXPECT_FALSE(changed({{"bw_event", ""}}));
  EXPECT_FALSE(changed({{"bw_error_code", ""}}));
  EXPECT_FALSE(changed({{"bw_contract", "BrightwakeRemoteReliabilityEvent/v2"}}));
  // The version is compared as text: "01" and " 1" would both read as the number 1 and are still
  // refused.
  EXPECT_FALSE(changed({{"bw_redaction_version", "01"}}));
  EXPECT_FALSE(changed({{"bw_redaction_version", " 1"}}));
  // The outcome has to fit the event. "failed" is refused here under app_crashed and accepted
  // below under operation_failed.
  EXPECT_FALSE(changed({{"bw_outcome", "failed"}}));
  EXPECT_FALSE(changed({{"bw_crash_kind", "none"}}));
  EXPECT_FALSE(changed({{"bw_count_bucket", "many"}}));
  EXPECT_FALSE(changed({{"bw_arch", "X86_64"}}));
  EXPECT_FALSE(changed({{"bw_event", "app_exploded"}}));
  EXPECT_FALSE(changed({{"bw_stage", ""}}));
  // The four tags depend on one another, so they are changed together to reach another admitted
  // event.
  const auto failed = changed({{"bw_event", "operation_failed"},
                               {"bw_error_code", "IMPORT_RUNTIME_FAILED"},
                               {"bw_outcome", "failed"},
                               {"bw_crash_kind", "operation_failure"}});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "operation_failed");
  EXPECT_FALSE(failed->exception) << "only a native panic keeps its exception";
}

TEST(CrashReportSenders, check_the_switch_and_generation_and_keep_to_the_budget) {
  ReportingOn on;
  const CrashEvent event = new_crash_event();
  const std::string auth = "Sentry sentry_key=" + std::string(kKey);
  {
    LoopbackServer server;
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/42/envelope/";
    const std::uint64_t generation = reporting_state().generation.load();
    // Each guard is tried alone: first a wrong generation with the switch on, then the right
    // generation with the switch off.
    send_crash_report_envelope(event, generation + 1, endpoint, auth);
    reporting_state().enabled.store(false);
    send_crash_report_envelope(event, generation, endpoint, auth);
    reporting_state().enabled.store(true);
    EXPECT_TRUE(server.requests().empty()) << "a toggled or switched-off envelope is held back";
    // With both conditions met the same envelope goes out, so the single request found below
    // belongs to this call.
    send_crash_report_envelope(event, generation, endpoint, auth);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("POST /api/42/envelope/ HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("\r\nX-Sentry-Auth: " + auth + "\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("\r\nContent-Type: application/x-sentry-envelope\r\n"), std::string::npos);
    EXPECT_EQ(envelope_event(requests[0]).event_id, event.event_id);
  }
  {
    // A server that never answers: every sender still ends, and every envelope has a sender of its
    // own, however many are posting at once.
    LoopbackServer server(LoopbackServer::Mode::hang);
    const CrashReportTransport transport{auth, "http://127.0.0.1:" + std::to_string(server.port()) + "/api/1/envelope/"};
    constexpr std::size_t kEnvelopes = 7;
    for (std::size_t k = 0; k < kEnvelopes; ++k) spawn_envelope_sender(transport, event);
    // No sender gets an answer, so each has to give up by itself. Seven posts one after another
    // could take seven budgets, while the limit is three, so the flush succeeds only if they run
    // side by side.
    EXPECT_TRUE(flush_crash_report_senders(3 * kCrashReportBudget));
    EXPECT_EQ(server.requests().size(), kEnvelopes);
  }
}

// libcurl is looked up by the first sender, not linked; when it cannot be used the reason names the file.
TEST(CrashReportSenders, load_libcurl_when_first_needed_and_say_why_it_cannot_be_used) {
  EXPECT_TRUE(open_curl_library(kCurlLibraryFile).ok());
  // The first file cannot be opened at all. The second opens but has no curl functions, which
  // exercises the symbol lookup after a successful load.
  const struct {
    std::string file;
    std::string reason;
  } unusable[] = {
      {"libbrightwake-no-such-curl.so.4", "libbrightwake-no-such-curl.so.4 did not load"},
      {"libc.so.6", "libc.so.6 has no curl_global_init"},
  };
  for (const auto& c : unusable) {
    auto library = open_curl_library(c.file);
    ASSERT_FALSE(library.ok()) << c.file;
    EXPECT_TRUE(library.error().starts_with("crash reports cannot be sent: ")) << library.error();
    EXPECT_NE(library.error().find(c.reason), std::string::npos) << library.error();
  }
}

TEST(NativePanicReport, writes_one_whole_log_line_per_panic_from_any_thread) {
  testing::DataDirRuntime f;
  // The second panic has no message, so its log line must end right after the place.
  const NativePanic panics[] = {
      {"index out of range at /home/ann/x.rs", "src/store.rs:10:5"},
      {std::nullopt, "src/store.rs:11:5"},
  };
  // Both threads write to the same log file, and a line written in pieces could be mixed with the
  // other. Both are joined before the file is read.
  std::thread first([&] { report_native_panic(f.rt->app, panics[0]); });
  std::thread second([&] { report_native_panic(f.rt->app, panics[1]); });
  first.join();
  second.join();
  std::istringstream lines(read_text(f.data() / kObservabilityDirName / kObservabilityLogFileName));
  std::vector<std::string> written;
  // What stands before the first space is cut off, so the comparison does not depend on that
  // leading field.
  for (std::string line; std::getline(lines, line);) written.push_back(line.substr(line.find(' ')));
  // Either thread may write first, so the lines are sorted before they are compared.
  std::sort(written.begin(), written.end());
  // The source place and the path inside the message are both replaced by "[path]".
  EXPECT_EQ(written, (std::vector<std::string>{
                         " ERROR native_panic panicked at [path]",
                         " ERROR native_panic panicked at [path] index out of range at [path]",
                     }));
}

TEST(FatalSignal, leaves_a_marker_read_once_only_while_reporting_is_on) {
  TempDir dir;
  const fs::path marker = dir.path() / "marker";
  for (const bool consent : {false, true}) {
    SCOPED_TRACE(consent ? "reporting on" : "reporting off");
    // The signal ends the process that raises it, so a child takes it and the parent stays to read
    // the marker.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A core limit of zero keeps the deliberate abort from leaving a core file behind.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      // This changes the child's copy of the switch only; in the parent it stays as it was and
      // needs no reset.
      reporting_state().enabled.store(consent);
      install_fatal_signal_marker(marker);
      // SIGABRT: the sanitizers leave its handling to the program.
      raise(SIGABRT);
      // Reached only if the signal did not end the child. `_exit` then leaves without running the
      // test program's own shutdown a second time, and the check for a signal below fails.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Writing the marker must not swallow the signal: the parent still has to see a death by
    // SIGABRT.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process";
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    // The marker gives back the signal number. Without consent there is none, although the handler
    // was installed.
    EXPECT_EQ(take_fatal_signal_marker(marker), consent ? std::optional<int>(SIGABRT) : std::nullopt);
    EXPECT_FALSE(fs::exists(marker));
    // The first read removed the file, so one crash cannot be reported twice.
    EXPECT_EQ(take_fatal_signal_marker(marker), std::nullopt);
  }
  // A marker that does not parse is removed as well, so it does not come back at the next start.
  dir.write("marker", "garbage");
  EXPECT_EQ(take_fatal_signal_marker(marker), std::nullopt);
  EXPECT_FALSE(fs::exists(marker));
}

// The whole path once per process, as the client is started at most once: a fault in a command
// without consent sends nothing; with consent exactly one envelope that passes the detail policy.
TEST(CrashReporting, a_fault_in_a_command_reaches_the_loopback_server_only_with_consent) {
  // Declared first and therefore destroyed last, so the server outlives both runtimes.
  LoopbackServer server;
  TempDir dir;
  // Set before either runtime is built, so the log and the marker land in the temporary directory.
  testing::ScopedEnv data_dir("BRIGHTWAKE_DATA_DIR", (dir.path() / "data").string());
  const fs::path log_file = dir.path() / "data" / kObservabilityDirName / kObservabilityLogFileName;
  {
    // An endpoint that does not parse starts no client and says why, without the key.
    AppContext bad = generated_context();
    // Only the project part is wrong. The key is well formed, so the log search below would find
    // it if the error repeated the endpoint.
    bad.settings.crash_report_endpoint = "https://" + std::string(kKey) + "@example.com/not-a-number";
    Runtime rt(std::move(bad));
    // Switching on succeeds although no client can start: the reply says enabled and configured,
    // but not active.
    auto on = observability_set_enabled_handler(rt.app, true);
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_TRUE(on->enabled && on->sentryConfigured);
    EXPECT_FALSE(on->sentryActive);
    // No client is bound, so the one start a process allows is still free for the good endpoint
    // below.
    EXPECT_EQ(bound_crash_report_client(), nullptr);
    // The switch is process-wide, so it is turned off again; the next part has to begin without
    // consent.
    ASSERT_TRUE(observability_set_enabled_handler(rt.app, false).ok());
    const std::string log = read_text(log_file);
    EXPECT_NE(log.find("sentry_init ok=0 crash report endpoint does not parse: "), std::string::npos) << log;
    EXPECT_EQ(log.find(kKey), std::string::npos);
  }
  AppContext context = generated_context();
  // White space around the endpoint has to be trimmed before parsing, since a line end inside an
  // endpoint is refused.
  context.settings.crash_report_endpoint = "  " + loopback_dsn(server.port()) + "\n";
  Runtime rt(std::move(context));
  register_managed_state(rt.app);
  init_crash_reporting(rt.app);

  CommandTable table;
  // The message holds a path, a file name and a user name, which the checks for leaks look for
  // later.
  table.add("observability_heartbeat", [](App&, const CommandCall&) -> Reply {
    throw std::runtime_error("Failed to open file /home/ann/race.csv for user ann");
  });
  // The exception must come back as a failed reply and not leave the dispatcher. The flush lets a
  // sender that was started finish, so the request counts after each fault are settled.
  const auto fault = [&] {
    std::optional<Reply> reply;
    EXPECT_TRUE(invoke_dispatcher(table, rt.app, make_call("observability_heartbeat"),
                                  [&](Reply r) { reply = std::move(r); }));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok());
    flush_crash_report_senders(kCrashReportBudget);
  };

  fault();
  EXPECT_TRUE(server.requests().empty()) << "no consent, nothing sent";

  // A fatal signal of an earlier run left its marker: sent once the client starts.
  const fs::path folder = dir.path() / "data" / kObservabilityDirName;
  // The stream is a temporary that closes at the end of this statement, so the marker is complete
  // before the client looks for it.
  std::ofstream(folder / kNativeCrashMarkerFileName) << "signal 11\n";
  auto on = observability_set_enabled_handler(rt.app, true);
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_TRUE(on->enabled && on->sentryActive && on->sentryConfigured);
  ASSERT_TRUE(observability_set_enabled_handler(rt.app, true).ok()) << "a second switch-on keeps the same client";
  flush_crash_report_senders(kCrashReportBudget);
  // One request after two switch-ons: the marker was sent once and not again.
  ASSERT_EQ(server.requests().size(), 1u);
  const CrashEvent previous = envelope_event(server.requests()[0]);
  // The 11 is not a listed word either, so the signal number does not reach the server.
  EXPECT_EQ(previous.exception->values.at(0).value, "fatal redacted redacted") << "signal is not a listed word";
  EXPECT_FALSE(fs::exists(folder / kNativeCrashMarkerFileName));

  fault();
  const auto requests = server.requests();
  // The first request came from the marker and the second from this fault, which is why index 1 is
  // examined.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].starts_with("POST /api/42/envelope/ HTTP/1.1\r\n"));
  // The search covers the whole request, headers included, and not just the exception text.
  for (std::string_view leak : {"/home", "ann", "race.csv"}) {
    EXPECT_EQ(requests[1].find(leak), std::string::npos) << leak;
  }
  const CrashEvent sent = envelope_event(requests[1]);
  EXPECT_EQ(sent.message, "app_crashed");
  EXPECT_EQ(sent.level, "fatal");
  EXPECT_EQ(sent.tags.at("bw_crash_kind"), kNativePanicCrashKind);
  ASSERT_TRUE(sent.exception);
  ASSERT_EQ(sent.exception->values.size(), 1u);
  const CrashException& exception = sent.exception->values[0];
  EXPECT_EQ(exception.type, kNativePanicExceptionType);
  // The message is cut word by word: the path becomes one "redacted", and "user" and "ann" become
  // the two at the end, while "for" is listed and stays.
  EXPECT_EQ(exception.value, "failed to open file redacted for redacted redacted");
  ASSERT_TRUE(exception.stacktrace);
  EXPECT_FALSE(exception.stacktrace->frames.empty());
  EXPECT_LE(exception.stacktrace->frames.size(), kMaxReportedFrames);
  // The frames here come from a real stack and not from a prepared record, and they too must be
  // free of paths and addresses.
  for (const CrashFrame& frame : exception.stacktrace->frames) {
    EXPECT_FALSE(frame.module || frame.filename || frame.abs_path || frame.instruction_addr);
  }

  auto off = observability_set_enabled_handler(rt.app, false);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->enabled || off->sentryActive);
  fault();
  // The fault is still answered with an error; only the sending has stopped.
  EXPECT_EQ(server.requests().size(), 2u) << "consent withdrawn, nothing more sent";

  const std::string log = read_text(log_file);
  // Both runtimes write to this log. The first left a line with ok=0, so the line with ok=1
  // belongs to the second, and a search from one character further on must find no other.
  const std::size_t started = log.find(" DEBUG sentry_init ok=1\n");
  EXPECT_NE(started, std::string::npos) << log;
  EXPECT_EQ(log.find(" DEBUG sentry_init ok=1\n", started + 1), std::string::npos) << "started once";
  // The local log keeps more than the envelope does: the command name and the wording of the
  // message stay, and the path is masked.
  EXPECT_NE(log.find(" ERROR native_panic panicked at command observability_heartbeat: Failed to open file [path]"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(kKey), std::string::npos);
  // Called while the runtime still exists, because the hook is released through its app.
  release_native_panic_hook(rt.app);
}

}  // namespace
}  // namespace bw::app

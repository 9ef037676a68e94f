// Incoming files: launch arguments, numbered batches, acknowledgement and range reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "app/incoming_files/incoming_files.h"
#include "app/lib/startup.h"
#include "test_support.h"

namespace bw::app {
namespace {

using testing::TempDir;

// The listener registered in the constructor captures this, so a Fixture must stay at the address
// where it was built for as long as its runtime can emit events.
struct Fixture {
  Fixture() {
    auto made = make_runtime();
    EXPECT_TRUE(made.ok());
    rt = std::move(made).value();
    rt->app.listen("main", [this](const Event& e) {
      // Counts only events whose payload is "null": the event merely says that something arrived,
      // and the batches have to be fetched by a command.
      if (e.name == "bw:incoming-logs" && e.payload_json == "null") ++events;
    });
  }
  IncomingFiles& files() { return *rt->app.state<IncomingFiles>(); }
  // An error becomes the plain word "failed", so a comparison with the expected JSON shows a
  // readable mismatch.
  std::string batches() { return incoming_log_batches(files()).value_or("failed"); }
  Reply read(const std::string& token, std::uint64_t start, std::uint64_t end) {
    return rt->shell.call(make_call("read_incoming_log",
                                    json::make_object({{"token", token}, {"start", start}, {"end", end}})));
  }

  // A private data folder: the setup step notes an unreadable working directory there.
  TempDir data;
  // Members are initialised in the order they are declared and before the constructor body, so the
  // variable is in place when make_runtime runs. It needs the folder declared above it, and both
  // outlive the runtime below.
  testing::ScopedEnv data_dir{"BRIGHTWAKE_DATA_DIR", data.path().string()};
  std::unique_ptr<Runtime> rt;
  int events = 0;
};

// A fixed modification time, so the page's form can be compared whole.
void set_mtime(const std::filesystem::path& file, time_t seconds, long nanoseconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // value.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(IncomingFiles, parses_launch_arguments) {
  const std::filesystem::path cwd = "/home/sailor/logs";
  struct Case {
    std::string argument;
    bool with_cwd;
    std::optional<std::filesystem::path> expected;
  };
  // Plain paths are only joined to the working directory, so "../b" stays in the result, while
  // file URLs have their dot segments resolved. A broken escape such as "%2" is kept as written,
  // but an encoded zero byte refuses the argument.
  const Case cases[] = {
      {"race.gpx", true, cwd / "race.gpx"},
      {"../b/race.gpx", true, cwd / "../b/race.gpx"},
      {"/abs/race.gpx", true, "/abs/race.gpx"},
      {"", true, cwd / ""},
      {"-psn_0_1234", true, std::nullopt},
      {"--verbose", true, std::nullopt},
      {"https://example.com/race.gpx", true, std::nullopt},
      {"bw://open?x=1", true, std::nullopt},
      {"file:///tmp/my%20race.gpx", true, "/tmp/my race.gpx"},
      {"file://localhost/tmp/race.gpx", true, "/tmp/race.gpx"},
      {"file:/tmp/race.gpx", true, "/tmp/race.gpx"},
      {"file://server/share/race.gpx", true, std::nullopt},
      {"file:race.gpx", true, "/race.gpx"},
      {"file:", true, "/"},
      {"file:/tmp/a%2", true, "/tmp/a%2"},
      {"file:/tmp/a%00b", true, std::nullopt},
      // As URL parsing reads them: the host without letter case, "\\" as "/", dot segments
      // (also percent-encoded) resolved before the escapes are decoded.
      {"file://LocalHost/tmp/race.gpx", true, "/tmp/race.gpx"},
      {"file://%6Cocalhost/tmp/race.gpx", true, "/tmp/race.gpx"},
      {"file:\\\\\\tmp\\race.gpx", true, "/tmp/race.gpx"},
      {"file:///tmp/missing/../race.gpx", true, "/tmp/race.gpx"},
      {"file:///tmp/./a/%2E%2e/race.gpx", true, "/tmp/race.gpx"},
      {"file:///a/b/%2e./race.gpx", true, "/a/race.gpx"},
      {"file:///a/b/.%2E/race.gpx", true, "/a/race.gpx"},
      {"file:///a/%2e/race.gpx", true, "/a/race.gpx"},
      {"file:///../race.gpx", true, "/race.gpx"},
      {"file:///tmp/a/..", true, "/tmp/"},
      {"file:///tmp/a%2F..%2Frace.gpx", true, "/tmp/a/../race.gpx"},
      // Without a readable working directory only absolute paths and file URLs are kept.
      {"race.gpx", false, std::nullopt},
      {"/abs/race.gpx", false, "/abs/race.gpx"},
      {"file:///tmp/race.gpx", false, "/tmp/race.gpx"},
  };
  for (const Case& c : cases) {
    const auto got = parse_launch_argument(c.argument, c.with_cwd ? std::optional(cwd) : std::nullopt);
    EXPECT_EQ(got, c.expected) << '"' << c.argument << '"';
  }
}

TEST(IncomingFiles, publishes_numbered_batches_of_regular_files_once) {
  TempDir dir;
  Fixture f;
  const auto a = dir.write("a.gpx", "0123456789");
  const auto b = dir.write("b.fit", "xy");
  std::filesystem::create_directory(dir.path() / "folder");
  // The nanoseconds are chosen to tell cutting from rounding: 123,999,999 ns must be listed as 123
  // ms, giving 1700000000123.
  set_mtime(a, 1'700'000'000, 123'999'999);
  set_mtime(b, 1'600'000'000, 0);

  // Of these arguments only two files remain. The first entry is the program name; the option, the
  // folder, the missing file, the empty text (the folder itself) and the web address are dropped,
  // and "./a.gpx" is the same file as "a.gpx".
  accept_incoming_arguments(f.rt->app,
                            {"brightwake", "a.gpx", "--flag", "folder", "missing.gpx", "", b.string(), "./a.gpx",
                             "https://example.com/a.gpx"},
                            dir.path());
  // One event for the whole batch, not one for each file.
  EXPECT_EQ(f.events, 1);
  // A token is the batch id, a colon and the file's index in that batch. The files keep the order
  // of the arguments.
  EXPECT_EQ(f.batches(),
            R"([{"id":"0","files":[{"token":"0:0","name":"a.gpx","size":10,"lastModified":1700000000123},)"
            R"({"token":"0:1","name":"b.fit","size":2,"lastModified":1600000000000}]}])");

  // Already pending: no new batch, no event, but the window still comes to the front.
  const auto focus_before = f.rt->app.focus_requests();
  accept_second_instance(f.rt->app, {"brightwake", "a.gpx"}, dir.path().string());
  EXPECT_EQ(f.events, 1);
  EXPECT_GT(f.rt->app.focus_requests(), focus_before);

  dir.write("c.gpx", "c");
  // b.fit is still pending from batch 0, so the new batch holds c.gpx alone, and its index starts
  // again at 0.
  accept_second_instance(f.rt->app, {"brightwake", "b.fit", "c.gpx"}, dir.path().string());
  EXPECT_EQ(f.events, 2);
  const std::string listed = f.batches();
  // Only the start of the entry is compared, because the modification time of c.gpx was not fixed.
  EXPECT_NE(listed.find(R"({"id":"1","files":[{"token":"1:0","name":"c.gpx","size":1,)"), std::string::npos)
      << listed;
  EXPECT_EQ(f.batches(), listed);  // listing leaves the batches pending
}

TEST(IncomingFiles, options_only_publish_nothing_and_still_focus) {
  Fixture f;
  accept_incoming_arguments(f.rt->app, {"brightwake", "-a", "--b"}, std::nullopt);
  EXPECT_EQ(f.events, 0);
  // Focus is requested even though no batch was made: starting the program counts as asking for
  // the window.
  EXPECT_EQ(f.rt->app.focus_requests(), 1u);
  EXPECT_EQ(f.batches(), "[]");
}

// An unreadable working directory is the setup step's error: nothing is handed over, not even an
// absolute path, and the window is not brought forward.
TEST(IncomingFiles, setup_fails_and_hands_nothing_over_when_the_working_directory_is_unreadable) {
  TempDir dir;
  Fixture f;
  const auto a = dir.write("a.gpx", "a");
  // The absolute path matters here: parse_launch_argument would keep it without a working
  // directory, so an empty list shows that setup stops before looking at the arguments.
  const Status failed = setup_application(f.rt->app, {"brightwake", "relative.gpx", a.string()},
                                          Result<std::filesystem::path>(fail("No such file or directory")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory");
  EXPECT_EQ(f.events, 0);
  EXPECT_EQ(f.rt->app.focus_requests(), 0u);
  EXPECT_EQ(f.batches(), "[]");

  // Runs on the same app as the failed attempt, which shows that the failure left nothing behind
  // that blocks a later setup.
  EXPECT_TRUE(setup_application(f.rt->app, {"brightwake", "a.gpx"}, dir.path()).ok());
  EXPECT_EQ(f.events, 1);
  EXPECT_GT(f.rt->app.focus_requests(), 0u);
  EXPECT_NE(f.batches().find("\"name\":\"a.gpx\""), std::string::npos);
}

TEST(IncomingFiles, acknowledged_batches_are_gone_and_their_tokens_expired) {
  TempDir dir;
  Fixture f;
  dir.write("a.gpx", "abc");
  dir.write("b.gpx", "def");
  accept_incoming_arguments(f.rt->app, {"brightwake", "a.gpx"}, dir.path());
  accept_incoming_arguments(f.rt->app, {"brightwake", "b.gpx"}, dir.path());
  const auto ack = [&](const std::string& id) {
    return f.rt->shell.call(make_call("acknowledge_incoming_logs", json::make_object({{"id", id}})));
  };
  // An unknown id is answered like a known one, with "null", and the next check shows that it
  // removed nothing.
  EXPECT_EQ(ack("7").text(), "null");
  EXPECT_NE(f.batches().find("\"id\":\"0\""), std::string::npos);
  EXPECT_EQ(ack("0").text(), "null");
  EXPECT_EQ(f.batches().find("\"id\":\"0\""), std::string::npos);
  EXPECT_EQ(f.read("0:0", 0, 1).text(), "This file handoff has expired. Share the file again.");
  // Removing batch 0 does not renumber batch 1, so tokens already given out for the remaining
  // batch still work.
  EXPECT_EQ(f.read("1:0", 0, 3).data(), (std::vector<std::uint8_t>{'d', 'e', 'f'}));
  // Acknowledged, the same file may be handed over again as a new batch.
  accept_incoming_arguments(f.rt->app, {"brightwake", "a.gpx"}, dir.path());
  // The id continues at 2 although 0 is free again, so the expired token "0:0" cannot come to mean
  // a newly shared file.
  EXPECT_NE(f.batches().find("\"token\":\"2:0\""), std::string::npos);
}

TEST(IncomingFiles, reads_byte_ranges_within_the_limits) {
  TempDir dir;
  Fixture f;
  std::string content(1000, '\0');
  // The pattern repeats every 251 bytes, not every 256, so a read that is off by a power of two
  // returns different bytes and is noticed.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  dir.write("small.bin", content);
  const auto big = dir.write("big.bin", "");
  // Ten bytes above the limit, so a range one byte too long still lies inside the file and only
  // the size limit can refuse it.
  std::filesystem::resize_file(big, kMaxIncomingRangeBytes + 10);
  const auto gone = dir.write("gone.bin", "x");
  accept_incoming_arguments(f.rt->app, {"brightwake", "small.bin", "big.bin", "gone.bin"}, dir.path());
  // Deleted after it was accepted, so token "0:2" is valid while the file behind it can no longer
  // be opened.
  std::filesystem::remove(gone);

  struct Case {
    std::string token;
    std::uint64_t start, end;
    std::string error;  // empty: success with end - start bytes
  };
  // An empty range at the very end succeeds, and one byte further reports a changed file. "9:9"
  // with a reversed range shows that the token is checked before the range, and "0:00" that tokens
  // are compared as text, not as numbers.
  const Case cases[] = {
      {"0:0", 0, 1000, ""},
      {"0:0", 900, 1000, ""},
      {"0:0", 1000, 1000, ""},
      {"0:0", 0, 1001, "The shared file changed. Share it again."},
      {"0:0", 5, 4, "Invalid shared-file range"},
      {"0:1", 0, kMaxIncomingRangeBytes, ""},
      {"0:1", 0, kMaxIncomingRangeBytes + 1, "Invalid shared-file range"},
      {"0:2", 0, 1, "The shared file could not be read. Save it locally and try again."},
      {"9:9", 5, 4, "This file handoff has expired. Share the file again."},
      {"0:00", 0, 1, "This file handoff has expired. Share the file again."},
  };
  for (const Case& c : cases) {
    const Reply reply = f.read(c.token, c.start, c.end);
    if (c.error.empty()) {
      ASSERT_EQ(reply.form(), Reply::Form::bytes) << reply.text();
      ASSERT_EQ(reply.data().size(), c.end - c.start);
      // The small file is compared byte by byte; for the large one the length checked above is
      // enough.
      if (c.token == "0:0") {
        EXPECT_EQ(reply.data(), std::vector<std::uint8_t>(content.begin() + c.start, content.begin() + c.end));
      }
    } else {
      EXPECT_EQ(reply.form(), Reply::Form::error_text);
      EXPECT_EQ(reply.text(), c.error) << c.token << ' ' << c.start << ' ' << c.end;
    }
  }
}

TEST(IncomingFiles, a_poisoned_list_answers_handoff_unavailable) {
  TempDir dir;
  Fixture f;
  dir.write("a.gpx", "a");
  accept_incoming_arguments(f.rt->app, {"brightwake", "a.gpx"}, dir.path());
  try {
    // The guard must still be held when the exception is thrown: unwinding past it is what marks
    // the list as poisoned, and the later calls find it so.
    auto held = f.files().pending.lock();
    throw std::runtime_error("fault while holding the list");
  } catch (const std::runtime_error&) {
  }
  const CommandCall calls[] = {
      make_call("incoming_log_batches"),
      make_call("acknowledge_incoming_logs", json::make_object({{"id", "0"}})),
      make_call("read_incoming_log", json::make_object({{"token", "0:0"}, {"start", 0}, {"end", 1}})),
  };
  // All three commands need the same list, so each must give this one answer, whatever its own
  // arguments are.
  for (const auto& call : calls) EXPECT_EQ(f.rt->shell.call(call).text(), "File handoff unavailable");
  // Publishing drops the files silently.
  dir.write("b.gpx", "b");
  accept_incoming_arguments(f.rt->app, {"brightwake", "b.gpx"}, dir.path());
  // Still 1, from the batch accepted before the fault; files that could not be listed must not be
  // announced.
  EXPECT_EQ(f.events, 1);
}

}  // namespace
}  // namespace bw::app

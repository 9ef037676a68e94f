// Two processes on one data folder: a `serve` that writes and rewrites large entries over HTTP while
// short-lived `invoke` processes write, rewrite, list and remove small ones beside it. Each invoke
// sweeps leftover temporary files at its first use, which must never touch the server's live write.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "cache_fixture.h"
#include "serve_fixture.h"

namespace bw::app {
namespace {

using testing::names_in;
using testing::run_executable;
using testing::Server;
using testing::TempDir;

// Bounds of the run: how many large writes the server makes and how many invokes run beside them.
constexpr int kServerWrites = 3;
constexpr int kMaxInvokes = 40;

Bytes large_log(std::uint32_t rows, const std::string& title) {
  core::Kf2ColumnarRecord record = core::test::make_record(rows);
  record.meta = json::make_object({{"headerTitle", title}, {"boatNumber", 1}});
  auto written = core::write_kf2_v4(record, core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                    core::canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok());
  return written.ok() ? written->bytes : Bytes{};
}

TEST(TwoProcesses, serve_and_invoke_on_one_data_folder_lose_nothing) {
  TempDir data, runtime;
  testing::ScopedEnv data_dir("BRIGHTWAKE_DATA_DIR", data.path().string());
  testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
  const auto cache = data.path() / "kf2-cache";
  const Bytes big = large_log(200'000, "big");
  const Bytes small = testing::v4_log(R"({"headerTitle":"small","boatNumber":2})");
  const auto small_file = data.write("small.kf2.bin", std::string(small.begin(), small.end()));

  Server server({});
  ASSERT_GT(server.port, 0);
  std::atomic<bool> server_done{false};
  std::vector<std::string> server_failures;
  std::thread writer([&] {
    for (int i = 0; i < kServerWrites; ++i) {
      const std::string name = "big-" + std::to_string(i) + ".kf2";
      httplib::Headers headers = server.auth();
      headers.emplace("x-brightwake-cache-entry", name);
      auto written = server.post("write_kf2_cache_entry_binary", std::string(big.begin(), big.end()), headers,
                                 "application/octet-stream");
      if (!written || written->status != 200) {
        server_failures.push_back(name + " write: " + (written ? written->body : "no answer"));
        continue;
      }
      const std::string patch = R"({"entryName":")" + name + R"(","patchedMeta":{"headerTitle":"big-rewritten-)" +
                                std::to_string(i) + R"(","boatNumber":1}})";
      auto rewritten = server.post("rewrite_kf2_cache_entry_metadata", patch, server.auth());
      if (!rewritten || rewritten->status != 200) {
        server_failures.push_back(name + " rewrite: " + (rewritten ? rewritten->body : "no answer"));
      }
    }
    server_done = true;
  });

  std::vector<std::string> invoke_failures;
  int invokes = 0;
  for (int round = 0; invokes < kMaxInvokes && !server_done; ++round) {
    const std::string name = "small-" + std::to_string(round) + ".kf2";
    const std::vector<std::vector<std::string>> steps = {
        {"invoke", "write_kf2_cache_entry_binary", "--body-file", small_file.string(), "--header",
         "x-brightwake-cache-entry:" + name},
        {"invoke", "rewrite_kf2_cache_entry_metadata", "--args",
         R"({"entryName":")" + name + R"(","patchedMeta":{"headerTitle":"small-renamed","boatNumber":2}})"},
        {"invoke", "list_kf2_cache_entry_meta"},
        {"invoke", "remove_kf2_cache_entry", "--args", R"({"entryName":")" + name + R"("})"},
    };
    for (std::size_t s = 0; s < steps.size(); ++s) {
      // Every other round keeps its entry, so the folder fills with small logs beside the large ones.
      if (s == 3 && round % 2 == 0) continue;
      const auto run = run_executable(steps[s]);
      ++invokes;
      if (run.status != 0) invoke_failures.push_back(steps[s][1] + " " + name + ": " + run.out);
    }
  }
  writer.join();

  EXPECT_TRUE(server_failures.empty()) << server_failures.front();
  EXPECT_TRUE(invoke_failures.empty()) << invoke_failures.front();
  // Nothing is left half-done: no temporary files, and every entry reads whole.
  for (const std::string& name : names_in(cache)) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
    if (!is_kf2_entry_name(name)) continue;
    auto meta = read_kf2_cache_entry_meta(cache / name);
    ASSERT_TRUE(meta.ok()) << name << ": " << meta.error();
    if (name.starts_with("big-")) {
      EXPECT_TRUE(meta->headerTitle->starts_with("big-rewritten-")) << name;
    }
  }
  for (int i = 0; i < kServerWrites; ++i) EXPECT_TRUE(names_in(cache).contains("big-" + std::to_string(i) + ".kf2"));
  const auto listed = run_executable({"invoke", "list_kf2_cache_entry_meta"});
  ASSERT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find(R"("skipped":0,)"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace bw::app

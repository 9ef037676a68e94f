// A writer killed at arbitrary points never leaves a lost or half-written entry: a child process
// writes, rewrites and repairs entries and is killed with SIGKILL after a random number of steps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "app/kf2/cache/boat_repair.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_meta.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "app/kf2/cache/manifest.h"
#include "cache_fixture.h"

namespace bw::app {
namespace {

using testing::v4_log;

constexpr int kEntries = 3;

[[noreturn]] void run_writer(const std::filesystem::path& cache, const std::vector<Bytes>& logs, int pipe_out) {
  for (int step = 0;; ++step) {
    const std::string name = "e" + std::to_string(step % kEntries) + ".kf2";
    switch (step % 4) {
      case 0:
      case 1: (void)write_kf2_cache_entry_bytes(cache, name, logs[static_cast<std::size_t>(step) % logs.size()]); break;
      case 2: {
        json::Object patch;
        patch.insert("headerTitle", json::Value("gen-rewrite-" + std::to_string(step)));
        patch.insert("boatNumber", json::Value(2.5));
        (void)rewrite_kf2_cache_entry_metadata_file(cache, name, patch);
        break;
      }
      default:
        ::unlink((cache / std::string(kKf2RepairMarkerFileName)).c_str());
        (void)repair_boat_numbers(cache);
        (void)list_kf2_cache_entry_meta_blocking(cache, 0, 0);
        break;
    }
    const char tick = 1;
    if (::write(pipe_out, &tick, 1) != 1) ::_exit(1);
  }
}

TEST(CacheReliability, killed_writers_leave_whole_entries_and_a_repairable_manifest) {
  testing::TempDir dir;
  const auto cache = ensure_kf2_cache_dir(dir.path()).value();
  std::vector<Bytes> logs;
  for (int g = 0; g < 4; ++g) {
    logs.push_back(v4_log(R"({"headerTitle":"gen-write-)" + std::to_string(g) + R"(","boatNumber":7.0})"));
  }
  std::mt19937 random(20261216);
  for (int round = 0; round < 12; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      run_writer(cache, logs, fds[1]);
    }
    ::close(fds[1]);
    // Kill after a random number of finished steps: the child is then somewhere inside the next one.
    const int steps = std::uniform_int_distribution<int>(1, 24)(random);
    char tick;
    for (int i = 0; i < steps && ::read(fds[0], &tick, 1) == 1; ++i) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);

    // Every entry is one whole version: its metadata reads and names a generation that was written.
    const auto files = list_kf2_cache_dir(cache).value();
    for (const auto& file : files) {
      if (!is_kf2_entry_name(file.name)) continue;
      auto meta = read_kf2_cache_entry_meta(cache / file.name);
      ASSERT_TRUE(meta.ok()) << "round " << round << " " << file.name << ": " << meta.error();
      ASSERT_TRUE(meta->headerTitle.has_value());
      EXPECT_TRUE(meta->headerTitle->starts_with("gen-")) << *meta->headerTitle;
    }
    // A new process sweeps what the killed one left and the listing brings the manifest in line.
    sweep_interrupted_kf2_writes(cache);
    for (const std::string& name : testing::names_in(cache)) {
      EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
    const auto list = list_kf2_cache_entry_meta_blocking(cache, 0, 0).value();
    EXPECT_EQ(list.skipped, 0u);
    const auto stats = compute_kf2_cache_manifest_stats(cache).value();
    EXPECT_FALSE(stats.needsRepair) << "round " << round;
    EXPECT_EQ(stats.validEntryCount, stats.kf2EntryCount);
  }
}

}  // namespace
}  // namespace bw::app

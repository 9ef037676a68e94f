// A writer killed at arbitrary points never leaves a lost or half-written entry: a child process
// writes, rewrites and repairs entries and is killed with SIGKILL after a random number of steps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// One rewrite killed at many points of its course, from before it reads the entry to after the
// rename: the entry is afterwards the old file or the new one, whole.
TEST(CacheReliability, a_rewrite_killed_anywhere_leaves_the_old_or_the_new_entry) {
  testing::TempDir dir;
  const auto cache = ensure_kf2_cache_dir(dir.path()).value();
  core::Kf2ColumnarRecord record = core::test::make_record(20'000);
  record.meta = json::parse(R"({"headerTitle":"gen-0","boatNumber":1})").value();
  const Bytes first = core::write_kf2_v4(record, core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                         core::canonical_kf2_v4_provenance())
                          .value()
                          .bytes;
  ASSERT_TRUE(write_kf2_cache_entry_bytes(cache, "e.kf2", first).ok());
  auto rewrite = [&](int generation) {
    json::Object patch;
    patch.insert("headerTitle", json::Value("gen-" + std::to_string(generation)));
    patch.insert("boatNumber", json::Value(1));
    return rewrite_kf2_cache_entry_metadata_file(cache, "e.kf2", patch);
  };
  // One rewrite measured in this process spreads the kill points over a whole rewrite's course.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(rewrite(1).ok());
  const auto span_us = std::max<long>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());

  std::mt19937 random(20261217);
  int generation = 1;
  for (int round = 0; round < 30; ++round) {
    const std::string before = *read_kf2_cache_entry_meta(cache / "e.kf2").value().headerTitle;
    const std::string after = "gen-" + std::to_string(generation + 1);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      const char tick = 1;
      if (::write(fds[1], &tick, 1) != 1) ::_exit(1);
      ::_exit(rewrite(generation + 1).ok() ? 0 : 1);
    }
    ::close(fds[1]);
    char tick;
    ASSERT_EQ(::read(fds[0], &tick, 1), 1);
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, span_us + span_us / 4)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);

    auto meta = read_kf2_cache_entry_meta(cache / "e.kf2");
    ASSERT_TRUE(meta.ok()) << "round " << round << ": " << meta.error();
    const std::string now = *meta->headerTitle;
    EXPECT_TRUE(now == before || now == after) << "round " << round << ": " << now;
    if (now == after) ++generation;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      EXPECT_EQ(now, after) << "a rewrite that finished must have replaced the entry";
    }
  }
  // The next process's sweep removes what the killed ones left; the entry stays as it is.
  sweep_interrupted_kf2_writes(cache);
  EXPECT_EQ(testing::names_in(cache).count("e.kf2"), 1u);
  for (const std::string& name : testing::names_in(cache)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

}  // namespace
}  // namespace bw::app

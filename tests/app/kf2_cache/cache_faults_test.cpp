// The cache folder under failures and a second process: refused rewrites, a failing flush, leftover
// temporary files, the folder lock across processes, listing order and entry-name bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entries.h"
#include "app/kf2/cache/entry_meta.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "app/kf2/cache/import_stage.h"
#include "app/kf2/cache/manifest.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "cache_fixture.h"

namespace bw::app {
namespace {

using testing::CacheFixture;
using testing::file_bytes;
using testing::legacy_log;
using testing::names_in;
using testing::parse;
using testing::v4_log;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(CacheRewrite, refuses_a_patch_the_metadata_record_cannot_hold_and_keeps_the_entry) {
  struct Case {
    const char* patch;
    std::string message;
  };
  const Case cases[] = {
      {R"({"teamName":5})", "KF2 v4 metadata summary decode failed: invalid type: integer `5`, expected a string"},
      {R"({"headerTitle":["a"]})", "KF2 v4 metadata summary decode failed: invalid type: sequence, expected a string"},
      {R"({"eventName":true})", "KF2 v4 metadata summary decode failed: invalid type: boolean `true`, expected a string"},
      {R"({"raceNumber":"x"})", "KF2 v4 metadata summary decode failed: invalid type: string \"x\", expected i64"},
      {R"({"sailGpTwsKmhBuckets":5})", "KF2 v4 metadata summary decode failed: invalid type: integer `5`, expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    CacheFixture f;
    const Bytes original = v4_log(R"({"headerTitle":"Keep","boatNumber":3})");
    ASSERT_TRUE(f.write("race.kf2", original).ok());
    const auto before = names_in(f.cache());
    const Reply reply = f.call("rewrite_kf2_cache_entry_metadata",
                               json::make_object({{"entryName", "race.kf2"}, {"patchedMeta", parse(c.patch)}}));
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), c.message);
    EXPECT_EQ(file_bytes(f.cache() / "race.kf2"), original);
    EXPECT_EQ(names_in(f.cache()), before);
    const json::Value list = parse(f.call("list_kf2_cache_entry_meta").text());
    EXPECT_EQ(list.find("parsed")->as_unsigned(), 1u);
    EXPECT_EQ(list.find("skipped")->as_unsigned(), 0u);
  }
}

int failing_sync(int) {
  errno = EIO;
  return -1;
}

// Swaps in a flush that fails for the life of the object.
struct FailingSync {
  FailingSync() : previous(swap_file_sync_call(&failing_sync)) {}
  ~FailingSync() { swap_file_sync_call(previous); }
  FileSyncCall previous;
};

TEST(AtomicFile, a_failing_flush_before_the_rename_leaves_the_old_file_whole) {
  CacheFixture f;
  const Bytes original = v4_log(R"({"headerTitle":"Old","boatNumber":3})");
  ASSERT_TRUE(f.write("race.kf2", original).ok());
  const auto before = names_in(f.cache());
  struct Case {
    std::string what;
    std::function<Reply()> call;
    std::string message;
  };
  const Case cases[] = {
      {"write", [&] { return f.write("race.kf2", v4_log(R"({"headerTitle":"New"})")); },
       "Failed to sync staged KF2 file: Input/output error"},
      {"rewrite",
       [&] {
         return f.call("rewrite_kf2_cache_entry_metadata",
                       json::make_object({{"entryName", "race.kf2"}, {"patchedMeta", parse(R"({"headerTitle":"New"})")}}));
       },
       "Failed to sync staged KF2 file: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply = Reply::json_text("null");
    {
      FailingSync failing;
      reply = c.call();
    }
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), c.message);
    EXPECT_EQ(file_bytes(f.cache() / "race.kf2"), original);
    EXPECT_EQ(names_in(f.cache()), before);
  }

  testing::TempDir dir;
  const auto target = dir.write("t.bin", "old");
  const auto temp = dir.path() / "t.bin.tmp";
  {
    FailingSync failing;
    auto written = replace_file_atomically(target, temp, bytes_of("new"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().step, AtomicWriteStep::sync);
    EXPECT_EQ(written.error().reason, "Input/output error");
  }
  EXPECT_EQ(file_bytes(target), bytes_of("old"));
  EXPECT_FALSE(std::filesystem::exists(temp));
}

int busy_rename(const char*, const char*) {
  errno = EBUSY;
  return -1;
}

// Swaps in a rename that fails for the life of the object.
struct FailingRename {
  FailingRename() : previous(swap_file_rename_call(&busy_rename)) {}
  ~FailingRename() { swap_file_rename_call(previous); }
  FileRenameCall previous;
};

TEST(AtomicFile, a_failing_rename_copies_the_manifest_over_but_never_an_entry) {
  CacheFixture f;
  const Bytes original = v4_log(R"({"headerTitle":"Old","boatNumber":3})");
  ASSERT_TRUE(f.write("race.kf2", original).ok());
  const auto before = names_in(f.cache());
  {
    FailingRename failing;
    // An entry is never written into in place: the write fails and the old log stays whole.
    const Reply reply = f.write("race.kf2", v4_log(R"({"headerTitle":"New"})"));
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), "Failed to finish KF2 cache byte write: Device or resource busy");
    EXPECT_EQ(file_bytes(f.cache() / "race.kf2"), original);
    EXPECT_EQ(names_in(f.cache()), before);

    // The manifest, an index the listing can rebuild, is copied over its old file.
    Kf2CacheManifest manifest = load_kf2_cache_manifest(f.cache());
    ASSERT_EQ(manifest.entries.size(), 1u);
    manifest.entries[0].indexedAt = 7;
    ASSERT_TRUE(write_kf2_cache_manifest(f.cache(), manifest).ok());
  }
  const Kf2CacheManifest reread = load_kf2_cache_manifest(f.cache());
  ASSERT_EQ(reread.entries.size(), 1u);
  EXPECT_EQ(reread.entries[0].indexedAt, 7u);
  EXPECT_EQ(names_in(f.cache()), before);

  // Neither the move nor the copy completes: the copy's reason is given.
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "kf2-cache-manifest-v1.json");
  Kf2CacheManifest empty;
  auto written = write_kf2_cache_manifest(dir.path(), empty);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Failed to replace KF2 cache manifest: Is a directory");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "kf2-cache-manifest-v1.json.tmp"));
}

TEST(AtomicFile, a_leftover_temporary_file_is_reused_only_when_asked_and_only_when_regular) {
  struct Case {
    const char* leftover;  // "file", "link" or "folder"
    bool reuse;
    bool ok;
  };
  const Case cases[] = {
      {"file", true, true},   {"file", false, false}, {"link", true, false},
      {"link", false, false}, {"folder", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.leftover) + (c.reuse ? " reused" : " refused"));
    testing::TempDir dir;
    const auto target = dir.write("t.bin", "old");
    const auto outside = dir.write("outside.bin", "outside");
    const auto temp = dir.path() / "t.bin.tmp";
    if (std::string_view(c.leftover) == "file") dir.write("t.bin.tmp", "leftover");
    if (std::string_view(c.leftover) == "link") std::filesystem::create_symlink(outside, temp);
    if (std::string_view(c.leftover) == "folder") std::filesystem::create_directory(temp);
    auto written = replace_file_atomically(target, temp, bytes_of("new"), c.reuse);
    EXPECT_EQ(written.ok(), c.ok);
    EXPECT_EQ(file_bytes(target), bytes_of(c.ok ? "new" : "old"));
    EXPECT_EQ(file_bytes(outside), bytes_of("outside"));
    if (c.ok) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
    } else {
      EXPECT_EQ(written.error().step, AtomicWriteStep::create);
      EXPECT_EQ(written.error().reason, "File exists");
      // Somebody else's file is left alone.
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
      if (std::string_view(c.leftover) == "file") {
        EXPECT_EQ(file_bytes(temp), bytes_of("leftover"));
      }
    }
  }
}

// Run in a child process, as the closing lasts for the process's life: a wait shorter than the
// write under way gives up, a longer one sees that write whole and no later one begin.
TEST(AtomicFile, closing_the_writes_lets_the_one_under_way_end_and_holds_back_the_next) {
  testing::TempDir dir;
  const auto target = dir.write("t.bin", "old");
  const auto temp = dir.path() / "t.bin.tmp";
  const auto later = dir.path() / "later.bin";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static std::atomic<int> syncs{0};
    swap_file_sync_call(+[](int fd) {
      syncs.fetch_add(1);
      ::usleep(300'000);
      return ::fsync(fd);
    });
    std::thread under_way([&] { (void)replace_file_atomically(target, temp, bytes_of("new")); });
    while (syncs.load() == 0) ::usleep(1000);
    int fault = 0;
    if (close_durable_writes(std::chrono::milliseconds(20))) fault = 1;
    if (fault == 0 && !close_durable_writes(std::chrono::seconds(10))) fault = 2;
    if (fault == 0 && (file_bytes(target) != bytes_of("new") || std::filesystem::exists(temp))) fault = 3;
    std::atomic<bool> written{false};
    std::thread next([&] {
      (void)write_new_file_synced(later, bytes_of("x"));
      written.store(true);
    });
    ::usleep(200'000);
    if (fault == 0 && (written.load() || std::filesystem::exists(later))) fault = 4;
    under_way.join();
    next.detach();
    ::_exit(fault);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the short wait did not give up, 2: the long one did, 3: the write was "
                                       "not whole, 4: a later write began";
}

// Every form of durable write, the import stage's held file among them, is under way from its first
// step to its last: closing the writes while its flush lasts returns only once that flush is done.
// Each form in a child process of its own, as the closing lasts for the process's life.
TEST(AtomicFile, closing_the_writes_waits_for_a_flush_under_way_in_every_form_of_write) {
  testing::TempDir dir;
  struct Form {
    const char* name;
    void (*write)(const std::filesystem::path& folder);
  };
  const Form forms[] = {
      {"new file", [](const std::filesystem::path& folder) { (void)write_new_file_synced(folder / "new.bin", bytes_of("n")); }},
      {"held file",
       [](const std::filesystem::path& folder) { (void)write_new_held_file_synced(folder / "held.bin", bytes_of("h")); }},
      {"replaced file",
       [](const std::filesystem::path& folder) {
         (void)replace_file_atomically(folder / "t.bin", folder / "t.bin.tmp", bytes_of("r"));
       }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static std::atomic<int> flushes_begun{0};
      static std::atomic<int> flushes_done{0};
      swap_file_sync_call(+[](int fd) {
        flushes_begun.fetch_add(1);
        ::usleep(200'000);
        const int result = ::fsync(fd);
        flushes_done.fetch_add(1);
        return result;
      });
      std::thread under_way([&] { form.write(dir.path()); });
      while (flushes_begun.load() == 0) ::usleep(1000);
      int fault = 0;
      if (!close_durable_writes(std::chrono::seconds(10))) fault = 1;
      else if (flushes_done.load() == 0) fault = 2;
      under_way.join();
      ::_exit(fault);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the wait gave up, 2: it returned while the flush was under way";
  }
}

void set_entry_mtime(const std::filesystem::path& file, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(CacheFolder, lists_newest_first_then_by_name_descending) {
  testing::TempDir dir;
  struct File {
    const char* name;
    std::int64_t seconds;
    long nanoseconds;
  };
  // Millisecond resolution: b and c differ by less than a millisecond and tie.
  const File files[] = {{"a.kf2", 100, 0},        {"b.kf2", 200, 1'000},  {"c.kf2", 200, 900'000},
                        {"d.kf2", 200, 1'000'000}, {"old.kf2", 0, 0},     {"pre1970.kf2", -5, 0},
                        {"z.kf2", 100, 0}};
  for (const File& file : files) set_entry_mtime(dir.write(file.name, "x"), file.seconds, file.nanoseconds);
  dir.write("bwwrite-1-2-direct.tmp", "x");
  std::filesystem::create_directory(dir.path() / "folder.kf2");
  const auto listed = list_kf2_cache_dir(dir.path()).value();
  std::vector<std::string> order;
  for (const auto& stat : listed) order.push_back(stat.name);
  EXPECT_EQ(order, (std::vector<std::string>{"d.kf2", "c.kf2", "b.kf2", "z.kf2", "a.kf2", "pre1970.kf2", "old.kf2"}));
  EXPECT_EQ(listed[0].last_modified, 200'001u);
  EXPECT_EQ(listed[1].last_modified, 200'000u);
  EXPECT_EQ(listed[5].last_modified, 0u);
}

TEST(CacheNames, every_control_byte_is_refused_wherever_it_stands) {
  const std::string refused = "Cache entry name must not contain path separators or control characters.";
  std::vector<std::string> controls;
  for (int b = 0x01; b < 0x20; ++b) {
    // Blanks at the ends are trimmed away, so each byte is tried inside the name.
    controls.push_back(std::string(1, static_cast<char>(b)));
  }
  controls.push_back("\x7f");
  controls.push_back(std::string(1, '\0'));
  for (int b = 0x80; b <= 0x9F; ++b) controls.push_back(std::string("\xc2") + static_cast<char>(b));
  for (const std::string& control : controls) {
    const std::string name = "a" + control + "b.kf2";
    auto r = validate_cache_entry_name(name);
    ASSERT_FALSE(r.ok()) << static_cast<int>(static_cast<unsigned char>(control.back()));
    EXPECT_EQ(r.error(), refused) << static_cast<int>(static_cast<unsigned char>(control.back()));
  }
  for (const std::string allowed : {"a b.kf2", "a\xc2\xa0" "b.kf2", "a~b.kf2", "a\xc3\xa9" "b.kf2"}) {
    EXPECT_TRUE(validate_cache_entry_name(allowed).ok()) << allowed;
  }
}

// A child process that holds the cache lock of `cache` until it reads a byte from `release`; it
// writes one byte to `ready` once it holds the lock.
pid_t hold_lock_in_child(const std::filesystem::path& cache, int ready, int release, bool with_live_temp) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  {
    auto held = lock_kf2_cache(cache);
    const auto temp = cache / "bwwrite-7-7-direct.tmp";
    if (with_live_temp) std::ofstream(temp) << "live";
    const char tick = 1;
    if (::write(ready, &tick, 1) != 1) ::_exit(2);
    char go;
    if (::read(release, &go, 1) != 1) ::_exit(2);
    // The writer finishes its write: the temporary file must still be there.
    if (with_live_temp && ::rename(temp.c_str(), (cache / "live.kf2").c_str()) != 0) ::_exit(1);
  }
  ::_exit(0);
}

TEST(CacheLock, holds_across_processes_and_keeps_the_sweep_off_a_live_write) {
  testing::TempDir dir;
  const auto cache = ensure_kf2_cache_dir(dir.path()).value();
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = hold_lock_in_child(cache, ready[1], release[0], true);
  ASSERT_GT(child, 0);
  char tick;
  ASSERT_EQ(::read(ready[0], &tick, 1), 1);

  // Another process sees the folder locked.
  const int fd = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);

  // The sweep waits for the writer; whatever it finds afterwards is no live writer's.
  std::size_t removed = 99;
  std::thread sweep([&] { removed = sweep_interrupted_kf2_writes(cache); });
  // Give a sweep that does not wait the chance to run first (it would delete the live file).
  for (int i = 0; i < 50 && std::filesystem::exists(cache / "bwwrite-7-7-direct.tmp"); ++i) ::usleep(2000);
  EXPECT_TRUE(std::filesystem::exists(cache / "bwwrite-7-7-direct.tmp"));
  ASSERT_EQ(::write(release[1], &tick, 1), 1);
  sweep.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's rename failed";
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(names_in(cache), std::set<std::string>{"live.kf2"});

  // A holder that dies leaves the lock free and its file to the next sweep.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  for (int p : {ready[0], ready[1], release[0], release[1]}) ::close(p);
  std::ofstream(cache / "bwwrite-8-8-direct.tmp") << "orphan";
  EXPECT_EQ(sweep_interrupted_kf2_writes(cache), 1u);
}

// The listing (which rewrites the manifest) and a metadata rewrite (read, rewrite, replace) each
// wait for another process's hold on the cache lock: what the holder changes before it lets go is
// what they read.
TEST(CacheLock, the_listing_and_a_rewrite_read_what_another_holder_wrote) {
  const struct {
    const char* name;
    const char* placed;  // the entry the holder moves into the folder before it lets go
    void (*run_and_check)(const std::filesystem::path&);
  } operations[] = {
      {"listing", "new.kf2",
       [](const std::filesystem::path& cache) {
         const auto list = list_kf2_cache_entry_meta_blocking(cache, 0, 0);
         ASSERT_TRUE(list.ok()) << list.error();
         EXPECT_EQ(list->parsed, 2u);
       }},
      {"rewrite", "race.kf2",
       [](const std::filesystem::path& cache) {
         json::Object patch;
         patch.insert("headerTitle", json::Value("Renamed"));
         ASSERT_TRUE(rewrite_kf2_cache_entry_metadata_file(cache, "race.kf2", patch).ok());
         const Bytes plain = unwrap_compressed_cache_entry(file_bytes(cache / "race.kf2")).value();
         EXPECT_EQ(core::read_kf2_file_version(plain).value(), 3u) << "the holder's legacy log was rewritten";
       }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    testing::TempDir dir;
    const auto cache = ensure_kf2_cache_dir(dir.path()).value();
    ASSERT_TRUE(write_kf2_cache_entry_bytes(cache, "race.kf2", v4_log(R"({"headerTitle":"Keep","boatNumber":3})")).ok());
    const auto temp = cache / "bwwrite-9-9-direct.tmp";
    const Bytes legacy = legacy_log(3);
    std::ofstream(temp, std::ios::binary).write(reinterpret_cast<const char*>(legacy.data()),
                                                static_cast<std::streamsize>(legacy.size()));
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto held = lock_kf2_cache(cache);
      const char tick = 1;
      if (::write(ready[1], &tick, 1) != 1) ::_exit(2);
      char go;
      if (::read(release[0], &go, 1) != 1) ::_exit(2);
      ::_exit(::rename(temp.c_str(), (cache / op.placed).c_str()) == 0 ? 0 : 1);
    }
    char tick;
    ASSERT_EQ(::read(ready[0], &tick, 1), 1);
    std::thread worker([&] { op.run_and_check(cache); });
    // Give an operation that does not wait the chance to read first.
    ::usleep(100'000);
    ASSERT_EQ(::write(release[1], &tick, 1), 1);
    worker.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int p : {ready[0], ready[1], release[0], release[1]}) ::close(p);
  }
}

// The first staging of a second process sweeps orphaned staged files: a stage that a live process
// still holds is not an orphan, and its commit must still find its file.
TEST(CacheLock, the_stage_sweep_of_another_process_keeps_live_stages) {
  testing::TempDir dir;
  const auto cache = ensure_kf2_cache_dir(dir.path()).value();
  const Bytes body = v4_log(R"({"headerTitle":"Staged","boatNumber":4})");
  int staged[2], release[2];
  ASSERT_EQ(::pipe(staged), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Kf2ImportStageState state;
    auto stage = stage_kf2_v4_import_files(state, cache, body, std::chrono::steady_clock::now());
    if (!stage) ::_exit(2);
    if (::write(staged[1], stage->stageId.data(), stage->stageId.size()) != static_cast<ssize_t>(stage->stageId.size())) {
      ::_exit(2);
    }
    ::close(staged[1]);
    char go;
    if (::read(release[0], &go, 1) != 1) ::_exit(2);
    ::_exit(commit_kf2_v4_import_stage_files(state, cache, stage->stageId, "staged.kf2").ok() ? 0 : 1);
  }
  ::close(staged[1]);
  char buffer[256];
  const ssize_t n = ::read(staged[0], buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  const std::string stage_id(buffer, static_cast<std::size_t>(n));
  std::ofstream(cache / "bwwrite-1-2-import.tmp") << "orphan of a process that ended";

  Kf2ImportStageState mine;
  ASSERT_TRUE(ensure_kf2_import_recovery(mine, cache).ok());
  EXPECT_TRUE(std::filesystem::exists(cache / stage_id));
  EXPECT_FALSE(std::filesystem::exists(cache / "bwwrite-1-2-import.tmp"));

  const char tick = 1;
  ASSERT_EQ(::write(release[1], &tick, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the live stage's commit failed";
  EXPECT_EQ(names_in(cache), (std::set<std::string>{"kf2-cache-manifest-v1.json", "staged.kf2"}));
  for (int p : {staged[0], release[0], release[1]}) ::close(p);
}

}  // namespace
}  // namespace bw::app

// The video media registry: remembered files across runs, the checks of ids and files, listings,
// range reads, and a registry file that survives a writer killed at any point.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "app/lib/startup.h"
#include "app/video_media/video_media_registry.h"
#include "brightwake/json/record.h"
#include "data_dir_runtime.h"

namespace bw::app {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Drives the video media commands through a runtime on a temporary data folder and checks both
// their reply text and the registry file they leave behind. In the fixture, picked() makes a file
// and grants it, remember() stores its path under an id, and by_id() and range() later work from
// the id alone. The commands share their state through that one registry file, which some tests
// write themselves to set up states such as a full, damaged or hand-edited registry. Later tests
// put the file under pressure from a second process and from SIGKILL.
struct VideoMediaFixture : testing::DataDirRuntime {
  fs::path registry() const { return data() / kVideoMediaRegistryFileName; }
  Reply remember(const std::string& id, const fs::path& path) {
    return call("remember_video_media_file", json::make_object({{"persistentId", id}, {"path", path.string()}}));
  }
  Reply by_id(const std::string& name, const std::string& id) {
    return call(name, json::make_object({{"persistentId", id}}));
  }
  Reply range(const std::string& id, std::uint64_t start, std::uint64_t end) {
    return call("read_video_media_file_range",
                json::make_object({{"persistentId", id}, {"start", start}, {"end", end}}));
  }
  // A media file the user picked: written and allowed by the file-system scope.
  fs::path picked(const std::string& name, const std::string& content) {
    const fs::path file = dir.write(name, content);
    // The grant is for the canonical path, and fs::canonical fails on a path that does not exist,
    // so the file has to be written first. Callers get the same canonical path back and can
    // compare it with what the registry stores.
    rt->app.fs_scope().allow_file(fs::canonical(file));
    return fs::canonical(file);
  }

};

TEST(VideoMedia, remembers_reopens_and_forgets_across_runs) {
  VideoMediaFixture f;
  // On an empty registry reopening is an error, while forgetting an unknown id is a plain "false"
  // and must not create the registry file.
  EXPECT_EQ(f.by_id("reopen_video_media_file", "clip").text(), "media reference was not found");
  EXPECT_EQ(f.by_id("forget_video_media_file", "clip").text(), "false");
  EXPECT_FALSE(fs::exists(f.registry()));

  const fs::path first = f.picked("a/first.MOV", "0123456789");
  const fs::path second = f.picked("a/second.mp4", "abc");
  // The id is trimmed before it is stored: "  clip  " is remembered as "clip", and the later calls
  // find it under that name.
  Reply r = f.remember("  clip  ", first);
  ASSERT_TRUE(r.ok()) << r.text();
  auto reference = json::read_contract_from_text<VideoMediaReference>(r.text());
  ASSERT_TRUE(reference.ok());
  EXPECT_EQ(reference->persistentId, "clip");
  EXPECT_EQ(reference->path, first.string());
  EXPECT_EQ(reference->name, "first.MOV");
  EXPECT_EQ(reference->size, 10u);
  // Remembering a known id again replaces its path, so the file below holds two entries, not
  // three, and "clip" names second.mp4.
  ASSERT_TRUE(f.remember("clip", second).ok());
  ASSERT_TRUE(f.remember("other", first).ok());

  std::ifstream in(f.registry());
  const std::string stored((std::istreambuf_iterator<char>(in)), {});
  // The exact text pins the stored format: compact JSON, the version first, then the entries with
  // "clip" before "other".
  EXPECT_EQ(stored, "{\"contractVersion\":1,\"entries\":{\"clip\":\"" + second.string() + "\",\"other\":\"" +
                        first.string() + "\"}}");

  // A later run has no grants; reopening restores them.
  f.rt.reset();
  // The new runtime starts on the same data folder after the old one is gone, so what it knows of
  // the clip can come only from the registry file.
  auto made = make_runtime();
  ASSERT_TRUE(made.ok());
  f.rt = std::move(made).value();
  // Without this check the two expectations after the reopen would prove nothing, since the grant
  // might have been there all along.
  EXPECT_FALSE(f.rt->app.fs_scope().allows(second));
  r = f.by_id("reopen_video_media_file", "clip");
  ASSERT_TRUE(r.ok()) << r.text();
  EXPECT_TRUE(f.rt->app.fs_scope().allows(second));
  EXPECT_TRUE(f.rt->app.asset_scope().allows(second));
  EXPECT_EQ(f.by_id("forget_video_media_file", " clip").text(), "true");
  EXPECT_EQ(f.by_id("reopen_video_media_file", "clip").text(), "media reference was not found");
  EXPECT_TRUE(f.by_id("reopen_video_media_file", "other").ok());
}

TEST(VideoMedia, refuses_bad_ids_files_and_unselected_paths) {
  VideoMediaFixture f;
  // The first three files are all granted, so a refusal of film.mkv or noext comes from the file
  // type and not from a missing grant. other.mp4 is the reverse: a good file that was written but
  // never granted.
  const fs::path ok = f.picked("m/ok.mp4", "x");
  const fs::path mkv = f.picked("m/film.mkv", "x");
  const fs::path bare = f.picked("m/noext", "x");
  fs::create_directories(f.dir.path() / "m/folder.mp4");
  const fs::path unselected = f.dir.write("m/other.mp4", "x");
  struct Case {
    std::string id;
    std::string path;
    std::string message;
  };
  // An id may have 192 characters but not 193, and a slash, an inner space, blanks alone or
  // non-ASCII letters are refused. A missing file in an existing folder is "missing", but with its
  // folder missing too it is "unavailable". folder.mp4 and gone.mp4 have no grant and still get
  // their own messages, so those checks come before the one for user selection.
  const Case cases[] = {
      {std::string(192, 'a'), ok.string(), ""},
      {std::string(193, 'a'), ok.string(), "invalid media reference"},
      {"a/b", ok.string(), "invalid media reference"},
      {"a b", ok.string(), "invalid media reference"},
      {"   ", ok.string(), "invalid media reference"},
      {"\xc3\xa9t\xc3\xa9", ok.string(), "invalid media reference"},
      {"id", mkv.string(), "unsupported media file type"},
      {"id", bare.string(), "unsupported media file type"},
      {"id", (f.dir.path() / "m/folder.mp4").string(), "media reference is not a regular file"},
      {"id", (f.dir.path() / "m/gone.mp4").string(), "media file is missing"},
      {"id", (f.dir.path() / "no/such/gone.mp4").string(), "media file is unavailable"},
      {"id", ok.string() + std::string(1, '\0') + "x", "media file is unavailable"},
      {"id", unselected.string(), "media file was not selected by the user"},
  };
  for (const Case& c : cases) {
    Reply r = f.remember(c.id, c.path);
    // An empty message marks the one case that must be accepted.
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << r.text();
    } else {
      EXPECT_EQ(r.text(), c.message) << c.id << " " << c.path;
    }
  }
}

TEST(VideoMedia, reads_clamped_ranges_outside_the_lock) {
  VideoMediaFixture f;
  std::string content(1000, '\0');
  // The pattern repeats every 251 bytes, which does not line up with power-of-two block sizes, so
  // a read from a wrong offset such as 256 or 512 gives different bytes.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  ASSERT_TRUE(f.remember("clip", f.picked("v.webm", content)).ok());
  struct Case {
    std::uint64_t start, end;
    std::size_t from, count;
  };
  // Each row is start, end, then the offset and count expected in content. The end is exclusive
  // and clamped to the file size: 900 to 2000 of 1000 bytes gives the last 100. An empty range, or
  // a start past the end of the file, is an empty answer and no error.
  const Case cases[] = {{0, 10, 0, 10}, {10, 10, 10, 0}, {900, 2000, 900, 100}, {1500, 2000, 0, 0},
                        {0, kMaxMediaRangeBytes, 0, 1000}};
  for (const Case& c : cases) {
    Reply r = f.range(" clip ", c.start, c.end);
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(std::string(r.data().begin(), r.data().end()), content.substr(c.from, c.count)) << c.start;
  }
  // The table above accepts a range of exactly kMaxMediaRangeBytes; one byte more is refused by
  // the requested length, although the file has only 1000 bytes.
  EXPECT_EQ(f.range("clip", 0, kMaxMediaRangeBytes + 1).text(), "media range is invalid");
  EXPECT_EQ(f.range("clip", 5, 4).text(), "media range is invalid");
  EXPECT_EQ(f.range("nope", 0, 1).text(), "media reference was not found");
  // The entry outlives its file, so the answer changes to "missing" and not to "not found".
  fs::remove(f.dir.path() / "v.webm");
  EXPECT_EQ(f.range("clip", 0, 1).text(), "media file is missing");
}

TEST(VideoMedia, lists_media_files_in_path_order_without_links) {
  VideoMediaFixture f;
  const fs::path root = f.dir.path() / "pick";
  // The files are created out of order, and one has an upper-case extension, so the expected list
  // shows both the sorting and the case-insensitive type check.
  f.dir.write("pick/b/z.mp3", "x");
  f.dir.write("pick/a.JPG", "x");
  f.dir.write("pick/b/a.wav", "x");
  f.dir.write("pick/c.txt", "x");
  // If links were followed, link.jpg would be listed beside a.JPG, and the files of b would appear
  // a second time under blink.
  fs::create_symlink(root / "a.JPG", root / "link.jpg");
  fs::create_symlink(root / "b", root / "blink");
  EXPECT_EQ(f.call("list_video_media_files", json::make_object({{"paths", json::Array{json::Value(root.string())}}})).text(),
            "Folder was not selected by the user");
  f.rt->app.fs_scope().allow_directory(root);
  Reply r = f.call("list_video_media_files", json::make_object({{"paths", json::Array{json::Value(root.string())}}}));
  ASSERT_TRUE(r.ok()) << r.text();
  EXPECT_EQ(r.text(), "[\"" + (root / "a.JPG").string() + "\",\"" + (root / "b/a.wav").string() + "\",\"" +
                          (root / "b/z.mp3").string() + "\"]");
  // The missing folder lies inside the granted one, so this answer is about its absence and not
  // about selection.
  EXPECT_EQ(f.call("list_video_media_files",
                   json::make_object({{"paths", json::Array{json::Value((root / "missing").string())}}}))
                .text(),
            "Folder is unavailable");
}

TEST(VideoMedia, holds_at_most_ten_thousand_entries_and_lists_at_most_ten_thousand_files) {
  VideoMediaFixture f;
  const fs::path clip = f.picked("c.mp4", "x");
  VideoMediaRegistry full;
  // Saving a full registry directly avoids running one remember command per entry. The entries may
  // all name the same clip, because the limit counts ids.
  for (std::size_t i = 0; i < kMaxVideoMediaEntries; ++i) full.entries["id-" + std::to_string(i)] = clip.string();
  fs::create_directories(f.registry().parent_path());
  ASSERT_TRUE(save_video_media_registry(f.registry(), full).ok());
  // A new id would exceed the limit, but id-7 is already present, so remembering it replaces a
  // path and leaves the count unchanged.
  EXPECT_EQ(f.remember("new", clip).text(), "video media registry is full");
  EXPECT_TRUE(f.remember("id-7", clip).ok());

  const fs::path root = f.dir.path() / "many";
  fs::create_directories(root);
  for (std::size_t i = 0; i < kMaxListedMediaFiles; ++i) {
    // Adding 100000 gives every name the same width, so f100000.png is the first in path order and
    // the zz names come after the whole series.
    std::ofstream(root / ("f" + std::to_string(100000 + i) + ".png")) << "x";
  }
  f.rt->app.fs_scope().allow_directory(f.dir.path());
  const json::Value paths = json::Array{json::Value(root.string())};
  Reply r = f.call("list_video_media_files", json::make_object({{"paths", paths}}));
  ASSERT_TRUE(r.ok()) << r.text();
  EXPECT_EQ(json::read_contract_from_text<std::vector<std::string>>(r.text())->size(), kMaxListedMediaFiles);
  fs::create_symlink(root / "f100000.png", root / "zz-link.png");
  EXPECT_TRUE(f.call("list_video_media_files", json::make_object({{"paths", paths}})).ok()) << "links are skipped";
  // The text file is no media file, yet it takes the folder over the limit: files count before
  // their type is looked at, while the link added above does not count.
  std::ofstream(root / "zz.txt") << "x";
  EXPECT_EQ(f.call("list_video_media_files", json::make_object({{"paths", paths}})).text(),
            "Select at most 10,000 media files");
}

TEST(VideoMedia, registry_reader_places_bad_utf8_in_its_string) {
  // The reported column is that of the quote closing the bad string, not of the bad byte. In the
  // first text \xff is at column 38 and the quote at 39; in the second the count restarts after
  // the line break, with \xff at 13 and the quote at 14.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"contractVersion\":1,\"entries\":{\"a\":\"\xff\"}}", "invalid unicode code point at line 1 column 39"},
      {"{\"contractVersion\":1,\n\"entries\":{\"\xff\":\"p\"}}", "invalid unicode code point at line 2 column 14"},
  };
  for (const auto& [text, message] : cases) {
    auto read = deserialize_video_media_registry(text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), message);
  }
}

TEST(VideoMedia, invalid_registry_stays_untouched) {
  VideoMediaFixture f;
  const fs::path clip = f.picked("c.mp4", "x");
  fs::create_directories(f.registry().parent_path());
  // In order: text after the document, an unknown version, an unknown field, a repeated field, bad
  // UTF-8, a cut-off document, and a file one byte over the size limit.
  const std::string texts[] = {
      "{\"contractVersion\":1,\"entries\":{}} x",
      "{\"contractVersion\":2,\"entries\":{}}",
      "{\"contractVersion\":1,\"entries\":{},\"more\":1}",
      "{\"contractVersion\":1,\"contractVersion\":1,\"entries\":{}}",
      "{\"contractVersion\":1,\"entries\":{\"a\":\"\xff\"}}",
      "{\"contractVersion\":1,\"ent",
      std::string(kMaxVideoMediaRegistryBytes + 1, ' '),
  };
  for (const std::string& text : texts) {
    f.dir.write("data/" + std::string(kVideoMediaRegistryFileName), text);
    EXPECT_EQ(f.remember("id", clip).text(), "video media registry is invalid") << text.substr(0, 60);
    // The file must still hold the same bytes: a remember that treated an unreadable registry as
    // empty and then saved would wipe the user's entries.
    std::ifstream in(f.registry());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
  }
  // The largest allowed file still loads.
  std::string padded = "{\"contractVersion\":1,\"entries\":{}}";
  // Trailing blanks are valid JSON whitespace, so this reaches the size limit exactly without
  // changing the content, one byte below the refused text above.
  padded.resize(kMaxVideoMediaRegistryBytes, ' ');
  f.dir.write("data/" + std::string(kVideoMediaRegistryFileName), padded);
  EXPECT_TRUE(f.remember("id", clip).ok());
}

TEST(VideoMedia, refuses_entries_that_no_longer_name_their_own_file) {
  VideoMediaFixture f;
  const fs::path real = f.picked("real.mp4", "secret");
  fs::create_directories(f.registry().parent_path());
  // The entries are written by hand: one relative path, and one absolute path that is made a link
  // just below. The link leads to an existing, picked file, yet the entry is refused because its
  // path is not that file's own.
  f.dir.write("data/" + std::string(kVideoMediaRegistryFileName),
              "{\"contractVersion\":1,\"entries\":{\"rel\":\"real.mp4\",\"via\":\"" +
                  (f.dir.path() / "alias.mp4").string() + "\"}}");
  fs::create_symlink(real, f.dir.path() / "alias.mp4");
  EXPECT_EQ(f.by_id("reopen_video_media_file", "rel").text(), "media file is unavailable");
  EXPECT_EQ(f.by_id("reopen_video_media_file", "via").text(), "media file is unavailable");
  EXPECT_EQ(f.range("via", 0, 6).text(), "media file is unavailable");
}

TEST(VideoMedia, range_reads_open_no_link_anywhere_in_the_path) {
  TempDir dir;
  const fs::path real = dir.write("real/clip.mp4", "clip");
  dir.write("secret/clip.mp4", "secret");
  fs::create_symlink(dir.path() / "secret/clip.mp4", dir.path() / "link.mp4");
  fs::create_directory_symlink(dir.path() / "secret", dir.path() / "linked");
  fs::create_directories(dir.path() / "folder.mp4");
  struct Case {
    fs::path path;
    bool read;
  };
  // Calls the reader directly, with no registry or scope in front of it. In linked/clip.mp4 the
  // last name is a regular file and only the folder is a link, so checking the last component
  // alone would let it through.
  const Case cases[] = {
      {real, true},
      {dir.path() / "link.mp4", false},
      {dir.path() / "linked/clip.mp4", false},
      {dir.path() / "folder.mp4", false},
  };
  for (const Case& c : cases) {
    auto bytes = read_media_range(c.path, 0, 100);
    EXPECT_EQ(bytes.ok(), c.read) << c.path;
    if (bytes.ok()) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "clip");
    } else {
      EXPECT_EQ(bytes.error(), "media file is unavailable") << c.path;
    }
  }
}

// A remembered file swapped for a link to another file, over and over, while its range is read:
// each read answers the remembered file's bytes or refuses, never the other file's.
TEST(VideoMedia, a_file_swapped_for_a_link_during_range_reads_is_never_followed) {
  VideoMediaFixture f;
  const fs::path clip = f.picked("clip.mp4", "clip");
  f.dir.write("secret.mp4", "secret");
  ASSERT_TRUE(f.remember("clip", clip).ok());
  const fs::path link = f.dir.path() / "link.tmp";
  const fs::path kept = f.dir.path() / "kept.tmp";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done.load()) {
      // Both renames replace the name whole, so the path is always a file or a link.
      std::error_code ec;
      // The hard link keeps the real file reachable as kept.tmp while the symlink takes over its
      // name, so the last rename can put it back. The error_code forms matter because an exception
      // leaving the thread would end the whole process.
      fs::create_hard_link(clip, kept, ec);
      fs::create_symlink(f.dir.path() / "secret.mp4", link, ec);
      fs::rename(link, clip, ec);
      fs::rename(kept, clip, ec);
    }
  });
  constexpr int kReads = 3000;
  int answered = 0;
  for (int i = 0; i < kReads; ++i) {
    Reply r = f.range("clip", 0, 100);
    // A refusal is a correct answer while the link is in place; only a successful read has its
    // bytes checked.
    if (!r.ok()) continue;
    ++answered;
    ASSERT_EQ(std::string(r.data().begin(), r.data().end()), "clip") << "read " << i;
  }
  // The swapper loops until it sees this flag, so it must be set before the join or the join would
  // never return.
  done = true;
  swapper.join();
  // Without one successful read the loop above would pass while having checked nothing.
  EXPECT_GT(answered, 0);
}

// Two processes forgetting their own entries at once: every forget is kept, none fails to save.
TEST(VideoMedia, two_processes_forgetting_at_once_lose_no_update) {
  VideoMediaFixture f;
  constexpr int kRounds = 2;
  constexpr int kPerProcess = 30;
  const fs::path file = f.registry();
  for (int round = 0; round < kRounds; ++round) {
    VideoMediaRegistry full;
    for (int k = 0; k < 2 * kPerProcess; ++k) full.entries["id-" + std::to_string(k)] = "/m/" + std::to_string(k) + ".mp4";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(save_video_media_registry(file, full).ok());
    std::string scripts[2];
    for (int k = 0; k < 2 * kPerProcess; ++k) {
      // Even ids go to the first process and odd ids to the second, so no id is forgotten twice
      // and each of the 60 answers must be true.
      scripts[k % 2] += "{\"command\":\"forget_video_media_file\",\"args\":{\"persistentId\":\"id-" + std::to_string(k) + "\"}}\n";
    }
    testing::Child first({BW_EXECUTABLE, "batch"});
    testing::Child second({BW_EXECUTABLE, "batch"});
    first.write_stdin(scripts[0]);
    second.write_stdin(scripts[1]);
    first.close_stdin();
    second.close_stdin();
    // All expected lines are the same, so it does not matter whose output comes first.
    std::string answers = first.read_all() + second.read_all();
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
    std::string expected;
    for (int k = 0; k < 2 * kPerProcess; ++k) expected += "{\"ok\":true,\"value\":true}\n";
    EXPECT_EQ(answers, expected) << "round " << round;
    // If one process loaded, the other saved, and the first then saved its older copy, entries
    // already forgotten would come back. An empty registry shows that each load, change and save
    // ran as one step.
    auto left = load_video_media_registry(file);
    ASSERT_TRUE(left.ok()) << left.error();
    EXPECT_TRUE(left->entries.empty()) << "round " << round << ": " << left->entries.size() << " entries came back";
  }
}

TEST(VideoMedia, keeps_no_backup_so_a_forgotten_reference_stays_forgotten) {
  TempDir dir;
  const fs::path file = dir.path() / kVideoMediaRegistryFileName;
  const fs::path backup = video_media_registry_backup_path(file);
  VideoMediaRegistry both;
  both.entries["a"] = "/m/a.mp4";
  both.entries["b"] = "/m/b.mp4";
  VideoMediaRegistry one;
  one.entries["a"] = "/m/a.mp4";
  // The second save drops b. A backup of the previous file would still hold it, and a later
  // fallback to that backup would bring it back.
  ASSERT_TRUE(save_video_media_registry(file, both).ok());
  ASSERT_TRUE(save_video_media_registry(file, one).ok());  // b forgotten
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(load_video_media_registry(file)->entries, one.entries);
  // With the registry file gone the registry is empty, b included.
  fs::remove(file);
  EXPECT_TRUE(load_video_media_registry(file)->entries.empty());
  // A backup some other writer left is neither read nor kept by the next save.
  ASSERT_TRUE(save_video_media_registry(file, both).ok());
  // This copy holds both entries. With the main file gone, a load must answer empty instead of
  // falling back to it, and the next save must delete it.
  fs::copy_file(file, backup);
  fs::remove(file);
  EXPECT_TRUE(load_video_media_registry(file)->entries.empty());
  ASSERT_TRUE(save_video_media_registry(file, one).ok());
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(load_video_media_registry(file)->entries, one.entries);
}

// The version a registry of the kill test stands for: every entry carries it.
std::uint64_t version_of(const VideoMediaRegistry& registry) {
  // An empty registry counts as version 0, so the first writer of the kill test starts with
  // version 1.
  if (registry.entries.empty()) return 0;
  const std::string version = registry.entries.begin()->second;
  for (const auto& [id, path] : registry.entries) {
    if (path != version) return UINT64_MAX;  // a mix of two saves
  }
  return std::stoull(version);
}

TEST(VideoMedia, survives_a_writer_killed_at_any_point) {
  TempDir dir;
  const fs::path file = dir.path() / kVideoMediaRegistryFileName;
  // The fixed seed gives the same series of delays in every run, though where a kill lands still
  // depends on the machine.
  std::mt19937 random(27);
  std::uint64_t last = 0;
  constexpr int kKills = 300;
  for (int i = 0; i < kKills; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves ever newer registries, each a few kilobytes, until it is killed.
      auto loaded = load_video_media_registry(file);
      // The child leaves through _exit, which skips the exit handlers and stream flushes it
      // inherited from the test process. Codes 2 and 3 tell a failed load from a failed save.
      if (!loaded) _exit(2);
      // Each writer goes on from the version it finds, so versions grow across all the kills and a
      // smaller one can only mean a lost save.
      std::uint64_t version = version_of(*loaded);
      for (;;) {
        ++version;
        VideoMediaRegistry next;
        for (int e = 0; e < 100; ++e) next.entries["id-" + std::to_string(e)] = std::to_string(version);
        if (!save_video_media_registry(file, next)) _exit(3);
      }
    }
    ::usleep(static_cast<useconds_t>(random() % 3000));
    if (i % 10 == 9) {
      // Every tenth writer lives until it has saved once more, so a loaded machine whose saves take
      // longer than the random delays still sees kills after completed saves.
      for (int wait = 0; wait < 20000; ++wait) {
        // Polls for at least 10 seconds in all (20000 waits of 500 microseconds) and then kills
        // the writer anyway. These loads run while the child is saving.
        auto seen = load_video_media_registry(file);
        if (seen.ok() && version_of(*seen) != UINT64_MAX && version_of(*seen) > last) break;
        ::usleep(500);
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A writer that ended through _exit was not killed, so a failed load or save in the child
    // shows up here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    auto loaded = load_video_media_registry(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const std::uint64_t version = version_of(*loaded);
    ASSERT_NE(version, UINT64_MAX);
    // Equal is allowed, because a writer may be killed before its first save completes. An older
    // version is not.
    ASSERT_GE(version, last) << "a saved registry was lost";
    last = version;
  }
  // If no save had ever completed, the version would have stayed 0 and the checks above would have
  // held trivially.
  EXPECT_GT(last, 0u);
}

}  // namespace
}  // namespace bw::app

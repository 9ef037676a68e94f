// The cache folder of saved logs through its commands: names, entries, manifest, listing, rewrite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/manifest.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/file.h"
#include "cache_fixture.h"

namespace bw::app {
namespace {

using testing::CacheFixture;
using testing::names_in;
using testing::parse;
using testing::v4_log;

// Exercises the cache folder through the shell commands and checks their replies against the files
// and the manifest on disk. Storing an entry puts a log in the folder and a record in the
// manifest; listing, rewriting and removing must then keep the two in step. Tests that need a
// state the commands would not create write files straight into the folder, after a first command
// has created it. Replies carry either JSON or a refusal text, and many checks compare that text
// exactly, so wording and field order are part of what is fixed here.
std::string title_of(const Reply& meta_reply) {
  const json::Value v = parse(meta_reply.text());
  const json::Value* name = v.find("headerTitle");
  return name != nullptr && name->is_string() ? name->as_string() : "<none>";
}

TEST(CacheNames, follow_the_entry_name_rules) {
  struct Case {
    std::string name;
    std::string entry;  // the trimmed name, or the refusal
  };
  // 251 letters and the four of ".kf2" make 255 bytes, the longest name accepted; 252 letters make
  // 256 and are refused.
  const std::string long_ok = std::string(251, 'a') + ".kf2";
  const std::string too_long = std::string(252, 'a') + ".kf2";
  // The messages also fix the order of the checks. The overlong name ends in a slash yet is
  // refused for its length, so length is tested before separators. "..\\b.kf2" is refused for its
  // backslash, not as an invalid name. Blanks, the no-break space included, are trimmed at the
  // ends and kept inside. The extension matches in either case, but ending in .kf2 is not enough:
  // the "kf2v4-candidate" name is refused as well. The embedded zero byte needs the explicit
  // length 7, or the string would end after "a".
  const Case cases[] = {
      {"  a.kf2  ", "a.kf2"},
      {"A.KF2", "A.KF2"},
      {".kf2", ".kf2"},
      {"a\u00a0b.kf2", "a\u00a0b.kf2"},
      {"\u00a0a.kf2\u00a0", "a.kf2"},
      {long_ok, long_ok},
      {"   ", "Cache entry name is empty."},
      {"..", "Cache entry name is invalid."},
      {too_long + "/", "Cache entry name is too long."},
      {"a/b.kf2", "Cache entry name must not contain path separators or control characters."},
      {"..\\b.kf2", "Cache entry name must not contain path separators or control characters."},
      {std::string("a\0b.kf2", 7), "Cache entry name must not contain path separators or control characters."},
      {"a\tb.kf2", "Cache entry name must not contain path separators or control characters."},
      {"a\x7f.kf2", "Cache entry name must not contain path separators or control characters."},
      {"a\u0085.kf2", "Cache entry name must not contain path separators or control characters."},
      {"\xff.kf2", "Cache entry name is invalid."},
      {"a.kf2.tmp", "Cache entry name must identify an .kf2 file."},
      {"a.kf2 x", "Cache entry name must identify an .kf2 file."},
      {"x.kf2v4-candidate-1.kf2", "Cache entry name must identify an .kf2 file."},
      {"bwwrite-1-2-direct.tmp", "Cache entry name must identify an .kf2 file."},
  };
  for (const Case& c : cases) {
    auto r = require_kf2_file_name(c.name);
    EXPECT_EQ(r ? *r : r.error(), c.entry) << c.name;
  }
  // Write ids follow a rule of their own: a good entry name is no write id, while a bwwrite
  // temporary name, which the entry rules refuse, is one once trimmed.
  EXPECT_EQ(validate_cache_write_id("notes.kf2").error(), "Cache write id is invalid.");
  EXPECT_TRUE(validate_cache_write_id(" bwwrite-1-2-import.tmp ").ok());
}

TEST(CacheNames, hostile_names_are_refused_without_touching_the_disk) {
  CacheFixture f;
  ASSERT_TRUE(f.write("seed.kf2", v4_log(R"({"headerTitle":"Seed"})")).ok());
  const auto before = names_in(f.cache());
  // The last two names belong to the folder's own bookkeeping; accepting them would let a caller
  // read, remove or overwrite the manifest or the repair marker.
  const std::string hostile[] = {"../escape.kf2", "/etc/passwd.kf2", "..", "a/../../b.kf2", "sub\\x.kf2",
                                 std::string("a\0b.kf2", 7), std::string(300, 'x') + ".kf2", "\xfe\xff.kf2",
                                 "kf2-cache-manifest-v1.json", "boat-number-repair-v1.complete"};
  for (const std::string& name : hostile) {
    for (const char* command : {"stat_kf2_cache_entry", "read_kf2_cache_entry_binary", "remove_kf2_cache_entry",
                                "scan_kf2_cache_entry_meta", "prepare_saved_log_cache_entry_packed"}) {
      EXPECT_FALSE(f.named(command, name).ok()) << command << " " << name;
    }
    EXPECT_FALSE(f.call("rewrite_kf2_cache_entry_metadata",
                        json::make_object({{"entryName", name}, {"patchedMeta", json::Object{}}}))
                     .ok());
    // The body is not empty, so the refusal must come from the name: an empty body has its own
    // error.
    EXPECT_FALSE(f.write(name, {1, 2, 3}).ok()) << name;
  }
  // The entry-name rules would allow this accented letter. The refusal comes earlier, from reading
  // the request header that carries the name.
  EXPECT_EQ(f.write("a\xc3\xa9.kf2", {1}).text(), "Invalid x-brightwake-cache-entry request header.");
  EXPECT_EQ(names_in(f.cache()), before);
  // Looks one level up, at the data folder, where "../escape.kf2" would have landed.
  EXPECT_EQ(names_in(f.cache().parent_path()), std::set<std::string>{"kf2-cache"});
}

TEST(CacheEntries, store_list_rename_prepare_and_remove_an_entry) {
  CacheFixture f;
  const Reply written = f.write("  race.kf2  ", v4_log(R"({"headerTitle":"Morning race","boatNumber":3})"));
  ASSERT_TRUE(written.ok()) << written.text();
  const json::Value stat = parse(written.text());
  EXPECT_EQ(stat.find("name")->as_string(), "race.kf2");
  // Matching the raw text fixes the order of the fields, which the parsed value above does not
  // show.
  EXPECT_TRUE(written.text().starts_with(R"({"name":"race.kf2","size":)")) << written.text();

  const Reply listed = f.call("list_kf2_cache_entry_meta");
  ASSERT_TRUE(listed.ok()) << listed.text();
  const json::Value list = parse(listed.text());
  ASSERT_EQ(list.find("entries")->as_array().size(), 1u);
  const json::Value& entry = list.find("entries")->as_array()[0];
  EXPECT_EQ(entry.find("entry_name")->as_string(), "race.kf2");
  EXPECT_EQ(entry.find("file_meta")->find("cache_entry_name")->as_string(), "race.kf2");
  EXPECT_EQ(entry.find("meta")->find("headerTitle")->as_string(), "Morning race");
  // The counters are matched as text at the very end of the reply, so their order and the lack of
  // any later field are fixed too.
  EXPECT_TRUE(listed.text().ends_with(R"("scanned":1,"parsed":1,"skipped":0,"truncated":false,"native":true})"));

  EXPECT_EQ(title_of(f.named("scan_kf2_cache_entry_meta", "race.kf2")), "Morning race");

  const Reply renamed = f.call("rewrite_kf2_cache_entry_metadata",
                               json::make_object({{"entryName", "race.kf2"},
                                                  {"patchedMeta", parse(R"({"headerTitle":"Renamed","boatNumber":3})")}}));
  ASSERT_TRUE(renamed.ok()) << renamed.text();
  EXPECT_EQ(title_of(renamed), "Renamed");
  EXPECT_EQ(title_of(f.named("scan_kf2_cache_entry_meta", "race.kf2")), "Renamed");
  const json::Value relisted = parse(f.call("list_kf2_cache_entry_meta").text());
  EXPECT_EQ(relisted.find("entries")->as_array()[0].find("meta")->find("headerTitle")->as_string(), "Renamed");
  // After the rewrite and a listing, the manifest must describe the replaced file, not the one
  // first stored.
  EXPECT_EQ(parse(f.call("get_kf2_cache_manifest_stats").text()).find("needsRepair")->as_bool(), false);

  ASSERT_EQ(f.named("remove_kf2_cache_entry", "race.kf2").text(), "null");
  // Removing an entry that is already gone succeeds just like the first removal, so callers need
  // not check that it exists.
  EXPECT_EQ(f.named("remove_kf2_cache_entry", "race.kf2").text(), "null");
  EXPECT_EQ(f.named("stat_kf2_cache_entry", "race.kf2").text(), "KF2 cache entry is unavailable.");
  // Reads the manifest file directly, to show that the removal dropped the record along with the
  // log.
  EXPECT_TRUE(load_kf2_cache_manifest(f.cache()).entries.empty());
}

TEST(CacheEntries, refuse_bad_bodies_headers_and_patches) {
  CacheFixture f;
  ASSERT_TRUE(f.write("keep.kf2", v4_log(R"({"headerTitle":"Keep"})")).ok());
  const Bytes stored = f.named("read_kf2_cache_entry_binary", "keep.kf2").data();
  struct Case {
    Reply reply;
    std::string message;
  };
  // The calls run while this array is being built, in the order written, so the refusals have all
  // happened before the first message is compared. 4294967296.0 is one more than the largest
  // 32-bit unsigned value, 4294967295, and is reported as a floating point number even though its
  // fraction is zero.
  const Case cases[] = {
      {f.write("x.kf2", {}), "KF2 cache write bytes are empty."},
      {f.write("", {1}), "Cache entry name is empty."},
      {f.write("a.txt", {1}), "Cache entry name must identify an .kf2 file."},
      {f.runtime().shell.call(make_call("write_kf2_cache_entry_binary")),
       "Missing x-brightwake-cache-entry request header."},
      {f.named("read_kf2_cache_entry_binary", "gone.kf2"), "KF2 cache entry is unavailable."},
      {f.call("rewrite_kf2_cache_entry_metadata",
              json::make_object({{"entryName", "keep.kf2"}, {"patchedMeta", json::Array{}}})),
       "KF2 v4 metadata must be a JSON object."},
      {f.call("list_kf2_cache_entry_meta", json::make_object({{"limit", -1}})),
       "invalid args `limit` for command `list_kf2_cache_entry_meta`: invalid value: integer `-1`, expected u32"},
      {f.call("list_kf2_cache_entry_meta", json::make_object({{"limit", 1.5}})),
       "invalid args `limit` for command `list_kf2_cache_entry_meta`: invalid type: floating point `1.5`, "
       "expected u32"},
      {f.call("list_kf2_cache_entry_meta", json::make_object({{"deadlineMs", 4294967296.0}})),
       "invalid args `deadlineMs` for command `list_kf2_cache_entry_meta`: invalid type: floating point "
       "`4294967296.0`, expected u32"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply.text(), c.message);
  EXPECT_EQ(f.named("read_kf2_cache_entry_binary", "keep.kf2").data(), stored);
  // The exact set shows that no refused write left an entry or a temporary file behind.
  EXPECT_EQ(names_in(f.cache()), (std::set<std::string>{"keep.kf2", "kf2-cache-manifest-v1.json"}));
}

// The patch is the new metadata as a whole, whatever JSON value it is; a null one keeps no field.
TEST(CacheEntries, a_rewrite_takes_any_json_value_as_the_new_metadata) {
  CacheFixture f;
  ASSERT_TRUE(f.write("keep.kf2", v4_log(R"({"headerTitle":"Keep","boatNumber":3})")).ok());
  // A null patch is taken, whereas the empty array in the preceding test is refused.
  const Reply rewritten = f.call("rewrite_kf2_cache_entry_metadata",
                                 json::make_object({{"entryName", "keep.kf2"}, {"patchedMeta", json::Value()}}));
  ASSERT_TRUE(rewritten.ok()) << rewritten.text();
  // The old title is gone, so the patch replaced the metadata and was not merged into it.
  EXPECT_EQ(title_of(rewritten), "<none>");
  EXPECT_EQ(title_of(f.named("scan_kf2_cache_entry_meta", "keep.kf2")), "<none>");
  const json::Value list = parse(f.call("list_kf2_cache_entry_meta").text());
  // A log left without metadata fields must still count as readable, not as skipped.
  EXPECT_EQ(list.find("parsed")->as_unsigned(), 1u);
}

TEST(CacheManifest, statistics_compare_folder_and_manifest) {
  CacheFixture f;
  ASSERT_TRUE(f.call("get_kf2_cache_manifest_stats").ok());  // creates the folder
  // Written around the write command, so the files are in the folder but have no manifest record.
  // "b.KF2" shows that the count ignores the case of the extension.
  for (const char* name : {"a.kf2", "b.KF2", "c.kf2"}) std::ofstream(f.cache() / name) << "not a log";
  std::ofstream(f.cache() / "notes.txt") << "x";
  // "Missing" counts logs in the folder that the manifest lacks, here all three; notes.txt does
  // not count as a log.
  EXPECT_EQ(f.call("get_kf2_cache_manifest_stats").text(),
            R"({"native":true,"version":1,"updatedAt":0,"kf2EntryCount":3,"manifestEntryCount":0,)"
            R"("validEntryCount":0,"staleEntryCount":0,"missingEntryCount":3,"needsRepair":true})");

  // Unreadable logs are counted as skipped and stay unindexed; real ones are indexed once.
  ASSERT_TRUE(f.write("d.kf2", v4_log("{}")).ok());
  ASSERT_TRUE(f.write("d.kf2", v4_log(R"({"headerTitle":"Second"})")).ok());
  const Kf2CacheManifest m = load_kf2_cache_manifest(f.cache());
  // The second write to d.kf2 replaced the record of the first; a second record under the same
  // name would make this 2.
  ASSERT_EQ(m.entries.size(), 1u);
  EXPECT_EQ(m.entries[0].meta.headerTitle, "Second");
  const json::Value list = parse(f.call("list_kf2_cache_entry_meta").text());
  EXPECT_EQ(list.find("skipped")->as_unsigned(), 3u);
  const json::Value stats = parse(f.call("get_kf2_cache_manifest_stats").text());
  EXPECT_EQ(stats.find("validEntryCount")->as_unsigned(), 1u);
  // The listing tried the three garbage files and left them out of the manifest, so they still
  // count as missing afterwards.
  EXPECT_EQ(stats.find("missingEntryCount")->as_unsigned(), 3u);

  // A bad manifest reads as empty and is replaced by the next write.
  std::ofstream(f.cache() / "kf2-cache-manifest-v1.json") << R"({"version":2,"updatedAt":5,"entries":[]})";
  EXPECT_EQ(parse(f.call("get_kf2_cache_manifest_stats").text()).find("manifestEntryCount")->as_unsigned(), 0u);
}

TEST(CacheListing, passes_over_names_that_cannot_be_entries_and_honours_the_limit) {
  CacheFixture f;
  ASSERT_TRUE(f.write("one.kf2", v4_log(R"({"headerTitle":"One"})")).ok());
  ASSERT_TRUE(f.write("two.kf2", v4_log(R"({"headerTitle":"Two"})")).ok());
  std::ofstream(f.cache() / " padded.kf2") << "x";   // trims to another name
  std::ofstream(f.cache() / "pad.kf2 ") << "x";      // trims to a name that is not there
  std::filesystem::create_directory(f.cache() / "folder.kf2");
  const json::Value all = parse(f.call("list_kf2_cache_entry_meta").text());
  // The two real logs and the two padded names are counted; the folder is not, although its name
  // ends in .kf2.
  EXPECT_EQ(all.find("scanned")->as_unsigned(), 4u);
  EXPECT_EQ(all.find("parsed")->as_unsigned(), 2u);
  // The padded names are skipped because the trimmed forms, "padded.kf2" and "pad.kf2", name no
  // file in the folder.
  EXPECT_EQ(all.find("skipped")->as_unsigned(), 2u);

  // A whole number may be written with a zero fraction.
  for (const json::Value& limit : {json::Value(1), json::Value(1.0), *json::parse("1e0")}) {
    // The three limits are the same number as an integer, as a floating point value and as parsed
    // from exponent form; deadlineMs is given as a floating point zero to cover that argument too.
    const Reply reply = f.call("list_kf2_cache_entry_meta", json::make_object({{"limit", limit}, {"deadlineMs", 0.0}}));
    ASSERT_TRUE(reply.ok()) << reply.text();
    const json::Value one = parse(reply.text());
    // Only the newest file is examined, whatever it turns out to be.
    EXPECT_EQ(one.find("parsed")->as_unsigned() + one.find("skipped")->as_unsigned(), 1u);
    // Scanned counts the candidates found, not those examined: it stays 4 under a limit of 1, and
    // the difference is what sets truncated.
    EXPECT_EQ(one.find("scanned")->as_unsigned(), 4u);
    EXPECT_TRUE(one.find("truncated")->as_bool());
  }
}

TEST(CacheListing, a_name_the_entry_rules_refuse_fails_the_listing_and_writes_nothing) {
  CacheFixture f;
  ASSERT_TRUE(f.write("one.kf2", v4_log(R"({"headerTitle":"One"})")).ok());
  const Bytes manifest_before = testing::file_bytes(f.cache() / "kf2-cache-manifest-v1.json");
  std::filesystem::remove(f.cache() / "one.kf2");  // a record the listing would prune
  std::ofstream(f.cache() / "tab\t.kf2") << "x";
  // Unlike the padded names, which are merely skipped, a control character inside a name fails the
  // whole listing, and the reply is the name rule's own message.
  EXPECT_EQ(f.call("list_kf2_cache_entry_meta").text(),
            "Cache entry name must not contain path separators or control characters.");
  // The manifest still holds the record of the removed one.kf2, so the failed listing did not
  // write a half-finished update.
  EXPECT_EQ(testing::file_bytes(f.cache() / "kf2-cache-manifest-v1.json"), manifest_before);
}

TEST(CacheFolder, first_use_sweeps_interrupted_writes_only) {
  testing::TempDir dir;
  const auto cache = dir.path() / "kf2-cache";
  for (const char* name : {"bwwrite-1-2-direct.tmp", "bwwrite-9-boat-repair.tmp", "kf2-cache-manifest-v1.json.tmp",
                           "bwwrite-1-2-import.tmp", "notes.txt", "a.kf2"}) {
    dir.write(std::string("kf2-cache/") + name, "x");
  }
  // The three are the direct write, the boat repair and the manifest's temporary file.
  EXPECT_EQ(sweep_interrupted_kf2_writes(cache), 3u);
  // The import file stays because it may be a stage that is still waiting for its commit; clearing
  // orphaned stages is left to the import recovery.
  EXPECT_EQ(names_in(cache), (std::set<std::string>{"bwwrite-1-2-import.tmp", "notes.txt", "a.kf2"}));
  const auto listed = list_kf2_cache_dir(cache).value();
  for (const auto& file : listed) EXPECT_NE(file.name, "bwwrite-1-2-import.tmp");
}

TEST(CacheFolder, a_folder_that_cannot_be_made_or_examined_is_a_failure_value) {
  testing::TempDir dir;
  dir.write("plain-file", "x");
  // A file in the way, and a name too long to examine (examining it throws without an error code).
  for (const std::filesystem::path& data_dir : {dir.path() / "plain-file", dir.path() / std::string(300, 'a')}) {
    auto made = ensure_kf2_cache_dir(data_dir);
    ASSERT_FALSE(made.ok()) << data_dir;
    // Searching only at position 0 makes this a test of the prefix; the rest of the message is the
    // system's reason and differs between the two cases.
    EXPECT_EQ(made.error().rfind("Failed to create KF2 cache directory: ", 0), 0u) << made.error();
  }
}

// The file manager is started on the folder and waited for; a launcher that cannot be started or
// that exits with a status other than 0 fails the command. A stand-in launcher on PATH records its
// argument.
TEST(CacheFolder, opening_the_folder_waits_for_the_launcher_and_reports_its_status) {
  CacheFixture f;
  testing::TempDir bin;
  struct Case {
    const char* script;  // nullptr: no launcher on PATH
    std::string reply;
  };
  const Case cases[] = {
      {"exit 0", "null"},
      {"exit 3", "Failed to open KF2 cache directory: status exit code: 3"},
      {nullptr, "Failed to open KF2 cache directory: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto launcher = bin.path() / "xdg-open";
    // Both files are cleared before each case. A launcher left from the case before would be found
    // when none should be, and an old argument file would satisfy the check without the new
    // launcher having run.
    std::filesystem::remove(launcher);
    std::filesystem::remove(bin.path() / "argument");
    if (c.script != nullptr) {
      bin.write("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/argument\"\n" + std::string(c.script) + "\n");
      std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    }
    // PATH is replaced, not extended, so an xdg-open installed on the machine cannot be picked up
    // in the case without a launcher.
    testing::ScopedEnv path("PATH", bin.path().string());
    const Reply reply = f.call("open_kf2_cache_dir");
    // The null check must come first, as a string_view must not be built from a null pointer.
    EXPECT_EQ(reply.ok(), c.script != nullptr && std::string_view(c.script) == "exit 0");
    EXPECT_EQ(reply.text(), c.reply);
    if (c.script != nullptr) {
      // Written before the launcher exits, so it is there once the command has waited for it.
      EXPECT_EQ(testing::read_text(bin.path() / "argument"), f.cache().string());
    }
  }
}

}  // namespace
}  // namespace bw::app

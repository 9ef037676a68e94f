// Two-phase import into the cache folder: staging, commit, reuse of identical entries, abort and the
// sweep of orphaned staged files.
#include <gtest/gtest.h>

#include <fstream>

#include "app/kf2/cache/entry_wrapper.h"
#include "app/kf2/cache/import_stage.h"
#include "app/kf2/cache/manifest.h"
#include "brightwake/foundation/deflate.h"
#include "cache_fixture.h"

namespace bw::app {
namespace {

using testing::CacheFixture;
using testing::file_bytes;
using testing::legacy_log;
using testing::names_in;
using testing::v4_log;

// Uses EXPECT, not ASSERT, because a googletest ASSERT can't sit in a function that returns a
// value. A reply of the wrong form is therefore recorded as a failure and the test goes on. Text
// that doesn't parse becomes a default json::Value.
json::Value parsed(const Reply& r) {
  EXPECT_EQ(r.form(), Reply::Form::json) << r.text();
  return json::parse(r.text()).value_or(json::Value());
}

// A missing or non-string member gives an empty string, so a failed stage yields an empty id that
// the next check or call reports, with no null pointer followed.
std::string member_text(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}

// Goes to the shell with the bytes as the call's body, while the other helpers send a JSON object
// through f.call. The command refuses JSON arguments, so f.call can't stage anything.
Reply stage(CacheFixture& f, const Bytes& bytes) {
  return f.runtime().shell.call(make_body_call("stage_kf2_v4_import", bytes));
}

Reply commit(CacheFixture& f, const std::string& id, const std::string& entry) {
  return f.call("commit_kf2_v4_import_stage", json::make_object({{"stageId", id}, {"entryName", entry}}));
}

Reply abort_stage(CacheFixture& f, const std::string& id) {
  return f.call("abort_kf2_v4_import_stage", json::make_object({{"stageId", id}}));
}

// Follows one stage through its whole life. The stage id doubles as the name of the staged file in
// the cache folder, which is how the test finds the file before the commit and checks that it is
// gone after it.
TEST(ImportStaging, stages_commits_and_finalises_once) {
  CacheFixture f;
  const Reply staged = stage(f, v4_log(R"({"boatNumber":1,"logName":"A"})"));
  const json::Value result = parsed(staged);
  const std::string id = member_text(result, "stageId");
  ASSERT_TRUE(id.starts_with("bwwrite-") && id.ends_with("-import.tmp")) << staged.text();
  EXPECT_TRUE(staged.text().starts_with(R"({"stageId":")"));
  // Searches the raw text rather than the parsed value, so the order of the members and the
  // compact spacing are checked too.
  EXPECT_NE(staged.text().find(R"("sourceFormatVersion":4,"formatVersion":4,)"), std::string::npos);
  EXPECT_NE(staged.text().find(R"("logIntegrity":{"contractName":"BrightwakeLogIntegrityResult")"), std::string::npos);
  ASSERT_TRUE(std::filesystem::is_regular_file(f.cache() / id));
  // Read before the commit, because afterwards nothing exists under the stage's name and the new
  // entry needs something to be compared with.
  const Bytes staged_bytes = file_bytes(f.cache() / id);
  EXPECT_EQ(result.find("stagedBytes")->as_unsigned(), staged_bytes.size());

  const Reply committed = commit(f, id, "race.kf2");
  ASSERT_TRUE(committed.ok()) << committed.text();
  EXPECT_TRUE(committed.text().starts_with(R"({"name":"race.kf2","size":)")) << committed.text();
  EXPECT_TRUE(committed.text().ends_with(R"("reusedExisting":false})")) << committed.text();
  EXPECT_EQ(file_bytes(f.cache() / "race.kf2"), staged_bytes);
  EXPECT_FALSE(std::filesystem::exists(f.cache() / id));
  const Kf2CacheManifest manifest = load_kf2_cache_manifest(f.cache());
  ASSERT_EQ(manifest.entries.size(), 1u);
  EXPECT_EQ(manifest.entries[0].entryName, "race.kf2");

  // The commit used up the id. A second commit gets an error, while an abort of the same id is a
  // normal reply of false.
  EXPECT_EQ(commit(f, id, "race.kf2").text(), "KF2 import stage is missing or already finalized.");
  EXPECT_EQ(abort_stage(f, id).text(), "false");
}

// Three commits onto a name that is already taken: by equal bytes, by different bytes and by a
// directory. Only the first succeeds, and it drops the staged file because the existing entry
// serves.
TEST(ImportStaging, reuses_an_identical_entry_and_refuses_a_different_one) {
  CacheFixture f;
  const Bytes log = v4_log(R"({"boatNumber":1})");
  ASSERT_TRUE(f.write("same.kf2", log).ok());
  const std::string first = member_text(parsed(stage(f, log)), "stageId");
  const Reply reused = commit(f, first, "same.kf2");
  ASSERT_TRUE(reused.ok()) << reused.text();
  EXPECT_TRUE(reused.text().ends_with(R"("reusedExisting":true})"));
  EXPECT_FALSE(std::filesystem::exists(f.cache() / first));

  // One extra byte at the end is enough to make the entry different, though all of the log's own
  // bytes match.
  Bytes longer = log;
  longer.push_back(0);
  ASSERT_TRUE(f.write("other.kf2", longer).ok());
  const std::string second = member_text(parsed(stage(f, log)), "stageId");
  EXPECT_EQ(commit(f, second, "other.kf2").text(), "KF2 cache entry already exists with different bytes: other.kf2");
  // The stage was put back and can go elsewhere.
  EXPECT_TRUE(commit(f, second, "third.kf2").ok());

  // A directory can carry an entry's name. The commit must refuse it and leave the staged file
  // where it is.
  std::filesystem::create_directory(f.cache() / "folder.kf2");
  const std::string third = member_text(parsed(stage(f, log)), "stageId");
  EXPECT_EQ(commit(f, third, "folder.kf2").text(), "KF2 cache entry is not a regular file.");
  EXPECT_TRUE(std::filesystem::exists(f.cache() / third));
}

TEST(ImportStaging, refuses_bodies_and_names_before_touching_files) {
  CacheFixture f;
  EXPECT_EQ(stage(f, {}).text(), "KF2 import bytes are empty.");
  EXPECT_EQ(f.call("stage_kf2_v4_import", json::make_object({{"bytes", json::Array{}}})).text(),
            "KF2 import requires a raw binary IPC body; JSON byte arrays are forbidden.");
  // Eleven bytes get past the check for an empty body, so the refusal comes from the header check.
  EXPECT_EQ(stage(f, Bytes(11, 1)).text(), "Unsupported KF2 file header.");
  // The form of the id is checked first: a name that isn't a stage id is an error, while a
  // well-formed id with no stage behind it gives false.
  EXPECT_EQ(abort_stage(f, "notes.kf2").text(), "Cache write id is invalid.");
  EXPECT_EQ(abort_stage(f, "bwwrite-1-2-import.tmp").text(), "false");
  // A live stage is needed here, so that the refusal of notes.txt can only come from the entry
  // name.
  const std::string id = member_text(parsed(stage(f, v4_log("{}"))), "stageId");
  EXPECT_EQ(commit(f, id, "notes.txt").text(), "Cache entry name must identify an .kf2 file.");
  EXPECT_EQ(commit(f, "../x.tmp", "a.kf2").text(), "Cache entry name must not contain path separators or control characters.");
  // True shows that the refused commit above left the stage in place. The second abort then finds
  // nothing and gives false.
  EXPECT_EQ(abort_stage(f, id).text(), "true");
  EXPECT_FALSE(std::filesystem::exists(f.cache() / id));
  EXPECT_EQ(abort_stage(f, id).text(), "false");
}

TEST(ImportStaging, stages_wrapped_and_legacy_logs_as_version_4) {
  CacheFixture f;
  const Bytes legacy = legacy_log(3);
  // The wrapper is these six bytes followed by the gzip stream of the version 3 log.
  Bytes wrapped{'B', 'W', 'C', 'Z', '1', '\n'};
  const Bytes gz = gzip_compress(legacy);
  wrapped.insert(wrapped.end(), gz.begin(), gz.end());
  const json::Value result = parsed(stage(f, wrapped));
  EXPECT_EQ(result.find("sourceFormatVersion")->as_unsigned(), 3u);
  EXPECT_EQ(result.find("formatVersion")->as_unsigned(), 4u);
  // Counts the bytes as they were sent, wrapper included, not the unpacked log.
  EXPECT_EQ(result.find("sourceBytes")->as_unsigned(), wrapped.size());
  EXPECT_TRUE(result.find("diagnostics")->find("transcoded")->as_bool());
  const Bytes staged = file_bytes(f.cache() / member_text(result, "stageId"));
  // Ties the reported formatVersion to the file itself: the byte at offset 8 is 4, though the
  // source was version 3. The at() call throws if the file is shorter than nine bytes.
  EXPECT_EQ(staged.at(8), 4u);
}

TEST(ImportStaging, sweeps_orphans_once_per_process_even_for_a_refused_body) {
  CacheFixture f;
  // This call must not use up the sweep: the orphans are planted after it and still have to go at
  // the first stage call.
  ASSERT_TRUE(f.call("get_kf2_cache_manifest_stats").ok());
  // The first two names match a staged file's prefix and suffix, one of them without numbers in
  // between. The other two don't match and must survive.
  for (const char* name : {"bwwrite-1-2-import.tmp", "bwwrite-import.tmp", "notes.txt", "kept.kf2"}) {
    std::ofstream(f.cache() / name) << "x";
  }
  EXPECT_EQ(f.call("stage_kf2_v4_import").text(),
            "KF2 import requires a raw binary IPC body; JSON byte arrays are forbidden.");
  EXPECT_EQ(names_in(f.cache()), (std::set<std::string>{"notes.txt", "kept.kf2"}));

  const std::string live = member_text(parsed(stage(f, v4_log("{}"))), "stageId");
  // Planted after the sweep has run, so it must still be there after another stage call. A sweep
  // on each call would remove it, and could take the live stage with it.
  std::ofstream(f.cache() / "bwwrite-9-9-import.tmp") << "x";
  ASSERT_TRUE(stage(f, v4_log("{}")).ok());
  EXPECT_TRUE(names_in(f.cache()).contains("bwwrite-9-9-import.tmp"));
  EXPECT_TRUE(names_in(f.cache()).contains(live));
}

TEST(ImportStaging, compares_files_by_their_bytes) {
  testing::TempDir dir;
  struct Case {
    std::string a, b;
    bool same;
  };
  // The last two pairs cover a difference in the final byte at equal length, and a file that is a
  // prefix of the other.
  const Case cases[] = {{"", "", true}, {"abcd", "abcd", true}, {"abcd", "abce", false}, {"abc", "abcd", false}};
  for (const Case& c : cases) {
    // Both names are reused for each case, so every write has to replace the content of the one
    // before.
    const auto a = dir.write("a", c.a), b = dir.write("b", c.b);
    EXPECT_EQ(same_cache_file_bytes(a, b).value(), c.same) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace bw::app

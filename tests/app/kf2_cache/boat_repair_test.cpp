// The one-time boat-number repair over the cache folder and its marker.
#include <gtest/gtest.h>

#include <fstream>

#include "app/kf2/cache/boat_repair.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "brightwake/core/kf2/legacy_header.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/file.h"
#include "cache_fixture.h"

namespace bw::app {
namespace {

using testing::CacheFixture;
using testing::legacy_log;
using testing::v4_log;
using testing::v4_log_as_stored;

// Runs the boat-number repair over a private cache folder, mostly through get_kf2_cache_dir_state
// and once by calling repair_boat_numbers directly, then judges it by what lies on disk. The
// evidence is the metadata decoded from the log files, the bytes of the completion marker and the
// presence of the manifest. The tests first ask for the manifest statistics, which creates the
// folder, and only then place logs in it. A pass that handles the whole folder leaves the marker,
// and later passes stop at it; a pass that meets an unrepairable log leaves none and so runs
// again.
Bytes read_bytes(const std::filesystem::path& p) { return read_whole_file(p, "unreadable").value(); }

// Decodes the metadata from the log file itself, not from a listing or scan reply, so a manifest
// record cannot stand in for what was stored.
json::Value stored_meta(const std::filesystem::path& p) {
  auto file = core::probe_kf2_v4(read_bytes(p), 0);
  EXPECT_TRUE(file.ok());
  return core::decode_kf2_v4_metadata(*file).value();
}

std::string marker_text(const std::filesystem::path& cache) {
  const Bytes b = read_bytes(cache / "boat-number-repair-v1.complete");
  return std::string(b.begin(), b.end());
}

TEST(BoatNumberRepair, rewrites_exactly_the_logs_without_a_proper_number) {
  struct Case {
    const char* meta;
    std::uint64_t expected;  // the stored integer afterwards
    bool rewritten;
  };
  // Only a plain unsigned integer in range is left alone. 7.0 keeps its value but is stored again
  // as the integer 7, and the text " 12 " is trimmed and read as 12. Whatever gives no usable
  // number becomes 1: 0, -3, 7.5, null, true, "abc", a missing field, and 2147483648, which is one
  // more than a signed 32-bit integer holds.
  const Case cases[] = {
      {R"({"boatNumber":7,"logName":"x"})", 7, false},
      {R"({"boatNumber":7.0,"logName":"x"})", 7, true},
      {R"({"boatNumber":" 12 "})", 12, true},
      {R"({"boatNumber":0})", 1, true},
      {R"({"boatNumber":-3})", 1, true},
      {R"({"boatNumber":2147483648})", 1, true},
      {R"({"boatNumber":7.5})", 1, true},
      {R"({"boatNumber":null})", 1, true},
      {R"({"boatNumber":true})", 1, true},
      {R"({"boatNumber":"abc"})", 1, true},
      {R"({"logName":"kept"})", 1, true},
  };
  CacheFixture f;
  ASSERT_TRUE(f.call("get_kf2_cache_manifest_stats").ok());
  std::vector<Bytes> before;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "log" + std::to_string(i) + ".kf2";
    // v4_log would not do here: its writer derives a boat number, so the odd values and the
    // missing field would not reach the disk as given.
    ASSERT_TRUE(f.write(name, v4_log_as_stored(cases[i].meta)).ok());
    before.push_back(read_bytes(f.cache() / name));
  }
  const Reply state = f.call("get_kf2_cache_dir_state");
  EXPECT_EQ(state.text(), R"({"name":"Brightwake app cache","boatNumberRepairError":null})");
  EXPECT_EQ(marker_text(f.cache()), "BrightwakeBoatNumberRepair/v1\n");
  // 29 characters of text and one newline.
  EXPECT_EQ(marker_text(f.cache()).size(), 30u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto path = f.cache() / ("log" + std::to_string(i) + ".kf2");
    const json::Value meta = stored_meta(path);
    // The type is checked apart from the value, because an unrepaired 7.0 could equal 7 in value
    // and still not be stored as an integer.
    ASSERT_TRUE(meta.find("boatNumber")->is_unsigned()) << cases[i].meta;
    EXPECT_EQ(meta.find("boatNumber")->as_unsigned(), cases[i].expected) << cases[i].meta;
    // Comparing whole files shows whether a rewrite took place: the first case must stay identical
    // byte for byte, and the others must differ.
    EXPECT_EQ(read_bytes(path) != before[i], cases[i].rewritten) << cases[i].meta;
    const json::Value given = json::parse(cases[i].meta).value();
    if (const json::Value* name = given.find("logName")) {
      EXPECT_EQ(*meta.find("logName"), *name) << cases[i].meta;
    }
  }
  // Repaired logs make the manifest's records stale: it is gone until the next listing.
  EXPECT_FALSE(std::filesystem::exists(f.cache() / "kf2-cache-manifest-v1.json"));
}

TEST(BoatNumberRepair, a_log_that_cannot_be_repaired_keeps_the_pass_from_completing) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"folder.kf2", "folder.kf2: KF2 cache entry is not a regular file."},
      {"v2.kf2", "v2.kf2: KF2 boat-number rewrite requires version 3; found 2."},
      {"garbage.kf2", "garbage.kf2: Unsupported KF2 file header."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFixture f;
    ASSERT_TRUE(f.call("get_kf2_cache_manifest_stats").ok());
    const auto bad = f.cache() / c.name;
    // A folder with a log's name must be reported, not passed over.
    if (std::string_view(c.name) == "folder.kf2") std::filesystem::create_directory(bad);
    if (std::string_view(c.name) == "v2.kf2") {
      // This log has a recognised header, so its refusal is about the version number, unlike the
      // garbage file, which fails at the header.
      const Bytes v2 = legacy_log(2);
      std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(v2.data()),
                                                 static_cast<std::streamsize>(v2.size()));
    }
    if (std::string_view(c.name) == "garbage.kf2") std::ofstream(bad) << "not a log";
    ASSERT_TRUE(f.write("fine.kf2", v4_log(R"({"boatNumber":4})")).ok());
    // Without a manifest at this point, its absence after the pass would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(f.cache() / "kf2-cache-manifest-v1.json"));

    // Every pass reports the log, writes no marker and drops the manifest, repaired or not.
    for (int pass = 0; pass < 2; ++pass) {
      const json::Value state = json::parse(f.call("get_kf2_cache_dir_state").text()).value();
      ASSERT_TRUE(state.find("boatNumberRepairError")->is_string());
      EXPECT_EQ(state.find("boatNumberRepairError")->as_string(), c.message);
      EXPECT_FALSE(std::filesystem::exists(f.cache() / "boat-number-repair-v1.complete"));
      EXPECT_FALSE(std::filesystem::exists(f.cache() / "kf2-cache-manifest-v1.json"));
      // The listing also writes the manifest anew, so the second pass again has one to drop.
      ASSERT_TRUE(f.call("list_kf2_cache_entry_meta").ok());  // indexes the entries again
    }
    std::filesystem::remove_all(bad);
    // Once the offending entry is gone, the next call in the same runtime completes the pass and
    // writes the marker.
    EXPECT_EQ(f.call("get_kf2_cache_dir_state").text(), R"({"name":"Brightwake app cache","boatNumberRepairError":null})");
    EXPECT_EQ(marker_text(f.cache()), "BrightwakeBoatNumberRepair/v1\n");
  }
}

TEST(BoatNumberRepair, runs_again_only_without_an_exact_marker) {
  CacheFixture f;
  ASSERT_TRUE(f.call("get_kf2_cache_manifest_stats").ok());
  const Bytes legacy = legacy_log(3);
  std::ofstream(f.cache() / "v3.kf2", std::ios::binary)
      .write(reinterpret_cast<const char*>(legacy.data()), static_cast<std::streamsize>(legacy.size()));
  // One text lacks the newline and the other ends in a carriage return and newline, so a
  // comparison that trims or matches a prefix would wrongly accept them.
  for (const char* marker : {"BrightwakeBoatNumberRepair/v1", "BrightwakeBoatNumberRepair/v1\r\n"}) {
    std::ofstream(f.cache() / "boat-number-repair-v1.complete", std::ios::binary) << marker;
    auto outcome = repair_boat_numbers(f.cache());
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(marker_text(f.cache()), "BrightwakeBoatNumberRepair/v1\n");
  }
  auto meta = core::read_kf2_header_and_metadata(read_bytes(f.cache() / "v3.kf2"));
  ASSERT_TRUE(meta.ok()) << meta.error();
  // The log was built with an empty metadata block, so it receives the fallback number 1.
  EXPECT_EQ(meta->boatNumber, 1);
  // With the marker in place the pass answers at once and changes nothing.
  const Bytes after = read_bytes(f.cache() / "v3.kf2");
  EXPECT_EQ(repair_boat_numbers(f.cache())->repaired, 0u);
  EXPECT_EQ(read_bytes(f.cache() / "v3.kf2"), after);
}

}  // namespace
}  // namespace bw::app

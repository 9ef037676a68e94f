// Reading the cache manifest text: both record forms, strict fields, nested metadata and what the
// loader keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/kf2/cache/manifest.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "test_support.h"

namespace bw::app {
namespace {

// Both arguments are pasted in as raw JSON text, not as values. That lets a case pass a size of -1
// or -0, or null as the metadata, which a typed writer couldn't produce.
std::string entry_with(const std::string& meta, const std::string& size = "1") {
  return R"({"entryName":"a.kf2","size":)" + size + R"(,"lastModified":2,"indexedAt":3,"nativeDecodeReady":true,"meta":)" +
         meta + "}";
}

// For example, nested(2) gives [[]], an array two levels deep with nothing inside.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ManifestReader, reads_both_forms_and_refuses_bad_fields) {
  const std::string meta = json::write_contract_compact(core::Kf2MetaOnly{});
  // An entry whose metadata's race lines nest `levels` arrays, on level 5 of the file.
  const auto race_lines = [&meta](std::size_t levels) {
    std::string with = meta;
    // The default metadata must write raceLines as null in exactly this form. If the text isn't
    // found, find gives npos and replace throws std::out_of_range.
    const std::string none = R"("raceLines":null)";
    // The file's object, the entries array, the entry and its metadata take four levels. So 124
    // nested arrays reach level 128, which still reads, and 125 reach 129, which is refused.
    return entry_with(with.replace(with.find(none), none.size(), R"("raceLines":)" + nested(levels)));
  };
  // The metadata's counts read -0 as 0 too.
  std::string minus_zero_meta = meta;
  // 13 is the length of the text searched for, key, colon and digit, so the replacement leaves the
  // comma after it alone.
  minus_zero_meta.replace(minus_zero_meta.find(R"("rowsCount":0)"), 13, R"("rowsCount":-0)");
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Each record may be an object or an array. In an array the position names the field, so the
  // length must match exactly. An unknown key such as note is accepted, but its value is still
  // parsed: a number out of range, a trailing comma or too much nesting there fails the whole
  // text. Under note only the file's object lies above, so 127 arrays fit and 128 don't. As for
  // zero, -0 is an integer and reads, while -0.0 is a floating point number and is refused.
  const Case cases[] = {
      {R"({"version":1,"updatedAt":0,"entries":[]})", ""},
      {"[1,0,[]]\n  \r\n", ""},
      {R"({"version":1,"updatedAt":0,"note":"x","entries":[)" + entry_with(meta) + "]}", ""},
      {R"([1,0,[["a.kf2",1,2,3,true,)" + meta + "]]]", ""},
      {"[1,0]", "invalid length 2, expected struct Kf2CacheManifest with 3 elements"},
      {R"([1,0,[["a.kf2",1,2,3,true]]])", "invalid length 5, expected struct Kf2CacheManifestEntry with 6 elements"},
      {R"({"version":1,"updatedAt":0,"entries":[)" + entry_with("null") + "]}",
       "invalid type: null, expected struct Kf2MetaOnly"},
      {R"({"version":1,"updatedAt":0,"entries":[{"entryName":"a.kf2","size":1,"lastModified":2,"indexedAt":3,"nativeDecodeReady":true}]})",
       "missing field `meta`"},
      {R"({"version":1,"updatedAt":0,"entries":[)" + entry_with(meta, "-1") + "]}",
       "invalid value: integer `-1`, expected u64"},
      {R"({"version":1.0,"updatedAt":0,"entries":[]})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"version":1,"updatedAt":-0,"entries":[]})", ""},
      {R"([1,-0,[["a.kf2",-0,-0,-0,true,)" + meta + "]]]", ""},
      {R"({"version":1,"updatedAt":0,"entries":[)" + entry_with(minus_zero_meta) + "]}", ""},
      {R"({"version":1,"updatedAt":-0.0,"entries":[]})", "invalid type: floating point `-0.0`, expected u64"},
      {R"({"version":1,"updatedAt":-1,"entries":[]})", "invalid value: integer `-1`, expected u64"},
      {R"({"version":1,"updatedAt":0,"entries":[]} x)", "trailing characters"},
      {R"({"version":1,"updatedAt":0,"entries":[]}{})", "trailing characters"},
      // 128 levels are read and a 129th refused, in the metadata and under a key the file does not name.
      {R"({"version":1,"updatedAt":0,"entries":[)" + race_lines(124) + "]}", ""},
      {R"({"version":1,"updatedAt":0,"entries":[)" + race_lines(125) + "]}", "recursion limit exceeded"},
      {R"({"version":1,"updatedAt":0,"note":)" + nested(127) + R"(,"entries":[]})", ""},
      {R"({"version":1,"updatedAt":0,"note":)" + nested(128) + R"(,"entries":[]})", "recursion limit exceeded"},
      {R"({"version":1,"updatedAt":0,"note":1e400,"entries":[]})", "number out of range"},
      {R"({"version":1,"updatedAt":0,"note":[1,],"entries":[]})", "trailing comma"},
  };
  for (const Case& c : cases) {
    auto read = read_kf2_cache_manifest_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read.ok()) << c.text << ": " << read.error();
    } else {
      // ASSERT ends the test here, because the next line asks for an error that a successful read
      // doesn't have.
      ASSERT_FALSE(read.ok()) << c.text;
      // Compares only the start, so the message may go on after the expected words.
      EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
    }
  }
  // The table above shows only that -0 is accepted. Here the values are checked as well: both
  // updatedAt and size must come out as 0.
  auto zero = deserialize_kf2_cache_manifest(R"({"version":1,"updatedAt":-0,"entries":[)" + entry_with(meta, "-0") + "]}");
  ASSERT_TRUE(zero.ok()) << zero.error();
  EXPECT_EQ(zero->updatedAt, 0u);
  EXPECT_EQ(zero->entries.at(0).size, 0u);
  // A boolean must be true or false; 0 doesn't stand in for it. The error names this field, which
  // comes before the metadata in the text.
  auto ready = deserialize_kf2_cache_manifest(
      R"({"version":1,"updatedAt":0,"entries":[{"entryName":"a.kf2","size":1,"lastModified":2,"indexedAt":3,"nativeDecodeReady":0,"meta":{}}]})");
  ASSERT_FALSE(ready.ok());
  EXPECT_TRUE(ready.error().starts_with("invalid type: integer `0`, expected a boolean")) << ready.error();
}

TEST(ManifestReader, loader_keeps_only_version_one) {
  testing::TempDir dir;
  const std::string meta = json::write_contract_compact(core::Kf2MetaOnly{});
  // Both texts are alike except for the version. The one with version 2 loses its entry, and the
  // manifest handed back says version 1 in either case.
  for (const auto& [version, kept] : {std::pair{"1", 1u}, std::pair{"2", 0u}}) {
    dir.write("kf2-cache-manifest-v1.json",
              std::string(R"({"version":)") + version + R"(,"updatedAt":5,"entries":[)" + entry_with(meta) + "]}");
    const Kf2CacheManifest m = load_kf2_cache_manifest(dir.path());
    EXPECT_EQ(m.entries.size(), kept) << version;
    EXPECT_EQ(m.version, 1u);
  }
}

TEST(ManifestReader, loader_tells_an_unreadable_file_from_a_bad_record) {
  testing::TempDir dir;
  // Text of the manifest file, or nothing for no file; the version of the empty manifest loaded.
  const std::pair<std::optional<std::string>, std::uint32_t> cases[] = {
      {std::nullopt, 0},
      {std::string("{\"version\":1,\"updatedAt\":5,\"entries\":[],\"note\":\"\xff\"}"), 0},
      {std::string("{\"version\":1,\"updatedAt\":5,\"entries\":[{}]}"), 1},
      {std::string("{\"version\":2,\"updatedAt\":5,\"entries\":[]}"), 1},
  };
  for (const auto& [text, version] : cases) {
    // Clears the file of the previous case, so that a case without text really runs with no file.
    // Removing a file that isn't there is not an error.
    std::filesystem::remove(dir.path() / "kf2-cache-manifest-v1.json");
    if (text) dir.write("kf2-cache-manifest-v1.json", *text);
    const Kf2CacheManifest m = load_kf2_cache_manifest(dir.path());
    // Version 0 marks text that couldn't be read at all: no file, or a byte that isn't valid
    // UTF-8. Version 1 marks text that was read but not kept, for a bad entry or another version.
    EXPECT_EQ(m.version, version) << text.value_or("(none)");
    // The files with text say 5, so 0 shows that nothing from a refused manifest is carried over.
    EXPECT_EQ(m.updatedAt, 0u);
    EXPECT_TRUE(m.entries.empty());
  }
}

}  // namespace
}  // namespace bw::app

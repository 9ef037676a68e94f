// Opening cache entries for the page: the saved-log open frame and the packed columnar open, and the
// whole road of a real GPX import through the library.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/kf2/cache/entry_wrapper.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/deflate.h"
#include "brightwake/json/writer.h"
#include "cache_fixture.h"

namespace bw::app {
namespace {

using testing::CacheFixture;
using testing::legacy_log;
using testing::v4_log;

// Puts entries into the fixture's cache folder, asks for them by name through the commands and
// checks the two shapes of answer. A saved-log open answers one block of bytes, which split_frame
// cuts into a JSON document and the log that follows it; the columnar open answers JSON text. Each
// entry has to be written before it is asked for, and its name is the only link between the two
// steps. The last test chains the commands, so that the bytes answered by the import become the
// input of the store and of the stage.
struct Frame {
  std::string document;
  Bytes payload;
};

// The frame is a four-byte little-endian length, that many bytes of document, then the payload up
// to the end. The length does not count its own four bytes: in a frame of 30 bytes that begins 10,
// 0, 0, 0 the document is bytes 4 to 13 and the payload the last 16.
Frame split_frame(const Bytes& frame) {
  EXPECT_GE(frame.size(), 4u);
  // EXPECT_GE records a failure and goes on, so this return keeps load_u32_le from reading past a
  // frame that is too short.
  if (frame.size() < 4) return {};
  const std::uint32_t n = load_u32_le(frame.data());
  EXPECT_LE(4u + n, frame.size());
  return {std::string(frame.begin() + 4, frame.begin() + 4 + n), Bytes(frame.begin() + 4 + n, frame.end())};
}

Reply prepare_saved(CacheFixture& f, const std::string& name) {
  return f.named("prepare_saved_log_cache_entry_packed", name);
}

Reply open_columnar(CacheFixture& f, json::Value args) {
  return f.call("prepare_kf2_cache_entry_open_columnar_packed", std::move(args));
}

TEST(SavedLogOpenFrame, frames_the_document_before_the_version_4_bytes) {
  CacheFixture f;
  const Bytes log = v4_log(R"({"boatNumber":1,"headerTitle":"Title"})");
  ASSERT_TRUE(f.write("race.kf2", log).ok());
  const Reply r = prepare_saved(f, "race.kf2");
  ASSERT_EQ(r.form(), Reply::Form::bytes) << r.text();
  const Frame frame = split_frame(r.data());
  // Compared as text because a parsed value would not show the order: the contract's name and
  // version have to be the first two keys.
  EXPECT_TRUE(frame.document.starts_with(R"({"contractName":"BrightwakeSavedLogOpenPreparation","contractVersion":1,)"));
  EXPECT_EQ(frame.payload, log);
  const json::Value doc = json::parse(frame.document).value();
  const json::Value& diagnostics = *doc.find("diagnostics");
  EXPECT_EQ(diagnostics.find("cacheEntryName")->as_string(), "race.kf2");
  // Timings differ from run to run, so only their sign or their type is checked.
  EXPECT_GE(diagnostics.find("queueMs")->as_float(), 0.0);
  EXPECT_TRUE(diagnostics.find("acquisitionMs")->is_number());
  EXPECT_TRUE(diagnostics.find("byteExact")->as_bool());
  // The metadata given to v4_log has a headerTitle and no logName, so the name in the document is
  // taken from the title.
  EXPECT_EQ(doc.find("meta")->find("logName")->as_string(), "Title");
  EXPECT_TRUE(doc.find("summary")->find("coverage")->is_object());

  // A wrapped entry prepares the same payload.
  Bytes wrapped{'B', 'W', 'C', 'Z', '1', '\n'};
  // The wrapper is the six bytes above followed by the gzip stream of the whole log. The payload
  // must equal the unpacked log, not the bytes on disk.
  const Bytes gz = gzip_compress(log);
  wrapped.insert(wrapped.end(), gz.begin(), gz.end());
  ASSERT_TRUE(f.write("wrapped.kf2", wrapped).ok());
  const Reply w = prepare_saved(f, "wrapped.kf2");
  ASSERT_EQ(w.form(), Reply::Form::bytes) << w.text();
  EXPECT_EQ(split_frame(w.data()).payload, log);
}

TEST(SavedLogOpenFrame, answers_store_and_container_refusals) {
  CacheFixture f;
  // A directory with a valid entry name gets past the name check, so the refusal comes from the
  // kind of file it is.
  std::filesystem::create_directories(f.cache() / "folder.kf2");
  EXPECT_EQ(prepare_saved(f, "folder.kf2").text(), "KF2 cache entry is not a regular file.");
  EXPECT_EQ(prepare_saved(f, "missing.kf2").text(), "KF2 cache entry is unavailable.");
  EXPECT_EQ(prepare_saved(f, "a/b.kf2").text(), "Cache entry name must not contain path separators or control characters.");
  // Storing these twenty equal bytes succeeds; the header is first refused when the entry is
  // prepared.
  ASSERT_TRUE(f.write("junk.kf2", Bytes(20, 7)).ok());
  EXPECT_EQ(prepare_saved(f, "junk.kf2").text(), "Unsupported KF2 file header.");
  EXPECT_EQ(open_columnar(f, json::make_object({{"entryName", "folder.kf2"}})).text(),
            "KF2 cache entry is not a regular file.");
}

TEST(ColumnarOpenCommand, packs_aligned_columns_of_both_versions) {
  CacheFixture f;
  core::Kf2ColumnarRecord record = core::test::make_record(5);
  core::test::add_dense(record, "heel", {1, 2, 3, 4, 5});
  // Two changes over five rows give the series another length than the dense column, which the
  // length checks below rely on.
  core::test::add_change(record, "mode", {0, 3}, {1, 2});
  record.meta = json::parse(R"({"boatNumber":1})").value();
  auto written = core::write_kf2_v4(record, core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                    core::canonical_kf2_v4_provenance());
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(f.write("v4.kf2", written->bytes).ok());
  ASSERT_TRUE(f.write("old.kf2", legacy_log(3)).ok());

  const Reply all = open_columnar(f, json::make_object({{"entryName", "v4.kf2"}}));
  ASSERT_TRUE(all.ok()) << all.text();
  EXPECT_TRUE(all.text().starts_with(R"({"transportMode":"packed_columnar_bytes","parseMode":"kf2-v4-columnar",)"));
  const json::Value v = json::parse(all.text()).value();
  EXPECT_EQ(v.find("valueColumns")->as_array().size(), 1u);
  EXPECT_EQ(v.find("changeSeries")->as_array().size(), 1u);
  const json::Value& series = v.find("changeSeries")->as_array()[0];
  // A typed view over one shared buffer can only start at a multiple of its element size. Offset
  // 44 would do for four-byte indexes but not for eight-byte times, which need 40 or 48.
  EXPECT_EQ(series.find("tsBytes")->find("offset")->as_unsigned() % 8, 0u);
  EXPECT_EQ(series.find("idxBytes")->find("offset")->as_unsigned() % 4, 0u);
  // A series counts its changes, a value column the log's rows.
  EXPECT_EQ(series.find("length")->as_unsigned(), 2u);
  EXPECT_EQ(v.find("valueColumns")->as_array()[0].find("length")->as_unsigned(), 5u);
  // packedBytes holds one JSON number per byte, so its element count is the byte count. The size
  // of the stored file is reported apart from it, as fileBytes.
  EXPECT_EQ(v.find("bytes")->find("returnedBytes")->as_unsigned(), v.find("packedBytes")->as_array().size());
  EXPECT_EQ(v.find("bytes")->find("fileBytes")->as_unsigned(), written->bytes.size());
  const json::Value& prep = *v.find("openPrep");
  EXPECT_EQ(prep.find("openShape")->as_string(), "columnar_open_ready");
  EXPECT_EQ(prep.find("timings")->as_array()[0].find("stage")->as_string(), "native_open_prep");
  // The mode inside openPrep is the plain "columnar", while the top of the same answer says
  // "kf2-v4-columnar". The text search also fixes the order of these keys.
  EXPECT_NE(all.text().find(R"("openPrep":{"openShape":"columnar_open_ready","parseMode":"columnar",)"), std::string::npos);

  // An empty or null keepKeys means no filter, the same as leaving it out. Only a list with names
  // in it narrows the columns.
  const Reply empty_keys =
      open_columnar(f, json::make_object({{"entryName", "v4.kf2"}, {"keepKeys", json::Array{}}}));
  const Reply null_keys = open_columnar(f, json::make_object({{"entryName", "v4.kf2"}, {"keepKeys", json::Value()}}));
  // Joins the compact text of both lists, so one comparison covers their keys, lengths and
  // offsets.
  const auto columns_of = [](const Reply& r) {
    const json::Value p = json::parse(r.text()).value();
    return json::to_compact(*p.find("valueColumns")) + json::to_compact(*p.find("changeSeries"));
  };
  EXPECT_EQ(columns_of(empty_keys), columns_of(all));
  EXPECT_EQ(columns_of(null_keys), columns_of(all));
  // The one name asked for matches no column, so both lists are empty and their texts join to
  // "[][]".
  const Reply none = open_columnar(f, json::make_object({{"entryName", "v4.kf2"}, {"keepKeys", json::Array{"nope"}}}));
  EXPECT_EQ(columns_of(none), "[][]");

  const Reply old = open_columnar(f, json::make_object({{"entryName", "old.kf2"}}));
  ASSERT_TRUE(old.ok()) << old.text();
  EXPECT_NE(old.text().find(R"("parseMode":"columnar")"), std::string::npos);
}

// The road of one real log: import a GPX file, store it, prepare it for opening, and stage it.
TEST(SavedLogLibrary, imports_stores_prepares_and_stages_a_real_gpx_log) {
  const std::filesystem::path gpx = std::filesystem::path(BW_TESTDATA_DIR) / "gpx" / "maxsail_2025-06-21-ESP29375-P02.gpx";
  // A checkout without the test data skips this test instead of failing it.
  if (!std::filesystem::exists(gpx)) GTEST_SKIP() << "test data not found: " << gpx;
  const std::string text = testing::read_text(gpx);
  json::Array bytes;
  bytes.reserve(text.size());
  // Reading as unsigned char turns the byte 0xC3 into 195; a plain char may be signed and would
  // give -61.
  for (const unsigned char c : text) bytes.push_back(json::Value(std::uint64_t{c}));
  CacheFixture f;
  // The byte array (one Value per byte of the file) is moved into the request, never copied.
  json::Object request = json::make_object({{"providerId", "gpx"}, {"fileName", "race.gpx"}});
  request.insert("bytes", json::Value(std::move(bytes)));
  json::Object args;
  args.insert("request", json::Value(std::move(request)));
  const Reply imported = f.call("parse_import_source_native", json::Value(std::move(args)));
  ASSERT_TRUE(imported.ok()) << imported.text();
  const json::Value result = json::parse(imported.text()).value();
  Bytes kf2;
  // The file comes back as a JSON array of numbers from 0 to 255, each narrowed to one byte to
  // rebuild the log.
  for (const json::Value& b : result.find("bytes")->as_array()) kf2.push_back(static_cast<std::uint8_t>(b.as_unsigned()));

  ASSERT_TRUE(f.write("race.kf2", kf2).ok());
  const Reply prepared = prepare_saved(f, "race.kf2");
  ASSERT_EQ(prepared.form(), Reply::Form::bytes) << prepared.text();
  const Frame frame = split_frame(prepared.data());
  const json::Value doc = json::parse(frame.document).value();
  EXPECT_GT(doc.find("summary")->find("rows")->as_unsigned(), 10u);
  EXPECT_EQ(doc.find("summary")->find("thumbnail")->find("contractName")->as_string(), "BrightwakeLibraryThumbnailPayload");
  // Byte 8 of the stored log holds the format version, and at() throws on a shorter payload
  // instead of reading past it.
  EXPECT_EQ(frame.payload.at(8), 4u);

  // The stage command takes the log as the raw body of the call, not as a JSON argument.
  const Reply staged = f.runtime().shell.call(make_body_call("stage_kf2_v4_import", kf2));
  ASSERT_TRUE(staged.ok()) << staged.text();
  const json::Value stage = json::parse(staged.text()).value();
  // The import wrote the track's thumbnail into the saved log, so staging takes it as stored.
  EXPECT_EQ(stage.find("summary")->find("thumbnail")->find("source")->as_string(), "embedded");
  EXPECT_GE(stage.find("summary")->find("thumbnail")->find("pointCount")->as_unsigned(), 2u);
  // The commit below sends no bytes, only this id and a name, so the id is what ties the new entry
  // to the staged log.
  const std::string id = stage.find("stageId")->as_string();
  const Reply committed =
      f.call("commit_kf2_v4_import_stage", json::make_object({{"stageId", id}, {"entryName", "staged.kf2"}}));
  ASSERT_TRUE(committed.ok()) << committed.text();
  EXPECT_TRUE(prepare_saved(f, "staged.kf2").ok());
  const Reply listed = f.call("list_kf2_cache_entry_meta");
  EXPECT_NE(listed.text().find("staged.kf2"), std::string::npos);
}

}  // namespace
}  // namespace bw::app

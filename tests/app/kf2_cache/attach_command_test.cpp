// Attaching a cache entry to the resident session in one call: the entry is read before the session
// is looked at, wrapped entries attach like plain ones, and the reply is one portable binary value.
#include <gtest/gtest.h>

#include "../../../brightwake-core/tests/session/session_fixtures.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/deflate.h"
#include "cache_fixture.h"

namespace bw::app::testing {
namespace {

// Puts the six marker bytes BWCZ1 and a line feed in front of a gzip stream of the whole entry.
// The marker itself stays uncompressed.
Bytes wrapped(const Bytes& plain) {
  Bytes out = {'B', 'W', 'C', 'Z', '1', '\n'};
  const Bytes packed = gzip_compress(plain);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

// A three-row log with a speed column, so that an attachment without keep keys leaves it deferred.
constexpr float kSpeeds[] = {4.5f, 6.25f, 5.0f};

// Serialises the log to the bytes of an entry. A failed write is reported here but yields empty
// bytes, so the calling test runs on to its own assertions.
Bytes log_with_speeds() {
  core::Kf2ColumnarRecord record = core::test::make_record(3);
  record.meta = json::parse(R"({"logName":"Race"})").value();
  // The row count 3, the length of kSpeeds and the span in read_rows have to change together. The
  // speeds are exact in binary, so they survive float to double and can be compared with plain
  // equality.
  core::test::add_dense(record, "sog", std::vector<float>(std::begin(kSpeeds), std::end(kSpeeds)));
  auto written = core::write_kf2_v4(record, core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                    core::canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok()) << written.error();
  return written.ok() ? written->bytes : Bytes{};
}

// The rows [0, 3) of one key read through the metric read command.
std::vector<double> read_rows(CacheFixture& f, std::uint64_t handle, const std::string& key) {
  // The key is spliced in unescaped, so it must hold nothing that JSON would escape.
  const std::string request =
      R"({"contractName":"BrightwakeMetricBatchReadRequest","contractVersion":1,"queries":[{"queryId":"q",)"
      R"("logHandle":)" + std::to_string(handle) + R"(,"requestedKey":")" + key +
      R"(","resolvedKey":null,"spans":[{"startRow":0,"endRowExclusive":3}]}]})";
  const Reply reply = f.call("core_session_read_metrics", json::make_object({{"requestJson", request}}));
  EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
  // The reply is a JSON string whose content is JSON again, hence two parses. If either fails the
  // result is empty, which the callers' comparisons then catch.
  auto outer = json::parse(reply.text());
  if (!outer || !outer->is_string()) return {};
  auto answer = json::parse(outer->as_string());
  if (!answer) return {};
  std::vector<double> out;
  for (const json::Value& v : answer->find("results")->as_array().at(0).find("values")->as_array()) {
    double x = 0;
    EXPECT_TRUE(v.to_double(x));
    out.push_back(x);
  }
  return out;
}

TEST(AttachCommand, reads_the_entry_first_then_attaches_into_the_loaded_session) {
  CacheFixture f;
  const Bytes log = log_with_speeds();
  ASSERT_EQ(f.write("race.kf2", log).form(), Reply::Form::json);
  // Stored as the cache would store them, without the write command's checks.
  const auto put = [&f](const char* name, const Bytes& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a command reads it.
    std::ofstream(f.cache() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
  };
  put("wrapped.kf2", wrapped(log));
  // A right marker followed by three bytes that are not gzip: the entry is recognised as wrapped
  // and fails only when unpacked.
  put("bad.kf2", Bytes{'B', 'W', 'C', 'Z', '1', '\n', 'n', 'o', 't'});
  std::filesystem::create_directories(f.cache() / "folder.kf2");

  const std::string command = "core_session_attach_kf2_v4_cache_entry_packed";
  struct Step {
    json::Value args;
    Reply::Form form;
    std::string contains;
  };
  const auto entry = [](const char* name) { return json::make_object({{"entryName", name}}); };
  // With no session loaded, the missing entry and the folder still report their own errors, and
  // only the readable race.kf2 gets as far as session_not_loaded; that shows the order of the
  // checks. Budgets of -1 and 1.5 are refused as arguments, in the plain text error form.
  const std::vector<Step> before_load = {
      {entry("missing.kf2"), Reply::Form::error_contract, "\"code\":\"session_unavailable\",\"detail\":\"KF2 cache entry is unavailable.\""},
      {entry("folder.kf2"), Reply::Form::error_contract, "KF2 cache entry is not a regular file."},
      {entry("race.kf2"), Reply::Form::error_contract, "\"operation\":\"attachKf2V4Packed\",\"code\":\"session_not_loaded\""},
      {json::make_object({{"entryName", "race.kf2"}, {"decodedCacheBudgetBytes", -1}}), Reply::Form::error_text,
       "invalid args `decodedCacheBudgetBytes`"},
      {json::make_object({{"entryName", "race.kf2"}, {"decodedCacheBudgetBytes", 1.5}}), Reply::Form::error_text,
       "invalid args `decodedCacheBudgetBytes`"},
  };
  for (const Step& step : before_load) {
    const Reply reply = f.call(command, step.args);
    EXPECT_EQ(reply.form(), step.form) << reply.text();
    EXPECT_NE(reply.text().find(step.contains), std::string::npos) << reply.text();
  }

  // Must come after the loop above, whose session errors depend on nothing being loaded yet.
  const Reply loaded = f.call("core_session_load_snapshot",
                              json::make_object({{"snapshotJson", core::testing::session_snapshot({})}}));
  ASSERT_EQ(loaded.form(), Reply::Form::json) << loaded.text();
  const Reply gunzip = f.call(command, entry("bad.kf2"));
  // Matches the fixed start of the message only, leaving the reason after it open.
  EXPECT_NE(gunzip.text().find("Failed to gunzip cached KF2 metadata: "), std::string::npos) << gunzip.text();

  std::uint64_t handle = 0;
  // Both passes use the log id "boat", so the second attaches the wrapped entry over the plain
  // one. The zero handle marks the first pass, which has nothing to compare with.
  for (const char* name : {"race.kf2", "wrapped.kf2"}) {
    const Reply reply = f.call(command, json::make_object({{"entryName", name},
                                                           {"logId", "boat"},
                                                           {"decodedCacheBudgetBytes", std::uint64_t{1'000'000'000}},
                                                           {"keepKeys", json::Array{}}}));
    ASSERT_EQ(reply.form(), Reply::Form::bytes) << reply.text();
    auto value = core::decode_portable_binary(reply.data());
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(json::to_compact(*value->find("logId")), "\"boat\"");
    // The one deferred source is the added sog column, since the empty keepKeys names nothing to
    // keep.
    EXPECT_EQ(*value->find("deferredSourceCount"), json::Value(std::uint64_t{1}));
    const json::Value* h = value->find("logHandle");
    ASSERT_TRUE(h != nullptr && h->is_unsigned());
    if (handle != 0) {
      EXPECT_EQ(h->as_unsigned(), handle);  // the same log id keeps its handle
    }
    handle = h->as_unsigned();
  }

  // The speeds stayed in the file (no keep key named them) and load on the first read.
  EXPECT_EQ(read_rows(f, handle, "sog"), std::vector<double>(std::begin(kSpeeds), std::end(kSpeeds)));
  // The handle now stands for the wrapped entry, attached last, so these rows come from the
  // unpacked copy.
  const std::vector<double> lat = read_rows(f, handle, "lat");
  // Stops the test before the indexing below if read_rows came back empty.
  ASSERT_EQ(lat.size(), 3u);
  // Expects 47.5, 47.50001 and 47.50002; the step has no exact binary form, so the comparison
  // allows for rounding.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(lat[i], 47.5 + 1e-5 * static_cast<double>(i));
}

}  // namespace
}  // namespace bw::app::testing

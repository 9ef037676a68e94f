// Work split on the application's pool gives the bytes it gives in order on one thread: every real
// recording imported, a large log encoded, sealed and packed, long arguments read and replies written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/task_pool.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "test_support.h"

namespace bw::app {
namespace {

// As large as the application's blocking pool.
constexpr std::size_t kPoolThreads = 8;

// The import's whole answer as the command writes it, or its message.
std::string import_text(const std::string& provider, const std::filesystem::path& file, Executor& executor) {
  const std::string text = testing::read_text(file);
  core::NativeImportSourceRequest request;
  request.providerId = provider;
  request.fileName = file.filename().string();
  request.bytes.assign(text.begin(), text.end());
  auto result = core::parse_native_import_source(std::move(request), executor);
  if (!result) return "error: " + result.error();
  // The integrity check's own duration is the one figure that differs from run to run.
  const auto untimed = [](json::Value& diagnostics) {
    if (json::Value* ms = diagnostics.is_object() ? diagnostics.as_object().find("integrityMs") : nullptr) *ms = json::Value(0.0);
  };
  untimed(result->diagnostics);
  for (core::NativeImportSplitOutput& output : result->splitOutputs) untimed(output.diagnostics);
  return json::write_contract_compact(*result);
}

TEST(PoolResults, real_recordings_import_to_the_same_bytes_with_the_pool_as_without) {
  const std::filesystem::path data = BW_TESTDATA_DIR;
  if (!std::filesystem::exists(data)) GTEST_SKIP() << "test data absent: " << data;
  struct Format {
    const char* folder;
    const char* provider;
    std::vector<std::string_view> extensions;
  };
  const Format formats[] = {
      {"fit", "fit", {".fit", ".FIT"}},
      {"gpx", "gpx", {".gpx"}},
      {"vtk", "vtk", {".VTK"}},
      {"expedition", "expedition-csv", {".csv"}},
      {"nmea0183", "nmea", {".txt", ".TXT", ".log"}},
  };
  TaskPool pool("bw-test-pool", kPoolThreads);
  std::size_t files = 0;
  for (const Format& format : formats) {
    for (const auto& entry : std::filesystem::directory_iterator(data / format.folder)) {
      const std::string extension = entry.path().extension().string();
      if (std::find(format.extensions.begin(), format.extensions.end(), extension) == format.extensions.end()) continue;
      SCOPED_TRACE(entry.path().filename().string());
      const std::string alone = import_text(format.provider, entry.path(), sequential_executor());
      EXPECT_TRUE(import_text(format.provider, entry.path(), pool) == alone);
      ++files;
    }
  }
  EXPECT_GT(files, 40u);
}

// `count` values of T made by `value(i)`, as a column's bytes.
template <class T, class Value>
Bytes column(std::uint32_t count, Value value) {
  Bytes out(std::size_t{count} * sizeof(T));
  for (std::uint32_t i = 0; i < count; ++i) {
    const T v = value(i);
    std::memcpy(out.data() + std::size_t{i} * sizeof(T), &v, sizeof(T));
  }
  return out;
}

// A log of `rows` rows whose value columns are noise, so its saved form stays large (over the size
// from which the writer seals in parts).
core::Kf2EncodeColumnarRequest noisy_log(std::uint32_t rows, int value_columns) {
  core::Kf2EncodeColumnarRequest r;
  r.rowCount = rows;
  r.meta = json::make_object({{"logName", "Noise"}});
  r.coreColumns = {column<double>(rows, [](std::uint32_t i) { return 1.7e12 + 100.0 * i; }),
                   column<double>(rows, [](std::uint32_t i) { return 47.6 + 1e-3 * std::sin(i * 1e-3); }),
                   column<double>(rows, [](std::uint32_t i) { return -122.3 + 1e-3 * std::cos(i * 1e-3); })};
  std::uint32_t seed = 1;
  const auto noise = [&seed](std::uint32_t) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int c = 0; c < value_columns; ++c) {
    const std::string key = "noise_" + std::to_string(c);
    r.schemaColumns.push_back(key);
    r.valueColumns.push_back({key, "float32", column<float>(rows, noise), rows});
  }
  return r;
}

TEST(PoolResults, a_large_log_encodes_seals_and_packs_to_the_same_bytes_with_the_pool_as_without) {
  TaskPool pool("bw-test-pool", kPoolThreads);
  const auto policy = core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4);
  const core::Kf2EncodeColumnarRequest request = noisy_log(200'000, 12);
  auto alone = core::encode_kf2_v4_from_request(request, policy, sequential_executor());
  auto pooled = core::encode_kf2_v4_from_request(request, policy, pool);
  ASSERT_TRUE(alone.ok()) << alone.error();
  ASSERT_TRUE(pooled.ok()) << pooled.error();
  ASSERT_GT(alone->bytes.size(), std::size_t{8} << 20);
  EXPECT_TRUE(pooled->bytes == alone->bytes);

  auto file = core::open_kf2_v4_bytes(alone->bytes, std::uint64_t{64} << 20);
  ASSERT_TRUE(file.ok()) << file.error();
  const auto packed_alone = core::pack_kf2_v4_file(*file, {}, sequential_executor());
  const auto packed_pooled = core::pack_kf2_v4_file(*file, {}, pool);
  ASSERT_TRUE(packed_alone && packed_pooled);
  EXPECT_TRUE(packed_pooled->packedBytes == packed_alone->packedBytes);
}

struct Joined : json::TextSink {
  std::string text;
  void write(std::string_view piece) override { text.append(piece); }
};

TEST(PoolResults, long_arguments_read_and_replies_write_the_same_with_the_pool_as_without) {
  TaskPool pool("bw-test-pool", kPoolThreads);
  // 6 million bytes: read in four parts, written in about ninety chunks.
  std::vector<std::uint8_t> bytes(6'000'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
  const json::Value document = json::make_object({{"request", json::Value(json::PackedBytes{bytes})}});
  const std::string text = json::to_compact(document);
  for (Executor* executor : {&sequential_executor(), static_cast<Executor*>(&pool)}) {
    auto read = json::parse_arguments(text, *executor);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_TRUE(*read == document);
    Joined joined;
    json::write_contract_compact(document, joined, *executor);
    EXPECT_TRUE(joined.text == text);
  }
}

}  // namespace
}  // namespace bw::app

// A runtime whose data folder is a private temporary folder, and saved logs to store in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "../../../brightwake-core/tests/kf2/kf2_fixtures.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "app/lib/startup.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/json/reader.h"
#include "test_support.h"

namespace bw::app::testing {

inline json::Value parse(const std::string& text) { return json::parse(text).value(); }

// The file's bytes; empty when it cannot be read.
inline Bytes file_bytes(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path, "unreadable");
  return bytes ? *bytes : Bytes{};
}

// A version 4 saved log of three rows whose metadata object is `meta_json`.
inline Bytes v4_log(std::string_view meta_json) {
  core::Kf2ColumnarRecord record = core::test::make_record(3);
  record.meta = json::parse(meta_json).value();
  auto written = core::write_kf2_v4(record, core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                    core::canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok()) << written.error();
  return written.ok() ? written->bytes : Bytes{};
}

// The same log as an earlier writer stored it: the metadata exactly as given, with no boat number
// or thumbnail derived.
inline Bytes v4_log_as_stored(std::string_view meta_json) {
  core::Kf2ColumnarRecord record = core::test::make_record(3);
  auto written = core::write_kf2_v4_with_metadata(record, json::parse(meta_json).value(),
                                                  core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                                  core::canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok()) << written.error();
  return written.ok() ? written->bytes : Bytes{};
}

// A gapless version 1 to 3 log with the given metadata block.
inline Bytes legacy_log(std::uint32_t version, const Bytes& metadata = {}) {
  Bytes f = core::test::make_legacy_file(version, 3, core::test::legacy_core(3), metadata);
  store_u32_le(f.data() + 64, static_cast<std::uint32_t>(f.size()));
  return f;
}

inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

class CacheFixture {
 public:
  CacheFixture() {
    auto made = make_runtime();
    EXPECT_TRUE(made.ok());
    rt_ = std::move(made).value();
  }
  ~CacheFixture() { rt_->app.shutdown(); }

  std::filesystem::path cache() const { return dir_.path() / "kf2-cache"; }
  Reply call(const std::string& command, json::Value args = json::Object{}) {
    return rt_->shell.call(make_call(command, std::move(args)));
  }
  Reply write(const std::string& header, const Bytes& bytes) {
    return rt_->shell.call(make_body_call("write_kf2_cache_entry_binary", bytes, {{"x-brightwake-cache-entry", header}}));
  }
  Reply named(const std::string& command, const std::string& entry) {
    return call(command, json::make_object({{"entryName", entry}}));
  }
  Runtime& runtime() { return *rt_; }

 private:
  TempDir dir_;
  ScopedEnv data_dir_{"BRIGHTWAKE_DATA_DIR", dir_.path().string()};
  std::unique_ptr<Runtime> rt_;
};

}  // namespace bw::app::testing

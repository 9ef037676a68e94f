// The writer that lends the metadata's long strings from the file writes the same file as the plain
// writer, on each of its roads (one copy, the sealing pass, the pass started before planning), and
// leaves every long string lent from inside the returned bytes with its text unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/foundation/large_buffers.h"
#include "core_test_support.h"
#include "kf2_fixtures.h"

namespace bw::core {
namespace {

using test::add_dense;
using test::make_record;

// Metadata with long strings at several depths (one of them with escapes and UTF-8), beside short
// strings; `bulk` long strings of `bulk_bytes` each make it as large as a case needs.
json::Value metadata(std::size_t bulk, std::size_t bulk_bytes) {
  json::Array list;
  list.push_back(json::Value(std::string(kPortableSplicedStringBytes, 'a')));
  list.push_back(json::Value("short"));
  for (std::size_t i = 0; i < bulk; ++i) list.push_back(json::Value(std::string(bulk_bytes, static_cast<char>('c' + i))));
  json::Object inner;
  inner.insert("long", std::string(5000, 'q') + "\"\\\n\xc3\xa9");
  inner.insert("list", std::move(list));
  json::Object meta;
  meta.insert("headerTitle", "A title");
  meta.insert("extensions", json::make_object({{"archive", json::Value(std::move(inner))}}));
  meta.insert("justShort", std::string(kPortableSplicedStringBytes - 1, 'z'));
  return json::Value(std::move(meta));
}

void collect_strings(const json::Value& v, std::vector<const json::Value*>& out) {
  if (v.is_string()) {
    out.push_back(&v);
  } else if (v.is_array()) {
    for (const json::Value& e : v.as_array()) collect_strings(e, out);
  } else if (v.is_object()) {
    for (const json::Member& m : v.as_object()) collect_strings(m.value, out);
  }
}

TEST(Kf2V4Lending, writes_the_same_file_and_lends_each_long_string_from_it) {
  struct Case {
    const char* name;
    std::uint32_t rows;
    std::size_t bulk;
    std::size_t bulk_bytes;
  };
  const Case cases[] = {
      {"small file, copied in one go", 20000, 1, 300 << 10},
      {"large file, metadata below the early pass", 200000, 3, 1 << 20},
      {"large metadata, pass started before planning", 20000, 5, 1 << 20},
  };
  test::ThreadPerPart threads(4);
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    for (Executor* executor : {static_cast<Executor*>(&threads), &sequential_executor()}) {
      SCOPED_TRACE(std::string(c.name) + (executor == &threads ? " on threads" : " in order"));
      Kf2ColumnarRecord record = make_record(c.rows);
      std::vector<float> noise(c.rows);
      for (float& v : noise) v = static_cast<float>(rng());
      add_dense(record, "sog", noise);
      std::vector<float> steps(c.rows);
      for (std::uint32_t i = 0; i < c.rows; ++i) steps[i] = static_cast<float>(i % 8);
      add_dense(record, "twa", steps);
      const json::Value original = metadata(c.bulk, c.bulk_bytes);
      const auto policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
      auto plain = write_kf2_v4_with_metadata(record, original, policy, canonical_kf2_v4_provenance(), {}, {}, *executor);
      ASSERT_TRUE(plain.ok()) << plain.error();
      // The files hold compressed blocks too, which the file is also copied from.
      EXPECT_TRUE(std::any_of(plain->summary.blocks.begin(), plain->summary.blocks.end(),
                              [](const Kf2V4BlockSummary& b) { return b.codec == Kf2V4Codec::lz4; }));

      json::Value meta = original;
      auto lending = write_kf2_v4_lending_metadata(record, meta, policy, canonical_kf2_v4_provenance(), {}, *executor);
      ASSERT_TRUE(lending.ok()) << lending.error();
      // Moved as the import result moves it: the strings stay lent from the same bytes.
      const Bytes bytes = std::move(lending->bytes);
      EXPECT_TRUE(bytes == plain->bytes);
      EXPECT_TRUE(meta == original);
      // The large cases take the sealing pass.
      if (c.rows > 20000 || c.bulk > 1) {
        EXPECT_GE(bytes.size(), kLargeBufferBytes);
      }

      std::vector<const json::Value*> strings;
      collect_strings(meta, strings);
      std::size_t lent = 0;
      for (const json::Value* s : strings) {
        const std::string_view text = s->as_text();
        EXPECT_EQ(s->is_lent(), text.size() >= kPortableSplicedStringBytes) << text.substr(0, 16);
        if (!s->is_lent()) continue;
        ++lent;
        const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
        EXPECT_TRUE(at >= bytes.data() && at + text.size() <= bytes.data() + bytes.size());
      }
      EXPECT_EQ(lent, c.bulk + 2);
    }
  }
}

}  // namespace
}  // namespace bw::core

// The session host's saved-log attach: empty slot, bytes that do not open, and the packed answer.
#include <gtest/gtest.h>

#include <cstring>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/host/session/attach_operations.h"

namespace bw::host {
namespace {

// Encodes one log in memory with lz4: ts, lat and lon as float64 core columns in that order, plus
// a float32 value column named sog. A failed write is reported here and yields empty bytes.
Bytes saved_log(std::uint32_t rows) {
  core::Kf2ColumnarRecord r;
  r.rowCount = rows;
  std::vector<double> ts(rows), lat(rows, 47.5), lon(rows, -122.3);
  std::vector<float> sog(rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    ts[i] = 1.7e12 + 100.0 * i;
    // The values cycle through 0 to 8, so row 8 holds 8 and row 9 starts again at 0.
    sog[i] = static_cast<float>(i % 9);
  }
  const auto bytes_of = [](const auto& v) {
    Bytes out(v.size() * sizeof(v[0]));
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  r.coreColumns = {bytes_of(ts), bytes_of(lat), bytes_of(lon)};
  r.meta = json::Value(json::Object());
  r.schemaColumns.push_back("sog");
  r.valueColumns.push_back({"sog", "float32", bytes_of(sog), rows});
  auto written = core::write_kf2_v4(r, core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                    core::canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok());
  return written ? written->bytes : Bytes{};
}

TEST(AttachOperations, refuses_an_empty_slot_and_bytes_that_do_not_open) {
  // The bytes passed here are a complete log, so the refusal can come only from the empty slot.
  ResidentSlot empty;
  auto refused = attach_kf2_v4_packed(empty, {saved_log(10), std::nullopt, 0, std::nullopt});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "session_not_loaded");
  EXPECT_EQ(refused.error().operation, "attachKf2V4Packed");

  ResidentSlot slot;
  slot.emplace();
  Bytes truncated = saved_log(10);
  truncated.resize(truncated.size() / 2);
  auto unopened = attach_kf2_v4_packed(slot, {std::move(truncated), std::nullopt, 0, std::nullopt});
  ASSERT_FALSE(unopened.ok());
  EXPECT_EQ(unopened.error().code, "session_unavailable");
  // The name lacks the Packed suffix: failing to open the bytes is reported under a different
  // operation than the empty slot above.
  EXPECT_EQ(unopened.error().operation, "attachKf2V4");
  // A failed attach must leave the loaded session without a half-added log.
  EXPECT_TRUE(slot->session.logs.empty());
}

TEST(AttachOperations, answers_the_attach_result_in_portable_binary) {
  ResidentSlot slot;
  slot.emplace();
  // The spaces around the id check trimming, as the answer names boat-7. The file's single value
  // column, with an empty list passed here, gives a deferred source count of 1.
  auto packed = attach_kf2_v4_packed(slot, {saved_log(500), " boat-7 ", 1'000, std::vector<std::string>{}});
  ASSERT_TRUE(packed.ok()) << packed.error().detail;
  auto value = core::decode_portable_binary(*packed);
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(json::to_compact(*value->find("contractName")), "\"BrightwakeCoreKf2V4AttachResult\"");
  EXPECT_EQ(json::to_compact(*value->find("logId")), "\"boat-7\"");
  EXPECT_EQ(json::to_compact(*value->find("deferredSourceCount")), "1");
  EXPECT_EQ(slot->session.logs.size(), 1u);
}

}  // namespace
}  // namespace bw::host

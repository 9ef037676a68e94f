// Wind kernel input columns: packing, computed sources, pairs and their kernel-side preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/session/wind_input_columns.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

class WindInputColumns : public ::testing::Test {
 protected:
  // The subset column bsp_port has one value, 1.5, at index 1, so row 0 has nothing to show. The
  // column heel has a value for each of the 3 rows.
  void SetUp() override {
    auto snapshot = deserialize_core_state_snapshot(testing::session_snapshot(
        {testing::session_log("a", 3, {{"bsp_port", "subset", "f32", {1.5}, {1}}, {"heel", "value", "f32", {1, 2, 3}, {}}})}));
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    auto loaded = load_core_state_snapshot(std::move(snapshot).value());
    ASSERT_TRUE(loaded.ok());
    session = std::move(loaded).value();
  }
  // Dereferences without a check, relying on SetUp having loaded its single log under handle 1.
  const ResidentLog& log() const { return *session.log_for_handle(1); }
  ResidentSession session;
};

TEST_F(WindInputColumns, packs_one_f64_per_row_with_nan_for_missing_rows) {
  // Five bytes are already in the buffer, so the test can see that packing appends and reports an
  // offset from the buffer's start.
  std::vector<std::uint8_t> packed(5, 0);
  const auto ref = pack_wind_input_column(log(), " BSP port ", packed);
  ASSERT_TRUE(ref);
  // Three rows of 8 bytes give a length of 24 from offset 5, and so a buffer of 29 bytes.
  EXPECT_EQ(*ref, (WindInputColumnRef{"f64", "bsp_port", 5, 24, 3}));
  ASSERT_EQ(packed.size(), 29u);
  double rows[3];
  // Offset 5 is not aligned for a double, so the bytes are copied out instead of being read
  // through a cast pointer.
  std::memcpy(rows, packed.data() + 5, sizeof rows);
  EXPECT_TRUE(std::isnan(rows[0]));
  EXPECT_EQ(rows[1], 1.5);
  EXPECT_EQ(rows[2], 1.5);
  // A key without a column must leave the buffer at its earlier size.
  EXPECT_FALSE(pack_wind_input_column(log(), "tws", packed));
  EXPECT_EQ(packed.size(), 29u);
}

TEST_F(WindInputColumns, windward_and_legwise_sources) {
  std::vector<std::uint8_t> packed;
  // A computed source takes no bytes, hence offset and length 0, but it still reports the log's 3
  // rows.
  EXPECT_EQ(*resolve_windward_wind_source(log(), packed, " ATW "), (WindInputColumnRef{"computed", "atw", 0, 0, 3}));
  EXPECT_FALSE(resolve_windward_wind_source(log(), packed, "heel_deg"));
  // The log does have a heel column, yet the windward lookup refuses the key; the legwise lookup
  // below accepts it.
  EXPECT_FALSE(resolve_windward_wind_source(log(), packed, "heel"));
  EXPECT_FALSE(resolve_windward_wind_source(log(), packed, "---"));
  EXPECT_TRUE(packed.empty());
  EXPECT_EQ(resolve_legwise_wind_source(log(), packed, "heel")->scalar_type, "f64");
  EXPECT_FALSE(resolve_legwise_wind_source(log(), packed, "atw"));
  EXPECT_EQ(resolve_legwise_wind_source(log(), packed, "VMG")->scalar_type, "computed");
}

TEST_F(WindInputColumns, port_starboard_pairs) {
  std::vector<std::uint8_t> packed;
  EXPECT_FALSE(resolve_port_starboard_pair(log(), packed, {"nothing", "", "ww", "lw"}));
  // One side that resolves is enough to keep the pair: the blank starboard key leaves that side
  // empty.
  const auto pair = resolve_port_starboard_pair(log(), packed, {"BSP-Port", " ", "Bsp WW", "bsp_lw"});
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->port_key, "bsp_port");
  EXPECT_EQ(pair->ww_key, "bsp_ww");
  EXPECT_TRUE(pair->port);
  EXPECT_FALSE(pair->stbd);
  EXPECT_TRUE(pair_targets_key_set({"bsp_lw"}, {"p", "s", "x", "BSP LW"}));
  // Just the two output keys count as targets, so bsp_lw in the port position does not match.
  EXPECT_FALSE(pair_targets_key_set({"bsp_lw"}, {"bsp_lw", "s", "x", "y"}));
}

TEST(WindPairCompile, drops_blank_pairs_and_unusable_sources) {
  ResolvedPortStarboardPair blank{" ", "\t", "", " ", std::nullopt, std::nullopt};
  EXPECT_FALSE(compile_wind_pair(4, blank));
  // The type name is matched without regard to case, so F64 is usable. The u8 source is dropped
  // alone, without losing the pair.
  ResolvedPortStarboardPair pair{" Port ", "STBD", "ww", "lw", WindInputColumnRef{"F64", "port", 8, 32, 4},
                                 WindInputColumnRef{"u8", "stbd", 0, 4, 4}};
  const auto compiled = compile_wind_pair(4, pair);
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->port_key, "port");
  EXPECT_EQ(compiled->stbd_key, "stbd");
  // The second number is the end of the range: offset 8 plus length 32 gives 40.
  EXPECT_EQ(*compiled->port, (WindPairSource{8, 40, "f64", 4}));
  EXPECT_FALSE(compiled->stbd);
  EXPECT_EQ(compiled->windward.size(), 4u);
  EXPECT_TRUE(std::isnan(compiled->leeward[3]));
  // Adding the length to this offset would wrap round to a small end. The source must be dropped
  // while the pair itself remains.
  pair.port->byte_offset = UINT64_MAX;
  EXPECT_FALSE(compile_wind_pair(4, pair)->port);
  EXPECT_EQ(parse_packed_scalar_type("Float32"), "f32");
  EXPECT_EQ(parse_packed_scalar_type("INT32"), "i32");
  EXPECT_FALSE(parse_packed_scalar_type("u32"));
}

}  // namespace
}  // namespace bw::core

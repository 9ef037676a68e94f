// Columnar open preparation and the library summary of a decoded log.
#include <gtest/gtest.h>

#include <limits>

#include "brightwake/core/kf2/open_preparation.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "kf2_fixtures.h"

namespace bw::core {
namespace {

using test::f64_bytes;

// Packs equal-length columns as doubles. The row count comes from `ts` alone, so a test can later
// cut one column's bytes and leave the count standing.
Kf2ColumnarRecord core_record(const std::vector<double>& ts, const std::vector<double>& lat,
                              const std::vector<double>& lon) {
  Kf2ColumnarRecord r;
  r.rowCount = static_cast<std::uint32_t>(ts.size());
  r.coreColumns = {f64_bytes(ts), f64_bytes(lat), f64_bytes(lon)};
  return r;
}

TEST(ColumnarOpen, summarises_an_empty_record) {
  const Kf2OpenPrep prep = prepare_columnar_open(Kf2ColumnarRecord{}, 0);
  EXPECT_EQ(prep.openSummary, Kf2OpenSummary{});
  EXPECT_FALSE(prep.timezoneAnchor.has_value());
  EXPECT_FALSE(prep.projectionRef.has_value());
  EXPECT_EQ(prep.thumbnail.emptyReason, "insufficient_location_points");
  const std::string written = json::write_contract_compact(prep);
  EXPECT_NE(written.find(R"("timezoneAnchor":null,"projectionRef":null)"), std::string::npos) << written;
}

// Row 0 at (0, 0) and row 1 at latitude 91 are passed over; row 2 at (0, 5) counts, since a single
// zero coordinate is a real place. The start time still comes from row 0, not from the chosen fix.
TEST(ColumnarOpen, anchors_at_the_first_usable_fix) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Kf2ColumnarRecord r = core_record({1000, 2000, 3000, 4000}, {0, 91, 0, 10}, {0, 20, 5, 21});
  const Kf2OpenSummary s = summarize_columnar_core(r);
  EXPECT_EQ(s.firstLat, 0.0);
  EXPECT_EQ(s.firstLon, 5.0);
  EXPECT_EQ(s.startTs, 1000.0);
  EXPECT_EQ(s.endTs, 4000.0);
  EXPECT_TRUE(s.hasUsableCore);

  Kf2ColumnarRecord short_ts = core_record({1000, 2000, 3000}, {10, 10, 10}, {20, 20, 20});
  // 16 bytes hold two doubles while the row count stays 3, so the last row has no time. The end
  // stays empty instead of falling back to 2000.
  short_ts.coreColumns.ts.resize(16);
  const Kf2OpenSummary cut = summarize_columnar_core(short_ts);
  EXPECT_EQ(cut.startTs, 1000.0);
  EXPECT_FALSE(cut.endTs.has_value());
  EXPECT_FALSE(cut.hasUsableCore);

  const Kf2OpenSummary no_end = summarize_columnar_core(core_record({1000, nan}, {10, 10}, {20, 20}));
  EXPECT_FALSE(no_end.hasUsableCore);

  const Kf2OpenPrep prep = prepare_columnar_open(r, 3.5);
  ASSERT_TRUE(prep.timezoneAnchor.has_value());
  EXPECT_EQ(prep.timezoneAnchor->lat, 0.0);
  EXPECT_EQ(prep.projectionRef, prep.timezoneAnchor);
  EXPECT_EQ(prep.timings.at(0).stage, "native_open_prep");
  EXPECT_EQ(prep.timings.at(0).durationMs, 3.5);
}

TEST(ColumnarOpen, clamps_durations_that_are_not_positive) {
  // NaN fails every ordered comparison, so a plain `d < 0` test would let it through into the
  // timings.
  for (const double d : {-1.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(prepare_columnar_open(Kf2ColumnarRecord{}, d).timings.at(0).durationMs, 0.0);
  }
}

TEST(ColumnarOpen, lists_canonical_keys_sorted_once) {
  Kf2ColumnarRecord r = test::make_record(3);
  test::add_dense(r, "GPS COG (deg)", {1, 2, 3});
  test::add_dense(r, "Heel", {1, 2, 3});
  // A blank name yields no key at all, while the two names above fold to `cog` and `heel`.
  test::add_change(r, "  ", {0}, {1});
  const Kf2OpenPrep prep = prepare_columnar_open(r, 0);
  EXPECT_EQ(prep.runtimeAvailableKeys, (std::vector<std::string>{"cog", "heel", "lat", "lon", "sog", "ts"}));
}

TEST(ColumnarOpen, counts_column_bytes) {
  Kf2ColumnarRecord r = test::make_record(4);
  test::add_dense(r, "heel", {1, 2, 3, 4});
  test::add_change(r, "mode", {0, 2}, {1, 2});
  const Kf2ColumnarMemory m = prepare_columnar_open(r, 0).columnarMemory;
  EXPECT_EQ(m.rowCount, 4u);
  EXPECT_EQ(m.valueColumns, 1u);
  EXPECT_EQ(m.changeSeries, 1u);
  // Three core columns of 4 rows at 8 bytes make 96; the four `heel` values take 4 bytes each, 16
  // in all. The total is 96 + 16 + 32 = 144.
  EXPECT_EQ(m.coreBytes, 96u);
  EXPECT_EQ(m.denseValueBytes, 16u);
  EXPECT_EQ(m.denseChangeValueBytes, 0u);
  EXPECT_EQ(m.subsetBytes, 8u + 16u + 8u);
  EXPECT_EQ(m.totalTrackedBytes, 96u + 16u + 32u);
}

TEST(ColumnarOpen, summarises_imported_keys_for_the_library) {
  Kf2ColumnarRecord r = test::make_record(3);
  // The first three names fold onto the core columns and are not listed as imported; `SOG` and
  // `sog` merge into one key. That leaves two names out of six added columns.
  for (const char* name : {"timestamp", "Latitude", "longitude", "SOG", "sog", "Heel"}) test::add_dense(r, name, {1, 2, 3});
  const LibrarySummary s = columnar_library_summary(r);
  EXPECT_EQ(s.importedValueKeys, (std::vector<std::string>{"heel", "sog"}));
  EXPECT_EQ(s.importedValueNames, 2u);
  EXPECT_EQ(s.rows, 3u);
  EXPECT_EQ(s.thumbnail.source, "rebuilt");
  // The time is the core column's, not the 1 of the added `timestamp` column.
  EXPECT_EQ(s.firstTs, 1.7e12);
}

}  // namespace
}  // namespace bw::core

// Start records of device logs, shared metadata builders and the time coverage of saved logs.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/device_log_records.h"
#include "brightwake/core/imports/import_metadata.h"
#include "brightwake/core/imports/saved_log_preparation.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Compares a whole value as one compact text. The expected strings list object keys in
// alphabetical order, so a new key belongs at its sorted place.
std::string text_of(const json::Value& v) { return json::to_compact(v); }

// The base case that the tests alter one field at a time. The gun is at 1000 ms, the port fix 1500
// ms after it and the starboard fix 1500 ms before it, so the offsets have equal size and opposite
// direction.
VtkStartSnapshot snapshot() {
  VtkStartSnapshot s;
  s.boat = VtkStartFix{1000, 45.0, 6.0};
  s.port = VtkStartFix{2500, 45.1, 6.1};
  s.stbd = VtkStartFix{-500, 45.3, 6.3};
  s.fixState = 4;
  s.gunTime = 1000;
  s.bowDtlM = 2.5f;
  s.cog = 90.0f;
  s.sog = 6.5f;
  s.bowDtlValid = true;
  s.startOcs = true;
  return s;
}

TEST(DeviceLogRecords, writes_start_snapshots) {
  // Turns each optional part off: a NaN distance, a missing fix and a missing fix state are all
  // written as null with their key kept, and startOcs false changes startState from "ocs" to
  // "clear".
  VtkStartSnapshot clear = snapshot();
  clear.startOcs = false;
  clear.bowDtlM = NAN;
  clear.stbd.reset();
  clear.fixState.reset();
  EXPECT_EQ(text_of(vtk_start_snapshot_values({snapshot(), clear})),
            "[{\"boat\":{\"lat\":45.0,\"lon\":6.0,\"ts\":1000},\"bowDtlM\":2.5,\"bowDtlValid\":true,\"cog\":90.0,"
            "\"fixState\":4,\"gunTime\":1000,\"port\":{\"lat\":45.1,\"lon\":6.1,\"ts\":2500},\"sog\":6.5,"
            "\"startOcs\":true,\"startState\":\"ocs\",\"stbd\":{\"lat\":45.3,\"lon\":6.3,\"ts\":-500}},"
            "{\"boat\":{\"lat\":45.0,\"lon\":6.0,\"ts\":1000},\"bowDtlM\":null,\"bowDtlValid\":true,\"cog\":90.0,"
            "\"fixState\":null,\"gunTime\":1000,\"port\":{\"lat\":45.1,\"lon\":6.1,\"ts\":2500},\"sog\":6.5,"
            "\"startOcs\":false,\"startState\":\"clear\",\"stbd\":null}]");
}

TEST(DeviceLogRecords, writes_start_events_and_line_sets) {
  // A coordinate that is NaN becomes null, since JSON has no NaN; the event itself is still
  // written.
  EXPECT_EQ(text_of(vtk_start_event_values({{"pin", "button", 1700000000000, 45.0, NAN}})),
            "[{\"eventType\":\"pin\",\"lat\":45.0,\"lon\":null,\"sourceMode\":\"button\",\"ts\":1700000000000}]");
  // The offsets are distances from the gun time without a sign: 2500 - 1000 and 1000 - (-500) both
  // give 1500. The midpoint is the mean of the two ends; 6.199999999999999 is how the mean of 6.1
  // and 6.3 comes out in doubles, and it is written unrounded.
  auto set = vtk_snapshot_line_set(snapshot());
  ASSERT_TRUE(set);
  EXPECT_EQ(text_of(*set),
            "{\"midpoint\":{\"lat\":45.2,\"lon\":6.199999999999999},\"offsetsMs\":{\"port\":1500,\"stbd\":1500},"
            "\"port\":{\"lat\":45.1,\"lon\":6.1,\"side\":\"port\",\"ts\":2500},\"sourceMode\":\"vtk_snapshot\","
            "\"startReference\":{\"lat\":45.0,\"lon\":6.0,\"ts\":1000},\"startTime\":1000,"
            "\"stbd\":{\"lat\":45.3,\"lon\":6.3,\"side\":\"stbd\",\"ts\":-500}}");
  // The boat fix is only a reference and may be missing, which leaves startReference null. Without
  // the starboard end there is no line, so no set is returned at all.
  VtkStartSnapshot no_boat = snapshot();
  no_boat.boat.reset();
  EXPECT_TRUE(vtk_snapshot_line_set(no_boat)->find("startReference")->is_null());
  VtkStartSnapshot no_stbd = snapshot();
  no_stbd.stbd.reset();
  EXPECT_FALSE(vtk_snapshot_line_set(no_stbd));
  // The widest distance possible: INT64_MAX - INT64_MIN is 2^64 - 1. It does not fit a signed
  // 64-bit number, so the subtraction has to be done unsigned to avoid overflow.
  VtkStartSnapshot extreme = snapshot();
  extreme.gunTime = INT64_MIN;
  extreme.port->time = INT64_MAX;
  EXPECT_EQ(vtk_snapshot_line_set(extreme)->find("offsetsMs")->find("port")->as_unsigned(), UINT64_MAX);
}

TEST(ImportMetadata, builds_tf35_class_entries_and_bearing_records) {
  // Object keys are sorted, but the array keeps the order in which the patches are built: port,
  // stbd, ww, lw.
  EXPECT_EQ(text_of(build_tf35_class_metadata()),
            "{\"sailingClass\":\"TF35\",\"valueRegistryPatches\":["
            "{\"key\":\"heightport\",\"patch\":{\"abbreviation\":\"Height Port\",\"digitsshow\":\"2\",\"showname\":"
            "\"Height Port\",\"units\":\"m\"}},"
            "{\"key\":\"heightstbd\",\"patch\":{\"abbreviation\":\"Height Stbd\",\"digitsshow\":\"2\",\"showname\":"
            "\"Height Stbd\",\"units\":\"m\"}},"
            "{\"key\":\"heightww\",\"patch\":{\"abbreviation\":\"Height WW\",\"digitsshow\":\"2\",\"showname\":"
            "\"Height WW\",\"units\":\"m\"}},"
            "{\"key\":\"heightlw\",\"patch\":{\"abbreviation\":\"Height LW\",\"digitsshow\":\"2\",\"showname\":"
            "\"Height LW\",\"units\":\"m\"}}]}");
  // With no entries the contract name and version are still written, with an empty list, so a
  // reader finds the same shape.
  EXPECT_EQ(text_of(build_bearing_source_metadata_value({})),
            "{\"contractName\":\"BrightwakeBearingSourceMetadata\",\"contractVersion\":1,\"values\":[]}");
  // An entry without a declination key omits "declinationKey" entirely, unlike the start
  // snapshots, which write null for what is missing.
  const BearingSourceValue entries[] = {{"twd", "true", "declination"}, {"cog", "true", std::nullopt}};
  EXPECT_EQ(text_of(*build_bearing_source_metadata_value(entries).find("values")),
            "[{\"declinationKey\":\"declination\",\"key\":\"twd\",\"reference\":\"true\"},"
            "{\"key\":\"cog\",\"reference\":\"true\"}]");
}

TEST(SavedLogPreparation, covers_finite_times_of_a_column) {
  // Appends stray 0xFF bytes behind the encoded doubles. Fewer than eight make no whole value and
  // must be ignored: two values plus 4 bytes are 20 bytes and still count as two.
  auto bytes_of = [](std::vector<double> values, std::size_t extra) {
    Bytes out = encode_f64_column_bytes(values);
    out.resize(out.size() + extra, 0xFF);
    return out;
  };
  struct Case {
    Bytes bytes;
    std::optional<std::pair<double, double>> expected;
  };
  // The coverage runs from the smallest to the largest finite time, not from the first to the last
  // row: {3, 1} gives 1 to 3. NaN and infinity are passed over, and a column without any finite
  // time has no coverage.
  const Case cases[] = {
      {bytes_of({3.0, 1.0}, 4), std::pair{1.0, 3.0}},
      {bytes_of({NAN, 5.0, INFINITY, 2.0}, 0), std::pair{2.0, 5.0}},
      {bytes_of({NAN, NAN}, 0), std::nullopt},
      {bytes_of({}, 7), std::nullopt},
  };
  for (const auto& c : cases) {
    auto coverage = time_coverage_of_column(c.bytes);
    ASSERT_EQ(coverage.has_value(), c.expected.has_value());
    if (!coverage) continue;
    EXPECT_EQ(coverage->startTs, c.expected->first);
    EXPECT_EQ(coverage->endTs, c.expected->second);
  }
  EXPECT_EQ(text_of(coverage_to_value({1.5, 2.0})), "{\"endTs\":2.0,\"startTs\":1.5}");
  EXPECT_EQ(kf2_import_summary_error_text("x failed"), "KF2 import summary serialization failed: x failed");
  EXPECT_EQ(serialization_error_text("x failed"), "x failed");
  // Each byte takes two digits, so 0x00 and 0x0f keep their leading zeros.
  const std::uint8_t digest[] = {0x00, 0x0f, 0xab};
  EXPECT_EQ(hex_lower(digest), "000fab");
}

TEST(MergeValueTable, holds_each_change_from_its_row_until_the_next) {
  // The length is passed apart from the rows and values, so a case can claim more entries than its
  // bytes hold.
  auto series = [](std::string key, std::vector<std::int32_t> rows, std::vector<float> values, std::uint32_t length) {
    Kf2ChangeSeriesBytes s;
    s.key = std::move(key);
    s.idxBytes = encode_i32_column_bytes(rows);
    s.valBytes = encode_f32_column_bytes(values);
    s.length = length;
    return s;
  };
  CanonicalImportRecord record;
  record.rowCount = 6;
  record.changeSeries = {
      series("sog", {2, 4}, {5.0f, 7.0f}, 2),
      series("heel", {3, 3, 5}, {1.0f, 2.0f, NAN}, 3),
      // The entry count is cut to what the bytes hold; a later key of the same cleaned name wins.
      series(" Boat Speed ", {0}, {9.0f}, 1),
      series("boat_speed", {1, 5}, {3.0f, 4.0f}, 5),
      series("###", {0}, {1.0f}, 1),
  };
  // Five series give three columns: the two spellings of boat speed share one name, and "###" has
  // nothing left after cleaning.
  const auto table = expand_change_columns_by_row(record);
  using Rows = std::vector<std::optional<float>>;
  EXPECT_EQ(table.size(), 3u);
  // Rows before the first change stay empty. The change at row 2 holds through row 3, and the one
  // at row 4 through the last row.
  EXPECT_EQ(table.at("sog"), (Rows{std::nullopt, std::nullopt, 5.0f, 5.0f, 7.0f, 7.0f}));
  // Two changes at row 3 leave the later one, 2. The NaN at row 5 does not end or replace the
  // value, so 2 is held on.
  EXPECT_EQ(table.at("heel"), (Rows{std::nullopt, std::nullopt, std::nullopt, 2.0f, 2.0f, 2.0f}));
  // Row 0 is empty although " Boat Speed " has 9 there: the later series replaces the earlier one
  // as a whole and is not merged into it.
  EXPECT_EQ(table.at("boat_speed"), (Rows{std::nullopt, 3.0f, 3.0f, 3.0f, 3.0f, 4.0f}));
}

}  // namespace
}  // namespace bw::core

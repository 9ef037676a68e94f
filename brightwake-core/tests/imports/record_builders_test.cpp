// Record builders and sort orders of the importers, and the bearing entries' JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/record_builders.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Ids name the candidates by their place in keys. The sorted keys are -1, -0.0, 0.0, 2, 3, 3,
// 12.5, and the candidate without a key comes last. The two 3s keep their order, ids 1 and 2. Id 4
// moves ahead of id 3, so -0.0 counts as less than 0.0 and not as a tie.
TEST(CandidateOrder, ascending_by_course_difference_keeping_ties_in_order) {
  std::vector<json::Value> candidates;
  const double keys[] = {12.5, 3, 3, 0.0, -0.0, -1};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    candidates.push_back(json::make_object({{"id", static_cast<std::uint64_t>(i)}, {"meanCourseDifferenceDegrees", keys[i]}}));
  }
  candidates.push_back(json::make_object({{"id", 6u}}));
  // The key here is an unsigned integer among doubles and must be compared by value: 2 lands
  // between 0.0 and 3. Inserted at the front, it also has to move.
  candidates.insert(candidates.begin(), json::make_object({{"id", 7u}, {"meanCourseDifferenceDegrees", 2u}}));
  candidate_order_by_course_difference(candidates);
  std::vector<std::uint64_t> order;
  for (const auto& c : candidates) order.push_back(c.find("id")->as_unsigned());
  EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 4, 3, 7, 1, 2, 0, 6}));
}

TEST(FitSelections, positive_steps_within_a_group_and_rows_with_position) {
  const std::vector<FitRecordSample> records = {
      {1000, 1, 45, 9}, {2000, 1, NAN, 9}, {2000, 1, 45, 9}, {1500, 1, 45, INFINITY}, {3000, 2, 45, 9}, {4000, 2, 45, 9}};
  // The steps are 1000, 0, -500, then a change of group from 1 to 2, then 1000. Zero and negative
  // steps are dropped, and the 1500 between the groups is not a step at all.
  EXPECT_EQ(fit_positive_time_steps(records), (std::vector<double>{1000, 1000}));
  // A single record has no neighbour, so the result is empty.
  EXPECT_TRUE(fit_positive_time_steps(std::span(records).first(1)).empty());
  // Looks at rows 1 to 4, the end being exclusive: row 5 has a position but is left out. Row 1
  // fails on NaN and row 3 on infinity. The indices returned refer to the whole list, not to the
  // start of the range.
  EXPECT_EQ(fit_rows_with_position(records, 1, 5), (std::vector<std::size_t>{2, 4}));
}

TEST(AnalysisSample, keeps_every_row_up_to_96_and_spreads_larger_tables) {
  EXPECT_EQ(sample_analysis_row_indices(3, 4), (std::vector<std::size_t>{3, 4, 5, 6}));
  EXPECT_EQ(sample_analysis_row_indices(1, 96).size(), 96u);
  // 96 picks over 200 rows leave 95 gaps for 199 steps, about 2.09 each: 10 + 2.09 gives 12 and 10
  // + 4.19 gives 14. The last pick is 10 + 199 = 209, so both ends of the table are kept.
  const auto spread = sample_analysis_row_indices(10, 200);
  ASSERT_EQ(spread.size(), 96u);
  EXPECT_EQ(spread[0], 10u);
  EXPECT_EQ(spread[1], 12u);
  EXPECT_EQ(spread[2], 14u);
  EXPECT_EQ(spread.back(), 209u);
  const std::vector<int> rows = {7, 8, 9};
  // The result holds pointers and not copies, so rows has to outlive it.
  auto picked = sample_analysis_rows(std::span<const int>(rows), 1, 2);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(*picked[0], 8);
  EXPECT_EQ(*picked[1], 9);
}

TEST(AnalysisPreview, track_points_candidates_and_descriptors) {
  // The NaN latitude must come out as null, since JSON has no NaN. The point itself stays, with
  // its time and longitude. The arguments 1 and 3 select rows 1 and 2.
  const std::vector<double> ts = {1, 2, 3}, lat = {45, NAN, 46}, lon = {9, 9, 9};
  EXPECT_EQ(json::to_compact(json::Value(preview_track_points(ts, lat, lon, 1, 3))),
            "[{\"latitude\":null,\"longitude\":9.0,\"timestampMs\":2.0},{\"latitude\":46.0,\"longitude\":9.0,\"timestampMs\":3.0}]");
  // Columns 4 and 5, the 6 being exclusive, each offered first as radians and then as degrees.
  EXPECT_EQ(json::to_compact(json::Value(angle_unit_candidates(4, 6))),
            "[{\"columns\":[4],\"format\":\"radians\"},{\"columns\":[4],\"format\":\"degrees\"},"
            "{\"columns\":[5],\"format\":\"radians\"},{\"columns\":[5],\"format\":\"degrees\"}]");
  // The descriptors come out sorted by format name, whatever the order of the input. The label is
  // the name with its hyphens turned into blanks.
  EXPECT_EQ(json::to_compact(json::Value(format_descriptors_to_json({"iso", "dms", "unix-ms", "day-first"}))),
            "[{\"componentLabels\":[\"Date or full timestamp\",\"Time when separate\"],\"format\":\"day-first\","
            "\"label\":\"day first\",\"maximumColumns\":2,\"minimumColumns\":1},"
            "{\"componentLabels\":[\"Degrees\",\"Minutes\",\"Seconds\",\"Hemisphere\"],\"format\":\"dms\","
            "\"label\":\"dms\",\"maximumColumns\":4,\"minimumColumns\":1},"
            "{\"componentLabels\":[\"Date or full timestamp\",\"Time when separate\"],\"format\":\"iso\","
            "\"label\":\"iso\",\"maximumColumns\":2,\"minimumColumns\":1},"
            "{\"componentLabels\":[\"Source column\"],\"format\":\"unix-ms\",\"label\":\"unix ms\","
            "\"maximumColumns\":1,\"minimumColumns\":1}]");
}

TEST(Utf16Units, reads_pairs_in_either_order_and_drops_an_odd_byte) {
  // The flag chooses the low byte first: 41 00 is 0x0041 with true and 0x4100 with false. The
  // fifth byte, 0x7F, has no partner and gives no unit.
  const std::vector<std::uint8_t> bytes = {0x41, 0x00, 0xE9, 0x00, 0x7F};
  EXPECT_EQ(utf16_code_units(bytes, true), (std::vector<std::uint16_t>{0x0041, 0x00E9}));
  EXPECT_EQ(utf16_code_units(bytes, false), (std::vector<std::uint16_t>{0x4100, 0xE900}));
}

TEST(FitArchive, identities_ascending_with_entries_in_stored_order) {
  // The map already orders the identities. The entries 2, 1 would change places if they were
  // sorted too, and "a" shows that an identity without entries is still written.
  const std::map<std::string, std::vector<json::Value>> messages = {{"b", {json::Value(2u), json::Value(1u)}},
                                                                    {"a", {}}};
  EXPECT_EQ(json::to_compact(json::Value(archived_messages_to_json(messages))),
            "[{\"entries\":[],\"identity\":\"a\"},{\"entries\":[2,1],\"identity\":\"b\"}]");
}

TEST(BearingMetadata, entries_and_contract_keep_their_wire_text) {
  // One entry without a declination key and one with it: the absent key is left out of the JSON
  // and not written as null. The members of each object come in alphabetical order.
  const BearingSourceValue entries[] = {{"cog", "true", std::nullopt}, {"heading", "magnetic", "declination"}};
  EXPECT_EQ(json::to_compact(json::Value(bearing_entries_to_json(entries))),
            "[{\"key\":\"cog\",\"reference\":\"true\"},"
            "{\"declinationKey\":\"declination\",\"key\":\"heading\",\"reference\":\"magnetic\"}]");
  EXPECT_EQ(json::to_compact(build_bearing_source_metadata_value(entries)),
            "{\"contractName\":\"BrightwakeBearingSourceMetadata\",\"contractVersion\":1,\"values\":["
            "{\"key\":\"cog\",\"reference\":\"true\"},"
            "{\"declinationKey\":\"declination\",\"key\":\"heading\",\"reference\":\"magnetic\"}]}");
  // A header's references come out by name, with no declination key.
  EXPECT_EQ(json::to_compact(json::Value(bearing_reference_map_to_json({{"twd", "true"}, {"cog", "magnetic"}}))),
            "[{\"key\":\"cog\",\"reference\":\"magnetic\"},{\"key\":\"twd\",\"reference\":\"true\"}]");
  // The snapshot reads what the importers write.
  auto read = json::read_contract_from_value<BearingSourceMetadata>(build_bearing_source_metadata_value(entries));
  ASSERT_TRUE(read.ok()) << read.error();
  // Compares the entries after a full round trip, so the omitted declination key must read back as
  // an empty optional.
  EXPECT_EQ(read->values, std::vector<BearingSourceValue>(std::begin(entries), std::end(entries)));
}

}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

TEST(ExpeditionMotionRows, chosen_boat_only_with_heel_zero_and_full_list_positions) {
  // The boat name is compared with its case, so "a" is another boat than "A". That leaves rows 0,
  // 2, 3 and 4, even though two of them have no usable time.
  const std::vector<ExpeditionChannelRow> rows = {
      {"A", 1000.9, {{"lat", 45.0}, {"lon", 9.0}, {"sog", 5.0}, {"cog", 90.0}, {"twd", 1.0}}},
      {"B", 2000, {{"lat", 46.0}}},
      {"A", -1.9, {}},
      {"A", NAN, {}},
      {"A", 1e30, {{"sog", NAN}}},
      {"a", 3000, {}},
  };
  const auto out = expedition_motion_rows(rows, "A");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].latitude, 45.0);
  EXPECT_EQ(out[0].cog, 90.0);
  // Times are cut towards zero: 1000.9 becomes 1000, and -1.9 becomes -1, where rounding down
  // would give -2.
  EXPECT_EQ(out[0].timestampMs, 1000);
  EXPECT_FALSE(out[0].pitch);
  // The index counts in the full list, B's row included, so a result can be traced back to its
  // source row.
  EXPECT_EQ(out[1].sourceIndex, 2u);
  EXPECT_EQ(out[1].timestampMs, -1);
  // A missing heel is filled with 0, whereas a missing pitch or latitude stays empty.
  EXPECT_EQ(out[1].heel, 0.0);
  EXPECT_FALSE(out[1].latitude);
  // NaN has no integer value and becomes 0. 1e30 is beyond 64 bits and is held at the largest
  // value; converting either one directly would be undefined behaviour.
  EXPECT_EQ(out[2].timestampMs, 0);
  EXPECT_EQ(out[3].timestampMs, std::numeric_limits<std::int64_t>::max());
  // A channel that is present with NaN still counts as present, unlike one that is missing.
  EXPECT_TRUE(out[3].sog.has_value());
}

}  // namespace
}  // namespace bw::core

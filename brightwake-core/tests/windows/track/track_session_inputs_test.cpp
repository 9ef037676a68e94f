// The track window's inputs: column requests per visible log, track samples, imported maneuver
// events, gathered angles, required points, packed doubles, board groups and packed chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/geometry/packed_track_chunks.h"
#include "brightwake/core/session/log_integrity_batch.h"
#include "brightwake/core/windows/track/request/track_session_inputs.h"
#include "brightwake/json/value.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

// Keeps order and repeats, so the expected lists below also check the order of the requests and
// keys that are asked for twice.
std::vector<std::string> keys_of(const std::vector<ValueColumnRequest>& requests, std::uint64_t handle) {
  std::vector<std::string> out;
  for (const auto& r : requests) {
    if (r.log_handle == handle) out.push_back(r.requested_key);
  }
  return out;
}

TEST(TrackSessionInputs, column_requests_follow_the_request_and_drop_blank_keys) {
  TrackWindowRequest request;
  request.value_metric_key = "vmg";
  request.color_metric_key = " ";
  const std::uint64_t handles[] = {4, 2};
  const auto plain = collect_track_column_keys(request, handles);
  const std::vector<std::string> expected = {"vmg", "ts", "lat", "lon", "declination_deg", "x", "y", "updistabs",
                                             "upwindleg", "vmg", "leg", "leg_kind", "sailgp_leg", "sailgp_leg_kind",
                                             "trk_leg_num_unk", "trk_leg_num", "race", "sailgp_race",
                                             "trk_race_num_unk", "trk_race_num"};
  EXPECT_EQ(keys_of(plain, 4), expected);
  EXPECT_EQ(keys_of(plain, 2), expected);
  EXPECT_EQ(plain.front().log_handle, 4u);

  request.settings.show_values_along_track = true;
  request.developer_overlay.board_movements_enabled = true;
  request.purpose = " Settled ";
  auto keys = keys_of(collect_track_column_keys(request, handles), 2);
  // The plain list holds leg at index 10, so a vmg here is an added key that moves leg one place
  // on; index 9 is vmg either way.
  EXPECT_EQ(keys[10], "vmg");  // values along the track fall back to the shown metric
  EXPECT_EQ(keys.back(), "LENGTH_DB_H_S_mm");
  // The developer switch is still on, but a report does not take it, so the list ends as the plain
  // one does.
  request.purpose = "report";
  EXPECT_EQ(keys_of(collect_track_column_keys(request, handles), 2).back(), "trk_race_num");

  // The integrity analysis: its two columns, log after log as queried.
  const auto integrity = collect_integrity_column_keys(handles);
  ASSERT_EQ(integrity.size(), 4u);
  EXPECT_EQ(integrity[0].log_handle, 4u);
  EXPECT_EQ(integrity[3].log_handle, 2u);
  EXPECT_EQ(keys_of(integrity, 4), (std::vector<std::string>{"sog", "cog"}));
  EXPECT_EQ(keys_of(integrity, 2), (std::vector<std::string>{"sog", "cog"}));
  EXPECT_FALSE(integrity[1].resolved_key.has_value());
}

ResidentColumn column_of(std::vector<double> values) {
  ResidentColumn c;
  // The size is read before the next line moves the values away.
  c.row_count = c.sample_count = values.size();
  c.values = make_typed_buffer(std::move(values));
  return c;
}

TEST(TrackSessionInputs, samples_need_a_time_and_position_and_events_read_forgivingly) {
  const ResidentColumn ts = column_of({0, 1000}), lat = column_of({10, NAN}), lon = column_of({20, 21}),
                       heading = column_of({NAN, 5});
  // Row 0 has a NaN heading and a null column, yet it gives a sample with the optional fields
  // empty. Row 1 fails on its NaN latitude although its heading is a number.
  const auto sample = read_track_sample(ts, lat, lon, nullptr, &heading, 0);
  ASSERT_TRUE(sample.has_value());
  EXPECT_EQ(*sample, (TrackSample{0, 10, 20, {}, {}, {}, {}}));
  EXPECT_FALSE(read_track_sample(ts, lat, lon, nullptr, &heading, 1).has_value());

  // Shared by all the calls below and keyed by type and whole millisecond, so their order matters:
  // each accepted event blocks later ones with its key.
  std::set<std::pair<std::string, std::int64_t>> seen;
  const auto event = [&](const char* text) { return read_imported_maneuver_event(seen, json::parse(text).value()); };
  // The type is trimmed and lower-cased, a time given as text is read as a number and keeps its
  // fraction, and updistm 12.5 rounds to 13.
  EXPECT_EQ(event(R"({"type":" TACK ","eventTs":"1000.4","values":{"updistm":12.5}})"),
            (ImportedManeuverEvent{13, std::nullopt, "tack", 1000.4}));
  EXPECT_EQ(event(R"({"type":"gybe","eventTs":null,"htwTs":5})"), (ImportedManeuverEvent{{}, {}, "gybe", 5}));
  EXPECT_FALSE(event(R"({"type":"gybe","eventTs":5.2})").has_value());  // same type, same millisecond
  // Millisecond 5 is taken by the gybe only; the type is part of the key.
  EXPECT_TRUE(event(R"({"type":"tack","eventTs":5.2})").has_value());
  EXPECT_FALSE(event(R"({"type":"rounding","eventTs":9})").has_value());
  EXPECT_FALSE(event(R"({"type":"tack","eventTs":"soon"})").has_value());
  // The smallest int32 is written as a difference because 2147483648 does not fit an int. For the
  // same reason its digits cannot be had by negating it as an int32.
  EXPECT_EQ(format_i32_decimal(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(format_i32_decimal(0), "0");
}

TEST(TrackSessionInputs, stored_tacks_and_gybes_keep_the_first_of_a_key_in_time_order) {
  ResidentLog log;
  EXPECT_TRUE(collect_imported_tack_gybe_events(log).empty());
  // An events value that is a single object rather than an array yields nothing.
  log.maneuver_data = std::make_shared<const json::Value>(json::parse(R"({"events":{"type":"tack"}})").value());
  EXPECT_TRUE(collect_imported_tack_gybe_events(log).empty());
  log.maneuver_data = std::make_shared<const json::Value>(
      json::parse(R"({"events":[{"type":"gybe","eventTs":3000},{"type":"tack","eventTs":1000.4},)"
                  R"({"type":"tack","eventTs":1000.3},{"type":"gybe","htwTs":1000.3},{"type":"mark","eventTs":1}]})")
          .value());
  // Repeats are dropped in stored order, before the sort: tack 1000.4 comes first and holds
  // millisecond 1000, so tack 1000.3 is lost though it is earlier. The gybe at 1000.3 has a key of
  // its own, and the mark is neither tack nor gybe.
  const std::vector<ImportedManeuverEvent> events = collect_imported_tack_gybe_events(log);
  EXPECT_EQ(events, (std::vector<ImportedManeuverEvent>{
                        {{}, {}, "gybe", 1000.3}, {{}, {}, "tack", 1000.4}, {{}, {}, "gybe", 3000}}));
}

TEST(TrackSessionInputs, level_columns_and_board_groups) {
  auto bytes = std::make_shared<Bytes>();
  TrackSourceLog source;
  source.log = track_fixture::append_log(*bytes, "a", {0, 0}, {0, 0}, {0, 1000});
  source.log.columns.cog = track_fixture::append_column<float>(*bytes, {90, 180}, "f32");
  source.bytes = bytes;
  // Row -1 is missing and row 7 lies past the two rows; both read as NaN and keep their place in
  // the result.
  const std::int32_t rows[] = {1, -1, 0, 7};
  const auto cog = gather_course_column(rows, source);
  EXPECT_EQ(cog[0], 180);
  EXPECT_TRUE(std::isnan(cog[1]) && std::isnan(cog[3]));
  EXPECT_EQ(cog[2], 90);
  for (float h : gather_heading_column(rows, source)) EXPECT_TRUE(std::isnan(h));

  // Rows one after another are read a block at a time; a gap, a missing row or the view's end
  // falls back row by row.
  auto long_bytes = std::make_shared<Bytes>();
  std::vector<double> courses(40);
  // Each course tells its row, and the halves are exact in a float, so the gathered values can be
  // compared without a tolerance.
  for (std::size_t i = 0; i < courses.size(); ++i) courses[i] = static_cast<double>(i) + 0.5;
  TrackSourceLog long_source;
  long_source.log = track_fixture::append_log(*long_bytes, "b", std::vector<double>(40, 0.0),
                                              std::vector<double>(40, 0.0), track_fixture::seconds(40));
  long_source.log.columns.cog = track_fixture::append_column<double>(*long_bytes, courses, "f64");
  long_source.bytes = long_bytes;
  std::vector<std::int32_t> many;
  // Three runs of 16: rows 0 to 15 whole, 20 to 35 broken by a -1 at 27, and 30 to 45, whose last
  // six lie past the 40 rows. That makes seven NaN.
  for (std::int32_t r = 0; r < 16; ++r) many.push_back(r);
  for (std::int32_t r = 20; r < 36; ++r) many.push_back(r == 27 ? -1 : r);
  for (std::int32_t r = 30; r < 46; ++r) many.push_back(r);
  const auto gathered = gather_course_column(many, long_source);
  ASSERT_EQ(gathered.size(), many.size());
  for (std::size_t i = 0; i < many.size(); ++i) {
    if (many[i] < 0 || many[i] >= 40) EXPECT_TRUE(std::isnan(gathered[i])) << i;
    else EXPECT_EQ(gathered[i], static_cast<float>(many[i]) + 0.5f) << i;
  }

  const std::uint32_t level_rows[] = {0, 4, 9, 12, 30};
  const std::int32_t required[] = {9, 0, 30, -4, 5, 12};
  std::vector<std::uint64_t> positions;
  // Positions are sought strictly between 0 and 4, so rows 0 and 30 at the ends are left out. Row
  // 9 is at 2 and row 12 at 3; -4 and 5 are not in the level.
  locate_required_points(level_rows, required, 0, 4, positions);
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{2, 3}));

  // Two doubles take 16 bytes; the 4 bytes left over are too few for a third and are ignored.
  Bytes packed(20, 0);
  const double values[] = {1.5, -2};
  std::memcpy(packed.data(), values, 16);
  EXPECT_EQ(decode_f64_chunks(packed), (std::vector<double>{1.5, -2}));

  std::vector<std::vector<TrackBoardEvent>> groups = {{{"P", 50, true}}, {{"P", 10, false}, {"P", 60, true}},
                                                 {{"P", 60, false}}};
  order_board_movement_groups(groups);
  // Groups are ordered by their last time, 50, 60, 60; by first time the group starting at 10
  // would lead.
  EXPECT_EQ(groups[0].front().ts, 50);
  EXPECT_EQ(board_direction_texts(groups[1]), (std::vector<std::string>{"up", "down"}));
  EXPECT_EQ(groups[2].front().ts, 60);  // equal last times keep their order
}

TEST(PackedTrackChunks, chunks_that_leave_the_buffer_are_skipped_and_the_rest_ordered) {
  // The last valid offset is 40, so a 4-byte array can start at 37 at the latest.
  Bytes buffer(41, 0);
  const std::uint8_t one[] = {0x00, 0x00, 0x80, 0x3F};
  std::memcpy(buffer.data() + 1, one, 4);  // odd offset
  std::memset(buffer.data() + 8, 0xFF, 4);
  const auto record = [](std::uint64_t x_offset, std::uint64_t x_bytes, std::uint32_t key) {
    PackedTrackChunkRecord r;
    // The optional is filled first, since the writes through it below need a value there.
    r.arrays = std::array<PackedArrayRef, 7>{};
    (*r.arrays)[0] = {"float32", x_offset, x_bytes, 1};
    (*r.arrays)[3] = {"int32", 8, 4, 1};
    (*r.arrays)[4] = {"int32", 40, 1, 0};
    r.order_key = key;
    return r;
  };
  const auto decoded = decode_packed_track_chunk(buffer, record(1, 4, 0));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->x, (std::vector<float>{1.0f}));
  EXPECT_EQ(decoded->seq, (std::vector<std::int32_t>{-1}));
  EXPECT_TRUE(decoded->ts.empty() && decoded->source_index.empty());
  EXPECT_TRUE(decode_packed_track_chunk(buffer, record(37, 4, 0)).has_value());  // ends exactly at the end
  EXPECT_FALSE(decode_packed_track_chunk(buffer, record(38, 4, 0)).has_value());
  // The offset is 2^64 - 2, and adding 4 wraps to 2, which would pass a plain check of the sum
  // against 41.
  EXPECT_FALSE(decode_packed_track_chunk(buffer, record(~0ull - 1, 4, 0)).has_value());
  EXPECT_FALSE(decode_packed_track_chunk(buffer, record(1, 3, 0)).has_value());
  EXPECT_FALSE(decode_packed_track_chunk(buffer, PackedTrackChunkRecord{}).has_value());

  const std::vector<PreparedTrackEntry> entries = {
      {"b", {record(1, 4, 5), record(1, 4, 1), record(38, 4, 2), record(1, 4, 3)}},
      {"a", {record(38, 4, 0)}},
  };
  const auto collected = collect_packed_track_chunks(entries, buffer);
  ASSERT_EQ(collected.size(), 2u);
  // A log whose chunks are all skipped still keeps an empty entry.
  EXPECT_TRUE(collected.at("a").empty());
  std::vector<std::uint32_t> order;
  for (const auto& chunk : collected.at("b")) order.push_back(chunk.order_key);
  // The chunk with key 2 reaches past the buffer and is dropped; the others were stored as 5, 1,
  // 3.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 5}));
}

}  // namespace
}  // namespace bw::core

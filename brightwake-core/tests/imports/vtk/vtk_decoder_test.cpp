// The VTK log decoder and its builders: framing, trackpoint rows, events on rows, codebooks, start-line
// geometry, start-mark logs and the real recording.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/vtk/vtk_columns.h"
#include "brightwake/core/imports/vtk/vtk_events.h"
#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/core/imports/vtk/vtk_start_line.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/session/legacy_start_observations.h"
#include "brightwake/json/writer.h"
#include "imports/import_test_support.h"
#include "imports/vtk/vtk_test_support.h"

namespace bw::core {
namespace {

using test::append;
using test::append_record;
using test::append_trackpoint;
using test::VtkBytes;
using test::zigzag;

// Checks VTK decoding at three levels. Most decoder tests assemble a small byte stream from
// numbered protobuf fields, decode it, and compare rows, columns, counters or the exact error
// text. The event, column and start-line tests skip the bytes and call the builders directly with
// hand-made events, values and positions. The import tests go through the public import entry
// point, once with the synthetic RTK stream that a decoder test also uses and once with a recorded
// file. The time constant below anchors the synthetic streams, so expected times are offsets from
// it.
constexpr std::uint32_t kSecond = 1'700'000'000;

// Returns a pointer to the column's first value, or null when the log has no such column, so tests
// can also assert absence. The pointer carries no length and points into the log: index it by rows
// known to exist and keep the log alive.
const float* vtk_column(const DecodedVtkLog& log, std::string_view name) {
  for (const auto& c : log.valueColumns) {
    if (c.name == name) return c.values.data();
  }
  return nullptr;
}

// The change-column counterpart of vtk_column: a pointer into the log, or null when no series has
// that key.
const ChangeSeries* series(const DecodedVtkLog& log, std::string_view name) {
  for (const auto& s : log.changeColumns) {
    if (s.key == name) return &s;
  }
  return nullptr;
}

// The two-byte record length is little-endian: 05 00 promises five payload bytes, so a single 0a
// after it is reported at byte 2, where the payload starts. A zero length is a well-framed empty
// record, which is why 00 00 fails later, for lack of trackpoints, with one record counted. In the
// last case the payload's first byte is the tag 00, which means field number 0, and protobuf
// forbids that.
TEST(VtkDecoder, refuses_broken_framing_and_files_without_rows) {
  const struct {
    VtkBytes bytes;
    std::string error;
  } cases[] = {
      {{}, "VTK import bytes are empty."},
      {{0x05}, "Truncated VTK record length prefix at byte 0"},
      {{0x05, 0x00, 0x0a}, "Truncated VTK record payload at byte 2, length 5"},
      {{0x00, 0x00}, "VTK has no valid trackpoints: records=1, trackpoints=0, skipped invalid core rows=0"},
      {{0x02, 0x00, 0x00, 0x01}, "VTK protobuf field number 0 is invalid."},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_vtk_log(c.bytes).error(), c.error);

  // A trackpoint without its whole seconds is a row timed by its hundredths alone; with no other
  // time the file has no time origin, and with one the row keeps its own time.
  VtkBytes no_second;
  append(no_second, 1, {{2, 37}, {3, zigzag(450000000)}, {4, zigzag(90000000)}});
  EXPECT_EQ(decode_vtk_log(no_second).error(), "VTK has no valid Unix-second time origin.");
  append_trackpoint(no_second, kSecond, 0, 45, 9);
  auto timed = decode_vtk_log(no_second);
  ASSERT_TRUE(timed.ok()) << timed.error();
  // Row times are absolute milliseconds, not offsets from the origin: 37 hundredths alone give 370
  // ms. The row stays first in file order, ahead of the row that supplied the origin.
  EXPECT_EQ(timed->timeMs, (std::vector<double>{370.0, 1'700'000'000'000.0}));
  EXPECT_EQ(timed->stats.skippedInvalidCoreRows, 0u);
  EXPECT_EQ(timed->origins.timeOriginSeconds, std::int64_t{kSecond});
  VtkBytes no_origin;
  // A seconds field that is present but zero gives no origin either, just like a missing one.
  append(no_origin, 1, {{1, 0}, {2, 37}, {3, zigzag(450000000)}, {4, zigzag(90000000)}});
  EXPECT_EQ(decode_vtk_log(no_origin).error(), "VTK has no valid Unix-second time origin.");
}

// The first positive record time is the origin; record 27 carries all 64 bits of it, both to the
// origin and to its own time offset.
TEST(VtkDecoder, takes_the_time_origin_from_the_first_positive_record_time) {
  const struct {
    const char* name;
    std::uint64_t status_time;  // field 1 of a record 27 before the trackpoint
    std::int64_t origin;
    float status_offset;  // the record's stored "vtk_rtk_status_time_offset_s"
    std::string error;
  } cases[] = {
      {"past 32 bits", 4'294'967'396u, 4'294'967'396, 0, ""},
      {"past 2^53", (std::uint64_t{1} << 53) + 1, (std::int64_t{1} << 53) + 1, 0, ""},
      {"the largest signed value", std::uint64_t{INT64_MAX}, INT64_MAX, 0, ""},
      {"past the signed range: the trackpoint's origin, an offset no float holds", std::uint64_t{1} << 63, 0, 0,
       "VTK vtk_rtk_status_time_offset_s offset 9223372035154775808 cannot be represented exactly as Float32."},
      {"zero: the trackpoint's", 0, kSecond, -1'700'000'000.0f, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VtkBytes file;
    // Record 27 goes in before the trackpoint so that its time is met first; with the order
    // reversed the trackpoint would supply the origin in each case.
    append(file, 27, {{1, c.status_time}, {6, 1}});
    append_trackpoint(file, kSecond, 0, 45, 9);
    auto log = decode_vtk_log(file);
    if (!c.error.empty()) {
      EXPECT_EQ(log.error(), c.error);
      continue;
    }
    ASSERT_TRUE(log.ok()) << log.error();
    EXPECT_EQ(log->origins.timeOriginSeconds, c.origin);
    const ChangeSeries* offset = series(*log, "vtk_rtk_status_time_offset_s");
    ASSERT_TRUE(offset);
    // The offset is the record's time minus the origin, so it is 0 when the record itself set the
    // origin. For the zero case it is 0 - 1,700,000,000, which a Float32 holds exactly because the
    // value is a multiple of 128, the step between floats of that size.
    EXPECT_EQ(offset->values, (std::vector<float>{c.status_offset}));
  }
}

TEST(VtkDecoder, times_trackpoints_by_file_variant) {
  VtkBytes plain;
  append_trackpoint(plain, kSecond, 37, 45, 9);
  // The same course value, 35999, is written in both halves of this test: the plain file yields
  // 359 whole degrees, the RTK file 359.99.
  append(plain, 1, {{1, kSecond}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {6, 35999}});
  append(plain, 1, {{1, kSecond}, {3, 0}, {4, 0}});                               // at 0, 0
  append(plain, 1, {{1, kSecond}, {3, zigzag(900000001)}, {4, zigzag(1)}});       // past the pole
  append(plain, 1, {{1, kSecond}, {3, zigzag(900000000)}, {4, zigzag(1)}});       // at the pole
  append_record(plain, {});
  auto log = decode_vtk_log(plain);
  ASSERT_TRUE(log.ok()) << log.error();
  // Three rows survive out of six records: the two ordinary ones and the one exactly at the pole,
  // since latitude 90 is still in range. The row at 0, 0 and the one past the pole are counted as
  // skipped, and the empty record has its own counter.
  EXPECT_EQ(log->timeMs, (std::vector<double>{1'700'000'000'370.0, 1'700'000'000'000.0, 1'700'000'000'000.0}));
  EXPECT_EQ(log->cog[1], 359.0f);
  EXPECT_EQ(log->stats.skippedInvalidCoreRows, 2u);
  EXPECT_EQ(log->stats.emptyRecords, 1u);
  EXPECT_EQ(log->stats.records, 6u);
  EXPECT_FALSE(log->stats.rtkVariant);
  EXPECT_TRUE(vtk_column(*log, "vtk_centiseconds"));

  VtkBytes rtk;
  append_trackpoint(rtk, kSecond, 1000, 45, 9);
  append_trackpoint(rtk, kSecond, 1250, 45, 9);
  // Here field 2 is a running millisecond count, and a row's fraction is its distance from the
  // first count seen in the same second: 1250 - 1000 gives 250 ms. This row would be 5250 ms in,
  // so it is held at 999 and does not run into the next second.
  append_trackpoint(rtk, kSecond, 6250, 45, 9);
  // A new whole second restarts the fraction, so a count of 7000 lands on .000.
  append(rtk, 1, {{1, kSecond + 1}, {2, 7000}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {6, 35999}});
  append(rtk, 29, {{1, kSecond + 100}});
  auto r = decode_vtk_log(rtk);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->stats.rtkVariant);
  EXPECT_EQ(r->timeMs, (std::vector<double>{1'700'000'000'000.0, 1'700'000'000'250.0, 1'700'000'000'999.0,
                                            1'700'000'001'000.0}));
  EXPECT_FLOAT_EQ(r->cog[3], 359.99f);
  EXPECT_TRUE(vtk_column(*r, "vtk_uptime_ms"));
}

TEST(VtkDecoder, derives_attitude_and_keeps_unknown_fields_as_codes) {
  VtkBytes file;
  append(file, 1, {{1, kSecond}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {7, zigzag(1000)}, {8, 0}, {9, 0}, {10, 0}, {11, 4}});
  // Field 10 is left out, so the quaternion is incomplete and heel is NaN on this row. The parts
  // that did arrive are still stored: 1000 reads as 1.0 in the q1 column.
  append(file, 1, {{1, kSecond + 1}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {7, zigzag(1000)}, {8, 0}, {9, 0}, {11, 4}});
  append(file, 1, {{1, kSecond + 2}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {11, 3}});
  append(file, 1, {{1, kSecond + 3}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {20, 900}});
  append(file, 1, {{1, kSecond + 4}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {20, 17}});
  auto log = decode_vtk_log(file);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->heel[0], 0.0f);
  EXPECT_EQ(log->pitch[0], 0.0f);
  EXPECT_EQ(log->heading[0], 0.0f);
  EXPECT_TRUE(std::isnan(log->heel[1]));
  EXPECT_EQ(vtk_column(*log, "vtk_quaternion_q1")[1], 1.0f);
  const float* raw = vtk_column(*log, "vtk_record_1_field_20_raw");
  ASSERT_TRUE(raw);
  // The column first gets a value on row 3, yet it has an entry for the earlier rows too, filled
  // with NaN. Stored values are codes handed out from 1 in order of appearance, 900 as 1 and 17 as
  // 2, and the codebook maps them back to the raw numbers as text.
  EXPECT_TRUE(std::isnan(raw[2]));
  EXPECT_EQ(raw[3], 1.0f);
  EXPECT_EQ(raw[4], 2.0f);
  EXPECT_EQ(log->integerCodebooks, json::make_object({{"vtk_record_1_field_20_raw", json::make_object({{"1", "900"}, {"2", "17"}})}}));
  const ChangeSeries* fix = series(*log, "vtk_fix_state");
  ASSERT_TRUE(fix);
  // The fix state is 4, 4, 3 on the first three rows and absent afterwards. A change series keeps
  // a row where the value differs from the last one, hence rows 0 and 2; absent values add
  // nothing.
  EXPECT_EQ(fix->rows, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(log->stats.fixStateCounts[3], 2u);
  EXPECT_EQ(log->fieldCatalog.find("vtk_fix_state")->find("enum")->find("3")->as_string(), "RTK_FLOAT");
}

TEST(VtkDecoder, heading_from_the_attitude_turns_the_opposite_way_to_the_quaternion_yaw) {
  // A yaw of +30 degrees about the vertical axis (quaternion scaled by 1000) reads as heading 330.
  const double half = 15.0 * std::numbers::pi / 180.0;
  // A quaternion holds the cosine and sine of half the turn, so 30 degrees uses 15: 0.9659 and
  // 0.2588 are stored as 966 and 259. That rounding moves the angle by about 0.02 degrees, which
  // the 0.2 tolerance below absorbs.
  const auto scaled = [](double v) { return zigzag(static_cast<std::int64_t>(std::lround(v * 1000.0))); };
  for (const auto& [sign, heading] : {std::pair{1.0, 330.0}, std::pair{-1.0, 30.0}}) {
    VtkBytes file;
    append(file, 1, {{1, kSecond}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {7, scaled(std::cos(half))},
                     {8, 0}, {9, 0}, {10, scaled(sign * std::sin(half))}});
    auto log = decode_vtk_log(file);
    ASSERT_TRUE(log.ok()) << log.error();
    EXPECT_NEAR(log->heading[0], heading, 0.2) << sign;
  }
}

TEST(VtkDecoder, keeps_every_unknown_trackpoint_field_up_to_the_import_bound) {
  struct Case {
    std::uint32_t fields;
    std::size_t kept;
    std::uint32_t skipped;
  };
  // The last case goes past the bound: of 600 distinct fields 512 are kept and the other 88 are
  // counted as skipped, without failing the decode.
  const Case cases[] = {{100, 100, 0}, {kMaxImportValueColumns, kMaxImportValueColumns, 0}, {600, 512, 88}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    VtkBytes file;
    for (std::uint32_t i = 0; i < c.fields; ++i) {
      // A different field number on each row makes one new column per row, so the column for field
      // 100 + i has its value on row i. The raw value 5 is the first one its column meets, so it
      // is stored as code 1.
      append(file, 1, {{1, kSecond + i}, {3, zigzag(450000000)}, {4, zigzag(90000000)}, {100 + i, 5}});
    }
    auto log = decode_vtk_log(file);
    ASSERT_TRUE(log.ok()) << log.error();
    EXPECT_EQ(log->stats.skippedExtraValueColumns, c.skipped);
    std::size_t raw_columns = 0;
    for (const auto& column : log->valueColumns) raw_columns += column.name.starts_with("vtk_record_1_field_") ? 1 : 0;
    EXPECT_EQ(raw_columns, c.kept);
    // The first fields met are the ones kept, each with its value on its own row.
    const std::string last = "vtk_record_1_field_" + std::to_string(100 + c.kept - 1) + "_raw";
    const float* values = vtk_column(*log, last);
    ASSERT_TRUE(values);
    EXPECT_EQ(values[c.kept - 1], 1.0f);
    // With 600 fields the last one kept is 611, on row 511, and 612 must be missing. In the two
    // smaller cases the field asked for here was never written.
    EXPECT_FALSE(vtk_column(*log, "vtk_record_1_field_" + std::to_string(100 + c.kept) + "_raw"));
  }
}

// Makes one button event per listed row, in the given order and all with the value 1. Repeated
// rows are allowed and are how the tests provoke collisions; a row past the end of the log is
// allowed too.
std::vector<VtkEvent> button_events(std::initializer_list<std::size_t> rows) {
  std::vector<VtkEvent> events;
  for (std::size_t row : rows) {
    VtkEvent e;
    e.kind = "vtk_button_event";
    e.nominalRow = row;
    e.fields.push_back(number_field("vtk_button_event_type", 1, "record 16 field 1"));
    events.push_back(std::move(e));
  }
  return events;
}

// Events of one kind must end on distinct rows in their original order. Three events on row 4
// spread forward to 4, 5 and 6: two moved, by 1 + 2 = 3 rows in total, after two collisions. Three
// on the last row have no room ahead, so they take 7, 8 and 9, which counts as moved but not as
// collisions. Row 12 of a ten-row log is brought to row 9 without counting as a shift.
TEST(VtkEvents, gives_each_event_its_own_row) {
  const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const struct {
    std::initializer_list<std::size_t> nominal;
    std::vector<std::int32_t> rows;
    std::uint32_t shifted;
    std::uint64_t shift_rows;
    std::uint32_t collisions;
  } cases[] = {
      {{4, 4, 4}, {4, 5, 6}, 2, 3, 2},
      {{9, 9, 9}, {7, 8, 9}, 2, 3, 0},
      {{12}, {9}, 0, 0, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 45, 9},
  };
  for (const auto& c : cases) {
    // Counters, codebooks and catalog are filled in by the call, so they start fresh for each
    // case; otherwise the counts would add up across cases.
    VtkDecodeCounters stats;
    VtkCodebooks books;
    json::Value catalog = json::Value(json::Object());
    std::vector<ChangeSeries> out;
    ASSERT_TRUE(align_vtk_events(button_events(c.nominal), times, VtkOrigins{}, books, catalog, out, stats).ok());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rows, c.rows);
    EXPECT_EQ(stats.alignmentShiftedEvents, c.shifted);
    EXPECT_EQ(stats.alignmentShiftRows, c.shift_rows);
    EXPECT_EQ(stats.sameRowCollisions, c.collisions);
    EXPECT_EQ(catalog.find("vtk_button_event_type")->find("storageMode")->as_string(), "change");
  }
}

TEST(VtkEvents, skips_coordinates_that_cannot_be_stored_exactly) {
  VtkOrigins origins;
  origins.timeOriginSeconds = 1'600'000'000;
  std::vector<VtkEvent> events(1);
  events[0].kind = "start_gun_announcement";
  events[0].fields.push_back(seconds_field("exact", 1'700'000'000, "record 29 field 1"));
  // Float32 holds every whole number up to 2^24 = 16,777,216; above that odd numbers such as
  // 20,000,001 have no exact value. A coordinate like this is dropped and counted, while the rest
  // of its event is kept.
  events[0].fields.push_back(e7_coordinate_field("start_port_longitude_offset_e7", 20'000'001, "record 5 field 6"));
  events[0].fields.push_back(code_field("code", UINT64_MAX, "record 40 field 1"));
  VtkDecodeCounters stats;
  VtkCodebooks books;
  json::Value catalog = json::Value(json::Object());
  std::vector<ChangeSeries> out;
  const std::vector<double> times = {0};
  ASSERT_TRUE(align_vtk_events(std::move(events), times, origins, books, catalog, out, stats).ok());
  ASSERT_EQ(out.size(), 2u);
  // The series come out in name order, not in the order the fields were added.
  EXPECT_EQ(out[0].key, "code");
  EXPECT_EQ(out[1].key, "exact");
  // 1,700,000,000 less the origin of 1,600,000,000 gives 100,000,000, a multiple of 8, the Float32
  // step at that size, so this large offset is still exact.
  EXPECT_EQ(out[1].values[0], 100'000'000.0f);
  EXPECT_EQ(stats.skippedUnrepresentableEventCoordinates, 1u);
  // The codebook writes a raw 64-bit value as a signed number, so UINT64_MAX appears as -1.
  EXPECT_EQ(build_vtk_integer_codebooks_json(books), json::make_object({{"code", json::make_object({{"1", "-1"}})}}));
}

TEST(VtkEvents, refuses_events_no_change_series_can_hold) {
  VtkOrigins origins;
  origins.timeOriginSeconds = 1'600'000'000;
  std::vector<VtkEvent> inexact(1);
  inexact[0].kind = "start_gun_announcement";
  // One second later than the exact offset in the previous test: 100,000,001 is no Float32 value.
  // Unlike a coordinate, a time offset that cannot be kept exactly fails the whole alignment.
  inexact[0].fields.push_back(seconds_field("start_gun_time_offset_s", 1'700'000'001, "record 29 field 1"));
  // Two kinds that carry one field name, placed on the same row one right after the other.
  std::vector<VtkEvent> shared = button_events({3});
  VtkEvent timer;
  timer.kind = "vtk_timer_event";
  timer.nominalRow = 3;
  timer.fields.push_back(number_field("vtk_button_event_type", 2, "record 2 field 1"));
  shared.push_back(std::move(timer));
  const struct {
    std::vector<VtkEvent> events;
    std::string message;
  } cases[] = {
      {button_events({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "VTK vtk_button_event contains 11 records but the boat log has only 10 rows; every event cannot be "
       "represented by a unique KF2 change index."},
      {inexact, "VTK start_gun_time_offset_s offset 100000001 cannot be represented exactly as Float32."},
      {shared, "VTK event alignment produced duplicate index 3 for vtk_button_event_type."},
  };
  const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const auto& c : cases) {
    VtkDecodeCounters stats;
    VtkCodebooks books;
    json::Value catalog = json::Value(json::Object());
    std::vector<ChangeSeries> out;
    auto aligned = align_vtk_events(c.events, times, origins, books, catalog, out, stats);
    ASSERT_FALSE(aligned.ok()) << c.message;
    EXPECT_EQ(aligned.error(), c.message);
    // A refused alignment leaves no series behind, even when the events before the failing one
    // could have been placed.
    EXPECT_TRUE(out.empty());
  }
}

// Two kinds that carry one field name are aligned apart: a later kind's value on a row before the
// column's last one is left out and counted, and the column keeps its order.
TEST(VtkEvents, a_shared_field_behind_its_column_is_counted_and_left_out) {
  std::vector<VtkEvent> events = button_events({5, 7});
  VtkEvent timer;
  timer.kind = "vtk_timer_event";
  timer.nominalRow = 3;
  timer.fields.push_back(number_field("vtk_button_event_type", 2, "record 2 field 1"));
  // This second field belongs to the same timer event and has a column of its own. Its presence at
  // row 3 in the result shows that the clash costs the event one field, not the whole event. Row 3
  // is behind row 7 and is skipped; an equal row is an error, as the previous test shows.
  timer.fields.push_back(number_field("vtk_timer_state", 4, "record 2 field 2"));
  events.push_back(std::move(timer));
  const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  VtkDecodeCounters stats;
  VtkCodebooks books;
  json::Value catalog = json::Value(json::Object());
  std::vector<ChangeSeries> out;
  ASSERT_TRUE(align_vtk_events(std::move(events), times, VtkOrigins{}, books, catalog, out, stats).ok());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].key, "vtk_button_event_type");
  EXPECT_EQ(out[0].rows, (std::vector<std::int32_t>{5, 7}));
  EXPECT_EQ(out[0].values, (std::vector<float>{1, 1}));
  EXPECT_EQ(out[1].key, "vtk_timer_state");
  EXPECT_EQ(out[1].rows, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(stats.skippedOutOfOrderEventFields, 1u);
}

// Surrounding spaces and letter case are ignored, but the underscore is part of the name. Text
// that matches no name gives an empty result, not a default state.
TEST(VtkEvents, reads_fix_state_names) {
  EXPECT_EQ(parse_fix_state_name(" rtk_float "), 3u);
  EXPECT_EQ(parse_fix_state_name("Rtk"), 4u);
  EXPECT_FALSE(parse_fix_state_name("RTK FLOAT"));
  EXPECT_FALSE(parse_fix_state_name(""));
}

TEST(VtkColumns, finds_the_fix_state_series_by_its_exact_name) {
  const std::vector<ChangeSeries> series = {{"VTK_FIX_STATE", {0}, {0}, {1}}, {"vtk_fix_state_x", {0}, {0}, {1}}};
  EXPECT_FALSE(has_vtk_fix_state_column(series));
  std::vector<ChangeSeries> with = series;
  // The near misses stay in the list, so the match must come from the added series and not from
  // its position or from being alone.
  with.push_back({"vtk_fix_state", {0}, {0}, {1}});
  EXPECT_TRUE(has_vtk_fix_state_column(with));
  // A u32 number keeps every bit: 2^32 - 1 is not read as -1.
  const VtkEventField field = number_field_from_u32("n", 4294967295u, "record 2 field 1", "s");
  EXPECT_EQ(std::get<VtkNumber>(field.value).value, 4294967295.0);
  EXPECT_EQ(field.units, "s");
}

TEST(VtkColumns, catalog_entries_are_objects_with_their_keys_in_byte_order) {
  struct Case {
    std::vector<float> dense;
    std::optional<std::string_view> units;
    std::string catalog;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {{nan, nan}, "m", "{}"},
      {{nan, 2.5f}, std::nullopt, R"({"a":{"source":"record \"1\"","storageMode":"dense"}})"},
      {{1.0f}, "m", R"({"a":{"source":"record \"1\"","storageMode":"dense","units":"m"}})"},
  };
  for (const Case& c : cases) {
    json::Value catalog = json::Value(json::Object());
    std::vector<VtkDenseColumn> columns;
    add_dense_vtk_column("a", c.dense, "record \"1\"", c.units, columns, catalog);
    EXPECT_EQ(json::to_compact(catalog), c.catalog);
    // A column without a single finite value leaves no trace, neither in the columns nor in the
    // catalog; one value is enough to keep it. The units key is left out when no units are given.
    EXPECT_EQ(columns.size(), c.catalog == "{}" ? 0u : 1u);
  }
  json::Value catalog = json::Value(json::Object());
  std::vector<ChangeSeries> series;
  const float values[] = {nan, 3, 3, nan, 3, 4};
  const double times[] = {0, 1, 2, 3, 4, 5};
  add_change_vtk_column("b", values, times, "s", "deg", series, catalog);
  EXPECT_EQ(json::to_compact(catalog), R"({"b":{"source":"s","storageMode":"change","units":"deg"}})");
  ASSERT_EQ(series.size(), 1u);
  // NaN is neither stored nor treated as a change. The 3 on row 4 follows a gap but equals the
  // last stored value, so the rows kept are 1, the first 3, and 5, the 4.
  EXPECT_EQ(series[0].rows, (std::vector<std::int32_t>{1, 5}));
}

TEST(VtkStartLine, measures_the_line_and_its_ends) {
  VtkMarkFixSeries marks;
  marks.timestampMs = {0, 10'000};
  marks.latitude = {45.0, 45.001};
  marks.longitude = {9.0, 9.0};
  derive_mark_speed_and_course(marks);
  // A thousandth of a degree of latitude is about 111.2 m; over 10 s that is 11.12 m/s, or 21.614
  // knots. The first fix has none before it and takes its speed from the same pair.
  EXPECT_NEAR(marks.sog[0], 21.614, 1e-3);
  EXPECT_NEAR(marks.sog[1], 21.614, 1e-3);
  EXPECT_EQ(marks.cog[1], 0.0f);

  VtkMarkFixSeries one;
  one.timestampMs = {0};
  one.latitude = {1};
  one.longitude = {1};
  derive_mark_speed_and_course(one);
  // Speed needs two fixes, so a single one gets NaN rather than zero.
  EXPECT_TRUE(std::isnan(one.sog[0]));

  // Across the antimeridian the boat south of a west-east line is on its right, as anywhere else.
  const double here = vtk_signed_distance_to_line(-0.001, 180.0, 0.0, 179.999, 0.0, -179.999);
  const double there = vtk_signed_distance_to_line(-0.001, 0.0, 0.0, -0.001, 0.0, 0.001);
  EXPECT_LT(here, 0);
  EXPECT_NEAR(here, there, 1e-6);

  // Lines far from the antimeridian: the plain formula's value to the last f32 bit (moving each
  // longitude next to the port end and back rounds some of them one step away).
  const struct {
    double lat, lon, port_lat, port_lon, stbd_lat, stbd_lon;
  } ordinary[] = {
      {12.561626521365618, 70.318666556978528, 12.5615953, 70.317860899999999, 12.5627985, 70.319376199999994},
      {45.884600812368134, -115.90364697118754, 45.882745, -115.9021336, 45.882059699999999, -115.9015751},
      {-14.936496680587521, -103.56730046294449, -14.9381457, -103.56662660000001, -14.9399573, -103.56826820000001},
  };
  for (const auto& l : ordinary) {
    const double plain = signed_line_offset_m(l.lat, l.lon, l.port_lat, l.port_lon, l.stbd_lat, l.stbd_lon);
    // Both results are narrowed to float and compared exactly, with no tolerance, so a change in
    // the order of the arithmetic can fail this test.
    EXPECT_EQ(static_cast<float>(vtk_signed_distance_to_line(l.lat, l.lon, l.port_lat, l.port_lon, l.stbd_lat, l.stbd_lon)),
              static_cast<float>(plain))
        << l.lat << " " << l.lon;
  }
}

// An RTK recording: ten trackpoints crossing a north-south line, fixes of both ends, a complete start
// snapshot and the gun announcement.
VtkBytes rtk_file() {
  VtkBytes file;
  const auto e7 = [](double deg) { return zigzag(std::llround(deg * 1e7)); };
  append(file, 17, {{1, 7}, {4, 4294967295u}});
  for (std::uint32_t i = 0; i < 10; ++i) {
    // The boat moves east by 0.0001 degrees per row from 8.9995, so it reaches the line's
    // longitude, 9.0, at row 5. Expected signs and crossings below depend on these numbers.
    append_trackpoint(file, kSecond + i, 1000 + i, 45.0005, 8.9995 + 0.0001 * i);
    if (i == 2) {
      // Field 3 names the end of the line: 2 is the port end, at latitude 45.0, and 1 the
      // starboard end, at 45.001. The port end is seen again at row 3, so the two ends have
      // different fix counts and a swap would show.
      append(file, 5, {{1, kSecond + i}, {2, 1000}, {3, 2}, {5, e7(45.0)}, {6, e7(9.0)}});
      append(file, 5, {{1, kSecond + i}, {2, 1000}, {3, 1}, {5, e7(45.001)}, {6, e7(9.0)}});
    }
    if (i == 3) {
      append(file, 5, {{1, kSecond + i}, {2, 2000}, {3, 2}, {5, e7(45.0)}, {6, e7(9.0)}});
      // The snapshot repeats the boat's position at row 3 and both ends, starboard first and then
      // port, with the gun 60 s after the base time. Its field 3 is in hundredths of a metre: -150
      // reads as -1.5 m.
      append(file, 28, {{1, kSecond + 60}, {3, zigzag(-150)}, {7, e7(45.0005)}, {8, e7(8.9998)},
                        {9, kSecond + 3}, {10, e7(45.001)}, {11, e7(9.0)},
                        {12, kSecond + 3}, {13, e7(45.0)}, {14, e7(9.0)}});
      append(file, 29, {{1, kSecond + 60}});
      append(file, 16, {{1, 2}});
    }
  }
  return file;
}

TEST(VtkDecoder, decodes_rtk_start_data_into_columns) {
  auto log = decode_vtk_log(rtk_file());
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->portMarks.row_count(), 2u);
  EXPECT_EQ(log->stbdMarks.row_count(), 1u);
  EXPECT_EQ(log->stats.rtkStartSets, 1u);
  EXPECT_EQ(log->stats.rtkCompleteStartSnapshots, 1u);
  EXPECT_EQ(log->stats.startEventCount, 1u);
  ASSERT_EQ(log->startSnapshots.size(), 1u);
  EXPECT_TRUE(log->startSnapshots[0].startOcs);
  EXPECT_FLOAT_EQ(log->startSnapshots[0].bowDtlM, -1.5f);
  const float* to_start = vtk_column(*log, "time_to_start_s");
  ASSERT_TRUE(to_start);
  const float* dtl = vtk_column(*log, "start_receiver_dtl_m");
  ASSERT_TRUE(dtl);
  // The ends are known from row 3 on (the second observation is aligned after the first); the boat
  // starts west of the line and crosses it at row 5.
  EXPECT_TRUE(std::isnan(dtl[0]));
  EXPECT_GT(dtl[3], 0);
  EXPECT_LT(dtl[9], 0);
  const ChangeSeries* ocs = series(*log, "start_receiver_ocs");
  ASSERT_TRUE(ocs);
  // Two values mean a single change along the whole track, from before the line to over it,
  // following the sign of the distance above.
  EXPECT_EQ(ocs->values, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_TRUE(series(*log, "start_line_length_m"));
  EXPECT_EQ(log->fieldCatalog.find("start_receiver_ocs")->find("source")->as_string(), "receiver side of start line");
}

TEST(VtkDecoder, codes_of_32_bit_fields_keep_only_the_low_bits) {
  // A 32-bit field whose varint runs past 32 bits stores its low bits, also when shown as a code.
  constexpr std::uint64_t kWide = (std::uint64_t{1} << 32) + 6;
  VtkBytes file;
  append_trackpoint(file, kSecond, 0, 45.0, 9.0);
  append(file, 17, {{4, kWide}});
  // Field 3 holds 3, which is neither of the end numbers 1 and 2 used in rtk_file, and the
  // record's fields are then kept as raw codes. Fields 1 and 9 get the same wide value, so the two
  // expected codes show the difference in width.
  append(file, 5, {{1, kWide}, {3, 3}, {9, kWide}});
  append_trackpoint(file, kSecond + 1, 0, 45.0001, 9.0);
  auto log = decode_vtk_log(file);
  ASSERT_TRUE(log.ok()) << log.error();
  const struct {
    const char* key;
    const char* code;
  } cases[] = {
      {"vtk_hardware_serial_number_code", "6"},
      {"vtk_record_5_field_1_raw", "6"},
      {"vtk_record_5_field_3_raw", "3"},
      // A 64-bit field keeps the whole varint.
      {"vtk_record_5_field_9_raw", "4294967302"},
  };
  for (const auto& c : cases) {
    const json::Value* book = log->integerCodebooks.find(c.key);
    ASSERT_TRUE(book) << c.key;
    EXPECT_EQ(*book, json::make_object({{"1", c.code}})) << c.key;
  }
}

TEST(VtkImport, splits_an_rtk_recording_into_boat_pin_and_committee_logs) {
  NativeImportSourceRequest request;
  request.providerId = "vtk";
  request.fileName = "rtk.vtk";
  request.bytes = rtk_file();
  request.metadataPatch = json::make_object({{"eventName", "Worlds"}});
  auto result = parse_native_import_source(std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(result->splitOutputs.size(), 3u);
  const auto& boat = result->splitOutputs[0];
  const auto& pin = result->splitOutputs[1];
  const auto& rc = result->splitOutputs[2];
  EXPECT_EQ(boat.splitKind, "velocitek_rtk_boat_split");
  EXPECT_EQ(pin.teamName, "PIN");
  EXPECT_EQ(rc.teamName, "RC");
  EXPECT_EQ(pin.meta.find("vtkRtkMarkSide")->as_string(), "port");
  EXPECT_EQ(pin.meta.find("eventName")->as_string(), "Worlds");
  // The ull suffix makes the sum 64-bit before the multiplication; in 32 bits, 1,700,000,060 *
  // 1000 would wrap.
  EXPECT_EQ(pin.meta.find("raceStartTime")->as_unsigned(), (kSecond + 60ull) * 1000);
  EXPECT_EQ(boat.meta.find("raceStartTime")->as_unsigned(), (kSecond + 60ull) * 1000);
  EXPECT_EQ(pin.summary.find("rows")->as_unsigned(), 2u);
  EXPECT_EQ(rc.summary.find("rows")->as_unsigned(), 1u);
  // The overall row count is the sum of the three logs: 10 boat rows, 2 pin fixes and 1
  // committee-boat fix.
  EXPECT_EQ(result->summary.find("rows")->as_unsigned(), 13u);
  // Every identifier of the hardware description is written as a signed 32-bit number.
  const json::Value* hardware = boat.meta.find("vtkMeta")->find("lastHardwareDescription");
  EXPECT_EQ(hardware->find("serialNumber")->as_signed(), -1);
  EXPECT_EQ(hardware->find("modelId")->as_unsigned(), 7u);
  // The stream never sets this identifier, and it is written as an explicit null, so the key is
  // still there to find.
  EXPECT_TRUE(hardware->find("hardwareId")->is_null());
  const json::Value* sets = boat.meta.find("importedStartEvents")->find("lineSets");
  ASSERT_EQ(sets->as_array().size(), 1u);
  // The line set's start reference reaches the start signal observation of the lines.
  const json::Value& set = sets->as_array()[0];
  const json::Value* reference = set.find("startReference");
  ASSERT_TRUE(reference != nullptr && reference->is_object());
  double reference_lat = 0;
  ASSERT_TRUE(reference->find("lat")->to_double(reference_lat));
  // Starts empty so that a walk which never meets a usable start_time observation fails the
  // comparison below instead of matching a default of zero.
  std::optional<double> start_signal_lat;
  const Status walked = legacy_start_observations(set, [&](const LegacyStartObservation& o) -> Status {
    if (o.name == "start_time" && o.lat.usable()) start_signal_lat = o.lat.value;
    return {};
  });
  ASSERT_TRUE(walked.ok()) << walked.error();
  EXPECT_EQ(start_signal_lat, reference_lat);
  EXPECT_EQ(boat.meta.find("importedStartEvents")->find("manual")->as_array()[0].find("sourceMode")->as_string(),
            "vtk_button_pin");
}

// The shipped recording, decoded independently from the wire format: 602 records, 587 trackpoints, seven
// timer and seven button events and one hardware description.
TEST(VtkImport, imports_the_real_recording) {
  // The recording may be absent from a checkout; the test then reports itself as skipped, not
  // failed.
  const std::filesystem::path path = test::testdata_dir() / "vtk" / "SESSION_14.VTK";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data absent: " << path;
  NativeImportSourceRequest request;
  request.providerId = "vtk";
  request.fileName = "SESSION_14.VTK";
  request.bytes = test::read_file(path);
  auto result = parse_native_import_source(std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  // Without RTK start data there is nothing to split, so the result is a single log.
  EXPECT_TRUE(result->splitOutputs.empty());
  EXPECT_EQ(result->summary.find("rows")->as_unsigned(), 587u);
  double first = 0, last = 0;
  ASSERT_TRUE(result->summary.find("firstTs")->to_double(first));
  ASSERT_TRUE(result->summary.find("lastTs")->to_double(last));
  EXPECT_EQ(first, 1594348161240.0);
  EXPECT_EQ(last, 1594348308000.0);
  const json::Value& d = *result->diagnostics.find("parserDiagnostics");
  // The kinds add up: 587 trackpoints + 7 timer + 7 button + 1 hardware description = 602, so no
  // record is left unaccounted for.
  EXPECT_EQ(d.find("records")->as_unsigned(), 602u);
  EXPECT_EQ(d.find("timerEvents")->as_unsigned(), 7u);
  EXPECT_EQ(d.find("buttonEvents")->as_unsigned(), 7u);
  EXPECT_EQ(d.find("hardwareDescriptions")->as_unsigned(), 1u);
  EXPECT_EQ(d.find("skippedInvalidCoreRows")->as_unsigned(), 0u);
  EXPECT_FALSE(d.find("rtkVariant")->as_bool());
}

}  // namespace
}  // namespace bw::core

// The VKX record stream: decode loop and its stops, location rows, telemetry, load sensors, the
// in-race series and the start-line analysis.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "brightwake/core/imports/vkx/vkx.h"
#include "imports/vkx/vkx_test_support.h"

namespace bw::core {
namespace {

using test::kVkxT0;
using test::VkxWriter;

// A null result means the set has no such column at all, which the tests tell apart from a column
// that exists but holds NaN. The pointer reaches into the set, so it must not be used after that
// set is replaced.
const std::vector<float>* vkx_column(const VkxRecordSet& set, std::string_view name) {
  for (const auto& c : set.rows.values) {
    if (c.name == name) return &c.values;
  }
  return nullptr;
}

// An absent key gives the shared static null value, so a comparison with json::Value() passes both
// for a missing key and for one stored as null. The static also keeps the returned reference valid
// after the call.
const json::Value& stat(const VkxRecordSet& set, std::string_view key) {
  static const json::Value missing;
  const json::Value* v = set.eventStats.find(key);
  return v ? *v : missing;
}

// Success gives a fixed text instead of an empty one, so input that unexpectedly decodes shows up
// as a plain mismatch against the expected message.
std::string failure_of(const std::vector<std::uint8_t>& bytes) {
  auto r = decode_vkx_records(bytes);
  return r.ok() ? std::string("(decoded)") : r.error();
}

// The defaulted equality lets whole vectors of entries be compared in one expectation. Times and
// values are compared exactly, without a tolerance.
struct InRaceEntry {
  std::int32_t row;
  double time;
  float value;
  bool operator==(const InRaceEntry&) const = default;
};

// Unpacks three parallel byte buffers into entries. The number of entries comes from the index
// buffer at 4 bytes each, so 8 bytes give rows for i = 0 and 1; the time and value buffers are
// read at the same i. The memcpy avoids reading an int32 through a byte pointer that may not be
// aligned.
std::vector<InRaceEntry> in_race(const VkxRecordSet& set) {
  std::vector<InRaceEntry> out;
  const auto& s = set.inRace;
  for (std::size_t i = 0; 4 * i < s.idxBytes.size(); ++i) {
    std::int32_t row;
    std::memcpy(&row, s.idxBytes.data() + 4 * i, 4);
    out.push_back({row, *f64_at(s.tsBytes, i), *f32_at(s.valBytes, i)});
  }
  return out;
}

TEST(VkxRecords, fails_with_the_break_reason_when_no_row_is_decoded) {
  VkxWriter one_ff;
  // A record with a known key that carries no position: the decoder steps over it and reaches the
  // end of the data normally, hence end_of_file and not unknown_header.
  one_ff.skipped(0xFF, 8);
  VkxWriter cut_position;
  cut_position.position(kVkxT0, 45, 9);
  // A position record takes 45 bytes, key included, so 44 leaves it one byte short and no part of
  // it becomes a row.
  cut_position.bytes.resize(44);
  VkxWriter unknown;
  unknown.raw(0x11);
  VkxWriter only_origin;  // the (0, 0) no-fix fill is not a row
  only_origin.position(kVkxT0, 0, 0);
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {{}, "Vakaros VKX import bytes are empty."},
      {one_ff.bytes, "Vakaros VKX contains no valid location rows (break reason: end_of_file)."},
      {cut_position.bytes, "Vakaros VKX contains no valid location rows (break reason: truncated_record)."},
      {unknown.bytes, "Vakaros VKX contains no valid location rows (break reason: unknown_header)."},
      {only_origin.bytes, "Vakaros VKX contains no valid location rows (break reason: end_of_file)."},
  };
  for (const auto& [bytes, message] : cases) EXPECT_EQ(failure_of(bytes), message) << bytes.size();
}

TEST(VkxRecords, stops_at_an_unknown_key_or_a_cut_record_keeping_earlier_rows) {
  VkxWriter w;
  w.position(kVkxT0, 45, 9).skipped(0x01, 33).skipped(0xFE, 3).position(kVkxT0 + 100, 45.1, 9.1);
  // The length before the next append is the offset at which the unknown key will lie, which
  // unknownHeaderPos must report.
  const std::size_t unknown_at = w.bytes.size();
  VkxWriter stopped = w;
  // The position after the unknown key is well formed but must not be read: without a known length
  // for 0x09 the decoder cannot tell where the next record begins. Three positions are written,
  // two rows result.
  stopped.raw(0x09).position(kVkxT0 + 200, 45.2, 9.2);
  auto set = decode_vkx_records(stopped.bytes);
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_EQ(set->rows.size(), 2u);
  EXPECT_EQ(stat(*set, "breakReason"), json::Value("unknown_header"));
  EXPECT_EQ(stat(*set, "unknownHeader"), json::Value(9u));
  EXPECT_EQ(stat(*set, "unknownHeaderPos"), json::Value(static_cast<std::uint64_t>(unknown_at)));
  // The tally is ordered by key value. It counts the skipped records and the unknown key that
  // ended the loop, but not the position behind that key.
  EXPECT_EQ(stat(*set, "allHeaders"),
            json::Value(json::Array{json::Value("0x01=1"), json::Value("0x02=2"), json::Value("0x09=1"),
                                    json::Value("0xFE=1")}));

  VkxWriter cut = w;
  cut.position(kVkxT0 + 200, 45.2, 9.2);
  cut.bytes.pop_back();
  set = decode_vkx_records(cut.bytes);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->rows.size(), 2u);
  EXPECT_EQ(stat(*set, "breakReason"), json::Value("truncated_record"));
  EXPECT_EQ(stat(*set, "unknownHeader"), json::Value());
  // The value is compared as a signed -1, the mark for "no unknown key met"; offset 0 could not
  // serve, since it is a real place in the stream.
  EXPECT_EQ(stat(*set, "unknownHeaderPos"), json::Value(std::int64_t{-1}));
  // Three position records were begun, but the cut one does not count.
  EXPECT_EQ(stat(*set, "prefix02Count"), json::Value(2u));
}

TEST(VkxRecords, every_cut_and_every_key_byte_decodes_or_fails_plainly) {
  VkxWriter w;
  w.position(kVkxT0, 45, 9).depth(kVkxT0 + 5, 7).load(kVkxT0 + 6, {'A', 'B', 0, 0}, 3).timer(kVkxT0 + 7, 3);
  w.line(kVkxT0 + 8, 0, 45, 9).shift(kVkxT0 + 9, 1, 2, -10, 3).position(kVkxT0 + 100, 45.1, 9.1);
  // The bound is inclusive, so the run covers everything from empty input to the whole stream. A
  // cut inside the first 45 bytes leaves no row and must fail with the usual prefix; from 45 on,
  // the first position is complete.
  for (std::size_t cut = 0; cut <= w.bytes.size(); ++cut) {
    std::vector<std::uint8_t> bytes(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    auto set = decode_vkx_records(bytes);
    if (!set.ok()) {
      EXPECT_TRUE(set.error().starts_with("Vakaros VKX ")) << cut;
    }
  }
  for (int key = 0; key < 256; ++key) {
    std::vector<std::uint8_t> bytes = w.bytes;
    // Offset 45 is just behind the first position record, so the inserted byte is read as a key.
    // With a known key, the bytes that follow are taken as its payload and later records may be
    // misread; with an unknown one the loop stops.
    bytes.insert(bytes.begin() + 45, static_cast<std::uint8_t>(key));
    auto set = decode_vkx_records(bytes);
    ASSERT_TRUE(set.ok()) << key;  // the first row always stands
  }
}

TEST(VkxRecords, rejects_positions_off_the_globe_or_at_the_no_fix_origin_and_samples_zero_speed) {
  VkxWriter w;
  w.position(kVkxT0, 45, 9);
  // The e7 form takes degrees times ten million, so 910000000 is latitude 91. It lets a test write
  // positions that are out of range or exactly zero.
  w.position_e7(kVkxT0 + 100, 910000000, 90000000, 0.0f, 0.0f);  // latitude 91, zero speed
  w.position_e7(kVkxT0 + 200, 0, 0, 0.0f, 0.0f);                 // no fix
  // Only a pair of exact zeros counts as no fix. Here the longitude is 10 units, a millionth of a
  // degree, and the row is kept.
  w.position_e7(kVkxT0 + 300, 0, 10, 1.0f, 1.0f);                // on the equator, a real place
  auto set = decode_vkx_records(w.bytes);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->rows.size(), 2u);
  EXPECT_EQ(set->rows.time.back(), kVkxT0 + 300);
  EXPECT_EQ(*set->parseDiagnostics.find("skippedInvalidCoreRows"), json::Value(2u));
  const json::Value& samples = stat(*set, "zeroSogCog02Samples");
  // Both samples come from records that were refused as rows: sampling of zero speed and course
  // does not depend on the position being valid. The size must be asserted first because the lines
  // below index into the array.
  ASSERT_EQ(samples.as_array().size(), 2u);
  EXPECT_EQ(*samples.as_array()[0].find("lat"), json::Value(91.0));
  EXPECT_EQ(*samples.as_array()[0].find("offset"), json::Value(45u));
  EXPECT_EQ(*samples.as_array()[0].find("heel"), json::Value(0.0));

  VkxWriter many;
  // Thirteen records against a limit of twelve samples. The first twelve are kept, so the last one
  // has i = 11. The NaN quaternion gives no attitude: heading is null in the sample and no heel
  // column is created.
  for (int i = 0; i < 13; ++i) many.position(kVkxT0 + i, 45, 9, 0.0f, 0.0f, 0.0f, {NAN, 0, 0, 0});
  // This replaces the set that samples refers into, so samples must not be read from here on.
  set = decode_vkx_records(many.bytes);
  ASSERT_TRUE(set.ok());
  const json::Array& kept = stat(*set, "zeroSogCog02Samples").as_array();
  ASSERT_EQ(kept.size(), 12u);
  EXPECT_EQ(*kept.back().find("ts"), json::Value(kVkxT0 + 11));
  EXPECT_EQ(*kept.back().find("heading"), json::Value());
  EXPECT_EQ(vkx_column(*set, "heel"), nullptr);
}

TEST(VkxRecords, converts_position_values_and_merges_rows_of_one_time) {
  VkxWriter w;
  const float quarter_turn = static_cast<float>(-std::numbers::pi / 2);
  // Heel of 30 degrees about x.
  const float half = static_cast<float>(15.0 * std::numbers::pi / 180.0);
  // The quaternion is given with w first and holds half the angle: cos 15 and sin 15 degrees about
  // x stand for a heel of 30.
  w.position(kVkxT0, 45, 9, 1.0f, quarter_turn, 5.0f, {std::cos(half), std::sin(half), 0, 0});
  // A second record of the same time overwrites the first field by field, but only where its value
  // is a number. Latitude 46, course 0.5 and altitude 6 win; the NaN speed and NaN quaternion
  // leave the first record's speed and heel in place.
  w.position(kVkxT0, 46, 10, NAN, 0.5f, 6.0f, {NAN, 0, 0, 0});
  auto set = decode_vkx_records(w.bytes);
  ASSERT_TRUE(set.ok());
  ASSERT_EQ(set->rows.size(), 1u);
  EXPECT_EQ(set->rows.latitude[0], 46.0);
  EXPECT_FLOAT_EQ((*vkx_column(*set, "sog"))[0], static_cast<float>(1.0 * 1.9438452));  // kept from the first record
  EXPECT_NEAR((*vkx_column(*set, "cog"))[0], 0.5 * 180 / std::numbers::pi, 1e-4);
  EXPECT_NEAR((*vkx_column(*set, "heel"))[0], 30.0, 1e-3);
  EXPECT_NEAR((*vkx_column(*set, "roll"))[0], 30.0, 1e-3);
  EXPECT_EQ((*vkx_column(*set, "altitude"))[0], 6.0f);

  VkxWriter course;
  // Angles are brought into [0, 360): a course of -90 degrees becomes 270 and a shift of -10
  // becomes 350. Side 0 fills the starboard shift columns only, so the port column must not exist.
  course.position(kVkxT0, 45, 9, 1.0f, quarter_turn).shift(kVkxT0, 0, 4, -10.0f, 2.0f);
  set = decode_vkx_records(course.bytes);
  ASSERT_TRUE(set.ok());
  EXPECT_NEAR((*vkx_column(*set, "cog"))[0], 270.0, 1e-4);
  EXPECT_EQ((*vkx_column(*set, "shift_angle_stbd_deg"))[0], 350.0f);
  EXPECT_EQ((*vkx_column(*set, "shift_source_stbd"))[0], 4.0f);
  EXPECT_EQ(vkx_column(*set, "shift_angle_port_deg"), nullptr);

  // A yaw to port reads as a heading in [0, 360), never a negative one nor 360.
  for (const auto& [yaw_deg, heading_deg] :
       {std::pair{30.0, 30.0}, std::pair{-30.0, 330.0}, std::pair{-90.0, 270.0}, std::pair{-1e-6, 0.0}}) {
    // Dividing by 360 and not 180 turns degrees straight into half the angle in radians, as the
    // quaternion needs: 30 degrees of yaw gives 15 degrees about z.
    const float half_yaw = static_cast<float>(yaw_deg * std::numbers::pi / 360.0);
    VkxWriter turned;
    turned.position(kVkxT0, 45, 9, 1.0f, 0.0f, 0.0f, {std::cos(half_yaw), 0, 0, std::sin(half_yaw)});
    set = decode_vkx_records(turned.bytes);
    ASSERT_TRUE(set.ok());
    // The case of -1e-6 guards the wrap. Adding 360 gives 359.999999, which rounds to 360 as a
    // float because neighbouring floats there lie about 0.00003 apart; the expected heading is 0.
    EXPECT_NEAR((*vkx_column(*set, "heading"))[0], heading_deg, 1e-3) << yaw_deg;
  }
}

// Streams in time order merge the records of one time where they lie; others are sorted first. Held
// values follow each row's place in the file, wherever the row lands in time.
TEST(VkxRecords, merges_rows_of_one_time_in_and_out_of_time_order) {
  const float knots = static_cast<float>(1.9438452);
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    bool time_goes_back;
    std::vector<float> depth;
  };
  // The depth sample is written after the row at 1000 ms. In order, the row at time 0 stands
  // before it in the file and stays NaN. When time goes back, that row stands after it in the file
  // and takes the held 3, although it is earlier in time.
  for (const Case& c : {Case{"in order", false, {nan, 3}}, Case{"time goes back", true, {3, 3}}}) {
    SCOPED_TRACE(c.name);
    VkxWriter w;
    if (!c.time_goes_back) w.position(kVkxT0, 45, 9, 1.0f);
    w.position(kVkxT0 + 1000, 45.1, 9, 2.0f).depth(kVkxT0 + 1001, 3.0f);
    if (c.time_goes_back) w.position(kVkxT0, 45, 9, 1.0f);
    // The NaN speed makes the merge visible: the row takes latitude 45.2 from this record but
    // keeps the speed of 2 from the earlier one.
    w.position(kVkxT0 + 1000, 45.2, 9, nan);
    auto set = decode_vkx_records(w.bytes);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->rows.time, (std::vector<std::int64_t>{kVkxT0, kVkxT0 + 1000}));
    EXPECT_EQ(set->rows.latitude, (std::vector<double>{45.0, 45.2}));
    const auto& sog = *vkx_column(*set, "sog");
    EXPECT_FLOAT_EQ(sog[0], knots);
    EXPECT_FLOAT_EQ(sog[1], 2 * knots);  // kept from the earlier record of that time
    const auto& depth = *vkx_column(*set, "depth");
    ASSERT_EQ(depth.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // The bits are compared because NaN is not equal to itself, so a plain comparison would fail
      // on the row expected to be empty.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(depth[i]), std::bit_cast<std::uint32_t>(c.depth[i])) << i;
    }
  }
}

TEST(VkxRecords, places_telemetry_on_the_nearest_row_and_holds_it_after) {
  VkxWriter w;
  // A sample before the first row lands on row 0 and is held from there until the next depth at
  // row 3, which gives 1, 1, 1, 2, 2.
  w.depth(kVkxT0 - 500, 1.0f);  // before the first row
  w.position(kVkxT0, 45, 9).position(kVkxT0 + 1000, 45, 9).position(kVkxT0 + 2000, 45, 9);
  w.temperature(kVkxT0 + 2500, 20.0f);  // exactly half-way: the earlier row
  // 2600 is 400 ms from the row at 3000 and 600 ms from the one at 2000, so the depth goes to row
  // 3, which comes later in the file than the sample itself.
  w.depth(kVkxT0 + 2600, 2.0f).position(kVkxT0 + 3000, 45, 9).position(kVkxT0 + 4000, 45, 9);
  w.wind(kVkxT0 + 9000, 40.0f, 5.0f).shift(kVkxT0 + 9000, 2, 0, 1, 1);  // after the last row; side 2 ignored
  auto set = decode_vkx_records(w.bytes);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(*vkx_column(*set, "depth"), (std::vector<float>{1, 1, 1, 2, 2}));
  const auto& t = *vkx_column(*set, "temperature");
  EXPECT_EQ(t[2], 20.0f);
  EXPECT_TRUE(std::isnan(t[0]) && std::isnan(t[1]));
  EXPECT_EQ(t[3], 20.0f);  // held
  const auto& awa = *vkx_column(*set, "awa");
  EXPECT_TRUE(std::isnan(awa[3]));
  EXPECT_EQ(awa[4], 40.0f);
  EXPECT_FLOAT_EQ((*vkx_column(*set, "aws"))[4], static_cast<float>(5.0 * 1.9438452));
  for (std::string_view absent : {"shift_angle_port_deg", "shift_angle_stbd_deg"})
    EXPECT_EQ(vkx_column(*set, absent), nullptr);
  EXPECT_EQ(*set->parseDiagnostics.find("valueColumns"), json::Value(static_cast<std::uint64_t>(set->rows.values.size())));

  // Samples out of time order still find their nearest rows.
  VkxWriter back;
  for (std::int64_t t : {0, 1000, 2000, 3000, 4000}) back.position(kVkxT0 + t, 45, 9);
  // The times jump back and forth, so a search that only moves forward would miss rows. 3600 goes
  // to row 4, 400 to row 0, 2400 to row 2 and 1600 to row 2.
  back.depth(kVkxT0 + 3600, 4).temperature(kVkxT0 + 400, 0).wind(kVkxT0 + 2400, 2, 1).temperature(kVkxT0 + 1600, 2);
  set = decode_vkx_records(back.bytes);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ((*vkx_column(*set, "depth"))[4], 4.0f);
  // Values are held forward only: row 3 lies before the row that took the depth and stays empty.
  EXPECT_TRUE(std::isnan((*vkx_column(*set, "depth"))[3]));
  EXPECT_EQ((*vkx_column(*set, "temperature"))[0], 0.0f);
  EXPECT_EQ((*vkx_column(*set, "temperature"))[2], 2.0f);
  EXPECT_EQ((*vkx_column(*set, "awa"))[2], 2.0f);
}

TEST(VkxRecords, keys_load_sensors_by_name_with_one_registry_patch_per_column) {
  VkxWriter w;
  w.position(kVkxT0, 45, 9);
  // Case and separators are evened out, so both names become load_fs_1 and share a column. Both
  // samples fall on the only row, and the later one, 120, stands.
  w.load(kVkxT0, {'F', 'S', ' ', '1'}, 100.0f).load(kVkxT0 + 1, {'f', 's', '-', '1'}, 120.0f);
  // None of these three names leaves anything usable for a key: blanks, a zero as the first byte,
  // and a lone symbol. They must yield neither a column nor a patch, which is why only two patches
  // are expected below.
  w.load(kVkxT0, {' ', ' ', ' ', ' '}, 1.0f).load(kVkxT0, {0, 'x', 0, 0}, 1.0f).load(kVkxT0, {'#', 0, 0, 0}, 1.0f);
  w.load(kVkxT0, {'a', 0, 0, 0}, 5.0f);
  w.config(kVkxT0, 3, 10).water_speed(kVkxT0, 1.0f, 0.5f).declination(kVkxT0, 0.1f);
  auto set = decode_vkx_records(w.bytes);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ((*vkx_column(*set, "load_fs_1"))[0], 120.0f);
  EXPECT_EQ((*vkx_column(*set, "load_a"))[0], 5.0f);
  EXPECT_EQ((*vkx_column(*set, "mounted"))[0], 1.0f);
  EXPECT_EQ((*vkx_column(*set, "telemetry_logging_rate_hz"))[0], 10.0f);
  EXPECT_NEAR((*vkx_column(*set, "declination_deg"))[0], 5.729578f, 1e-5);
  EXPECT_FLOAT_EQ((*vkx_column(*set, "speed_through_water_horizontal"))[0], static_cast<float>(0.5 * 1.9438452));
  ASSERT_EQ(set->valueRegistryPatches.size(), 2u);
  const json::Value& first = set->valueRegistryPatches[0];
  EXPECT_EQ(*first.find("key"), json::Value("load_fs_1"));
  // The shown name keeps the spelling of the first sample, "FS 1", not that of the later "fs-1".
  EXPECT_EQ(*first.find("patch")->find("showname"), json::Value("Load FS 1"));
  EXPECT_EQ(*first.find("patch")->find("abbreviation"), json::Value("LDFS"));
  EXPECT_EQ(*first.find("patch")->find("needsmed"), json::Value("TRUE"));
  // A one-letter sensor name is padded with X so that the abbreviation still has four characters.
  EXPECT_EQ(*set->valueRegistryPatches[1].find("patch")->find("abbreviation"), json::Value("LDAX"));
  std::vector<std::string> names;
  for (const auto& c : set->rows.values) names.push_back(c.name);
  // Columns come out ordered by name and not by first appearance: declination is written last
  // here, yet its column precedes the load columns.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(VkxRecords, caps_load_sensor_columns_and_counts_the_rest) {
  VkxWriter w;
  w.position(kVkxT0, 45, 9);
  for (int i = 0; i < 600; ++i) {
    // The two letters are the remainder and the quotient of i by 26, so all 600 names differ; the
    // last, i = 599, is "bx".
    w.load(kVkxT0, {static_cast<std::uint8_t>('a' + i % 26), static_cast<std::uint8_t>('a' + i / 26), 0, 0}, 1.0f);
  }
  auto set = decode_vkx_records(w.bytes);
  ASSERT_TRUE(set.ok());
  EXPECT_LE(set->rows.values.size(), kMaxVkxValueNames + 7);
  EXPECT_GT(set->parseDiagnostics.find("skippedExtraValueColumns")->as_unsigned(), 0u);
  // Every sensor either gets a patch or is counted as skipped, so none disappears without a trace.
  // Each name has one sample here, so the skipped count equals the number of skipped names.
  EXPECT_EQ(set->valueRegistryPatches.size() + set->parseDiagnostics.find("skippedExtraValueColumns")->as_unsigned(),
            600u);
}

TEST(VkxRecords, marks_racing_rows_from_the_timer_events) {
  struct Case {
    std::vector<std::pair<std::int64_t, std::uint8_t>> events;
    std::vector<InRaceEntry> expected;
  };
  // Type 3 starts racing and type 4 ends it; type 0 changes nothing. The end is exclusive: with
  // 2500 to 3000 the row at 3000 is not racing, so no row is. With 2500 to 3500 only row 2 is. An
  // entry is written for row 0 and at each change, and a change carries the time of the event
  // (2500), not of the row (3000).
  const Case cases[] = {
      {{{2500, 3}, {3000, 4}}, {{0, 1000, 0}}},
      {{{2500, 3}, {3500, 4}}, {{0, 1000, 0}, {2, 2500, 1}, {3, 3500, 0}}},
      {{{500, 3}}, {{0, 1000, 1}}},
      {{{500, 3}, {4500, 4}, {1500, 0}}, {{0, 1000, 1}}},
      {{{1500, 3}, {1800, 3}, {2000, 4}}, {{0, 1000, 0}}},
  };
  for (const Case& c : cases) {
    VkxWriter w;
    for (std::int64_t t : {1000, 2000, 3000, 4000}) w.position(t, 45, 9);
    for (const auto& [t, type] : c.events) w.timer(t, type);
    auto set = decode_vkx_records(w.bytes);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(in_race(*set), c.expected) << c.events.size();
    // The length is the number of location rows, not the number of entries, which is smaller in
    // these cases.
    EXPECT_EQ(set->inRace.length, 4u);
    EXPECT_EQ(set->inRace.key, "inrace");
  }
}

// The pings share one fixed position. A count of n spans n - 1 steps, so 40 pings at the default
// step end at from + 39000.
std::vector<VkxLinePing> pings_every_second(std::uint8_t side, std::int64_t from, int count, std::int64_t step = 1000) {
  std::vector<VkxLinePing> out;
  for (int i = 0; i < count; ++i) out.push_back({from + step * i, 45.0, 9.0, side});
  return out;
}

TEST(VkxStartLine, finds_continuous_ping_runs) {
  struct Case {
    std::vector<VkxLinePing> pings;
    std::vector<VkxPingRun> runs;
  };
  // Two blocks of 20 pings, each 19 seconds long and too short to be a run alone. They form one
  // only if the gap is bridged, which 10000 ms allows and 10001 does not.
  auto with_gap = [](std::int64_t gap) {
    auto p = pings_every_second(0, 0, 20);
    for (auto& q : pings_every_second(0, 19000 + gap, 20)) p.push_back(q);
    return p;
  };
  std::vector<VkxLinePing> origin = pings_every_second(0, 0, 40);
  for (auto& p : origin) p.latitude = p.longitude = 0;
  // A run needs both enough pings and enough time. 29 pings at 2100 ms cover 58800 ms but are one
  // too few; 30 pings at 1035 ms cover 30015 ms and pass. Pings at the origin never form a run.
  const Case cases[] = {
      {pings_every_second(0, 0, 40), {{0, 39000}}},
      {pings_every_second(0, 0, 25), {}},
      {pings_every_second(0, 0, 29, 2100), {}},
      {pings_every_second(0, 0, 30, 1035), {{0, 29 * 1035}}},
      {with_gap(10000), {{0, 19000 + 10000 + 19000}}},
      {with_gap(10001), {}},
      {origin, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(vkx_continuous_ping_runs(c.pings), c.runs) << c.pings.size();
  // 30 distinct times spanning exactly 30,000 ms make a run, 29,999 ms do not.
  auto spanning = [](std::int64_t span) {
    // The first 29 pings end at 28000, so the added one is the thirtieth distinct time and alone
    // sets the span.
    auto p = pings_every_second(0, 0, 29);
    p.push_back({span, 45, 9, 0});
    return p;
  };
  EXPECT_EQ(vkx_continuous_ping_runs(spanning(30000)).size(), 1u);
  EXPECT_EQ(vkx_continuous_ping_runs(spanning(29999)).size(), 0u);
}

// The boat lies still, off both line ends, so a start reference taken from it can be told from a
// ping position.
VkxLocationRows boat_rows(std::int64_t from, int seconds) {
  VkxLocationRows rows;
  for (int i = 0; i < seconds; ++i) {
    rows.time.push_back(from + 1000 * i);
    rows.latitude.push_back(45.001);
    rows.longitude.push_back(9.001);
  }
  return rows;
}

TEST(VkxStartLine, classifies_the_feed_and_pairs_starts_with_the_line_ends) {
  const VkxLocationRows rows = boat_rows(0, 200);
  auto feed = [](std::int64_t from, int seconds) {
    auto p = pings_every_second(0, from, seconds);
    // All pings of side 0 come before those of side 1 in the list, so the input is not in time
    // order as a whole.
    for (auto& q : pings_every_second(1, from, seconds)) {
      q.longitude = 9.003;
      p.push_back(q);
    }
    return p;
  };
  // The starts are out of order on purpose: the first pair and the race start time must both come
  // from 39000. The one at 300000 still counts among the three sets, paired with the nearest pings
  // however far off.
  const std::vector<std::int64_t> starts = {100000, 39000, 300000};  // the last beyond every row
  const std::vector<VkxTimerEvent> timers = {{39000, 0, 3}, {100000, 1, 3}, {300000, 2, 3}, {150000, 3, 4}};

  auto continuous = analyse_vkx_start_line(rows, feed(0, 40), starts, timers);
  EXPECT_EQ(continuous.eventStats.find("raceSenseClassification")->as_string(), "continuous_endpoint_feed");
  EXPECT_EQ(*continuous.eventStats.find("raceSenseSets"), json::Value(3u));
  EXPECT_EQ(*continuous.eventStats.find("raceEndTimeEvents"), json::Value(1u));
  EXPECT_EQ(*continuous.eventStats.find("ignoredStartTimeEvents"), json::Value(0u));
  EXPECT_TRUE(continuous.startEvents.find("manual")->as_array().empty());
  EXPECT_TRUE(continuous.startEvents.find("events")->as_array().empty());
  const json::Value& first_pair = continuous.startEvents.find("raceSense")->as_array().front();
  EXPECT_EQ(*first_pair.find("startTime"), json::Value(39000u));
  EXPECT_EQ(*first_pair.find("offsetsMs")->find("port"), json::Value(0u));
  EXPECT_EQ(*first_pair.find("sourceMode"), json::Value("racesense"));
  // The expectation repeats the arithmetic, since the doubles are compared exactly and a rounded
  // literal could differ in the last bit.
  EXPECT_EQ(*first_pair.find("midpoint")->find("lon"), json::Value((9.0 + 9.003) * 0.5));
  EXPECT_EQ(*first_pair.find("startReference")->find("lat"), json::Value(45.001));
  EXPECT_EQ(*continuous.startEvents.find("defaultStartSet")->find("sourceMode"), json::Value("racesense"));
  EXPECT_EQ(continuous.startEvents.find("defaultStartSet")->find("offsetsMs"), nullptr);
  EXPECT_EQ(continuous.raceStartTime, 39000);
  ASSERT_EQ(continuous.markTracks.size(), 2u);
  EXPECT_EQ(continuous.markTracks[0].side, 0);
  EXPECT_EQ(continuous.markTracks[1].fixes.size(), 40u);
  EXPECT_EQ(continuous.stbdStart, (std::pair{45.0, 9.003}));

  // 25 pings per side are too few for a run, so the same line is treated as pinged by hand: no
  // mark tracks, and all 50 pings are listed as manual events.
  auto manual = analyse_vkx_start_line(rows, feed(0, 25), starts, timers);
  EXPECT_EQ(manual.eventStats.find("raceSenseClassification")->as_string(), "manual_or_unproven");
  EXPECT_TRUE(manual.markTracks.empty());
  EXPECT_EQ(manual.startEvents.find("manual")->as_array().size(), 50u);
  // The second event is the starboard end although the input lists 25 port pings first, so the
  // manual events are ordered by time.
  EXPECT_EQ(*manual.startEvents.find("manual")->as_array()[1].find("eventType"), json::Value("stbd_end"));
  EXPECT_EQ(manual.startEvents.find("events")->as_array().size(), 3u);
  EXPECT_EQ(*manual.startEvents.find("defaultStartSet")->find("sourceMode"), json::Value("manual"));
  EXPECT_EQ(*manual.eventStats.find("manualPortPingEvents"), json::Value(25u));
  EXPECT_EQ(*manual.eventStats.find("compatibilityDefaultSource"), json::Value("manual"));

  // With one end only, no pair can be made and there is no default set, yet the race start time is
  // still taken from the starts.
  auto pins_only = analyse_vkx_start_line(rows, pings_every_second(0, 0, 25), starts, timers);
  EXPECT_EQ(pins_only.startEvents.find("defaultStartSet")->is_null(), true);
  EXPECT_EQ(*pins_only.eventStats.find("selectedPairs"), json::Value(0u));
  EXPECT_EQ(*pins_only.eventStats.find("compatibilityDefaultSource"), json::Value(""));
  EXPECT_EQ(pins_only.raceStartTime, 39000);
  EXPECT_FALSE(pins_only.portStart.has_value());

  // Mark tracks depend on the feed alone; without starts they are still built, but no fix is tied
  // to a race.
  auto no_starts = analyse_vkx_start_line(rows, feed(0, 40), {}, {});
  EXPECT_EQ(no_starts.markTracks.size(), 2u);
  EXPECT_FALSE(no_starts.raceStartTime.has_value());
  for (const auto& fix : no_starts.markTracks[0].fixes) EXPECT_FALSE(fix.startTs.has_value());
}

TEST(VkxStartLine, needs_pin_and_committee_boat_runs_to_overlap_by_more_than_29999_ms) {
  const VkxLocationRows rows = boat_rows(0, 100);
  // The pin run covers 0 to 39000. A boat run from 9000 overlaps it by 30000 ms and passes; from
  // 9001 the overlap is 29999 and fails, although each run is long enough by itself.
  for (const auto& [rc_from, continuous] : {std::pair{9000, true}, std::pair{9001, false}}) {
    std::vector<VkxLinePing> pings = pings_every_second(0, 0, 40);
    for (auto& p : pings_every_second(1, rc_from, 40)) pings.push_back(p);
    auto a = analyse_vkx_start_line(rows, pings, {}, {});
    EXPECT_EQ(*a.eventStats.find("raceSenseMode"), json::Value(continuous)) << rc_from;
  }
}

TEST(VkxStartLine, skips_a_start_whose_nearest_pin_ping_is_the_origin) {
  const VkxLocationRows rows = boat_rows(0, 100);
  std::vector<VkxLinePing> pings = pings_every_second(0, 0, 40);
  for (auto& p : pings_every_second(1, 0, 40)) pings.push_back(p);
  pings.push_back({20000, 0.0, 0.0, 0});  // after the pin ping of the same time, so that one wins
  pings.insert(pings.begin(), {30000, 0.0, 0.0, 0});  // first in file order at 30,000
  auto a = analyse_vkx_start_line(rows, pings, std::vector<std::int64_t>{20000, 30000, 35000}, {});
  // At 20000 the real ping comes first in the file and the start is kept. At 30000 the origin ping
  // comes first, and the start is dropped without falling back to the real ping of the same time.
  // 35000 is not affected.
  EXPECT_EQ(*a.eventStats.find("raceSenseSets"), json::Value(2u));
  EXPECT_EQ(*a.eventStats.find("ignoredStartTimeEvents"), json::Value(1u));
  EXPECT_EQ(*a.startEvents.find("defaultStartSet")->find("startTime"), json::Value(20000u));
}

TEST(VkxStartLine, takes_the_ping_earlier_in_the_file_of_two_equally_near) {
  const VkxLocationRows rows = boat_rows(0, 5);
  // For a start at 1000, the pin pings at 1500 and 500 are both 500 ms away; 1500 wins by its
  // place in the file, although it is later in time.
  const std::vector<VkxLinePing> pings = {{1500, 45, 9.1, 0}, {1000, 45, 9.3, 1}, {500, 45, 9.2, 0}, {500, 45, 9.4, 0}};
  auto a = analyse_vkx_start_line(rows, pings, std::vector<std::int64_t>{1000}, {});
  EXPECT_EQ(*a.startEvents.find("defaultStartSet")->find("port")->find("ts"), json::Value(1500u));
  // Without the first ping, two pin pings share the time 500. For a start at 600 the tie again
  // goes to the one listed first, at longitude 9.2.
  auto b = analyse_vkx_start_line(rows, std::vector<VkxLinePing>(pings.begin() + 1, pings.end()),
                                  std::vector<std::int64_t>{600}, {});
  EXPECT_EQ(*b.startEvents.find("defaultStartSet")->find("port")->find("lon"), json::Value(9.2));
}

TEST(VkxStartLine, annotates_mark_fixes_in_the_minute_before_a_start) {
  // The times sit on the edges of the 60000 ms window before the start at 100000: 39999 is just
  // outside, 40000 just inside. 101000 is past the first start and 99 seconds ahead of the second,
  // so it belongs to neither.
  std::vector<VkxLinePing> pings = {{0, 45, 9, 0}, {39999, 45, 9, 0}, {40000, 45, 9, 0}, {40000, 45, 9, 0},
                                    {100000, 45, 9, 0}, {101000, 45.0001, 9, 0}, {200000, 45, 9, 0}};
  const std::vector<VkxStartPoint> starts = {{100000, 45, 9}, {200000, 45, 9}};
  auto fixes = build_vkx_mark_track(pings, starts);
  // The repeated fix at 40000 is kept, so fixes and pings share their indices.
  ASSERT_EQ(fixes.size(), 7u);
  EXPECT_FALSE(fixes[1].startTs.has_value());  // 60,001 ms before
  EXPECT_EQ(fixes[2].startTs, 100000);
  // Race numbers count from 1 in the order of the starts.
  EXPECT_EQ(fixes[2].raceNumber, 1u);
  EXPECT_EQ(fixes[4].startTs, 100000);  // at the start itself
  EXPECT_FALSE(fixes[5].startTs.has_value());
  EXPECT_EQ(fixes[6].raceNumber, 2u);
  EXPECT_FALSE(fixes[0].sog.has_value());
  EXPECT_FALSE(fixes[3].sog.has_value());  // same time as the previous fix
  EXPECT_EQ(fixes[2].sog, 0.0f);           // same place a millisecond later
  // A fix that has not moved has a speed of zero but no direction.
  EXPECT_FALSE(fixes[2].cog.has_value());
  // 0.0001 degrees of latitude is about 11.119 m, covered in one second and turned into knots,
  // about 21.6. The move is due north, hence a course of 0.
  EXPECT_NEAR(*fixes[5].sog, 11.119 * 1.9438452, 0.01);
  EXPECT_NEAR(*fixes[5].cog, 0.0, 1e-6);
}

}  // namespace
}  // namespace bw::core

// FIT values, archive, course over ground and import, on written streams and the sample files.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/numeric/great_circle.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/import_result.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "core_test_support.h"
#include "imports/import_test_support.h"
#include "../../../src/imports/fit/fit_decoder.h"
#include "../../../src/imports/fit/fit_import_stretches.h"

namespace bw::core {
namespace {

using test::f64_column;
using test::value_column;

// Values are compared through their compact JSON text, in which floats appear as bit patterns.
// That tells -0.0 from 0.0 and lets two NaNs with the same bits match, which == on doubles would
// not do.
std::string describe(const FitValue& v) { return json::to_compact(describe_fit_field_value(v)); }

// Kinds of up to 32 bits are written as JSON numbers, while 64-bit integers and instants are
// quoted: a reader that holds numbers as doubles would lose digits past 2^53. Floats are written
// as hex bits, so 1.5f gives 3fc00000 and no decimal rounding comes in.
TEST(FitValues, describes_every_kind_losslessly) {
  EXPECT_EQ(describe(FitValue::integer(FitValueKind::uint16, 513)), R"(["uint16",513])");
  EXPECT_EQ(describe(FitValue::f32(1.5f)), R"(["float32_bits","3fc00000"])");
  EXPECT_EQ(describe(FitValue::f64(1.5)), R"(["float64_bits","3ff8000000000000"])");
  EXPECT_EQ(describe(FitValue::instant_ms(1577836800000)), R"(["timestamp_ms","1577836800000"])");
  EXPECT_EQ(describe(FitValue::instant_ms(-1500)), R"(["timestamp_ms","-1500"])");
  // The value holds raw 64-bit storage and the kind decides how it is read. The signed number is
  // therefore widened to 64 bits with its sign before the cast; -5 becomes 0xfffffffffffffffb and
  // is read back as -5.
  EXPECT_EQ(describe(FitValue::integer(FitValueKind::sint64, static_cast<std::uint64_t>(-5))), R"(["sint64","-5"])");
  EXPECT_EQ(describe(FitValue::integer(FitValueKind::sint16, static_cast<std::uint64_t>(-7))), R"(["sint16",-7])");
  EXPECT_EQ(describe(FitValue{}), R"(["invalid",null])");
  EXPECT_EQ(describe(FitValue::string_value("")), R"(["string",""])");
  FitValue array;
  array.kind = FitValueKind::array;
  array.items = {FitValue::string_value("a"), FitValue::integer(FitValueKind::uint8, 3)};
  EXPECT_EQ(describe(array), R"(["array",[["string","a"],["uint8",3]]])");
}

// Covers the step from exact values to numbers that can be plotted: a NaN yields no leaf, an
// integer that a double cannot hold yields no number, and an array yields one leaf per numeric
// item.
TEST(FitValues, numeric_readings_and_leaves) {
  const FitValue nan32 = FitValue::f32(std::nanf(""));
  EXPECT_EQ(describe(nan32), R"(["float32_bits","7fc00000"])");
  std::vector<FitNumericLeaf> leaves;
  collect_fit_numeric_leaves(nan32, "", leaves);
  EXPECT_TRUE(leaves.empty());
  // This is 2^53 + 1, the smallest positive integer a double cannot represent. The conversion has
  // to answer nothing here, since a silently rounded 9007199254740992 would look like a true
  // reading.
  const FitValue big = FitValue::integer(FitValueKind::uint64, 9007199254740993ull);
  EXPECT_EQ(describe(big), R"(["uint64","9007199254740993"])");
  EXPECT_FALSE(fit_value_as_f64(big));
  EXPECT_EQ(*fit_value_as_f64(FitValue::integer(FitValueKind::sint64, static_cast<std::uint64_t>(-5))), -5.0);
  FitValue array;
  array.kind = FitValueKind::array;
  for (std::uint64_t v : {1, 2, 3}) array.items.push_back(FitValue::integer(FitValueKind::uint8, v));
  collect_fit_numeric_leaves(array, "", leaves);
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[2].path, "_2");
  leaves.clear();
  // The path counts places in the array and not leaves found. The string at place 0 gives no leaf,
  // and the 9 behind it still gets the path _1, so a column's name does not shift when an earlier
  // item is not numeric.
  array.items = {FitValue::string_value("x"), FitValue::integer(FitValueKind::uint8, 9)};
  collect_fit_numeric_leaves(array, "", leaves);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].path, "_1");
}

TEST(FitValues, field_number_by_name) {
  // 536870912 is 2^29, and 2^29 * 180 / 2^31 = 45 degrees. The entry ahead of it has the same name
  // but carries a developer index, so the lookup must pass over it; its value 1 would give nearly
  // 0 degrees.
  const FitValue half = FitValue::integer(FitValueKind::sint32, 536870912);
  std::vector<FitDecodedField> fields = {{"position_lat", 0, std::uint8_t{0}, FitValue::integer(FitValueKind::sint32, 1), "semicircles"},
                                         {"position_lat", 0, std::nullopt, half, "semicircles"}};
  EXPECT_DOUBLE_EQ(*fit_field_number(fields, "position_lat"), 45.0);
  // The conversion hangs on the units text alone. With deg in place of semicircles the same number
  // comes back unscaled.
  fields[1].units = "deg";
  EXPECT_DOUBLE_EQ(*fit_field_number(fields, "position_lat"), 536870912.0);
  // The first standard field of that name decides the answer. Once it is invalid the result is
  // empty, even though a valid field of the same name follows it. Names are matched with their
  // case, as the last check shows.
  fields[1].value = FitValue{};
  fields.push_back({"position_lat", 0, std::nullopt, half, "semicircles"});
  EXPECT_FALSE(fit_field_number(fields, "position_lat"));
  EXPECT_FALSE(fit_field_number(fields, "Position_lat"));
}

// Two samples filed under one key share a single entry. Their columnKeys lists are united without
// duplicates and in sorted order, so [k2,k1] and [k3,k1] give [k1,k2,k3], while the samples stay
// in the order they were added with their message indexes.
TEST(FitValues, archive_merges_column_keys_per_key) {
  FitFieldArchive archive;
  auto descriptor = [](std::vector<std::string> keys) {
    json::Array list;
    for (auto& k : keys) list.push_back(json::Value(k));
    return json::make_object({{"stage", "decoded"}, {"columnKeys", std::move(list)}});
  };
  archive_fit_field_sample(archive, "k", descriptor({"k2", "k1"}), 0, FitValue::integer(FitValueKind::uint8, 1));
  archive_fit_field_sample(archive, "k", descriptor({"k3", "k1"}), 4, FitValue::integer(FitValueKind::uint8, 2));
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(json::to_compact(json::Value(archive["k"].descriptor)), R"({"columnKeys":["k1","k2","k3"],"stage":"decoded"})");
  std::string samples;
  write_fit_archive_samples(archive["k"], samples);
  EXPECT_EQ(samples, R"([[0,["uint8",1]],[4,["uint8",2]]])");
}

// Holds the stored form of samples to their exact JSON text. The text is built from one entry
// first and then from two entries joined at each possible cut, so both the storing and the joining
// have to keep the bits.
TEST(FitValues, samples_of_every_kind_read_back_with_their_bits) {
  FitValue listed;
  listed.kind = FitValueKind::array;
  listed.items = {FitValue::integer(FitValueKind::uint8, 3), FitValue::string_value("\x1f")};
  struct Case {
    std::uint32_t message_index;
    FitValue value;
    std::string_view text;
  };
  // Message indexes also go down here, as from 4294967295 to 7, so steps in both directions occur.
  // Among the float64 cases, 9007199254.740991 is 2^53 - 1 millionths, the edge of exact integers
  // in a double; -0.0 has a sign that a plain decimal count would drop; and the NaN given as raw
  // bits has a payload that must come back unchanged.
  const Case cases[] = {
      {0, FitValue::integer(FitValueKind::uint8, 0), R"([0,["uint8",0]])"},
      {9, FitValue::integer(FitValueKind::uint16, 9), R"([9,["uint16",9]])"},
      {10, FitValue::integer(FitValueKind::uint32, 10), R"([10,["uint32",10]])"},
      {99, FitValue::integer(FitValueKind::enumeration, 99), R"([99,["enum",99]])"},
      {100, FitValue::integer(FitValueKind::uint32z, 4294967295u), R"([100,["uint32z",4294967295]])"},
      // Bits past 32 in a 32-bit kind are written as they are.
      {101, FitValue::integer(FitValueKind::uint32, 4294967296u), R"([101,["uint32",4294967296]])"},
      {999999, FitValue::integer(FitValueKind::sint32, static_cast<std::uint64_t>(std::int64_t{-2147483647} - 1)),
       R"([999999,["sint32",-2147483648]])"},
      {1000000, FitValue::integer(FitValueKind::sint8, static_cast<std::uint64_t>(std::int64_t{-5})),
       R"([1000000,["sint8",-5]])"},
      {4294967295u, FitValue::integer(FitValueKind::sint16, 300), R"([4294967295,["sint16",300]])"},
      {7, FitValue::integer(FitValueKind::sint64, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min())),
       R"([7,["sint64","-9223372036854775808"]])"},
      {8, FitValue::integer(FitValueKind::uint64, std::numeric_limits<std::uint64_t>::max()), R"([8,["uint64","18446744073709551615"]])"},
      {11, FitValue::instant_ms(1550384804000), R"([11,["timestamp_ms","1550384804000"]])"},
      {12, FitValue::f32(-1.25f), R"([12,["float32_bits","bfa00000"]])"},
      {13, FitValue::f64(1.5), R"([13,["float64_bits","3ff8000000000000"]])"},
      // Float64 values that are decimals of up to six places and those that are not.
      {13, FitValue::f64(5.144), R"([13,["float64_bits","40149374bc6a7efa"]])"},
      {13, FitValue::f64(-0.0), R"([13,["float64_bits","8000000000000000"]])"},
      {13, FitValue::f64(0.1), R"([13,["float64_bits","3fb999999999999a"]])"},
      {13, FitValue::f64(1e300), R"([13,["float64_bits","7e37e43c8800759c"]])"},
      {13, FitValue::f64(-9007199254.740991), R"([13,["float64_bits","c200c6f7a0b5ed8d"]])"},
      {13, FitValue::f64(1.0 / 3.0), R"([13,["float64_bits","3fd5555555555555"]])"},
      {13, FitValue::integer(FitValueKind::float64, 0x7ff8000000000001ull), R"([13,["float64_bits","7ff8000000000001"]])"},
      {14, FitValue{}, R"([14,["invalid",null]])"},
      {15, FitValue::string_value("a\"b"), R"([15,["string","a\"b"]])"},
      {16, FitValue::string_value("\x01\n\\"), R"([16,["string","\u0001\n\\"]])"},
      {17, listed, R"([17,["array",[["uint8",3],["string","\u001f"]]]])"},
  };
  // Every case after every other (the steps between them span each kind's extremes), and the same
  // samples kept in two parts and joined at each place.
  FitArchiveEntry entry;
  std::string expected = "[";
  for (const Case& c : cases) {
    entry.add(c.message_index, c.value);
    // The text holds only the opening bracket before the first case, so its size is 1 and no comma
    // is written. From the second case on, a comma goes in front.
    expected += (expected.size() > 1 ? "," : "") + std::string(c.text);
  }
  expected += "]";
  std::string text;
  write_fit_archive_samples(entry, text);
  EXPECT_EQ(text, expected);
  // The cut runs up to and including the number of cases. At 0 the front entry is empty and at the
  // end the back entry is, so joining with nothing on either side is covered too.
  for (std::size_t cut = 0; cut <= std::size(cases); ++cut) {
    FitArchiveEntry front, back;
    for (std::size_t i = 0; i < std::size(cases); ++i) (i < cut ? front : back).add(cases[i].message_index, cases[i].value);
    front.samples.append(back.samples);
    std::string joined;
    write_fit_archive_samples(front, joined);
    EXPECT_EQ(joined, expected) << cut;
  }
}

// Samples kept in three parts and joined give the same streams, byte for byte, as the samples added one
// by one: runs that meet across a join merge, and each stream's steps go on from the part before.
TEST(FitValues, joined_parts_store_the_samples_as_added_one_by_one) {
  // The seed is fixed so that a failing trial can be run again. The numbers std::mt19937 gives are
  // set by the C++ standard, and pick reduces them with a remainder and not with a standard
  // distribution, whose results may differ between libraries.
  std::mt19937 random(7);
  // Gives 0 to n - 1, so n must be above zero. The slight bias of the remainder does not matter
  // for making test data.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int trial = 0; trial < 400; ++trial) {
    // Few distinct values and kinds, so that runs form and break at every place.
    std::vector<std::pair<std::uint32_t, FitValue>> samples;
    std::uint32_t index = 0;
    // A trial has 0 to 11 samples, so an empty list is among the possible ones. With n samples
    // there are (n + 1)(n + 2) / 2 pairs of cuts, at most 78, which keeps trying them all cheap.
    for (int i = pick(12); i > 0; --i) {
      // The step is 0, 1 or 2, so neighbouring samples may share a message index and equal steps
      // can form runs.
      index += static_cast<std::uint32_t>(pick(3));
      switch (pick(5)) {
        case 0: samples.push_back({index, FitValue::integer(FitValueKind::uint8, static_cast<std::uint64_t>(pick(3)))}); break;
        case 1: samples.push_back({index, FitValue{}}); break;
        case 2: samples.push_back({index, FitValue::f32(static_cast<float>(pick(2)))}); break;
        // Mixes float64 values that are short decimals with one that is not: 0.1 * 3 is
        // 0.30000000000000004, while -0.5, 0.5 and 0.1 are decimals of one place. Switching
        // between the two sorts breaks runs in the streams that hold them.
        case 3: samples.push_back({index, FitValue::f64(pick(3) == 0 ? 0.1 * pick(4) : pick(2) - 0.5)}); break;
        default: samples.push_back({index, FitValue::integer(FitValueKind::sint16, static_cast<std::uint64_t>(-pick(2)))});
      }
    }
    FitArchiveEntry whole;
    for (const auto& [i, v] : samples) whole.add(i, v);
    std::string expected;
    write_fit_archive_samples(whole, expected);
    // The expected text is written before sealing and the streams are read after it. The joined
    // parts below go through the same order, so both sides are compared in the same state.
    whole.samples.seal();
    for (std::size_t cut1 = 0; cut1 <= samples.size(); ++cut1) {
      for (std::size_t cut2 = cut1; cut2 <= samples.size(); ++cut2) {
        FitArchiveEntry parts[3];
        // Samples before cut1 go to part 0, those before cut2 to part 1 and the rest to part 2.
        // With cuts 2 and 5, samples 0 and 1, then 2 to 4, then 5 onwards are kept apart. When
        // cut1 equals cut2 the middle part is empty, and the join must go on from the part before
        // it.
        for (std::size_t i = 0; i < samples.size(); ++i) parts[i < cut1 ? 0 : i < cut2 ? 1 : 2].add(samples[i].first, samples[i].second);
        parts[0].samples.append(parts[1].samples);
        parts[0].samples.append(parts[2].samples);
        std::string text;
        write_fit_archive_samples(parts[0], text);
        ASSERT_EQ(text, expected) << trial << " cut at " << cut1 << " and " << cut2;
        FitSampleColumns& joined = parts[0].samples;
        joined.seal();
        const FitSampleColumns::Streams a = joined.streams(), b = whole.samples.streams();
        // The form of std::equal with four iterators compares lengths as well. With only the start
        // of the second range, a shorter stream would be read past its end.
        const auto same_bytes = [](ByteSpan x, ByteSpan y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); };
        // Equal text would not be enough here: two runs left unmerged at a join read back as the
        // same samples. Only the bytes of the streams show whether the join gave the same storage.
        const bool same = same_bytes(a.message_steps, b.message_steps) && same_bytes(a.kind_codes, b.kind_codes) &&
                          same_bytes(a.integers, b.integers) && same_bytes(a.floats32, b.floats32) &&
                          same_bytes(a.floats64, b.floats64) && same_bytes(a.decimal_places, b.decimal_places) &&
                          same_bytes(a.decimals, b.decimals);
        ASSERT_TRUE(same) << trial << " cut at " << cut1 << " and " << cut2;
      }
    }
  }
}

// Integers around every power of ten, as indexes and as values of either sign, read as std::to_chars
// writes them.
TEST(FitValues, sample_texts_of_integers_around_powers_of_ten) {
  // Zero and the largest 32-bit value are added by hand, since the loop only gives neighbours of
  // powers of ten. Those are the places where the number of digits changes, as in 9, 10, 11 and
  // 99, 100, 101.
  std::vector<std::uint32_t> numbers = {0, 4294967295u};
  // The counter is 64 bits wide, so the 10000000000 that ends the loop is reached without
  // wrapping.
  for (std::uint64_t p = 10; p <= 1000000000u; p *= 10) {
    for (const std::uint64_t n : {p - 1, p, p + 1}) numbers.push_back(static_cast<std::uint32_t>(n));
  }
  FitArchiveEntry entry;
  std::string expected = "[";
  // std::to_chars writes no terminating zero, so the string is built from the start of the buffer
  // to the pointer it returns. The 24 characters hold the longest 64-bit integer with its sign.
  const auto decimal = [](auto v) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
  };
  for (const std::uint32_t n : numbers) {
    // The number is widened to 64 bits before it is negated, because negating it as an unsigned
    // 32-bit value would wrap. The result may lie outside the range of sint32: -4294967295 is
    // stored under that kind and must still be written in full.
    const auto negative = -static_cast<std::int64_t>(n);
    entry.add(n, FitValue::integer(FitValueKind::uint32, n));
    entry.add(n, FitValue::integer(FitValueKind::sint32, static_cast<std::uint64_t>(negative)));
    expected += (expected.size() > 1 ? ",[" : "[") + decimal(n) + R"(,["uint32",)" + decimal(n) + "]]";
    expected += ",[" + decimal(n) + R"(,["sint32",)" + decimal(negative) + "]]";
  }
  expected += "]";
  std::string text;
  write_fit_archive_samples(entry, text);
  EXPECT_EQ(text, expected);
}

TEST(FitValues, summary_of_a_developer_field) {
  // A developer index of 1 is used so that the summary's index cannot be mistaken for a zero left
  // by default. The separate flag tells a developer field with index 0 from a standard field,
  // which has no index at all.
  const FitDecodedField field{"True COG", 3, std::uint8_t{1}, FitValue::f64(1.5), "deg"};
  const FitFieldSummary s = summarize_fit_field(field);
  EXPECT_EQ(s.name, "True COG");
  EXPECT_TRUE(s.has_developer_data_index);
  EXPECT_EQ(s.developer_data_index, 1);
  EXPECT_EQ(s.kind, static_cast<std::uint8_t>(FitValueKind::float64));
  EXPECT_EQ(s.description_json, R"(["float64_bits","3ff8000000000000"])");
}

// --- course over ground ---

FitActivityRow course_row(double t, double lat, double lon, std::uint64_t segment = 0) {
  // Times are Unix-style milliseconds and positions are degrees. The row carries neither a course
  // from the source nor a known bearing unless a test sets one afterwards.
  FitActivityRow row;
  row.timestamp = t;
  row.lat = lat;
  row.lon = lon;
  row.segment = segment;
  return row;
}

// A row without a course has no cog key at all, and this becomes an empty optional. The tests can
// thus tell no course from a course of 0, which is due north.
std::vector<std::optional<float>> courses(const std::vector<FitActivityRow>& rows) {
  std::vector<std::optional<float>> out;
  for (const auto& r : rows) {
    auto it = r.values.find("cog");
    out.push_back(it == r.values.end() ? std::nullopt : std::optional<float>(it->second));
  }
  return out;
}

// Each block lays out rows whose courses can be told from the map: the same longitude means 0 or
// 180 degrees, and nearly the same latitude means about 90. The blocks cover a plain pair,
// repeated positions, gaps in time and rows that share a time.
TEST(FitCourse, derives_bearings_over_stretches_and_runs) {
  std::map<std::string, json::Value> patches;
  // The second point lies due north of the first. Row 0 looks forward to row 1, and row 1, having
  // no row after it, takes the bearing from row 0, so both get 0 and both count as derived.
  std::vector<FitActivityRow> rows = {course_row(0, 0, 0.001), course_row(1000, 0.001, 0.001)};
  auto counts = fill_fit_course_over_ground(rows, patches);
  EXPECT_EQ(counts.derived, 2u);
  EXPECT_NEAR(*courses(rows)[0], 0.0f, 1e-4);
  EXPECT_NEAR(*courses(rows)[1], 0.0f, 1e-4);
  EXPECT_EQ(rows[0].values.at("fit_cog_derived"), 1.0f);
  EXPECT_TRUE(patches.contains("fit_cog_derived"));

  // Drifting: A A A B all take A->B (east).
  rows = {course_row(0, 0, 0), course_row(1000, 0, 0), course_row(2000, 0, 0), course_row(3000, 0, 0.001)};
  // The three rows share one place at latitude 0.5, so no bearing exists between them. They all
  // have to look ahead to the fourth row, which lies to the east.
  rows[0].lat = rows[1].lat = rows[2].lat = 0.5;
  rows[3].lat = 0.5;
  fill_fit_course_over_ground(rows, patches);
  for (const auto& c : courses(rows)) EXPECT_NEAR(*c, 90.0f, 0.01f);

  // 1 Hz: a 2-minute gap splits, a 90 s gap does not; equal times with different positions get nothing.
  rows.clear();
  // Ten rows go north one second apart, the last at time 9000. The two rows added next start 120
  // seconds later and go east, so the side of the gap from which row 9 takes its course shows in
  // the number.
  for (int i = 0; i < 10; ++i) rows.push_back(course_row(i * 1000.0, 1.0 + i * 0.001, 1.0));
  rows.push_back(course_row(9000 + 120000, 1.0, 1.0));
  rows.push_back(course_row(9000 + 121000, 1.0, 1.001));
  fill_fit_course_over_ground(rows, patches);
  EXPECT_NEAR(*courses(rows)[9], 0.0f, 1e-3);  // backward from the row before, not towards the gap
  EXPECT_NEAR(*courses(rows)[10], 90.0f, 0.01f);
  // The same positions now come after a gap of 90 seconds. Row 9 stands at latitude 1.009 and the
  // next position is at 1.0 on the same longitude, so its course turns to about 180, where the
  // split case gave 0.
  rows[10].timestamp = 9000 + 90000;
  rows[11].timestamp = 9000 + 91000;
  // The values of the run before are removed, so that the courses read below can only come from
  // the next call.
  for (auto& r : rows) r.values.clear();
  fill_fit_course_over_ground(rows, patches);
  EXPECT_GT(*courses(rows)[9], 90.0f);  // towards the next position, across the 90 s gap

  // Rows 1 and 2 give two places for the same moment, so no direction of travel can be told and
  // both stay empty. They also cut row 0 off from any later position, which leaves it alone in its
  // stretch without a course.
  rows = {course_row(0, 1, 1), course_row(1000, 1, 1.001), course_row(1000, 1.001, 1.001), course_row(2000, 1, 1.002)};
  fill_fit_course_over_ground(rows, patches);
  EXPECT_FALSE(courses(rows)[1]);
  EXPECT_FALSE(courses(rows)[2]);
  EXPECT_FALSE(courses(rows)[0]);  // single position in its stretch
}

// Every row's course is the exact bearing to its next position (from the previous one at a stretch's
// end), whether the rows know their bearings from the reading or not; a known bearing is taken only
// towards the very next row, never across a repeated position or a gap that ends a stretch.
TEST(FitCourse, known_bearings_give_the_same_courses) {
  // The track is long and sways slightly, so the bearing changes from row to row and a course
  // taken from a wrong neighbour would not match. Latitude grows by 1e-5 per row, which leaves row
  // 7001 as the one repeated place.
  std::vector<FitActivityRow> rows;
  for (int i = 0; i < 20000; ++i) {
    const double t = i * 1000.0 + (i >= 12345 ? 600000.0 : 0.0);  // 10 minutes missing before row 12345
    const int p = i == 7001 ? 7000 : i;                              // row 7001 repeats row 7000's place
    rows.push_back(course_row(t, 40.0 + p * 1e-5, -70.0 + std::sin(p * 0.01) * 1e-3));
  }
  const auto bearing = [&](std::size_t a, std::size_t b) {
    return great_circle_bearing_deg(rows[a].lat, rows[a].lon, rows[b].lat, rows[b].lon);
  };
  // Derived before the rows get their bearings, so this result rests on the positions alone and
  // serves as the reference for the second run.
  const std::vector<std::optional<double>> unknown = derive_fit_courses(rows);
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    rows[i].next_bearing = bearing(i, i + 1);
    rows[i].next_bearing_known = true;
  }
  // A wrong bearing is planted on the two rows whose known bearing has to be ignored: row 7000,
  // whose next row is at the same place, and row 12344, whose next row lies behind the ten-minute
  // gap. If either were used, a course of 1 degree would show up.
  rows[7000].next_bearing = rows[12344].next_bearing = 1.0;  // not to be taken
  const std::vector<std::optional<double>> derived = derive_fit_courses(rows);
  // The comparison is exact and not within a tolerance: a bearing worked out earlier must be the
  // very double that the derivation would compute.
  ASSERT_EQ(derived, unknown);
  ASSERT_EQ(derived.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::optional<double> expected;
    // Row 7001 is at the same place as row 7000, so the bearing from 7000 to 7002 serves both.
    if (i == 7000 || i == 7001) expected = bearing(7000, 7002);
    else if (i == 12344) expected = bearing(12343, 12344);  // last of its stretch
    else if (i == 19999) expected = bearing(19998, 19999);
    else expected = bearing(i, i + 1);
    ASSERT_EQ(derived[i], expected) << "row " << i;
  }
}

// A course given by the device counts only when a developer field has an accepted name, accepted
// units and a valid value. The checks go through these conditions one at a time, with a single
// optional carrying the course found so far.
TEST(FitCourse, source_course_fields) {
  std::optional<double> course;
  // A course may be written as a negative angle. -90 is brought into the range of a compass and
  // becomes 270.
  const FitDecodedField good{"True COG", 5, std::uint8_t{0}, FitValue::f64(-90), "degrees"};
  ASSERT_TRUE(check_fit_source_cog(good, course).ok());
  EXPECT_DOUBLE_EQ(*course, 270.0);
  const FitDecodedField other{"true_course_over_ground", 6, std::uint8_t{0}, FitValue::f64(10), "deg"};
  // The optional already holds 270 from the first field, so a second valid course field is an
  // error and not an overwrite. It makes no difference that its name is spelled differently.
  auto competing = check_fit_source_cog(other, course);
  ASSERT_FALSE(competing.ok());
  EXPECT_EQ(competing.error(), "FIT contains competing source COG fields.");
  // A field without a valid value does not compete: the call succeeds although a course is already
  // held.
  const FitDecodedField invalid{"true_cog", 7, std::uint8_t{0}, FitValue{}, "deg"};
  EXPECT_TRUE(check_fit_source_cog(invalid, course).ok());
  std::optional<double> none;
  // Units are matched with their case, so Deg is not taken. The standard field after it has good
  // units and a good name but no developer index, and is passed over for that reason.
  const FitDecodedField wrong_units{"True COG", 5, std::uint8_t{0}, FitValue::f64(10), "Deg"};
  const FitDecodedField standard{"true_cog", 5, std::nullopt, FitValue::f64(10), "deg"};
  EXPECT_TRUE(check_fit_source_cog(wrong_units, none).ok());
  EXPECT_TRUE(check_fit_source_cog(standard, none).ok());
  EXPECT_FALSE(none);

  std::map<std::string, json::Value> patches;
  // A row without a position cannot give a bearing, so nothing is derived and no column patch is
  // announced. The same row with a course from its source does count, and its fit_cog_derived is 0
  // to mark the course as given and not computed.
  std::vector<FitActivityRow> rows = {course_row(0, std::nan(""), std::nan(""))};
  EXPECT_EQ(fill_fit_course_over_ground(rows, patches).derived, 0u);
  EXPECT_TRUE(patches.empty());
  rows[0].source_course = 270.0;
  EXPECT_EQ(fill_fit_course_over_ground(rows, patches).source, 1u);
  EXPECT_EQ(rows[0].values.at("fit_cog_derived"), 0.0f);
}

// --- written FIT streams ---

std::uint16_t crc16(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end) {
  // The table is indexed by half a byte, so a byte takes two steps, the low four bits first and
  // then the high four. The sum covers the bytes from begin up to but not including end; an empty
  // range gives 0.
  static constexpr std::uint16_t kTable[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                               0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
  std::uint16_t crc = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint8_t byte = bytes[i];
    std::uint16_t tmp = kTable[crc & 0xF];
    crc = static_cast<std::uint16_t>(((crc >> 4) & 0x0FFF) ^ tmp ^ kTable[byte & 0xF]);
    tmp = kTable[crc & 0xF];
    crc = static_cast<std::uint16_t>(((crc >> 4) & 0x0FFF) ^ tmp ^ kTable[(byte >> 4) & 0xF]);
  }
  return crc;
}

// One entry of a definition message: the field's number, its size in bytes and its base type. In a
// list of developer fields the third byte is the developer data index instead, so {5, 8, 0} means
// field 5 of 8 bytes from developer 0.
struct FitField {
  std::uint8_t number, size, base;
};

// Builds the data part of a FIT file byte by byte and wraps it on request. Nothing ties a message
// to its definition: the caller has to write the values in the order and sizes it defined. This is
// also what lets the tests write streams that break the format.
class FitWriter {
 public:
  // The header byte is 0x40 for a definition, with 0x20 added when developer fields follow, and
  // the local type in the low bits. Local type 1 gives 0x41, or 0x61 with developer fields. The
  // flag and the developer list must come together, or a reader would take the count byte for the
  // next header.
  void define(std::uint8_t local, std::uint16_t global, std::vector<FitField> fields, std::vector<FitField> developer = {}) {
    data_.push_back(static_cast<std::uint8_t>(0x40 | (developer.empty() ? 0 : 0x20) | local));
    // The two zero bytes are the reserved byte and the byte order, where 0 means little-endian.
    // This has to agree with le(), which writes all numbers of a message low byte first. The
    // global number follows in the same order, then the number of fields.
    data_.insert(data_.end(), {0, 0, static_cast<std::uint8_t>(global), static_cast<std::uint8_t>(global >> 8),
                               static_cast<std::uint8_t>(fields.size())});
    for (auto f : fields) data_.insert(data_.end(), {f.number, f.size, f.base});
    if (!developer.empty()) {
      data_.push_back(static_cast<std::uint8_t>(developer.size()));
      for (auto f : developer) data_.insert(data_.end(), {f.number, f.size, f.base});
    }
  }
  // The argument goes out as the whole header byte. A plain local type from 0 to 15 makes an
  // ordinary data message, and callers also pass a ready-made compressed timestamp header here.
  FitWriter& message(std::uint8_t local) {
    data_.push_back(local);
    return *this;
  }
  FitWriter& u8(std::uint8_t v) { return le(v, 1); }
  FitWriter& u16(std::uint16_t v) { return le(v, 2); }
  FitWriter& u32(std::uint32_t v) { return le(v, 4); }
  FitWriter& f64(double v) { return le(std::bit_cast<std::uint64_t>(v), 8); }
  // The text is brought to the exact size of its field, filled up with zero bytes or cut. True COG
  // in a field of 16 gets eight zeros; a text as long as its field would have no terminator.
  FitWriter& text(std::string s, std::size_t size) {
    s.resize(size, '\0');
    data_.insert(data_.end(), s.begin(), s.end());
    return *this;
  }
  // Lays out a 14-byte header, the gathered data and a closing checksum. The writer itself is left
  // unchanged, so a file can be taken more than once and files can be chained by putting their
  // bytes one after another.
  std::vector<std::uint8_t> file() const {
    std::vector<std::uint8_t> out = {14, 0x20, 0x52, 0x08};
    const auto n = static_cast<std::uint32_t>(data_.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), {'.', 'F', 'I', 'T'});
    // The header's own checksum covers the 12 bytes before it: four fixed ones, four of data size
    // and the four of the .FIT mark. It must be computed before its two bytes are added.
    const std::uint16_t hcrc = crc16(out, 0, 12);
    out.push_back(static_cast<std::uint8_t>(hcrc));
    out.push_back(static_cast<std::uint8_t>(hcrc >> 8));
    out.insert(out.end(), data_.begin(), data_.end());
    // The file checksum starts at byte 0 and so covers the header with its checksum as well as the
    // data. Any later change to a byte in the data therefore has to show as a mismatch.
    const std::uint16_t crc = crc16(out, 0, out.size());
    out.push_back(static_cast<std::uint8_t>(crc));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
  }

 private:
  // Writes the n lowest bytes of the value, lowest first: 513 as two bytes is 01 02. Higher bytes
  // are dropped.
  FitWriter& le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> data_;
};

// Seconds between the zero of Unix time and the zero of FIT timestamps. A FIT time becomes Unix
// milliseconds by adding this and multiplying by 1000, so kT0 stands for 1631065600000.
constexpr std::uint32_t kFitEpoch = 631065600;
constexpr std::uint32_t kT0 = 1000000000;  // FIT seconds

// A half circle is 2^31 units, so 45 degrees gives 536870912. The number passes through a signed
// 32-bit value to keep the two's complement bits of southern and western positions. +180 would be
// 2^31, which does not fit, so callers stay below it.
std::uint32_t semicircles(double deg) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(deg / 180.0 * 2147483648.0))); }

// file_id, then records: timestamp, lat, lon, altitude, speed, heart rate.
FitWriter activity(std::vector<std::array<double, 4>> records) {
  FitWriter w;
  w.define(0, 0, {{0, 1, 0x00}});
  w.message(0).u8(4);
  // The order of this list is the order in which the loop below must write. A record takes 1 + 4 +
  // 4 + 4 + 2 + 2 + 1 = 18 bytes with its header, a length that the archive test relies on.
  w.define(1, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}, {2, 2, 0x84}, {6, 2, 0x84}, {3, 1, 0x02}});
  for (const auto& r : records) {
    w.message(1).u32(static_cast<std::uint32_t>(r[0])).u32(semicircles(r[1])).u32(semicircles(r[2]));
    // Altitude is stored as (metres + 500) * 5, so 2600 means 20 m. Speed is in millimetres per
    // second, so an input of 5144 means 5.144 m/s.
    w.u16(2600).u16(static_cast<std::uint16_t>(r[3])).u8(120);
  }
  return w;
}

// The archive document of an import's metadata.
json::Value archive_of(const CanonicalImportRecord& r) {
  // EXPECT_NE records a failure but lets the function go on, hence the empty value for a missing
  // archive. The document is returned as a copy, so it stays valid after the record is gone.
  const json::Value* archive = r.meta.find("extensions")->find("org.brightwake.fit.v1");
  EXPECT_NE(archive, nullptr);
  return archive != nullptr ? *archive : json::Value();
}

TEST(FitImport, imports_records_with_columns_aliases_and_archive) {
  // The third record is at latitude and longitude 0, which the import treats as having no
  // position. Its row is kept with NaN coordinates and is counted in retainedRowsWithoutPosition.
  const auto bytes = activity({{kT0, 45.0, 7.0, 5144}, {kT0 + 1, 45.001, 7.0, 5144}, {kT0 + 2, 0, 0, 5144}}).file();
  auto r = parse_fit(bytes, "a.fit", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->rowCount, 3u);
  const auto ts = f64_column(r->coreColumns.ts);
  EXPECT_EQ(ts[0], (static_cast<double>(kT0) + kFitEpoch) * 1000.0);
  EXPECT_NEAR(f64_column(r->coreColumns.lat)[1], 45.001, 1e-7);
  EXPECT_TRUE(std::isnan(f64_column(r->coreColumns.lat)[2]));
  // 5.144 m/s times 1.94384 is about 9.999 knots. The expected value is computed in double and
  // rounded to float once at the end, as the column is a float32 one.
  EXPECT_FLOAT_EQ(value_column(*r, "sog")[0], static_cast<float>(5144 / 1000.0 * 1.9438444924406));
  EXPECT_FLOAT_EQ(value_column(*r, "altitude")[0], 20.0f);
  EXPECT_EQ(value_column(*r, "heart_rate")[0], 120.0f);
  // A source field shows up twice: under the plain key heart_rate, and under a key built from its
  // message, number, name and units. The second keeps fields apart that share a name.
  EXPECT_EQ(value_column(*r, "fit_record_3_heart_rate_62706d")[0], 120.0f);
  EXPECT_FLOAT_EQ(value_column(*r, "fit_record_6_speed_6d2f73")[0], 5.144f);
  // Speed is delivered itself and as its enhanced component.
  EXPECT_FLOAT_EQ(value_column(*r, "fit_record_73_enhanced_speed_6d2f73")[0], 5.144f);
  EXPECT_NEAR(value_column(*r, "cog")[0], 0.0f, 1e-3);
  EXPECT_EQ(r->diagnostics.find("retainedRowsWithoutPosition")->as_unsigned(), 1u);
  EXPECT_EQ(r->diagnostics.find("recordMessages")->as_unsigned(), 3u);
  EXPECT_GT(r->diagnostics.find("float32RoundedProjectionCount")->as_unsigned(), 0u);
  EXPECT_EQ(r->meta.find("logName")->as_string(), "No Title");
  const json::Value& archive = archive_of(*r);
  EXPECT_EQ(archive.find("contractName")->as_string(), "BrightwakeFitActivityArchive");
  const auto& messages = archive.find("messages")->as_array();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].find("kind")->as_string(), "FileId");
  EXPECT_EQ(messages[1].find("kind")->as_string(), "Record");
  EXPECT_EQ(messages[1].find("rowIndex")->as_unsigned(), 0u);
  // The second definition is the one for records. Its first message is number 1 because message 0
  // is the file_id; definitions are not counted among the messages.
  EXPECT_EQ(archive.find("definitions")->as_array()[1].find("firstMessageIndex")->as_unsigned(), 1u);
  bool found = false;
  for (const auto& field : archive.find("fields")->as_array()) {
    // The identity joins the stage, the global message number, the developer index (None for a
    // standard field), the field number, name, units and the variant. The other fields are
    // skipped, and found makes sure that the loop did not pass without meeting this one.
    if (field.find("identity")->as_string() != "decoded:20:None:6:speed:m/s:variant:0") continue;
    found = true;
    EXPECT_EQ(field.find("entries")->as_array().size(), 3u);
    EXPECT_EQ(json::to_compact(*field.find("columnKeys")), R"(["fit_record_6_speed_6d2f73"])");
  }
  EXPECT_TRUE(found);
}

// Every object of a portable binary value, at any depth, with its member keys in ascending byte order;
// false when the bytes do not read as one value.
bool objects_in_key_order(ByteSpan bytes, std::size_t& pos, bool& ordered) {
  // Reads a little-endian 32-bit number and moves on only if four bytes are left. The position
  // never goes past the end in this function, since it advances after a check alone, and so the
  // subtraction in these checks cannot wrap.
  const auto u32 = [&](std::uint32_t& v) {
    if (bytes.size() - pos < 4) return false;
    v = static_cast<std::uint32_t>(bytes[pos]) | static_cast<std::uint32_t>(bytes[pos + 1]) << 8 |
        static_cast<std::uint32_t>(bytes[pos + 2]) << 16 | static_cast<std::uint32_t>(bytes[pos + 3]) << 24;
    pos += 4;
    return true;
  };
  // A text is its length followed by its bytes. The view points into the input and copies nothing,
  // so it is valid only as long as the bytes are.
  const auto text = [&](std::string_view& t) {
    std::uint32_t n = 0;
    if (!u32(n) || bytes.size() - pos < n) return false;
    t = std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), n);
    pos += n;
    return true;
  };
  if (pos >= bytes.size()) return false;
  const std::uint8_t tag = bytes[pos++];
  std::uint32_t count = 0;
  std::string_view t;
  // The tag decides what follows: nothing for 0 to 2, eight bytes for 3 to 5, a text for 6, a
  // count and that many values for 7, and a count and that many pairs of key and value for 8.
  // Arrays and objects call the function again for their contents, so nested objects are checked
  // as well.
  switch (tag) {
    case 0: case 1: case 2: return true;
    case 3: case 4: case 5:
      if (bytes.size() - pos < 8) return false;
      pos += 8;
      return true;
    case 6: return text(t);
    case 7:
      if (!u32(count)) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!objects_in_key_order(bytes, pos, ordered)) return false;
      }
      return true;
    case 8: {
      if (!u32(count)) return false;
      std::string_view previous;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!text(t)) return false;
        // The comparison is strict, so a repeated key counts as out of order too. The flag is only
        // ever cleared, which means the caller has to start it at true. The walk goes on after a
        // wrong order, because the return value speaks only about whether the bytes can be read.
        if (i > 0 && !(previous < t)) ordered = false;
        previous = t;
        if (!objects_in_key_order(bytes, pos, ordered)) return false;
      }
      return true;
    }
    default: return false;
  }
}

// The keys come in the order the object holds them, so comparing with a fixed list checks the
// order as well as the names.
std::vector<std::string> member_keys(const json::Value& object) {
  std::vector<std::string> keys;
  for (const json::Member& m : object.as_object()) keys.push_back(m.key);
  return keys;
}

// The saved log's metadata and the import's reply hold the archive document itself: contract version 1,
// one object per message and per definition, every field with its identity and its samples listed.
TEST(FitImport, saved_log_and_reply_hold_the_archive_document) {
  const auto bytes = activity({{kT0, 45.0, 7.0, 5144}, {kT0 + 1, 45.001, 7.0, 5144}}).file();
  auto imported = import_fit(bytes, "a.fit", std::nullopt, std::nullopt);
  ASSERT_TRUE(imported.ok()) << imported.error();
  auto file = open_kf2_v4_bytes(imported->bytes, 0);
  ASSERT_TRUE(file.ok()) << file.error();
  // The metadata is a view into the bytes held by the opened file, so file has to live as long as
  // this span is used.
  const ByteSpan metadata = file->file_bytes().subspan(file->metadata.offset, file->metadata.length);
  std::size_t pos = 0;
  bool ordered = true;
  // The order of keys is checked on the stored bytes before they are decoded, since a decoder
  // might arrange the members itself and so hide a wrong order.
  ASSERT_TRUE(objects_in_key_order(metadata, pos, ordered));
  EXPECT_TRUE(ordered);
  auto meta = decode_portable_binary(metadata);
  ASSERT_TRUE(meta.ok()) << meta.error();
  const json::Value* stored = meta->find("extensions")->find("org.brightwake.fit.v1");
  ASSERT_NE(stored, nullptr);

  using Keys = std::vector<std::string>;
  EXPECT_EQ(member_keys(*stored), (Keys{"contractName", "contractVersion", "definitions", "diagnostics", "fields",
                                        "fitProfileVersion", "messages", "projection"}));
  EXPECT_EQ(stored->find("contractName")->as_string(), "BrightwakeFitActivityArchive");
  EXPECT_EQ(stored->find("contractVersion")->as_unsigned(), 1u);
  EXPECT_EQ(stored->find("fitProfileVersion")->as_string(), "21.202.0");
  EXPECT_EQ(stored->find("diagnostics")->find("archivedMessages")->as_unsigned(), 3u);
  const auto& definitions = stored->find("definitions")->as_array();
  ASSERT_EQ(definitions.size(), 2u);
  EXPECT_EQ(member_keys(definitions[1]), (Keys{"bytesHex", "firstMessageIndex", "globalMessageNumber", "localMessageNumber"}));
  EXPECT_EQ(definitions[1].find("firstMessageIndex")->as_unsigned(), 1u);
  EXPECT_EQ(definitions[1].find("globalMessageNumber")->as_unsigned(), 20u);

  // file_id, then the two records: header byte 01, timestamp, lat, lon, altitude, speed, heart rate.
  const auto& messages = stored->find("messages")->as_array();
  ASSERT_EQ(messages.size(), 3u);
  for (const json::Value& m : messages) {
    EXPECT_EQ(member_keys(m), (Keys{"bytesHex", "globalMessageNumber", "kind", "rowIndex", "segment", "timestampMs"}));
  }
  EXPECT_EQ(messages[0].find("kind")->as_string(), "FileId");
  // The file_id message makes no row and has no time. Its members are present and null and not
  // left out, which is why the key list above fits all three messages.
  EXPECT_TRUE(messages[0].find("rowIndex")->is_null());
  EXPECT_TRUE(messages[0].find("timestampMs")->is_null());
  EXPECT_EQ(messages[0].find("bytesHex")->as_string(), "0004");
  const json::Value& second = messages[2];
  EXPECT_EQ(second.find("kind")->as_string(), "Record");
  EXPECT_EQ(second.find("globalMessageNumber")->as_unsigned(), 20u);
  EXPECT_EQ(second.find("rowIndex")->as_unsigned(), 1u);
  EXPECT_EQ(second.find("segment")->as_unsigned(), 0u);
  double ms = 0;
  ASSERT_TRUE(second.find("timestampMs")->to_double(ms));
  // The milliseconds are worked out in double, where numbers of this size are exact, so equality
  // is the right check.
  EXPECT_EQ(ms, (static_cast<double>(kT0) + 1 + kFitEpoch) * 1000.0);
  const std::string& hex = second.find("bytesHex")->as_string();
  // Two hex digits for each of the record's 18 bytes, header included.
  EXPECT_EQ(hex.size(), 2u * 18);
  // After the header 01 comes the time 1000000001, which is 0x3B9ACA01, with its low byte first.
  EXPECT_TRUE(hex.starts_with("01" "01ca9a3b")) << hex;

  const auto& fields = stored->find("fields")->as_array();
  ASSERT_FALSE(fields.empty());
  std::string previous;
  bool found_raw = false, found_decoded = false;
  for (const json::Value& field : fields) {
    const std::string& identity = field.find("identity")->as_string();
    // Starting from an empty string, each identity must be greater than the one before. That
    // proves the sorted order and also that no field is listed twice.
    EXPECT_LT(previous, identity);
    previous = identity;
    EXPECT_TRUE(field.find("entries")->is_array()) << identity;
    // The document must list its samples under entries. A samples member here would mean that an
    // internal form had leaked into the saved log.
    EXPECT_EQ(field.find("samples"), nullptr) << identity;
    if (identity == "raw:20:standard:253") {
      found_raw = true;
      EXPECT_EQ(member_keys(field), (Keys{"entries", "globalMessageNumber", "identity", "number", "stage"}));
      EXPECT_EQ(json::to_compact(*field.find("entries")), R"([[1,["uint32",1000000000]],[2,["uint32",1000000001]]])");
    }
    if (identity == "decoded:20:None:3:heart_rate:bpm:variant:0") {
      found_decoded = true;
      EXPECT_EQ(member_keys(field), (Keys{"columnKeys", "decoderVariant", "developerDataIndex", "entries",
                                          "globalMessageNumber", "identity", "name", "number", "stage", "units"}));
      EXPECT_EQ(json::to_compact(*field.find("entries")), R"([[1,["uint8",120]],[2,["uint8",120]]])");
      EXPECT_TRUE(field.find("developerDataIndex")->is_null());
    }
  }
  EXPECT_TRUE(found_raw);
  EXPECT_TRUE(found_decoded);

  // The reply answers the same document, and so does the record of the import.
  const std::string stored_text = json::to_compact(*stored);
  const std::string reply = json::write_contract_compact(*imported);
  // The reply is searched for the archive's key followed directly by its text, so the document
  // must stand there as a JSON object and not as a quoted string.
  EXPECT_NE(reply.find("\"org.brightwake.fit.v1\":" + stored_text), std::string::npos);
  auto record = parse_fit(bytes, "a.fit", std::nullopt);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(json::to_compact(archive_of(*record)), stored_text);
}

TEST(FitImport, chained_files_sorting_segments_and_patch) {
  // The first file's records go back in time, from 10 to 5 seconds, and a second file follows.
  // Messages keep the order of the files while rows are sorted by time, so message 2 becomes row 0
  // and message 1 becomes row 1.
  auto first = activity({{kT0 + 10, 45.0, 7.0, 1000}, {kT0 + 5, 45.001, 7.0, 1000}}).file();
  const auto second = activity({{kT0 + 20, 45.002, 7.0, 1000}}).file();
  first.insert(first.end(), second.begin(), second.end());
  // The patch shows three outcomes: a real text replaces the default, a title of blanks falls back
  // to No Title, and an extension of its own is kept next to the archive.
  json::Value patch = json::Value(json::make_object({{"logName", "Race 1"}, {"headerTitle", "  "}, {"eventName", nullptr},
                                                     {"extensions", json::make_object({{"other", 1u}})}}));
  auto r = parse_fit(first, "a.fit", patch);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto ts = f64_column(r->coreColumns.ts);
  ASSERT_EQ(ts.size(), 3u);
  EXPECT_LT(ts[0], ts[1]);
  const json::Value archive = archive_of(*r);
  const auto& messages = archive.find("messages")->as_array();
  // file 1: file_id, record (t+10, segment 0), record (t+5, new segment 1); file 2 after the CRC: segment 2.
  EXPECT_EQ(messages[1].find("segment")->as_unsigned(), 0u);
  EXPECT_EQ(messages[2].find("segment")->as_unsigned(), 1u);
  EXPECT_EQ(messages[2].find("rowIndex")->as_unsigned(), 0u);
  EXPECT_EQ(messages[1].find("rowIndex")->as_unsigned(), 1u);
  EXPECT_EQ(messages[4].find("segment")->as_unsigned(), 2u);
  EXPECT_EQ(r->meta.find("logName")->as_string(), "Race 1");
  EXPECT_EQ(r->meta.find("headerTitle")->as_string(), "No Title");
  EXPECT_EQ(r->meta.find("extensions")->find("other")->as_unsigned(), 1u);
  EXPECT_TRUE(r->meta.find("extensions")->find("org.brightwake.fit.v1"));
}

TEST(FitImport, developer_course_and_compressed_timestamps) {
  FitWriter w;
  // Message 207 announces a developer and message 206 describes one of its fields: developer 0,
  // field 5, base type 0x89 for float64, then the name and units. Both have to come before the
  // record that uses the field, since its meaning is known from them alone.
  w.define(0, 207, {{0, 1, 0x02}});
  w.message(0).u8(0);
  w.define(1, 206, {{0, 1, 0x02}, {1, 1, 0x02}, {2, 1, 0x02}, {3, 16, 0x07}, {8, 8, 0x07}});
  w.message(1).u8(0).u8(5).u8(0x89).text("True COG", 16).text("degrees", 8);
  w.define(2, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}}, {{5, 8, 0}});
  w.message(2).u32(kT0).u32(semicircles(1)).u32(semicircles(1)).f64(-90);
  // This definition has no timestamp field, so the record's time can only come from its header.
  // The low five bits of kT0 are 0, which makes the offset 2 and the time kT0 + 2. Only two header
  // bits are left for the local type, so it has to be 0 to 3.
  w.define(3, 20, {{0, 4, 0x85}, {1, 4, 0x85}});
  // Compressed header: local 3, time offset = (kT0 + 2) & 31.
  w.message(static_cast<std::uint8_t>(0x80 | (3 << 5) | ((kT0 + 2) & 0x1F))).u32(semicircles(1.001)).u32(semicircles(1));
  auto r = parse_fit(w.file(), "dev.fit", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->rowCount, 2u);
  EXPECT_EQ(f64_column(r->coreColumns.ts)[1], (static_cast<double>(kT0) + 2 + kFitEpoch) * 1000.0);
  // Row 0 takes the device's course, -90 turned into 270, and is marked 0 for not derived. Row 1
  // has no such field and gets a computed course, marked 1. The developer column keeps the -90 as
  // it was written.
  EXPECT_EQ(value_column(*r, "cog")[0], 270.0f);
  EXPECT_EQ(value_column(*r, "fit_cog_derived")[0], 0.0f);
  EXPECT_EQ(value_column(*r, "fit_cog_derived")[1], 1.0f);
  EXPECT_EQ(value_column(*r, "fit_dev_0_5_true_cog_64656772656573")[0], -90.0f);
  EXPECT_EQ(r->diagnostics.find("sourceCogCount")->as_unsigned(), 1u);
}

TEST(FitImport, bad_streams_give_plain_messages) {
  const auto good = activity({{kT0, 45.0, 7.0, 1000}}).file();
  auto message = [](const std::vector<std::uint8_t>& bytes) {
    auto r = parse_fit(bytes, "x.fit", std::nullopt);
    return r.ok() ? std::string("ok") : r.error();
  };
  EXPECT_EQ(message({}), "FIT import bytes are empty.");
  auto bad_crc = good;
  // Byte 20 lies behind the 14-byte header, in the definition of file_id, where it is a field
  // number. The header checksum still fits and the sizes stay the same, so the failure is the one
  // of the file checksum.
  bad_crc[20] ^= 0x01;
  EXPECT_EQ(message(bad_crc), "FIT decode failed for x.fit: file CRC mismatch");
  auto truncated = good;
  // Five bytes fewer takes away the checksum and the last three bytes of the record, while the
  // header still promises the full size.
  truncated.resize(good.size() - 5);
  EXPECT_NE(message(truncated).find("FIT decode failed for x.fit: file is truncated"), std::string::npos);
  EXPECT_NE(message({14, 0x20}).find("FIT decode failed for x.fit: file header is truncated"), std::string::npos);
  auto header_crc = good;
  // Byte 12 is the first byte of the header's checksum. Changing it leaves the fields of the
  // header intact, so the checksum is the only thing wrong.
  header_crc[12] ^= 0xFF;
  EXPECT_EQ(message(header_crc), "FIT decode failed for x.fit: file header CRC mismatch");
  FitWriter undefined;
  undefined.message(3).u8(1);
  EXPECT_NE(message(undefined.file()).find("without a definition"), std::string::npos);
  FitWriter no_records;
  no_records.define(0, 0, {{0, 1, 0x00}});
  no_records.message(0).u8(4);
  EXPECT_EQ(message(no_records.file()),
            "FIT contains no records with absolute timestamps; no timed activity log can be represented.");
  FitWriter untimed;
  // A record with a heart rate but no timestamp makes no row. The file then has to fail with the
  // very message of a file without records, which is why the two are compared with each other.
  untimed.define(0, 20, {{3, 1, 0x02}});
  untimed.message(0).u8(100);
  EXPECT_EQ(message(untimed.file()), message(no_records.file()));
  FitWriter unknown;
  unknown.define(0, 0xFF00, {{1, 2, 0x84}});
  unknown.message(0).u16(7);
  EXPECT_EQ(message(unknown.file()), message(no_records.file()));
  // Every truncation of a good stream fails cleanly.
  for (std::size_t n = 1; n < good.size(); ++n) {
    // The cut files start at one byte, because empty input has its own message, and stop one byte
    // short of the whole. A loss of the last checksum byte alone must already be refused.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(message(cut), "ok") << n;
  }
}

TEST(FitImport, routes_through_the_import_entry) {
  NativeImportSourceRequest request;
  // The provider is given in capitals and must come out as fit.
  request.providerId = "FIT";
  request.fileName = "a.fit";
  request.bytes = activity({{kT0, 45.0, 7.0, 1000}, {kT0 + 1, 45.001, 7.0, 1000}}).file();
  // The request is moved into the entry below and must not be read after that, so the bytes are
  // copied first for the direct import.
  const std::vector<std::uint8_t> file = request.bytes;
  auto r = parse_native_import_source(std::move(request));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->meta.find("importProviderId")->as_string(), "fit");
  EXPECT_FALSE(r->bytes.empty());
  // The entry lets the file go before the log is written; the log is the one the importer writes.
  auto direct = import_fit(file, "a.fit", std::nullopt, std::nullopt);
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(r->bytes, direct->bytes);
}

// Every field of every data message, as the decoder delivers it: name, number, developer index, units
// and the value's description.
std::vector<std::string> decoded_lines(fit::FitDecoder& decoder, const std::vector<std::uint8_t>& bytes, bool reuse) {
  // Turns a decoding run into plain lines, so that two runs can be compared and a difference shows
  // the field it lies in. With reuse on, the same object and message are handed to each call, as
  // an importer would do to save allocations; otherwise new ones are made for each object.
  std::vector<std::string> lines;
  fit::FitObject reused_object;
  fit::FitDecodedMessage reused_message;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    fit::FitObject fresh_object;
    fit::FitDecodedMessage fresh_message;
    // The references pick between the storage outside the loop, which keeps what the previous
    // object left in it, and the storage made anew in this pass. The rest of the loop is the same
    // for both.
    fit::FitObject& object = reuse ? reused_object : fresh_object;
    fit::FitDecodedMessage& message = reuse ? reused_message : fresh_message;
    if (auto read = decoder.next(bytes, pos, object); !read.ok()) {
      // An error becomes the last line of the list. Two runs that fail at the same place with the
      // same message therefore still count as equal, and the test has to check for errors on its
      // own.
      lines.push_back("error " + read.error());
      break;
    }
    // Definitions and checksums have no fields to list, but they must still be read so that the
    // decoder knows the layout of the data after them.
    if (object.kind != fit::FitObjectKind::data) continue;
    std::string raw = "raw";
    for (const fit::FitRawField& f : object.fields) raw += " " + std::to_string(f.number) + "=" + describe(f.value);
    for (const fit::FitRawDeveloperField& f : object.developer_fields) raw += " dev" + std::to_string(f.number) + "=" + describe(f.value);
    lines.push_back(raw);
    EXPECT_TRUE(decoder.decode(object, message).ok());
    lines.push_back(message.kind);
    for (const FitDecodedField& f : message.fields.span()) {
      lines.push_back(f.name + " " + std::to_string(f.number) + " " +
                      (f.developer_index ? std::to_string(*f.developer_index) : "-") + " " + f.units + " " +
                      describe(f.value));
    }
  }
  return lines;
}

// One local type redefined over and over, so that the slots of one message meet strings, arrays, named
// values and components where the message before had others: read into a reused object and message,
// every message decodes as into fresh ones.
TEST(FitDecoder, reused_messages_keep_nothing_of_the_message_before) {
  FitWriter w;
  w.define(0, 207, {{0, 1, 0x02}});
  w.message(0).u8(0);
  // The local type 0 is defined again with a different layout, here and at each step of the loop.
  // A decoder has to use the latest definition and drop the earlier one.
  w.define(0, 206, {{0, 1, 0x02}, {1, 1, 0x02}, {2, 1, 0x02}, {3, 16, 0x07}, {8, 8, 0x07}});
  w.message(0).u8(0).u8(4).u8(0x84).text("Wind angle", 16).text("deg", 8);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // file_id: named type, manufacturer, product (a subfield under some manufacturers), instant, string.
    w.define(0, 0, {{0, 1, 0x00}, {1, 2, 0x84}, {2, 2, 0x84}, {4, 4, 0x86}, {8, 20, 0x07}});
    w.message(0).u8(4).u16(i == 1 ? 1 : 255).u16(static_cast<std::uint16_t>(1000 + i)).u32(kT0 + i).text(i == 2 ? "" : "Long product name", 20);
    // record: timestamp, an array of two, compressed speed and distance (components, one accumulated),
    // an odd-sized field turned to bytes, and a developer field.
    w.define(0, 20, {{253, 4, 0x86}, {1, 8, 0x85}, {8, 3, 0x0D}, {2, 3, 0x84}}, {{4, 2, 0}});
    // 0x7FFFFFFF is the invalid mark of a signed 32-bit field. In the first round both items of
    // the array are invalid, and later only the second is, so the same slot goes from having no
    // valid item to having one.
    w.message(0).u32(kT0 + 10 + i).u32(i == 0 ? 0x7FFFFFFF : 5).u32(0x7FFFFFFF).u8(0x10).u8(static_cast<std::uint8_t>(0x20 * i)).u8(0x31);
    w.u8(1).u8(2).u8(3).u16(static_cast<std::uint16_t>(90 + i));
    // An unknown message, then an event whose data takes a subfield.
    w.define(0, 0xFF01, {{0, 18, 0x07}, {1, 4, 0x86}});
    w.message(0).text(i == 1 ? "x" : "manufacturer text", 18).u32(i);
    w.define(0, 21, {{253, 4, 0x86}, {0, 1, 0x00}, {1, 1, 0x00}, {3, 4, 0x86}});
    // The event number is 0 in the first round and 3 afterwards. The meaning of the data field
    // depends on it, so the field's name and form may change between messages that share a
    // definition.
    w.message(0).u32(kT0 + 20 + i).u8(i == 0 ? 0 : 3).u8(0).u32(0x00050006);
  }
  const auto bytes = w.file();
  // Two decoders are needed because a decoder carries definitions, developer fields and running
  // sums from message to message. A shared one would start the second run from the end of the
  // first.
  fit::FitDecoder reused_decoder, fresh_decoder;
  const auto reused = decoded_lines(reused_decoder, bytes, true);
  const auto fresh = decoded_lines(fresh_decoder, bytes, false);
  // The sizes must match before the lines are compared by index, or the loop would read past the
  // end of the shorter list.
  ASSERT_EQ(reused.size(), fresh.size());
  for (std::size_t i = 0; i < reused.size(); ++i) EXPECT_EQ(reused[i], fresh[i]) << i;
  const auto has = [&](std::string_view text) {
    return std::any_of(fresh.begin(), fresh.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  // These checks make sure that the equal lists contain the cases that matter and that the runs
  // did not agree merely by stopping at the same error.
  EXPECT_TRUE(has("\"Long product name\""));
  EXPECT_TRUE(has("Wind angle 4 0 deg"));
  EXPECT_TRUE(has("[\"array\","));
  EXPECT_FALSE(has("error"));
}

// A message may run to 255 fields of 255 bytes and as many developer fields beyond them: the last ones
// start past 64 KiB of the message.
TEST(FitDecoder, reads_fields_far_into_a_long_message) {
  std::vector<FitField> fields, developer;
  // 255 fields of 255 bytes make 65025 bytes. With the header byte, developer field i starts at
  // 65026 + 255 * i, so the third begins at 65536, exactly where a 16-bit offset would wrap to 0.
  for (int i = 0; i < 255; ++i) fields.push_back({static_cast<std::uint8_t>(i), 255, 0x0D});
  for (int i = 0; i < 4; ++i) developer.push_back({static_cast<std::uint8_t>(i), 255, 0});
  FitWriter w;
  w.define(0, 0xFF02, fields, developer);
  w.message(0);
  // Each field is filled with its own number, and the developer fields with 0xA0 to 0xA3. A field
  // read from a wrong offset would therefore show the value of another one.
  for (int i = 0; i < 255 * 255; ++i) w.u8(static_cast<std::uint8_t>(i / 255));
  for (int i = 0; i < 4 * 255; ++i) w.u8(static_cast<std::uint8_t>(0xA0 + i / 255));
  const auto bytes = w.file();
  fit::FitDecoder decoder;
  fit::FitObject object;
  std::size_t pos = 0;
  while (pos < bytes.size() && object.kind != fit::FitObjectKind::data) ASSERT_TRUE(decoder.next(bytes, pos, object).ok());
  // No message describes the four developer fields, yet the raw object has to hold them with all
  // their bytes. Descriptions matter for decoding and not for reading.
  ASSERT_EQ(object.fields.size(), 255u);
  ASSERT_EQ(object.developer_fields.size(), 4u);
  for (const std::size_t i : {std::size_t{1}, std::size_t{254}}) {
    ASSERT_EQ(object.fields[i].value.items.size(), 255u);
    EXPECT_EQ(object.fields[i].value.items.back().bits, i) << i;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(object.developer_fields[i].value.items.size(), 255u);
    EXPECT_EQ(object.developer_fields[i].value.items.front().bits, 0xA0 + i) << i;
    EXPECT_EQ(object.developer_fields[i].value.items.back().bits, 0xA0 + i) << i;
  }
}

// The saved log of the import entry, whose archive is stored straight from the reader, and the one
// written from the archive's text alone must be the same bytes with the same summary.
void expect_archive_stored_as_its_text_reads(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  // Two routes lead to a saved log: the import entry, and parse_fit followed by
  // finish_native_import_result. The helper demands the same bytes from both and then compares the
  // metadata and the summary.
  NativeImportSourceRequest request;
  request.providerId = "fit";
  request.fileName = name;
  request.bytes = bytes;
  auto stored = parse_native_import_source(std::move(request));
  auto record = parse_fit(bytes, name, std::nullopt);
  // Both routes must agree on whether the file imports at all. For a file that neither accepts
  // there is nothing more to compare, and the helper ends there without a failure.
  ASSERT_EQ(stored.ok(), record.ok()) << name;
  if (!record.ok()) return;
  auto from_text = finish_native_import_result("fit", std::move(*record), std::nullopt);
  ASSERT_TRUE(stored.ok() && from_text.ok()) << name;
  EXPECT_TRUE(stored->bytes == from_text->bytes) << name;
  // The reply's document is written from the saved log's binary form as it is sent, never held as
  // text, and reads as the same text as the document held whole.
  const json::Value* sent = stored->meta.find("extensions")->find("org.brightwake.fit.v1");
  ASSERT_NE(sent, nullptr) << name;
  // A text source on the value shows that the archive is still held in its binary form. The same
  // check comes again after the document has been written out, since writing must not replace that
  // form with a text kept in memory.
  EXPECT_NE(sent->text_source(), nullptr) << name;
  const std::string held = json::to_compact(from_text->meta);
  EXPECT_TRUE(json::to_compact(stored->meta) == held) << name;
  // Collects the pieces of a document written in parts, so that they can be compared with the text
  // made in one go. Joined in the order they arrive, the pieces must give the same characters.
  struct Gathered : json::TextSink {
    std::string text;
    void write(std::string_view piece) override { text += piece; }
  } pieces;
  std::string scratch;
  json::TextWriter writer(scratch, pieces);
  writer.value(stored->meta);
  writer.finish();
  EXPECT_TRUE(pieces.text == held) << name;
  EXPECT_NE(sent->text_source(), nullptr) << name;
  auto read_back = kf2_v4_bytes_summary(stored->bytes);
  ASSERT_TRUE(read_back.ok()) << name << ": " << read_back.error();
  const auto summary = kf2_meta_only_to_value(*read_back);
  ASSERT_TRUE(summary.ok()) << name;
  // The loop goes over the members of the summary read back from the bytes and looks for each in
  // the diagnostics. The diagnostics may hold more than that, such as counts that belong to the
  // import alone.
  for (const json::Member& m : summary->as_object()) {
    const json::Value* reported = stored->diagnostics.find(m.key);
    ASSERT_NE(reported, nullptr) << name << " " << m.key;
    EXPECT_EQ(*reported, m.value) << name << " " << m.key;
  }
}

TEST(FitImport, saved_log_stores_the_archive_as_its_text_reads) {
  // Strings with escapes and non-ASCII text, an array with an invalid element, negative and float
  // values, a developer field, instants and a second chained file.
  FitWriter rich;
  rich.define(0, 0, {{0, 1, 0x00}, {1, 2, 0x84}, {8, 24, 0x07}});
  // 0xFFFF is the invalid mark of a 16-bit unsigned field. The text has quotes, a line break and
  // letters of two bytes; it takes 18 bytes and is filled up to 24.
  rich.message(0).u8(4).u16(0xFFFF).text("Vent \"Ouest\"\n\xc3\xa9t\xc3\xa9", 24);
  rich.define(1, 207, {{0, 1, 0x02}});
  rich.message(1).u8(0);
  rich.define(2, 206, {{0, 1, 0x02}, {1, 1, 0x02}, {2, 1, 0x02}, {3, 16, 0x07}, {8, 8, 0x07}});
  // The units are written as two literals because a hex escape takes in all the hex digits that
  // follow it. The C right after \xb0 would otherwise become part of the escape.
  rich.message(2).u8(0).u8(6).u8(0x88).text("K\xc3\xbchl\ttemp", 16).text("\xc2\xb0" "C", 8);
  rich.define(3, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}, {13, 1, 0x01}, {3, 2, 0x02}}, {{6, 4, 0}});
  for (std::uint32_t i = 0; i < 3; ++i) {
    rich.message(3).u32(kT0 + i).u32(semicircles(45 + i * 1e-4)).u32(semicircles(-7.5));
    // The temperature goes -5, -4, -3 in one signed byte. The two bytes after it form an array
    // whose second item, 0xFF, is invalid.
    rich.u8(static_cast<std::uint8_t>(-5 + static_cast<int>(i))).u8(120).u8(0xFF);
    // The developer field is -0.0 in the first round, a NaN in the second and -2.5 in the third,
    // so the sign of zero and the bits of a NaN both have to pass through the archive.
    rich.u32(std::bit_cast<std::uint32_t>(i == 1 ? std::nanf("") : -1.25f * static_cast<float>(i)));
  }
  auto chained = rich.file();
  const auto second = activity({{kT0 + 20, 45.002, 7.0, 1000}}).file();
  chained.insert(chained.end(), second.begin(), second.end());
  // The written files are checked before the sample folder is looked for, so they count even where
  // the test data is absent and the rest is skipped.
  expect_archive_stored_as_its_text_reads(rich.file(), "rich.fit");
  expect_archive_stored_as_its_text_reads(chained, "chained.fit");
  expect_archive_stored_as_its_text_reads(activity({{kT0, 45.0, 7.0, 5144}, {kT0 + 2, 0, 0, 5144}}).file(), "a.fit");

  const std::filesystem::path dir = test::testdata_dir() / "fit";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".fit") continue;
    expect_archive_stored_as_its_text_reads(test::read_file(entry.path()), entry.path().filename().string());
  }
}

TEST(FitImport, archive_written_in_pieces_reads_as_one_document) {
  // One record, a few thousand (one run of entries, runs of messages) and enough samples for several
  // runs of entries: every message and sample once, in order, whatever the runs.
  for (const std::size_t records : {std::size_t{1}, std::size_t{3000}, std::size_t{8000}}) {
    std::vector<std::array<double, 4>> rows;
    for (std::size_t i = 0; i < records; ++i) {
      // The position moves and the speed repeats after 300 records, so the fields have both
      // changing and recurring values. Times go up by one second, which makes row i belong to
      // message i + 1.
      rows.push_back({static_cast<double>(kT0 + i), 45.0 + 1e-5 * static_cast<double>(i), 7.0,
                      static_cast<double>(5000 + i % 300)});
    }
    const auto bytes = activity(rows).file();
    auto r = parse_fit(bytes, "long.fit", std::nullopt);
    ASSERT_TRUE(r.ok()) << records << ": " << r.error();
    const json::Value& archive = archive_of(*r);
    ASSERT_TRUE(archive.is_object()) << records;
    EXPECT_EQ(archive.find("projection")->as_string(),
              "Numeric sample leaves use Float32; exact typed source values remain in this archive.");
    const auto& messages = archive.find("messages")->as_array();
    ASSERT_EQ(messages.size(), records + 1) << records;
    for (std::size_t i = 0; i < records; ++i) {
      ASSERT_EQ(messages[i + 1].find("rowIndex")->as_unsigned(), i) << records;
    }
    const auto& fields = archive.find("fields")->as_array();
    ASSERT_FALSE(fields.empty());
    std::string previous_identity;
    for (const auto& field : fields) {
      const std::string& identity = field.find("identity")->as_string();
      EXPECT_LT(previous_identity, identity) << records;
      previous_identity = identity;
      const auto& entries = field.find("entries")->as_array();
      // Fields of message 20, the records, have a sample from each record, as the writer puts a
      // valid value into all of them. The rest come from the single file_id message and have one
      // sample.
      const std::size_t expected = identity.find(":20:") != std::string::npos ? records : 1;
      ASSERT_EQ(entries.size(), expected) << records << " " << identity;
      for (std::size_t i = 1; i < entries.size(); ++i) {
        // Message indexes must rise strictly within a field. A sample written twice at the border
        // of two runs would show here, while a missing one shows in the count above.
        EXPECT_LT(entries[i - 1].as_array()[0].as_unsigned(), entries[i].as_array()[0].as_unsigned()) << identity;
      }
    }
    expect_archive_stored_as_its_text_reads(bytes, "long.fit");
  }
}

// --- stretches read side by side ---

// The saved log (or the message) of the file read in `stretches` stretches, side by side.
std::string import_in_stretches(const std::vector<std::uint8_t>& bytes, std::size_t stretches) {
  // Success gives the raw bytes of the log and failure a text that begins with error. One
  // comparison of strings can then check both the outcome and the contents, whatever the number of
  // stretches.
  test::ThreadPerPart threads;
  auto r = import_fit_in_stretches(bytes, "s.fit", std::nullopt, std::nullopt, stretches, threads);
  if (!r.ok()) return "error: " + r.error();
  return std::string(r->bytes.begin(), r->bytes.end());
}

// Every state a stretch must start from: cycles (their running total wraps), compressed timestamps, a field
// description and a redefinition part way, a timer event, times going back, and a second file chained
// after. `tail` is written after the records of the first file.
std::vector<std::uint8_t> stretchy_activity(const std::function<void(FitWriter&)>& tail = {}) {
  FitWriter w;
  w.define(0, 0, {{0, 1, 0x00}});
  w.message(0).u8(4);
  w.define(1, 207, {{0, 1, 0x02}});
  w.message(1).u8(0);
  w.define(2, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}, {18, 1, 0x02}});
  // Local type 3 has no timestamp field and serves the records with a compressed header, which can
  // name no local type above 3. Type 2 is the same record with its time written out.
  w.define(3, 20, {{0, 4, 0x85}, {1, 4, 0x85}, {18, 1, 0x02}});
  w.define(4, 21, {{253, 4, 0x86}, {0, 1, 0x00}, {1, 1, 0x00}});
  // A one-byte counter that wraps at 256. The total grows by the difference modulo 256, so the
  // step from 250 to 20 adds 26. A stretch that starts in the middle needs both the last counter
  // and the total reached so far.
  const std::uint8_t cycles[] = {100, 250, 20, 200, 10, 30, 254, 5, 140, 20, 250, 90, 240, 7};
  for (std::uint32_t i = 0; i < std::size(cycles); ++i) {
    const std::uint32_t t = kT0 + 3 * i - (i == 9 ? 20 : 0);  // the ninth record goes back in time
    if (i % 4 == 3) {
      // Only the low five bits of the time are written, and the reader completes them from the
      // time before. At i = 11 the time is kT0 + 33, so the offset is 1 after a record at 30;
      // being smaller, it has to be read as one round of 32 seconds later.
      w.message(static_cast<std::uint8_t>(0x80 | (3 << 5) | (t & 0x1F)));
      w.u32(semicircles(45 + i * 1e-4)).u32(semicircles(7)).u8(cycles[i]);
    } else {
      w.message(2).u32(t).u32(semicircles(45 + i * 1e-4)).u32(semicircles(7)).u8(cycles[i]);
    }
    if (i == 4) w.message(4).u32(t).u8(0).u8(0);  // timer start
    if (i == 6) {
      w.define(5, 206, {{0, 1, 0x02}, {1, 1, 0x02}, {2, 1, 0x02}, {3, 16, 0x07}, {8, 8, 0x07}});
      w.message(5).u8(0).u8(5).u8(0x89).text("True COG", 16).text("degrees", 8);
      // Local type 2 is defined again with an extra developer field of 8 bytes. Records of this
      // type are longer from here on, and a stretch that starts after this point must know the new
      // layout to find the next object.
      w.define(2, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}, {18, 1, 0x02}}, {{5, 8, 0}});
    }
    // Completes the record begun above with its developer value and so must directly follow it.
    // The records with i = 7 and i = 11 use local type 3, whose layout did not change, and get
    // nothing. The two blocks before this one run only at i = 4 and i = 6 and cannot come in
    // between.
    if (i >= 7 && i % 4 != 3) w.f64(10.0 * i);
  }
  // The tail goes in before the file is closed, so it is covered by the sizes and checksums. An
  // error written there lies behind all the good records of the first file but before the second
  // file.
  if (tail) tail(w);
  auto bytes = w.file();
  const auto second = activity({{kT0 + 50, 45.01, 7.0, 1000}, {kT0 + 40, 45.02, 7.0, 1000}}).file();
  bytes.insert(bytes.end(), second.begin(), second.end());
  return bytes;
}

TEST(FitImport, stretches_read_side_by_side_import_as_one) {
  // Each a file whose objects the stretches cut in every place as their number grows, past the objects'
  // count (stretches with nothing to read).
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;  // the message the file fails with, if any
  };
  std::vector<Case> cases = {
      {"every state", stretchy_activity(), ""},
      {"competing course late",
       stretchy_activity([](FitWriter& w) {
         // Describes a second developer field with the name True COG, and the record after it
         // carries both. Only the two together are an error, so a stretch that holds this record
         // must compare its course fields as a single reader would.
         w.message(5).u8(0).u8(6).u8(0x89).text("True COG", 16).text("degrees", 8);
         w.define(6, 20, {{253, 4, 0x86}}, {{5, 8, 0}, {6, 8, 0}});
         w.message(6).u32(kT0 + 60).f64(1).f64(2);
       }),
       "FIT contains competing source COG fields."},
      {"undefined type late", stretchy_activity([](FitWriter& w) { w.message(9).u8(1); }),
       "FIT decode failed for s.fit: data message refers to local message type 9 without a definition"},
      {"two records", activity({{kT0, 45.0, 7.0, 1000}, {kT0 + 1, 45.001, 7.0, 1000}}).file(), ""},
  };
  auto bad_second = stretchy_activity();
  // Counted from the end, the file has two checksum bytes, one of heart rate, two of speed and two
  // of altitude. The byte changed is the upper one of the altitude, so the structure stays whole
  // and only the checksum can tell.
  bad_second[bad_second.size() - 6] ^= 0x01;
  cases.push_back({"second file CRC", bad_second, "FIT decode failed for s.fit: file CRC mismatch"});
  for (const Case& c : cases) {
    // The import in one stretch is the reference. It is first checked against the expected
    // outcome, since otherwise all numbers of stretches could agree on a wrong result.
    const std::string whole = import_in_stretches(c.bytes, 1);
    if (c.error.empty()) {
      ASSERT_FALSE(whole.starts_with("error: ")) << c.name << ": " << whole;
    } else {
      ASSERT_EQ(whole, "error: " + c.error) << c.name;
    }
    for (std::size_t stretches = 2; stretches <= 40; ++stretches) {
      EXPECT_TRUE(import_in_stretches(c.bytes, stretches) == whole) << c.name << " in " << stretches;
    }
  }
  // What the cuts must carry over: running totals, segments and rows.
  test::ThreadPerPart threads;
  auto r = parse_fit_in_stretches(stretchy_activity(), "s.fit", std::nullopt, 7, threads);
  ASSERT_TRUE(r.ok()) << r.error();
  // 14 records from the first file and 2 from the second. The timer event makes no row.
  EXPECT_EQ(r->rowCount, 16u);
  float most_cycles = 0;  // the running total at the last record: 100 + 150 + 26 + 180 + ... (mod 256 steps)
  for (float total : value_column(*r, "total_cycles")) {
    // Rows of the second file have no cycles and are NaN in this column. The largest total is
    // taken and not the last one, because the rows are in order of time and not in the order of
    // the file.
    if (std::isfinite(total)) most_cycles = std::max(most_cycles, total);
  }
  EXPECT_EQ(most_cycles, 1543.0f);
  const json::Value archive = archive_of(*r);
  const auto& messages = archive.find("messages")->as_array();
  std::vector<std::uint64_t> segments;
  for (const json::Value& m : messages) segments.push_back(m.find("segment")->as_unsigned());
  EXPECT_EQ(segments.front(), 0u);
  EXPECT_EQ(segments.back(), 4u);  // the timer, the time going back, the second file, its time going back
}

// A decoder that skims every object (carrying the running sums) keeps the state of one that reads and
// decodes every object: after each object the same sums, and a copy of it reads and decodes the next
// object alike (every object of a small file, some of a large one's).
void expect_skims_as_it_decodes(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  // The full decoder reads and decodes as an importer would, while the other only skims. A third
  // one, copied from the skimming decoder, shows that its state is enough to take up decoding at
  // any object.
  fit::FitDecoder full, skimming;
  fit::FitObject full_object, skimmed_object, copy_object;
  fit::FitDecodedMessage full_message, copy_message;
  std::size_t full_pos = 0, skim_pos = 0;
  // Copying a decoder for each object would be slow on large files. Up to 50000 bytes the step is
  // 1 and each object gets a copy; with 500000 bytes it is 11.
  const std::size_t copy_every = 1 + bytes.size() / 50000;
  for (std::size_t object = 0; full_pos < bytes.size(); ++object) {
    const bool copied = object % copy_every == 0;
    fit::FitDecoder copy;
    std::size_t copy_pos = skim_pos;
    // The copy is made before the skimming decoder passes the object. It must then read and decode
    // that object itself, starting from a state gained by skimming alone.
    if (copied) copy = skimming;
    const Status read = full.next(bytes, full_pos, full_object);
    if (copied) {
      ASSERT_EQ(copy.next(bytes, copy_pos, copy_object).ok(), read.ok()) << name << " at " << skim_pos;
    }
    if (!read.ok()) {
      // A skim fails only where a read does (it leaves the file CRC to the reader).
      if (read.error() != "file CRC mismatch") {
        EXPECT_FALSE(skimming.skim(bytes, skim_pos, skimmed_object).ok()) << name;
      }
      break;
    }
    ASSERT_TRUE(skimming.skim(bytes, skim_pos, skimmed_object).ok()) << name << " at " << full_pos;
    ASSERT_EQ(skim_pos, full_pos) << name;
    ASSERT_EQ(skimmed_object.kind, full_object.kind) << name << " at " << skim_pos;
    EXPECT_EQ(skimmed_object.global, full_object.global) << name << " at " << skim_pos;
    EXPECT_EQ(skimmed_object.local, full_object.local) << name << " at " << skim_pos;
    // The bytes of an object are views into the input, so equal pointers and sizes prove that both
    // decoders found the same place and not just equal contents.
    EXPECT_EQ(skimmed_object.bytes.data(), full_object.bytes.data()) << name << " at " << skim_pos;
    EXPECT_EQ(skimmed_object.bytes.size(), full_object.bytes.size()) << name << " at " << skim_pos;
    EXPECT_EQ(skimmed_object.header_timestamp, full_object.header_timestamp) << name << " at " << skim_pos;
    if (full_object.kind == fit::FitObjectKind::crc) {
      // After a checksum a new file may begin, whose definitions and sums must not continue those
      // of the file before. Both decoders are reset at the same point; the copy needs none, as it
      // is made anew from the skimming one.
      full.reset();
      skimming.reset();
    }
    if (full_object.kind != fit::FitObjectKind::data) continue;
    ASSERT_TRUE(full.decode(full_object, full_message).ok());
    if (copied) {
      ASSERT_TRUE(copy.decode(copy_object, copy_message).ok());
      ASSERT_EQ(copy_message.fields.size(), full_message.fields.size()) << name << " at " << skim_pos;
      for (std::size_t i = 0; i < full_message.fields.size(); ++i) {
        EXPECT_EQ(copy_message.fields[i].name, full_message.fields[i].name) << name << " at " << skim_pos;
        EXPECT_EQ(describe(copy_message.fields[i].value), describe(full_message.fields[i].value))
            << name << " at " << skim_pos << ": " << full_message.fields[i].name;
      }
    }
    // Decoding moves the running sums of the full decoder forward, and this call does the same for
    // the skimming one. It has to run for each data object in order, because a sum depends on all
    // the values before it.
    skimming.carry_sums(skimmed_object);
    ASSERT_EQ(skimming.running_sums(), full.running_sums()) << name << " at " << skim_pos;
  }
}

TEST(FitDecoder, skimming_keeps_the_state_of_decoding) {
  // Running sums of every kind: a field that accumulates and restarts the sum of its components,
  // accumulating components of a byte field (speed and distance, cycles), and a second file after.
  FitWriter w;
  w.define(0, 0, {{0, 1, 0x00}});
  w.message(0).u8(4);
  w.define(1, 20, {{253, 4, 0x86}, {8, 3, 0x0D}, {18, 1, 0x02}, {28, 2, 0x84}});
  w.define(2, 20, {{253, 4, 0x86}, {5, 4, 0x86}, {8, 3, 0x0D}});
  for (std::uint32_t i = 0; i < 12; ++i) {
    // Steps of 97 in one byte wrap at uneven places: 0, 97, 194, then 291 - 256 = 35. The
    // accumulated 16-bit field rises by 20000 and wraps as well, for the first time at i = 4,
    // where 80000 leaves 14464.
    const auto step = static_cast<std::uint8_t>(i * 97);
    // This record alone gives the distance directly, as field 5, ahead of the byte field whose
    // component adds to the same distance. The sum has to go on from the given value.
    if (i == 6) {
      w.message(2).u32(kT0 + i).u32(1000).u8(0x10).u8(static_cast<std::uint8_t>(0x20 + step)).u8(step);
    } else {
      w.message(1).u32(kT0 + i).u8(0x10).u8(static_cast<std::uint8_t>(step & 0xF0)).u8(step).u8(step).u16(static_cast<std::uint16_t>(i * 20000));
    }
  }
  auto bytes = w.file();
  const auto second = stretchy_activity();
  bytes.insert(bytes.end(), second.begin(), second.end());
  expect_skims_as_it_decodes(bytes, "written");
  fit::FitDecoder summed;
  fit::FitObject object;
  // The loop stops at the first checksum, before any reset, so the sums counted below belong to
  // the first file alone.
  for (std::size_t pos = 0; pos < bytes.size() && object.kind != fit::FitObjectKind::crc;) {
    ASSERT_TRUE(summed.skim(bytes, pos, object).ok());
    if (object.kind == fit::FitObjectKind::data) summed.carry_sums(object);
  }
  EXPECT_EQ(summed.running_sums().size(), 3u);  // distance, total cycles, accumulated power
  auto bad_crc = stretchy_activity();
  bad_crc[bad_crc.size() - 6] ^= 0x01;
  expect_skims_as_it_decodes(bad_crc, "second file CRC");
  expect_skims_as_it_decodes(stretchy_activity([](FitWriter& t) { t.message(9).u8(1); }), "undefined type");

  const std::filesystem::path dir = test::testdata_dir() / "fit";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".fit") continue;
    expect_skims_as_it_decodes(test::read_file(entry.path()), entry.path().filename().string());
  }
}

TEST(FitImport, sample_files_read_in_stretches_import_as_one) {
  const std::filesystem::path dir = test::testdata_dir() / "fit";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".fit") continue;
    const auto bytes = test::read_file(entry.path());
    // There is no expected text for these files, and a file that cannot be imported is welcome
    // too: its error must then be the same for any number of stretches.
    const std::string whole = import_in_stretches(bytes, 1);
    for (std::size_t stretches : {2, 3, 8}) {
      EXPECT_TRUE(import_in_stretches(bytes, stretches) == whole) << entry.path().filename() << " in " << stretches;
    }
  }
}

// --- the sample files ---

// "Sun Sep 25 06:00:22 PDT 2011" to Unix milliseconds.
std::optional<double> parse_local_stamp(const std::string& text) {
  std::istringstream in(text);
  std::string weekday, month, clock, zone;
  int day = 0, year = 0;
  if (!(in >> weekday >> month >> day >> clock >> zone >> year)) return std::nullopt;
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The search ends at 12 for a month it does not know. The value counts from 0, which is why the
  // lines below add 1 to it.
  int m = 0;
  while (m < 12 && month != kMonths[m]) ++m;
  const int hh = std::stoi(clock.substr(0, 2)), mm = std::stoi(clock.substr(3, 2)), ss = std::stoi(clock.substr(6, 2));
  // Only the two zones that occur in the tables are known, and any other is taken as UTC. The
  // offset is subtracted at the end, so -7 adds seven hours.
  const int offset_h = zone == "PDT" ? -7 : zone == "PST" ? -8 : 0;
  // Days from civil (proleptic Gregorian).
  int y = year - (m + 1 <= 2);
  const int era = y / 400;
  const int yoe = y - era * 400;
  // Counts months from March as 0, which puts the leap day at the end of the counted year. January
  // and February belong to the year before, as the adjustment of y shows.
  const int mp = (m + 1 + 9) % 12;
  // For the stamp above, mp is 6 and the day of the year (153 * 6 + 2) / 5 + 25 - 1 = 208. With y
  // = 2011 the era is 5 and yoe is 11, so doe is 4015 + 2 + 208 = 4225 and days is 15242. Together
  // with the clock and seven hours this gives 1316955622000.
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = era * 146097L + doe - 719468;
  return (static_cast<double>(days) * 86400 + hh * 3600 + mm * 60 + ss - offset_h * 3600) * 1000.0;
}

// Splits at commas and knows no quoted cells, which is enough for the tables used here. The header
// line stays in as row 0, an empty last cell is dropped, and a file that cannot be opened gives no
// rows.
std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

TEST(FitImport, sample_activities_match_their_record_tables) {
  const std::filesystem::path dir = test::testdata_dir() / "fit";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  int compared = 0;
  for (const char* name : {"garmin-edge-500-activity", "garmin-edge-820-bike", "garmin-fenix-5-run", "garmin-fenix-5-walk"}) {
    auto r = parse_fit(test::read_file(dir / (std::string(name) + ".fit")), name, std::nullopt);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    const auto table = read_csv(dir / (std::string(name) + "-records.csv"));
    const auto ts = f64_column(r->coreColumns.ts);
    const auto lat = f64_column(r->coreColumns.lat);
    const auto lon = f64_column(r->coreColumns.lon);
    const auto speed = value_column(*r, "fit_record_6_speed_6d2f73");
    const auto enhanced = value_column(*r, "fit_record_73_enhanced_speed_6d2f73");
    // The table has one header line more than the import has rows, so line i of the table belongs
    // to row i - 1 throughout the loop.
    ASSERT_EQ(ts.size(), table.size() - 1) << name;
    for (std::size_t i = 1; i < table.size(); ++i) {
      const auto& row = table[i];
      ASSERT_GE(row.size(), 7u);
      EXPECT_EQ(ts[i - 1], *parse_local_stamp(row[0])) << name << " row " << i;
      const double want_lat = std::stod(row[5]) * 180.0 / 2147483648.0;
      const double want_lon = std::stod(row[6]) * 180.0 / 2147483648.0;
      // A record without a position is NaN in the import, and its table line must then repeat the
      // cells of the line before. The coordinates are not compared for such a row, but it still
      // counts as compared.
      if (std::isnan(lat[i - 1])) {
        // The table carries the last position over records that have none.
        EXPECT_EQ(row[5], table[i - 1][5]) << name << " row " << i;
        EXPECT_EQ(row[6], table[i - 1][6]) << name << " row " << i;
        ++compared;
        continue;
      }
      EXPECT_NEAR(lat[i - 1], want_lat, 1e-9) << name << " row " << i;
      EXPECT_NEAR(lon[i - 1], want_lon, 1e-9) << name << " row " << i;
      // Devices write the speed as the plain field or the enhanced one. The plain column is used
      // when the import has it and the row has a number there; otherwise the enhanced column has
      // to have one.
      const float got_speed = !speed.empty() && std::isfinite(speed[i - 1]) ? speed[i - 1] : enhanced[i - 1];
      EXPECT_NEAR(got_speed, std::stod(row[3]), 1e-3) << name << " row " << i;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);

  // Relative (device) times, speeds and distances from the compressed speed/distance field.
  auto r = parse_fit(test::read_file(dir / "compressed-speed-distance.fit"), "c.fit", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto table = read_csv(dir / "compressed-speed-distance-records.csv");
  const auto ts = f64_column(r->coreColumns.ts);
  const auto speed = value_column(*r, "fit_record_6_speed_6d2f73");
  const auto distance = value_column(*r, "fit_record_5_distance_6d");
  // The table starts at the second record; match rows by their device time.
  ASSERT_GE(ts.size(), table.size() - 1);
  // The import may have rows at the start that the table lacks. Lining both up at their ends gives
  // the number to skip, and the check just before keeps this subtraction from wrapping below zero.
  const std::size_t skip = ts.size() - (table.size() - 1);
  for (std::size_t i = 1; i < table.size(); ++i) {
    const std::size_t row = i - 1 + skip;
    // Turns the time back into seconds of the device clock, which is how this table gives it.
    EXPECT_EQ(ts[row] / 1000.0 - kFitEpoch, std::stod(table[i][0])) << i;
    EXPECT_NEAR(speed[row], std::stod(table[i][2]), 1e-3) << i;
    EXPECT_NEAR(distance[row], std::stod(table[i][3]), 1e-3) << i;
  }
}

// The FIT files of the folder, whatever the case of their extension.
std::vector<std::filesystem::path> sample_fit_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    // std::tolower is undefined for a negative char, so the character goes through unsigned char
    // first.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".fit") files.push_back(entry.path());
  }
  return files;
}

// The first 16 hex digits of the BLAKE3 digest of `text`.
std::string short_digest(std::string_view text) {
  return hex_lower(blake3_256(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))).substr(0, 16);
}

// Every column of the import (core columns, then each value column's key and bytes, in order), the
// metadata beside the archive, and the archive in its full form, each as a digest.
struct FitImportDigests {
  // Three separate digests, so that a failure shows whether the columns, the metadata or the
  // archive changed.
  std::string columns, meta, archive;
  bool operator==(const FitImportDigests&) const = default;
};

FitImportDigests import_digests(const CanonicalImportRecord& r) {
  // The number of rows goes first, and each value column's key stands between line breaks before
  // its bytes. A renamed key or a changed order of columns therefore changes the digest, even when
  // the values are the same.
  std::string columns = std::to_string(r.rowCount);
  for (const Bytes* core : {&r.coreColumns.ts, &r.coreColumns.lat, &r.coreColumns.lon}) {
    columns.append(core->begin(), core->end());
  }
  for (const Kf2ValueColumnBytes& column : r.valueColumns) {
    columns += '\n' + column.key + '\n';
    columns.append(column.bytes.begin(), column.bytes.end());
  }
  // Works on a copy, because the archive is removed from the extensions below and the record
  // itself must keep it. Without the removal, a change in the archive would alter the metadata
  // digest too.
  json::Value meta = r.meta;
  json::Object& extensions = meta.as_object().find("extensions")->as_object();
  const std::string archive = json::to_compact(archive_of(r));
  extensions.erase("org.brightwake.fit.v1");
  return {short_digest(columns), short_digest(json::to_compact(meta)), short_digest(archive)};
}

TEST(FitImport, sample_files_import_and_save_the_same_columns_metadata_and_archive) {
  // Taken from the import before the archive was stored compactly; every FIT sample that imports.
  const std::map<std::string, FitImportDigests> expected = {
      {"2013-02-06-12-11-14.fit", {"cc2d99210a788455", "bd4a767bb0af04ba", "beea4e9aaf526f39"}},
      {"2015-10-13-08-43-15.fit", {"2cdf55ed4e3209e6", "5de7290453dd9b66", "517c9162bf70b83a"}},
      {"20170518-191602-1740899583.fit", {"476e5f78e4f90586", "3279ea1bedc8b2b8", "265e5d746a772ef0"}},
      {"2019-02-17-062644-ELEMNT-297E-195-0.fit", {"ff4b9bd46c7cb686", "235e08c8da116c54", "d28c500dcdf0183a"}},
      {"Activity.fit", {"98b7b22e69384316", "73e0413df9ee793c", "16f57fe0af455616"}},
      {"Edge810-Vector-2013-08-16-15-35-10.fit", {"682f0cfc4c70318d", "15946c9fbd859b6e", "5381446a511dc68a"}},
      {"activity-settings.fit", {"98b7b22e69384316", "ef5a45c7f549c1e0", "260fb5a4242ceb4c"}},
      {"activity-small-fenix2-run.fit", {"3ed8f666e3f85141", "40cfe26a3438156c", "31f3595c0233d018"}},
      {"antfs-dump.63.fit", {"2e31cdfe83129e65", "e866beb75a9dc525", "2462ebb2be161d47"}},
      {"compressed-speed-distance.fit", {"46b5ff2d84440649", "dcaadf81e67c10d5", "004e8b4043ba7925"}},
      {"coros-pace-2-cycling-misaligned-fields.fit", {"d54b4fa09111a454", "e926fb284b4d7813", "c41965ca2f0ffef4"}},
      {"developer-types-sample.fit", {"5839718735d2d42c", "e8e1f1fe6ffb74f6", "716f81ca35071010"}},
      {"elemnt-bolt-no-application-id-inside-developer-data-id.fit", {"39437c17dbaee2ab", "3e78ccaf95b5fe42", "bd79895f1be8459b"}},
      {"event_timestamp.fit", {"2f52041ca521e438", "76330f7bd9c02c73", "e3125f4441660026"}},
      {"garmin-edge-500-activity.fit", {"75531afd2d09bf75", "5e87b2bf3c1d1159", "198e4916ab509d19"}},
      {"garmin-edge-820-bike.fit", {"85fab7692307a517", "26426a5870809ac1", "1fde9a875d5d3496"}},
      {"garmin-fenix-5-run.fit", {"f371155a7ae03558", "8ce3c744dcb9f4f4", "59843f54440e74c2"}},
      {"garmin-fenix-5-walk.fit", {"9a0cc516a35696f7", "751a24daa2a339cf", "c494d9bd9fee4255"}},
      {"null_compressed_speed_dist.fit", {"712d7127e54a5c96", "62df6311fffae515", "49f2706331a39a94"}},
      {"sample-activity-indoor-trainer.fit", {"076e58d774ace32c", "510e894b93087df0", "d70799b81418a34f"}},
      {"sample-activity.fit", {"0fd36f460c3ff293", "02f26479560e80db", "0a2ce4276a9c1172"}},
      {"sample_mulitple_header.fit", {"e58d73c157fa64f4", "def553b6de47dc65", "a9e4c78b83d85d3d"}},
  };
  const std::filesystem::path dir = test::testdata_dir() / "fit";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  std::size_t compared = 0;
  for (const std::filesystem::path& path : sample_fit_files(dir)) {
    const std::string name = path.filename().string();
    auto r = parse_fit(test::read_file(path), name, std::nullopt);
    // The folder may hold files that are not in the table, so the search can end without a match.
    // Such a file has to fail to import; one that imports without an entry is reported as a
    // difference.
    const auto want = expected.find(name);
    if (!r.ok()) {
      EXPECT_EQ(want, expected.end()) << name << " no longer imports: " << r.error();
      continue;
    }
    const FitImportDigests got = import_digests(*r);
    // On a difference the message is a complete line in the form of the table above, so the
    // digests obtained can be read off directly.
    EXPECT_TRUE(want != expected.end() && want->second == got)
        << "{\"" << name << "\", {\"" << got.columns << "\", \"" << got.meta << "\", \"" << got.archive << "\"}},";
    ++compared;

    // The saved log holds the same: each column, dense or kept as its changes, reads back as the
    // import's values (NaN where a row lacks the key), and its archive as the import's.
    auto saved = import_fit(test::read_file(path), name, std::nullopt, std::nullopt);
    ASSERT_TRUE(saved.ok()) << name << ": " << saved.error();
    auto read = decode_kf2_columnar(saved->bytes, std::nullopt);
    ASSERT_TRUE(read.ok()) << name << ": " << read.error();
    // A value column is saved either dense or as a series of changes, so the two lists together
    // must have as many columns as the import.
    ASSERT_EQ(read->valueColumns.size() + read->changeSeries.size(), r->valueColumns.size()) << name;
    for (const Kf2ValueColumnBytes& column : r->valueColumns) {
      // The saved log keeps its keys normalised.
      const std::string key = normalize_kf2_column_key(column.key);
      const auto dense = std::find_if(read->valueColumns.begin(), read->valueColumns.end(),
                                      [&](const auto& c) { return c.key == key; });
      const auto changes = std::find_if(read->changeSeries.begin(), read->changeSeries.end(),
                                        [&](const auto& c) { return c.key == key; });
      if (dense != read->valueColumns.end()) {
        EXPECT_TRUE(dense->bytes == column.bytes) << name << " " << column.key;
        continue;
      }
      ASSERT_NE(changes, read->changeSeries.end()) << name << " " << column.key;
      // A series of changes keeps row indexes and values only where something changes. It is
      // expanded over all rows before the comparison, which is made on bytes because NaN values
      // would not be equal as floats.
      auto expanded = expand_dense_adaptive_source(changes->idxBytes, changes->valBytes, r->rowCount);
      ASSERT_TRUE(expanded.ok()) << name << " " << column.key;
      EXPECT_TRUE(*expanded == column.bytes) << name << " " << column.key;
    }
    // archive_of takes an import record, so the metadata read back is put into an otherwise empty
    // one. The archive from the saved log must then give the digest found for the import.
    CanonicalImportRecord reread;
    reread.meta = std::move(read->meta);
    EXPECT_EQ(short_digest(json::to_compact(archive_of(reread))), got.archive) << name;
  }
  // Catches a file that is listed in the table but absent from the folder, which the loop would
  // otherwise pass over without notice.
  EXPECT_EQ(compared, expected.size());
}

TEST(FitImport, every_sample_file_imports_or_fails_plainly) {
  const std::filesystem::path dir = test::testdata_dir() / "fit";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  for (const std::filesystem::path& path : sample_fit_files(dir)) {
    const std::string name = path.filename().string();
    auto r = parse_fit(test::read_file(path), name, std::nullopt);
    if (r.ok()) {
      EXPECT_GT(r->rowCount, 0u) << name;
      continue;
    }
    // A file may fail, but only with one of two messages: a decoding error that names the file, or
    // the one for a file without timed records. Anything else would be an error that came through
    // without being put into words for the user.
    const bool plain = r.error().starts_with("FIT decode failed for " + name + ": ") ||
                       r.error() == "FIT contains no records with absolute timestamps; no timed activity log can be represented.";
    EXPECT_TRUE(plain) << name << ": " << r.error();
    // Failures that are accepted are still printed, so that the test's output shows which samples
    // do not import and why.
    std::printf("%s: %s\n", name.c_str(), r.error().c_str());
  }
}

}  // namespace
}  // namespace bw::core

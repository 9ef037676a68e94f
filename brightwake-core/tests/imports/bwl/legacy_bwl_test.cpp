// Legacy BWL import: form detection, the cache form, the binary layout and a written log read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/imports/bwl/legacy_bwl.h"
#include "brightwake/core/imports/bwl/legacy_bwl_binary.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/json/reader.h"
#include "imports/import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;
using test::f64_column;
using test::value_column;
using Bytes8 = std::vector<std::uint8_t>;

// Feeds hand-built byte buffers to the legacy BWL importer and checks the rows, metadata and
// diagnostics that come out. Two helpers write big-endian integers and text, and a builder joins
// them into a whole binary file; the cache form is given as JSON text after its marker line.
// Header parsing, cache row cleaning and the precision factor are also called directly. The round
// trip ties these together: it writes known samples, imports them through the general entry point
// and the direct parser, and compares every value.
void put_be(Bytes8& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_text(Bytes8& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// One record of the binary form: an 8-byte time in milliseconds and four 4-byte integers, 24 bytes
// in all. Both angles and speeds are scaled integers, so 45 degrees of latitude is 450000000 and 5
// knots is 50000.
struct Sample {
  std::int64_t ts;
  std::int32_t lat;  // 1e-7 degree
  std::int32_t lon;
  std::int32_t sog;  // 1e-4 knot, 0x7FFFFFFF absent
  std::int32_t cog;
};

// The largest int32 marks a missing value in any of the 4-byte columns, latitude included.
constexpr std::int32_t kAbsent = 0x7FFFFFFF;

// The binary form as the old program wrote it: magic, version, preview, header, columns, records.
Bytes8 binary_bwl(std::uint32_t version, std::string_view header, std::string_view columns,
                  const std::vector<Sample>& samples, std::int32_t preview = 1) {
  Bytes8 out;
  put_text(out, "BWL");
  out.push_back(0);
  put_be(out, version, 4);
  put_be(out, static_cast<std::uint32_t>(preview), 4);
  // Preview entries are 8 bytes each and are skipped on import, so a recognisable filler is
  // enough.
  for (std::int32_t i = 0; i < preview; ++i) put_be(out, 0x0102030405060708ull, 8);
  put_text(out, header);
  // The empty line ends the header; the next line holds the column names, and the records start
  // right after its newline.
  put_text(out, "\n\n");
  put_text(out, columns);
  put_text(out, "\n");
  for (const Sample& s : samples) {
    // Going through the unsigned type keeps the two's complement bits, so negative longitudes
    // shift out byte by byte as stored.
    put_be(out, static_cast<std::uint64_t>(s.ts), 8);
    put_be(out, static_cast<std::uint32_t>(s.lat), 4);
    put_be(out, static_cast<std::uint32_t>(s.lon), 4);
    put_be(out, static_cast<std::uint32_t>(s.sog), 4);
    put_be(out, static_cast<std::uint32_t>(s.cog), 4);
  }
  return out;
}

TEST(LegacyBwl, detects_the_form_or_refuses) {
  // Without the BWL magic, the first four bytes are read as the preview count. A carriage return
  // after BWCACHE1 therefore hides the cache form, and "BWCA" becomes a count of over a billion.
  // The byte 0x80 sets the sign bit, which makes the count negative, while twelve zero bytes give
  // an empty preview and fail later, at the columns.
  const struct {
    Bytes8 bytes;
    std::string error;
  } cases[] = {
      {bytes_of("BWL"), "Legacy BWL file is too short."},
      {bytes_of("BWLV2LE!"), "This .bwl file contains KF2 bytes and must use the KF2 provider."},
      {bytes_of("ABCDEFGH"), "Legacy BWL file is too short."},
      {bytes_of("BWCACHE1\n"), "Legacy BWL cache JSON is invalid: EOF while parsing a value at line 1 column 0"},
      {bytes_of("BWCACHE1\r\n{}"), "Legacy BWL track preview exceeds the file size."},
      {bytes_of("BWCACHE1\n[1,2]"), "Legacy BWL Cache contains no valid telemetry rows."},
      {Bytes8(12, 0), "Legacy BWL is missing timestamp."},
      {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Legacy BWL track preview size is negative."},
  };
  for (const auto& c : cases) {
    auto r = parse_legacy_bwl(c.bytes, "x.bwl", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(LegacyBwl, reads_the_cache_form) {
  // Two rows survive, sorted by time: the one with a text time, the one without a longitude and
  // the bare 7 are dropped.
  auto log = parse_legacy_bwl(bytes_of(R"(BWCACHE1
{"teamName":"Blue","headerTitle":42,"logName":" Race 3 ","ignored":1,"rows":[
 {"ts":2000,"lat":45.1,"lon":9.1,"sog":5.5,"note":"x","SOG":7},
 {"ts":1000,"lat":45.0,"lon":9.0,"sog":5.0},
 {"ts":"3000","lat":45.2,"lon":9.2},
 {"ts":4000,"lat":45.3},
 7]})"),
                              "C:\\logs\\Race 7.final.bwl", std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->rowCount, 2u);
  EXPECT_EQ(f64_column(log->coreColumns.ts), (std::vector<double>{1000, 2000}));
  // At 2000 ms both "sog" and "SOG" are given, and 5.5 wins although 7 comes later in the text:
  // names are taken in sorted order, where capitals come first.
  EXPECT_EQ(value_column(*log, "sog"), (std::vector<float>{5.0f, 5.5f}));
  // The number 42 is no title, so the trimmed log name takes its place; logName itself keeps its
  // spaces.
  EXPECT_EQ(log->meta.find("headerTitle")->as_string(), "Race 3");
  EXPECT_EQ(log->meta.find("logName")->as_string(), " Race 3 ");
  EXPECT_EQ(log->meta.find("teamName")->as_string(), "Blue");
  EXPECT_FALSE(log->meta.find("ignored"));
  EXPECT_TRUE(log->diagnostics.find("legacyBwlCache")->as_bool());
  // Backslashes count as path separators on every platform, and only the last extension is
  // removed.
  EXPECT_EQ(display_name_from_file_name("C:\\logs\\Race 7.final.bwl"), "Race 7.final");
  EXPECT_EQ(display_name_from_file_name("/x/.bwl"), "");
}

TEST(LegacyBwl, a_cache_row_keeps_numbers_by_cleaned_key_the_later_name_winning) {
  auto row = json::parse(R"({"ts":1,"lat":2,"lon":3,"latitude":4,"Boat Speed":5,"boat_speed":6,"Lat":45,)"
                         R"("text":"12","big":1e39,"neg":-1e39,"flag":true})");
  ASSERT_TRUE(row.ok());
  const auto values = bwl_row_value_map(row->as_object());
  // The exact position and time keys are left out, but "Lat" is not one of them and lands under
  // the cleaned key "lat". Text and booleans are dropped, and 1e39 is beyond the float range, so
  // it turns infinite.
  const std::map<std::string, float, std::less<>> expected{{"boat_speed", 6.0f},
                                                           {"lat", 45.0f},
                                                           {"big", std::numeric_limits<float>::infinity()},
                                                           {"neg", -std::numeric_limits<float>::infinity()}};
  EXPECT_EQ(values, expected);
}

TEST(LegacyBwl, reads_header_lines_into_metadata) {
  // The space in "# Team" keeps that line from being recognised. The second boat number, 12.0, is
  // not an integer and leaves the first in place, and a latitude of 91 is out of range.
  const std::vector<std::string> lines = {"# Team: Blue", "#Title: Race 1", "#BoatNo: +12", "#BoatNo: 12.0",
                                          "#PortStartLat: 91", "#StbdStartLat: 45.5", "#TWD: -30", "no colon",
                                          "#Event: Worlds"};
  const json::Value meta = read_legacy_bwl_header_metadata(lines);
  EXPECT_FALSE(meta.find("teamName"));
  EXPECT_EQ(meta.find("headerTitle")->as_string(), "Race 1");
  // One title line fills both the header title and the log name.
  EXPECT_EQ(meta.find("logName")->as_string(), "Race 1");
  EXPECT_EQ(meta.find("boatNumber")->as_unsigned(), 12u);
  EXPECT_FALSE(meta.find("portStartLat"));
  double twd = 0;
  ASSERT_TRUE(meta.find("headerTwd")->to_double(twd));
  // Directions are brought into 0 to 360: -30 + 360 is 330.
  EXPECT_EQ(twd, 330.0);
  EXPECT_EQ(meta.find("eventName")->as_string(), "Worlds");
  // An infinite direction still creates the key, with null as its value, unlike the refused
  // latitude, which leaves no key.
  EXPECT_TRUE(read_legacy_bwl_header_metadata(std::vector<std::string>{"#TWD: inf"}).find("headerTwd")->is_null());
  // A direction a hair below north is north, not 360.
  ASSERT_TRUE(read_legacy_bwl_header_metadata(std::vector<std::string>{"#TWD: -1e-20"}).find("headerTwd")->to_double(twd));
  // Adding 360 to -1e-20 rounds to exactly 360 in a double, so that result has to be wrapped to 0.
  EXPECT_EQ(twd, 0.0);

  // The integer form: one optional sign, then only digits, within the signed 64-bit range.
  const struct {
    std::string line;
    std::optional<std::int64_t> boat;
  } integers[] = {
      {"#BoatNo: -12", -12},
      {"#BoatNo: 007", 7},
      {"#BoatNo: -9223372036854775808", INT64_MIN},
      {"#BoatNo: 9223372036854775808", std::nullopt},
      {"#BoatNo: +-12", std::nullopt},
      {"#BoatNo: -+12", std::nullopt},
      {"#BoatNo: ++12", std::nullopt},
      {"#BoatNo: --12", std::nullopt},
      {"#BoatNo: +", std::nullopt},
      {"#BoatNo: -", std::nullopt},
      {"#BoatNo: 1 2", std::nullopt},
      {"#BoatNo: 1e2", std::nullopt},
  };
  for (const auto& c : integers) {
    const json::Value m = read_legacy_bwl_header_metadata(std::vector<std::string>{c.line});
    const json::Value* boat = m.find("boatNumber");
    EXPECT_EQ(boat != nullptr, c.boat.has_value()) << c.line;
    // EXPECT_EQ above does not stop the test, so the pointer is checked again before it is used.
    if (boat && c.boat) {
      EXPECT_EQ(*boat, json::Value(*c.boat)) << c.line;
    }
  }

  // The factor is 10 to the given power, held between 0 and 12: 5 gives 1e5, 20 gives 1e12 and -3
  // gives 1. Text that is no int32, a key in other letter case, or version 1 gives the default
  // 1e7.
  const struct {
    std::vector<std::string> lines;
    std::uint32_t version;
    double factor;
  } precisions[] = {
      {{"#LocPrecision: 5"}, 0, 1e5}, {{"#LocPrecision: 20"}, 0, 1e12}, {{"#LocPrecision: -3"}, 0, 1},
      {{"#LocPrecision: abc"}, 0, 1e7}, {{"#locprecision: 5"}, 0, 1e7}, {{"#LocPrecision: 5"}, 1, 1e7},
      {{"#LocPrecision: +5"}, 0, 1e5}, {{"#LocPrecision: +-5"}, 0, 1e7}, {{"#LocPrecision: -+5"}, 0, 1e7},
      {{"#LocPrecision: ++5"}, 0, 1e7}, {{"#LocPrecision: 2147483648"}, 0, 1e7},
  };
  for (const auto& p : precisions) {
    EXPECT_EQ(legacy_bwl_precision_factor(p.lines, p.version), p.factor) << p.lines.front();
  }
}

TEST(LegacyBwl, reads_columns_and_records) {
  // Column line with an empty piece and a blank name: five columns, 24-byte records.
  Bytes8 file;
  // A file without the magic starts with its preview count, here 0, and is reported as version 0.
  put_be(file, 0, 4);
  // The empty piece between the bars is no column, but the blank name is one and takes 4 bytes in
  // each record; skipping it would shift longitude and course.
  put_text(file, "#Title: Morning\n\ntimestamp||latitude| |longitude|COG\n");
  auto record = [&](std::int64_t ts, std::uint32_t lat, std::uint32_t blank, std::uint32_t lon, std::uint32_t cog) {
    put_be(file, static_cast<std::uint64_t>(ts), 8);
    put_be(file, lat, 4);
    put_be(file, blank, 4);
    put_be(file, lon, 4);
    put_be(file, cog, 4);
  };
  // A course of 3650000 is 365 degrees and is read back as 5.
  record(1000, 450000000, 1, 90000000, 3650000);
  record(2000, kAbsent, 1, 90000000, 0);  // no latitude: no row
  // A missing course, unlike a missing latitude, keeps the row and yields NaN.
  record(3000, 450000000, 1, 90000000, kAbsent);
  // Five bytes are too few for a 24-byte record; they are counted as trailing, not refused.
  put_text(file, "12345");
  auto log = parse_legacy_bwl(file, "other.bwl", std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->rowCount, 2u);
  EXPECT_EQ(log->meta.find("headerTitle")->as_string(), "Morning");
  EXPECT_EQ(log->meta.find("bwlVersion")->as_unsigned(), 0u);
  EXPECT_EQ(log->meta.find("schemaColumns")->as_array().size(), 5u);
  EXPECT_EQ(log->diagnostics.find("trailingBytes")->as_unsigned(), 5u);
  const std::vector<float> cog = value_column(*log, "cog");
  ASSERT_EQ(cog.size(), 2u);
  EXPECT_EQ(cog[0], 5.0f);
  EXPECT_TRUE(std::isnan(cog[1]));

  Bytes8 cut;
  put_be(cut, 0, 4);
  // The column line has no newline at its end, so its last name is not accepted and longitude
  // counts as missing.
  put_text(cut, "#x\n\ntimestamp|latitude|longitude");
  EXPECT_EQ(parse_legacy_bwl(cut, "x.bwl", std::nullopt).error(), "Legacy BWL is missing longitude.");
}

// A log written in the binary form and read back gives the same rows, times and values.
TEST(LegacyBwl, round_trips_a_written_log) {
  std::vector<Sample> samples;
  for (std::int32_t i = 0; i < 50; ++i) {
    // Every seventh speed is absent, beginning with the first. The remainder turns the first
    // course from 360 into 0 degrees; the next is 3599000, or 359.9.
    samples.push_back({1'700'000'000'000 + 1000 * i, 450000000 + 1000 * i, -1230000000 - 500 * i,
                       i % 7 == 0 ? kAbsent : 50000 + 100 * i, (3600000 - 1000 * i) % 3600000});
  }
  const Bytes8 file = binary_bwl(3, "#Title: Known\n#Team: Red\n#LocPrecision: 7", "Timestamp|Latitude|Longitude|SOG|COG",
                                 samples, 2);
  NativeImportSourceRequest request;
  request.providerId = "legacy_bwl";
  request.fileName = "known.bwl";
  // The bytes are copied, because the same file is parsed again below.
  request.bytes = file;
  auto result = parse_native_import_source(std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  // The request may spell the provider with an underscore; the result reports it with a hyphen.
  EXPECT_EQ(result->providerId, "legacy-bwl");
  EXPECT_EQ(result->summary.find("rows")->as_unsigned(), 50u);

  auto log = parse_legacy_bwl(file, "known.bwl", std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  const std::vector<double> ts = f64_column(log->coreColumns.ts);
  const std::vector<double> lat = f64_column(log->coreColumns.lat);
  const std::vector<double> lon = f64_column(log->coreColumns.lon);
  const std::vector<float> sog = value_column(*log, "sog");
  const std::vector<float> cog = value_column(*log, "cog");
  ASSERT_EQ(ts.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(ts[i], static_cast<double>(samples[i].ts));
    // Exact equality holds only if the importer divides by the factor as here; multiplying by 1e-7
    // could differ in the last bit.
    EXPECT_EQ(lat[i], samples[i].lat / 1e7);
    EXPECT_EQ(lon[i], samples[i].lon / 1e7);
    if (samples[i].sog == kAbsent) {
      EXPECT_TRUE(std::isnan(sog[i]));
    } else {
      // The division is done in double and then narrowed, so the expected value is rounded to
      // float once.
      EXPECT_EQ(sog[i], static_cast<float>(samples[i].sog / 1e4));
    }
    EXPECT_EQ(cog[i], static_cast<float>(samples[i].cog / 1e4));
  }
  EXPECT_EQ(log->meta.find("headerTitle")->as_string(), "Known");
  EXPECT_EQ(log->meta.find("teamName")->as_string(), "Red");
  EXPECT_EQ(log->meta.find("bwlVersion")->as_unsigned(), 3u);
  EXPECT_EQ(log->meta.find("sourceFormat")->as_string(), "legacy_bwl");
  EXPECT_EQ(log->diagnostics.find("trailingBytes")->as_unsigned(), 0u);
}

TEST(LegacyBwl, caps_the_value_columns_of_a_cache_file) {
  std::string text = "BWCACHE1\n{\"rows\":[";
  for (int i = 0; i < 600; ++i) {
    if (i) text += ",";
    // Each row brings a key of its own, so 600 valid rows ask for 600 value columns.
    text += "{\"ts\":" + std::to_string(1000 + i) + ",\"lat\":45,\"lon\":9,\"k" + std::to_string(i) + "\":1}";
  }
  text += "]}";
  auto log = parse_legacy_bwl(bytes_of(text), "x.bwl", std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->valueColumns.size(), kMaxLegacyBwlValueColumns);
  // Columns beyond the cap are counted in the diagnostics and the import still succeeds.
  EXPECT_EQ(log->diagnostics.find("skippedExtraValueColumns")->as_unsigned(), 600u - kMaxLegacyBwlValueColumns);
}

}  // namespace
}  // namespace bw::core

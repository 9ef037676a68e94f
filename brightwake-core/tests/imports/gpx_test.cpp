// GPX reader: point acceptance, units, extensions, derived speed and course, names, real files.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;
using test::value_column;

// The points are pasted into one segment unescaped, so a caller can pass "</trkseg><trkseg>" among
// them to start a second segment. The metadata name "Race" is always present and becomes the
// title.
std::string gpx(std::string_view points, std::string_view creator = "test") {
  return "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"" + std::string(creator) +
         "\"><metadata><name>Race</name></metadata><trk><trkseg>" + std::string(points) + "</trkseg></trk></gpx>";
}

// lat and lon are pasted without quotes, so callers include the quotes in the value. Passing a
// plain 1 produces the unquoted attribute lat=1, which the refusal test uses as an invalid point.
std::string point(std::string_view lat, std::string_view lon, std::string_view time, std::string_view inner = "") {
  return "<trkpt lat=" + std::string(lat) + " lon=" + std::string(lon) + "><time>" + std::string(time) + "</time>" +
         std::string(inner) + "</trkpt>";
}

Result<CanonicalImportRecord> gpx_record(const std::string& text, std::string_view name = "Team-Alpha-42.gpx") {
  auto bytes = bytes_of(text);
  return parse_gpx(bytes, name, std::nullopt);
}

TEST(Gpx, refuses_files_without_a_root_or_valid_points) {
  // The four counted points fail in turn for a latitude above 90, a longitude above 180, unquoted
  // coordinates and a missing time. A point placed directly in a track, outside any segment, is
  // not counted as a source point at all. Invalid UTF-8 around the root does not by itself make
  // the root invalid.
  const std::pair<std::string, std::string> cases[] = {
      {"", "GPX import bytes are empty."},
      {"   ", "Invalid GPX root element."},
      {"<gpx>", "Invalid GPX root element."},
      {"<gpx></gpx>", "GPX has no valid track points: source points=0, invalid core points=0."},
      {gpx(point("\"91\"", "\"0\"", "2024-01-01T00:00:00Z") + point("\"1\"", "\"180.5\"", "2024-01-01T00:00:00Z") +
           point("1", "1", "2024-01-01T00:00:00Z") + "<trkpt lat=\"1\" lon=\"1\"></trkpt>"),
       "GPX has no valid track points: source points=4, invalid core points=4."},
      {"<gpx><trk><trkpt lat=\"1\" lon=\"1\"><time>2024-01-01T00:00:00Z</time></trkpt></trk></gpx>",
       "GPX has no valid track points: source points=0, invalid core points=0."},
      {std::string("\xff\xfe<gpx>\x80</gpx>"), "GPX has no valid track points: source points=0, invalid core points=0."},
  };
  for (const auto& [text, message] : cases) {
    auto result = gpx_record(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), message);
  }
}

TEST(Gpx, converts_speeds_by_the_creator_unit_and_normalises_courses) {
  // Latitude 90 and longitude -180 lie exactly on the limits and must be accepted. In the second
  // point the speed "x" is unreadable, so the extension's speed is used, with the quotes around
  // its 2 dropped.
  const std::string points = point("\"90\"", "\"-180\"", "2024-01-01T00:00:00Z", "<speed>5</speed><course>-90</course>") +
                             point("\"1\"", "\"1\"", "2024-01-01T00:00:01Z", "<speed>x</speed><course>720</course>"
                                   "<extensions><speed>\"2\"</speed></extensions>");
  auto ordinary = gpx_record(gpx(points));
  ASSERT_TRUE(ordinary.ok()) << ordinary.error();
  EXPECT_EQ(ordinary->rowCount, 2u);
  auto sog = value_column(*ordinary, "sog");
  // The unit defaults to metres per second: 5 m/s times 1.94384 is about 9.72 knots.
  EXPECT_FLOAT_EQ(sog[0], static_cast<float>(5 * 1.9438444924406));
  EXPECT_FLOAT_EQ(sog[1], static_cast<float>(2 * 1.9438444924406));
  // Courses wrap into the range from 0 up to but not including 360: -90 becomes 270, and 720
  // becomes 0.
  EXPECT_EQ(value_column(*ordinary, "cog"), (std::vector<float>{270.0f, 0.0f}));
  // The points carry no heading of their own, so the column repeats the course.
  EXPECT_EQ(value_column(*ordinary, "heading"), (std::vector<float>{270.0f, 0.0f}));
  // A course a hair below north is north, not 360.
  auto hair = gpx_record(gpx(point("\"1\"", "\"1\"", "2024-01-01T00:00:00Z", "<course>-1e-20</course>")));
  ASSERT_TRUE(hair.ok()) << hair.error();
  // Adding 360 to -1e-20 rounds to exactly 360 in floating point, so wrapping alone would leave
  // the range.
  EXPECT_EQ(value_column(*hair, "cog"), (std::vector<float>{0.0f}));
  auto metasail = gpx_record(gpx(points, "https://www.metasail.it/race/123"));
  ASSERT_TRUE(metasail.ok());
  // For this creator the speeds are taken to be in knots already, so 5 stays 5 without conversion.
  EXPECT_EQ(value_column(*metasail, "sog")[0], 5.0f);
  EXPECT_EQ(metasail->meta.find("gpxMeta")->find("sourceSpeedUnit")->as_string(), "knots");
  // The same host name without a scheme is not recognised, so the unit falls back to metres per
  // second.
  auto bare_host = gpx_record(gpx(points, "www.metasail.it"));
  EXPECT_EQ(bare_host->meta.find("gpxMeta")->find("sourceSpeedUnit")->as_string(), "m/s");
}

TEST(Gpx, reads_extension_values_first_wins_containers_skipped) {
  // The values arrive with a prefix, a repeat, quotes and a container around them, and z_custom
  // comes before a_custom so that the column order can be checked.
  const std::string ext =
      "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>120</gpxtpx:hr><gpxtpx:hr>130</gpxtpx:hr>"
      "</gpxtpx:TrackPointExtension><z_custom>\"12\"</z_custom><a_custom>3</a_custom><altitude>7</altitude>"
      "<air-temperature>20</air-temperature></extensions>";
  auto result = gpx_record(gpx(point("\"1\"", "\"1\"", "2024-01-01T00:00:00Z", "<ele>5</ele>" + ext)));
  ASSERT_TRUE(result.ok()) << result.error();
  // The prefix is dropped from the key, and the later 130 does not replace the first value.
  EXPECT_EQ(value_column(*result, "hr"), (std::vector<float>{120.0f}));
  EXPECT_EQ(value_column(*result, "altitude"), (std::vector<float>{5.0f}));
  // An extension named like a fixed column keeps its own column under a suffixed key.
  EXPECT_EQ(value_column(*result, "altitude_2"), (std::vector<float>{7.0f}));
  EXPECT_FALSE(test::has_column(*result, "trackpointextension"));
  EXPECT_FALSE(test::has_column(*result, "atemp"));
  // air-temperature cleans to a known name: neither atemp nor an extra column.
  const std::vector<std::string> expected = {"altitude", "hr", "track_index", "segment_index", "point_index",
                                             "a_custom", "altitude_2", "z_custom"};
  // Fixed columns come first, then the extras in alphabetical order rather than file order. There
  // is no sog or cog column, because a lone point has no neighbour to derive them from.
  EXPECT_EQ(result->schemaColumns, expected);
}

TEST(Gpx, derives_missing_speed_and_course_within_a_segment) {
  // 0.001 degrees of latitude on the equator, 10 s apart.
  auto pair = gpx_record(
      gpx(point("\"0\"", "\"0\"", "2024-01-01T00:00:00Z") + point("\"0.001\"", "\"0\"", "2024-01-01T00:00:10Z")));
  ASSERT_TRUE(pair.ok());
  // The second point lies due north, so the course is 0. The last point has no successor and takes
  // its course from the pair before it.
  EXPECT_EQ(value_column(*pair, "cog"), (std::vector<float>{0.0f, 0.0f}));
  auto sog = value_column(*pair, "sog");
  // On the sphere used here 0.001 degrees is about 111.195 m; over 10 s that is 11.1195 m/s, or
  // 21.6146 knots.
  EXPECT_NEAR(sog[0], 21.6146, 1e-3);
  EXPECT_NEAR(sog[1], 21.6146, 1e-3);
  EXPECT_EQ(pair->diagnostics.find("derivedSogCount")->as_unsigned(), 2u);

  // Neighbours 5 s before and 2 s after: the nearer forward one gives the speed.
  auto three = gpx_record(gpx(point("\"0\"", "\"0\"", "2024-01-01T00:00:00Z") +
                              point("\"0.001\"", "\"0\"", "2024-01-01T00:00:05Z") +
                              point("\"0.003\"", "\"0\"", "2024-01-01T00:00:07Z")));
  ASSERT_TRUE(three.ok());
  // From 0.001 to 0.003 degrees is 222.39 m in 2 s, or 111.195 m/s. The neighbour before would
  // give 111.195 m in 5 s, just 22.24 m/s, so a wrong choice cannot pass within the tolerance.
  double expected_mps = 2 * 111.19508 / 2.0;
  EXPECT_NEAR(value_column(*three, "sog")[1], expected_mps * 1.9438444924406, 1e-2);

  // Stationary points are stepped over; different segments are never neighbours.
  std::string stationary;
  // The digit is appended to a fixed "0", so this form works for seconds below 10.
  for (int s = 0; s < 4; ++s) stationary += point("\"0\"", "\"0\"", "2024-01-01T00:00:0" + std::to_string(s) + "Z");
  stationary += point("\"0\"", "\"0.001\"", "2024-01-01T00:00:09Z");
  // The segment break is passed in as part of the points. The five points before it take indices 0
  // to 4, which leaves index 5 as the sole point of the second segment.
  auto moored = gpx_record(gpx(stationary + "</trkseg><trkseg>" + point("\"5\"", "\"5\"", "2024-01-01T00:00:10Z")));
  ASSERT_TRUE(moored.ok());
  auto cog = value_column(*moored, "cog");
  // The first point looks past the three others at the same position to the one at second 9, which
  // lies due east.
  EXPECT_FLOAT_EQ(cog[0], 90.0f);
  EXPECT_TRUE(std::isnan(cog[5]));
  // Index 5 has no neighbour within its segment, although another point is one second earlier in
  // time, and it is counted once.
  EXPECT_EQ(moored->diagnostics.find("missingSogOrCogCount")->as_unsigned(), 1u);
}

TEST(Gpx, a_speed_or_course_given_in_the_file_wins_over_the_positions) {
  // Two points 0.001 degrees north of each other, 10 s apart: the positions give 21.6146 knots and 0 degrees.
  const double derived_kn = 111.19508 / 10 * 1.9438444924406;
  // first and second are the child elements of the two points. derived_sog and derived_cog count
  // the points whose value had to come from the positions, so "speed on one point" expects 1 and
  // 2: one speed is given, but neither course is.
  const struct {
    const char* name;
    const char* first;
    const char* second;
    std::vector<float> sog, cog;
    std::uint64_t derived_sog, derived_cog;
  } cases[] = {
      {"speed only", "<speed>5</speed>", "<speed>6</speed>",
       {static_cast<float>(5 * 1.9438444924406), static_cast<float>(6 * 1.9438444924406)}, {0, 0}, 0, 2},
      {"course only", "<course>45</course>", "<course>90</course>",
       {static_cast<float>(derived_kn), static_cast<float>(derived_kn)}, {45, 90}, 2, 0},
      {"speed on one point", "<speed>5</speed>", "",
       {static_cast<float>(5 * 1.9438444924406), static_cast<float>(derived_kn)}, {0, 0}, 1, 2},
  };
  for (const auto& c : cases) {
    auto pair = gpx_record(gpx(point("\"0\"", "\"0\"", "2024-01-01T00:00:00Z", c.first) +
                               point("\"0.001\"", "\"0\"", "2024-01-01T00:00:10Z", c.second)));
    ASSERT_TRUE(pair.ok()) << c.name << ": " << pair.error();
    const std::vector<float> sog = value_column(*pair, "sog");
    // The loop below reads two entries, so a column of another length has to stop the test here.
    ASSERT_EQ(sog.size(), 2u) << c.name;
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(sog[i], c.sog[i], 1e-3) << c.name << " " << i;
    EXPECT_EQ(value_column(*pair, "cog"), c.cog) << c.name;
    EXPECT_EQ(pair->diagnostics.find("derivedSogCount")->as_unsigned(), c.derived_sog) << c.name;
    EXPECT_EQ(pair->diagnostics.find("derivedCogCount")->as_unsigned(), c.derived_cog) << c.name;
  }
}

TEST(Gpx, names_the_team_and_boat_from_the_file_name_and_keeps_the_name_as_given) {
  struct Case {
    std::string file;
    std::string team;
    std::optional<std::int64_t> boat;
  };
  // The team is the part before the first hyphen and the boat is the number at the end, both taken
  // from the last path component. With nothing before the hyphen, "-7" stays whole as the team
  // while 7 is still read as the boat. An empty file name falls back to "Boat".
  const Case cases[] = {{"/home/me/Team-Alpha-42.gpx", "Team", 42}, {"Team.gpx", "Team", std::nullopt},
                        {"-7.gpx", "-7", 7}, {"", "Boat", std::nullopt}};
  const std::string text = gpx(point("\"1\"", "\"1\"", "2024-01-01T00:00:00Z"));
  for (const auto& c : cases) {
    auto result = gpx_record(text, c.file);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->meta.find("teamName")->as_string(), c.team) << c.file;
    const json::Value* boat = result->meta.find("boatNumber");
    if (c.boat) {
      EXPECT_EQ(boat->as_unsigned(), static_cast<std::uint64_t>(*c.boat)) << c.file;
      EXPECT_EQ(result->meta.find("headerLines")->as_array().at(0).as_string(), "#Boat:" + std::to_string(*c.boat));
    } else {
      // A file name without a number still yields the boatNumber key, holding JSON null, which is
      // why the pointer can be dereferenced here.
      EXPECT_TRUE(boat->is_null()) << c.file;
    }
  }
  auto result = gpx_record(text, "/home/me/Team-Alpha-42.gpx");
  // The name is kept with its directories, although the team and boat are read from the last
  // component.
  EXPECT_EQ(result->meta.find("originalFileName")->as_string(), "/home/me/Team-Alpha-42.gpx");
  EXPECT_EQ(result->meta.find("headerTitle")->as_string(), "Race");
  EXPECT_EQ(result->meta.find("headerComments")->as_string(), "Creator: test | GPX: 1.1");
}

TEST(Gpx, titles_the_log_from_metadata_then_the_first_track_then_the_first_route) {
  const std::string seg = "<trkseg>" + point("\"1\"", "\"1\"", "2024-01-01T00:00:00Z") + "</trkseg>";
  struct Case {
    std::string inner;  // the gpx element's content
    std::string title;
  };
  // Just the first track and the first route are consulted, and a blank name counts as none. So T2
  // is passed over in favour of R1, and R2 is not used when the first route has no name. A track's
  // name may follow its segments, but a name inside a segment does not belong to the track.
  const Case cases[] = {
      {"<metadata><name>Meta</name></metadata><trk><name>T1</name>" + seg + "</trk>", "Meta"},
      {"<metadata><name>  </name></metadata><trk><name> T1 </name>" + seg + "</trk>", "T1"},
      {"<trk>" + seg + "</trk><trk><name>T2</name>" + seg + "</trk><rte><name>R1</name></rte>", "R1"},
      {"<trk>" + seg + "</trk><trk><name>T2</name>" + seg + "</trk>", "No Title"},
      {"<trk><name></name>" + seg + "</trk><rte></rte><rte><name>R2</name></rte>", "No Title"},
      {"<trk>" + seg + "<name>Late</name></trk>", "Late"},
      {"<trk><trkseg><name>Nested</name>" + point("\"1\"", "\"1\"", "2024-01-01T00:00:00Z") + "</trkseg></trk>",
       "No Title"},
  };
  for (const Case& c : cases) {
    // The root is built by hand because the gpx helper adds a metadata name, which would win in
    // each case.
    auto result = gpx_record("<gpx creator=\"t\">" + c.inner + "</gpx>");
    ASSERT_TRUE(result.ok()) << c.inner << ": " << result.error();
    EXPECT_EQ(result->meta.find("headerTitle")->as_string(), c.title) << c.inner;
    EXPECT_EQ(result->meta.find("logName")->as_string(), c.title) << c.inner;
  }
}

TEST(Gpx, sorts_points_by_time_keeping_document_order_on_ties) {
  // Latitudes 1 and 2 share a time and must keep their file order, while latitude 3 comes first in
  // the file but is latest in time.
  auto result =
      gpx_record(gpx(point("\"3\"", "\"3\"", "2024-01-01T00:00:02Z") + point("\"1\"", "\"1\"", "2024-01-01T00:00:01Z") +
                     point("\"2\"", "\"2\"", "2024-01-01T00:00:01Z")));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(test::f64_column(result->coreColumns.lat), (std::vector<double>{1, 2, 3}));
  // The index records the position in the document, not the sorted row, so the first row carries
  // 1.
  EXPECT_EQ(value_column(*result, "point_index"), (std::vector<float>{1, 2, 0}));
  // Times are milliseconds since the Unix epoch: 2024-01-01T00:00:00Z is 1704067200000, and the
  // earliest point is one second later.
  EXPECT_EQ(result->meta.find("firstTs")->as_unsigned(), 1704067201000u);
  EXPECT_EQ(result->meta.find("lastTs")->as_unsigned(), 1704067202000u);
}

// Point times in a row, each read as the date-time reading reads it alone: the same minute with new seconds,
// a new minute, hour, day and year, fractions of every length, and forms outside the usual one between them;
// a date with "/" between its parts is no time.
TEST(Gpx, reads_each_point_time_as_the_date_time_reading_does) {
  // The order of the entries matters. Neighbours share or change parts of their date and time, and
  // refused forms stand between good ones, so anything wrongly carried over from the previous
  // point would show up as a wrong or extra time.
  const char* const times[] = {
      "2024-12-31T23:59:58Z",      "2024-12-31T23:59:58.5Z",     "2024-12-31T23:59:59.25Z",
      "2024-12-31T23:59:59.999Z",  "2025-01-01T00:00:00.1234Z",  "2025-01-01T00:00:07Z",
      "2025-01-01T00:00:07.000Z",  "2025-01-01T00:00:60Z",       "2025-01-01T00:00:08z",
      "2025-01-01T00:00:09+01:00", "2025-01-01T00:00:10.Z",      "2025-01-01T00:00:1xZ",
      " 2025-01-01T00:00:11Z",     "2025-01-01T00:00:12Z ",      "2025-01-01 00:00:13Z",
      "2025-01-01 00:00:14.5Z",    "2025-13-01T00:00:15Z",       "2025-13-01T00:00:16Z",
      "2025-01-01T00:01:17.3Z",    "2025-01-01T00:01:18.3Z",     "2025-01-01T01:01:19Z",
      "2025-01-01T00:00:20",       "2025-01-01T00:00:21.5",      "2025-02-29T00:00:22Z",
      "2025-01-01T00:01:23.45Z",   "2025/01/01T00:01:24Z",       "2025/01/01 00:01:25Z",
  };
  std::string points;
  std::vector<double> expected;
  for (const char* time : times) {
    points += point("\"1\"", "\"2\"", time);
    // A text this reading refuses adds nothing to expected, so the import has to drop that point;
    // otherwise the columns differ in length.
    if (auto ms = parse_iso_datetime_ms(time)) expected.push_back(static_cast<double>(*ms));
  }
  // The import sorts its points by time, and the list above is not in time order, so the expected
  // values need the same sorting.
  std::stable_sort(expected.begin(), expected.end());
  auto result = gpx_record(gpx(points));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(test::f64_column(result->coreColumns.ts), expected);
}

TEST(Gpx, reads_the_real_recordings) {
  const auto dir = test::testdata_dir() / "gpx";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data folder absent: " << dir;
  // Counting the files makes a folder that exists but holds no ".gpx" file fail at the end instead
  // of passing with nothing checked.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".gpx") continue;
    ++files;
    auto bytes = test::read_file(entry.path());
    auto result = parse_gpx(bytes, entry.path().string(), std::nullopt);
    ASSERT_TRUE(result.ok()) << entry.path() << ": " << result.error();
    auto times = test::f64_column(result->coreColumns.ts);
    ASSERT_EQ(times.size(), result->rowCount);
    EXPECT_GT(result->rowCount, 100u) << entry.path();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << entry.path();
    EXPECT_EQ(result->meta.find("originalFileName")->as_string(), entry.path().string());
    // front() and back() need at least one row; a file without valid points has already failed the
    // ok() check above. Millisecond times of this size are far below 2^53, so the cast to double
    // is exact.
    EXPECT_EQ(static_cast<double>(result->meta.find("firstTs")->as_unsigned()), times.front());
    EXPECT_EQ(static_cast<double>(result->meta.find("lastTs")->as_unsigned()), times.back());
    EXPECT_TRUE(test::has_column(*result, "sog"));
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace bw::core

// The library thumbnail: simplification into the view box, validation, payloads and stored metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../kf2/kf2_fixtures.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

using test::f64_bytes;

// The row count follows `ts`, so the three vectors should be equally long unless a test shortens a
// column afterwards on purpose.
Kf2ColumnarRecord thumbnail_track(const std::vector<double>& ts, const std::vector<double>& lat,
                                  const std::vector<double>& lon) {
  Kf2ColumnarRecord r;
  r.rowCount = static_cast<std::uint32_t>(ts.size());
  r.coreColumns = {f64_bytes(ts), f64_bytes(lat), f64_bytes(lon)};
  return r;
}

// Splits on single spaces without dropping anything: two spaces in a row or a trailing one give an
// empty token, so a stray separator shows up in a size comparison. Empty text gives no tokens. For
// the last token `space` is npos, and `substr` clips the huge length to the end of the text.
std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    const std::size_t space = text.find(' ', start);
    out.push_back(text.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return out;
}

// The track is fitted between 4 and 56 vertically, with y growing downwards, so a northbound pair
// starts at 56. One scale serves both axes after longitude is shortened for the latitude: at 45
// degrees, two steps of longitude against one of latitude give 77.8 - 4 = 73.8 across for 52 up,
// about 0.71 per step. The second text keeps the same fixes in degrees with seven decimals.
TEST(LibraryThumbnail, draws_two_fixes_corner_to_corner) {
  // The scales take the latitude's magnitude: the southern pair draws as the northern one mirrored.
  const struct {
    double lat0, lon0, lat1, lon1;
    const char* points;
    const char* lat_lon;
  } cases[] = {
      {10, 20, 10.001, 20.001, "4.0,56.0 55.5,4.0", "10.0000000,20.0000000 10.0010000,20.0010000"},
      {45, 20, 45.001, 20.002, "4.0,56.0 77.8,4.0", "45.0000000,20.0000000 45.0010000,20.0020000"},
      {-45, 20, -45.001, 20.002, "4.0,4.0 77.8,56.0", "-45.0000000,20.0000000 -45.0010000,20.0020000"},
  };
  for (const auto& c : cases) {
    const ThumbnailTrack t =
        simplify_thumbnail_track(thumbnail_track({0, 1000}, {c.lat0, c.lat1}, {c.lon0, c.lon1}), 200);
    EXPECT_EQ(t.points, c.points) << c.lat0;
    EXPECT_EQ(t.lat_lon, c.lat_lon) << c.lat0;
  }
}

// No fix moves, so distance alone would drop the middle ones; 60 s between rows is enough to keep
// all four. Both extents are zero here, which must not end in a division by zero: the points land
// on the 4.0 margin, not in the middle.
TEST(LibraryThumbnail, keeps_a_still_boat_by_the_time_threshold) {
  const ThumbnailTrack t =
      simplify_thumbnail_track(thumbnail_track({0, 60000, 120000, 180000}, {10, 10, 10, 10}, {20, 20, 20, 20}), 200);
  EXPECT_EQ(t.points, "4.0,4.0 4.0,4.0 4.0,4.0 4.0,4.0");
}

// A track without width stays at the left margin, x = 4.0, whereas one without height is moved to
// y = 30, half of the 60 high view box. Only the vertical axis is centred.
TEST(LibraryThumbnail, keeps_north_up_and_centres_vertically) {
  const ThumbnailTrack north =
      simplify_thumbnail_track(thumbnail_track({0, 1000, 2000}, {10, 10.01, 10.02}, {20, 20, 20}), 200);
  for (const std::string& token : tokens(north.points)) EXPECT_EQ(token.substr(0, 4), "4.0,") << north.points;
  const ThumbnailTrack east =
      simplify_thumbnail_track(thumbnail_track({0, 1000, 2000}, {10, 10, 10}, {20, 20.01, 20.02}), 200);
  for (const std::string& token : tokens(east.points)) EXPECT_TRUE(token.ends_with(",30.0")) << east.points;
}

TEST(LibraryThumbnail, gives_nothing_without_two_usable_fixes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In turn: no rows, one row, two rows at (0, 0), two latitudes out of range, and a NaN that
  // leaves a single good fix. Each must give empty texts, not a one-point line.
  const Kf2ColumnarRecord cases[] = {
      thumbnail_track({}, {}, {}),
      thumbnail_track({0}, {10}, {20}),
      thumbnail_track({0, 1}, {0, 0}, {0, 0}),
      thumbnail_track({0, 1}, {91, 95}, {20, 21}),
      thumbnail_track({0, 1}, {10, nan}, {20, 21}),
  };
  for (const Kf2ColumnarRecord& r : cases) {
    const ThumbnailTrack t = simplify_thumbnail_track(r, 200);
    EXPECT_TRUE(t.points.empty() && t.lat_lon.empty()) << t.points;
    const LibraryThumbnailPayload p = build_library_thumbnail(t, 200, "rebuilt");
    EXPECT_EQ(p.pointCount, 0u);
    EXPECT_EQ(p.emptyReason, "insufficient_location_points");
  }
  // A short latitude column makes the missing rows unusable; (0, 5) is a usable fix.
  Kf2ColumnarRecord short_lat = thumbnail_track({0, 1, 2}, {0, 0.001, 0.002}, {5, 5.001, 5.002});
  // 8 bytes hold one double, so only row 0 still has a latitude. The next check but one draws the
  // same first two positions with a full column, which shows that the cut, and not the fix at (0,
  // 5), empties this track.
  short_lat.coreColumns.lat.resize(8);
  EXPECT_TRUE(simplify_thumbnail_track(short_lat, 200).points.empty());
  EXPECT_FALSE(simplify_thumbnail_track(thumbnail_track({0, 1}, {0, 0.001}, {5, 5.001}), 200).points.empty());
}

// The floor of 12 has to hold on both paths, when a thumbnail is rebuilt and when an empty one is
// written to metadata. Otherwise the stored maximum would differ from the one asked for later, and
// a stored thumbnail is taken back only if the two agree.
TEST(LibraryThumbnail, raises_small_maxima_to_twelve) {
  for (const std::uint64_t m : {0u, 5u, 12u}) {
    EXPECT_EQ(rebuild_library_thumbnail(thumbnail_track({0, 1000}, {10, 10.001}, {20, 20.001}), m).maxPoints, 12u);
    json::Value meta{json::Object()};
    apply_thumbnail_metadata(meta, empty_library_thumbnail(m, "insufficient_location_points", "empty"), "");
    EXPECT_EQ(meta.find("thumbnailMaxPoints")->as_unsigned(), 12u);
  }
  EXPECT_EQ(empty_library_thumbnail(200, "x", "empty").maxPoints, 200u);
}

TEST(LibraryThumbnail, draws_at_most_the_maximum_of_a_long_wandering_track) {
  // 5000 rows one second apart drift about half a degree north, with wobbles of different periods
  // in latitude and longitude so that the path does not retrace itself.
  std::vector<double> ts, lat, lon;
  for (int i = 0; i < 5000; ++i) {
    ts.push_back(1000.0 * i);
    lat.push_back(10 + 0.001 * std::sin(i / 10.0) + 0.0001 * i);
    lon.push_back(20 + 0.001 * std::cos(i / 7.0));
  }
  const ThumbnailTrack t = simplify_thumbnail_track(thumbnail_track(ts, lat, lon), 200);
  const auto count = count_normalized_points(t.points);
  // The count is dereferenced below, so the test has to stop here if the drawn text is not valid.
  ASSERT_TRUE(count.has_value());
  EXPECT_GE(*count, 2u);
  EXPECT_LE(*count, 200u);
  // The degree text must hold exactly one pair for each drawn point, or the two could not be
  // matched by position.
  EXPECT_EQ(tokens(t.lat_lon).size(), *count);
}

TEST(LibraryThumbnail, counts_only_valid_view_box_texts) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> count;
  };
  const Case cases[] = {
      {"", std::nullopt},        {" \t\n", std::nullopt},    {"4.0,5.0", 1},          {"4,5 6,7", 2},
      {"  4,5\u00a06,7 ", 2},    {"4,5,6", std::nullopt},    {"101,5", std::nullopt}, {"5,61", std::nullopt},
      {"nan,5", std::nullopt},   {"45", std::nullopt},       {"1e1,2", 1},            {".5,5.", 1},
      {".,5", std::nullopt},     {"0x1,2", std::nullopt},    {",5", std::nullopt},    {"-0.0,0", 1},
      {"4,5 6", std::nullopt},   {"inf,5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(count_normalized_points(c.text), c.count) << c.text;
}

TEST(LibraryThumbnail, builds_payloads_with_their_reason) {
  struct Case {
    const char* points;
    std::uint64_t count;
    std::optional<std::string> reason;
  };
  // Blank text and malformed text both have no count, yet they get different reasons, so the
  // builder must tell them apart. A single valid pair counts as too few points, and its payload
  // reports 0, not 1. In `6,70` the 70 is beyond the view box height of 60.
  const Case cases[] = {
      {" 4,5 6,7 ", 2, std::nullopt},
      {"4,5", 0, "insufficient_location_points"},
      {"", 0, "insufficient_location_points"},
      {"4,5 6,70", 0, "invalid_normalized_points"},
      {"4,5,6 7,8", 0, "invalid_normalized_points"},
  };
  for (const Case& c : cases) {
    const LibraryThumbnailPayload p = build_library_thumbnail({c.points, ""}, 200, "rebuilt");
    EXPECT_EQ(p.pointCount, c.count) << c.points;
    EXPECT_EQ(p.emptyReason, c.reason) << c.points;
    EXPECT_EQ(p.source, "rebuilt");
  }
  // The outer blanks are trimmed before the text is stored.
  EXPECT_EQ(build_library_thumbnail({" 4,5 6,7 ", ""}, 200, "rebuilt").points, "4,5 6,7");
}

TEST(LibraryThumbnail, writes_the_payload_contract_in_its_order) {
  LibraryThumbnailPayload p = build_library_thumbnail({"4,5 6,7", ""}, 200, "rebuilt");
  EXPECT_EQ(json::write_contract_compact(p),
            R"({"contractName":"BrightwakeLibraryThumbnailPayload","contractVersion":1,"schemaVersion":1,)"
            R"("algorithm":"movement_lod_v1","maxPoints":200,"pointCount":2,"viewBoxWidth":100.0,)"
            R"("viewBoxHeight":60.0,"points":"4,5 6,7","source":"rebuilt"})");
  // The filled payload above has ten keys because an absent reason is left out, not written as
  // null; the empty one adds `emptyReason` as the eleventh.
  EXPECT_EQ(track_thumbnail_to_value(empty_library_thumbnail(200, "missing_or_obsolete_metadata", "empty")).as_object().size(),
            11u);
  // Placed in an object whose keys are sorted, it keeps its own order.
  json::Object summary;
  // Inserted first but written second: the outer keys come out sorted, while the keys inside the
  // thumbnail must not be.
  summary.insert("thumbnail", track_thumbnail_to_value(p));
  summary.insert("rows", 2u);
  EXPECT_EQ(json::to_compact(json::Value(std::move(summary))),
            R"({"rows":2,"thumbnail":)" + json::write_contract_compact(p) + "}");
  // So does the library summary of a saved log, whose other keys are sorted.
  LibrarySummary library;
  library.thumbnail = p;
  const std::string written = json::to_compact(library_summary_to_value(library));
  EXPECT_NE(written.find(R"(,"thumbnail":)" + json::write_contract_compact(p) + "}"), std::string::npos) << written;
  // Position 1 is right after the opening brace, so `firstLat` leads here. The contract writer
  // starts the same summary with `rows`, so the two outputs are not interchangeable as text.
  EXPECT_EQ(written.find(R"("firstLat")"), 1u) << written;
}

// Sets only the thumbnail fields; `nullopt` stands for a key that the stored metadata does not
// have.
Kf2MetaOnly stored(std::optional<std::int64_t> schema, std::optional<std::string> algorithm,
                   std::optional<std::int64_t> max_points, std::optional<std::int64_t> count,
                   std::optional<std::string> points) {
  Kf2MetaOnly m;
  m.thumbnailSchemaVersion = schema;
  m.thumbnailAlgorithm = std::move(algorithm);
  m.thumbnailMaxPoints = max_points;
  m.thumbnailPointCount = count;
  m.thumbnailPoints = std::move(points);
  return m;
}

// The stored count is checked against the points themselves, and the schema, the algorithm and the
// maximum must match what is wanted now. Each rejected case spoils one of these, except the last,
// whose single point agrees with its count of 1 but is too few to draw. Blanks around the
// algorithm name are tolerated.
TEST(LibraryThumbnail, takes_back_only_a_current_stored_thumbnail) {
  const auto good = embedded_library_thumbnail(stored(1, " movement_lod_v1 ", 200, 2, "4,5 6,7"), 200);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->source, "embedded");
  EXPECT_EQ(good->pointCount, 2u);
  EXPECT_FALSE(good->emptyReason.has_value());

  EXPECT_FALSE(embedded_library_thumbnail(stored(1, "movement_lod_v1", 150, 2, "4,5 6,7"), 200));
  EXPECT_FALSE(embedded_library_thumbnail(stored(1, "movement_lod_v1", 200, 3, "4,5 6,7"), 200));
  EXPECT_FALSE(embedded_library_thumbnail(stored(2, "movement_lod_v1", 200, 2, "4,5 6,7"), 200));
  EXPECT_FALSE(embedded_library_thumbnail(stored(1, "other", 200, 2, "4,5 6,7"), 200));
  EXPECT_FALSE(embedded_library_thumbnail(stored(1, "movement_lod_v1", 200, std::nullopt, "4,5 6,7"), 200));
  EXPECT_FALSE(embedded_library_thumbnail(stored(1, "movement_lod_v1", 200, 1, "4,5"), 200));

  // A count of 0 without points is a valid stored result: the log is known to have no track. It
  // comes back as an empty thumbnail, so a caller can tell it from `nullopt`, where nothing usable
  // was stored.
  const auto none = embedded_library_thumbnail(stored(1, "movement_lod_v1", 200, 0, std::nullopt), 200);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->emptyReason, "insufficient_location_points");
  EXPECT_EQ(none->source, "embedded");
}

TEST(LibraryThumbnail, stores_and_clears_the_metadata_keys) {
  json::Value meta = json::parse(R"({"teamName":"A","thumbnailPoints":"old","thumbnailLatLon":"old"})").value();
  apply_thumbnail_metadata(meta, build_library_thumbnail({"4,5 6,7", ""}, 200, "rebuilt"), "1,2 3,4");
  EXPECT_EQ(json::to_compact(meta),
            R"({"teamName":"A","thumbnailAlgorithm":"movement_lod_v1","thumbnailLatLon":"1,2 3,4",)"
            R"("thumbnailMaxPoints":200,"thumbnailPointCount":2,"thumbnailPoints":"4,5 6,7","thumbnailSchemaVersion":1})");
  // An empty thumbnail removes both texts, even though "x" is passed as the degree text, so no old
  // track outlives its count. The count itself stays as 0, which is the form a later read accepts
  // as a known empty result.
  apply_thumbnail_metadata(meta, empty_library_thumbnail(200, "insufficient_location_points", "rebuilt"), "x");
  EXPECT_EQ(meta.find("thumbnailPoints"), nullptr);
  EXPECT_EQ(meta.find("thumbnailLatLon"), nullptr);
  EXPECT_EQ(meta.find("thumbnailPointCount")->as_unsigned(), 0u);

  // Metadata that is not an object is left as it was, not replaced by a new object.
  json::Value not_object("text");
  apply_thumbnail_metadata(not_object, empty_library_thumbnail(200, "x", "empty"), "");
  EXPECT_EQ(json::to_compact(not_object), R"("text")");
}

TEST(LibraryThumbnail, summarises_stored_metadata) {
  // The maximum of 150 makes the stored thumbnail obsolete for the summary, so the payload is
  // empty with that reason. The raw points are still passed on in `thumbPoints`.
  Kf2MetaOnly meta = stored(1, "movement_lod_v1", 150, 2, "4,5 6,7");
  meta.schemaColumns = {"sog", "cog", "sog"};
  meta.rowsCount = 5;
  meta.firstTs = 1000;
  const LibrarySummary s = library_summary_from_kf2_meta(meta);
  // The repeated column name is merged, and the count of names follows the merged list, not the
  // three stored entries.
  EXPECT_EQ(s.importedValueKeys, (std::vector<std::string>{"cog", "sog"}));
  EXPECT_EQ(s.importedValueNames, 2u);
  EXPECT_EQ(s.thumbnail.source, "empty");
  EXPECT_EQ(s.thumbnail.emptyReason, "missing_or_obsolete_metadata");
  EXPECT_EQ(s.thumbPoints, "4,5 6,7");
  const std::string written = json::write_contract_compact(s);
  EXPECT_TRUE(written.starts_with(R"({"rows":5,"firstTs":1000.0,"lastTs":null,"firstLat":null,"firstLon":null,)"))
      << written;
}

}  // namespace
}  // namespace bw::core

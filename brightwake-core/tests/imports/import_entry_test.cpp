// Provider dispatch, result finishing, merging and the KML split road, end to end to KF2 bytes.
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/merge.h"
#include "brightwake/core/imports/tractrac_kml.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2/import_preparation.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "../kf2/kf2_fixtures.h"
#include "brightwake/json/record.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;

// Wraps the points in one track with one segment. The track name is fixed to "Boat A", so a team
// name other than that in a result must come from somewhere else, such as the file name.
std::string small_gpx(std::string_view points) {
  return "<gpx creator=\"t\"><trk><name>Boat A</name><trkseg>" + std::string(points) + "</trkseg></trk></gpx>";
}

// An empty speed leaves out both the speed and the course element, so a point either carries both
// or neither. std::to_string writes six decimals, so 45.001 becomes "45.001000"; finer steps
// between points would be lost.
std::string trkpt(double lat, double lon, std::string_view time, std::string_view speed = "") {
  std::string extra = speed.empty() ? "" : "<speed>" + std::string(speed) + "</speed><course>0</course>";
  return "<trkpt lat=\"" + std::to_string(lat) + "\" lon=\"" + std::to_string(lon) + "\"><time>" + std::string(time) +
         "</time>" + extra + "</trkpt>";
}

TEST(ImportDispatch, normalises_ids_and_refuses_unknown_providers) {
  // Normalising trims the blanks, lowers the letters and turns "_" into "-", so differently
  // written ids meet at one spelling before dispatch.
  EXPECT_EQ(normalize_import_provider_id("  Legacy_BWL "), "legacy-bwl");
  EXPECT_EQ(normalize_import_provider_id("SailLogger2_CSV"), "saillogger2-csv");
  // The message quotes the id after normalising: "gpx_" becomes "gpx-", which is not "gpx", and an
  // id of blanks becomes empty, so its message ends right after the colon and space.
  const std::pair<std::string, std::string> cases[] = {
      {"gpx_", "Native import parser is not available for provider: gpx-"},
      {"   ", "Native import parser is not available for provider: "},
      {"vtk", "Native import parser is not available for provider: vtk"},
  };
  for (const auto& [id, message] : cases) {
    auto result = dispatch_native_import_parser(normalize_import_provider_id(id), bytes_of("x"), "f", std::nullopt,
                                                std::nullopt, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), message);
  }
  // Empty bytes are enough to show that the id was found: the answer is the GPX parser's own
  // error, not the one for an unknown provider.
  auto gpx = dispatch_native_import_parser(normalize_import_provider_id(" GPX "), {}, "f.gpx", std::nullopt,
                                           std::nullopt, std::nullopt);
  EXPECT_EQ(gpx.error(), "GPX import bytes are empty.");
}

// The saved-log import and the staging of a saved log refuse a bad container header alike.
TEST(ImportEntry, kf2_import_runs_the_container_header_checks_first) {
  Bytes legacy = test::make_legacy_file(3, 256, test::legacy_core(256));
  // The version is a little-endian 32-bit number at offset 8, right behind the eight magic bytes.
  // Each call changes its own copy, so the valid log stays whole for the last check of this test.
  auto with_version = [&](std::uint32_t version) {
    Bytes b = legacy;
    store_u32_le(b.data() + 8, version);
    return b;
  };
  Bytes lower_magic = legacy;
  lower_magic[0] = 'b';
  struct Case {
    Bytes bytes;
    std::string message;
  };
  // Eleven bytes are one short of magic plus version (8 + 4), so the version is never judged
  // there. 0xFFFFFFFF has to appear as 4294967295, which fails if the version is printed as a
  // signed number.
  const Case cases[] = {
      {Bytes(legacy.begin(), legacy.begin() + 11), "Unsupported KF2 file header."},
      {lower_magic, "Unsupported KF2 file header."},
      {with_version(0), "Unsupported KF2 file version 0."},
      {with_version(5), "Unsupported KF2 file version 5."},
      {with_version(0xFFFFFFFF), "Unsupported KF2 file version 4294967295."},
  };
  for (const Case& c : cases) {
    NativeImportSourceRequest request;
    request.providerId = "kf2";
    request.fileName = "a.kf2";
    // Assigned as a copy, because the same case bytes go through the staging call below after the
    // request has been moved away.
    request.bytes = c.bytes;
    auto imported = parse_native_import_source(std::move(request));
    ASSERT_FALSE(imported.ok()) << c.message;
    EXPECT_EQ(imported.error(), c.message);
    // The second road to a saved log, given the same bytes. Its error must match the import's word
    // for word, so a change to the header checks or their texts has to hold for both.
    auto staged = prepare_and_transcode_kf2_import(c.bytes, default_kf2_v4_write_policy(Kf2V4Codec::lz4), 0);
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error(), c.message);
  }
  // The unaltered log is accepted, which ties the refusals above to the altered headers and not to
  // the rest of the file. It also shows that a request without a file name is enough here.
  NativeImportSourceRequest whole;
  whole.providerId = "kf2";
  whole.bytes = legacy;
  EXPECT_TRUE(parse_native_import_source(std::move(whole)).ok());
}

// A saved log as a merge source answers with the columnar decoder's texts, not the library's.
TEST(ImportDispatch, a_saved_log_merge_source_keeps_the_decoder_texts) {
  // Eight magic bytes and the version 5 in little-endian order make a complete 12-byte header with
  // nothing behind it, so the refusal cannot be blamed on a header cut short.
  Bytes version5 = bytes_of("BWLV2LE!");
  version5.insert(version5.end(), {5, 0, 0, 0});
  Bytes lower_magic = test::make_legacy_file(3, 256, test::legacy_core(256));
  lower_magic[0] = 'b';
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"not a saved log", bytes_of("hello"), "Unsupported KF2 columnar format."},
      {"a 12-byte version 5 header", version5, "Unsupported KF2 columnar format."},
      {"another magic", lower_magic, "Unsupported KF2 columnar format."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the dispatcher directly, so the container header checks of the import entry do not run
    // first. The same lower-case magic that gives "Unsupported KF2 file header." there gives the
    // columnar decoder's text here.
    auto parsed = dispatch_native_import_parser("kf2", c.bytes, "a.kf2", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.message);
  }
}

// A modification time far beyond any clock is read only where a route reads it: the universal CSV import
// refuses it, the relative-time dialects answer with their own range, every other route passes it by.
TEST(ImportEntry, only_the_routes_that_read_the_modification_time_judge_it) {
  // 9.0e15 ms lies above the 8.64e15 ms that the universal CSV message names as the limit, and far
  // outside the years 1900 to 2100 that the E1 Sim CSV route accepts.
  const std::int64_t far = 9'000'000'000'000'000;
  // The GPX bytes are broken on purpose: the complaint about the root element shows that this
  // route got as far as parsing without judging the time. The saved log goes further and succeeds
  // with the same time.
  const struct {
    const char* provider;
    Bytes bytes;
    std::string message;  // empty: the import succeeds
  } cases[] = {
      {"gpx", bytes_of("x"), "Invalid GPX root element."},
      {"kf2", test::make_legacy_file(3, 256, test::legacy_core(256)), ""},
      {"E1_Sim_CSV", bytes_of("SessionTime,Lat\n1,2\n"),
       "E1 Sim CSV sourceModifiedAtMs is outside the supported 1900-2100 range."},
      {"universal-csv", bytes_of("a,b\n1,2\n"),
       "sourceModifiedAtMs gives a time outside what a clock holds (at most 8.64e15 ms from 1970)"},
  };
  for (const auto& c : cases) {
    NativeImportSourceRequest request;
    // Ids are given in mixed spelling, such as "E1_Sim_CSV", because the entry normalises them
    // itself; only direct calls to the dispatcher need it done beforehand.
    request.providerId = c.provider;
    request.fileName = "a";
    request.bytes = c.bytes;
    request.sourceModifiedAtMs = far;
    auto imported = parse_native_import_source(std::move(request));
    if (c.message.empty()) {
      EXPECT_TRUE(imported.ok()) << c.provider << ": " << imported.error();
    } else {
      ASSERT_FALSE(imported.ok()) << c.provider;
      EXPECT_EQ(imported.error(), c.message) << c.provider;
    }
  }
}

TEST(ImportEntry, imports_a_gpx_file_into_kf2_bytes_with_summary) {
  NativeImportSourceRequest request;
  request.providerId = "GPX";
  request.fileName = "/Users/me/ITA-12.gpx";
  // The two points lie ten seconds apart, which gives the summary times below: 1704067200000 ms is
  // 2024-01-01T00:00:00Z and the last time is 10,000 ms later. Only the first point carries a
  // speed, so the import has to accept a file with mixed points.
  request.bytes = bytes_of(small_gpx(trkpt(45, 9, "2024-01-01T00:00:00Z", "2") + trkpt(45.001, 9, "2024-01-01T00:00:10Z")));
  // The patch is laid over the metadata found by the importer: "eventName" is nowhere in the GPX
  // text, so its value in the result can only come from here.
  request.metadataPatch = json::make_object({{"eventName", "Cup"}});
  auto result = parse_native_import_source(std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->providerId, "gpx");
  EXPECT_GT(result->bytes.size(), 8u);
  // The result holds an encoded log, not parsed columns: its first eight bytes are the same magic
  // that the saved-log tests build by hand.
  EXPECT_EQ(std::string(result->bytes.begin(), result->bytes.begin() + 8), "BWLV2LE!");
  const json::Value& s = result->summary;
  EXPECT_EQ(s.find("rows")->as_unsigned(), 2u);
  EXPECT_EQ(s.find("firstTs")->as_float(), 1704067200000.0);
  EXPECT_EQ(s.find("lastTs")->as_float(), 1704067210000.0);
  // "ITA" is taken from the file name "ITA-12.gpx", although the track itself is named "Boat A".
  // The folders in front do not disturb this, yet they stay in originalFileName.
  EXPECT_EQ(result->meta.find("teamName")->as_string(), "ITA");
  EXPECT_EQ(result->meta.find("eventName")->as_string(), "Cup");
  EXPECT_EQ(result->meta.find("originalFileName")->as_string(), "/Users/me/ITA-12.gpx");
  EXPECT_TRUE(result->meta.find("boatNumberSource")->is_string());
  // Diagnostics have two levels: the entry's own keys on the outside, and what the parser reported
  // nested under "parserDiagnostics".
  EXPECT_EQ(result->diagnostics.find("nativeImportProviderId")->as_string(), "gpx");
  EXPECT_EQ(result->diagnostics.find("parserDiagnostics")->find("sourceFormat")->as_string(), "gpx");
  // The written JSON has no "splitOutputs" for a single log.
  EXPECT_EQ(json::write_contract_compact(*result).find("splitOutputs"), std::string::npos);
}

TEST(ImportEntry, imports_every_real_gpx_recording) {
  const auto dir = test::testdata_dir() / "gpx";
  // The recordings may be absent on a machine, so a missing folder skips the test and does not
  // fail it. An existing folder without .gpx files passes with nothing checked.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data folder absent: " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".gpx") continue;
    NativeImportSourceRequest request;
    request.providerId = "gpx";
    request.fileName = entry.path().filename().string();
    request.bytes = test::read_file(entry.path());
    auto result = parse_native_import_source(std::move(request));
    // ASSERT ends the whole test at the first recording that fails, since the summary read below
    // exists only for a successful result. The path in the message tells which file it was.
    ASSERT_TRUE(result.ok()) << entry.path() << ": " << result.error();
    const json::Value& s = result->summary;
    // The recordings differ, so the checks are bounds that each must meet: over 100 rows, both
    // times present as numbers and not null, and a first time strictly before the last.
    EXPECT_GT(s.find("rows")->as_unsigned(), 100u);
    EXPECT_TRUE(s.find("firstTs")->is_number());
    EXPECT_TRUE(s.find("lastTs")->is_number());
    EXPECT_LT(s.find("firstTs")->as_float(), s.find("lastTs")->as_float());
  }
}

// For text known to parse: the result is dereferenced at once, so an input that the GPX parser
// refuses does not belong here. It yields the parsed record before any encoding, which is what the
// merge takes as a source.
CanonicalImportRecord parsed_gpx(const std::string& text, std::string_view name) {
  auto bytes = bytes_of(text);
  return *dispatch_native_import_parser("gpx", bytes, name, std::nullopt, std::nullopt, std::nullopt);
}

TEST(ImportMerge, puts_sources_on_one_time_line_without_exact_duplicates) {
  // Both sources are out of time order and share the point with longitude 2 at second 0. Sorted by
  // time, the rows are longitude 2 at :00, 3 at :01 and 1 at :02; the second copy of longitude 2
  // is dropped, which leaves 3 of 4 rows.
  const std::string a = small_gpx(trkpt(1, 1, "2024-01-01T00:00:02Z", "1") + trkpt(1, 2, "2024-01-01T00:00:00Z", "1"));
  const std::string b = small_gpx(trkpt(1, 3, "2024-01-01T00:00:01Z", "1") + trkpt(1, 2, "2024-01-01T00:00:00Z", "1"));
  std::vector<ParsedImportSource> sources;
  sources.push_back({"gpx", parsed_gpx(a, "a.gpx")});
  sources.push_back({"gpx", parsed_gpx(b, "b.gpx")});
  auto merged = merge_parsed_import_sources(std::move(sources), json::make_object({{"logName", "Merged"}}));
  ASSERT_TRUE(merged.ok()) << merged.error();
  EXPECT_EQ(merged->rowCount, 3u);
  EXPECT_EQ(test::f64_column(merged->coreColumns.lon), (std::vector<double>{2, 3, 1}));
  const json::Value& d = merged->diagnostics;
  EXPECT_EQ(d.find("mergedDroppedExactDuplicates")->as_unsigned(), 1u);
  // Counts different provider ids, not sources: two GPX files make one.
  EXPECT_EQ(d.find("uniqueProviderCount")->as_unsigned(), 1u);
  EXPECT_EQ(merged->meta.find("logName")->as_string(), "Merged");
  // The merged times are taken over all sources: the first row is in both files, while the last,
  // two seconds later, comes from a.gpx alone.
  EXPECT_EQ(merged->meta.find("firstTs")->as_unsigned(), 1704067200000u);
  EXPECT_EQ(merged->meta.find("lastTs")->as_unsigned(), 1704067202000u);
  EXPECT_TRUE(merged->meta.find("nativeImportMerged")->as_bool());
}

TEST(ImportMerge, counts_rows_to_the_row_count_and_unites_columns_by_cleaned_name) {
  CanonicalImportRecord a = parsed_gpx(small_gpx(trkpt(1, 1, "2024-01-01T00:00:00Z", "1")), "a.gpx");
  a.rowCount = 5;  // four rows past its bytes: alike without time, position or speed, one stays
  CanonicalImportRecord b = parsed_gpx(small_gpx(trkpt(1, 2, "2024-01-01T00:00:01Z", "2")), "b.gpx");
  // Gives b a speed column in capitals, both in the schema list and on its first value column,
  // while a keeps its own spelling. The two must still end up in one "sog" column.
  b.schemaColumns.push_back("SOG");
  b.valueColumns.front().key = "SOG";
  std::vector<ParsedImportSource> sources;
  sources.push_back({"gpx", std::move(a)});
  sources.push_back({"kf2", std::move(b)});
  // Five rows from a and one from b make six. The four rows without data are alike, so three of
  // them are dropped and three rows remain: a's point, b's point and one blank row.
  auto merged = merge_parsed_import_sources(std::move(sources), std::nullopt);
  ASSERT_TRUE(merged.ok()) << merged.error();
  EXPECT_EQ(merged->rowCount, 3u);
  EXPECT_EQ(merged->diagnostics.find("mergedDroppedExactDuplicates")->as_unsigned(), 3u);
  // The blank row sorts behind the timed ones, and lastTs is read from the last row, so it is null
  // although two rows have times.
  EXPECT_TRUE(merged->meta.find("lastTs")->is_null());
  auto sog = test::value_column(*merged, "sog");
  ASSERT_EQ(sog.size(), 3u);
  // Row 1 is b's point. A number here shows that its "SOG" values landed in "sog"; row 2 is the
  // blank row and has none.
  EXPECT_FALSE(std::isnan(sog[1]));
  EXPECT_TRUE(std::isnan(sog[2]));
  // The label given with each source decides the count. Both records were parsed from GPX text,
  // but one is handed over as "kf2", so two providers are counted.
  EXPECT_EQ(merged->diagnostics.find("uniqueProviderCount")->as_unsigned(), 2u);

  // An empty list and a list whose sources hold no rows are told apart by their messages: the
  // first is refused for its length, the second only once there proves to be nothing to merge.
  EXPECT_EQ(merge_parsed_import_sources({}, std::nullopt).error(), "Native import merge requires at least one parsed source.");
  CanonicalImportRecord empty;
  std::vector<ParsedImportSource> none;
  none.push_back({"gpx", std::move(empty)});
  EXPECT_EQ(merge_parsed_import_sources(std::move(none), std::nullopt).error(), "Native import merge produced no rows.");
}

TEST(ImportMerge, merges_two_recordings_end_to_end) {
  NativeImportMergeRequest request;
  // The offset moves both time and longitude: a.gpx covers seconds 0 and 1, b.gpx seconds 5 and 6.
  // No two rows are alike, so all 4 survive. The seconds are written behind a fixed "0", so offset
  // + 1 must stay below 10.
  for (auto [name, offset] : {std::pair<const char*, int>{"a.gpx", 0}, {"b.gpx", 5}}) {
    NativeImportMergeSource source;
    source.providerId = "gpx";
    source.fileName = name;
    source.bytes = bytes_of(small_gpx(trkpt(1, 1 + offset, "2024-01-01T00:00:0" + std::to_string(offset) + "Z") +
                                      trkpt(1.001, 1 + offset, "2024-01-01T00:00:0" + std::to_string(offset + 1) + "Z")));
    request.sources.push_back(std::move(source));
  }
  auto result = merge_native_import_sources(std::move(request));
  ASSERT_TRUE(result.ok()) << result.error();
  // A merged result carries a provider id of its own, not that of its sources, even when all of
  // them share one.
  EXPECT_EQ(result->providerId, "native-import-merge");
  EXPECT_EQ(result->summary.find("rows")->as_unsigned(), 4u);
  // An empty request is refused with "at least one source", a text different from the "at least
  // one parsed source" that the inner merge step uses.
  EXPECT_EQ(merge_native_import_sources({}).error(), "Native import merge requires at least one source.");
}

TEST(ImportMerge, reads_ten_thousand_sources_and_refuses_a_longer_list_unread) {
  // Builds the request as JSON text, because the limit is applied by the contract reader. A
  // request filled in directly in C++ would not pass through that check.
  const auto request = [](std::size_t n) {
    std::string text = R"({"sources":[)";
    for (std::size_t i = 0; i < n; ++i) text += std::string(i > 0 ? "," : "") + R"({"providerId":"gpx","fileName":"a.gpx","bytes":[]})";
    return text + R"(],"outputMetadataPatch":null,"payloadMode":null})";
  };
  auto most = json::read_contract_from_text<NativeImportMergeRequest>(request(10'000));
  ASSERT_TRUE(most.ok()) << most.error();
  EXPECT_EQ(most->sources.size(), 10'000u);
  // One element above the limit. The length in the message is the full 10001, so the list is
  // counted to its end. Only the start of the text is compared, which leaves the reader free to
  // add more behind it.
  auto more = json::read_contract_from_text<NativeImportMergeRequest>(request(10'001));
  ASSERT_FALSE(more.ok());
  EXPECT_TRUE(more.error().starts_with("invalid length 10001, expected a sequence of at most 10000 elements"))
      << more.error();
}

TEST(TracTracKml, splits_folders_into_logs_and_reads_one_boat_files) {
  // Nests the time and the position in their usual KML elements. Coordinates are longitude,
  // latitude and an optional altitude, in that order, so swapping the first two would change every
  // expected course and speed.
  auto placemark = [](std::string_view when, std::string_view coords) {
    return "<Placemark><TimeStamp><when>" + std::string(when) + "</when></TimeStamp><Point><coordinates>" +
           std::string(coords) + "</coordinates></Point></Placemark>";
  };
  // The first placemark holds two coordinate tuples, of which the first, 179.9,0,5, is used. The
  // second placemark lies across the 180 degree meridian, so the step is 0.2 degrees eastward and
  // not 359.8 degrees westward.
  const std::string boat = placemark("2024-01-01T00:00:00Z", "179.9,0,5 1,1") + placemark("2024-01-01T00:00:10Z", "-179.9,0");
  // Three folders but only two logs: the folder without placemarks yields no output. The blanks
  // around " Boat A " must not reach the log or team name, and the document name supplies event
  // and race for each log.
  const std::string two = "<kml><Document><name>Event: Spring Cup, Race: 3</name><Folder><name> Boat A </name>" + boat +
                          "</Folder><Folder><name>Boat B</name>" + boat + "</Folder><Folder><name>Empty</name></Folder>"
                          "</Document></kml>";
  auto envelope = parse_native_import_source({std::nullopt, "kml", "race.kml", bytes_of(two), std::nullopt,
                                              json::make_object({{"headerTitle", "X"}, {"venueName", "Bay"}}),
                                              std::nullopt, std::nullopt});
  ASSERT_TRUE(envelope.ok()) << envelope.error();
  ASSERT_EQ(envelope->splitOutputs.size(), 2u);
  // When a file is split, the envelope has no log bytes of its own; the logs are in splitOutputs,
  // and the envelope's summary counts the rows of all of them, here 2 + 2.
  EXPECT_TRUE(envelope->bytes.empty());
  // The log name joins the race label, "3", and the trimmed folder name.
  EXPECT_EQ(envelope->splitOutputs[0].logName, "3 - Boat A");
  EXPECT_EQ(envelope->splitOutputs[0].teamName, "Boat A");
  EXPECT_EQ(envelope->splitOutputs[0].splitKind, "tractrac_kml_folder_split");
  // The metadata patch reaches each split log as well as the envelope, so a venue given once holds
  // for all boats.
  EXPECT_EQ(envelope->splitOutputs[1].meta.find("venueName")->as_string(), "Bay");
  EXPECT_EQ(envelope->meta.find("headerTitle")->as_string(), "X");
  EXPECT_EQ(envelope->summary.find("rows")->as_unsigned(), 4u);
  const json::Value& first_meta = envelope->splitOutputs[0].meta;
  EXPECT_EQ(first_meta.find("eventName")->as_string(), "Spring Cup");

  // This function returns a single record, so it refuses a file with two filled folders instead of
  // choosing one or mixing two boats. The import entry is the road that can split.
  auto one_log = parse_tractrac_kml(bytes_of(two), "race.kml", std::nullopt);
  EXPECT_EQ(one_log.error(), "TracTrac KML contains 2 folder outputs; native split outputs are required.");
  // The root element is accepted in capitals too. There is no document name here, which is why the
  // title falls back to "No Title".
  const std::string single = "<KML><Folder><name>A</name>" + boat + "</Folder></KML>";
  auto log = parse_tractrac_kml(bytes_of(single), "race.kml", std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->meta.find("headerTitle")->as_string(), "No Title");
  auto cog = test::value_column(*log, "cog");
  // Both points are on the equator and the second is to the east, so the course is 90 degrees.
  // Without the wrap at the meridian it would come out as west.
  EXPECT_NEAR(cog[0], 90.0f, 1e-3);
  // 0.2 degrees on the equator are about 22,239 m. Covered in 10 s that is 2,223.9 m/s, or about
  // 4,323 knots. The tolerance of 5 knots leaves room for a slightly different earth radius.
  EXPECT_NEAR(test::value_column(*log, "sog")[0], 22239.0 / 10 * 1.9438444924406, 5.0);
  EXPECT_EQ(test::value_column(*log, "altitude")[0], 5.0f);

  // Empty bytes and mere blanks fail at different steps. In the last case one placemark has an
  // unreadable time and the other the position 0,0 with a good time; both count as skipped, so a
  // position of exactly zero is treated as no position.
  const std::pair<std::string, std::string> failures[] = {
      {"", "TracTrac KML import bytes are empty."},
      {"  ", "Invalid TracTrac KML root element."},
      {"<kml></kml>", "TracTrac KML contains no placemark points."},
      {"<kml>" + placemark("bad", "1,1") + placemark("2024-01-01T00:00:00Z", "0,0,5") + "</kml>",
       "TracTrac KML has no valid rows: placemarks=2, skipped invalid core rows=2."},
  };
  for (const auto& [text, message] : failures) EXPECT_EQ(parse_tractrac_kml(bytes_of(text), "k", std::nullopt).error(), message);

  // A time whose date has "/" between its parts is no time: its placemark is rejected.
  auto slashed = parse_tractrac_kml(bytes_of("<KML><Folder><name>A</name>" + placemark("2024/01/01T00:00:00Z", "179.9,0,5") +
                                             boat + "</Folder></KML>"),
                                    "race.kml", std::nullopt);
  ASSERT_TRUE(slashed.ok()) << slashed.error();
  // Three placemarks go in and two times come out: the bad one is dropped alone and the rest of
  // the folder is still read.
  EXPECT_EQ(test::f64_column(slashed->coreColumns.ts), (std::vector<double>{1704067200000, 1704067210000}));
}

}  // namespace
// Every importer keeps the file name it was given, folders and all, as the original file name.
TEST(TracTracKml, takes_event_and_race_labels_from_the_document_name) {
  struct Case {
    const char* name;
    const char* event;
    const char* race;
  };
  // Labels are found in any letter case. The race runs to the end of the name, so an event written
  // after it becomes part of the race: "3, Event: Cup". The event is returned only when a comma, a
  // blank and a race label follow it; otherwise it is empty, while the race is still found.
  const Case cases[] = {
      {"Event: Spring Cup, Race: 3", "Spring Cup", "3"},
      {"EVENT: a, RACE: b", "a", "b"},
      {"RACE: 7", "", "7"},
      {"Race: 3, Event: Cup", "", "3, Event: Cup"},
      {"Event: Cup", "", ""},
      {"Event: Cup,Race: 2", "", "2"},
  };
  for (const Case& c : cases) {
    const auto [event, race] = split_kml_event_race_label(c.name);
    EXPECT_EQ(event, c.event) << c.name;
    EXPECT_EQ(race, c.race) << c.name;
  }
}

TEST(ImportEntry, keeps_the_file_name_as_given_in_every_importer) {
  // Here the time and the coordinates sit directly in the placemark, without the TimeStamp and
  // Point elements around them; the reader has to find them either way.
  const std::string kml_boat =
      "<Placemark><when>2024-01-01T00:00:00Z</when><coordinates>7,45</coordinates></Placemark>"
      "<Placemark><when>2024-01-01T00:00:10Z</when><coordinates>7.001,45</coordinates></Placemark>";
  // The preamble lines come before the header row, and the single data row repeats the start time
  // given there.
  const std::string saillogger2 =
      "#Type:SailLogger2\n#FormatVersion:1\n#SessionID:s1\n#Team:Blue\n#BoatNo:07\n#Class:ILCA\n"
      "#StartTime:2024-05-01T10:00:00.000Z\n#LoggingHz:10\n#Interpolation:none\n#Platform:ios\n#AppVersion:2\n"
      "timestamp_utc,latitude,longitude,altitude,sog,cog,heading,heel,pitch,position_source\n"
      "2024-05-01T10:00:00.000Z,45.1,7.2,1,2,3,4,5,6,1\n";
  struct Case {
    std::string provider;
    std::string text;
  };
  // The velocitek-csv provider appears twice because it reads two header layouts. The second has
  // an empty ISO_TIME, so its row has to be accepted on the strength of its other columns.
  const Case cases[] = {
      {"gpx", small_gpx(trkpt(45, 9, "2024-01-01T00:00:00Z") + trkpt(45.001, 9, "2024-01-01T00:00:10Z"))},
      {"kml", "<kml><Folder><name>A</name>" + kml_boat + "</Folder></kml>"},
      {"generic-track-csv", "time,lat,lon\n2024-01-01T00:00:00Z,45,7\n"},
      {"velocitek-csv", "Time,Latitude,Longitude,Heading,HeadingMagnetic,SOG_kts\n2024-05-01T10:00:00Z,45.1,7.2,10,12,5\n"},
      {"velocitek-csv", "ISO_TIME,millis_since_boot,timestamp_unix,latitude,longitude,sog_knots,cog_degrees,"
                        "magnetic_heading,heel,pitch,fix_type\n,5000,100,45.1,7.2,5,90,92,3,1,RTK\n"},
      {"saillogger2-csv", saillogger2},
  };
  // Mixes both kinds of path separator and ends in an extension that belongs to none of the
  // providers, so any trimming or rewriting of the name shows up. The provider follows from the id
  // alone.
  const std::string name = "dir/sub\\race.log";
  for (const Case& c : cases) {
    auto result = parse_native_import_source(
        {std::nullopt, c.provider, name, bytes_of(c.text), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(result.ok()) << c.provider << ": " << result.error();
    EXPECT_EQ(result->meta.find("originalFileName")->as_string(), name) << c.provider;
  }
  // Two filled folders take the split road, which writes metadata for the envelope and for each
  // log separately; the name must survive in all of them.
  const std::string two = "<kml><Folder><name>A</name>" + kml_boat + "</Folder><Folder><name>B</name>" + kml_boat +
                          "</Folder></kml>";
  auto envelope = parse_native_import_source(
      {std::nullopt, "kml", name, bytes_of(two), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(envelope.ok()) << envelope.error();
  EXPECT_EQ(envelope->meta.find("originalFileName")->as_string(), name);
  ASSERT_EQ(envelope->splitOutputs.size(), 2u);
  for (const auto& split : envelope->splitOutputs) EXPECT_EQ(split.meta.find("originalFileName")->as_string(), name);
}

}  // namespace bw::core

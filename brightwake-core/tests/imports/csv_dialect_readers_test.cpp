// The frame CSV dialects, the declarative family, Velocitek and SailLogger2 through the dispatch:
// keys, scales, signatures, metadata and their refusals; real Vakaros and app exports.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/foundation/deflate.h"
#include "brightwake/json/writer.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;
using test::f64_column;
using test::has_column;
using test::value_column;

// Sends text through the same dispatch as a real import, leaving its last argument unset. The
// bytes are local and text is often a temporary, so the record has to own whatever the tests read
// from it later.
Result<CanonicalImportRecord> import_dialect(std::string_view id, const std::string& text,
                                             std::string_view file_name = "log.csv",
                                             std::optional<json::Value> patch = std::nullopt,
                                             std::optional<std::int64_t> modified_at = std::nullopt) {
  const auto bytes = bytes_of(text);
  return dispatch_native_import_parser(id, bytes, file_name, modified_at, std::move(patch), std::nullopt);
}

// A missing key yields a reference to one static default value, which stays valid after the
// return. A null check through this helper therefore can't tell an absent key from a stored null.
// A found member lives inside r, so r must outlive the reference.
const json::Value& meta_member(const CanonicalImportRecord& r, std::string_view key) {
  static const json::Value missing;
  const json::Value* v = r.meta.find(key);
  return v ? *v : missing;
}

// Starts from NaN so that a failed conversion is reported here and also fails the caller's
// equality check, since NaN equals nothing.
double number_value(const json::Value& v) {
  double d = std::nan("");
  EXPECT_TRUE(v.to_double(d));
  return d;
}

// Same fallback as meta_member, applied to the diagnostics object.
const json::Value& diag(const CanonicalImportRecord& r, std::string_view key) {
  static const json::Value missing;
  const json::Value* v = r.diagnostics.find(key);
  return v ? *v : missing;
}

TEST(CsvDialects, refuse_empty_headerless_and_wrong_dialect_files_with_their_messages) {
  struct Case {
    std::string_view id;
    std::string text;
    std::string message;
  };
  // A well-formed track with time and position, so a dialect that refuses it does so for its
  // missing signature and not because the rows can't be read.
  const std::string generic = "time,lat,lon\n2024-01-01T00:00:00Z,45,7\n";
  // Messages are compared in full, and empty input, input with comments alone and input with a
  // foreign header are separate cases for vakaros-csv and njord-csv. In the UTF-8 case
  // "#Type:SailLogger2" and its line break take 18 bytes, so the bad byte sits at zero-based index
  // 18. The airmar-csv header passes the signature with tw_dirn and then fails on its core
  // columns, and gpx-csv is refused by the dispatch itself.
  const Case cases[] = {
      {"vakaros-csv", "", "Vakaros CSV import bytes are empty."},
      {"vakaros-csv", "# only\n\n", "Vakaros CSV header row not found."},
      {"vakaros-csv", generic, "CSV is not Vakaros CSV: missing Vakaros column signature."},
      {"sailteck-csv", generic, "CSV is not Sailteck CSV: missing Sailteck column signature."},
      {"racebox-csv", "", "RaceBox CSV import bytes are empty."},
      {"racebox-csv", generic, "CSV is not RaceBox CSV: missing RaceBox signature."},
      {"racebox-csv", "RaceBox Data\nfoo\n", "RaceBox CSV header row not found after RaceBox signature."},
      {"saillogger-csv", generic, "CSV is not SailLogger CSV: missing SailLogger column signature."},
      {"custom-csv", generic, "CSV is not CustomCSV: missing ISODateTimeUTC column."},
      {"sailgp-csv", generic, "CSV is not SailGP CSV: missing SailGP column signature."},
      {"b-and-g-csv", generic, "CSV is not B&G CSV: missing B&G column signature."},
      {"tf35-csv", generic, "CSV is not TF35 CSV: missing TF35 column signature."},
      {"njord-csv", "", "njord-csv import bytes are empty."},
      {"njord-csv", "#x\n", "CSV header row not found."},
      {"njord-csv", generic, "CSV does not match the Njord CSV signature."},
      {"airmar-csv", "tw_dirn\n1\n", "Airmar CSV is missing timestamp/lat/lon columns."},
      {"velocitek-csv", "", "Velocitek CSV header row not found."},
      {"velocitek-csv", generic, "CSV does not match the Velocitek CSV signature."},
      {"saillogger2-csv", "", "SailLogger2 CSV import bytes are empty."},
      {"saillogger2-csv", generic, "SailLogger2 CSV missing required #Type: metadata field."},
      {"saillogger2-csv", "#Type:SailLogger2\n\xff\n", "SailLogger2 CSV must be UTF-8 text: invalid utf-8 sequence of 1 bytes from index 18"},
      {"gpx-csv", generic, "Native import parser is not available for provider: gpx-csv"},
  };
  for (const Case& c : cases) {
    auto result = import_dialect(c.id, c.text);
    ASSERT_FALSE(result.ok()) << c.id << ": " << c.text;
    EXPECT_EQ(result.error(), c.message) << c.id;
  }
}

TEST(CsvDialects, every_dialect_answers_bad_files_with_a_message) {
  const std::string_view ids[] = {
      "generic-track-csv", "racebox-csv",  "vakaros-csv",   "sailteck-csv",  "saillogger-csv",   "custom-csv",
      "sailgp-csv",        "b-and-g-csv",  "tf35-csv",      "velocitek-csv", "saillogger2-csv",  "njord-csv",
      "airmar-csv",        "sailmon-csv",  "easywind-csv",  "gbr-wind-csv",  "yacht-devices-csv", "faro-csv",
      "e1-sim-csv",        "e1-new-csv",   "e1-racing-csv", "deckman-csv",   "cyclops-csv",      "ac40-sim-csv",
      "sailracer-csv",     "autowind-system-csv", "saillogger-android-csv"};
  std::string binary;
  // 131 is odd, so any 256 consecutive steps produce each byte value once, including NUL, quotes,
  // commas and line breaks. The 4096 bytes repeat that cycle 16 times.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
  // Beside the empty and binary inputs there is a header with no rows, a row cut off inside its
  // timestamp, a line of 262144 commas ending in invalid UTF-8, and short malformed multi-byte
  // sequences.
  const std::string inputs[] = {
      "",
      "timestamp,latitude,longitude,sog_kts,cog,hdg_true,heel,trim\n",
      "timestamp,latitude,longitude,sog_kts,cog,hdg_true,heel,trim\n2024-05-01T10:0",
      binary,
      std::string(1 << 18, ',') + "\xff\xfe",
      "\xc3\x28,\xa0\xa1\n\xf0\x28\x8c\x28\n",
  };
  for (std::string_view id : ids) {
    for (const std::string& text : inputs) {
      // A modification time is passed as well, so having a file time at hand must not make any of
      // these inputs importable.
      auto result = import_dialect(id, text, "log.csv", std::nullopt, 1718454896789);
      ASSERT_FALSE(result.ok()) << id << " accepted " << text.substr(0, 40);
      EXPECT_FALSE(result.error().empty()) << id;
    }
  }
}

TEST(TextReaders, read_past_a_leading_byte_order_mark) {
  // The mark sits directly before the first tag or the first header cell. Were it kept, the first
  // CSV column would be the three bytes plus "time" and would no longer match as the time column.
  const std::string bom = "\xEF\xBB\xBF";
  const auto gpx = bytes_of(bom + "<?xml version=\"1.0\"?><gpx><trk><trkseg><trkpt lat=\"45\" lon=\"7\">"
                                  "<time>2024-05-01T10:00:00Z</time></trkpt></trkseg></trk></gpx>");
  auto gpx_log = dispatch_native_import_parser("gpx", gpx, "a.gpx", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(gpx_log.ok()) << gpx_log.error();
  EXPECT_EQ(gpx_log->rowCount, 1u);
  auto csv = import_dialect("generic-track-csv", bom + "time,lat,lon\n2024-05-01T10:00:00Z,45,7\n");
  ASSERT_TRUE(csv.ok()) << csv.error();
  EXPECT_EQ(csv->rowCount, 1u);
}

TEST(CsvDialects, vakaros_and_sailteck_rename_their_fixed_columns) {
  // The header index is zero-based and counts the comment and the blank line, hence 2. Time and
  // position go to the core columns and don't appear in schemaColumns, while the unknown Extra
  // column is kept under its cleaned name.
  auto vakaros =
      import_dialect("vakaros-csv",
                     "\xEF\xBB\xBF# exported\n\nTimestamp,Latitude,Longitude,SOG_kts,COG,HDG_true,Heel,Trim,Extra\n"
                     "2024-05-01T10:00:00Z,45.1,7.2,5.5,180,182,3,-1,9\n"
                     "2024-05-01T10:00:01Z,45.2,7.3,5.6,181,183,4,-2,9\n");
  ASSERT_TRUE(vakaros.ok()) << vakaros.error();
  EXPECT_EQ(vakaros->schemaColumns, (std::vector<std::string>{"sog", "cog", "heading", "heel", "pitch", "extra"}));
  EXPECT_EQ(value_column(*vakaros, "pitch"), (std::vector<float>{-1, -2}));
  EXPECT_EQ(diag(*vakaros, "headerLineIndex").as_unsigned(), 2u);
  EXPECT_EQ(meta_member(*vakaros, "csvFormatId").as_string(), "vakaros_csv");
  EXPECT_TRUE(meta_member(*vakaros, "isVakarosCsv").as_bool());

  auto sailteck = import_dialect("sailteck-csv",
                                 "Timestamp,Latitude,Longitude,SOG_kts,COG_true,Heading_mag,Trim\n"
                                 "2024-05-01T10:00:00Z,45.1,7.2,5.5,180,182,1\n");
  ASSERT_TRUE(sailteck.ok()) << sailteck.error();
  EXPECT_EQ(sailteck->schemaColumns, (std::vector<std::string>{"sog", "cog", "heading", "pitch"}));
  // The key heading no longer tells which north was meant, so the reference is taken from the
  // source name Heading_mag and kept in the metadata.
  const std::string bearings = json::to_compact(meta_member(*sailteck, "bearingSourceMetadata"));
  EXPECT_NE(bearings.find(R"({"key":"heading","reference":"magnetic"})"), std::string::npos) << bearings;
  EXPECT_EQ(vakaros_column_key("hdg_true"), "heading");
  EXPECT_EQ(vakaros_column_key("heel"), "heel");
  EXPECT_EQ(sailteck_column_key("heading_mag"), "heading");
  EXPECT_EQ(sailteck_column_key("trim"), "pitch");
}

TEST(CsvDialects, racebox_finds_its_header_after_the_signature_and_converts_km_h) {
  // The header may follow further comment lines after the signature and its columns may come in
  // another order. Both the signature line and the note count as skipped preamble, which gives 2.
  auto result = import_dialect("racebox-csv",
                               "RaceBox Data\n# note\nLatitude,Longitude,Time,Speed,Heading\n"
                               "45.1,7.2,2024-05-01T10:00:00Z,10,90\n");
  ASSERT_TRUE(result.ok()) << result.error();
  // km/h to knots: 10 becomes about 5.4. The expected value is computed in single precision
  // because the comparison is exact.
  EXPECT_EQ(value_column(*result, "sog"), (std::vector<float>{10 * 0.539957f}));
  EXPECT_EQ(value_column(*result, "cog"), (std::vector<float>{90}));
  EXPECT_EQ(diag(*result, "skippedPreambleRows").as_unsigned(), 2u);
  EXPECT_EQ(racebox_column_key("gps_latitude"), "latitude");
  EXPECT_EQ(racebox_column_key("lat_deg"), "lat_deg");
}

TEST(CsvDialects, saillogger_reads_team_and_boat_from_its_preamble) {
  const std::string header = "Time,Lat,Lon,SOG,COG,Roll,Pitch\n2024-05-01T10:00:00Z,45.1,7.2,5,180,3,1\n";
  // The boat number is stored twice: boatNumber as the integer 7, and boatNo as the text "07" with
  // its leading zero.
  auto accepted = import_dialect("saillogger-csv", "#Source: SailLogger iOS\n#Team: Blue\n#BoatNo: 07\n" + header);
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ(meta_member(*accepted, "teamName").as_string(), "Blue");
  EXPECT_EQ(meta_member(*accepted, "boatNumber").as_unsigned(), 7u);
  EXPECT_EQ(meta_member(*accepted, "boatNo").as_string(), "07");
  // The team line alone doesn't identify the dialect. The same header is accepted above because of
  // its #Source line.
  EXPECT_FALSE(import_dialect("saillogger-csv", "#Team: Blue\n" + header).ok());
  // The iOS app's Trim column is its roll: keyed as heel beside Pitch.
  auto with_trim = import_dialect("saillogger-csv", "#Source: SailLogger iOS\nTime,Lat,Lon,SOG,COG,Trim,Pitch\n"
                                                    "2024-05-01T10:00:00Z,45.1,7.2,5,180,3,1\n");
  ASSERT_TRUE(with_trim.ok()) << with_trim.error();
  EXPECT_EQ(value_column(*with_trim, "heel"), (std::vector<float>{3}));
  EXPECT_EQ(value_column(*with_trim, "pitch"), (std::vector<float>{1}));
  EXPECT_FALSE(import_dialect("saillogger-csv", "Time,Lat,Lon,SOG,COG,Trim,Pitch\n2024-05-01T10:00:00Z,45.1,7.2,5,180,3,1\n").ok());
  // A Position Source column serves as the signature when the #Source line is absent. "12a" is no
  // number, so boatNumber is null while the text survives in boatNo.
  auto by_column = import_dialect("saillogger-csv", "#BoatNo: 12a\nTime,Lat,Lon,SOG,COG,Roll,Pitch,Position Source\n"
                                            "2024-05-01T10:00:00Z,45.1,7.2,5,180,3,1,1\n");
  ASSERT_TRUE(by_column.ok()) << by_column.error();
  EXPECT_TRUE(meta_member(*by_column, "boatNumber").is_null());
  EXPECT_EQ(meta_member(*by_column, "boatNo").as_string(), "12a");
}

TEST(CsvDialects, track_aliases_key_trim_as_heel_and_read_a_bare_boat_speed_as_km_h) {
  // Trim means heel here but pitch in the Vakaros and Sailteck dialects, so the key depends on the
  // dialect and not on the header alone. Boat Speed names no unit and is scaled from km/h: 6
  // becomes about 3.24 knots.
  auto result =
      import_dialect("generic-track-csv", "Time,Lat,Lon,Trim,Boat Speed\n2024-05-01T10:00:00Z,45.1,7.2,2.5,6\n");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(value_column(*result, "heel"), (std::vector<float>{2.5f}));
  EXPECT_FALSE(has_column(*result, "pitch"));
  EXPECT_EQ(value_column(*result, "sog"), (std::vector<float>{6 * 0.539957f}));
}

TEST(CsvDialects, custom_csv_reads_the_brightwake_preamble) {
  // "Timestamp UTC" is not the ISODateTimeUTC column that a plain custom file needs, so these rows
  // are accepted only through a valid preamble. The first row has no position on purpose, to show
  // how each path treats it.
  const std::string rows = "Timestamp UTC,Latitude,Longitude\n2024-05-01T10:00:00Z,,\n2024-05-01T10:00:01Z,45,7\n";
  struct Case {
    std::string preamble;
    std::string message;
  };
  // Each case breaks one step of the preamble check: no preamble at all, a version other than 1
  // with otherwise valid metadata, no metadata line, and metadata that parses but is an array.
  const Case refusals[] = {
      {"", "CSV is not CustomCSV: missing ISODateTimeUTC column."},
      {"#Type:Brightwake\n#FormatVersion:2\n#Metadata:{}\n", "Unsupported Brightwake CSV format version."},
      {"#Type:Brightwake\n#FormatVersion:1\n", "Brightwake CSV metadata is missing."},
      {"#Type:Brightwake\n#FormatVersion:1\n#Metadata:[1]\n", "Brightwake CSV metadata must be an object."},
  };
  for (const Case& c : refusals) {
    auto result = import_dialect("custom-csv", c.preamble + rows);
    ASSERT_FALSE(result.ok()) << c.preamble;
    EXPECT_EQ(result.error(), c.message);
  }
  // The brace is never closed, so the JSON parser fails. Its own wording follows the prefix, which
  // is why just the start of the message is compared.
  auto open_brace = import_dialect("custom-csv", "#Type:Brightwake\n#FormatVersion:1\n#Metadata:{\n" + rows);
  ASSERT_FALSE(open_brace.ok());
  EXPECT_TRUE(open_brace.error().starts_with("Invalid Brightwake CSV metadata: ")) << open_brace.error();
  // Nesting deeper than the codec's budget is refused with the same text, not recursed into.
  auto deep =
      import_dialect("custom-csv", "#Type:Brightwake\n#FormatVersion:1\n#Metadata:{\"a\":" + std::string(5000, '[') +
                                       std::string(5000, ']') + "}\n" + rows);
  ASSERT_FALSE(deep.ok());
  EXPECT_TRUE(deep.error().starts_with("Invalid Brightwake CSV metadata: ")) << deep.error();

  // Blanks around the #Type line are tolerated. The import patch wins over the file's metadata, so
  // venue ends as "Sound" and not "Bay", while headerTitle also supplies logName.
  auto accepted = import_dialect(
      "custom-csv",
      "  #Type:Brightwake  \n#FormatVersion:1\n#Metadata:{\"headerTitle\":\"Race 3\",\"venue\":\"Bay\"}\n" + rows,
      "log.csv", json::Value(json::make_object({{"venue", "Sound"}})));
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  // The row without a position is kept on the preamble path. The plain file below has the same gap
  // in its first row and imports 1 row.
  EXPECT_EQ(accepted->rowCount, 2u);
  EXPECT_EQ(meta_member(*accepted, "logName").as_string(), "Race 3");
  EXPECT_EQ(meta_member(*accepted, "headerTitle").as_string(), "Race 3");
  EXPECT_EQ(meta_member(*accepted, "venue").as_string(), "Sound");

  auto plain =
      import_dialect("custom-csv", "ISODateTimeUTC,Lat,Lon,SOG\n2024-05-01T10:00:00Z,,\n2024-05-01T10:00:01Z,45,7,5\n");
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->rowCount, 1u);
  EXPECT_EQ(plain->schemaColumns, (std::vector<std::string>{"sog"}));
}

TEST(CsvDialects, custom_csv_refuses_tf35_files) {
  // The header contains ISODateTimeUTC, so it would meet the custom-csv column check. The foil
  // height and start-line columns mark it as TF35, and that has to be tested first. No data row is
  // needed for this refusal.
  auto result = import_dialect(
      "custom-csv",
      "ISODateTimeUTC,Lat,Lon,BSP,TWS,TWD,Heading,HeightPort,HeightStbd,PortLat,PortLon,StbdLat,StbdLon\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "CSV is TF35, not CustomCSV.");
}

TEST(CsvDialects, sailgp_takes_gains_and_speed_from_km_h_channels) {
  const std::string text =
      "TIME,LATITUDE_GPS_unk,LONGITUDE_GPS_unk,BOAT_SPEED_km_h_1,GPS_SOG_km_h_1,TWS_SGP_km_h_1\n"
      "2024-05-01T10:00:00Z,45.1,7.2,36,35,20\n";
  // Gain names are cleaned like headers, so "TWS SGP km/h 1" matches the TWS_SGP_km_h_1 column and
  // turns 20 into 40. The gain of 1.0000005 must count as exactly 1: multiplying 35 by it would
  // give a different float and fail the check on gps_sog_km_h_1.
  const std::map<std::string, float> gains = {{"TWS SGP km/h 1", 2.0f}, {"LAT", 3.0f}, {"GPS_SOG_km_h_1", 1.0000005f}};
  const auto bytes = bytes_of(text);
  // Calls the parser directly because import_dialect has no parameter for gains.
  auto result = parse_sailgp_csv(bytes, "data_05hz.csv", std::nullopt, gains);
  ASSERT_TRUE(result.ok()) << result.error();
  // sog comes from the boat speed of 36 and not from the GPS speed of 35, converted to about 19.44
  // knots. The other km/h columns keep their unit, so the GPS channel still reads 35 under its own
  // key.
  EXPECT_EQ(value_column(*result, "sog"), (std::vector<float>{36 * 0.539957f}));
  EXPECT_EQ(value_column(*result, "tws_sgp_km_h_1"), (std::vector<float>{40}));
  EXPECT_EQ(value_column(*result, "gps_sog_km_h_1"), (std::vector<float>{35}));
  EXPECT_EQ(diag(*result, "sailGpSogSourceKey").as_string(), "boat_speed_km_h_1");
  EXPECT_EQ(diag(*result, "sailGpSogUnit").as_string(), "knots");
  // The input has no course column, yet the bearing metadata must still describe cog.
  EXPECT_NE(json::to_compact(meta_member(*result, "bearingSourceMetadata")).find(R"("key":"cog")"), std::string::npos);
}

// The BOAT column names the team, trimmed on both sides, quoted or not; one of only white space names
// none.
TEST(CsvDialects, sailgp_names_the_team_from_the_boat_column_trimmed) {
  // An empty optional stands for a null teamName. The quoted cells show that trimming also applies
  // to blanks inside the quotes.
  const std::pair<std::string, std::optional<std::string>> boats[] = {
      {"AUS", "AUS"},       {"  GBR", "GBR"}, {"NZL \t", "NZL"}, {" \tFRA  ", "FRA"}, {" Team Spain ", "Team Spain"},
      {"\"  GBR\"", "GBR"}, {"\"NZL \"", "NZL"}, {"   ", std::nullopt}};
  for (const auto& [boat, team] : boats) {
    SCOPED_TRACE(::testing::Message() << boat);
    const std::string text =
        "TIME,LATITUDE_GPS_unk,LONGITUDE_GPS_unk,BOAT,BOAT_SPEED_km_h_1\n"
        "2024-05-01T10:00:00Z,45.1,7.2," + boat + ",36\n";
    const auto bytes = bytes_of(text);
    auto result = parse_sailgp_csv(bytes, "data_05hz.csv", std::nullopt, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error();
    const json::Value& name = meta_member(*result, "teamName");
    if (team) {
      ASSERT_TRUE(name.is_string()) << json::to_compact(name);
      EXPECT_EQ(name.as_string(), *team);
    } else {
      EXPECT_TRUE(name.is_null()) << json::to_compact(name);
    }
  }
}

TEST(CsvDialects, b_and_g_converts_metres_per_second_and_names_the_team_from_the_base_name) {
  // The rows are given in reverse time order. Sorting puts the speed of 1 m/s before 2, and both
  // rows change place, so the reordered count is 2 and not 1. Depth names no unit of speed and
  // stays unscaled.
  const std::string text =
      "Time,Bow Position Latitude,Bow Position Longitude,Speed Over Ground (m/s),Course Over Ground (M),"
      "True Wind Direction (M),True Wind Speed (m/s),Apparent Wind Speed (m/s),Boat Speed (m/s),Depth\n"
      "2024-05-01T10:00:01Z,45.2,7.2,2,91,200,5,6,3,12\n"
      "2024-05-01T10:00:00Z,45.1,7.2,1,90,200,5,6,3,12\n";
  auto result = import_dialect("b-and-g-csv", text, "logs/2024/Team Alpha-12.csv");
  ASSERT_TRUE(result.ok()) << result.error();
  const float mps = 1.9438444f;
  EXPECT_EQ(value_column(*result, "sog"), (std::vector<float>{1 * mps, 2 * mps}));
  EXPECT_EQ(value_column(*result, "boat_speed_kn"), (std::vector<float>{3 * mps, 3 * mps}));
  EXPECT_EQ(value_column(*result, "depth"), (std::vector<float>{12, 12}));
  EXPECT_EQ(diag(*result, "chronologicallyReorderedRows").as_unsigned(), 2u);
  EXPECT_EQ(meta_member(*result, "teamName").as_string(), "Team Alpha");
  EXPECT_EQ(meta_member(*result, "boatNumber").as_unsigned(), 12u);
  // Converted columns carry a registry patch so that their unit is shown as knots. boat_speed_kn
  // also gets a display name, whereas sog receives just the unit and the speed flag.
  const std::string patches = json::to_compact(meta_member(*result, "valueRegistryPatches"));
  EXPECT_NE(patches.find(R"({"key":"boat_speed_kn","patch":{"abbreviation":"Boat Speed","isspeedvalue":"TRUE","showname":"Boat Speed","units":"kn"}})"),
            std::string::npos)
      << patches;
  EXPECT_NE(patches.find(R"({"key":"sog","patch":{"isspeedvalue":"TRUE","units":"kn"}})"), std::string::npos);

  // Only "/" separates folders and only the lower-case ".csv" is dropped.
  const struct {
    // The split is at the last hyphen, so "Team-Alpha-007" gives "Team-Alpha" and 7. One plus sign
    // is accepted, two are not; 0, the four-digit 1234, trailing letters and an empty name before
    // the hyphen give no team.
    std::string name;
    std::optional<std::string> team;
    std::optional<std::uint64_t> number;
  } names[] = {
      {"Team-Alpha-007.csv", "Team-Alpha", 7}, {"folder/Boat-+5.csv", "Boat", 5},
      {"C:\\logs\\Team Alpha-12.csv", "C:\\logs\\Team Alpha", 12}, {"Team Alpha-12.CSV", {}, {}},
      {"Boat-0.csv", {}, {}}, {"Boat-1234.csv", {}, {}}, {"-5.csv", {}, {}}, {"Boat-12a.csv", {}, {}},
      {"Boat-++5.csv", {}, {}}};
  for (const auto& c : names) {
    auto team = b_and_g_team_and_boat(c.name);
    // Presence is asserted before the values are read, so neither optional is dereferenced when
    // empty.
    ASSERT_EQ(team.has_value(), c.number.has_value()) << c.name;
    if (team) {
      EXPECT_EQ(team->teamName, *c.team) << c.name;
      EXPECT_EQ(team->boatNumber, *c.number) << c.name;
    }
  }
}

TEST(CsvDialects, tf35_keeps_start_line_columns_out_of_the_values) {
  // The four port and starboard position columns are needed to recognise the file but must not
  // appear among the value columns. BSP becomes sog and Heading becomes cog.
  const std::string text =
      "ISODateTimeUTC,Lat,Lon,BSP,TWS,TWD,Heading,HeightPort,HeightStbd,PortLat,PortLon,StbdLat,StbdLon\n"
      "2024-05-01T10:00:00Z,45.1,7.2,20,12,200,90,0.5,0.6,45.0,7.0,45.0,7.01\n";
  auto result = import_dialect("tf35-csv", text);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->schemaColumns,
            (std::vector<std::string>{"sog", "tws", "twd", "cog", "heightport", "heightstbd"}));
  EXPECT_EQ(meta_member(*result, "sailingClass").as_string(), "TF35");

  // The older layout splits time into Date and Hour and is separated by semicolons. The date is
  // read day first: 01/05/2024 at 10:00:00 is 1 May, 1714557600000 ms, where a month-first reading
  // would land in January.
  auto historical =
      import_dialect("tf35-csv",
                     "Date;Hour;ES_IN_GPS_RMC_LATITUDE;ES_IN_GPS_RMC_LONGITUDE;ES_IN_AHRS_TRIM;ES_IN_WIND\n"
                     "01/05/2024;10:00:00;45.1;7.2;1.5;8\n");
  ASSERT_TRUE(historical.ok()) << historical.error();
  EXPECT_EQ(value_column(*historical, "pitch"), (std::vector<float>{1.5f}));
  EXPECT_EQ(value_column(*historical, "wind"), (std::vector<float>{8}));
  EXPECT_EQ(diag(*historical, "sourceDelimiter").as_string(), ";");
  EXPECT_EQ(f64_column(historical->coreColumns.ts).front(), 1714557600000.0);
  // Date alone is enough to select the older layout, so the error names the missing hour and not a
  // missing signature.
  auto no_hour = import_dialect("tf35-csv", "Date,ES_IN_GPS_RMC_LATITUDE,ES_IN_GPS_RMC_LONGITUDE\n");
  ASSERT_FALSE(no_hour.ok());
  EXPECT_EQ(no_hour.error(), "Historical TF35 CSV is missing hour.");
}

TEST(CsvDialects, declarative_providers_key_and_scale_by_their_tables) {
  // Sailmon's SOG column is scaled from metres per second although its header names no unit: 2
  // becomes about 3.89 knots. The wind column states m/s and receives the key tws_kn.
  auto sailmon = import_dialect("sailmon-csv",
                                "Time,Latitude,Longitude,SOG_SpeedOverGround,HDT,TWS True Wind Speed (m/s)\n"
                                "2024-05-01T10:00:00Z,45.1,7.2,2,90,5\n");
  ASSERT_TRUE(sailmon.ok()) << sailmon.error();
  const float mps = 1.9438444f;
  EXPECT_EQ(value_column(*sailmon, "sog"), (std::vector<float>{2 * mps}));
  EXPECT_EQ(value_column(*sailmon, "tws_kn"), (std::vector<float>{5 * mps}));
  EXPECT_EQ(value_column(*sailmon, "heading"), (std::vector<float>{90}));
  EXPECT_TRUE(diag(*sailmon, "declarativeCsvProvider").as_bool());

  // The two rows are a second apart but share one position, and a single row remains. The first
  // one is kept, as its heel of 3 shows.
  auto easywind = import_dialect("easywind-csv",
                                 "timestamp,latitude_mean,longitude_mean,rol_max,sog_mean\n"
                                 "2024-05-01T10:00:00Z,45.1,7.2,3,5\n2024-05-01T10:00:01Z,45.1,7.2,4,5\n");
  ASSERT_TRUE(easywind.ok()) << easywind.error();
  EXPECT_EQ(easywind->rowCount, 1u);
  EXPECT_EQ(value_column(*easywind, "heel"), (std::vector<float>{3}));

  // HeadingMagnetic claims the key heading, so the plain Heading column moves to heading_source
  // and the two don't collide.
  auto velocitek = import_dialect("velocitek-csv", "Time,Latitude,Longitude,Heading,HeadingMagnetic,SOG_kts\n"
                                           "2024-05-01T10:00:00Z,45.1,7.2,10,12,5\n");
  ASSERT_TRUE(velocitek.ok()) << velocitek.error();
  EXPECT_EQ(velocitek->schemaColumns, (std::vector<std::string>{"heading_source", "heading", "sog"}));
  // The pair differs in the RowsName column alone, which is what identifies this dialect. Its
  // times are Unix seconds.
  EXPECT_FALSE(import_dialect("gbr-wind-csv", "ts,lat,lng\n1700000000,45,7\n").ok());
  EXPECT_TRUE(import_dialect("gbr-wind-csv", "ts,lat,lng,RowsName\n1700000000,45,7,a\n").ok());
}

TEST(CsvDialects, velocitek_device_rebuilds_sub_second_times_and_keeps_fix_states_as_changes) {
  // timestamp_unix has whole seconds, and millis_since_boot supplies the fraction. With 5000 tied
  // to second 100, an uptime of 5400 gives 100400 ms and 5950 gives 100950. The row at second 101
  // starts from that second again and gives 101000, not 101010.
  const std::string text =
      "# device\n\nPitch,ISO_TIME,millis_since_boot,timestamp_unix,latitude,longitude,sog_knots,cog_degrees,"
      "magnetic_heading,heel,fix_type\n"
      ",1970-01-01T00:01:40Z,5000,100,45.1,7.2,5,90,92,3,RTK\n"
      ",,5400,100,45.1,7.2,5,90,92,3,RTK\n"
      ",,5950,100,0,0,5,90,92,3,RTK\n"
      ",,5950,100,45.1,7.2,5,90,92,3, rtk_float \n"
      ",,6010,101,45.1,7.2,5,90,92,3,3\n"
      ",,120,101.5,45.1,7.2,5,90,92,3,RTK\n"
      ",,120,200,46.1,7.2,5,90,92,3,RTK\n";
  auto result = import_dialect("velocitek-csv", text);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(f64_column(result->coreColumns.ts), (std::vector<double>{100000, 100400, 100950, 101000, 200000}));
  EXPECT_EQ(diag(*result, "headerLineIndex").as_unsigned(), 2u);
  // Seven rows give five. The row at 0,0 is counted as out of bounds, and the row with the
  // fractional second 101.5 is counted as an invalid core row although its position is good.
  EXPECT_EQ(diag(*result, "skippedOutOfBoundsRows").as_unsigned(), 1u);
  EXPECT_EQ(diag(*result, "skippedInvalidCoreRows").as_unsigned(), 1u);
  // The uptime falls from 6010 to 120, as after a restart. That is counted but doesn't stop the
  // import.
  EXPECT_EQ(diag(*result, "uptimeRegressions").as_unsigned(), 1u);
  EXPECT_EQ(diag(*result, "unknownFixStateRows").as_unsigned(), 1u);
  // The kept rows read RTK, RTK, rtk_float, 3, RTK. Case and surrounding blanks don't matter, and
  // the row with an unrecognised state opens no run of its own, so there are three runs and not
  // four.
  EXPECT_EQ(diag(*result, "fixStateRuns").as_unsigned(), 3u);
  // sog, cog, heading, heel and the fix state make five. Pitch is in the header but empty in each
  // row, so no column is created for it.
  EXPECT_EQ(diag(*result, "valueColumns").as_unsigned(), 5u);
  EXPECT_EQ(diag(*result, "gapsOverOneSecond").as_unsigned(), 1u);
  EXPECT_FALSE(has_column(*result, "pitch"));
  EXPECT_EQ(result->storageModeByKey.at("vtk_fix_state"), "change");
  EXPECT_EQ(result->schemaColumns.back(), "vtk_fix_state");

  // 111195 is roughly the metres in one degree of latitude, so the boat moves 600 m in 10000 ms.
  // That is 60 m/s, or about 116.6 knots, and the 10 second step also counts as one gap.
  const VelocitekContinuityRow jump[] = {{0, 45.0, 7.0}, {10000, 45.0 + 600.0 / 111195.0, 7.0}};
  VelocitekDiagnostics checks;
  check_velocitek_continuity(jump, checks);
  EXPECT_EQ(checks.largePositionDiscontinuities, 1u);
  EXPECT_EQ(checks.gapsOverOneSecond, 1u);
  EXPECT_NEAR(checks.maxImpliedSpeedKnots, 116.6, 0.1);
}

TEST(CsvDialects, velocitek_device_bounds_latitude_by_90_and_longitude_by_180) {
  struct Case {
    const char* lat_lon;
    bool kept;
  };
  // 150 is valid as a longitude but 120 is not valid as a latitude, so one shared limit of 180 or
  // of 90 would fail one of these cases.
  for (const Case& c : {Case{"45.1,150", true}, Case{"-89.9,-179.9", true}, Case{"120,7.2", false},
                        Case{"45.1,-181", false}, Case{"91,0", false}}) {
    // A second row with a good position follows the tested one, so the file still imports when the
    // first row is dropped and the difference shows in the row count.
    const std::string text = std::string("ISO_TIME,millis_since_boot,timestamp_unix,latitude,longitude,sog_knots,"
                                         "cog_degrees,magnetic_heading,heel,pitch,fix_type\n") +
                             ",5000,100," + c.lat_lon + ",5,90,92,3,1,RTK\n,6000,101,45.1,7.2,5,90,92,3,1,RTK\n";
    auto result = import_dialect("velocitek-csv", text);
    ASSERT_TRUE(result.ok()) << c.lat_lon << ": " << result.error();
    EXPECT_EQ(result->rowCount, c.kept ? 2u : 1u) << c.lat_lon;
    EXPECT_EQ(diag(*result, "skippedOutOfBoundsRows").as_unsigned(), c.kept ? 0u : 1u) << c.lat_lon;
  }
}

TEST(CsvDialects, saillogger2_reads_strictly_and_names_the_bad_line) {
  const std::string preamble =
      "#Type:SailLogger2\n#FormatVersion:1\n#SessionID:s1\n#Team:Blue\n#BoatNo:07\n#Class:ILCA\n"
      "#StartTime:2024-05-01T10:00:00.000Z\n#LoggingHz:+10\n#Interpolation:none\n#Platform:ios\n#AppVersion:2\n";
  const std::string header = "timestamp_utc,latitude,longitude,altitude,sog,cog,heading,heel,pitch,position_source\n";
  // The rows go back in time and must stay in file order: lastTs belongs to the final row at
  // 10:00:00.500, not to the latest time. The first row has no position, so firstLat comes from
  // the second, whose empty sog reads as NaN. A blank line, a space in place of the T, "+10" and
  // "01" are all accepted.
  auto good = import_dialect("saillogger2-csv", "\xEF\xBB\xBF" + preamble + header +
                                            "2024-05-01T10:00:01.000Z,,,1,2,3,4,5,6,0\n\n"
                                            "2024-05-01 10:00:00.500Z,45.1,7.2,1,,3,4,5,6,01\n");
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->rowCount, 2u);
  EXPECT_EQ(meta_member(*good, "boatNumber").as_unsigned(), 7u);
  EXPECT_EQ(meta_member(*good, "loggingHz").as_unsigned(), 10u);
  EXPECT_EQ(number_value(meta_member(*good, "lastTs")), 1714557600500.0);
  EXPECT_EQ(number_value(meta_member(*good, "firstLat")), 45.1);
  EXPECT_TRUE(std::isnan(value_column(*good, "sog")[1]));

  // Each entry is appended to a valid preamble and header, so a single rule is broken at a time.
  // Position source 0 requires both coordinates to be empty, while 1 and 2 require both, and 0,0
  // does not count as a position. The source must be an integer: "1.0" fails although "01" passes
  // above.
  const std::pair<std::string, std::string> bad[] = {
      {"2024-05-01T10:00:00Z,45,7,,,,,,,1\n",
       "SailLogger2 CSV line 13 timestamp_utc must include exactly three millisecond digits: 2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.000Z,0,0,,,,,,,1\n",
       "SailLogger2 CSV line 13 requires valid latitude and longitude when position_source is 1."},
      {"2024-05-01T10:00:00.000Z,45,7,,,,,,,0\n",
       "SailLogger2 CSV line 13 must leave latitude and longitude empty when position_source is 0."},
      // one of the two position cells alone
      {"2024-05-01T10:00:00.000Z,45,,,,,,,,0\n",
       "SailLogger2 CSV line 13 must leave latitude and longitude empty when position_source is 0."},
      {"2024-05-01T10:00:00.000Z,,7,,,,,,,0\n",
       "SailLogger2 CSV line 13 must leave latitude and longitude empty when position_source is 0."},
      {"2024-05-01T10:00:00.000Z,45,,,,,,,,1\n",
       "SailLogger2 CSV line 13 requires valid latitude and longitude when position_source is 1."},
      {"2024-05-01T10:00:00.000Z,,7,,,,,,,2\n",
       "SailLogger2 CSV line 13 requires valid latitude and longitude when position_source is 2."},
      {"2024-05-01T10:00:00.000Z,45,7,,,,,nan,,1\n", "SailLogger2 CSV line 13 heel must be a finite number or empty."},
      {"2024-05-01T10:00:00.000Z,45,7,,,,,,,1.0\n", "SailLogger2 CSV line 13 position_source must be 0, 1, or 2."},
      {"2024-05-01T10:00:00.000Z,45,7\n", "SailLogger2 CSV line 13 must contain exactly 10 fields; found 3."},
      {"#Team:Red\n", "SailLogger2 CSV line 13 contains metadata after the data header."},
      {"", "SailLogger2 CSV contains no data rows."},
      {"2024-05-01T10:00:00.000Z,,,,,,,,,0\n", "SailLogger2 CSV contains no usable GPS positions."},
  };
  for (const auto& [rows, message] : bad) {
    auto result = import_dialect("saillogger2-csv", preamble + header + rows);
    ASSERT_FALSE(result.ok()) << rows;
    EXPECT_EQ(result.error(), message);
  }
  // The header is compared with its letter case, so Timestamp_UTC is refused before any row is
  // read.
  auto wrong_header = import_dialect("saillogger2-csv", preamble + "Timestamp_UTC,latitude\n");
  ASSERT_FALSE(wrong_header.ok());
  EXPECT_EQ(wrong_header.error(),
            "SailLogger2 CSV header must exactly be: timestamp_utc,latitude,longitude,altitude,sog,cog,heading,heel,"
            "pitch,position_source; FormatVersion 1 also permits gps_accuracy as the single trailing column.");
}

// Unix milliseconds of "YYYY-MM-DD[T ]hh:mm:ss[.fff][Z|+hh:mm|-hhmm]", read here without the importers.
std::optional<double> utc_ms(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  char sep = 0;
  // %n stores how many characters were read and is not counted in the result, so a full match
  // returns 7. %c takes either the T or a blank between date and time.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &used) != 7) return std::nullopt;
  std::string rest = text.substr(static_cast<std::size_t>(used));
  double ms = 0;
  if (!rest.empty() && rest[0] == '.') {
    std::size_t n = 1;
    double scale = 100;
    // The weights run 100, 10, 1 and then fall below 1, so ".5" gives 500 and ".1239" gives 123.
    // Further digits are still consumed, because the zone has to start at the front of rest.
    for (; n < rest.size() && std::isdigit(static_cast<unsigned char>(rest[n])); ++n, scale /= 10) {
      if (scale >= 1) ms += (rest[n] - '0') * scale;
    }
    rest = rest.substr(n);
  }
  int offset_minutes = 0;
  if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
    std::string digits;
    for (char c : rest.substr(1)) if (c != ':') digits.push_back(c);
    // With the colon removed, "+02:00" and "+0200" both become 120 minutes. The offset is
    // subtracted at the end, so 12:00+02:00 is 10:00 UTC.
    offset_minutes = (std::stoi(digits.substr(0, 2)) * 60 + std::stoi(digits.substr(2, 2))) * (rest[0] == '-' ? -1 : 1);
  } else if (!rest.empty() && rest != "Z") {
    // Text without any zone is taken as UTC. Any other remainder means that the cell is not a
    // time.
    return std::nullopt;
  }
  using namespace std::chrono;
  const sys_days date{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}};
  // Dividing one duration by another yields a plain count, here the milliseconds from the epoch to
  // midnight.
  return static_cast<double>(date.time_since_epoch() / milliseconds(1)) + ((h * 60 + mi) * 60 + s) * 1000.0 + ms -
         offset_minutes * 60000.0;
}

// first and last are Unix milliseconds in file order, not the smallest and largest time. They mean
// nothing while rows is 0.
struct Expected {
  std::uint32_t rows = 0;
  double first = 0, last = 0;
};

// Rows whose first cell is a time and whose given latitude and longitude columns hold numbers.
Expected expected_rows(const std::string& text, std::size_t lat_at, std::size_t lon_at) {
  Expected e;
  // Skips the header line. If there is no line break, npos + 1 wraps to 0 and the single line is
  // scanned like a data row.
  std::size_t start = text.find('\n') + 1;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> cells;
    std::string cell;
    for (char c : text.substr(start, end - start)) {
      if (c == ',') {
        cells.push_back(cell);
        cell.clear();
      } else if (c != '\r') {
        // Carriage returns are dropped so that CRLF files compare equal. Quotes have no special
        // meaning in this splitter, which suits exports whose first columns are plain numbers and
        // times.
        cell.push_back(c);
      }
    }
    cells.push_back(cell);
    start = end + 1;
    const auto t = cells.empty() ? std::nullopt : utc_ms(cells[0]);
    // The size is checked before the cells are indexed, because || stops at the first true term; a
    // short row is skipped without being read out of range.
    if (!t || cells.size() <= std::max(lat_at, lon_at) || cells[lat_at].empty() || cells[lon_at].empty()) continue;
    if (e.rows == 0) e.first = *t;
    e.last = *t;
    ++e.rows;
  }
  return e;
}

TEST(CsvDialects, real_vakaros_and_app_exports_import_every_row) {
  const std::filesystem::path dir = test::testdata_dir();
  // The exports are not required for a build, so their absence skips the test and doesn't fail it.
  if (!std::filesystem::exists(dir / "vakaros_csv")) GTEST_SKIP() << "test data folder absent: " << dir;
  struct Source {
    std::filesystem::path path;
    std::string id;
    std::size_t lat_at, lon_at;
  };
  std::vector<Source> sources;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "vakaros_csv")) {
    const std::string name = entry.path().filename().string();
    // In both sets the latitude is the second column and the longitude the third, hence the
    // zero-based 1 and 2.
    if (name.ends_with(".csv") || name.ends_with(".csv.gz")) sources.push_back({entry.path(), "vakaros-csv", 1, 2});
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir / "app_csv")) {
    const std::string name = entry.path().filename().string();
    // The speed-guide target table is not a log: it has no time column.
    if (name.starts_with("regatta-analyser_k") || name.starts_with("regatta-analyser_mv")) {
      sources.push_back({entry.path(), "generic-track-csv", 1, 2});
    }
  }
  // Without a lower limit, a folder with no matching names would let the loop below run zero times
  // and pass.
  ASSERT_GE(sources.size(), 7u);
  for (const Source& source : sources) {
    SCOPED_TRACE(source.path.filename().string());
    std::vector<std::uint8_t> bytes = test::read_file(source.path);
    // For a name ending in .csv.gz, extension() returns just ".gz". The unpacked size is limited
    // to 1 << 28 bytes, 256 MiB.
    if (source.path.extension() == ".gz") {
      auto plain = bw::gzip_decompress(bytes, std::size_t{1} << 28);
      ASSERT_TRUE(plain.ok()) << plain.error();
      bytes.assign(plain->begin(), plain->end());
    }
    // The expectation comes from the separate splitter and time reader above, so an error in the
    // importer can't also shift the number it is compared with.
    const Expected want = expected_rows(std::string(bytes.begin(), bytes.end()), source.lat_at, source.lon_at);
    ASSERT_GT(want.rows, 0u);
    auto result = dispatch_native_import_parser(source.id, bytes, source.path.filename().string(), std::nullopt,
                                                std::nullopt, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->rowCount, want.rows);
    const auto times = f64_column(result->coreColumns.ts);
    // Whole milliseconds of this size are held exactly in a double, so plain equality is enough.
    EXPECT_EQ(times.front(), want.first);
    EXPECT_EQ(times.back(), want.last);
    // The default title, as no metadata patch is passed in.
    EXPECT_EQ(meta_member(*result, "headerTitle").as_string(), "No Title");
    // A file of one dialect is refused by the other's signature.
    const std::string other = source.id == "vakaros-csv" ? "sailteck-csv" : "vakaros-csv";
    auto refused = dispatch_native_import_parser(other, bytes, "x.csv", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("CSV is not ")) << refused.error();
  }
}

}  // namespace
}  // namespace bw::core

// Expedition logs: layouts, channel keys, joined boats, carried values and one saved log per boat.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/expedition/expedition.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "imports/import_test_support.h"

namespace bw::core {
namespace {

using test::bytes_of;

// The same moment in both scales: 1678881600000 / 86400000 = 19431.5 days since 1970, and day
// numbers run 25569 days ahead of that, which gives 45000.5.
constexpr double kNoon = 1678881600000.0;  // 2023-03-15 12:00 UTC, day number 45000.5

// The day-number time cell of a moment `offset_ms` after kNoon.
std::string day(double offset_ms) {
  // 2209161600000 ms are those 25569 days. Ten decimals of a day are steps of about 0.009 ms, fine
  // enough for whole-millisecond offsets to survive the trip through text.
  char text[32];
  std::snprintf(text, sizeof text, "%.10f", (kNoon + offset_ms + 2209161600000.0) / 86400000.0);
  return text;
}

// Runs the whole importer on a text held in memory. The patch carries metadata such as logName,
// and the gains are keyed by channel key, such as bsp.
Result<NativeImportResult> import_text(const std::string& text, std::optional<json::Value> patch = std::nullopt,
                                       std::optional<std::map<std::string, float>> gains = std::nullopt) {
  return parse_expedition_csv(bytes_of(text), "race.csv", std::move(patch), std::nullopt, std::move(gains));
}

// A missing field stays NaN, and since NaN equals nothing, the comparison in the test fails
// instead of a null pointer being read.
double number_or_nan(const json::Value* v) {
  double x = std::nan("");
  if (v) v->to_double(x);
  return x;
}

// The result refers into r, so r must outlive it. The field has to exist, because the pointer is
// not checked; call this only on a successful import.
const json::Value& parser_diagnostics(const NativeImportResult& r) { return *r.diagnostics.find("parserDiagnostics"); }

// Copies the bytes as 32-bit integers in the byte order of the machine. The division drops a tail
// shorter than four bytes, and memcpy avoids any demand on alignment.
std::vector<std::int32_t> i32_values(const Bytes& bytes) {
  std::vector<std::int32_t> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// The loop has no length of its own: it ends when f32_at returns nothing for an index past the
// data.
std::vector<float> f32_values(const Bytes& bytes) {
  std::vector<float> out;
  for (std::size_t i = 0; f32_at(bytes, i); ++i) out.push_back(*f32_at(bytes, i));
  return out;
}

// The second line gives the channel number of each name above it: BSP is 1, Lat 48, Lon 49, Heel
// 18, COG 50, TWD 9, TmToGun 193, Roll 77. A data line is then a boat, a time and pairs of number
// and value, so 48,-33.9 means a latitude of -33.9.
const std::string kKeyedHeader = "!Boat,Utc,BSP,Lat,Lon,Heel,COG,TWD,TmToGun,Roll\n!boat,utc,1,48,49,18,50,9,193,77\n";

TEST(ExpeditionLayout, recognises_the_two_forms) {
  auto keyed = scan_expedition_layout("!Boat,Utc,BSP,Lat,Lon\n!boat,utc,1,48,49\n");
  ASSERT_TRUE(keyed);
  EXPECT_FALSE(keyed->isFlat);
  EXPECT_EQ(keyed->utcColumn, 1u);
  EXPECT_EQ(keyed->version, "unversioned");
  auto flat = scan_expedition_layout("Utc,Lat,Lon,SOG\n");
  ASSERT_TRUE(flat);
  EXPECT_TRUE(flat->isFlat);
  EXPECT_EQ(flat->utcColumn, 0u);
  EXPECT_EQ(scan_expedition_layout("Boat,Utc,Lat,Lon\n")->utcColumn, 1u);
  EXPECT_FALSE(scan_expedition_layout("!Boat,Utc,BSP\n1,2\n"));
  EXPECT_FALSE(scan_expedition_layout("!BOAT,UTC,Lat,Lon\n"));  // case-sensitive names line
  // A version line gives only its first cell and keeps its case, while the log version is lowered
  // from V3 to v3. The import refuses logs by that second value, not by the first.
  auto versioned = scan_expedition_layout("Utc,Lat,Lon\n!V10.3.2,extra\n!Log=V3\n");
  EXPECT_EQ(versioned->version, "V10.3.2");
  EXPECT_EQ(versioned->logVersion, "v3");
  EXPECT_EQ(build_expedition_metadata(*flat, {}, {}, {}, {}, {}, {}).find("fileSource")->as_string(),
            "Expedition Flat CSV unversioned");
}

TEST(ExpeditionLayout, names_channels_and_keys) {
  // Numbers and names pair up by position. 48 sits above X but keeps the built-in name Lat, a bare
  // sign is no number and drops Y and Z, the repeated 7 takes the later name, and 300 has no
  // built-in name to override My Chan. That leaves three entries.
  const auto table = build_expedition_channel_table("!boat,utc,+48,-,+,7,7,300", "!Boat,Utc,X,Y,Z,First,Last,My Chan");
  EXPECT_EQ(table.at(48), "Lat");
  EXPECT_EQ(table.at(7), "Last");
  EXPECT_EQ(table.at(300), "My Chan");
  EXPECT_EQ(table.size(), 3u);
  // The sign in TWD-90 and TWD+90 is spelled out so that the two channels do not fall together
  // under one key.
  const std::pair<std::string, std::string> keys[] = {
      {"TWD-90", "twd_minus_90"}, {"TWD+90", "twd_plus_90"}, {"Port lat", "port_start_lat"},
      {"Heel_deg", "heel"},       {"Mk Lat", "mk_lat"},      {"GPS Time", "expedition_utc"}};
  for (const auto& [name, key] : keys) EXPECT_EQ(expedition_channel_key(name), key) << name;
  EXPECT_TRUE(is_expedition_angle_key("twd_minus_90"));
  EXPECT_FALSE(is_expedition_angle_key("twa"));
  // Two signs make no integer, and twenty nines exceed what 64 bits hold; both give no value
  // rather than a clipped one.
  EXPECT_FALSE(parse_expedition_integer("+-5"));
  EXPECT_FALSE(parse_expedition_integer("99999999999999999999"));

  // A boat id that reads as a number replaces the boatNumber already present, so 3 becomes 7. The
  // id A can only go into the titles, and 3 stays.
  json::Value seven = build_boat_title_metadata(json::make_object({{"boatNumber", 3}}), "No Title", "7");
  EXPECT_EQ(seven.find("logName")->as_string(), "No Title - Boat 7");
  EXPECT_EQ(number_or_nan(seven.find("boatNumber")), 7);
  json::Value letter = build_boat_title_metadata(json::make_object({{"boatNumber", 3}}), "No Title", "A");
  EXPECT_EQ(letter.find("headerTitle")->as_string(), "No Title - Boat A");
  EXPECT_EQ(number_or_nan(letter.find("boatNumber")), 3);
}

TEST(ExpeditionImport, refuses_what_it_cannot_read) {
  std::string bad = "Utc,Lat,Lon\n";
  // Byte 10 is the n of Lon, and 0xFF can occur nowhere in UTF-8. The message counts bytes from
  // zero, so it names index 10.
  bad[10] = static_cast<char>(0xFF);
  // An empty log version is still an unsupported one, hence the space before the full stop in its
  // message. The last two texts fail for different reasons, an unreadable time and a position of
  // 0/0, but share one message because either way no row is left.
  const std::pair<std::string, std::string> cases[] = {
      {bad, "Expedition CSV is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 10"},
      {"!Boat,Utc,BSP\n", "Expedition CSV signature not found."},
      {"Utc,Lat,Lon\n!log=v2\n", "Unsupported Expedition log version: v2."},
      {"Utc,Lat,Lon\n!log=\n", "Unsupported Expedition log version: ."},
      {"Utc,Lat,Lon\nnot a day,1,2\n", "No valid Expedition telemetry rows found."},
      {"Utc,Lat,Lon\n" + day(0) + ",0,0\n", "No valid Expedition telemetry rows found."},
  };
  for (const auto& [text, message] : cases) {
    auto r = import_text(text);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_EQ(r.error(), message);
  }
}

TEST(ExpeditionImport, carries_keyed_values_and_folds_angles_heel_and_gun_time) {
  // Six lines count as data: four with a position, the one at 2000 ms without (a metadata row) and
  // the one whose time is bad (skipped). The lone 1 and the lines that start with an exclamation
  // mark enter none of these counts.
  const std::string text = kKeyedHeader + "!v10.3\n" +
                           "1," + day(0) + ",1,6.0,48,-33.9,49,151.2,18,12,50,-10,9,725,193,120\n" +
                           "1," + day(1000) + ",48,-33.9001,49,151.2,193,60\n" +
                           "1," + day(2000) + ",1,6.5\n" +
                           "1," + day(3000) + ",48,-33.9002,49,151.2,18,-3\n" +
                           "1," + day(3000 + 300001) + ",48,-33.9003,49,151.2\n" +
                           "1,bad,48,1,49,1\n" + "1\n" + "!comment\n";
  auto r = import_text(text, std::nullopt, std::map<std::string, float>{{"bsp", 2.0f}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->splitOutputs.empty());
  const json::Value& d = parser_diagnostics(*r);
  EXPECT_EQ(d.find("sourceDataRows")->as_unsigned(), 6u);
  EXPECT_EQ(d.find("metadataRows")->as_unsigned(), 1u);
  EXPECT_EQ(d.find("skippedInvalidCoreRows")->as_unsigned(), 1u);
  EXPECT_EQ(d.find("parsedRows")->as_unsigned(), 4u);
  EXPECT_EQ(d.find("expeditionVersion")->as_string(), "v10.3");
  // The first time to gun decides: 120 s at offset 0 gives 120000. The later 60 s at offset 1000
  // would give 61000 and is ignored.
  EXPECT_EQ(number_or_nan(r->meta.find("raceStartTime")), kNoon + 120000.0);
  EXPECT_EQ(r->meta.find("fileSource")->as_string(), "Expedition Keyed CSV v10.3");
  EXPECT_EQ(number_or_nan(r->meta.find("boatNumber")), 1);
  EXPECT_EQ(r->meta.find("logName")->as_string(), "No Title");
}

TEST(ExpeditionBoats, fold_carries_values_until_a_gap_and_derives_speed) {
  auto row = [](double offset, std::map<std::string, double> values) {
    return ExpeditionChannelRow{"1", kNoon + offset, std::move(values)};
  };
  // The row at 2000 has no position but still matters for the carry limit: the row at 302000 is
  // 300000 ms after it and keeps bsp, while counted from the row at 1000 it would be 301000 ms and
  // bsp would be gone. The last row fails on its latitude of 91, which leaves four track rows.
  std::vector<ExpeditionChannelRow> rows = {
      row(0, {{"lat", -33.9}, {"lon", 151.2}, {"bsp", 6.0}, {"heel", 12}, {"cog", -10}, {"twd", 725}, {"hdg", -1e-20},
              {"tm_to_gun", 120}}),
      row(1000, {{"lat", -33.899}, {"lon", 151.2}, {"tm_to_gun", 50}}),
      row(2000, {{"bsp", 6.5}}),
      row(302000, {{"lat", -33.9}, {"lon", 151.2}}),
      row(302000 + 300001, {{"lat", -33.9}, {"lon", 151.2}, {"roll", 5}, {"trim", 2}}),
      row(700000, {{"lat", 91}, {"lon", 1}}),
  };
  ExpeditionCounters counters;
  // Gain keys are matched with their case. bsp 6.0 times 2 gives the 12.0 expected below; the
  // entry for BSP must have no effect.
  std::map<std::string, float> gains{{"bsp", 2.0f}, {"BSP", 10.0f}};
  ExpeditionFoldOptions options;
  // Options hold only a pointer, so the map has to live until the fold is done.
  options.addGainByKey = &gains;
  ExpeditionBoats boats = fold_expedition_boats(rows, options, counters);
  ASSERT_EQ(boats.order, std::vector<std::string>{"1"});
  const ExpeditionBoat& boat = boats.byId.at("1");
  EXPECT_EQ(boat.gunTime, kNoon + 120000.0);
  ASSERT_EQ(boat.trackRows.size(), 4u);
  EXPECT_EQ(counters.metadataRows, 1u);
  EXPECT_EQ(counters.skippedInvalidCoreRows, 1u);
  // Heel changes sign on the way in, from 12 to -12. Directions are brought into 0 to 360: -10
  // becomes 350, and 725 less two turns becomes 5.
  const auto& first = boat.trackRows[0].values;
  EXPECT_FLOAT_EQ(first.at("bsp"), 12.0f);
  EXPECT_FLOAT_EQ(first.at("heel"), -12.0f);
  EXPECT_FLOAT_EQ(first.at("cog"), 350.0f);
  EXPECT_FLOAT_EQ(first.at("twd"), 5.0f);
  // Adding 360 to -1e-20 rounds to exactly 360, so a plain wrap would leave the range.
  EXPECT_EQ(first.at("hdg"), 0.0f);  // a hair below north is north, not 360
  EXPECT_FALSE(first.contains("tm_to_gun"));
  // Log gave cog on row 0 only; row 1 carries it, so no derived course replaces it.
  EXPECT_FLOAT_EQ(boat.trackRows[1].values.at("cog"), 350.0f);
  // The log has no sog, so it is derived: 0.001 degrees of latitude is about 111.19 m, covered in
  // one second, which is about 216.146 knots.
  EXPECT_NEAR(boat.trackRows[1].values.at("sog"), 216.146, 0.01);
  // 300000 ms later: bsp 6.5 still carried.
  EXPECT_FLOAT_EQ(boat.trackRows[2].values.at("bsp"), 13.0f);
  // 300001 ms later: everything dropped; roll and trim stand in for heel and pitch.
  const auto& last = boat.trackRows[3].values;
  EXPECT_FALSE(last.contains("bsp"));
  EXPECT_FLOAT_EQ(last.at("heel"), -5.0f);
  EXPECT_FLOAT_EQ(last.at("pitch"), 2.0f);
}

// The derived speed takes the latitude step between the latitudes in radians, to the last bit of the
// stored float.
TEST(ExpeditionBoats, derives_speed_in_its_own_arithmetic) {
  // In the third case the longitudes differ by 359.999 on paper but by 0.001 degrees across the
  // antimeridian. At latitude 10 that is about 109.5 m east, with 11.1 m north about 110.1 m in
  // one second, or 213.96 knots.
  const struct {
    const char* name;
    double lat_a, lon_a, lat_b, lon_b;
    float sog;
  } cases[] = {
      {"one second apart", 42.59705528752235, 1.8520516547130397, 42.59707207960032, 1.8520446980640908,
       3.7945687770843506f},
      {"0.001 degrees along a meridian", -33.9, 151.2, -33.899, 151.2, 216.1459503173828f},
      {"across the antimeridian", 10, 179.9995, 10.0001, -179.9995, 213.95675659179688f},
  };
  for (const auto& c : cases) {
    const double times[] = {kNoon, kNoon + 1000};
    const double latitudes[] = {c.lat_a, c.lat_b};
    const double longitudes[] = {c.lon_a, c.lon_b};
    std::vector<float> sog, cog;
    derive_expedition_speed_and_course(times, latitudes, longitudes, sog, cog);
    ASSERT_EQ(sog.size(), 2u) << c.name;
    // Two points have just one step between them, so the first point, which has nothing before it,
    // takes the speed of that step too.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sog[0]), std::bit_cast<std::uint32_t>(c.sog)) << c.name << " " << sog[0];
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sog[1]), std::bit_cast<std::uint32_t>(c.sog)) << c.name;
  }
}

// Channel cells in any integer form name the same channel; numbers the file does not name fall back to
// the built-in names or are skipped, however often they come.
TEST(ExpeditionImport, reads_channel_numbers_in_every_form) {
  // 048, +49, 0300, +5000 and a 49 between blanks must all find their channels. 51 is not in the
  // header and falls back to the built-in sog. 999, -1 and the twenty-digit number name nothing,
  // and their values are dropped without losing the row.
  const std::string text =
      "!Boat,Utc,Lat,Lon,My Chan,Big\n!boat,utc,48,49,300,5000\n" + std::string("1,") + day(0) +
      ",048,-33.9,+49,151.2,300,1.5,5000,2.5,999,7,51,4\n" + "1," + day(1000) +
      ",48,-33.9001, 49 ,151.2,0300,3.5,+5000,4.5,999,8,051,5,-1,9,99999999999999999999,9\n";
  auto r = import_text(text);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(parser_diagnostics(*r).find("parsedRows")->as_unsigned(), 2u);
  std::vector<std::string> keys;
  for (const auto& v : r->summary.find("importedValueKeys")->as_array()) keys.push_back(v.as_string());
  for (const char* key : {"my_chan", "big", "sog"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "999"), keys.end());
  // Key names alone would not show a value stored under the wrong channel, so the saved log is
  // decoded and each column compared row by row.
  auto log = decode_kf2_columnar(r->bytes, std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  const std::pair<const char*, std::vector<float>> expected[] = {
      {"my_chan", {1.5f, 3.5f}}, {"big", {2.5f, 4.5f}}, {"sog", {4.0f, 5.0f}}};
  for (const auto& [key, values] : expected) {
    auto column = std::find_if(log->valueColumns.begin(), log->valueColumns.end(),
                               [&key = key](const auto& c) { return c.key == key; });
    // Has to stop the test here, since the next line reads through the iterator.
    ASSERT_NE(column, log->valueColumns.end()) << key;
    EXPECT_EQ(f32_values(column->bytes), values) << key;
  }
}

TEST(ExpeditionImport, flat_form_reads_day_numbers_and_forgets_empty_speed) {
  // The flat form has one column per name. Its first time cell, 45000.5, must come back as kNoon,
  // and the Boat column feeds expedition_boat but leaves boatNumber null.
  const std::string text = "Boat,Utc,Lat,Lon,SOG\n"
                           "9,45000.5,-33.9,151.2,5.5\n"
                           "9," + day(1000) + ",-33.9,151.2,\n";
  // The blanks around the patched name are there to be trimmed; the result also becomes the header
  // title.
  auto r = import_text(text, json::make_object({{"logName", "  Race 3 "}}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(number_or_nan(r->meta.find("firstTs")), kNoon);
  EXPECT_EQ(r->meta.find("headerTitle")->as_string(), "Race 3");
  EXPECT_TRUE(r->meta.find("boatNumber")->is_null());
  EXPECT_EQ(r->meta.find("sourceFormat")->as_string(), "expedition_flat_csv");
  const std::vector<std::string> keys = [&] {
    std::vector<std::string> out;
    for (const auto& v : r->summary.find("importedValueKeys")->as_array()) out.push_back(v.as_string());
    return out;
  }();
  EXPECT_NE(std::find(keys.begin(), keys.end(), "expedition_utc"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "expedition_boat"), keys.end());
}

TEST(ExpeditionImport, reads_tick_times_of_log_version_three) {
  const std::string head = "Utc,Lat,Lon\n!log=v3\n";
  // A tick is 100 ns counted from 1601: 133238304000000000 / 10000 less the 11644473600000 ms up
  // to 1970 gives 1679356800000. The other three lines have a usable position and are skipped for
  // their time alone: negative, a day number, and more than 64 bits hold.
  auto r = import_text(head + "133238304000000000,-33.9,151.2\n-1,1,1\n45000.5,1,1\n999999999999999999999,1,1\n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(number_or_nan(r->meta.find("firstTs")), 1679356800000.0);
  EXPECT_EQ(parser_diagnostics(*r).find("skippedInvalidCoreRows")->as_unsigned(), 3u);
}

// Both boats log at the same five seconds. Boat 2 runs 0.00005 degrees, about 5.6 m, north of boat
// 1, except in the third row, where the argument sets the distance. The six decimals of
// std::to_string are enough to keep these offsets.
std::string two_boats(double boat2_lat_shift) {
  std::string text = kKeyedHeader;
  for (int i = 0; i < 5; ++i) {
    const double lat = -33.9 + i * 0.0001;
    text += "1," + day(i * 1000) + ",1,6,48," + std::to_string(lat) + ",49,151.2\n";
    text += "2," + day(i * 1000) + ",1,7,48," + std::to_string(lat + (i == 2 ? boat2_lat_shift : 0.00005)) +
            ",49,151.2\n";
  }
  return text;
}

TEST(ExpeditionImport, joins_a_boat_on_the_same_track_and_splits_one_apart) {
  auto joined = import_text(two_boats(0.00009));  // 10 m
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_TRUE(joined->splitOutputs.empty());
  const json::Value& d = parser_diagnostics(*joined);
  // The boat that was merged into the other is listed here, so 2 means that boat 1 is the primary
  // one.
  ASSERT_EQ(d.find("joinedSourceIds")->as_array().size(), 1u);
  EXPECT_EQ(d.find("joinedSourceIds")->as_array()[0].as_string(), "2");

  // Only the third row is this far off; the other four still lie 5.6 m apart. One distant row is
  // therefore enough to keep the boats separate.
  auto apart = import_text(two_boats(0.00027));  // 30 m
  ASSERT_TRUE(apart.ok()) << apart.error();
  ASSERT_EQ(apart->splitOutputs.size(), 2u);
  // Boats come in order of their first row after the join's sort, where other boats precede the
  // primary boat within one millisecond.
  EXPECT_EQ(apart->splitOutputs[0].meta.find("logName")->as_string(), "No Title - Boat 2");
  EXPECT_EQ(apart->splitOutputs[1].meta.find("logName")->as_string(), "No Title - Boat 1");
  EXPECT_EQ(number_or_nan(apart->splitOutputs[0].meta.find("boatNumber")), 2);
  EXPECT_EQ(apart->summary.find("splitOutputs")->as_unsigned(), 2u);
  // The summary counts over both logs, five rows each.
  EXPECT_EQ(apart->summary.find("rows")->as_unsigned(), 10u);
  EXPECT_EQ(apart->splitOutputs[0].splitKind, "expedition_boat");
}

// The boat id of a quoted line used to be a view into the cells the next quoted line overwrote, so a
// run of quoted lines landed on the first line's boat.
TEST(ExpeditionImport, quoted_boat_ids_keep_their_boats) {
  // Uses the distance that keeps the boats apart; with joined boats, a row given to the wrong boat
  // would not show in the number of logs.
  const std::string plain = two_boats(0.00027);
  std::string text = kKeyedHeader;
  std::istringstream lines(plain.substr(kKeyedHeader.size()));
  // Wraps the first character of each line in quotes, which works only while boat ids have a
  // single digit.
  for (std::string line; std::getline(lines, line);) text += "\"" + line.substr(0, 1) + "\"" + line.substr(1) + "\n";
  auto r = import_text(text);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->splitOutputs.size(), 2u);
  EXPECT_EQ(number_or_nan(r->splitOutputs[0].meta.find("boatNumber")), 2);
  EXPECT_EQ(number_or_nan(r->splitOutputs[1].meta.find("boatNumber")), 1);
  EXPECT_EQ(r->summary.find("rows")->as_unsigned(), 10u);
}

// Keyed lines are cut and read in one pass; a line holding a quote takes the quoted split. Quoting the
// boat cell (same cells) must not change what any other cell reads as.
TEST(ExpeditionImport, keyed_cells_read_in_one_pass_equal_the_split_cells) {
  // Each line strains the number reading in some way: blanks, plus signs, empty cells, leading
  // zeros, exponents, a bare sign, nan and inf, more digits than a double holds, or a trailing
  // comma.
  const std::vector<std::string> rests = {
      day(0) + ",1, 6.5 ,48,-33.9,49,151.2",
      "+" + day(100) + ",1,+6.5,48,-33.9001,49,151.2001,5,nan,3,1e1",
      " " + day(200) + " ,1,,48,-33.9002,49,151.2002,9",
      day(300) + ",+1,7,048, -33.9003,49,151.2003,1234567890123456789,3,0000000000000000012,4",
      day(400) + ",1,7.25,48,-33.9004,49,151.2004,5,1.5E-1,",
      day(500) + ",1,-,48,-33.9005,49,151.2005,5,.5,9,5.,18,-0,,2",
      "abc,1,6,48,-33.9006,49,151.2006",
      day(700) + ",1,1234567890123456,48,-33.9007,49,151.2007,5,123456789012345,9,0.000000000000001",
      day(800) + ",x1,2,48,-33.9008,49,151.2008,1 ,3,9,inf,",
      day(900),
      day(1000) + ",",
  };
  std::string plain = kKeyedHeader;
  std::string quoted = kKeyedHeader;
  for (const std::string& rest : rests) {
    plain += "0," + rest + "\n";
    quoted += "\"0\"," + rest + "\n";
  }
  auto a = import_text(plain);
  auto b = import_text(quoted);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  // Of the eleven lines, eight have a position, the one with the time abc is skipped, and the last
  // two hold a time and no values.
  EXPECT_EQ(parser_diagnostics(*a).find("parsedRows")->as_unsigned(), 8u);
  EXPECT_EQ(parser_diagnostics(*a).find("skippedInvalidCoreRows")->as_unsigned(), 1u);
  EXPECT_TRUE(a->summary == b->summary);
  EXPECT_TRUE(parser_diagnostics(*a) == parser_diagnostics(*b));
  // Equal bytes cover each stored value, including the absent markers, which would not compare
  // equal as floats.
  EXPECT_EQ(a->bytes, b->bytes);
}

// One boat's rows in time order are folded as they are read; the tracks must equal those of the
// kept rows through the join and the fold.
struct FoldRow {
  // Pairs in a list rather than a map, because one row may set the same key twice and the order
  // then decides: bsp 3 followed by bsp 5 must end as 5.
  double ms;
  std::vector<std::pair<std::string, double>> values;
};

struct FoldedTrack {
  std::vector<double> times, latitudes, longitudes;
  std::map<std::string, std::vector<std::uint32_t>> columns;  // bits: the absent marker is a NaN
  std::map<std::string, std::vector<std::pair<double, float>>> series;
  std::optional<double> gunTime, portStartLat, stbdStartLon;
  std::string id;
  bool operator==(const FoldedTrack&) const = default;
};

// The two folds number their keys in tables of their own, so a key number from one means nothing
// in the other. Names make the tracks comparable, provided the table passed is the one the tracks
// were built with.
std::vector<FoldedTrack> by_name(const ExpeditionKeys& keys, std::vector<ExpeditionTrack> tracks) {
  std::vector<FoldedTrack> out;
  for (ExpeditionTrack& t : tracks) {
    FoldedTrack f{t.times, t.latitudes, t.longitudes, {}, t.sourceSeries, t.gunTime, t.portStartLat, t.stbdStartLon, t.id};
    for (const auto& [key, column] : t.columns) {
      std::vector<std::uint32_t>& bits = f.columns[keys.name(key)];
      for (float v : column) bits.push_back(std::bit_cast<std::uint32_t>(v));
    }
    out.push_back(std::move(f));
  }
  return out;
}

TEST(ExpeditionBoats, rows_folded_as_read_equal_the_kept_rows) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    bool flat;
    std::vector<FoldRow> rows;
  };
  // Times count as equal once rounded to a millisecond, so 1000 and 1000.4 form one row. 1e19 and
  // 2e19 both exceed the largest signed 64-bit integer, about 9.2e18, and are expected to merge as
  // well. 1e40 is finite as a double but too large for a float.
  const std::vector<Case> cases = {
      {"carried values, derived speed", false,
       {{0, {{"lat", -33.9}, {"lon", 151.2}, {"bsp", 6}, {"twd", 725}}},
        {100, {{"lat", -33.9001}, {"lon", 151.2}}},
        {200, {{"bsp", 7}}},
        {300, {{"lat", -33.9002}, {"lon", 151.2001}, {"cog", -10}}}}},
      {"rows at one millisecond merge, later values win, first time kept", false,
       {{0, {{"lat", -33.9}, {"lon", 151.2}, {"bsp", 6}}},
        {1000, {{"bsp", 1}, {"heel", 4}}},
        {1000.4, {{"lat", -33.9001}, {"lon", 151.2}, {"bsp", 2}}},
        {1000.4, {{"bsp", 3}, {"bsp", 5}}},
        {2000, {{"lat", -33.9002}, {"lon", 151.2}}}}},
      {"gap clears carried values; bad positions and times", false,
       {{0, {{"lat", -33.9}, {"lon", 151.2}, {"bsp", 6}, {"roll", 3}, {"trim", 1}}},
        {400000, {{"lat", -33.9001}, {"lon", 151.2}}},
        {400100, {{"lat", 0}, {"lon", 0}}},
        {400200, {{"lat", 95}, {"lon", 1}, {"bsp", nan}}},
        {400300, {{"lat", -33.9003}, {"lon", 151.2}, {"sog", 1e40}}}}},
      {"start line, time to gun and joined-source names", false,
       {{0, {{"tm_to_gun", 120}, {"port_start_lat", -33.8}, {"stbd_start_lon", 151.3}}},
        {10, {{"tm_to_gun", 60}, {"expedition_source_7_bsp", 4}, {"lat", -33.9}, {"lon", 151.2}}},
        {20, {{"expedition_source_7_bsp", nan}, {"lat", -33.9}, {"lon", 151.2}}}}},
      {"flat rows forget speed and course they lack", true,
       {{0, {{"lat", -33.9}, {"lon", 151.2}, {"sog", 6}, {"cog", 90}}},
        {100, {{"lat", -33.9001}, {"lon", 151.2}}},
        {200, {{"lat", -33.9002}, {"lon", 151.2}, {"sog", 5}}}}},
      {"times beyond the integer range merge", false,
       {{1e19, {{"lat", -33.9}, {"lon", 151.2}}}, {2e19, {{"lat", -33.8}, {"lon", 151.2}, {"bsp", 2}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpeditionFoldOptions options;
    options.isFlat = c.flat;
    const std::map<std::string, float> gains{{"bsp", 2.0f}, {"twd", 1.5f}};
    // Set before the stream fold is built, which takes the options in its constructor and applies
    // them while rows arrive.
    options.addGainByKey = &gains;
    ExpeditionCounters kept_counters, read_counters;
    ExpeditionRows rows;
    ExpeditionStreamFold stream(options, read_counters);
    for (const FoldRow& row : c.rows) {
      // Both sides get the same row in the same order: first add_row, then set_value, which has no
      // row argument and so applies to the row just added.
      rows.add_row(rows.boat_index("3"), row.ms);
      ASSERT_TRUE(stream.add_row("3", row.ms));
      for (const auto& [name, value] : row.values) {
        rows.set_value(rows.keys.intern(name), value);
        stream.set_value(stream.keys.intern(name), value);
      }
    }
    // The kept side joins and folds only after the last row is in, while the stream has folded
    // along the way and just has to close its last row in finish.
    ExpeditionJoin join = join_expedition_boats(rows);
    const auto kept = by_name(rows.keys, fold_expedition_tracks(rows, join, options, kept_counters));
    const auto read = by_name(stream.keys, stream.finish());
    // Without this check two empty results would be equal and pass.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(read == kept);
    EXPECT_EQ(read_counters.parsedRows, kept_counters.parsedRows);
    EXPECT_EQ(read_counters.metadataRows, kept_counters.metadataRows);
    EXPECT_EQ(read_counters.skippedInvalidCoreRows, kept_counters.skippedInvalidCoreRows);
  }
}

TEST(ExpeditionBoats, rows_folded_as_read_refuse_another_boat_or_an_earlier_time) {
  ExpeditionFoldOptions options;
  ExpeditionCounters counters;
  ExpeditionStreamFold other_boat(options, counters);
  // A repeated time is accepted; what ends the streaming is another boat or a time that goes back,
  // and add_row reports that by returning false.
  EXPECT_TRUE(other_boat.add_row("1", 1000));
  EXPECT_TRUE(other_boat.add_row("1", 1000));
  EXPECT_FALSE(other_boat.add_row("2", 2000));
  ExpeditionStreamFold earlier(options, counters);
  EXPECT_TRUE(earlier.add_row("1", 1000));
  EXPECT_TRUE(earlier.add_row("1", 1000.2));
  // Same millisecond as the run's first row, yet earlier than the last row: the join would reorder.
  EXPECT_FALSE(earlier.add_row("1", 1000.1));
}

// A wind-only source logging before the first fix, between fixes and after the last used to put
// several entries on one row, which the saved-log writer refuses.
TEST(ExpeditionImport, keeps_one_source_entry_per_row) {
  // Boat 2 sends only speed and no position: three entries before the first fix of boat 1, two
  // between the fixes and two after the last.
  std::string text = kKeyedHeader;
  for (int t : {0, 200, 400}) text += "2," + day(t) + ",1,5\n";
  text += "1," + day(1000) + ",48,-33.9,49,151.2\n";
  for (int t : {1100, 1200}) text += "2," + day(t) + ",1,6\n";
  text += "1," + day(2000) + ",48,-33.9001,49,151.2\n";
  for (int t : {2100, 2200}) text += "2," + day(t) + ",1," + std::to_string(t) + "\n";
  auto r = import_text(text);
  ASSERT_TRUE(r.ok()) << r.error();

  ExpeditionBoat boat;
  for (double t : {1000.0, 2000.0}) boat.trackRows.push_back(TelemetryRow{{}, t, 1, 1});
  // The track has rows at 1000 and 2000. The entries at 0 and 400 come before the first row, where
  // the later value 2 stays; the one at 1500 must not reach back to that row. Past the last row
  // the latest value, 5, wins, so each row has one entry.
  boat.sourceSeries["expedition_source_2_bsp"] = {{0, 1}, {400, 2}, {1500, 3}, {2100, 4}, {2200, 5}};
  CanonicalImportRecord record;
  record.valueColumns.push_back(Kf2ValueColumnBytes{"expedition_source_2_bsp", "float32", {}, 0});
  attach_source_change_series(record, boat);
  ASSERT_EQ(record.changeSeries.size(), 1u);
  // The key moves from the full columns to the change series and is marked as such, so it is not
  // stored twice.
  EXPECT_TRUE(record.valueColumns.empty());
  EXPECT_EQ(record.storageModeByKey.at("expedition_source_2_bsp"), "change");
  EXPECT_EQ(i32_values(record.changeSeries[0].idxBytes), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(f32_values(record.changeSeries[0].valBytes), (std::vector<float>{2, 5}));
}

TEST(ExpeditionImport, routes_through_the_import_entry) {
  NativeImportSourceRequest request;
  // The id is matched regardless of case and of underscore or hyphen, and the result carries the
  // normal form expedition-csv.
  request.providerId = "Expedition_CSV";
  request.fileName = "race.csv";
  request.bytes = bytes_of("Utc,Lat,Lon\n45000.5,-33.9,151.2\n");
  auto r = parse_native_import_source(std::move(request));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->meta.find("importProviderId")->as_string(), "expedition-csv");
  EXPECT_FALSE(r->bytes.empty());
}

TEST(ExpeditionImport, imports_the_sample_logs) {
  const std::filesystem::path dir = test::testdata_dir() / "expedition";
  // The sample logs are optional: without the folder the test is reported as skipped, not as
  // passed or failed.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".csv") continue;
    auto r = parse_expedition_csv(test::read_file(entry.path()), entry.path().filename().string(), std::nullopt,
                                  std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok()) << entry.path() << ": " << r.error();
    // No split outputs means a single log, held in the result itself. The boat count it must match
    // stands in the parser diagnostics or, failing that, one level up, and the second lookup is
    // not checked, so one of the two places has to have it.
    const std::size_t logs = r->splitOutputs.empty() ? 1 : r->splitOutputs.size();
    EXPECT_EQ(logs, parser_diagnostics(*r).find("splitBoats") ? parser_diagnostics(*r).find("splitBoats")->as_unsigned()
                                                                : r->diagnostics.find("splitBoats")->as_unsigned());
  }
}

}  // namespace
}  // namespace bw::core

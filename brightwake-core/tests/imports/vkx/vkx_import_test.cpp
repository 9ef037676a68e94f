// The VKX boat log, the RaceSense mark logs, the "vkx" import entry with its splits, and the merge of
// start events across sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/vkx/vkx.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "imports/import_test_support.h"
#include "imports/vkx/vkx_test_support.h"

namespace bw::core {
namespace {

using test::kVkxT0;
using test::VkxWriter;

// A boat sailing for `seconds` at 1 Hz with depth and wind, and (optionally) both line-end units
// streaming over the first 40 s, with race starts at 30 s and 35 s and a race end at 150 s.
std::vector<std::uint8_t> race_stream(int seconds, bool racesense) {
  // Later expectations rest on these times. Streams of 60 s or less hold both starts within their
  // fixes, but the race end at 150 s lies beyond their last fix.
  VkxWriter w;
  if (racesense) test::write_racesense_feed(w, kVkxT0, 40);
  w.timer(kVkxT0 + 30000, 3).timer(kVkxT0 + 35000, 3).timer(kVkxT0 + 150000, 4);
  for (int i = 0; i < seconds; ++i) {
    const std::int64_t t = kVkxT0 + 1000 * i;
    w.position(t, 45.001 + 0.00001 * i, 9.001, 3.0f, 0.3f);
    // Depth and wind come 5 ms after a fix, so they share no timestamp with one. The row counts
    // expected below equal the number of fixes, so these records must not add rows.
    if (i % 10 == 0) w.depth(t + 5, 8.0f).wind(t + 5, 35.0f, 6.0f);
  }
  return w.bytes;
}

// A missing key gives the text "(absent)" and a null entry gives json::Value(). Comparing with
// json::Value() therefore demands that the key is present and null.
json::Value meta_of(const CanonicalImportRecord& r, std::string_view key) {
  const json::Value* v = r.meta.find(key);
  return v ? *v : json::Value("(absent)");
}

// Decodes and builds in two steps, so that the record set can be checked before it is moved into
// the builder.
TEST(VkxBoatLog, builds_columns_series_and_metadata) {
  auto set = decode_vkx_records(race_stream(200, false));
  ASSERT_TRUE(set.ok());
  auto log = build_vkx_log(std::move(*set), "C:\\Logs\\GBR - 7.vkx", std::nullopt);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->rowCount, 200u);
  EXPECT_EQ(log->schemaColumns.back(), "inrace");
  // The extra schema entry is "inrace", which is stored as a change series and not among the value
  // columns. It stands last, outside the sorted part, which is why the sort check below leaves out
  // the final key.
  EXPECT_EQ(log->schemaColumns.size(), log->valueColumns.size() + 1);
  EXPECT_TRUE(std::is_sorted(log->schemaColumns.begin(), log->schemaColumns.end() - 1));
  EXPECT_EQ(log->storageModeByKey.at("inrace"), "change");
  ASSERT_EQ(log->changeSeries.size(), 1u);
  EXPECT_EQ(log->changeSeries[0].length, 200u);
  EXPECT_EQ(test::f64_column(log->coreColumns.ts).front(), static_cast<double>(kVkxT0));
  // The folder is cut off at the backslashes and the spaces around the hyphen are trimmed, while
  // originalFileName keeps the path exactly as given.
  EXPECT_EQ(meta_of(*log, "teamName"), json::Value("GBR"));
  EXPECT_EQ(meta_of(*log, "boatNumber"), json::Value(7u));
  EXPECT_EQ(meta_of(*log, "originalFileName"), json::Value("C:\\Logs\\GBR - 7.vkx"));
  EXPECT_EQ(meta_of(*log, "firstTs"), json::Value(kVkxT0));
  EXPECT_EQ(meta_of(*log, "raceStartTime"), json::Value(kVkxT0 + 30000));  // earliest start, no line
  EXPECT_EQ(meta_of(*log, "portStartLat"), json::Value());
  EXPECT_EQ(meta_of(*log, "vkxImportSchemaVersion"), json::Value(1u));
  EXPECT_EQ(meta_of(*log, "fileSource"), json::Value("Vakaros VKX"));
  const json::Value bearing = meta_of(*log, "bearingSourceMetadata");
  EXPECT_EQ(*bearing.find("contractName"), json::Value("BrightwakeBearingSourceMetadata"));
  EXPECT_EQ(*bearing.find("values")->as_array()[1].find("declinationKey"), json::Value("declination_deg"));
  EXPECT_EQ(*bearing.find("values")->as_array()[0].find("reference"), json::Value("true"));
  EXPECT_TRUE(meta_of(*log, "vkxStartEvents").is_object());
  EXPECT_EQ(*meta_of(*log, "parseDiagnostics").find("sourceFormat"), json::Value("vakaros_vkx"));
}

// The team is the text before the first hyphen, and the number must be a whole number that fits:
// "+7" and "007" both give 7, while twenty nines give null. With nothing before the hyphen the
// team falls back to the full stem, so "-5.vkx" is team "-5" with number 5. An empty stem gives
// "Boat". An extension followed by more text, as in ".VKX.bak", leaves no number.
TEST(VkxBoatLog, reads_team_and_boat_number_from_the_file_name) {
  const std::pair<std::string, std::pair<json::Value, json::Value>> cases[] = {
      {"Team-12.vkx", {json::Value("Team"), json::Value(12u)}},
      {"race.vkx", {json::Value("race"), json::Value()}},
      {"a-b-c.vkx", {json::Value("a"), json::Value()}},
      {"X-+7.vkx", {json::Value("X"), json::Value(7u)}},
      {"-5.vkx", {json::Value("-5"), json::Value(5u)}},
      {"Team-99999999999999999999.vkx", {json::Value("Team"), json::Value()}},
      {"Team-007.vkx", {json::Value("Team"), json::Value(7u)}},
      {".vkx", {json::Value("Boat"), json::Value()}},
      {"", {json::Value("Boat"), json::Value()}},
      {"Team-12.VKX.bak", {json::Value("Team"), json::Value()}},
  };
  // The same three-fix stream serves each name, so differences in the result can come only from
  // the name.
  const std::vector<std::uint8_t> bytes = race_stream(3, false);
  for (const auto& [name, expected] : cases) {
    auto log = parse_vkx_for_dispatch(bytes, name, std::nullopt);
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(meta_of(*log, "teamName"), expected.first) << name;
    EXPECT_EQ(meta_of(*log, "boatNumber"), expected.second) << name;
  }
}

// A patch replaces whole entries, so an empty object for bearingSourceMetadata wipes the built
// one. A blank team name or a null boat number doesn't count as a value, and what the file name
// gave stays. A patch that is not an object is ignored as a whole.
TEST(VkxBoatLog, lays_the_patch_over_the_metadata) {
  const std::vector<std::uint8_t> bytes = race_stream(3, false);
  auto patched = parse_vkx_for_dispatch(
      bytes, "Team-12.vkx",
      json::Value(json::make_object({{"headerTitle", "Race 1"}, {"teamName", "  "}, {"boatNumber", json::Value()},
                                     {"bearingSourceMetadata", json::Value(json::Object())}})));
  ASSERT_TRUE(patched.ok());
  EXPECT_EQ(meta_of(*patched, "headerTitle"), json::Value("Race 1"));
  EXPECT_EQ(meta_of(*patched, "teamName"), json::Value("Team"));
  EXPECT_EQ(meta_of(*patched, "boatNumber"), json::Value(12u));
  EXPECT_EQ(meta_of(*patched, "bearingSourceMetadata"), json::Value(json::Object()));
  auto ignored = parse_vkx_for_dispatch(bytes, "Team-12.vkx", json::Value("not an object"));
  ASSERT_TRUE(ignored.ok());
  EXPECT_EQ(meta_of(*ignored, "headerTitle"), json::Value("No Title"));
  VkxRecordSet empty;
  EXPECT_EQ(build_vkx_log(std::move(empty), "x.vkx", std::nullopt).error(),
            "Vakaros VKX contains no valid location rows.");
}

// Side 0 is the pin, or port, end. Fixes run at 1 Hz from 100 s before the start, so fix i lies at
// start - 100000 + 1000 * i and fix 100 falls on the start itself.
VkxMarkTrack pin_track(std::size_t n, std::int64_t start) {
  VkxMarkTrack track;
  track.side = 0;
  for (std::size_t i = 0; i < n; ++i) {
    VkxMarkFix f;
    f.time = start - 100000 + 1000 * static_cast<std::int64_t>(i);
    f.latitude = 45.0;
    f.longitude = 9.0;
    // The comma operator puts both assignments under the one condition. Fix 0 goes without speed
    // and course, so 500 fixes give 499 finite speeds.
    if (i > 0) f.sog = 0.5f, f.cog = 90.0f;
    // Both ends count: 60 s before the start is fix 40 and the start is fix 100, which makes 61
    // annotated fixes.
    if (f.time >= start - 60000 && f.time <= start) f.startTs = start, f.raceNumber = 3;
    track.fixes.push_back(f);
  }
  return track;
}

TEST(VkxMarkLog, builds_a_mark_log_with_the_start_time_of_annotated_fixes) {
  const std::int64_t start = 1700000000000;
  // The mark log takes its time zone from here. There is no event name, so the mark log must hold
  // a null one.
  const json::Value boat_meta = json::make_object({{"timeZone", "Europe/Rome"}, {"vkxStartEvents", json::make_object({})}});
  auto log = build_racesense_mark_logs(pin_track(500, start), "No Title Marks", "day1.vkx", boat_meta);
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(log->schemaColumns,
            (std::vector<std::string>{"sog", "cog", "racesense_start_time", "racesense_start_index"}));
  EXPECT_EQ(*log->diagnostics.find("sogFinite"), json::Value(499u));
  EXPECT_EQ(*log->diagnostics.find("annotatedStartRows"), json::Value(61u));
  // Fixes 40 (60,000 ms before the start) to 100 (at it) hold the start as the nearest float32.
  const std::vector<float> start_time = test::value_column(*log, "racesense_start_time");
  EXPECT_TRUE(std::isnan(start_time[39]));
  EXPECT_TRUE(std::isnan(start_time[101]));
  // Near 1.7e12 neighbouring float32 values are 2^17 = 131,072 apart. The nearest to the start is
  // 38,912 ms above it, so the column can't give back the exact start time.
  for (std::size_t i = 40; i <= 100; ++i) EXPECT_EQ(start_time[i], 1700000038912.0f) << i;
  EXPECT_EQ(test::value_column(*log, "racesense_start_index")[50], 3.0f);
  EXPECT_EQ(meta_of(*log, "teamName"), json::Value("PIN"));
  EXPECT_EQ(meta_of(*log, "boatNumber"), json::Value(1u));
  EXPECT_EQ(meta_of(*log, "vkxRaceSenseMarkSide"), json::Value("port"));
  EXPECT_EQ(meta_of(*log, "timeZone"), json::Value("Europe/Rome"));
  EXPECT_EQ(meta_of(*log, "eventName"), json::Value());
  EXPECT_EQ(meta_of(*log, "headerComments"),
            json::Value("RaceSense mark movement | Source: day1.vkx | Mark: PIN | Coverage: full imported day; final "
                        "60s before each start are annotated"));
  // The mark log leaves the race start null, although its fixes are annotated with one.
  EXPECT_EQ(meta_of(*log, "raceStartTime"), json::Value());

  // A single fix with no speed, course or start leaves no value column to write, yet the log is
  // still built. Its first and last times are the same, and the time zone falls back to UTC when
  // the boat has none.
  VkxMarkTrack bare;
  bare.side = 1;
  bare.fixes.push_back({});
  auto rc = build_racesense_mark_logs(bare, "VKX Marks", "x.vkx", json::Value(json::Object()));
  ASSERT_TRUE(rc.ok());
  EXPECT_TRUE(rc->schemaColumns.empty());
  EXPECT_EQ(meta_of(*rc, "teamName"), json::Value("RC"));
  EXPECT_EQ(meta_of(*rc, "timeZone"), json::Value("UTC"));
  EXPECT_EQ(meta_of(*rc, "firstTs"), meta_of(*rc, "lastTs"));
  // Without fixes the build fails, and the message names the side, "stbd" for side 1.
  bare.fixes.clear();
  EXPECT_EQ(build_racesense_mark_logs(bare, "VKX Marks", "x.vkx", json::Value()).error(),
            "Vakaros VKX RaceSense stbd mark has no valid coordinates.");
}

// The provider id has spaces and capitals on purpose: it must still find the importer, and the
// result reports it as "vkx". The file name gives the team name "Team" that the splits are checked
// for.
NativeImportSourceRequest vkx_request(std::vector<std::uint8_t> bytes, std::optional<json::Value> patch = std::nullopt) {
  NativeImportSourceRequest request;
  request.providerId = " VKX ";
  request.fileName = "Team-4.vkx";
  request.bytes = std::move(bytes);
  request.metadataPatch = std::move(patch);
  return request;
}

// The stream carries both line-end units for 40 s, so one source gives three logs in a fixed
// order: boat, pin, then RC.
TEST(VkxImport, imports_boat_and_racesense_marks_as_splits) {
  auto result = parse_native_import_source(vkx_request(race_stream(200, true)));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->providerId, "vkx");
  // With splits, the saved logs are in the splits and the outer result has no bytes of its own.
  EXPECT_TRUE(result->bytes.empty());
  ASSERT_EQ(result->splitOutputs.size(), 3u);
  const auto& boat = result->splitOutputs[0];
  const auto& pin = result->splitOutputs[1];
  const auto& rc = result->splitOutputs[2];
  EXPECT_EQ(boat.splitKind, "vakaros_vkx_boat_split");
  EXPECT_EQ(pin.splitKind, "vakaros_vkx_racesense_mark_split");
  EXPECT_EQ(boat.teamName, "Team");
  EXPECT_EQ(pin.teamName, "PIN");
  EXPECT_EQ(rc.teamName, "RC");
  // The boat has no title, so its default "No Title" is used with " Marks" added.
  EXPECT_EQ(pin.logName, "No Title Marks");
  for (const auto& split : result->splitOutputs) EXPECT_FALSE(split.bytes.empty());
  EXPECT_EQ(*boat.summary.find("rows"), json::Value(200u));
  EXPECT_EQ(*pin.summary.find("rows"), json::Value(40u));
  // The outer count is the sum over the splits: 200 + 40 + 40.
  EXPECT_EQ(*result->summary.find("rows"), json::Value(280u));
  EXPECT_EQ(*result->summary.find("splitOutputs"), json::Value(3u));
  EXPECT_EQ(*result->diagnostics.find("pinMarkRows"), json::Value(40u));
  EXPECT_EQ(*result->diagnostics.find("rcMarkRows"), json::Value(40u));
  EXPECT_EQ(*result->diagnostics.find("boatRows"), json::Value(200u));
  EXPECT_EQ(*result->diagnostics.find("nativeImportProviderId"), json::Value("vkx"));
  const json::Value* set = result->meta.find("vkxStartEvents")->find("defaultStartSet");
  EXPECT_EQ(*set->find("sourceMode"), json::Value("racesense"));
  // Of the starts at 30 s and 35 s the earlier one is used.
  EXPECT_EQ(*result->meta.find("raceStartTime"), json::Value(kVkxT0 + 30000));
  // The marks carry the same start events as the boat, so each saved log can be used without the
  // others.
  EXPECT_EQ(*pin.meta.find("vkxStartEvents"), *result->meta.find("vkxStartEvents"));

  // The saved logs read back with their columns and the racing series.
  auto boat_log = decode_kf2_columnar(boat.bytes, std::nullopt);
  ASSERT_TRUE(boat_log.ok()) << boat_log.error();
  EXPECT_EQ(boat_log->rowCount, 200u);
  // Found by key, as the order of change series after a round trip is not something to rely on.
  auto in_race = std::find_if(boat_log->changeSeries.begin(), boat_log->changeSeries.end(),
                              [](const auto& c) { return c.key == "inrace"; });
  ASSERT_NE(in_race, boat_log->changeSeries.end());
  // A change series keeps a timestamp only where the value changes: at the first row, at the start
  // at 30 s and at the end at 150 s. The second start at 35 s finds the boat already racing and
  // adds none.
  EXPECT_EQ(test::f64_column(in_race->tsBytes),
            (std::vector<double>{static_cast<double>(kVkxT0), static_cast<double>(kVkxT0 + 30000),
                                 static_cast<double>(kVkxT0 + 150000)}));
  auto pin_log = decode_kf2_columnar(pin.bytes, std::nullopt);
  ASSERT_TRUE(pin_log.ok()) << pin_log.error();
  std::vector<std::string> pin_keys;
  for (const auto& c : pin_log->valueColumns) pin_keys.push_back(c.key);
  // A column with few distinct values may be saved as a change series.
  for (const auto& c : pin_log->changeSeries) pin_keys.push_back(c.key);
  EXPECT_NE(std::find(pin_keys.begin(), pin_keys.end(), "racesense_start_time"), pin_keys.end());

  // Without a continuous feed the boat's own result comes back, with no splits.
  auto plain = parse_native_import_source(vkx_request(race_stream(50, false)));
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->splitOutputs.empty());
  EXPECT_FALSE(plain->bytes.empty());
  EXPECT_EQ(*plain->summary.find("rows"), json::Value(50u));
}

// A title that already has the word "marks", in capitals or not, is used unchanged. Otherwise it
// is trimmed and " Marks" is added, so " Race 3 " becomes "Race 3 Marks". The number 12 is not
// turned into text; the fixed name is used.
TEST(VkxImport, names_the_marks_after_the_boat_title) {
  const std::pair<json::Value, std::string> cases[] = {
      {json::Value("Race 3 marks"), "Race 3 marks"},
      {json::Value("RACE 3 MARKS"), "RACE 3 MARKS"},
      {json::Value(" Race 3 "), "Race 3 Marks"},
      {json::Value(12u), "VKX Marks"},  // a title that is not a text
  };
  for (const auto& [title, expected] : cases) {
    auto result = parse_native_import_source(
        vkx_request(race_stream(60, true), json::Value(json::make_object({{"headerTitle", title}}))));
    ASSERT_TRUE(result.ok());
    // Split 0 is the boat, so the pin's log at index 1 is the first that bears the derived name.
    EXPECT_EQ(result->splitOutputs[1].logName, expected);
  }
}

// Empty input has its own message. Bytes that start with an unknown header end the decoding before
// any fix, and the message then gives the reason the decoder stopped.
TEST(VkxImport, answers_the_decoder_message_for_bad_bytes) {
  EXPECT_EQ(parse_native_import_source(vkx_request({})).error(), "Vakaros VKX import bytes are empty.");
  EXPECT_EQ(parse_native_import_source(vkx_request({0x09, 1, 2})).error(),
            "Vakaros VKX contains no valid location rows (break reason: unknown_header).");
}

CanonicalImportRecord source_with(json::Value start_events) {
  CanonicalImportRecord r;
  r.meta = json::make_object({{"vkxStartEvents", std::move(start_events)}});
  return r;
}

// The tag takes no part in the merge. It only shows which source's copy was kept when two have the
// same start time.
json::Value pair_at(std::int64_t start, std::string_view tag) {
  return json::make_object({{"startTime", start}, {"tag", tag}});
}

json::Value ping(std::int64_t ts, std::string_view type) {
  return json::make_object({{"ts", ts}, {"eventType", type}});
}

// The inputs are out of order and overlap, so that sorting, removal of duplicates and choice of
// the start set all show in one merge.
TEST(VkxStartMerge, gathers_start_events_of_every_source) {
  auto doc = [](json::Array race_sense, json::Array manual, json::Array events, json::Value set) {
    return json::Value(json::make_object({{"raceSense", std::move(race_sense)},
                                          {"manual", std::move(manual)},
                                          {"events", std::move(events)},
                                          {"defaultStartSet", std::move(set)}}));
  };
  const json::Value set_1000 = json::make_object(
      {{"startTime", 1000}, {"port", json::make_object({{"lat", 1.0}, {"lon", 2.0}})}});
  const json::Value set_900 = json::make_object({{"startTime", 900},
                                                 {"port", json::make_object({{"lat", 3.0}, {"lon", 4.0}})},
                                                 {"stbd", json::make_object({{"lat", 5.0}})}});
  // A start time of 12.5 is not a whole number, so this set can't be chosen although it is the
  // smallest.
  const json::Value set_frac = json::make_object({{"startTime", 12.5}});
  std::vector<ParsedImportSource> sources;
  // A source without start events gives the merge its base metadata. Its raceStartTime of 1 must
  // be overwritten, and its title must survive.
  CanonicalImportRecord first;
  first.meta = json::make_object({{"raceStartTime", 1}, {"headerTitle", "first"}});
  sources.push_back({"gpx", std::move(first)});
  sources.push_back({"vkx", source_with(doc({pair_at(1700000000000, "a"), pair_at(5, "a")},
                                            {ping(20, "port_end"), ping(10, "port_end"), ping(20, "stbd_end")},
                                            {ping(7, "start_time")}, set_1000))});
  sources.push_back({"vkx", source_with(doc({pair_at(1700000000000, "b"), json::make_object({{"startTime", 2.5}})},
                                            {ping(20, "port_end"), ping(20, "stbd_end"), json::make_object({})},
                                            {ping(7, "other"), ping(3, "start_time")}, set_900))});
  sources.push_back({"vkx", source_with(doc({}, {}, {}, set_frac))});
  // A vkxStartEvents that is not an object adds nothing and must not make the merge fail.
  sources.push_back({"vkx", source_with(json::Value("not an object"))});

  json::Value m = sources.front().log.meta;
  merge_vkx_start_events(m, sources);
  const json::Value& merged = *m.find("vkxStartEvents");
  // Sorted by start time. The start at 1700000000000 occurs in both sources and the earlier
  // source's copy, tag "a", stays. The entry at 2.5 is left out.
  EXPECT_EQ(*merged.find("raceSense"), json::Value(json::Array{pair_at(5, "a"), pair_at(1700000000000, "a")}));
  // All six pings are kept, even those equal to one from the other source. The object without a
  // time sorts first, and pings at the same time stay in source order.
  EXPECT_EQ(*merged.find("manual"),
            json::Value(json::Array{json::make_object({}), ping(10, "port_end"), ping(20, "port_end"),
                                    ping(20, "stbd_end"), ping(20, "port_end"), ping(20, "stbd_end")}));
  // Here one entry per time remains: the second source's event at 7 gives way to the first's,
  // although their types differ.
  EXPECT_EQ(*merged.find("events"), json::Value(json::Array{ping(3, "start_time"), ping(7, "start_time")}));
  // 900 is earlier than 1000, so the second source's set wins as a whole, and the flat start
  // fields below are rewritten from it.
  EXPECT_EQ(*merged.find("defaultStartSet"), set_900);
  EXPECT_EQ(*m.find("raceStartTime"), json::Value(900u));
  EXPECT_EQ(*m.find("portStartLat"), json::Value(3.0));
  EXPECT_EQ(*m.find("stbdStartLat"), json::Value(5.0));
  // The chosen set has no starboard longitude, so the field becomes null and takes nothing from
  // another source's set.
  EXPECT_EQ(*m.find("stbdStartLon"), json::Value());
  EXPECT_EQ(*m.find("headerTitle"), json::Value("first"));

  // Equal start times keep the earlier source's set; no usable set clears copied values.
  std::vector<ParsedImportSource> tie;
  tie.push_back({"vkx", source_with(doc({}, {}, {}, set_1000))});
  // The tag makes this set differ from the first, so the comparison below shows which of the two
  // was kept.
  tie.push_back({"vkx", source_with(doc({}, {}, {}, json::make_object({{"startTime", 1000}, {"tag", "second"}})))});
  json::Value t = json::make_object({});
  merge_vkx_start_events(t, tie);
  EXPECT_EQ(*t.find("vkxStartEvents")->find("defaultStartSet"), set_1000);
  std::vector<ParsedImportSource> none;
  none.push_back({"vkx", source_with(json::Value())});
  // Starts with values as if copied from a source, so the nulls below prove that they were cleared
  // and not just missing.
  json::Value cleared = json::make_object({{"raceStartTime", 5}, {"portStartLat", 1.0}});
  merge_vkx_start_events(cleared, none);
  EXPECT_EQ(*cleared.find("raceStartTime"), json::Value());
  EXPECT_EQ(*cleared.find("portStartLat"), json::Value());
  // Metadata that is not an object has no place for the fields and is left unchanged.
  json::Value not_object("text");
  merge_vkx_start_events(not_object, none);
  EXPECT_EQ(not_object, json::Value("text"));
}

// Both sources have the starts at 30 s and 35 s, but only the first has the line-end feed. Its
// starts therefore land in "raceSense" and the second's in "events", two in each list. The race
// end at 150 s is not counted as a start.
TEST(VkxStartMerge, merging_the_same_file_twice_keeps_each_start_once) {
  NativeImportMergeRequest request;
  for (int i = 0; i < 2; ++i) {
    NativeImportMergeSource source;
    source.providerId = "vkx";
    source.fileName = "Team-4.vkx";
    source.bytes = race_stream(60, i == 0);
    request.sources.push_back(std::move(source));
  }
  auto merged = merge_native_import_sources(std::move(request));
  ASSERT_TRUE(merged.ok()) << merged.error();
  const json::Value& events = *merged->meta.find("vkxStartEvents");
  EXPECT_EQ(events.find("raceSense")->as_array().size(), 2u);  // from the first (RaceSense) source
  EXPECT_EQ(events.find("events")->as_array().size(), 2u);     // the second's start times, once each
  EXPECT_EQ(*events.find("defaultStartSet")->find("sourceMode"), json::Value("racesense"));
  EXPECT_EQ(*merged->meta.find("raceStartTime"), json::Value(kVkxT0 + 30000));
  // The coordinate passes through float32; 45 is exact there, so plain equality holds.
  EXPECT_EQ(*merged->meta.find("portStartLat"), json::Value(static_cast<double>(45.0f)));
}

}  // namespace
}  // namespace bw::core

// Merging parsed sources: which start set wins, duplicate keys at signed zeros and missing times, the
// first usable fix, and a dense column meeting a change series of the same name.
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "brightwake/core/imports/merge.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/byte_io.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

// source() encodes a list of these, merge() runs the records through the merger, and the tests
// read the merged columns and metadata back. Times and positions go in exactly as given, NaN and
// infinity included. An absent speed differs from a NaN one: only a present value, even NaN, makes
// source() write a speed column.
struct Row {
  double ts;
  double lat;
  double lon;
  std::optional<float> sog = std::nullopt;
};

// The core columns are written as time, latitude, longitude. The metadata is an empty object
// unless a test passes its own, which may also be a number or an array.
CanonicalImportRecord source(const std::vector<Row>& rows, json::Value meta = json::Object{}) {
  CanonicalImportRecord r;
  std::vector<double> ts, lat, lon;
  std::vector<float> sog;
  bool any_sog = false;
  for (const Row& row : rows) {
    ts.push_back(row.ts);
    lat.push_back(row.lat);
    lon.push_back(row.lon);
    // A row without a speed still takes a place in the column, as NaN, so that index i means the
    // same row in every column. Skipping it would shift later speeds onto earlier rows.
    sog.push_back(row.sog.value_or(std::numeric_limits<float>::quiet_NaN()));
    any_sog = any_sog || row.sog.has_value();
  }
  r.coreColumns = {encode_f64_column_bytes(ts), encode_f64_column_bytes(lat), encode_f64_column_bytes(lon)};
  if (any_sog) {
    r.schemaColumns.push_back("sog");
    r.valueColumns.push_back({"sog", "float32", encode_f32_column_bytes(sog), static_cast<std::uint32_t>(rows.size())});
  }
  r.meta = std::move(meta);
  r.rowCount = static_cast<std::uint32_t>(rows.size());
  return r;
}

// Adds sparse points for one key to a record that source() has already filled. The row numbers
// index the encoded time column, so they must be below its length, and values needs as many
// entries as rows. The key joins schemaColumns unchecked, so a name already there is listed twice.
void add_change_series(CanonicalImportRecord& r, const std::string& key, const std::vector<std::uint32_t>& rows,
                       const std::vector<float>& values) {
  Kf2ChangeSeriesBytes series;
  series.key = key;
  std::vector<double> times;
  for (std::uint32_t row : rows) {
    series.idxBytes.resize(series.idxBytes.size() + 4);
    store_u32_le(series.idxBytes.data() + series.idxBytes.size() - 4, row);
    // Reading the time back from the record ties the point to its dense row: rows 0 and 2 of times
    // 10, 20, 40 give points at 10 and 40.
    times.push_back(*f64_at(r.coreColumns.ts, row));
  }
  series.tsBytes = encode_f64_column_bytes(times);
  series.valBytes = encode_f32_column_bytes(values);
  series.length = static_cast<std::uint32_t>(rows.size());
  r.changeSeries.push_back(std::move(series));
  r.schemaColumns.push_back(key);
}

// The order of the vector is the source order, and it matters: equal start times go to the earlier
// source, and rows without a time stay in this order.
Result<CanonicalImportRecord> merge(std::vector<CanonicalImportRecord> logs) {
  std::vector<ParsedImportSource> sources;
  for (auto& log : logs) sources.push_back({"gpx", std::move(log)});
  return merge_parsed_import_sources(std::move(sources), std::nullopt);
}

// An "importedStartEvents" object whose default start set has the given start time and label.
json::Value start_events(json::Value start_time, const std::string& label) {
  json::Object set;
  set.insert("startTime", std::move(start_time));
  set.insert("label", label);
  json::Object events;
  events.insert("defaultStartSet", json::Value(std::move(set)));
  return json::Value(std::move(events));
}

// Two results are checked apart: which set becomes the default, and the race start, the smaller of
// that set's time and an integer start already in the first source. With sets at 2000 and 1000 the
// label is "b", while a base of 500 stays and one of 1500 drops to 1000.
TEST(ImportMerge, the_earliest_integer_start_set_gives_race_start_time) {
  struct Case {
    std::string name;
    std::optional<json::Value> first_set, second_set;
    std::optional<json::Value> base_start;  // "raceStartTime" of the first source
    std::optional<std::string> chosen;      // label of the default start set
    std::optional<json::Value> race_start;  // absent: the key is absent
  };
  using V = json::Value;
  // Only integers that fit a signed 64-bit number compete. 2^63 is one past the largest, so 2000
  // is chosen over it, and 1000.5 loses to 2000 although it is smaller.
  const Case cases[] = {
      {"earlier second source", V(2000), V(1000), std::nullopt, "b", V(std::uint64_t{1000})},
      {"equal times keep the first source", V(1000), V(1000), std::nullopt, "a", V(std::uint64_t{1000})},
      {"negative integer", V(std::int64_t{-5}), V(1000), std::nullopt, "a", V(std::int64_t{-5})},
      {"a float start time does not count", V(1000.5), V(2000), std::nullopt, "b", V(std::uint64_t{2000})},
      {"a text start time does not count", V("1000"), V(2000), std::nullopt, "b", V(std::uint64_t{2000})},
      {"too large for i64", V(std::uint64_t{1} << 63), V(2000), std::nullopt, "b", V(std::uint64_t{2000})},
      {"an earlier base start stays", V(2000), V(1000), V(500), "b", V(std::uint64_t{500})},
      {"an equal base start stays", V(2000), V(1000), V(1000), "b", V(std::uint64_t{1000})},
      {"a later base start yields", V(2000), V(1000), V(1500), "b", V(std::uint64_t{1000})},
      {"a float base start yields", V(2000), V(1000), V(10.0), "b", V(std::uint64_t{1000})},
      {"no start set leaves the base", std::nullopt, std::nullopt, V(7), std::nullopt, V(std::uint64_t{7})},
      {"no start set and no base", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Object first_meta, second_meta;
    // The labels tell the sources apart where the times cannot: with 1000 in both, only "a" shows
    // that the first one was kept.
    if (c.first_set) first_meta.insert("importedStartEvents", start_events(*c.first_set, "a"));
    if (c.second_set) second_meta.insert("importedStartEvents", start_events(*c.second_set, "b"));
    if (c.base_start) first_meta.insert("raceStartTime", *c.base_start);
    std::vector<CanonicalImportRecord> logs;
    logs.push_back(source({{1000, 1, 1}}, json::Value(std::move(first_meta))));
    logs.push_back(source({{2000, 1, 2}}, json::Value(std::move(second_meta))));
    auto merged = merge(std::move(logs));
    ASSERT_TRUE(merged.ok()) << merged.error();
    const json::Value* race_start = merged->meta.find("raceStartTime");
    if (c.race_start) {
      ASSERT_NE(race_start, nullptr);
      EXPECT_EQ(*race_start, *c.race_start);
    } else {
      EXPECT_EQ(race_start, nullptr);
    }
    const json::Value* events = merged->meta.find("importedStartEvents");
    if (!c.chosen) {
      EXPECT_EQ(events, nullptr);
      continue;
    }
    ASSERT_NE(events, nullptr);
    const json::Value* chosen = events->find("defaultStartSet");
    ASSERT_TRUE(chosen != nullptr && chosen->is_object());
    EXPECT_EQ(chosen->find("label")->as_string(), *c.chosen);
  }
}

// Each list is sorted by its time field (0 when not a signed 64-bit integer) and cleaned against the
// last entry kept: "events" and "raceSense" by an integer time, of any size, the others as whole values.
TEST(ImportMerge, start_event_lists_drop_repeats_of_the_last_kept_entry) {
  struct Case {
    std::string name;
    std::string list;
    std::string first, second;  // the two sources' entries, as JSON arrays
    std::string kept;           // the merged list, compact
  };
  // 2^63 does not fit a signed integer, so it sorts as 0, before 5; the two such entries stand
  // side by side and the second is dropped. At the unsigned top all three sort as 0 and keep
  // source order, so the time ending in 614 stays behind 615. Times written 5.0 also sort as 0 but
  // are not compared, so both stay. For manual entries an equal ts of 7 is not enough, since k
  // differs.
  const Case cases[] = {
      {"events past the signed range", "events",
       R"([{"ts":9223372036854775808,"k":1},{"ts":9223372036854775808,"k":2}])", R"([{"ts":5,"k":3},{"ts":5,"k":4}])",
       R"([{"k":1,"ts":9223372036854775808},{"k":3,"ts":5}])"},
      {"events at the unsigned top", "events", R"([{"ts":18446744073709551615,"k":1}])",
       R"([{"ts":18446744073709551615,"k":2},{"ts":18446744073709551614,"k":3}])",
       R"([{"k":1,"ts":18446744073709551615},{"k":3,"ts":18446744073709551614}])"},
      {"events with float times stay", "events", R"([{"ts":5.0,"k":1}])", R"([{"ts":5.0,"k":2},{"ts":0,"k":3}])",
       R"([{"k":1,"ts":5.0},{"k":2,"ts":5.0},{"k":3,"ts":0}])"},
      {"events sorted by time", "events", R"([{"ts":20,"k":1},{"ts":-3,"k":2}])", R"([{"ts":20,"k":3}])",
       R"([{"k":2,"ts":-3},{"k":1,"ts":20}])"},
      {"race sense past the signed range", "raceSense",
       R"([{"startTime":9223372036854775808,"k":1}])", R"([{"startTime":9223372036854775808,"k":2},{"startTime":5,"k":3}])",
       R"([{"k":1,"startTime":9223372036854775808},{"k":3,"startTime":5}])"},
      {"manual as whole values", "manual", R"([{"ts":7,"k":1}])", R"([{"ts":7,"k":1},{"ts":7,"k":2}])",
       R"([{"k":1,"ts":7},{"k":2,"ts":7}])"},
      {"line sets as whole values", "lineSets", R"([{"startTime":7,"k":1}])", R"([{"startTime":7,"k":1}])",
       R"([{"k":1,"startTime":7}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CanonicalImportRecord> logs;
    for (const std::string* entries : {&c.first, &c.second}) {
      auto list = json::parse(*entries);
      ASSERT_TRUE(list.ok()) << list.error();
      json::Object events;
      events.insert(c.list, std::move(*list));
      json::Object meta;
      meta.insert("importedStartEvents", json::Value(std::move(events)));
      // The list size gives the rows the times 0 and 1, so the two sources do not share a row key.
      logs.push_back(source({{static_cast<double>(logs.size()), 1, 1}}, json::Value(std::move(meta))));
    }
    auto merged = merge(std::move(logs));
    ASSERT_TRUE(merged.ok()) << merged.error();
    const json::Value* events = merged->meta.find("importedStartEvents");
    ASSERT_NE(events, nullptr);
    const json::Value* list = events->find(c.list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(json::to_compact(*list), c.kept);
  }
}

// Rows are duplicates when their values read alike, not when their bytes match. The zeros differ
// in the sign bit, and NaN is unequal even to itself, so neither a byte comparison nor a plain ==
// would pass all these cases.
TEST(ImportMerge, duplicate_keys_read_signed_zeros_and_missing_times_alike) {
  struct Case {
    std::string name;
    std::vector<Row> first, second;
    std::uint32_t rows;
    std::uint64_t dropped;
  };
  // The rows kept and dropped add up to the two that went in. NaN and infinity count as the same
  // missing value, but rows without time still need equal positions: longitudes 1 and 2 keep both.
  // The subnormal is the smallest positive double, which rules out a tolerance around zero.
  const Case cases[] = {
      {"time -0 and +0", {{-0.0, 1, 1}}, {{0.0, 1, 1}}, 1, 1},
      {"latitude -0 and +0", {{5, -0.0, 1}}, {{5, 0.0, 1}}, 1, 1},
      {"longitude -0 and +0", {{5, 1, -0.0}}, {{5, 1, 0.0}}, 1, 1},
      {"speed -0 and +0", {{5, 1, 1, -0.0f}}, {{5, 1, 1, 0.0f}}, 1, 1},
      {"speed absent and speed NaN", {{5, 1, 1}}, {{5, 1, 1, std::numeric_limits<float>::quiet_NaN()}}, 1, 1},
      {"speed 1 and speed 2", {{5, 1, 1, 1.0f}}, {{5, 1, 1, 2.0f}}, 2, 0},
      {"two rows without time", {{kNan, 1, 1}}, {{kNan, 1, 1}}, 1, 1},
      {"NaN time and infinite time", {{kNan, 1, 1}}, {{kInf, 1, 1}}, 1, 1},
      {"no time, other positions", {{kNan, 1, 1}}, {{-kInf, 1, 2}}, 2, 0},
      {"positions NaN and infinite", {{5, kNan, 1}}, {{5, kInf, 1}}, 1, 1},
      {"the smallest subnormal is not zero", {{5, 0.0, 1}}, {{5, 4.9406564584124654e-324, 1}}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CanonicalImportRecord> logs;
    logs.push_back(source(c.first));
    logs.push_back(source(c.second));
    auto merged = merge(std::move(logs));
    ASSERT_TRUE(merged.ok()) << merged.error();
    EXPECT_EQ(merged->rowCount, c.rows);
    EXPECT_EQ(merged->diagnostics.find("mergedDroppedExactDuplicates")->as_unsigned(), c.dropped);
  }
}

TEST(ImportMerge, rows_without_a_finite_time_sort_last_in_source_order) {
  std::vector<CanonicalImportRecord> logs;
  // The longitudes label the rows. Times 10, 20 and 30 put 21, 22 and 11 in front; 10, 12 and 20
  // follow in the order given, so the infinities are not sorted by their sign.
  logs.push_back(source({{kNan, 1, 10}, {30, 1, 11}, {kInf, 1, 12}}));
  logs.push_back(source({{-kInf, 1, 20}, {10, 1, 21}, {20, 1, 22}}));
  auto merged = merge(std::move(logs));
  ASSERT_TRUE(merged.ok()) << merged.error();
  EXPECT_EQ(test::f64_column(merged->coreColumns.lon), (std::vector<double>{21, 22, 11, 10, 12, 20}));
  const std::vector<double> times = test::f64_column(merged->coreColumns.ts);
  EXPECT_EQ(times[2], 30);
  for (std::size_t i = 3; i < times.size(); ++i) EXPECT_TRUE(std::isnan(times[i])) << i;  // stored as NaN
  EXPECT_EQ(merged->meta.find("firstTs")->as_unsigned(), 10u);
  // lastTs follows the last merged row, which has no time; the latest finite time, 30, is not used
  // in its place.
  EXPECT_TRUE(merged->meta.find("lastTs")->is_null());
}

// Every row up to the row count takes part, the ones past the byte fields without time or position.
TEST(ImportMerge, a_row_count_past_the_byte_fields_gives_rows_without_time) {
  // Rows past the bytes have neither time nor position, so they share one key and collapse into a
  // single row. Two timed rows with a count of 4 give 2 + 1 kept and 1 dropped.
  const struct {
    const char* name;
    std::vector<Row> rows;
    std::uint32_t row_count;
    std::uint32_t kept;
    std::uint64_t dropped;
  } cases[] = {
      {"two timed rows and two beyond", {{1000, 1, 1}, {2000, 1, 2}}, 4, 3, 1},
      {"empty fields", {}, 3, 1, 2},
      {"as many rows as bytes", {{1000, 1, 1}}, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CanonicalImportRecord log = source(c.rows);
    log.rowCount = c.row_count;
    std::vector<CanonicalImportRecord> logs;
    logs.push_back(std::move(log));
    auto merged = merge(std::move(logs));
    ASSERT_TRUE(merged.ok()) << merged.error();
    EXPECT_EQ(merged->rowCount, c.kept);
    EXPECT_EQ(merged->diagnostics.find("mergedDroppedExactDuplicates")->as_unsigned(), c.dropped);
    EXPECT_EQ(merged->diagnostics.find("mergedSourceRowCount")->as_unsigned(), c.row_count);
    const std::vector<double> times = test::f64_column(merged->coreColumns.ts);
    ASSERT_EQ(times.size(), c.kept);
    for (std::size_t i = c.rows.size(); i < times.size(); ++i) EXPECT_TRUE(std::isnan(times[i])) << i;
  }
}

TEST(ImportMerge, first_position_is_the_first_usable_fix) {
  struct Case {
    std::string name;
    std::vector<Row> rows;
    std::optional<double> lat, lon;  // absent: null
  };
  // A row is passed over if both coordinates are 0, if the latitude is NaN or if either is out of
  // range. The limits themselves count as valid, as the fix at -90, 180 shows.
  const Case cases[] = {
      {"a first fix at 0,0 is passed over", {{1, 0, 0}, {2, 5, 6}}, 5, 6},
      {"a zero latitude alone is a fix", {{1, 0, 7}, {2, 5, 6}}, 0, 7},
      {"a zero longitude alone is a fix", {{1, 7, 0}, {2, 5, 6}}, 7, 0},
      {"latitude beyond 90", {{1, 90.5, 1}, {2, -90, 180}}, -90, 180},
      {"longitude beyond 180", {{1, 1, -180.5}, {2, 3, 4}}, 3, 4},
      {"a missing latitude", {{1, kNan, 1}, {2, 3, 4}}, 3, 4},
      {"no usable fix", {{1, 0, 0}, {2, 91, 0}, {3, kNan, kNan}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CanonicalImportRecord> logs;
    logs.push_back(source(c.rows));
    auto merged = merge(std::move(logs));
    ASSERT_TRUE(merged.ok()) << merged.error();
    const json::Value* lat = merged->meta.find("firstLat");
    const json::Value* lon = merged->meta.find("firstLon");
    // Both keys must exist even when there is no fix: they then hold null.
    ASSERT_TRUE(lat != nullptr && lon != nullptr);
    if (!c.lat) {
      EXPECT_TRUE(lat->is_null());
      EXPECT_TRUE(lon->is_null());
      continue;
    }
    double got_lat = kNan, got_lon = kNan;
    ASSERT_TRUE(lat->to_double(got_lat) && lon->to_double(got_lon));
    EXPECT_EQ(got_lat, *c.lat);
    EXPECT_EQ(got_lon, *c.lon);
  }
}

// The output patch is laid last, an absent one as null: over a base that is not an object the patch
// is the result, and no patch leaves null.
TEST(ImportMerge, the_output_patch_is_laid_over_the_merged_metadata_last) {
  struct Case {
    std::string name;
    json::Value base;
    std::optional<json::Value> patch;
    std::string meta;  // compact text of the merged metadata, or a key that must hold the patch's value
  };
  // A base that is not an object is lost whole, along with whatever the merge adds: 5 under a null
  // patch becomes null, and the array under the logName patch becomes exactly that one-key object.
  const Case cases[] = {
      {"a number base and no patch", json::Value(5u), std::nullopt, "null"},
      {"a number base and a null patch", json::Value(5u), json::Value(), "null"},
      {"a number base and a text patch", json::Value(5u), json::Value("x"), "\"x\""},
      {"an array base and an object patch", json::Value(json::Array{}), json::Value(json::make_object({{"logName", "Race"}})),
       "{\"logName\":\"Race\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ParsedImportSource> sources;
    sources.push_back({"gpx", source({{1, 5, 6}}, c.base)});
    auto merged = merge_parsed_import_sources(std::move(sources), c.patch);
    ASSERT_TRUE(merged.ok()) << merged.error();
    EXPECT_EQ(json::to_compact(merged->meta), c.meta);
  }
  // On an object base the patch wins over the merge's own keys.
  std::vector<ParsedImportSource> sources;
  sources.push_back({"gpx", source({{1, 5, 6}}, json::Value(json::make_object({{"logName", "A"}})))});
  // Only one source goes in, so a count of 9 can come from nowhere but the patch.
  auto merged = merge_parsed_import_sources(std::move(sources), json::Value(json::make_object({{"mergedInputCount", 9u}})));
  ASSERT_TRUE(merged.ok()) << merged.error();
  const json::Value* count = merged->meta.find("mergedInputCount");
  ASSERT_TRUE(count != nullptr && count->is_unsigned());
  EXPECT_EQ(count->as_unsigned(), 9u);
  EXPECT_EQ(merged->meta.find("logName")->as_string(), "A");
}

TEST(ImportMerge, a_dense_column_beside_a_change_series_of_the_same_name_stays_dense) {
  // Source a: dense "sog"; source b: "sog" only as a change series; source c: both, where its own
  // column wins over its series.
  CanonicalImportRecord a = source({{0, 1, 1, 1.0f}, {30, 1, 2, 2.0f}});
  // No row here has a speed, so source() writes no dense column and the series is b's only speed.
  CanonicalImportRecord b = source({{10, 1, 3}, {20, 1, 4}, {40, 1, 5}});
  // Names match regardless of case: "SOG" ends up under "sog". The points fall at times 10 and 40,
  // so the row at 20 holds the 7 from before.
  add_change_series(b, "SOG", {0, 2}, {7.0f, 8.0f});
  CanonicalImportRecord c = source({{50, 1, 6, 3.0f}, {60, 1, 7}});
  // The single point is at time 50 with 9, beside a dense 3 on the same row. The row at 50 keeps
  // 3, the row at 60 takes 9.
  add_change_series(c, "sog", {0}, {9.0f});
  std::vector<CanonicalImportRecord> logs;
  logs.push_back(std::move(a));
  logs.push_back(std::move(b));
  logs.push_back(std::move(c));
  auto merged = merge(std::move(logs));
  ASSERT_TRUE(merged.ok()) << merged.error();
  EXPECT_EQ(merged->schemaColumns, std::vector<std::string>{"sog"});
  EXPECT_TRUE(merged->changeSeries.empty());
  EXPECT_TRUE(merged->storageModeByKey.empty());
  // Times 0, 10, 20, 30, 40, 50, 60: b's rows take the last point at or before them; c's second
  // row has no column value (NaN) and takes its series' value.
  EXPECT_EQ(test::value_column(*merged, "sog"), (std::vector<float>{1, 7, 7, 2, 8, 3, 9}));
}

}  // namespace
}  // namespace bw::core

// Location cleanup plans (centre, reasons, request checks), their application to a resident log,
// and the log integrity batch on resident logs.
#include "brightwake/core/session/location_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/columns/typed_column.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/session/location_cleanup_apply.h"
#include "brightwake/core/session/log_integrity_batch.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::resident_column;

// Builds a column that stores changes instead of rows: values[i] holds from row idx[i], whose time
// is ts[i], until the next change. `rows` is the length of the log the series belongs to.
ResidentColumn change_series(std::string key, std::uint64_t rows, std::vector<std::int32_t> idx,
                             std::vector<float> values, std::vector<double> ts) {
  ResidentColumn c;
  c.key = std::move(key);
  c.kind = ColumnKind::subset;
  c.storage_mode = StorageMode::piecewise_constant;
  c.row_count = rows;
  // The sample count is the number of changes, not of rows. It must be read before the next line
  // moves the vector away.
  c.sample_count = values.size();
  c.values = make_typed_buffer(std::move(values));
  c.indexes = make_typed_buffer(std::move(idx));
  c.timestamps = make_typed_buffer(std::move(ts));
  return c;
}

// A log of the given positions, one second apart, with handle 1 and id "log-1".
ResidentLog make_log(const std::vector<double>& lat, const std::vector<double>& lon) {
  // The length and the times come from `lat`, so both vectors should be equally long. A test that
  // needs a column of another length swaps it in afterwards with replace_column.
  ResidentLog log;
  log.log_id = "log-1";
  log.handle = 1;
  log.length = lat.size();
  std::vector<double> ts;
  for (std::size_t i = 0; i < lat.size(); ++i) ts.push_back(1.7e12 + 1000.0 * static_cast<double>(i));
  log.columns.push_back(resident_column("ts", ColumnKind::core, ts));
  log.columns.push_back(resident_column("lat", ColumnKind::core, lat));
  log.columns.push_back(resident_column("lon", ColumnKind::core, lon));
  // The index describes the list of columns, so it is rebuilt after the last push. Tests that add
  // columns later do the same.
  rebuild_column_index(log);
  return log;
}

// Replaces the column of the same kind and key.
void replace_column(ResidentLog& log, ResidentColumn column) {
  // A key the log does not hold leaves its columns as they are.
  for (ResidentColumn& c : log.columns) {
    if (c.key == column.key) c = std::move(column);
  }
  rebuild_column_index(log);
}

ResidentSession session_of(ResidentLog log) {
  ResidentSession session;
  // Set to a recognisable value so tests can check that results report the session's model
  // revision; committing the log does not change it.
  session.revisions.model_revision = 7;
  commit_resident_log(session, std::make_shared<const ResidentLog>(std::move(log)), 2);
  return session;
}

// Adds `log` to the session under `handle`, with the id "log-<handle>".
void add_log(ResidentSession& session, ResidentLog log, std::uint64_t handle) {
  // The log is a copy, so giving it a new handle and id leaves the caller's log untouched and lets
  // one log be added many times.
  log.handle = handle;
  log.log_id = "log-" + std::to_string(handle);
  commit_resident_log(session, std::make_shared<const ResidentLog>(std::move(log)), handle + 1);
}

// Log 1 holds 100,000 rows, a whole part of the read bound (kWhole queries of it reach the bound
// exactly); log 2 holds one row, one more past it.
constexpr std::uint64_t kBoundLogRows = 100'000;
// With a bound of 10,000,000 rows this is 100. The assertion below it fails the build if the bound
// stops being a multiple of the log's length, since the cases "at the bound" would then miss it.
constexpr std::uint64_t kWhole = kMaxRowsPerRead / kBoundLogRows;
static_assert(kWhole * kBoundLogRows == kMaxRowsPerRead);
ResidentSession session_for_the_row_bound() {
  ResidentSession session =
      session_of(make_log(std::vector<double>(kBoundLogRows, 45), std::vector<double>(kBoundLogRows, 7)));
  add_log(session, make_log({45}, {7}), 2);
  return session;
}

// Adds `n` logs sharing the columns of log 1 under handles 3, 4, ...: distinct logs whose rows pass
// the bound together.
void add_copies_of_the_long_log(ResidentSession& session, std::uint64_t n) {
  // Copied out first because the loop adds to the session this log is read from. Handles start at
  // 3, as 1 and 2 are taken by the session's own two logs.
  const ResidentLog long_log = *session.log_for_handle(1);
  for (std::uint64_t i = 0; i < n; ++i) add_log(session, long_log, 3 + i);
}

// Two rows whose latitude is held piecewise constant, which no integrity check reads.
ResidentLog piecewise_latitude_log() {
  ResidentLog log = make_log({45, 45}, {7, 7});
  ResidentColumn piecewise_lat = change_series("lat", 2, {0}, {45}, {1.7e12});
  // change_series makes a subset column, so the kind is set to core to let it take the place of
  // the plain latitude.
  piecewise_lat.kind = ColumnKind::core;
  replace_column(log, std::move(piecewise_lat));
  return log;
}

// Every single-plan test asks for query "q" on handle 1, the handle make_log gives, and varies
// just the radius in kilometres.
LocationCleanupPlanQuery cleanup_query(double threshold_km) { return {"q", 1, threshold_km}; }

TEST(LocationCleanupPlan, finds_the_median_centre_and_the_stray_fix) {
  std::vector<double> lat(10, 45.0), lon(10, 7.0);
  // Latitudes run from 45.000 to 45.009 in steps of 0.001. With the stray 49.5 there are 11
  // values, so the median is the sixth, 45.005. A mean would be pulled to about 45.41, some 45 km
  // away from the true cluster.
  for (std::size_t i = 0; i < 10; ++i) lat[i] += 0.001 * static_cast<double>(i);
  lat.push_back(49.5);  // ~500 km north
  lon.push_back(7.0);
  const LocationCleanupPlan plan = plan_location_cleanup_for_log(make_log(lat, lon), cleanup_query(50));
  EXPECT_EQ(plan.reason, "removed");
  EXPECT_TRUE(plan.changed);
  EXPECT_EQ(plan.removedIndexes, std::vector<std::int32_t>{10});
  EXPECT_EQ(plan.removedCount, 1u);
  EXPECT_EQ(plan.keptCount, 10u);
  EXPECT_EQ(plan.checkedCount, 11u);
  EXPECT_EQ(plan.expectedLength, 11u);
  EXPECT_EQ(plan.validCount, 11u);
  ASSERT_TRUE(plan.center.has_value());
  EXPECT_DOUBLE_EQ(plan.center->lat, 45.005);

  const LocationCleanupPlan even =
      plan_location_cleanup_for_log(make_log({10, 20, 30, 40}, {1, 1, 1, 1}), cleanup_query(1e5));
  // With an even count the centre is the mean of the two middle values, (20 + 30) / 2 = 25. The
  // radius of 100,000 km is longer than any distance on Earth, so nothing is removed.
  EXPECT_EQ(even.center->lat, 25.0);
  EXPECT_EQ(even.reason, "no_outliers");
  EXPECT_EQ(even.keptCount, 4u);
}

TEST(LocationCleanupPlan, reasons_without_removal) {
  struct Case {
    std::vector<double> lat, lon;
    double threshold_km;
    std::string reason;
    bool has_center;
  };
  // At radius 0 identical rows stay, because a distance equal to the radius is still inside. The
  // second log has its centre at (46.5, 8.5), where no row lies, so each row would go. In the
  // third, NaN and a latitude of 95 leave nothing to take a median of.
  const Case cases[] = {
      {{45, 45, 45}, {7, 7, 7}, 0.0, "no_outliers", true},
      {{45, 46, 47, 48}, {7, 8, 9, 10}, 0.0, "all_points_would_be_removed", true},
      {{NAN, 95}, {7, 7}, 10.0, "no_valid_location_points", false},
  };
  for (const Case& c : cases) {
    const LocationCleanupPlan plan =
        plan_location_cleanup_for_log(make_log(c.lat, c.lon), cleanup_query(c.threshold_km));
    EXPECT_EQ(plan.reason, c.reason);
    EXPECT_FALSE(plan.changed);
    EXPECT_TRUE(plan.removedIndexes.empty());
    EXPECT_EQ(plan.removedCount, 0u);
    // A plan that removes nothing keeps the full length, also when its reason is that all rows
    // would have gone or that none has a position.
    EXPECT_EQ(plan.keptCount, c.lat.size());
    EXPECT_EQ(plan.center.has_value(), c.has_center) << c.reason;
  }

  ResidentLog short_lon = make_log({45, 45, 45}, {7, 7, 7});
  // A longitude column of two rows cannot be paired with three latitudes. The log is treated as
  // lacking the columns, and the rows that do pair up are not planned.
  replace_column(short_lon, resident_column("lon", ColumnKind::core, std::vector<double>{7, 7}));
  const LocationCleanupPlan missing = plan_location_cleanup_for_log(short_lon, cleanup_query(1));
  EXPECT_EQ(missing.reason, "missing_location_columns");
  EXPECT_EQ(missing.checkedCount, 3u);
  EXPECT_EQ(missing.keptCount, 3u);
  // The whole text is compared, so this also fixes the order of the keys, the null centre and the
  // radius being written as 1.0.
  EXPECT_EQ(json::write_contract_compact(missing),
            R"({"queryId":"q","logHandle":1,"logId":"log-1","changed":false,"reason":"missing_location_columns",)"
            R"("expectedLength":3,"removedIndexes":[],"removedCount":0,"checkedCount":3,"keptCount":3,)"
            R"("validCount":0,"center":null,"thresholdKm":1.0})");
}

TEST(LocationCleanupPlan, rows_without_position_are_removed_and_null_island_is_valid) {
  // The four valid rows give a centre of (0.0005, 0.0005), the mean of the middle two values on
  // each axis. The row at (0, 0) is about 79 m away and stays. Row 1 goes for its NaN although its
  // longitude is usable.
  const LocationCleanupPlan plan = plan_location_cleanup_for_log(
      make_log({0.001, NAN, 0.0, 0.002, 0.0}, {0.001, 0, 0.0, 0.0, 1.0}), cleanup_query(1));
  EXPECT_EQ(plan.reason, "removed");
  EXPECT_EQ(plan.removedIndexes, (std::vector<std::int32_t>{1, 4}));  // NaN, then 111 km east
  // Valid means having a usable position, not being kept: row 4 is counted here and still removed
  // for its distance.
  EXPECT_EQ(plan.validCount, 4u);
}

TEST(LocationCleanupPlan, refuses_bad_requests_with_every_diagnostic) {
  ResidentSession session = session_of(make_log({45, 45}, {7, 7}));
  // Name, version and query list are all wrong at once, and each must be reported, in this order,
  // instead of stopping at the first.
  LocationCleanupPlanBatchRequest request{"Wrong", 2, {}};
  auto refused = plan_location_cleanup(session, request);
  ASSERT_FALSE(refused.ok());
  std::vector<std::string> codes;
  for (const auto& d : refused.error()) codes.push_back(d.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"location_cleanup_plan_contract_name",
                                             "location_cleanup_plan_contract_version", "location_cleanup_plan_queries"}));
  EXPECT_EQ(refused.error()[0].message, "Expected BrightwakeLocationCleanupPlanBatchRequest, got Wrong");
  EXPECT_EQ(refused.error()[1].message, "Expected location cleanup plan version 1, got 2");

  request = {std::string(kLocationCleanupPlanRequestContract), 1,
             {{" ", 9, -1}, {" a", 1, NAN}, {"a", 1, INFINITY}, {"b", 1, -0.0}}};
  refused = plan_location_cleanup(session, request);
  ASSERT_FALSE(refused.ok());
  std::vector<std::pair<std::string, std::optional<std::string>>> got;
  for (const auto& d : refused.error()) got.emplace_back(d.code, d.query_id);
  // Ids are trimmed before they are reported or compared. The blank id is reported without an id,
  // and its unknown handle and negative radius then carry "". " a" and "a" collide, and the
  // duplicate is reported ahead of that query's own radius. Query "b" adds nothing, because -0.0
  // is not negative.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                     {"location_cleanup_plan_query_id", std::nullopt},
                     {"location_cleanup_plan_log_handle", ""},
                     {"location_cleanup_plan_threshold", ""},
                     {"location_cleanup_plan_threshold", "a"},
                     {"location_cleanup_plan_duplicate_query_id", "a"},
                     {"location_cleanup_plan_threshold", "a"}}));
  EXPECT_EQ(refused.error()[4].message, "Duplicate location cleanup query id a");

  ResidentLog huge = make_log({45}, {7});
  // Only the length is raised; the columns still hold one row. The limit itself is already
  // refused, and the answer is the length error, not a plan with missing columns.
  huge.length = kLocationCleanupMaxRows;
  auto too_long = plan_location_cleanup(session_of(std::move(huge)), {std::string(kLocationCleanupPlanRequestContract), 1, {{"x", 1, 1}}});
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error()[0].message, "Location cleanup log length exceeds the i32 index contract");

  // The session is still usable after the refusals. The id comes back trimmed, and a radius of
  // zero is a legal request.
  auto ok = plan_location_cleanup(session, {std::string(kLocationCleanupPlanRequestContract), 1, {{" q ", 1, 0}}});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->modelRevision, 7u);
  ASSERT_EQ(ok->results.size(), 1u);
  EXPECT_EQ(ok->results[0].queryId, "q");
}

// A log's first plan answers at most the rows the session holds: distinct logs are planned whatever
// their rows. A further plan of a log (of any radius) counts its rows toward one bound over the
// whole request (a plan may answer all but one of them as removed): at the bound every query is
// planned, one row past it none is.
TEST(LocationCleanupPlan, bounds_the_rows_of_logs_planned_again_only) {
  ResidentSession session = session_for_the_row_bound();
  // With kWhole at 100 this adds 101 copies under handles 3 to 103, or 10,100,000 rows, more than
  // the bound if first plans counted.
  add_copies_of_the_long_log(session, kWhole + 1);
  // `again` queries of log 1 after its first, of two radii in turn, then the given handles.
  const auto request = [&](std::uint64_t again, std::vector<std::uint64_t> more) {
    LocationCleanupPlanBatchRequest r{std::string(kLocationCleanupPlanRequestContract), 1, {}};
    // The loop includes `again`, so it makes one first plan and `again` further ones. Alternating
    // the radius shows that a new radius does not make a plan of the same log a first one.
    for (std::uint64_t i = 0; i <= again; ++i) r.queries.push_back({"q" + std::to_string(i), 1, i % 2 == 0 ? 1.0 : 0.5});
    for (const std::uint64_t handle : more) r.queries.push_back({"m" + std::to_string(r.queries.size()), handle, 1});
    return r;
  };
  std::vector<std::uint64_t> distinct;
  for (std::uint64_t i = 0; i <= kWhole; ++i) distinct.push_back(3 + i);
  // 100 repeats of 100,000 rows make exactly 10,000,000. The first plan of log 2 costs nothing, so
  // a single {2} stays at the bound; the second {2} adds its one row and makes 10,000,001.
  const struct {
    std::string name;
    LocationCleanupPlanBatchRequest request;
    std::uint64_t repeated;
  } cases[] = {
      {"distinct logs past the bound", request(0, distinct), 0},
      {"plans again at the bound", request(kWhole, {2}), kMaxRowsPerRead},
      {"a short log planned again past it", request(kWhole, {2, 2}), kMaxRowsPerRead + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto planned = plan_location_cleanup(session, c.request);
    // The bound is inclusive: a request that reaches it exactly is planned in full.
    if (c.repeated <= kMaxRowsPerRead) {
      ASSERT_TRUE(planned.ok()) << planned.error()[0].message;
      EXPECT_EQ(planned->results.size(), c.request.queries.size());
      continue;
    }
    ASSERT_FALSE(planned.ok());
    // The bound belongs to the request and not to one query, so it gives a single diagnostic
    // however many queries there are.
    ASSERT_EQ(planned.error().size(), 1u);
    EXPECT_EQ(planned.error()[0].code, "location_cleanup_plan_row_bound");
    EXPECT_EQ(planned.error()[0].message, "A location cleanup plan checks at most 10000000 rows of logs planned again "
                                          "over all its queries; this one asks for " + std::to_string(c.repeated) + ".");
  }
}

// One query planned from the rows alone: the centre, then each row's distance against the radius.
LocationCleanupPlan row_by_row_plan(const ResidentLog& log, const LocationCleanupPlanQuery& query) {
  // Reads one cell of a core column, giving nothing when the column or its values are absent, so
  // callers can test for a position without checking the column first.
  const auto position = [&](const char* key, std::uint64_t row) -> std::optional<double> {
    const ResidentColumn* column = find_column(log, ColumnKind::core, key);
    return column && column->values ? typed_column_value(*column->values, row) : std::nullopt;
  };
  const auto valid = [](std::optional<double> lat, std::optional<double> lon) {
    // The limits are inclusive: latitude 90 and longitude 180 are still positions. The presence
    // checks must come first, since the later terms dereference both values.
    return lat && lon && std::isfinite(*lat) && std::isfinite(*lon) && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180;
  };
  const ResidentColumn* lat_column = find_column(log, ColumnKind::core, "lat");
  const ResidentColumn* lon_column = find_column(log, ColumnKind::core, "lon");
  // Checked before any row is read, as pairing rows makes sense only when both columns are as long
  // as the log.
  if (!lat_column || !lon_column || lat_column->row_count != log.length || lon_column->row_count != log.length) {
    return location_cleanup_no_plan(log, query, "missing_location_columns");
  }
  std::vector<double> lats, lons;
  for (std::uint64_t i = 0; i < log.length; ++i) {
    if (!valid(position("lat", i), position("lon", i))) continue;
    lats.push_back(*position("lat", i));
    lons.push_back(*position("lon", i));
  }
  if (lats.empty()) return location_cleanup_no_plan(log, query, "no_valid_location_points");
  // The base plan already says unchanged, nothing removed and all rows kept, so the branches below
  // set only what differs from that.
  LocationCleanupPlan plan = location_cleanup_no_plan(log, query, "no_outliers");
  plan.validCount = lats.size();
  // Sorts its own copy. Latitude and longitude are taken separately, so the centre need not be the
  // position of any row.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  plan.center = LocationCleanupCenter{median(lats), median(lons)};
  for (std::uint64_t i = 0; i < log.length; ++i) {
    const auto lat = position("lat", i), lon = position("lon", i);
    // Written as "not within" so that a NaN distance removes the row. The validity test comes
    // first because the distance dereferences both values. A radius of 1e308 km overflows to
    // infinity in metres, and every finite distance is then within it.
    if (!valid(lat, lon) ||
        !(haversine_distance_nan_m(plan.center->lat, plan.center->lon, *lat, *lon) <= 1000 * query.thresholdKm)) {
      plan.removedIndexes.push_back(static_cast<std::int32_t>(i));
    }
  }
  // Removing every row is refused as a plan: the list is emptied again, and the counts stay as the
  // base plan set them.
  if (plan.removedIndexes.size() == log.length) {
    plan.reason = "all_points_would_be_removed";
    plan.removedIndexes.clear();
  } else if (!plan.removedIndexes.empty()) {
    plan.reason = "removed";
    plan.changed = true;
    // Must be set before keptCount, which is derived from it.
    plan.removedCount = plan.removedIndexes.size();
    plan.keptCount = log.length - plan.removedCount;
  }
  return plan;
}

TEST(LocationCleanupPlan, a_batch_plans_every_query_as_the_rows_say) {
  // Handle 1: 64 rows, 15 of them exactly at the median centre (45, 7), the others at spread
  // distances in no order, three without a usable position and null island last.
  std::vector<double> lat, lon;
  for (int i = 0; i < 60; ++i) {
    // 37 and 60 share no factor, so k takes each value from 0 to 59 once, in scattered order.
    const int k = (i * 37) % 60;
    // This gives 15 latitudes at 45, 23 above it and 22 below. Null island, added later, makes 23
    // below, so of 61 valid values the middle one, the 31st, is exactly 45.
    lat.push_back(k < 15 ? 45.0 : k < 38 ? 45.0 + 0.003 * (k - 14) : 45.0 - 0.005 * (k - 37));
    lon.push_back(k % 4 == 1 ? 7.0 + 0.002 * k : 7.0);
  }
  // Each extra row goes into both vectors at the same place; otherwise all later latitudes and
  // longitudes would be paired wrongly.
  lat.insert(lat.begin() + 9, NAN);
  lon.insert(lon.begin() + 9, 7.0);
  lat.insert(lat.begin() + 30, 95.0);
  lon.insert(lon.begin() + 30, 7.0);
  lat.insert(lat.begin() + 41, 45.0);
  lon.insert(lon.begin() + 41, 200.0);
  // This row lies about 5,050 km from the centre, so the radii of 5000 and 6000 in the queries
  // fall on either side of it.
  lat.push_back(0.0);
  lon.push_back(0.0);
  ResidentSession session = session_of(make_log(lat, lon));
  // Handle 2 has a short "lon", handle 3 no valid position, handle 4 no two rows alike.
  ResidentLog short_lon = make_log({45, 45, 45}, {7, 7, 7});
  replace_column(short_lon, resident_column("lon", ColumnKind::core, std::vector<double>{7, 7}));
  add_log(session, std::move(short_lon), 2);
  add_log(session, make_log({NAN, 91}, {7, 7}), 3);
  add_log(session, make_log({45, 45.1, 45.2, 45.3}, {7, 7.1, 7.2, 7.3}), 4);

  LocationCleanupPlanBatchRequest request{std::string(kLocationCleanupPlanRequestContract), 1, {}};
  // Handles are interleaved and radii repeat, rise and fall, with 0.0 and -0.0 both present. Work
  // shared between queries of one log must not leak from one radius to another, and the answers
  // must keep the order of the queries.
  const std::pair<std::uint64_t, double> queries[] = {
      {1, 0.5},  {1, 0.0},   {4, 0.0},    {1, 5000}, {2, 1},     {1, 0.05}, {1, 1e308}, {3, 1},
      {1, 0.05}, {1, -0.0},  {4, 1e4},    {1, 6000}, {1, 0.2},   {4, 15},   {1, 0.5},   {1, 0.0111},
      {1, 2.5},  {1, 0.334}, {2, 0},      {1, 1e4},  {4, 13.9},  {1, 1.0},
  };
  for (const auto& [handle, km] : queries) {
    request.queries.push_back({" q" + std::to_string(request.queries.size()), handle, km});
  }
  auto batch = plan_location_cleanup(session, request);
  ASSERT_TRUE(batch.ok()) << batch.error()[0].message;
  ASSERT_EQ(batch->results.size(), request.queries.size());
  std::set<std::string> reasons;
  for (std::size_t i = 0; i < request.queries.size(); ++i) {
    const LocationCleanupPlanQuery& query = request.queries[i];
    const LocationCleanupPlan expected = row_by_row_plan(*session.log_for_handle(query.logHandle), query);
    // Whole plans are compared, the query id included; the written forms appear only to make a
    // failure readable.
    EXPECT_EQ(batch->results[i], expected) << query.queryId << ": " << json::write_contract_compact(batch->results[i])
                                           << "\n expected " << json::write_contract_compact(expected);
    // Handle 2 gives the missing columns, handle 3 no valid point and handle 4 at radius 0 the
    // removal of all rows. "no_outliers" comes from handle 4 at 10,000 km: handle 1 cannot give
    // it, because its three rows without a position are removed at any radius.
    reasons.insert(expected.reason);
  }
  // The table reaches every reason.
  EXPECT_EQ(reasons.size(), 5u);
}

TEST(LocationCleanupPlan, request_reads_every_field_as_required) {
  // The array form follows the order id, handle, radius, and a whole number is accepted for the
  // radius. The two refusals below leave the radius out, once in each form.
  auto r = json::read_contract_from_text<LocationCleanupPlanBatchRequest>(
      R"(["BrightwakeLocationCleanupPlanBatchRequest",1,[["a",3,5]]])");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->queries[0].thresholdKm, 5.0);
  EXPECT_FALSE((json::read_contract_from_text<LocationCleanupPlanQuery>(R"({"queryId":"a","logHandle":1})")).ok());
  EXPECT_FALSE((json::read_contract_from_text<LocationCleanupPlanQuery>(R"(["a",1])")).ok());
}

// A five-row log with a value column of each width, a derived column and a subset series.
ResidentLog five_rows() {
  ResidentLog log = make_log({45, 45.1, 45.2, 45.3, 45.4}, {7, 7, 7, 7, 7});
  log.columns.push_back(resident_column("bsp", ColumnKind::value, std::vector<float>{0, 1, 2, 3, 4}));
  log.columns.push_back(resident_column("flag", ColumnKind::value, std::vector<std::uint8_t>{0, 1, 0, 1, 0}));
  log.columns.push_back(resident_column("vmg", ColumnKind::derived, std::vector<float>{0, 1, 2, 3, 4}));
  // The value 1 holds from row 0 and 2 from row 3, and the change times are those of these rows,
  // so a test can follow both index and time through a removal.
  log.columns.push_back(change_series("race", 5, {0, 3}, {1, 2}, {1.7e12, 1.7e12 + 3000}));
  log.value_keys = {"bsp", "flag"};
  // This and the derived group are filled in so that a test can see the cleanup drop them.
  log.maneuver_data = std::make_shared<const json::Value>(json::Value(json::Object{}));
  log.derived_groups.resize(1);
  rebuild_column_index(log);
  return log;
}

TEST(LocationCleanupApply, removes_rows_and_rewrites_what_is_indexed_by_row) {
  ResidentLog log = five_rows();
  // The first two rows go, so what was row 2 becomes row 0.
  const std::int32_t removed[] = {0, 1};
  LocationCleanupOutcome outcome = apply_location_cleanup(log, 5, removed);
  // The outcome holds the changed keys on success and a refusal code as a string otherwise. The
  // log itself is edited in place.
  ASSERT_TRUE(std::holds_alternative<ChangedKeys>(outcome)) << std::get<std::string>(outcome);
  EXPECT_EQ(log.length, 3u);
  const ResidentColumn* ts = find_column(log, ColumnKind::core, "ts");
  EXPECT_EQ(std::get<std::vector<double>>(*ts->values), (std::vector<double>{1.7e12 + 2000, 1.7e12 + 3000, 1.7e12 + 4000}));
  // Float and byte columns are both cut to the kept rows, each keeping its element type.
  EXPECT_EQ(std::get<std::vector<float>>(*find_column(log, ColumnKind::value, "bsp")->values),
            (std::vector<float>{2, 3, 4}));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*find_column(log, ColumnKind::value, "flag")->values),
            (std::vector<std::uint8_t>{0, 1, 0}));
  // A derived column is dropped, not cut, as its values were computed from rows that may be gone.
  EXPECT_EQ(find_column(log, ColumnKind::derived, "vmg"), nullptr);
  // The change at row 0 was removed, but its value 1 was still in force at row 2, the first kept
  // row. It therefore restarts at index 0 with that row's time. The change at row 3 moves to 3 - 2
  // = 1 and keeps its time.
  const ResidentColumn* race = find_column(log, ColumnKind::subset, "race");
  ASSERT_NE(race, nullptr);
  // The value whose change row was removed starts at the first kept row.
  EXPECT_EQ(std::get<std::vector<std::int32_t>>(*race->indexes), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(std::get<std::vector<float>>(*race->values), (std::vector<float>{1, 2}));
  EXPECT_EQ(std::get<std::vector<double>>(*race->timestamps), (std::vector<double>{1.7e12 + 2000, 1.7e12 + 3000}));
  EXPECT_EQ(race->row_count, 3u);
  EXPECT_EQ(log.metadata.start_ts, 1.7e12 + 2000);
  EXPECT_EQ(log.metadata.end_ts, 1.7e12 + 4000);
  // The caller learns from this list which metadata moved; both ends are named although only the
  // start has a new time to show for the removed rows.
  EXPECT_EQ(std::get<ChangedKeys>(outcome).metadata, (std::vector<std::string>{"startTs", "endTs"}));
  EXPECT_EQ(log.maneuver_data, nullptr);
  EXPECT_TRUE(log.derived_groups.empty());
  ASSERT_EQ(log.annotations.size(), 7u);
  EXPECT_EQ(log.annotations[1].key, "offsetLegOverlay");
  // The manoeuvre, annotation and derived revisions each rise from 0 to 1 for the one cleanup,
  // however many rows it removed.
  EXPECT_EQ(log.maneuver_revision, 1u);
  EXPECT_EQ(log.annotation_revision, 1u);
  EXPECT_EQ(log.revisions.derived_revision, 1u);

  // The plan is stale once applied.
  EXPECT_EQ(std::get<std::string>(apply_location_cleanup(log, 5, removed)), "stale_log_length");
}

TEST(LocationCleanupApply, refusals_leave_the_log_unchanged) {
  struct Case {
    std::uint64_t expected;
    std::vector<std::int32_t> removed;
    std::string code;
  };
  // The expected length is compared first. The rows to remove must then be at least one but not
  // all, strictly ascending and within 0 to 4: {2, 2} and {3, 1} fail on order, {-1} and {5} on
  // range.
  const Case cases[] = {
      {6, {1}, "stale_log_length"},
      {5, {}, "invalid_location_cleanup_replacement"},
      {5, {0, 1, 2, 3, 4}, "invalid_location_cleanup_replacement"},
      {5, {2, 2}, "invalid_location_cleanup_replacement"},
      {5, {3, 1}, "invalid_location_cleanup_replacement"},
      {5, {-1}, "invalid_location_cleanup_replacement"},
      {5, {5}, "invalid_location_cleanup_replacement"},
  };
  for (const Case& c : cases) {
    // Each case gets its own log, so a change made by one could not hide in the next.
    ResidentLog log = five_rows();
    const auto outcome = apply_location_cleanup(log, c.expected, c.removed);
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
    EXPECT_EQ(std::get<std::string>(outcome), c.code);
    EXPECT_EQ(log.length, 5u);
  }
  ResidentLog change_value = five_rows();
  // A value column stored as changes cannot be cleaned, and one such column refuses the whole log.
  // Removing row 1 is otherwise a legal request, so the refusal is due to this column.
  change_value.columns.push_back(change_series("tws", 5, {0}, {1}, {1.7e12}));
  change_value.columns.back().kind = ColumnKind::value;
  rebuild_column_index(change_value);
  const std::int32_t one[] = {1};
  EXPECT_EQ(std::get<std::string>(apply_location_cleanup(change_value, 5, one)), "invalid_location_cleanup_replacement");
  // Seven columns from five_rows plus this one: the derived column is still there, so nothing was
  // dropped before the refusal.
  EXPECT_EQ(change_value.columns.size(), 8u);

  ResidentLog overflow = five_rows();
  // One more step would wrap the counter to zero. The overflow must be found before anything is
  // edited, which the surviving manoeuvre data below shows.
  overflow.annotation_revision = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(std::get<std::string>(apply_location_cleanup(overflow, 5, one)), "auxiliary_annotation_revision_overflow");
  EXPECT_NE(overflow.maneuver_data, nullptr);
}

TEST(LocationCleanupApply, timestamps_round_and_late_series_are_dropped) {
  ResidentLog log = make_log({45, 45, 45}, {7, 7, 7});
  // Row 2 is removed, which leaves 1000.4 and NaN. The end time then falls back to the one finite
  // time left, and both ends round to 1000.
  replace_column(log, resident_column("ts", ColumnKind::core, std::vector<double>{1000.4, NAN, 2000.5}));
  log.columns.push_back(change_series("leg", 3, {2}, {1}, {3000}));
  rebuild_column_index(log);
  const std::int32_t removed[] = {2};
  ASSERT_TRUE(std::holds_alternative<ChangedKeys>(apply_location_cleanup(log, 3, removed)));
  EXPECT_EQ(log.metadata.start_ts, 1000.0);
  EXPECT_EQ(log.metadata.end_ts, 1000.0);
  EXPECT_EQ(find_column(log, ColumnKind::subset, "leg"), nullptr);  // its only change lay after the kept rows

  ResidentLog rounding = make_log({45, 45, 45, 45}, {7, 7, 7, 7});
  // The removed last row holds 9, so it must not affect either end. The kept times round to whole
  // milliseconds with the half going up: 1000.4 to 1000 and 2000.5 to 2001. The NaN between them
  // is passed over.
  replace_column(rounding, resident_column("ts", ColumnKind::core, std::vector<double>{1000.4, NAN, 2000.5, 9}));
  const std::int32_t last[] = {3};
  ASSERT_TRUE(std::holds_alternative<ChangedKeys>(apply_location_cleanup(rounding, 4, last)));
  EXPECT_EQ(rounding.metadata.start_ts, 1000.0);
  EXPECT_EQ(rounding.metadata.end_ts, 2001.0);
}

// The request carries a fixed "now", later than the times in the logs, so the results do not
// depend on when the tests run.
LogIntegrityBatchRequest integrity_request(std::vector<LogIntegrityQuery> queries) {
  return {std::string(kLogIntegrityBatchRequestContract), 1, 1.8e12, std::move(queries)};
}

TEST(LogIntegrityBatch, refuses_bad_requests_with_every_diagnostic) {
  ResidentSession session = session_of(make_log({45, 45}, {7, 7}));
  // The contract name is right and a missing "now" is no error, so two diagnostics remain: the
  // version and the empty query list.
  auto refused = analyze_log_integrity_batch(session, {std::string(kLogIntegrityBatchRequestContract), 3, {}, {}});
  ASSERT_FALSE(refused.ok());
  ASSERT_EQ(refused.error().size(), 2u);
  EXPECT_EQ(refused.error()[0].message, "Expected log integrity version 1, got 3");
  EXPECT_EQ(refused.error()[1].message, "Log integrity analysis requires at least one query");

  refused = analyze_log_integrity_batch(session, integrity_request({{"a", 1}, {"a ", 1}, {"a", 1}, {" ", 4}}));
  ASSERT_FALSE(refused.ok());
  std::vector<std::pair<std::string, std::optional<std::string>>> got;
  for (const auto& d : refused.error()) got.emplace_back(d.code, d.query_id);
  // Ids are compared as sent, unlike those of the cleanup plans: "a " is distinct from "a", and
  // only the third query is a duplicate. The blank id is refused without naming it, while its
  // unknown handle is reported under " ".
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                     {"log_integrity_query_duplicate", "a"},
                     {"log_integrity_query_id", std::nullopt},
                     {"log_integrity_log_handle", " "}}));
}

TEST(LogIntegrityBatch, analyses_each_query_on_the_resident_columns) {
  ResidentLog log = make_log({45, 45.0002, 45.0004, 45.0006}, {7, 7, 7, 7});
  // The positions move about 22 m each second, so the single 500 in the recorded speed is the one
  // reading that stands out.
  log.columns.push_back(resident_column("sog", ColumnKind::value, std::vector<float>{5, 500, 5, 5}));
  rebuild_column_index(log);
  ResidentSession session = session_of(std::move(log));
  add_log(session, piecewise_latitude_log(), 2);

  auto result = analyze_log_integrity_batch(session, integrity_request({{"x", 1}, {"y", 2}, {"z", 1, true}}));
  ASSERT_TRUE(result.ok()) << result.error()[0].message;
  ASSERT_EQ(result->results.size(), 3u);
  EXPECT_EQ(result->modelRevision, 7u);
  EXPECT_EQ(result->results[0].logId, "log-1");
  EXPECT_EQ(result->results[0].integrity.issueCounts.at("impossible_recorded_sog"), 1u);
  // A log that cannot be checked does not refuse the batch. Its own result carries the failure
  // reason and still counts its two rows, and the queries around it are answered.
  EXPECT_EQ(result->results[1].integrity.failureReason, kResidentLogMissingCoreColumns);
  EXPECT_EQ(result->results[1].integrity.checkedPoints, 2u);
  EXPECT_EQ(result->results[2].queryId, "z");
  const std::string text = json::write_contract_compact(*result);
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the given keys in the given order.
  EXPECT_EQ(text.rfind(R"({"contractName":"BrightwakeLogIntegrityBatchResult","contractVersion":1,"modelRevision":7,)"
                       R"("results":[{"queryId":"x","logHandle":1,"logId":"log-1","integrity":{"contractName":)", 0),
            0u)
      << text;
}

TEST(LogIntegrityBatch, a_batch_answers_every_query_as_its_own_analysis) {
  // Handle 1 has a ten-minute gap and a speed glitch, so its gap flag changes the answer; handle 2
  // cannot be checked; handle 3 is clean.
  std::vector<double> lat, ts;
  for (int i = 0; i < 40; ++i) {
    lat.push_back(45.0 + 0.00002 * i);
    // Adding ten minutes from row 20 on makes the step between rows 19 and 20 601 seconds, while
    // all other steps stay at one second.
    ts.push_back(1.7e12 + 1000.0 * i + (i >= 20 ? 600'000.0 : 0.0));
  }
  ResidentLog gappy = make_log(lat, std::vector<double>(lat.size(), 7.0));
  replace_column(gappy, resident_column("ts", ColumnKind::core, ts));
  std::vector<float> sog(lat.size(), 5.0f);
  sog[7] = 300.0f;
  gappy.columns.push_back(resident_column("sog", ColumnKind::value, sog));
  rebuild_column_index(gappy);
  ResidentSession session = session_of(std::move(gappy));
  add_log(session, piecewise_latitude_log(), 2);
  add_log(session, make_log({45, 45.0001, 45.0002}, {7, 7, 7}), 3);

  // Both flags are asked of each log, with some pairs repeated and out of order. An answer reused
  // for a repeated pair must not be handed to a query with the other flag.
  const std::pair<std::uint64_t, bool> queries[] = {{1, false}, {2, false}, {1, true}, {3, false}, {1, false},
                                                    {3, true},  {1, true},  {2, true}, {1, false}};
  LogIntegrityBatchRequest request = integrity_request({});
  for (const auto& [handle, ignore_gaps] : queries) {
    request.queries.push_back({"q" + std::to_string(request.queries.size()), handle, ignore_gaps});
  }
  auto batch = analyze_log_integrity_batch(session, request);
  ASSERT_TRUE(batch.ok()) << batch.error()[0].message;
  ASSERT_EQ(batch->results.size(), request.queries.size());
  for (std::size_t i = 0; i < request.queries.size(); ++i) {
    const LogIntegrityQuery& query = request.queries[i];
    const ResidentLog& log = *session.log_for_handle(query.logHandle);
    // Builds the context one query would have by itself, from the request's "now", the log's
    // length and the query's flag, so the batch is held against a separate analysis.
    LogIntegrityContext context;
    context.nowMs = request.nowMs;
    context.sourceRowCount = static_cast<std::uint32_t>(log.length);
    context.ignoreLargeTimeGaps = query.ignoreLargeTimeGaps;
    const LogIntegrityQueryResult expected{query.queryId, query.logHandle, log.log_id,
                                           analyze_resident_log_integrity(log, context)};
    // Compared in written form, so any field that reaches the output counts.
    EXPECT_EQ(json::write_contract_compact(batch->results[i]), json::write_contract_compact(expected)) << query.queryId;
  }
  // Looks at whether the issue is present at all, not how often: query 0 reports the gap, and
  // query 2, on the same log with the flag set, has no entry for it.
  EXPECT_EQ(batch->results[0].integrity.issueCounts.count("large_time_gap"), 1u);
  EXPECT_EQ(batch->results[2].integrity.issueCounts.count("large_time_gap"), 0u);
  // The answers copied in parts side by side are those made in order.
  test::ThreadPerPart threads(4);
  // Runs the same request with a thread per part. The output must match the sequential one
  // exactly, whatever order the parts finish in.
  auto in_parts = analyze_log_integrity_batch(session, request, threads);
  ASSERT_TRUE(in_parts.ok());
  EXPECT_EQ(json::write_contract_compact(*in_parts), json::write_contract_compact(*batch));
}

// A log is analysed once per gap flag, from the columns the session holds: distinct analyses are
// answered whatever their rows. A query repeating an analysis counts its log's rows toward one
// bound over the whole request: at the bound every query is answered, one row past it none is.
TEST(LogIntegrityBatch, bounds_the_rows_of_repeated_analyses_only) {
  ResidentSession session = session_for_the_row_bound();
  add_copies_of_the_long_log(session, kWhole + 1);
  // Both analyses of log 1, then `again` repeats of them in turn, then the given handles.
  const auto request = [&](std::uint64_t again, std::vector<std::uint64_t> more) {
    LogIntegrityBatchRequest r = integrity_request({});
    // The flag alternates, so the first two queries are the two distinct analyses of log 1 and
    // each later one repeats one of them, adding 100,000 rows to the count.
    for (std::uint64_t i = 0; i < again + 2; ++i) r.queries.push_back({"q" + std::to_string(i), 1, i % 2 == 1});
    // These leave the gap flag at its default, so naming handle 2 twice asks for the same analysis
    // twice.
    for (const std::uint64_t handle : more) r.queries.push_back({"m" + std::to_string(r.queries.size()), handle});
    return r;
  };
  std::vector<std::uint64_t> distinct;
  for (std::uint64_t i = 0; i <= kWhole; ++i) distinct.push_back(3 + i);
  // 100 repeats of log 1 reach 10,000,000 rows exactly. The first analysis of log 2 is free, and
  // its repeat adds the one row that passes the bound. The 101 distinct logs hold more rows than
  // that and still count as 0.
  const struct {
    std::string name;
    LogIntegrityBatchRequest request;
    std::uint64_t repeated;
  } cases[] = {
      {"distinct logs past the bound", request(0, distinct), 0},
      {"repeats at the bound", request(kWhole, {2}), kMaxRowsPerRead},
      {"a short log's repeat past it", request(kWhole, {2, 2}), kMaxRowsPerRead + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto analysed = analyze_log_integrity_batch(session, c.request);
    if (c.repeated <= kMaxRowsPerRead) {
      ASSERT_TRUE(analysed.ok()) << analysed.error()[0].message;
      EXPECT_EQ(analysed->results.size(), c.request.queries.size());
      continue;
    }
    ASSERT_FALSE(analysed.ok());
    ASSERT_EQ(analysed.error().size(), 1u);
    EXPECT_EQ(analysed.error()[0].code, "log_integrity_row_bound");
    EXPECT_EQ(analysed.error()[0].message, "A log integrity analysis checks at most 10000000 rows of repeated "
                                           "analyses over all its queries; this one asks for " +
                                               std::to_string(c.repeated) + ".");
  }
}

TEST(LogIntegrityBatch, request_places_now_before_the_queries_and_defaults_the_gap_flag) {
  struct Case {
    const char* text;
    std::optional<double> now;
    std::vector<bool> gaps;  // each query's ignoreLargeTimeGaps
  };
  // A null "now" and a missing one both read as none. A query may omit its third element or its
  // key, and the flag is then false.
  const Case read[] = {
      {R"(["BrightwakeLogIntegrityBatchRequest",1,null,[["a",1],["b",2,true],{"queryId":"c","logHandle":3}]])",
       std::nullopt, {false, true, false}},
      {R"(["BrightwakeLogIntegrityBatchRequest",1,1.8e12,[]])", 1.8e12, {}},
      {R"({"contractName":"BrightwakeLogIntegrityBatchRequest","contractVersion":1,)"
       R"("queries":[{"queryId":"q1","logHandle":1}]})",
       std::nullopt, {false}},
  };
  for (const Case& c : read) {
    auto r = json::read_contract_from_text<LogIntegrityBatchRequest>(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r->nowMs, c.now) << c.text;
    std::vector<bool> gaps;
    for (const LogIntegrityQuery& q : r->queries) gaps.push_back(q.ignoreLargeTimeGaps);
    EXPECT_EQ(gaps, c.gaps) << c.text;
  }
  const char* refused[][2] = {
      // The third element is nowMs, so a list there is the wrong type.
      {R"(["BrightwakeLogIntegrityBatchRequest",1,[["a",1]]])", "invalid type: sequence, expected f64"},
      {R"(["BrightwakeLogIntegrityBatchRequest",1,null])",
       "invalid length 3, expected struct LogIntegrityBatchRequest with 4 elements"},
      {R"(["BrightwakeLogIntegrityBatchRequest",1,null,[["a"]]])",
       "invalid length 1, expected struct LogIntegrityQuery with 3 elements"},
      {R"(["BrightwakeLogIntegrityBatchRequest",1,null,[["a",1,null]]])", "invalid type: null, expected a boolean"},
  };
  for (const auto& [text, message] : refused) {
    auto r = json::read_contract_from_text<LogIntegrityBatchRequest>(text);
    ASSERT_FALSE(r.ok()) << text;
    // The reader adds the position in the text to its message. It is cut off here so the expected
    // messages do not depend on the layout; a message without that part is compared whole.
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line ")), message) << text;
  }
  // The flag may be left out but not set to null, in the object form as in the array form above.
  EXPECT_FALSE((json::read_contract_from_text<LogIntegrityQuery>(R"({"queryId":"a","logHandle":1,"ignoreLargeTimeGaps":null})")).ok());
  // The number of values is limited by both the bytes and the count: 20 bytes hold two whole
  // 8-byte values although five are asked for, and 24 bytes hold three of which two are asked for.
  EXPECT_EQ(decode_le_f64_values(Bytes(20), 5).size(), 2u);
  EXPECT_EQ(decode_le_f64_values(Bytes(24), 2).size(), 2u);
}

}  // namespace
}  // namespace bw::core

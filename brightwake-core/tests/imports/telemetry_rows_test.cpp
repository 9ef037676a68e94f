// Telemetry rows to a parsed log: kept rows, order, value columns, metadata and counts.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightwake/core/imports/telemetry_rows.h"
#include "import_test_support.h"

namespace bw::core {
namespace {

using test::f64_column;
using test::value_column;

// Takes the values last so that they can be left out; the struct itself holds them first.
TelemetryRow telemetry_row(double t, double lat, double lon, std::map<std::string, float, std::less<>> values = {}) {
  return TelemetryRow{std::move(values), t, lat, lon};
}

// The flag picks the provider id and the label as well as the row handling. The label opens the
// error text, so a failure shows which of the two modes ran.
Result<CanonicalImportRecord> build_rows(std::vector<TelemetryRow> rows, bool keep_as_given,
                                         json::Value reader_meta = {}, json::Value reader_diag = {},
                                         std::optional<json::Value> patch = std::nullopt) {
  const char* label = keep_as_given ? "Universal CSV" : "Legacy BWL";
  return build_log_from_telemetry_rows(keep_as_given ? "universal-csv" : "legacy-bwl", "log.bwl", label,
                                       std::move(rows), std::move(reader_meta), std::move(reader_diag),
                                       std::move(patch), keep_as_given);
}

// The position 0, 0 is dropped in the normal mode, with either sign of zero, and kept when rows
// are taken as given. An empty list is an error in both modes.
TEST(TelemetryRows, keeps_rows_within_bounds_and_zero_only_when_as_given) {
  auto zero_only = build_rows({telemetry_row(1, 0.0, -0.0)}, false);
  ASSERT_FALSE(zero_only.ok());
  EXPECT_EQ(zero_only.error(), "Legacy BWL contains no valid telemetry rows.");
  EXPECT_EQ(build_rows({}, true).error(), "Universal CSV contains no valid telemetry rows.");
  EXPECT_TRUE(build_rows({telemetry_row(1, 0.0, 0.0)}, true).ok());

  // The limits themselves are valid, so 90 and -180 stay, while 90.000001 and 180.0001 go. NaN and
  // infinity are refused in the time as well as in the position.
  std::vector<TelemetryRow> rows = {telemetry_row(1, 90.0, -180.0), telemetry_row(2, 90.000001, 0.5),
                                    telemetry_row(NAN, 1, 1),       telemetry_row(3, 1, INFINITY),
                                    telemetry_row(4, -1, 180.0001), telemetry_row(5, 1, 1)};
  // Filters the vector in place and keeps the order of the remaining rows.
  retain_valid_telemetry_rows(rows, false);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].timestamp, 1);
  EXPECT_EQ(rows[1].timestamp, 5);
}

TEST(TelemetryRows, sorts_stably_unless_kept_as_given) {
  // Column a tags the rows. The two at time 1 have to come out as 1 and then 11, the order in
  // which they were given.
  std::vector<TelemetryRow> rows = {telemetry_row(3, 1, 1, {{"a", 3}}),     telemetry_row(1, 1, 1, {{"a", 1}}),
                                    telemetry_row(2, 1, 1, {{"a", 2}}),     telemetry_row(1, 1, 1, {{"a", 11}}),
                                    telemetry_row(-0.0, 1, 1, {{"a", -1}}), telemetry_row(0.0, 1, 1, {{"a", 0}})};
  auto sorted = build_rows(rows, false);
  ASSERT_TRUE(sorted.ok()) << sorted.error();
  EXPECT_EQ(value_column(*sorted, "a"), (std::vector<float>{-1, 0, 1, 11, 2, 3}));
  auto given = build_rows(rows, true);
  ASSERT_TRUE(given.ok());
  // The comparison treats -0.0 and 0.0 as equal, so it proves the order of the rows but not the
  // sign of the zeros.
  EXPECT_EQ(f64_column(given->coreColumns.ts), (std::vector<double>{3, 1, 2, 1, -0.0, 0.0}));
}

TEST(TelemetryRows, builds_dense_columns_from_cleaned_names) {
  auto result =
      build_rows({telemetry_row(1, 1, 1, {{"sog", 5}, {"SOG", 9}, {"Wind Speed", 7}, {"lat", 4}, {"empty", NAN}}),
                  telemetry_row(2, 1, 1, {{"cog", 90}, {"", 1}})},
                 false, {}, json::make_object({{"parsedRows", 99u}, {"readerCount", 3u}}));
  ASSERT_TRUE(result.ok());
  // "wind_speed" is a name but no row stores a value under it; "empty" is all NaN; "lat" is a core name.
  EXPECT_EQ(result->schemaColumns, (std::vector<std::string>{"cog", "sog"}));
  auto cog = value_column(*result, "cog");
  ASSERT_EQ(cog.size(), 2u);
  // The first row has no cog, and the gap is filled with NaN so that the column is as long as the
  // row count.
  EXPECT_TRUE(std::isnan(cog[0]));
  EXPECT_EQ(cog[1], 90.0f);
  EXPECT_EQ(value_column(*result, "sog")[0], 5.0f);
  EXPECT_EQ(result->rowCount, 2u);
  const json::Value& d = result->diagnostics;
  // The builder's own count replaces the reader's 99, while a key it does not set, such as
  // readerCount, passes through.
  EXPECT_EQ(d.find("parsedRows")->as_unsigned(), 2u);
  EXPECT_EQ(d.find("valueColumns")->as_unsigned(), 2u);
  EXPECT_EQ(d.find("readerCount")->as_unsigned(), 3u);
}

TEST(TelemetryRows, lays_reader_metadata_and_patch_over_defaults) {
  // Three layers meet here: defaults, then reader values, then the patch. An empty string or a
  // null in the patch leaves the lower layer standing, so headerTitle stays Race 1 and logName
  // keeps its default.
  auto result = build_rows({telemetry_row(1700000000000.0, 45.5, 6.5), telemetry_row(1700000001000.0, 45.6, 6.6)},
                           false, json::make_object({{"headerTitle", "Race 1"}, {"fileSource", "Legacy BWL Cache"}}),
                           {}, json::make_object({{"headerTitle", ""}, {"teamName", "Blue"}, {"logName", nullptr}}));
  ASSERT_TRUE(result.ok());
  const json::Value& m = result->meta;
  EXPECT_EQ(m.find("headerTitle")->as_string(), "Race 1");
  EXPECT_EQ(m.find("logName")->as_string(), "No Title");
  EXPECT_EQ(m.find("fileSource")->as_string(), "Legacy BWL Cache");
  EXPECT_EQ(m.find("teamName")->as_string(), "Blue");
  EXPECT_EQ(m.find("importProviderId")->as_string(), "legacy-bwl");
  EXPECT_EQ(m.find("originalFileName")->as_string(), "log.bwl");
  EXPECT_EQ(m.find("headerComments")->as_string(), "");
  EXPECT_EQ(m.find("timeZone")->as_string(), "UTC");
  EXPECT_EQ(m.find("metadataSchemaVersion")->as_unsigned(), 1u);
  // The times are stored as floating point here, unlike in the SailLogger Android record, where
  // they are unsigned.
  EXPECT_EQ(m.find("firstTs")->as_float(), 1700000000000.0);
  EXPECT_EQ(m.find("lastTs")->as_float(), 1700000001000.0);
  EXPECT_EQ(m.find("firstLat")->as_float(), 45.5);
  EXPECT_EQ(m.find("firstLon")->as_float(), 6.5);
  EXPECT_EQ(f64_column(result->coreColumns.lat), (std::vector<double>{45.5, 45.6}));
}

}  // namespace
}  // namespace bw::core

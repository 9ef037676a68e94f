// Telemetry rows to a parsed log: validity, order, dense value columns, default metadata.
#include "brightwake/core/imports/telemetry_rows.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/metadata/display_identity.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Turns telemetry rows into a canonical log record in two stages. The row stage drops unusable
// rows, orders them by time and spreads their named values into dense columns of one cell per row;
// the column stage sorts those columns by name, fills in default metadata and encodes the core
// columns. Readers that already hold columns can enter at the second stage, which neither filters
// nor orders rows.
bool valid_row(const TelemetryRow& row, bool keep_as_given) {
  if (!std::isfinite(row.timestamp)) return false;
  // Written as negated comparisons so that NaN is rejected too, since it fails every `<=`. The
  // limits themselves, such as latitude 90, pass.
  if (!(std::fabs(row.latitude) <= 90.0) || !(std::fabs(row.longitude) <= 180.0)) return false;
  // Only the exact pair 0/0 is dropped; latitude 0 with longitude 5 stays.
  return keep_as_given || !(row.latitude == 0.0 && row.longitude == 0.0);
}

}  // namespace

void retain_valid_telemetry_rows(std::vector<TelemetryRow>& rows, bool keep_as_given) {
  std::erase_if(rows, [keep_as_given](const TelemetryRow& row) { return !valid_row(row, keep_as_given); });
}

// With keep_as_given the rows keep their order and 0/0 positions survive, but rows with a
// non-finite time or an out-of-range position are still dropped.
Result<CanonicalImportRecord> build_log_from_telemetry_rows(std::string_view provider_id, std::string_view file_name,
                                                            std::string_view format_label,
                                                            std::vector<TelemetryRow> rows, json::Value reader_metadata,
                                                            json::Value reader_diagnostics,
                                                            std::optional<json::Value> metadata_patch,
                                                            bool keep_as_given) {
  retain_valid_telemetry_rows(rows, keep_as_given);
  if (!keep_as_given) {
    // Stable, so rows that share a timestamp keep the order in which the reader delivered them.
    std::stable_sort(rows.begin(), rows.end(), [](const TelemetryRow& a, const TelemetryRow& b) {
      return total_order_less(a.timestamp, b.timestamp);
    });
  }
  // Has to follow the filter, which may have removed the last row.
  if (rows.empty()) return fail(std::string(format_label) + " contains no valid telemetry rows.");
  const std::size_t n = rows.size();

  // Value names: every key cleaned once, whatever the number of rows that carry it.
  std::unordered_map<std::string, std::string> cleaned_of;
  std::set<std::string> names;
  for (const auto& row : rows) {
    for (const auto& [key, value] : row.values) {
      auto [it, inserted] = cleaned_of.try_emplace(key);
      if (!inserted) continue;
      it->second = clean_csv_header(key);
      // Two keys that clean to the same name share one entry, and the set hands the names out in
      // sorted order.
      if (!it->second.empty() && !is_core_track_column(it->second)) names.insert(it->second);
    }
  }
  // A row's value counts under a name only when the row stores it under exactly that cleaned name.
  std::unordered_map<std::string_view, std::size_t> column_of;
  std::vector<std::vector<float>> values;
  values.reserve(names.size());
  for (const std::string& name : names) {
    // The map's keys are views into the strings of `names`, so that set must not change while the
    // map is in use. The number stored is the name's place in sorted order.
    column_of.emplace(name, values.size());
    // Each cell starts as absent, so a row without the value needs no handling: with three rows
    // and a value only in the second, the column reads absent, value, absent.
    values.emplace_back(n, absent_f32());
  }
  for (std::size_t r = 0; r < n; ++r) {
    for (const auto& [key, value] : rows[r].values) {
      if (auto it = column_of.find(key); it != column_of.end()) values[it->second][r] = value;
    }
  }
  TelemetryColumns columns;
  columns.times.resize(n);
  columns.latitudes.resize(n);
  columns.longitudes.resize(n);
  for (std::size_t r = 0; r < n; ++r) {
    columns.times[r] = rows[r].timestamp;
    columns.latitudes[r] = rows[r].latitude;
    columns.longitudes[r] = rows[r].longitude;
  }
  // Swapping with an empty vector frees the row storage, which clear() would not do, before the
  // columns are encoded. The rows are gone from here on.
  std::vector<TelemetryRow>().swap(rows);
  std::size_t index = 0;
  // The index runs in step with the same sorted set that numbered the columns, so each name meets
  // its own values.
  for (const std::string& name : names) columns.values.emplace_back(name, std::move(values[index++]));
  return build_log_from_telemetry_columns(provider_id, file_name, format_label, std::move(columns),
                                          std::move(reader_metadata), std::move(reader_diagnostics),
                                          std::move(metadata_patch));
}

// The row count is taken from the times alone, so callers must pass latitudes, longitudes and
// value columns of the same length, in the order the log shall have.
Result<CanonicalImportRecord> build_log_from_telemetry_columns(std::string_view provider_id, std::string_view file_name,
                                                               std::string_view format_label, TelemetryColumns columns,
                                                               json::Value reader_metadata,
                                                               json::Value reader_diagnostics,
                                                               std::optional<json::Value> metadata_patch) {
  const std::size_t n = columns.times.size();
  if (n == 0) return fail(std::string(format_label) + " contains no valid telemetry rows.");
  std::stable_sort(columns.values.begin(), columns.values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  CanonicalImportRecord record;
  for (auto& [name, values] : columns.values) {
    // A name is accepted only if cleaning leaves it unchanged; other columns are left out and not
    // renamed.
    if (name.empty() || is_core_track_column(name) || clean_csv_header(name) != name) continue;
    add_float32_value_column(name, std::move(values), record.schemaColumns, record.valueColumns);
  }
  // Still valid after the loop above, which moved out only the value vectors.
  const std::vector<double>& times = columns.times;
  json::Object defaults;
  defaults.insert("headerTitle", default_log_title());
  defaults.insert("logName", default_log_title());
  defaults.insert("headerComments", "");
  defaults.insert("fileSource", format_label);
  defaults.insert("timeZone", "UTC");
  defaults.insert("originalFileName", file_name);
  defaults.insert("firstTs", times.front());
  // First and last in row order, which is the earliest and latest time only if the rows came
  // sorted.
  defaults.insert("lastTs", times.back());
  defaults.insert("firstLat", columns.latitudes.front());
  defaults.insert("firstLon", columns.longitudes.front());
  defaults.insert("metadataSchemaVersion", 1u);
  defaults.insert("importProviderId", provider_id);
  record.meta = join_json_objects(json::Value(std::move(defaults)), std::move(reader_metadata));
  // The caller's patch comes last and so works on defaults and reader metadata already joined.
  record.meta = merge_json_object(std::move(record.meta), metadata_patch ? std::move(*metadata_patch) : json::Value());

  json::Object counts;
  counts.insert("parsedRows", static_cast<std::uint64_t>(n));
  // Counts the columns that were kept, not those handed in.
  counts.insert("valueColumns", static_cast<std::uint64_t>(record.valueColumns.size()));
  record.diagnostics = join_json_objects(std::move(reader_diagnostics), json::Value(std::move(counts)));

  record.coreColumns.ts = encode_f64_column_bytes(times);
  record.coreColumns.lat = encode_f64_column_bytes(columns.latitudes);
  record.coreColumns.lon = encode_f64_column_bytes(columns.longitudes);
  // Clamped because a plain cast would wrap, turning 4,294,967,296 rows into 0; parsedRows above
  // keeps the full count.
  record.rowCount = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
  return record;
}

}  // namespace bw::core

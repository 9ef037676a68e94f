// Common CSV finaliser shared by every CSV dialect.
#include "brightwake/core/imports/csv/csv_finalize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/unique_keys.h"
#include "brightwake/core/imports/xml_scan.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns the lines of a CSV and a request describing its header into an import record. Columns are
// settled first, then each row is read, checked and appended to parallel vectors for time,
// position and values, and those are sorted if asked, encoded and released. All these vectors must
// keep the same length, since a row is identified only by its index. CsvTimestampReader carries
// the detected time format from row to row, so rows must pass through it in file order. Row
// counters stop at their maximum instead of wrapping, and end up in the diagnostics.
std::uint32_t inc(std::uint32_t v) { return bw::saturating_add_u32(v, 1); }

// Value cells a file may fill per byte of its text, plus a fixed allowance for small files.
constexpr std::size_t kValueCellsPerTextByte = 2;
constexpr std::size_t kValueCellAllowance = std::size_t{16} << 20;

// Keeps position columns out of the values even when they were not the one chosen: with both "lat"
// and "latitude" present, the first is the position and the other is left out.
bool is_position_name(std::string_view cell) {
  return cell == "timestamp" || cell == "longitude" || cell == "latitude" || cell == "lat" || cell == "lon" ||
         cell == "lng";
}

// One output column. Several of these may read the same source column, since extra columns name
// their own index and scale.
struct ValueColumnSpec {
  std::string key;
  std::size_t columnIndex = 0;
  float scale = 1.0f;
  std::vector<float> values;
};

// Header order decides, not the order of the wanted names: for "longitude" followed by "lon", the
// result is the position of "longitude".
std::optional<std::size_t> find_first(std::span<const std::string> names, std::initializer_list<std::string_view> wanted) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::string_view w : wanted) {
      if (names[i] == w) return i;
    }
  }
  return std::nullopt;
}

}  // namespace

CsvTimestampReader::CsvTimestampReader(std::vector<CsvTimestampFormat> candidates)
    : candidates_(std::move(candidates)) {}

// Tries the format that worked last, then the other candidates in order, and locks onto the one
// that reads the cell. A cell that no format reads changes neither the lock nor the previous time.
std::optional<std::int64_t> CsvTimestampReader::read(std::string_view cell) {
  std::optional<std::int64_t> ms;
  if (locked_) ms = parse_timestamp_cell(cell, *locked_);
  if (!ms) {
    for (CsvTimestampFormat f : candidates_) {
      if (locked_ && f == *locked_) continue;
      ms = parse_timestamp_cell(cell, f);
      if (ms) {
        // The first lock is not a fallback; only a later change of format is counted.
        if (locked_) fallbacks = inc(fallbacks);
        locked_ = f;
        break;
      }
    }
  }
  if (!ms) {
    rejected = inc(rejected);
    return std::nullopt;
  }
  if (previous_ms_) {
    comparisons = inc(comparisons);
    // Compared with the previous readable time, not the highest so far: 10, 5, 7 makes two
    // comparisons and one regression.
    if (*ms < *previous_ms_) regressions = inc(regressions);
  }
  previous_ms_ = ms;
  parsed = inc(parsed);
  return ms;
}

// Preferred formats come first and the rest follow by number, each once. A preference therefore
// sets the order of attempts but rules nothing out. The loop relies on format values running from
// 0 to kCsvTimestampFormatCount - 1 without gaps.
std::vector<CsvTimestampFormat> csv_timestamp_candidates(std::span<const CsvTimestampFormat> preferred) {
  std::vector<CsvTimestampFormat> out;
  auto add = [&](CsvTimestampFormat f) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  for (CsvTimestampFormat f : preferred) add(f);
  for (int id = 0; id < kCsvTimestampFormatCount; ++id) add(static_cast<CsvTimestampFormat>(id));
  return out;
}

Result<CanonicalImportRecord> finalize_csv_import(std::span<const std::string_view> lines, std::string_view file_name,
                                                  CsvFinalizeRequest request) {
  const std::vector<std::string>& names = request.headerNames;
  const std::string& label = request.sourceLabel;
  auto ts_pos = find_first(names, {"timestamp"});
  if (!ts_pos) return fail(label + " missing timestamp column.");
  auto lat_pos = find_first(names, {"lat", "latitude"});
  if (!lat_pos) return fail(label + " missing latitude column.");
  auto lon_pos = find_first(names, {"lon", "lng", "longitude"});
  if (!lon_pos) return fail(label + " missing longitude column.");

  std::unordered_set<std::string> excluded;
  // Exclusions are cleaned here but header names are compared as given, so the request must carry
  // header names already in cleaned form.
  for (const auto& name : request.excludedColumns) excluded.insert(clean_csv_header(name));
  auto is_core_position = [&](std::size_t i) { return i == *ts_pos || i == *lat_pos || i == *lon_pos; };

  std::unordered_set<std::string> used;
  std::vector<ValueColumnSpec> columns;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& cell = names[i];
    if (is_core_position(i) || is_position_name(cell) || cell.empty() || excluded.count(cell)) continue;
    // The scale list may be shorter than the header; columns past its end are not scaled.
    float scale = i < request.columnScales.size() ? request.columnScales[i] : 1.0f;
    columns.push_back({unique_column_key(cell, used), i, scale, {}});
  }
  for (const auto& extra : request.extraColumns) {
    if (extra.name.empty() || is_core_position(extra.columnIndex)) continue;
    std::string cleaned = clean_csv_header(extra.name);
    if (cleaned.empty() || excluded.count(cleaned)) continue;
    // Shares the used set with the header columns, so an extra column with the same name gets a
    // key of its own instead of colliding.
    columns.push_back({unique_column_key(cleaned, used), static_cast<std::size_t>(extra.columnIndex), extra.scale, {}});
  }

  CsvTimestampReader reader(csv_timestamp_candidates(request.preferredTimestampFormats));
  std::uint32_t source_rows = 0, invalid_core = 0, out_of_bounds = 0, duplicates = 0;
  std::vector<std::int64_t> times;
  std::vector<double> lats, lons;
  std::vector<std::string> cells;
  // UINT64_MAX plus one would wrap to 0 and read the file from its top; instead it means that no
  // data rows follow. The cap at lines.size() also keeps the subtraction for the row capacity from
  // going below zero.
  const std::size_t first_data = request.headerLineIndex == UINT64_MAX ? lines.size()
                                                                      : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                                            request.headerLineIndex + 1, lines.size()));
  // Short rows under a wide header would store a value per column for every row: a small file could
  // ask for any amount of memory. A file may hold about two value cells per byte of its text.
  std::size_t text_bytes = 0;
  for (std::string_view line : lines) text_bytes += line.size() + 1;
  // For 1000000 bytes of text the budget is 2000000 + 16777216 = 18777216 cells, which 1000 value
  // columns use up after 18777 rows.
  const std::size_t value_cell_budget = kValueCellsPerTextByte * text_bytes + kValueCellAllowance;
  std::size_t value_cells = 0;
  // At most one row per remaining line: reserving avoids growth copies and their slack.
  const std::size_t row_capacity =
      std::min(lines.size() - first_data, value_cell_budget / std::max<std::size_t>(columns.size(), 1));
  // The divisor above is at least one, so a file without value columns does not divide by zero.
  times.reserve(row_capacity);
  lats.reserve(row_capacity);
  lons.reserve(row_capacity);
  for (auto& column : columns) column.values.reserve(row_capacity);
  for (std::size_t l = first_data; l < lines.size(); ++l) {
    std::string_view line = lines[l];
    if (bw::trim(line).empty()) continue;
    source_rows = inc(source_rows);
    split_delimited_line_into(line, U',', cells);
    std::optional<std::int64_t> time;
    // The time is read before the position is checked, so the reader's counts include rows dropped
    // later for their position. A row too short to have a time cell never reaches the reader and
    // counts only as an invalid row.
    if (*ts_pos < cells.size()) time = reader.read(cells[*ts_pos]);
    std::optional<double> lat = *lat_pos < cells.size() ? parse_finite_number_cell(cells[*lat_pos]) : std::nullopt;
    std::optional<double> lon = *lon_pos < cells.size() ? parse_finite_number_cell(cells[*lon_pos]) : std::nullopt;
    if (!time) {
      invalid_core = inc(invalid_core);
      continue;
    }
    // Rows kept without a position are not bounds-tested either: what the cells hold stays.
    const double la = lat.value_or(absent_f64());
    const double lo = lon.value_or(absent_f64());
    if (!request.keepRowsWithoutPosition) {
      if (!lat || !lon) {
        invalid_core = inc(invalid_core);
        continue;
      }
      // The limits themselves are allowed, so longitude 180 and latitude 90 pass. Exactly 0, 0 is
      // refused, but a zero in one coordinate alone is not.
      if (std::fabs(lo) > 180.0 || std::fabs(la) > 90.0 || (la == 0.0 && lo == 0.0)) {
        out_of_bounds = inc(out_of_bounds);
        continue;
      }
    }
    // Compares with the last kept row in file order, before any sorting. The check for an empty
    // list protects the two back() calls.
    if (request.dropConsecutiveDuplicateLocations && !times.empty() && la == lats.back() && lo == lons.back()) {
      duplicates = inc(duplicates);
      continue;
    }
    // Charged before the row is stored, and for every value column whether or not the row has a
    // cell for it, because each column stores a value per row.
    value_cells += columns.size();
    if (value_cells > value_cell_budget) {
      return fail(label + " has more columns than its rows can fill: the value cells exceed the file's size.");
    }
    times.push_back(*time);
    lats.push_back(la);
    lons.push_back(lo);
    for (auto& column : columns) {
      // A missing or unreadable cell still adds the absent value; skipping it would shift this
      // column against the times.
      float v = absent_f32();
      if (column.columnIndex < cells.size()) {
        if (auto number = parse_finite_number_cell(cells[column.columnIndex])) {
          // Narrowed to float before scaling, so the product is computed in single precision;
          // scaling first could change the last bits of stored values.
          v = static_cast<float>(*number) * column.scale;
        }
      }
      column.values.push_back(v);
    }
  }

  const std::size_t kept = times.size();
  std::uint32_t reordered = 0;
  if (request.sortChronologically && kept >= 2) {
    std::vector<std::uint32_t> order(kept);
    std::iota(order.begin(), order.end(), 0u);
    // Sorts row indices instead of the rows, and the stable sort keeps rows with equal times in
    // file order. Times 30, 10, 20 give the order 1, 2, 0, and all three rows count as reordered.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });
    for (std::size_t i = 0; i < kept; ++i) {
      if (order[i] != i) reordered = inc(reordered);
    }
    if (reordered > 0) {
      // One column at a time, so only one extra column is held while reordering.
      auto permute = [&](auto& values) {
        std::remove_reference_t<decltype(values)> sorted(kept);
        for (std::size_t r = 0; r < kept; ++r) sorted[r] = values[order[r]];
        values = std::move(sorted);
      };
      permute(times);
      permute(lats);
      permute(lons);
      for (auto& column : columns) permute(column.values);
    }
  }
  // Must come before the front() and back() calls below, which need at least one row.
  if (kept == 0) {
    return fail(label + " has no valid rows: invalid time/lat/lon rows=" + std::to_string(invalid_core) +
                ", out-of-range lat/lon rows=" + std::to_string(out_of_bounds) + ".");
  }

  CanonicalImportRecord record;
  const double first_lat = lats.front();
  const double first_lon = lons.front();
  // Read before the vector is emptied. Without sorting, these are the first and last rows of the
  // file, which need not be the earliest and latest times.
  const std::int64_t first_ts = times.front();
  const std::int64_t last_ts = times.back();
  {
    // Times are stored as 8-byte doubles in the machine's byte order; whole milliseconds stay
    // exact up to 2^53.
    Bytes ts(kept * sizeof(double));
    for (std::size_t r = 0; r < kept; ++r) {
      const double t = static_cast<double>(times[r]);
      std::memcpy(ts.data() + r * sizeof(double), &t, sizeof(double));
    }
    // Swapping with an empty vector gives the memory back at once, which clear() would not do.
    std::vector<std::int64_t>().swap(times);
    record.coreColumns.ts = std::move(ts);
  }
  record.coreColumns.lat = encode_f64_column_bytes(lats);
  std::vector<double>().swap(lats);
  record.coreColumns.lon = encode_f64_column_bytes(lons);
  std::vector<double>().swap(lons);
  // Each column's values are handed over and released as soon as they are encoded.
  for (auto& column : columns) {
    add_float32_value_column(column.key, std::move(column.values), record.schemaColumns, record.valueColumns);
  }
  record.rowCount = static_cast<std::uint32_t>(kept);

  json::Object meta;
  meta.insert("fileSource", label);
  meta.insert("headerTitle", "No Title");
  meta.insert("logName", "No Title");
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", std::string(file_name));
  meta.insert("firstTs", first_ts);
  meta.insert("lastTs", last_ts);
  // A first row kept without a position gives null here, because JSON has no NaN.
  meta.insert("firstLat", std::isnan(first_lat) ? json::Value() : json::Value(first_lat));
  meta.insert("firstLon", std::isnan(first_lon) ? json::Value() : json::Value(first_lon));
  meta.insert("metadataSchemaVersion", 1u);
  if (!request.providerFlagKey.empty()) meta.insert(request.providerFlagKey, true);
  meta.insert("csvProviderId", request.csvProviderId);
  meta.insert("csvFormatId", request.csvFormatId);
  if (request.extraMetadata.is_object()) {
    for (auto& member : request.extraMetadata.as_object()) {
      // Null members are left out unless the request asks to keep them.
      if (request.keepNullMetadata || !member.value.is_null()) meta.insert(member.key, std::move(member.value));
    }
  }
  json::Value meta_value(std::move(meta));
  // Applied last, so the patch is merged over both the standard fields and the dialect's own
  // metadata.
  if (request.metadataPatch) meta_value = merge_json_object(std::move(meta_value), std::move(*request.metadataPatch));

  json::Object diagnostics;
  // Each non-blank row ends in exactly one outcome, so this equals parsed, invalid, out-of-bounds
  // and duplicate rows added together, as long as no counter has reached its maximum.
  diagnostics.insert("sourceDataRows", source_rows);
  diagnostics.insert("parsedRows", record.rowCount);
  diagnostics.insert("skippedInvalidCoreRows", invalid_core);
  diagnostics.insert("skippedOutOfBoundsRows", out_of_bounds);
  diagnostics.insert("headerLineIndex", request.headerLineIndex);
  diagnostics.insert("valueColumns", static_cast<std::uint64_t>(record.valueColumns.size()));
  diagnostics.insert("timestampFormat", reader.lockedFormat() ? json::Value(csv_timestamp_format_name(*reader.lockedFormat()))
                                                              : json::Value());
  diagnostics.insert("timestampParsed", reader.parsed);
  diagnostics.insert("timestampRejected", reader.rejected);
  diagnostics.insert("timestampFallbacks", reader.fallbacks);
  diagnostics.insert("timestampRegressions", reader.regressions);
  diagnostics.insert("timestampComparisons", reader.comparisons);
  diagnostics.insert("droppedConsecutiveDuplicateLocations", duplicates);
  diagnostics.insert("chronologicallyReorderedRows", reordered);

  record.meta = std::move(meta_value);
  record.diagnostics = join_json_objects(json::Value(std::move(diagnostics)), std::move(request.extraDiagnostics));
  return record;
}

}  // namespace bw::core

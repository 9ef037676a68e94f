// Velocitek CSV: the eleven-column device log, whose rows carry whole Unix seconds and the device's
// uptime, read row by row with its own checks; any other header is the simple form of the
// declarative providers.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/numeric/great_circle.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/imports/csv/dialect_cells.h"
#include "brightwake/core/imports/csv/tf35_start_events.h"
#include "brightwake/core/metadata/display_identity.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/xml_scan.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr std::string_view kVelocitekLabel = "Velocitek CSV";
// The order must match enum Column, because the index table is filled in this order and read
// through the enum. The order of columns in the file itself is free.
constexpr std::string_view kDeviceColumns[] = {"iso_time",    "millis_since_boot", "timestamp_unix", "latitude",
                                               "longitude",   "sog_knots",         "cog_degrees",    "magnetic_heading",
                                               "heel",        "pitch",             "fix_type"};
// A state's code is its position here plus one. The counters in the device parser have four slots
// to match, so a new name needs a new slot there.
constexpr std::string_view kVelocitekFixStateNames[] = {"AUTONOMOUS", "DIFFERENTIAL", "RTK_FLOAT", "RTK"};
// The last millisecond a row may add to its Unix second.
constexpr std::int64_t kMaxSubSecondMs = 999;
// An ISO time this far from the rebuilt time counts as a mismatch.
constexpr std::int64_t kIsoMismatchMs = 2;
// Continuity: gaps above this, position jumps above this distance within this time.
constexpr std::int64_t kGapThresholdMs = 1000;
constexpr double kJumpThresholdM = 500.0;
constexpr std::int64_t kJumpWindowMs = 10000;
// Limits each list of events; the counters and maxima go on past it.
constexpr std::size_t kMaxContinuityEvents = 100;

enum Column : std::size_t { iso_time, millis, unix_s, lat, lon, sog, cog, heading, heel, pitch, fix };

// One kept row. An unknown fix leaves fixState empty, and sourceIndex is the position among kept
// rows in file order, not a line number.
struct DeviceRow {
  std::optional<float> fixState;
  std::uint64_t sourceIndex = 0;
  std::int64_t timeMs = 0;
  double latitude = 0, longitude = 0;
  float sog = 0, cog = 0, heading = 0, heel = 0, pitch = 0;
  std::uint32_t uptimeMs = 0;
};

// Case and surrounding blanks don't matter: " rtk_float " gives 3. An unknown name gives no code.
std::optional<std::uint32_t> fix_state_code(std::string_view cell) {
  const std::string upper = ascii_upper(bw::trim(cell));
  for (std::size_t i = 0; i < std::size(kVelocitekFixStateNames); ++i) {
    if (upper == kVelocitekFixStateNames[i]) return static_cast<std::uint32_t>(i + 1);
  }
  return std::nullopt;
}

// Accepts the columns in any order. The size check and the set comparison together refuse
// duplicates: eleven cells with one name repeated make at most ten distinct names.
bool is_device_header(std::span<const std::string> cleaned) {
  if (cleaned.size() != std::size(kDeviceColumns)) return false;
  const std::set<std::string_view> names(cleaned.begin(), cleaned.end());
  return names == std::set<std::string_view>(std::begin(kDeviceColumns), std::end(kDeviceColumns));
}

// Reads and checks the rows in file order, sorts them by rebuilt time, then encodes the columns
// and gathers the diagnostics. Regressions have to be counted in the first step, since the sort
// removes them.
Result<CanonicalImportRecord> parse_velocitek_device_csv(const CsvText& csv, std::size_t header_line,
                                                         std::span<const std::string> cleaned,
                                                         std::string_view file_name, CsvPatch patch) {
  std::size_t at[std::size(kDeviceColumns)];
  for (std::size_t c = 0; c < std::size(kDeviceColumns); ++c) {
    auto found = find_velocitek_column(cleaned, kDeviceColumns[c]);
    if (!found.ok()) return std::move(found).failure();
    at[c] = *found;
  }
  std::uint32_t source_rows = 0, invalid = 0, out_of_bounds = 0, uptime_regressions = 0, time_regressions = 0,
                iso_mismatches = 0, unknown_fix = 0;
  std::uint32_t fix_counts[4] = {0, 0, 0, 0};
  std::vector<DeviceRow> rows;
  std::vector<std::string> cells;
  std::int64_t anchor_second = 0;
  std::uint32_t anchor_uptime = 0;
  for (std::size_t l = header_line + 1; l < csv.lines.size(); ++l) {
    if (bw::trim(csv.lines[l]).empty()) continue;
    // Counted before any check, so below saturation this equals the kept rows plus the invalid and
    // the out-of-range ones.
    saturating_bump(source_rows);
    split_delimited_line_into(csv.lines[l], U',', cells);
    // These helpers treat a cell beyond the end of a short row as empty or missing, so such a row
    // is judged by which columns it lacks.
    auto cell = [&](Column c) { return at[c] < cells.size() ? std::string_view(cells[at[c]]) : std::string_view(); };
    auto whole = [&](Column c) { return at[c] < cells.size() ? parse_whole_u32_cell(cells[at[c]]) : std::nullopt; };
    auto number = [&](Column c) { return at[c] < cells.size() ? parse_finite_number_cell(cells[at[c]]) : std::nullopt; };
    const auto unix_seconds = whole(unix_s);
    const auto uptime = whole(millis);
    const auto latitude = number(lat);
    const auto longitude = number(lon);
    // Time, uptime and position are required; the other columns may be unreadable without losing
    // the row.
    if (!unix_seconds || !uptime || !latitude || !longitude) {
      saturating_bump(invalid);
      continue;
    }
    if (std::fabs(*longitude) > 180.0 || std::fabs(*latitude) > 90.0 || (*latitude == 0.0 && *longitude == 0.0)) {
      saturating_bump(out_of_bounds);
      continue;
    }
    DeviceRow row;
    // The comparison is with the last kept row, so skipped rows don't affect it.
    if (!rows.empty() && *uptime < rows.back().uptimeMs) saturating_bump(uptime_regressions);
    // The anchor is the uptime at which the current Unix second was first seen. It moves when the
    // second changes, or when the uptime falls below it, as after a restart; otherwise the later
    // rows of that second would be measured from an uptime that no longer applies.
    if (rows.empty() || *unix_seconds != anchor_second || *uptime < anchor_uptime) {
      anchor_second = *unix_seconds;
      anchor_uptime = *uptime;
    }
    // Widened to a signed type before subtracting, so the difference isn't taken in 32-bit
    // unsigned arithmetic.
    const std::int64_t since_anchor = static_cast<std::int64_t>(*uptime) - anchor_uptime;
    // For second 100 with uptimes 5000, 5100 and 6200 the times are 100000, 100100 and 100999: the
    // last difference, 1200, is held to 999 so the row stays within its second. A following row
    // with second 101 starts again at 101000.
    row.timeMs = static_cast<std::int64_t>(*unix_seconds) * 1000 + std::clamp<std::int64_t>(since_anchor, 0, kMaxSubSecondMs);
    // A restart inside one second can cause this: the new anchor puts the row back at the full
    // second, before its predecessor.
    if (!rows.empty() && row.timeMs < rows.back().timeMs) saturating_bump(time_regressions);
    // The ISO time serves as a check and doesn't alter the rebuilt time. A cell that doesn't parse
    // is not counted, and a difference of 1 ms is tolerated.
    if (auto iso = parse_timestamp_cell_any_format(cell(iso_time))) {
      if (std::llabs(saturating_sub_i64(*iso, row.timeMs)) >= kIsoMismatchMs) saturating_bump(iso_mismatches);
    }
    // Codes start at 1, hence the subtraction for the counter. An unknown fix is counted but the
    // row is kept.
    if (auto code = at[fix] < cells.size() ? fix_state_code(cells[at[fix]]) : std::nullopt) {
      saturating_bump(fix_counts[*code - 1]);
      row.fixState = static_cast<float>(*code);
    } else {
      saturating_bump(unknown_fix);
    }
    row.sog = read_float32_cell_or_nan(cells, at[sog]);
    row.cog = read_float32_cell_or_nan(cells, at[cog]);
    row.heading = read_float32_cell_or_nan(cells, at[heading]);
    row.heel = read_float32_cell_or_nan(cells, at[heel]);
    row.pitch = read_float32_cell_or_nan(cells, at[pitch]);
    row.sourceIndex = rows.size();
    row.uptimeMs = *uptime;
    row.latitude = *latitude;
    row.longitude = *longitude;
    rows.push_back(row);
  }
  // Everything below relies on at least one row, including the calls to front() and back() for the
  // metadata.
  if (rows.empty()) {
    return fail(std::string(kVelocitekLabel) + " has no valid rows: invalid time/lat/lon rows=" + std::to_string(invalid) +
                ", out-of-range lat/lon rows=" + std::to_string(out_of_bounds) + ".");
  }
  // Stable, so rows with equal times keep their file order and a tie alone isn't counted as a
  // reordering.
  std::stable_sort(rows.begin(), rows.end(), [](const DeviceRow& a, const DeviceRow& b) { return a.timeMs < b.timeMs; });
  std::uint32_t reordered = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Counts each row whose place changed, not each late row: times 10, 30, 20 give source indexes
    // 0, 2, 1 and a count of 2.
    if (rows[i].sourceIndex != i) saturating_bump(reordered);
  }

  CanonicalImportRecord record;
  const std::size_t n = rows.size();
  std::vector<double> times(n), lats(n), lons(n);
  std::vector<std::optional<float>> fix_states(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The conversion is exact: 32-bit seconds times 1000 stay far below 2^53.
    times[i] = static_cast<double>(rows[i].timeMs);
    lats[i] = rows[i].latitude;
    lons[i] = rows[i].longitude;
    fix_states[i] = rows[i].fixState;
  }
  record.coreColumns.ts = encode_f64_column_bytes(times);
  record.coreColumns.lat = encode_f64_column_bytes(lats);
  record.coreColumns.lon = encode_f64_column_bytes(lons);
  // Takes one value per sorted row, so each column lines up with the core columns by index.
  auto add = [&](std::string key, auto field) {
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = field(rows[i]);
    add_float32_value_column(std::move(key), std::move(values), record.schemaColumns, record.valueColumns);
  };
  add("sog", [](const DeviceRow& r) { return r.sog; });
  add("cog", [](const DeviceRow& r) { return r.cog; });
  add("heading", [](const DeviceRow& r) { return r.heading; });
  add("heel", [](const DeviceRow& r) { return r.heel; });
  add("pitch", [](const DeviceRow& r) { return r.pitch; });
  add("vtk_uptime_ms", [](const DeviceRow& r) { return static_cast<float>(r.uptimeMs); });
  // The fix state below is stored as a change series, so this count leaves it out.
  const std::uint64_t value_columns = record.valueColumns.size();
  std::vector<ChangeSeries> series;
  build_change_series("vtk_fix_state", fix_states, times, series);
  std::uint64_t fix_runs = 0;
  // The schema entry, the storage mode and the encoded series are added together or not at all, so
  // the schema doesn't name a column that has no data.
  if (!series.empty()) {
    fix_runs = series.front().rows.size();
    record.changeSeries.push_back(encode_change_series(series.front()));
    record.schemaColumns.push_back("vtk_fix_state");
    record.storageModeByKey["vtk_fix_state"] = "change";
  }
  record.rowCount = static_cast<std::uint32_t>(n);

  // Built from the sorted rows, so the time differences checked next can't be negative.
  std::vector<VelocitekContinuityRow> continuity(n);
  for (std::size_t i = 0; i < n; ++i) continuity[i] = {rows[i].timeMs, rows[i].latitude, rows[i].longitude};
  VelocitekDiagnostics diagnostics;
  check_velocitek_continuity(continuity, diagnostics);
  diagnostics.sourceDataRows = source_rows;
  diagnostics.parsedRows = n;
  diagnostics.skippedInvalidCoreRows = invalid;
  diagnostics.skippedOutOfBoundsRows = out_of_bounds;
  diagnostics.headerLineIndex = header_line;
  diagnostics.valueColumns = value_columns;
  diagnostics.uptimeRegressions = uptime_regressions;
  // A boot reset is inferred from the uptime going backwards, so both fields report the same
  // counter.
  diagnostics.bootResets = uptime_regressions;
  diagnostics.sourceTimestampRegressions = time_regressions;
  diagnostics.chronologicallyReorderedRows = reordered;
  diagnostics.isoTimestampMismatchRows = iso_mismatches;
  diagnostics.malformedRows = invalid;
  // Writes the keys "1" to "4" even where the count is zero.
  for (std::size_t code = 1; code <= std::size(fix_counts); ++code) {
    diagnostics.fixStateCounts[std::to_string(code)] = fix_counts[code - 1];
  }
  diagnostics.fixStateRuns = fix_runs;
  diagnostics.unknownFixStateRows = unknown_fix;
  json::Value diagnostics_value = json::contract_to_value(diagnostics);

  // The heading was read from the magnetic_heading column, so it is marked magnetic, while the
  // course is marked true.
  const BearingSourceValue bearings[] = {{"cog", "true", std::nullopt}, {"heading", "magnetic", std::nullopt}};
  json::Object meta;
  meta.insert("fileSource", std::string(kVelocitekLabel));
  meta.insert("headerTitle", default_log_title());
  meta.insert("logName", default_log_title());
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", std::string(file_name));
  // The rows are sorted by now, so these are the earliest and latest times, not the first and last
  // lines of the file.
  meta.insert("firstTs", rows.front().timeMs);
  meta.insert("lastTs", rows.back().timeMs);
  meta.insert("firstLat", rows.front().latitude);
  meta.insert("firstLon", rows.front().longitude);
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isVelocitekCsv", true);
  meta.insert("sourceFormat", "velocitek_csv");
  meta.insert("csvFormatId", "velocitek_csv");
  meta.insert("importProviderId", "velocitek-csv");
  meta.insert("csvProviderId", "velocitek-csv");
  meta.insert("bearingSourceMetadata", build_bearing_source_metadata_value(bearings));
  meta.insert("velocitekCsvMeta", json::contract_to_value(VelocitekCsvMeta{}));
  // Copied here because the same value is moved into record.diagnostics afterwards; the two steps
  // can't be swapped.
  meta.insert("parseDiagnostics", diagnostics_value);
  // An absent patch is passed as a default JSON value, so the merge runs in either case.
  record.meta = merge_json_object(json::Value(std::move(meta)), patch ? std::move(*patch) : json::Value());
  record.diagnostics = std::move(diagnostics_value);
  return record;
}

}  // namespace

// Compares each row with the one before it and adds to the counters already in out. Rows should be
// in time order; an empty or single-row input leaves out unchanged.
void check_velocitek_continuity(std::span<const VelocitekContinuityRow> rows, VelocitekDiagnostics& out) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const VelocitekContinuityRow& a = rows[i - 1];
    const VelocitekContinuityRow& b = rows[i];
    const std::int64_t gap = saturating_sub_i64(b.timeMs, a.timeMs);
    // Strictly greater, so rows exactly 1000 ms apart are not a gap.
    if (gap > kGapThresholdMs) {
      saturating_bump(out.gapsOverOneSecond);
      out.largestGapMs = std::max(out.largestGapMs, gap);
      if (out.gapEvents.size() < kMaxContinuityEvents) out.gapEvents.push_back({a.timeMs, b.timeMs, gap});
    }
    // Equal times are left out because the speed below divides by the gap. Beyond 10000 ms a large
    // distance may be ordinary travel, so it isn't judged as a jump.
    if (!(a.timeMs < b.timeMs && gap <= kJumpWindowMs)) continue;
    const auto distance = haversine_distance_m(a.latitude, a.longitude, b.latitude, b.longitude);
    if (!distance) continue;
    // 600 m in 2000 ms is 300 m/s, about 583 knots; at more than 500 m it is also recorded as a
    // jump below.
    const double speed = *distance / (static_cast<double>(gap) / 1000.0) * kKnotsPerMetrePerSecond;
    // Taken for every pair that gets this far, including those below the jump distance.
    if (speed > out.maxImpliedSpeedKnots) out.maxImpliedSpeedKnots = speed;
    if (*distance > kJumpThresholdM) {
      saturating_bump(out.largePositionDiscontinuities);
      out.largestPositionDiscontinuityMeters = std::max(out.largestPositionDiscontinuityMeters, *distance);
      if (out.largePositionDiscontinuityEvents.size() < kMaxContinuityEvents) {
        out.largePositionDiscontinuityEvents.push_back({a.timeMs, b.timeMs, gap, *distance, speed});
      }
    }
  }
}

Result<CanonicalImportRecord> parse_velocitek_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  const CsvText csv = decode_device_csv_text(bytes);
  auto header = find_csv_header_line(csv.lines);
  if (!header) return fail(std::string(kVelocitekLabel) + " header row not found.");
  const std::vector<std::string> cleaned = clean_csv_headers(split_csv_line(csv.lines[*header]));
  // The exact set of device columns selects the row-by-row parser; one extra or missing column
  // sends the file to the declarative provider.
  if (is_device_header(cleaned)) return parse_velocitek_device_csv(csv, *header, cleaned, file_name, std::move(patch));
  // Passes the raw bytes, not the decoded lines, so the provider does its own reading. The patch
  // is still intact, as the move above belongs to a branch that returns.
  return parse_declarative_csv("velocitek-csv", bytes, file_name, std::move(patch));
}

}  // namespace bw::core

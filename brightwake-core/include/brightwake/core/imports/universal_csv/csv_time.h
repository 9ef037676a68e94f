// Time fields of universal CSV mappings: the twenty time formats to Unix milliseconds, and the rule
// that fills a missing recording anchor from the file's modification time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/json/value.h"

namespace bw::core {

enum class CsvTimeFormat : std::uint8_t {
  unknown, unix_s, unix_ms, unix_us, unix_ns, iso, day_first, month_first, compact, excel_1900, excel_1904, fit_s,
  julian, mjd, custom, elapsed_s, elapsed_ms, hhmmss, time_only, components, gps_week_seconds,
};

// A time field mapping read once, for many rows: its cells, format and parameters.
struct CsvTimeField {
  CsvFieldCells cells;
  CsvTimeFormat format = CsvTimeFormat::unknown;
  std::optional<std::int64_t> anchorMs;
  std::optional<double> unitMillis;
  std::optional<double> epochMs;
  std::optional<double> gpsUtcOffsetSeconds;

  explicit CsvTimeField(const json::Value& field_mapping);
  std::optional<std::int64_t> read(CsvCells row, std::optional<std::int64_t> anchor_ms, std::string& scratch) const;
};

// Unix milliseconds of the field in one row; none when the text does not read or is no plausible
// time. `anchor_ms` (the file's modification time) stands in for a field without "anchorMs".
// Leap seconds by which GPS time is ahead of UTC at a GPS instant, given as GPS milliseconds
// counted from the Unix epoch (week x 604800 + seconds, times 1000, plus the GPS epoch).
double gps_utc_leap_seconds(double gps_ms);

std::optional<std::int64_t> parse_csv_time_field(const json::Value& field_mapping, CsvCells row,
                                                 std::optional<std::int64_t> anchor_ms);
// The mapping's "timestamp" field in one row.
std::optional<std::int64_t> parse_row_timestamp(const json::Value& mapping, CsvCells row,
                                                std::optional<std::int64_t> anchor_ms);
// Sets "timestamp"."anchorMs" of time-of-day and elapsed formats from the source time when missing.
void fill_csv_time_anchor(json::Value& mapping, std::optional<std::int64_t> source_modified_ms);

}  // namespace bw::core

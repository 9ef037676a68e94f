// SailLogger Android raw CSV: rows that carry a GPS fix, a motion sample (heel, pitch) or both, each
// at its own time, aligned onto positions by motion alignment.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/csv/csv_finalize.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Smoothing and interpolation limits of this reader's motion alignment.
inline constexpr std::int64_t kSailLoggerAndroidSmoothingWindowMs = 1000;
inline constexpr std::int64_t kSailLoggerAndroidMaxInterpolationGapMs = 5000;

// The "#Key: value" lines before the header; the first line of each key counts.
struct SailLoggerAndroidPreamble {
  std::optional<std::string> source;
  std::optional<std::string> interval;
  std::optional<std::string> device;
  std::optional<std::string> android;
  std::optional<std::string> team;
  std::optional<std::string> boatNo;
  std::optional<std::string> sailingClass;

  static const json::RecordSpec& json_record();
};

Result<CanonicalImportRecord> parse_saillogger_android_csv(std::span<const std::uint8_t> bytes,
                                                           std::string_view file_name,
                                                           std::optional<json::Value> metadata_patch);
// Index of the first normalised header cell equal to `name`.
Result<std::size_t> find_saillogger_android_column(std::span<const std::string> normalized_header,
                                                   std::string_view name);
// Candidates in id order, none locked, counters at 0.
CsvTimestampReader start_saillogger_android_timestamp_reader();

}  // namespace bw::core

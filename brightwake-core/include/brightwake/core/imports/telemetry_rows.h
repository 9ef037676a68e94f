// The telemetry row road to a parsed log: readers that collect one sample at a time (time, position,
// named values) hand their rows here to be checked, ordered and turned into value columns.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct TelemetryRow {
  std::map<std::string, float, std::less<>> values;  // keys expected to be cleaned names
  double timestamp = 0.0;                             // in the unit the log's time column uses
  double latitude = 0.0;
  double longitude = 0.0;
};

// Drops rows whose time or position is not finite or out of bounds and, unless `keep_as_given`, rows at
// exactly (0, 0); the others keep their order.
void retain_valid_telemetry_rows(std::vector<TelemetryRow>& rows, bool keep_as_given);

// A log already in columns: one time, position and value per row, in time order; a value column holds
// NaN where a row has no value. Only columns whose key is a cleaned, non-track name are kept.
struct TelemetryColumns {
  std::vector<double> times;
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  std::vector<std::pair<std::string, std::vector<float>>> values;
};

Result<CanonicalImportRecord> build_log_from_telemetry_columns(std::string_view provider_id, std::string_view file_name,
                                                               std::string_view format_label, TelemetryColumns columns,
                                                               json::Value reader_metadata,
                                                               json::Value reader_diagnostics,
                                                               std::optional<json::Value> metadata_patch);

// `keep_as_given` keeps rows at (0, 0) and the caller's row order.
Result<CanonicalImportRecord> build_log_from_telemetry_rows(std::string_view provider_id, std::string_view file_name,
                                                            std::string_view format_label,
                                                            std::vector<TelemetryRow> rows, json::Value reader_metadata,
                                                            json::Value reader_diagnostics,
                                                            std::optional<json::Value> metadata_patch,
                                                            bool keep_as_given);

}  // namespace bw::core

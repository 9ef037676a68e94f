// The telemetry row road to a parsed log: readers that collect one sample at a time (time, position,
// named values) hand their rows here to be checked, ordered and turned into value columns.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// `keep_as_given` keeps rows at (0, 0) and the caller's row order.
Result<CanonicalImportRecord> build_log_from_telemetry_rows(std::string_view provider_id, std::string_view file_name,
                                                            std::string_view format_label,
                                                            std::vector<TelemetryRow> rows, json::Value reader_metadata,
                                                            json::Value reader_diagnostics,
                                                            std::optional<json::Value> metadata_patch,
                                                            bool keep_as_given);

}  // namespace bw::core

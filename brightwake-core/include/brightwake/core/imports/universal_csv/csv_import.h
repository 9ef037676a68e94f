// Import of an arbitrary sailing CSV table under a column mapping made for exactly this file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kUniversalCsvProviderId = "universal-csv";

// True when a boat or track identity column among `header` holds two or more distinct texts in the
// rows from `first_data_row` on (blank cells and repeated header cells do not count).
bool csv_has_several_tracks(std::span<const std::string> header, const CsvRowIndex& rows, std::size_t first_data_row);

// One log from the table under `mapping`; the first row that cannot be read ends the import with its message.
Result<CanonicalImportRecord> import_universal_csv_with_mapping(std::span<const std::uint8_t> bytes,
                                                                std::string_view file_name,
                                                                std::optional<std::int64_t> source_modified_ms,
                                                                json::Value mapping,
                                                                std::optional<json::Value> metadata_patch);
// The same for a caller that has already detected `table` from `bytes` and hashed them into `source_fingerprint`.
Result<CanonicalImportRecord> import_universal_csv_table_with_mapping(std::span<const std::uint8_t> bytes,
                                                                      CsvTableLayout table,
                                                                      std::string_view source_fingerprint,
                                                                      std::string_view file_name,
                                                                      std::optional<std::int64_t> source_modified_ms,
                                                                      json::Value mapping,
                                                                      std::optional<json::Value> metadata_patch);

}  // namespace bw::core

// Fingerprints that tie a universal CSV mapping to one file and one table layout, the check that binds
// a mapping to a file, and the blank mapping and preview point of the table analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// SHA-256 of the bytes as received, 64 lowercase hex digits.
std::string csv_source_fingerprint(std::span<const std::uint8_t> bytes);
// The layout key "<delimiter>:<startRow>:<hasHeader>:[cells]" as text, and its SHA-256 in hex.
std::string csv_layout_key(char delimiter, std::size_t start_row, bool has_header,
                           const std::vector<std::vector<std::string>>& rows);
std::string csv_layout_fingerprint(char delimiter, std::size_t start_row, bool has_header,
                                   const std::vector<std::vector<std::string>>& rows);
// The layout fingerprint of a detected table.
std::string csv_layout_fingerprint(const CsvTableLayout& table);
json::Value blank_csv_mapping(std::string_view source_fingerprint, std::string_view layout_fingerprint, char delimiter,
                              bool has_header, std::size_t start_row, std::size_t data_start_row);
// {"timestampMs", "latitude", "longitude"} of one row, or nothing when one of them does not read.
std::optional<json::Value> csv_preview_point(const json::Value& mapping, CsvCells row,
                                             std::optional<std::int64_t> modified_ms);
// The mapping with the file's source fingerprint when it belongs to this file's table layout.
Result<json::Value> bind_csv_mapping_to_source(std::span<const std::uint8_t> bytes, json::Value mapping);
// The same check against a table already detected from bytes whose source fingerprint is `source`.
Result<json::Value> bind_csv_mapping_to_table(const CsvTableLayout& table, std::string_view source, json::Value mapping);

}  // namespace bw::core

// What the program understood of an arbitrary CSV table: the analysis that proposes a mapping, the
// inspection document built from it, and the preview of a mapping against the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The inspection document, or the plain message of a file that is no single sailing track.
Result<json::Value> analyze_universal_csv(std::span<const std::uint8_t> bytes,
                                          std::optional<std::int64_t> source_modified_ms);
// Never fails: a refused file gives the state "unsupported" with the refusal as its reason.
json::Value inspect_universal_csv(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> source_modified_ms);
// The inspection rewritten around `mapping` when the whole file imports under it.
json::Value preview_universal_csv_mapping(std::span<const std::uint8_t> bytes,
                                          std::optional<std::int64_t> source_modified_ms, json::Value mapping);

// The "universal-csv" provider: under the given mapping, else under the proposed one when the
// inspection is ready.
Result<CanonicalImportRecord> import_universal_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                   std::optional<std::int64_t> source_modified_ms,
                                                   std::optional<json::Value> mapping,
                                                   std::optional<json::Value> metadata_patch);

}  // namespace bw::core

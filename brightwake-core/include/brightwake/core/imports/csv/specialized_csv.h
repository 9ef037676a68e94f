// The specialised CSV dialects: each reader rewrites its file as canonical CSV text (one header of
// canonical keys, then the rows it keeps), which the canonical CSV reader keys and finalises.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Routes the ten specialised ids; the SailLogger Android raw form goes to its own reader.
Result<CanonicalImportRecord> parse_specialized_csv(std::string_view provider_id, std::span<const std::uint8_t> bytes,
                                                    std::string_view file_name,
                                                    std::optional<std::int64_t> source_modified_at_ms,
                                                    std::optional<json::Value> metadata_patch);

// Each reader takes non-empty bytes.
Result<CanonicalCsvSource> parse_faro_csv(std::span<const std::uint8_t> bytes);
Result<CanonicalCsvSource> parse_e1_sim_csv(std::span<const std::uint8_t> bytes,
                                            std::optional<std::int64_t> source_modified_at_ms);
Result<CanonicalCsvSource> parse_ac40_sim_csv(std::span<const std::uint8_t> bytes,
                                              std::optional<std::int64_t> source_modified_at_ms);
Result<CanonicalCsvSource> parse_deckman_csv(std::span<const std::uint8_t> bytes);
Result<CanonicalCsvSource> parse_cyclops_csv(std::span<const std::uint8_t> bytes);
Result<CanonicalCsvSource> parse_sailracer_csv(std::span<const std::uint8_t> bytes);
Result<CanonicalCsvSource> parse_autowind_system_csv(std::span<const std::uint8_t> bytes);
Result<CanonicalCsvSource> parse_e1_csv(std::span<const std::uint8_t> bytes, E1Dialect dialect);

// The source file's modification time as the anchor of relative times; refused when absent, 0 or
// outside the years 1900 to 2100.
Result<std::int64_t> resolve_relative_time_anchor(std::string_view label, std::optional<std::int64_t> modified_at_ms);
// Comma, semicolon or tab, whichever splits the header into the most cells; the later wins a tie.
char32_t choose_csv_delimiter(std::string_view header_line);

// The decoded text and its usual header line, for the readers that search it alike.
struct SpecializedCsvText {
  CsvText csv;
  std::size_t headerLine = 0;
};
Result<SpecializedCsvText> find_specialized_header(std::span<const std::uint8_t> bytes, std::string_view label);
// Seconds (trimmed, quotes stripped) times 1000, rounded half away from zero; nothing when the cell is
// empty, not finite or beyond the signed 64-bit range.
std::optional<std::int64_t> relative_seconds_to_ms(std::string_view cell);
// Pads with empty cells or cuts to `width`.
void fit_row_width(std::vector<std::string>& cells, std::size_t width);

}  // namespace bw::core

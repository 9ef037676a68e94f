// Time fields of universal CSV mappings: the twenty time formats to Unix milliseconds, and the rule
// that fills a missing recording anchor from the file's modification time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "brightwake/json/value.h"

namespace bw::core {

// Unix milliseconds of the field in one row; none when the text does not read or is no plausible
// time. `anchor_ms` (the file's modification time) stands in for a field without "anchorMs".
std::optional<std::int64_t> parse_csv_time_field(const json::Value& field_mapping, std::span<const std::string> row,
                                                 std::optional<std::int64_t> anchor_ms);
// The mapping's "timestamp" field in one row.
std::optional<std::int64_t> parse_row_timestamp(const json::Value& mapping, std::span<const std::string> row,
                                                std::optional<std::int64_t> anchor_ms);
// Sets "timestamp"."anchorMs" of time-of-day and elapsed formats from the source time when missing.
void fill_csv_time_anchor(json::Value& mapping, std::optional<std::int64_t> source_modified_ms);

}  // namespace bw::core

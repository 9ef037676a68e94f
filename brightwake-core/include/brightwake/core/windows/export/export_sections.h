// Section converters of the export document: a window payload, written as a JSON value, becomes
// tables. A key that is missing or of another kind counts as absent, so a converter never fails; it
// gives "-" cells or no rows instead.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/export/export_document_records.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The elements of a list value; nothing for any other value.
std::span<const json::Value> export_items(const json::Value* value);
// The member's text as `json_value_text` gives it ("" when missing).
std::string export_member_text(const json::Value& object, std::string_view key);
// "#" followed by three or six hexadecimal digits.
bool is_export_color(std::string_view text);
// A JSON number taken as f64, only when finite.
std::optional<double> export_finite_number(const json::Value* value);
// The "teamName" text when it holds anything but white space, else "Unnamed".
std::string export_boat_label(const json::Value& row);
// Exactly `decimals` digits after the point, rounded from the exact value, ties to even.
std::string fixed_decimal_text(double value, int decimals);
ExportColumn export_column(std::string key, std::string label, std::string units = {});

// The executor converts the sections in parts.
std::vector<ExportSection> export_race_sections(const json::Value& payload, const json::Value& options,
                                                Executor& executor = sequential_executor());
ExportSection export_start_section(const json::Value& payload, const json::Value& options, std::string_view speed_unit);
ExportSection export_segments_section(const json::Value& payload, const json::Value& options);
ExportSection export_xy_section(const json::Value& payload, const json::Value& options);

}  // namespace bw::core

// The "Values" table of the export document: one row of eleven text cells per row object of the
// values window payload.
#pragma once

#include <string>
#include <vector>

#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// One row of an export document table.
struct ExportTableRow {
  std::string kind = "data";
  std::vector<std::string> cells;

  static const json::RecordSpec& json_record();
  bool operator==(const ExportTableRow&) const = default;
};

// Cells: logs, key, display, units, storage, source, points, stored, memory, point mode, status.
ExportTableRow value_registry_export_row(const json::Value& row);

// "512 B", "1.5 KB", "2.0 MB", up to "GB"; "0 B" for anything but a finite number.
std::string memory_size_text(const json::Value* bytes);

}  // namespace bw::core

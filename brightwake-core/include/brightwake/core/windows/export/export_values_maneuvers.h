// The values and maneuvers sections of the export document: the values table filtered and sorted as
// the page shows it, and the maneuvers list or summary with row numbers, Yes/No cells and times.
#pragma once

#include <string>
#include <vector>

#include "brightwake/core/windows/export/export_document_records.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/json/value.h"

namespace bw::core {

// The eleven texts of one value-registry row typed as cells; the counts (columns 0, 6 and 7) carry
// their number when the text reads as a finite one.
std::vector<ExportCell> build_value_registry_export_cells(const std::vector<std::string>& texts,
                                                          std::size_t first_column = 0);

// One data row per maneuver row of the payload: its number, in the list its Yes/No cells, then one
// cell per column; an event time shows its label from `time_labels` when it has one.
// The executor builds the rows in parts.
std::vector<ExportRow> build_maneuver_export_rows(const json::Value& payload, bool summary,
                                                  const json::Value& time_labels,
                                                  Executor& executor = sequential_executor());

ExportSection export_values_section(const json::Value& payload, const json::Value& options);
ExportSection export_maneuvers_section(const json::Value& payload, bool summary, const json::Value& options,
                                       Executor& executor = sequential_executor());

}  // namespace bw::core

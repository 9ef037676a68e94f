// VTK value columns: float offsets from the log's origins, dense and change columns with their
// catalog entries, and the expansion of a change series to one value per row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/vtk/vtk_log.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kVtkNoCoordinateOriginMessage = "VTK has no valid coordinate origin.";
inline constexpr std::string_view kVtkNoTimeOriginMessage = "VTK has no valid Unix-second time origin.";
// Units of 1e-7 degree per degree.
inline constexpr double kVtkE7PerDegree = 10'000'000.0;

double e7_offset_to_degrees(float offset, std::int32_t origin);
double time_offset_to_seconds(float offset, std::int64_t origin);

// {"storageMode", "source"} and "units" when given, as an object (its keys in byte order).
json::Value vtk_catalog_entry(std::string_view storage_mode, std::string_view source,
                              std::optional<std::string_view> units);
// Added with its catalog entry only when a value is finite.
void add_dense_vtk_column(std::string name, std::vector<float> values, std::string_view source,
                          std::optional<std::string_view> units, std::vector<VtkDenseColumn>& columns,
                          json::Value& catalog);
void add_change_vtk_column(std::string name, std::span<const float> values, std::span<const double> row_times,
                           std::string_view source, std::optional<std::string_view> units,
                           std::vector<ChangeSeries>& series, json::Value& catalog);
// The value holding at each row: the last entry at or before it, NaN before the first.
std::vector<float> densify_change_series(std::span<const ChangeSeries> series, std::string_view name,
                                         std::size_t row_count);
// Whether a decode's change series hold the fix state (exact name).
bool has_vtk_fix_state_column(std::span<const ChangeSeries> series);

}  // namespace bw::core

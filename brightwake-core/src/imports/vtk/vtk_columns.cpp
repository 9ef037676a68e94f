// VTK origin offsets, columns and catalog entries.
#include "brightwake/core/imports/vtk/vtk_columns.h"

#include <algorithm>
#include <cmath>

namespace bw::core {

// The sum is formed in double because a float cannot hold every whole e7 coordinate. An offset of
// 250 on an origin of 515000000 gives 515000250, or 51.500025 degrees.
double e7_offset_to_degrees(float offset, std::int32_t origin) {
  if (!std::isfinite(offset)) return absent_f64();
  return (static_cast<double>(offset) + static_cast<double>(origin)) / kVtkE7PerDegree;
}

double time_offset_to_seconds(float offset, std::int64_t origin) {
  if (!std::isfinite(offset)) return absent_f64();
  return static_cast<double>(offset) + static_cast<double>(origin);
}

json::Value vtk_catalog_entry(std::string_view storage_mode, std::string_view source,
                              std::optional<std::string_view> units) {
  // An object, like every JSON object of a log's metadata: written with its keys in byte order.
  json::Object entry;
  entry.insert("storageMode", std::string(storage_mode));
  entry.insert("source", std::string(source));
  if (units) entry.insert("units", std::string(*units));
  return json::Value(std::move(entry));
}

// A column without a single finite value is dropped from both the columns and the catalog, which
// keeps the two in step. `catalog` must already be an object.
void add_dense_vtk_column(std::string name, std::vector<float> values, std::string_view source,
                          std::optional<std::string_view> units, std::vector<VtkDenseColumn>& columns,
                          json::Value& catalog) {
  bool any_finite = false;
  for (float v : values) {
    if (std::isfinite(v)) {
      any_finite = true;
      break;
    }
  }
  if (!any_finite) return;
  // The name is copied here, before the next line moves it into the column.
  catalog.as_object().insert(name, vtk_catalog_entry("dense", source, units));
  columns.push_back({std::move(name), std::move(values)});
}

void add_change_vtk_column(std::string name, std::span<const float> values, std::span<const double> row_times,
                           std::string_view source, std::optional<std::string_view> units,
                           std::vector<ChangeSeries>& series, json::Value& catalog) {
  std::vector<std::optional<float>> present(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isfinite(values[i])) present[i] = values[i];
  }
  // build_change_series returns nothing that is used here, so growth of the list is the sign that
  // a series was added and needs its catalog entry.
  const std::size_t before = series.size();
  build_change_series(name, present, row_times, series);
  if (series.size() > before) catalog.as_object().insert(std::move(name), vtk_catalog_entry("change", source, units));
}

// Holds each change until the next one. Entries at rows 2 and 5 with values 1 and 4 over 7 rows
// give absent, absent, 1, 1, 1, 4, 4. An unknown name gives a fully absent column.
std::vector<float> densify_change_series(std::span<const ChangeSeries> series, std::string_view name,
                                         std::size_t row_count) {
  std::vector<float> out(row_count, absent_f32());
  const ChangeSeries* found = nullptr;
  for (const ChangeSeries& s : series) {
    if (s.key == name) {
      found = &s;
      break;
    }
  }
  if (!found) return out;
  std::size_t entry = 0;
  std::optional<float> current;
  for (std::size_t row = 0; row < row_count; ++row) {
    // One pass suffices because the entries are taken to be in ascending row order; if several
    // share a row, the last one stands.
    while (entry < found->rows.size() && static_cast<std::size_t>(found->rows[entry]) <= row) {
      current = found->values[entry];
      ++entry;
    }
    if (current) out[row] = *current;
  }
  return out;
}

bool has_vtk_fix_state_column(std::span<const ChangeSeries> series) {
  return std::any_of(series.begin(), series.end(), [](const ChangeSeries& s) { return s.key == "vtk_fix_state"; });
}

}  // namespace bw::core

// Fixed, reproducible orders for lists of other analyses: wind annotation sections, decoded FIT
// fields and merged cross-log values.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/writer.h"

namespace bw::core {

// 0 to 6 for the known section names (exact bytes), 7 for any other; sections sort stably by it.
std::uint32_t leg_section_rank(std::string_view section_name);

// Sort key of one decoded FIT field, compared component by component; texts byte by byte, a
// prefix first; an absent developer data index before any present one.
struct FitFieldSortKey {
  std::uint8_t field_number = 0;
  std::optional<std::uint8_t> developer_data_index;
  std::string_view name;   // refers to the field's name
  std::string_view units;  // refers to the field's units
  std::string value_text;  // compact JSON of the described value

  std::strong_ordering operator<=>(const FitFieldSortKey& other) const;
  bool operator==(const FitFieldSortKey& other) const { return (*this <=> other) == 0; }
};

// The key of a decoded FIT field (members `number`, `name`, `units`, `value`), from the FIT reader's
// `fit_field_developer_data_index` and `describe_fit_field_value`.
template <class Field>
FitFieldSortKey fit_developer_field_sort_key(const Field& field) {
  return {field.number, fit_field_developer_data_index(field), field.name, field.units,
          json::to_compact(describe_fit_field_value(field.value))};
}

// The distinct finite values of all present lists, ascending; of -0.0 and +0.0 the one met first.
std::vector<double> sorted_unique_finite_values(std::span<const std::optional<std::vector<double>>> lists);

}  // namespace bw::core

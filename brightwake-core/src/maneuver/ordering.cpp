// Ordering helpers for other analyses.
#include "brightwake/core/maneuver/ordering.h"

#include <algorithm>
#include <cmath>

namespace bw::core {

// The rank is the section's place in this table, so the order of the entries is the sort order.
// Matching is exact and case sensitive; an unknown name ranks 7, after the listed ones.
std::uint32_t leg_section_rank(std::string_view section_name) {
  static constexpr std::string_view kSections[] = {"legList",         "offsetLegOverlay",  "windwardArrangement",
                                                   "reachStartM1",    "reachStartDebug",   "reachStartFirstLeg",
                                                   "gateDetection"};
  for (std::uint32_t i = 0; i < std::size(kSections); ++i) {
    if (section_name == kSections[i]) return i;
  }
  return static_cast<std::uint32_t>(std::size(kSections));
}

// A later field is consulted only when the earlier ones tie.
std::strong_ordering FitFieldSortKey::operator<=>(const FitFieldSortKey& other) const {
  if (auto c = field_number <=> other.field_number; c != 0) return c;
  if (auto c = developer_data_index <=> other.developer_data_index; c != 0) return c;
  // string_view compares bytes as unsigned, a prefix first.
  if (auto c = name <=> other.name; c != 0) return c;
  if (auto c = units <=> other.units; c != 0) return c;
  return std::string_view(value_text) <=> std::string_view(other.value_text);
}

// Merges the present lists into one ascending list without repeats: {3, NaN, 1}, an absent list
// and {1} give {1, 3}.
std::vector<double> sorted_unique_finite_values(std::span<const std::optional<std::vector<double>>> lists) {
  std::vector<double> out;
  for (const auto& list : lists) {
    if (!list) continue;
    for (double v : *list) {
      if (std::isfinite(v)) out.push_back(v);
    }
  }
  // Only finite values remain, so < is a strict weak order; stable keeps -0.0/+0.0 in collected order.
  std::stable_sort(out.begin(), out.end());
  // unique drops only adjacent equals, so it needs the sort first. -0.0 equals +0.0, so whichever
  // was collected first survives.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace bw::core

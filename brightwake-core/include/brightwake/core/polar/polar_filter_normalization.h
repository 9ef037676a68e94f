// A polar filter entry in its normalised form: trimmed lower-case type and mode, and only the
// finite numbers its type needs.
#pragma once

#include <optional>
#include <string>

#include "brightwake/core/polar/polar_filter_entry.h"

namespace bw::core {

struct NormalizedPolarFilterEntry {
  std::string type;  // "sog", "vmg", "atw" or "circle"
  std::optional<std::string> mode;  // "above", "below", "strict_above" or "strict_below"; none for "circle"
  std::optional<double> threshold_kn;
  std::optional<double> threshold_abs_deg;
  std::optional<double> center_abs_atw_deg;
  std::optional<double> center_sog_kn;
  std::optional<double> radius_kn;

  bool operator==(const NormalizedPolarFilterEntry&) const = default;
};

// None for an unknown or empty type or a missing or non-finite number of the type.
std::optional<NormalizedPolarFilterEntry> normalize_polar_filter_entry(const PolarFilterEntry& entry);

}  // namespace bw::core

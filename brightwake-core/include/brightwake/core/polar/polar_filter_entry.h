// One stored filter of the polar window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `PolarFilterEntry`: every field defaulted. Speeds in knots, angles in absolute degrees.
struct PolarFilterEntry {
  std::string type;
  std::optional<std::string> mode;
  std::optional<double> threshold_kn;
  std::optional<double> threshold_abs_deg;
  std::optional<double> center_abs_atw_deg;
  std::optional<double> center_sog_kn;
  std::optional<double> radius_kn;

  static const json::RecordSpec& json_record();
  bool operator==(const PolarFilterEntry& other) const = default;
};

// The member's position in declaration order, or the member count for any other name.
std::size_t polar_filter_entry_field_from_key(std::string_view key);

// The stored filters that read as entries, in their order; an element that fails is dropped.
std::vector<PolarFilterEntry> readable_polar_filter_entries(const json::Array& stored);

}  // namespace bw::core

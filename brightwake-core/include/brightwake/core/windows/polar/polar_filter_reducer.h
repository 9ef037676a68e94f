// The polar window's filter list and the one reducer that changes it: each action appends a
// threshold or circle filter, clears the list, or inspects a picked point; problems are diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/polar/polar_filter_entry.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// `PolarFilterState`.
struct PolarFilterState {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<PolarFilterEntry> filters;

  bool operator==(const PolarFilterState&) const = default;
  static const json::RecordSpec& json_record();
};

// `PolarFilterAction`.
struct PolarFilterAction {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string action_id;
  std::optional<double> sog_kn;
  std::optional<double> atw_deg;
  std::optional<double> radius_kn;
  std::optional<std::string> speed_unit;

  static const json::RecordSpec& json_record();
};

// The member's position in declaration order, or the member count for any other name.
std::size_t polar_filter_action_field_from_key(std::string_view key);

// `PolarFilterInspection`: the picked point in knots and in the requested unit.
struct PolarFilterInspection {
  double speed_kn = 0;
  double angle_deg = 0;
  double speed = 0;
  double vmg = 0;

  bool operator==(const PolarFilterInspection&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakePolarFilterResult`.
struct PolarFilterResult {
  std::string contract_name = "BrightwakePolarFilterResult";
  std::uint32_t contract_version = 2;
  PolarFilterState state;
  std::string state_key;
  bool changed = false;
  std::vector<SessionDiagnostic> diagnostics;
  std::optional<PolarFilterInspection> inspection;

  static const json::RecordSpec& json_record();
};

// The canonical state: the current contract and the entries that normalise, in order.
PolarFilterState normalize_polar_filter_state(std::span<const PolarFilterEntry> filters);
// "off", or the entries' keys joined by "|".
std::string polar_filter_state_key(std::span<const PolarFilterEntry> filters);
// Never fails: refused contracts and actions are diagnostics inside the result.
PolarFilterResult reduce_polar_filter_state(const PolarFilterState& state, const PolarFilterAction& action);

}  // namespace bw::core

// The value registry snapshot: how every value key is shown and treated, as carried by a session
// snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// `ValueExtensionField`: one further registry column of a definition, as text.
struct ValueExtensionField {
  std::string name;
  std::string value;

  static const json::RecordSpec& json_record();
  bool operator==(const ValueExtensionField& other) const = default;
};

// `ValueDefinition` (21 fields).
struct ValueDefinition {
  std::string key;
  std::string show_name;
  std::string abbreviation;
  std::string units;
  std::string point_mode;
  std::string compare_mode;
  std::uint8_t digits_show = 0;
  double add_gain = 0;
  double change_min_peak = 0;
  double change_min_time_ms = 0;
  bool calc_travel = false;
  bool calc_changes = false;
  bool calc_rate = false;
  bool wind_recalc = false;
  bool is360_degrees = false;
  bool absolute = false;
  bool change_only = false;
  bool windward = false;
  bool legwise = false;
  bool fast_tree_base = false;
  std::vector<ValueExtensionField> extension_fields;

  static const json::RecordSpec& json_record();
  bool operator==(const ValueDefinition& other) const = default;
};

// `ValueRegistrySnapshot` (5 fields).
struct ValueRegistrySnapshot {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string key_normalization;
  ValueDefinition default_definition;
  std::vector<ValueDefinition> rows;

  static const json::RecordSpec& json_record();
  bool operator==(const ValueRegistrySnapshot& other) const = default;
};

}  // namespace bw::core

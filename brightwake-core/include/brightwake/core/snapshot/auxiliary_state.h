// Derived groups and auxiliary state: the state of a log that is not a column.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `DerivedGroup`: a named group of derived value keys.
struct DerivedGroup {
  std::string group;
  std::vector<std::string> keys;

  static const json::RecordSpec& json_record();
  bool operator==(const DerivedGroup& other) const = default;
};

// `PortableAnnotation`: a named JSON value; a JSON null is a value of its own here.
struct PortableAnnotation {
  std::string key;
  json::Value value;

  static const json::RecordSpec& json_record();
  bool operator==(const PortableAnnotation& other) const = default;
};

// `AuxiliaryState`: the log's maneuver data and its annotations.
struct AuxiliaryState {
  // Never a null at its top: null reads as absent.
  std::optional<json::Value> maneuver_data;
  std::vector<PortableAnnotation> annotations;

  static const json::RecordSpec& json_record();
  bool operator==(const AuxiliaryState& other) const = default;
};

}  // namespace bw::core

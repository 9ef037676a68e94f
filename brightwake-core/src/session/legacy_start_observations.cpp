// Reading the members of a legacy start line object.
#include "brightwake/core/session/legacy_start_observations.h"

#include <cmath>

#include "brightwake/foundation/text.h"

namespace bw::core {

// Reads members of a legacy start object without ever failing: what is missing or has the wrong
// type becomes an empty result. A number must also be finite to count as usable.
bool LegacyNumber::usable() const { return value.has_value() && std::isfinite(*value); }

namespace legacy_start_detail {

LegacyNumber number_member(const json::Value* object, std::string_view key) {
  LegacyNumber number;
  double d = 0;
  const json::Value* member = object != nullptr ? object->find(key) : nullptr;
  // The value is set only on a successful conversion, so a real 0 stays distinct from a missing
  // member or a null object.
  if (member != nullptr && member->to_double(d)) number.value = d;
  return number;
}

std::string source_mode_of(const json::Value& legacy) {
  const json::Value* mode = legacy.find("sourceMode");
  return mode != nullptr && mode->is_string() ? std::string(trim(mode->as_string())) : std::string();
}

}  // namespace legacy_start_detail

}  // namespace bw::core

// Bearing source metadata: whether each bearing column of a log is referenced to true or magnetic north.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// `BearingSourceValue`: the reference of one value column ("true", "magnetic" or "unknown").
struct BearingSourceValue {
  std::string key;
  std::string reference;
  std::optional<std::string> declination_key;

  static const json::RecordSpec& json_record();
  bool operator==(const BearingSourceValue& other) const = default;
};

// `BearingSourceMetadata` (a contract: "BrightwakeBearingSourceMetadata", version 1).
struct BearingSourceMetadata {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<BearingSourceValue> values;

  static const json::RecordSpec& json_record();
  bool operator==(const BearingSourceMetadata& other) const = default;
};

}  // namespace bw::core

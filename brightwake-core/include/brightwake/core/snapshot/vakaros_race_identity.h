// The race of a Vakaros race event that a downloaded log belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include "brightwake/json/record.h"

namespace bw::core {

// `VakarosRaceIdentity`: carried unchanged; no native code gives its members a meaning.
struct VakarosRaceIdentity {
  std::string event_id;
  std::string event_date;
  std::string division;
  std::int32_t race_number = 0;
  std::int32_t start_number = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const VakarosRaceIdentity& other) const = default;
};

}  // namespace bw::core

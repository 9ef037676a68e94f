// The selected rows of each log, as the selection result lists them and the session keeps them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brightwake/json/record.h"

namespace bw::core {

// Half-open row range counted from row 0.
struct SelectionInterval {
  std::uint64_t start_index = 0;
  std::uint64_t end_index_exclusive = 0;
  std::uint64_t count = 0;  // end - start

  static const json::RecordSpec& json_record();
  bool operator==(const SelectionInterval&) const = default;
};

struct SelectionLogIntervals {
  std::string log_id;
  std::vector<SelectionInterval> intervals;  // in row order

  static const json::RecordSpec& json_record();
  bool operator==(const SelectionLogIntervals&) const = default;
};

using SelectionIntervalsByLog = std::map<std::uint64_t, std::vector<SelectionInterval>>;

}  // namespace bw::core

// The selected rows of each log, as the selection result lists them.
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

struct SelectionRequest;
struct SelectionFilterSettings;
struct ResolvedSelectionLog;
struct RowRange;

using SelectionIntervalsByLog = std::map<std::uint64_t, std::vector<SelectionInterval>>;

// The filtered rows of each log cut to the request's time range, split at sequence gaps and, with
// the common polar filter on, kept only in the dense region of the polar plane. Logs without a
// selected row have no entry.
SelectionIntervalsByLog assemble_selection_intervals(const SelectionRequest& request,
                                                     const SelectionFilterSettings& settings,
                                                     const std::vector<ResolvedSelectionLog>& logs,
                                                     const std::map<std::uint64_t, std::vector<RowRange>>& filtered);

}  // namespace bw::core

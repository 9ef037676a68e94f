// The assembly of the selected rows of each log from the filtered rows.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "brightwake/core/session/selection/selection_interval.h"

namespace bw::core {

struct SelectionRequest;
struct SelectionFilterSettings;
struct ResolvedSelectionLog;
struct RowRange;

// The filtered rows of each log cut to the request's time range, split at sequence gaps and, with
// the common polar filter on, kept only in the dense region of the polar plane. Logs without a
// selected row have no entry.
SelectionIntervalsByLog assemble_selection_intervals(const SelectionRequest& request,
                                                     const SelectionFilterSettings& settings,
                                                     const std::vector<ResolvedSelectionLog>& logs,
                                                     const std::map<std::uint64_t, std::vector<RowRange>>& filtered);

}  // namespace bw::core

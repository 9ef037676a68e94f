// The committed selection the session keeps: the keys it was made from, the filtered rows and the
// intervals of every log, reused while the request and its inputs stay the same.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/numeric/row_range.h"
#include "brightwake/core/session/selection/selection_interval.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

using RowRangesByLog = std::map<std::uint64_t, RowRanges>;

// One fleet-wide rounding of an overall rounding selection.
struct RoundingCutPosition {
  double y = 0;
  double entry_y = 0;
  double exit_y = 0;
  std::string kind;
  std::string transition_key;
  double min_up = 0;
  double max_up = 0;
  double wx = 0;
  double wy = 0;
  std::string axis_key = "projected";
  static const json::RecordSpec& json_record();
  bool operator==(const RoundingCutPosition&) const = default;
};

struct SelectionCache {
  std::string selection_key;    // "<time range key>|<filter key>|intervals_only"; empty before the first
  std::string base_filter_key;  // the key of the cached filtered rows
  std::vector<RoundingCutPosition> rounding_cut_positions;
  RowRangesByLog row_ranges_by_log;
  SelectionIntervalsByLog intervals_by_log;  // every list non-empty
  bool common_polar = false;
  std::map<std::uint64_t, std::pair<std::string, std::string>> active_leg_keys;  // handle -> (leg, leg kind)
  bool operator==(const SelectionCache&) const = default;
};

}  // namespace bw::core

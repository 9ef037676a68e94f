// The field tables of the selected row ranges.
#include "brightwake/core/session/selection/selection_interval.h"

namespace bw::core {

using json::field;

// Names the JSON keys of selected row ranges, with SelectionLogIntervals placing a list of
// intervals beside the id of their log.
const json::RecordSpec& SelectionInterval::json_record() {
  using I = SelectionInterval;
  // The end is exclusive: start 10 and end 15 cover rows 10 to 14. count is a member of its own
  // and is not worked out here, so writers must keep it in step.
  static const json::RecordSpec record_spec("SelectionInterval", {
                                                                     field("startIndex", &I::start_index),
                                                                     field("endIndexExclusive", &I::end_index_exclusive),
                                                                     field("count", &I::count),
                                                                 });
  return record_spec;
}

// The log is named by logId alone, without a handle.
const json::RecordSpec& SelectionLogIntervals::json_record() {
  using L = SelectionLogIntervals;
  static const json::RecordSpec record_spec("SelectionLogIntervals", {
                                                                         field("logId", &L::log_id),
                                                                         field("intervals", &L::intervals),
                                                                     });
  return record_spec;
}

}  // namespace bw::core

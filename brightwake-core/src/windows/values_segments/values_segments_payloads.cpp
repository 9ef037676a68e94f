// Field tables of the values and segments window payloads. Floats the core writes as null when not
// finite read back as NaN, so a written payload always reads back.
#include "brightwake/core/windows/values_segments/values_segments_payloads.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Storage, derived and residency are texts rather than flags, since a key summed over several logs
// can be "mixed". The stored count is optional: it is empty once a log holds the key without
// having it in memory, whereas points is always a plain total.
const json::RecordSpec& ValuesWindowRow::json_record() {
  using R = ValuesWindowRow;
  // The static local is built on the first call, and the language guarantees that concurrent first
  // calls build it just once. That is why a reference can be returned: the record lives until the
  // program ends.
  static const json::RecordSpec record_spec("ValuesWindowRow", {
                                                                   field("logIds", &R::log_ids),
                                                                   field("logCount", &R::log_count),
                                                                   field("key", &R::key),
                                                                   field("displayName", &R::display_name),
                                                                   field("units", &R::units),
                                                                   field("storage", &R::storage),
                                                                   field("derived", &R::derived),
                                                                   field("points", &R::points),
                                                                   field("storedCount", &R::stored_count),
                                                                   field("memoryBytes", &R::memory_bytes),
                                                                   field("residency", &R::residency),
                                                                   field("pointMode", &R::point_mode),
                                                                   field("flags", &R::flags),
                                                                   field("defined", &R::defined),
                                                               });
  return record_spec;
}

// The label is the team's display name, which two logs can share, so the log id is what tells
// options apart.
const json::RecordSpec& ValuesWindowLogOption::json_record() {
  static const json::RecordSpec record_spec("ValuesWindowLogOption", {
                                                                         field("logId", &ValuesWindowLogOption::log_id),
                                                                         field("label", &ValuesWindowLogOption::label),
                                                                     });
  return record_spec;
}

// The embedded WindowAnswer fields are taken in two selections so that the rows and log options
// sit between them. Keep the selections disjoint, or a field would be declared twice. The head is
// named field by field here, unlike in the segments payload; the values build sets the model
// revision but no selection or fleet role revision.
const json::RecordSpec& ValuesWindowPayload::json_record() {
  using R = ValuesWindowPayload;
  static const json::RecordSpec record_spec("BrightwakeValuesWindowPayload",
                                            {
                                                json::embed<R, WindowAnswer>().only({"contractName", "contractVersion", "modelRevision"}),
                                                field("rows", &R::rows),
                                                field("logOptions", &R::log_options),
                                                json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
                                            });
  return record_spec;
}

// The display key differs from the key when a log resolved the metric to a column of another name.
// The labels are embedded without a selection, so a field added to the WindowMetricLabels record
// appears here as well.
const json::RecordSpec& SegmentsMetricDefinition::json_record() {
  using R = SegmentsMetricDefinition;
  static const json::RecordSpec record_spec("SegmentsMetricDefinition", {
                                                                            field("key", &R::key),
                                                                            field("displayKey", &R::display_key),
                                                                            json::embed<R, WindowMetricLabels>(),
                                                                        });
  return record_spec;
}

// Pairs a duration with its ready-made label. Cells carry the same number but no label, so a
// reader finds a cell's heading by position or by durationMs.
const json::RecordSpec& SegmentsWindowDuration::json_record() {
  static const json::RecordSpec record_spec("SegmentsWindowDuration",
                                            {
                                                field("durationMs", &SegmentsWindowDuration::duration_ms),
                                                field("label", &SegmentsWindowDuration::label),
                                            });
  return record_spec;
}

// Both indexes are rows inside the stretch: endIndex is its last row, not one past it, so a
// stretch over rows 10 to 14 carries 10 and 14. The value is the converted mean as a number, and
// displayValue is that same mean formatted with the metric's digits and point mode.
const json::RecordSpec& SegmentsWindowSegment::json_record() {
  using R = SegmentsWindowSegment;
  // NaN never equals itself, so a test that compares a segment before and after a round trip
  // cannot use plain equality on the three fields marked null_as_nan.
  static const json::RecordSpec record_spec("SegmentsWindowSegment", {
                                                                         field("startTs", &R::start_ts).null_as_nan(),
                                                                         field("endTs", &R::end_ts).null_as_nan(),
                                                                         field("durationMs", &R::duration_ms),
                                                                         field("value", &R::value).null_as_nan(),
                                                                         field("displayValue", &R::display_value),
                                                                         field("startIndex", &R::start_index),
                                                                         field("endIndex", &R::end_index),
                                                                         field("sampleCount", &R::sample_count),
                                                                     });
  return record_spec;
}

// The segment is optional and the duration is not: a cell without a stretch, or whose conversion
// failed, still tells which duration it stands for.
const json::RecordSpec& SegmentsWindowCell::json_record() {
  static const json::RecordSpec record_spec("SegmentsWindowCell", {
                                                                      field("durationMs", &SegmentsWindowCell::duration_ms),
                                                                      field("segment", &SegmentsWindowCell::segment),
                                                                  });
  return record_spec;
}

// Cells follow the order of the payload's durations, so cells[d] belongs to durations[d]. A log
// that lacks the metric still has a row with its full set of cells, none holding a segment.
const json::RecordSpec& SegmentsWindowRow::json_record() {
  using R = SegmentsWindowRow;
  static const json::RecordSpec record_spec("SegmentsWindowRow", {
                                                                     field("logId", &R::log_id),
                                                                     field("logHandle", &R::log_handle),
                                                                     field("title", &R::title),
                                                                     field("teamName", &R::team_name),
                                                                     field("boatNumber", &R::boat_number),
                                                                     field("fleetRole", &R::fleet_role),
                                                                     field("cells", &R::cells),
                                                                 });
  return record_spec;
}

// The selected count runs over cells, not logs: three logs with two durations can reach 6. The
// unavailable count runs over rows, and the open count takes in logs that got no row, so it can
// exceed the number of rows. The empty reason explains a selected count of zero.
const json::RecordSpec& SegmentsWindowPayload::json_record() {
  using R = SegmentsWindowPayload;
  static const json::RecordSpec record_spec(
      "BrightwakeSegmentsWindowPayload",
      {
          json::embed<R, WindowAnswer>().only(kWindowAnswerHead),
          field("metric", &R::metric),
          field("availableMetricKeys", &R::available_metric_keys),
          field("mode", &R::mode),
          field("durations", &R::durations),
          field("sort", &R::sort),
          field("rows", &R::rows),
          field("selectedSegmentCount", &R::selected_segment_count),
          field("openLogCount", &R::open_log_count),
          field("unavailableMetricLogCount", &R::unavailable_metric_log_count),
          field("emptyReason", &R::empty_reason),
          json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
      });
  return record_spec;
}

// The field tables above decide what is written, so a new member needs an entry there before it
// shows up in the value.
json::Value values_window_payload_to_value(const ValuesWindowPayload& payload) {
  return json::contract_to_value(payload);
}
json::Value values_window_row_to_value(const ValuesWindowRow& row) { return json::contract_to_value(row); }
json::Value values_window_log_option_to_value(const ValuesWindowLogOption& option) {
  return json::contract_to_value(option);
}
// Call this on a finished payload: the build sorts the rows and fills the empty reason, the
// durations and the available keys only after the last row is made.
json::Value segments_window_payload_to_value(const SegmentsWindowPayload& payload) {
  return json::contract_to_value(payload);
}
// The display key can still change while rows are built, so a definition written before that pass
// may carry a different one than the final payload.
json::Value segments_metric_definition_to_value(const SegmentsMetricDefinition& metric) {
  return json::contract_to_value(metric);
}
json::Value segments_window_duration_to_value(const SegmentsWindowDuration& duration) {
  return json::contract_to_value(duration);
}
json::Value segments_window_row_to_value(const SegmentsWindowRow& row) { return json::contract_to_value(row); }
json::Value segments_window_cell_to_value(const SegmentsWindowCell& cell) { return json::contract_to_value(cell); }
// Takes the segment itself, not the cell's optional, so a caller has to check first that the cell
// holds one.
json::Value segments_window_segment_to_value(const SegmentsWindowSegment& segment) {
  return json::contract_to_value(segment);
}
// The build copies the request's sort unchanged into the payload, so this writes back what the
// caller asked for.
json::Value segments_window_sort_to_value(const SegmentsWindowSort& sort) { return json::contract_to_value(sort); }

}  // namespace bw::core

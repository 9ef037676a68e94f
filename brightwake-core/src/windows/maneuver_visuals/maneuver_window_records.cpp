// Field tables of the records both maneuver window payloads share, and the render state.
#include "brightwake/core/windows/maneuver_visuals/maneuver_window_records.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The table is a function-local static: the first call builds it and later calls return a
// reference to the same object, which lives until the program ends.
const json::RecordSpec& ManeuverWindowState::json_record() {
  using R = ManeuverWindowState;
  static const json::RecordSpec record_spec("ManeuverWindowState", {
                                                                       field("kind", &R::kind),
                                                                       field("code", &R::code),
                                                                       field("message", &R::message),
                                                                   });
  return record_spec;
}

const json::RecordSpec& ManeuverWindowTypePresentation::json_record() {
  using R = ManeuverWindowTypePresentation;
  // The record name given here is ManeuverTypePresentation, without the "Window" of the C++ type,
  // so the two must not be assumed equal when searching for one or the other.
  static const json::RecordSpec record_spec("ManeuverTypePresentation",
                                            {
                                                field("type", &R::type),
                                                field("family", &R::family),
                                                field("label", &R::label),
                                                field("shortLabel", &R::short_label),
                                                field("crossLabel", &R::cross_label),
                                                field("defaultGraphValues", &R::default_graph_values),
                                                field("listColumnOrder", &R::list_column_order),
                                                field("supportsTypicalTrack", &R::supports_typical_track),
                                                field("supportsSameSideMirror", &R::supports_same_side_mirror),
                                            });
  return record_spec;
}

// Carries the presentation over member by member, with no lookup or change of value.
ManeuverWindowTypePresentation window_type_presentation(const ManeuverTypePresentation& p) {
  // Values are matched by position, not by name, so the order must follow the target type.
  // Swapping two neighbours of the same type would still compile and would put, say, a short label
  // under the wrong key.
  return {p.type,
          p.family,
          p.label,
          p.short_label,
          p.cross_label,
          p.default_graph_values,
          p.list_column_order,
          p.supports_typical_track,
          p.supports_same_side_mirror};
}

const json::RecordSpec& ManeuverVisualDiagnostics::json_record() {
  using R = ManeuverVisualDiagnostics;
  static const json::RecordSpec record_spec(
      "ManeuverVisualDiagnostics",
      {
          field("cacheHit", &R::cache_hit),
          field("sourceEventCount", &R::source_event_count),
          field("preparedEventCount", &R::prepared_event_count),
          field("completeFocusEventCount", &R::complete_focus_event_count),
          field("rejectedNoSamples", &R::rejected_no_samples),
          field("rejectedAnchor", &R::rejected_anchor),
          field("rejectedFocusCoverage", &R::rejected_focus_coverage),
          field("sourceSampleCount", &R::source_sample_count),
          field("outputPointCount", &R::output_point_count),
          field("medianCadenceSeconds", &R::median_cadence_seconds),
          field("medianMaximumGapSeconds", &R::median_maximum_gap_seconds),
      });
  return record_spec;
}

// The order of the tests decides the state: 0 maneuvers give "empty" whatever the point count, 4
// maneuvers with 0 points give "unavailable", and 4 with 120 points give "ready".
ManeuverWindowState maneuver_window_render_state(std::uint64_t maneuver_count, std::uint64_t point_count,
                                                 std::string_view window_name) {
  // An owned string is needed because the messages below are joined with +, which std::string
  // offers for literals while a string_view does not.
  const std::string window(window_name);
  if (maneuver_count == 0) return {"empty", "no_maneuvers", "No maneuvers are available for " + window + "."};
  // Reached only with at least one maneuver, which is why the message can speak of selected
  // maneuvers that lack data.
  if (point_count == 0) {
    return {"unavailable", "no_visual_data", "The selected maneuvers have no usable " + window + " data."};
  }
  // A ready state has neither code nor message; both are set in the other two states, so a caller
  // can tell them apart by kind without parsing text.
  return {"ready", std::nullopt, std::nullopt};
}

}  // namespace bw::core

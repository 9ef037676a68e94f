// Field tables of the XY window payload. Floats the core writes as null when not finite read back as
// NaN, so a written payload always reads back.
#include "brightwake/core/windows/xy/xy_window_payload.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Builds the JSON field tables of the XY window structs and converts those structs to json::Value.
// Each json_record pairs JSON names with member pointers in a RecordSpec that is constructed on
// the first call and then shared by every later caller. The five functions at the end pass a
// struct to json::contract_to_value. The compiler checks the member pointers but not the strings,
// so a changed string changes the JSON without a build error.
const json::RecordSpec& XyAxisDefinition::json_record() {
  using R = XyAxisDefinition;
  // A function-local static is initialised once, even when threads make the first call together,
  // and it lives until the program ends, so the returned reference stays valid. The label fields
  // come from the embedded WindowMetricLabels, limited by only() to the five names listed. A
  // minimum of NaN is written as null and reads back as NaN; an infinite one is also written as
  // null, so it comes back as NaN and not as infinity.
  static const json::RecordSpec record_spec("XyAxisDefinition", {
                                                                    field("key", &R::key),
                                                                    json::embed<R, WindowMetricLabels>().only({"label", "abbreviation", "units", "digits", "absolute"}),
                                                                    field("minimum", &R::minimum).null_as_nan(),
                                                                    field("maximum", &R::maximum).null_as_nan(),
                                                                    field("ticks", &R::ticks),
                                                                });
  return record_spec;
}

const json::RecordSpec& XyRegressionStats::json_record() {
  using R = XyRegressionStats;
  // The slope, the intercept and both x limits accept null as NaN, so a fit without finite results
  // still reads back. The table does not mark correlation that way, so a null there is not turned
  // into NaN by this spec.
  static const json::RecordSpec record_spec("XyRegressionStats", {
                                                                     field("sampleCount", &R::sample_count),
                                                                     field("slope", &R::slope).null_as_nan(),
                                                                     field("intercept", &R::intercept).null_as_nan(),
                                                                     field("correlation", &R::correlation),
                                                                     field("xMin", &R::x_min).null_as_nan(),
                                                                     field("xMax", &R::x_max).null_as_nan(),
                                                                 });
  return record_spec;
}

const json::RecordSpec& XyDensityGrid::json_record() {
  using R = XyDensityGrid;
  // Only maxDensity is marked null_as_nan. The grid sizes, the radius and the sample count carry
  // no such mark, so a null in them gets no NaN replacement here.
  static const json::RecordSpec record_spec("XyDensityGrid", {
                                                                 field("gridWidth", &R::grid_width),
                                                                 field("gridHeight", &R::grid_height),
                                                                 field("radiusCells", &R::radius_cells),
                                                                 field("sampleCount", &R::sample_count),
                                                                 field("maxDensity", &R::max_density).null_as_nan(),
                                                             });
  return record_spec;
}

const json::RecordSpec& XyFleetLog::json_record() {
  using R = XyFleetLog;
  // No field of this table is marked null_as_nan, so a floating-point member added here needs the
  // mark if it can be non-finite and must read back. The point and density ranges are each an
  // offset with a count; the unit of packed offsets is not repeated per log but stands once in the
  // payload, as packedOffsetUnit.
  static const json::RecordSpec record_spec("XyFleetLog", {
                                                              field("logId", &R::log_id),
                                                              field("logHandle", &R::log_handle),
                                                              field("title", &R::title),
                                                              field("teamName", &R::team_name),
                                                              field("boatNumber", &R::boat_number),
                                                              field("fleetRole", &R::fleet_role),
                                                              field("fleetRoleOrder", &R::fleet_role_order),
                                                              field("sourcePointCount", &R::source_point_count),
                                                              field("cadencePointCount", &R::cadence_point_count),
                                                              field("pointOffset", &R::point_offset),
                                                              field("pointCount", &R::point_count),
                                                              field("densityOffset", &R::density_offset),
                                                              field("densityCount", &R::density_count),
                                                              field("stats", &R::stats),
                                                          });
  return record_spec;
}

const json::RecordSpec& XyWindowPayload::json_record() {
  using R = XyWindowPayload;
  // The record name differs from the C++ type name here, unlike in the four tables above.
  // WindowAnswer is embedded twice, its head names before the XY fields and its tail names after
  // them. A name missing from both kWindowAnswerHead and kWindowAnswerTail would be left out of
  // this table, so a new WindowAnswer field has to join one of the two lists.
  static const json::RecordSpec record_spec(
      "BrightwakeXyWindowPayload",
      {
          json::embed<R, WindowAnswer>().only(kWindowAnswerHead),
          field("availableMetricKeys", &R::available_metric_keys),
          field("xAxis", &R::x_axis),
          field("yAxis", &R::y_axis),
          field("renderCadenceHz", &R::render_cadence_hz).null_as_nan(),
          field("renderCadenceSourcePoints", &R::render_cadence_source_points),
          field("renderCadenceUsedPoints", &R::render_cadence_used_points),
          field("renderCadenceSkippedPoints", &R::render_cadence_skipped_points),
          field("renderSampleStep", &R::render_sample_step),
          field("displayMode", &R::display_mode),
          field("packedKind", &R::packed_kind),
          field("packedScalarType", &R::packed_scalar_type),
          field("packedOffsetUnit", &R::packed_offset_unit),
          field("packedPointStrideBytes", &R::packed_point_stride_bytes),
          field("packedScalarStrideBytes", &R::packed_scalar_stride_bytes),
          field("packedByteLength", &R::packed_byte_length),
          field("heatmap", &R::heatmap),
          field("series", &R::series),
          field("overallStats", &R::overall_stats),
          json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
      });
  return record_spec;
}

// These wrappers fix the argument type of contract_to_value, so a caller can convert the whole
// payload or one of its part types alone. They take const references and return a new value,
// leaving the struct unchanged.
json::Value xy_window_payload_to_value(const XyWindowPayload& payload) { return json::contract_to_value(payload); }
json::Value metric_axis_definition_to_value(const XyAxisDefinition& axis) { return json::contract_to_value(axis); }
json::Value xy_fleet_log_to_value(const XyFleetLog& log) { return json::contract_to_value(log); }
json::Value regression_stats_to_value(const XyRegressionStats& stats) { return json::contract_to_value(stats); }
json::Value density_grid_to_value(const XyDensityGrid& grid) { return json::contract_to_value(grid); }

}  // namespace bw::core

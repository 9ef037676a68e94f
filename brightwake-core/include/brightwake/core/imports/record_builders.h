// Small record builders and sort orders of the importers whose field names, filters and order the page
// and the saved log see: universal CSV analysis and preview, FIT selections and archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/motion_alignment.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Stable, ascending by the IEEE total order of "meanCourseDifferenceDegrees" (-0 before +0); candidates
// without a numeric key go last, in input order.
void candidate_order_by_course_difference(std::vector<json::Value>& candidates);

// One row of the Expedition reader: a boat, a time and its channels by name.
struct ExpeditionChannelRow {
  std::string boatKey;
  double timeMs = 0;
  std::map<std::string, double> channels;
};
// The chosen boat's rows for motion alignment: position, speed and course from "lat", "lon", "sog" and
// "cog", heel 0 so every row counts as a motion row, and the row's position in the full list.
std::vector<MotionAlignmentRow> expedition_motion_rows(std::span<const ExpeditionChannelRow> rows,
                                                       std::string_view boat_key);

// What the FIT reader's selections read of one record.
struct FitRecordSample {
  double timeMs = 0;
  std::uint64_t group = 0;
  double latitude = 0;
  double longitude = 0;
};
// Positive steps between neighbouring records of the same group, in record order.
std::vector<double> fit_positive_time_steps(std::span<const FitRecordSample> records);
// Indices in [begin, end) whose latitude and longitude are both finite.
std::vector<std::size_t> fit_rows_with_position(std::span<const FitRecordSample> records, std::size_t begin,
                                                std::size_t end);
// {"identity", "entries"} per identity, ascending by identity.
json::Array archived_messages_to_json(const std::map<std::string, std::vector<json::Value>>& messages);

// The universal CSV analysis samples at most this many data rows.
inline constexpr std::size_t kAnalysisSampleRows = 96;
// Row indices of the sample: every data row up to 96, else spread so the first and last are kept.
std::vector<std::size_t> sample_analysis_row_indices(std::size_t first, std::size_t count);
template <class Row>
std::vector<const Row*> sample_analysis_rows(std::span<const Row> rows, std::size_t first, std::size_t count) {
  std::vector<const Row*> out;
  for (std::size_t index : sample_analysis_row_indices(first, count)) out.push_back(&rows[index]);
  return out;
}

// {"timestampMs", "latitude", "longitude"} per row of [begin, end); non-finite values are null.
json::Array preview_track_points(std::span<const double> times_ms, std::span<const double> latitudes,
                                 std::span<const double> longitudes, std::size_t begin, std::size_t end);
// {"columns": [indices...], "format": name}.
json::Value column_format_candidate(std::span<const std::size_t> columns, std::string_view format);
// "radians" then "degrees" for each column of [begin, end).
json::Array angle_unit_candidates(std::size_t begin, std::size_t end);
// Pairs of bytes as code units; a last odd byte is not read.
std::vector<std::uint16_t> utf16_code_units(std::span<const std::uint8_t> bytes, bool little_endian);
// {"format", "label", "componentLabels", "minimumColumns", "maximumColumns"} per name, ascending.
json::Array format_descriptors_to_json(const std::set<std::string>& formats);

}  // namespace bw::core

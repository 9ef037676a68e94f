// Record builders and sort orders of the universal CSV analysis and the FIT reader.
#include "brightwake/core/imports/record_builders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Builds vectors and JSON values from parsed rows, candidates and format names. The functions
// share no changing state and can be called in any order; most return a new result, while the
// candidate sort rewrites its argument in place. Small helpers feed the public functions: this
// key, empty when the difference is missing or not a number, drives that sort, and the table of
// format shapes drives the format descriptors.
std::optional<std::int64_t> course_difference_key(const json::Value& candidate) {
  const json::Value* v = candidate.find("meanCourseDifferenceDegrees");
  double d = 0;
  if (!v || !v->to_double(d)) return std::nullopt;
  return total_order_key(d);
}

// JSON has no NaN or infinity, so these become null.
json::Value record_finite_or_null(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(); }

// Names that share one column layout. `maximum` must not exceed the number of labels filled in,
// because format_descriptors_to_json reads that many.
struct FormatShape {
  std::string_view names[3];
  std::uint64_t minimum;
  std::uint64_t maximum;
  std::array<std::string_view, 6> labels;
};

constexpr FormatShape kFormatShapes[] = {
    {{"iso", "day-first", "month-first"}, 1, 2, {"Date or full timestamp", "Time when separate"}},
    {{"components"}, 3, 6, {"Year", "Month", "Day", "Hour", "Minute", "Second"}},
    {{"gps-week-seconds"}, 2, 2, {"Full GPS week", "Seconds of week"}},
    {{"dms"}, 1, 4, {"Degrees", "Minutes", "Seconds", "Hemisphere"}},
    {{"degrees-hemisphere"}, 2, 2, {"Degrees", "Hemisphere"}},
};
constexpr FormatShape kSingleColumnShape = {{}, 1, 1, {"Source column"}};

const FormatShape& format_shape(std::string_view name) {
  for (const FormatShape& shape : kFormatShapes) {
    for (std::string_view n : shape.names) {
      // Rows with fewer than three names leave empty slots; without the first test an empty format
      // name would match the "components" row.
      if (!n.empty() && n == name) return shape;
    }
  }
  return kSingleColumnShape;
}

// Truncated towards zero, saturating, 0 for NaN.
std::int64_t saturating_ms(double time_ms) {
  // NaN has to be caught first: it fails both range tests below, and converting it to an integer
  // is undefined.
  if (std::isnan(time_ms)) return 0;
  constexpr double kTwoPow63 = 9223372036854775808.0;
  // 2^63 is exact as a double but one more than the largest int64, hence >=. So 1e19 gives the
  // maximum and -1.7 gives -1.
  if (time_ms >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
  if (time_ms <= -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(time_ms);
}

// A missing channel stays empty, so it can be told from a stored 0.
std::optional<double> channel(const std::map<std::string, double>& channels, const char* name) {
  auto it = channels.find(name);
  return it == channels.end() ? std::nullopt : std::optional<double>(it->second);
}

}  // namespace

std::vector<MotionAlignmentRow> expedition_motion_rows(std::span<const ExpeditionChannelRow> rows,
                                                       std::string_view boat_key) {
  std::vector<MotionAlignmentRow> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExpeditionChannelRow& row = rows[i];
    if (row.boatKey != boat_key) continue;
    MotionAlignmentRow m;
    m.latitude = channel(row.channels, "lat");
    m.longitude = channel(row.channels, "lon");
    m.sog = channel(row.channels, "sog");
    m.cog = channel(row.channels, "cog");
    m.heel = 0.0;
    // Index in `rows`, not in the result: for boats A, B, A the rows of A carry 0 and 2.
    m.sourceIndex = i;
    m.timestampMs = saturating_ms(row.timeMs);
    out.push_back(m);
  }
  return out;
}

void candidate_order_by_course_difference(std::vector<json::Value>& candidates) {
  std::vector<std::pair<std::optional<std::int64_t>, json::Value>> keyed;
  keyed.reserve(candidates.size());
  // The key is read before the value is moved, as std::move is only a cast and the move itself
  // happens inside emplace_back.
  for (auto& c : candidates) keyed.emplace_back(course_difference_key(c), std::move(c));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Candidates without a key go last and count as equal to each other, so the stable sort keeps
    // their order: keys none, 5, 3 become 3, 5, none.
    if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
    return *a.first < *b.first;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) candidates[i] = std::move(keyed[i].second);
}

std::vector<double> fit_positive_time_steps(std::span<const FitRecordSample> records) {
  std::vector<double> out;
  for (std::size_t k = 1; k < records.size(); ++k) {
    const double d = records[k].timeMs - records[k - 1].timeMs;
    // Times 0, 1000, 1000, 3000 in one group give 1000 and 2000. Repeats, steps back and NaN fail
    // d > 0, and a step from one group to the next is left out.
    if (d > 0 && records[k].group == records[k - 1].group) out.push_back(d);
  }
  return out;
}

std::vector<std::size_t> fit_rows_with_position(std::span<const FitRecordSample> records, std::size_t begin,
                                                std::size_t end) {
  std::vector<std::size_t> out;
  // `end` is exclusive and may lie past the records. The indices returned count from the start of
  // the span, not from `begin`.
  for (std::size_t i = begin; i < end && i < records.size(); ++i) {
    if (std::isfinite(records[i].latitude) && std::isfinite(records[i].longitude)) out.push_back(i);
  }
  return out;
}

json::Array archived_messages_to_json(const std::map<std::string, std::vector<json::Value>>& messages) {
  json::Array out;
  out.reserve(messages.size());
  // The map is walked in key order, so the array is sorted by identity.
  for (const auto& [identity, entries] : messages) {
    out.emplace_back(json::make_object({{"identity", identity}, {"entries", json::Array(entries.begin(), entries.end())}}));
  }
  return out;
}

std::vector<std::size_t> sample_analysis_row_indices(std::size_t first, std::size_t count) {
  const std::size_t m = std::min(count, kAnalysisSampleRows);
  std::vector<std::size_t> out;
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    // Spreads the picks evenly with the first and last row included. Were the limit 5, 11 rows
    // would give offsets 0, 2, 5, 7, 10. Multiplying before dividing keeps the spacing even, and a
    // count of 0 never reaches count - 1.
    out.push_back(count <= kAnalysisSampleRows ? first + i : first + i * (count - 1) / (kAnalysisSampleRows - 1));
  }
  return out;
}

// `end` must lie within all three spans. A point with a non-finite value is kept, with null in
// that place, so points still match rows one to one.
json::Array preview_track_points(std::span<const double> times_ms, std::span<const double> latitudes,
                                 std::span<const double> longitudes, std::size_t begin, std::size_t end) {
  json::Array out;
  for (std::size_t i = begin; i < end; ++i) {
    out.emplace_back(json::make_object({{"timestampMs", record_finite_or_null(times_ms[i])},
                                        {"latitude", record_finite_or_null(latitudes[i])},
                                        {"longitude", record_finite_or_null(longitudes[i])}}));
  }
  return out;
}

json::Value column_format_candidate(std::span<const std::size_t> columns, std::string_view format) {
  json::Array indices;
  indices.reserve(columns.size());
  for (std::size_t c : columns) indices.emplace_back(static_cast<std::uint64_t>(c));
  return json::make_object({{"columns", std::move(indices)}, {"format", format}});
}

// Two entries per column, radians first: columns 2 to 4, end excluded, give four.
json::Array angle_unit_candidates(std::size_t begin, std::size_t end) {
  json::Array out;
  for (std::size_t column = begin; column < end; ++column) {
    const std::size_t one[] = {column};
    out.push_back(column_format_candidate(one, "radians"));
    out.push_back(column_format_candidate(one, "degrees"));
  }
  return out;
}

std::vector<std::uint16_t> utf16_code_units(std::span<const std::uint8_t> bytes, bool little_endian) {
  std::vector<std::uint16_t> out;
  out.reserve(bytes.size() / 2);
  // An odd last byte is dropped. Bytes 41 00 give 0x0041 in little-endian order and 0x4100 in
  // big-endian; surrogate pairs stay as two units.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const std::uint16_t low = little_endian ? bytes[i] : bytes[i + 1];
    const std::uint16_t high = little_endian ? bytes[i + 1] : bytes[i];
    out.push_back(static_cast<std::uint16_t>(low | (high << 8)));
  }
  return out;
}

json::Array format_descriptors_to_json(const std::set<std::string>& formats) {
  json::Array out;
  out.reserve(formats.size());
  for (const std::string& name : formats) {
    const FormatShape& shape = format_shape(name);
    std::string label = name;
    // Changes only the copy: "gps-week-seconds" is shown as "gps week seconds" while "format"
    // keeps the hyphens.
    std::replace(label.begin(), label.end(), '-', ' ');
    json::Array labels;
    // Stops at `maximum`, so the unfilled label slots are not written out.
    for (std::uint64_t i = 0; i < shape.maximum; ++i) labels.emplace_back(shape.labels[i]);
    out.emplace_back(json::make_object({{"format", name},
                                        {"label", std::move(label)},
                                        {"componentLabels", std::move(labels)},
                                        {"minimumColumns", shape.minimum},
                                        {"maximumColumns", shape.maximum}}));
  }
  return out;
}

}  // namespace bw::core

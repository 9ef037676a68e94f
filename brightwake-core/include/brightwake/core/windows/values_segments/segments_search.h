// The segments window's request checks, its search for the best stretch of one duration in one
// log, and the order and labels of its rows and columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/columns/resident_column.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/windows/values_segments/values_segments_payloads.h"
#include "brightwake/core/windows/window_requests.h"

namespace bw::core {

inline constexpr std::string_view kSegmentsWindowRequestContract = "BrightwakeSegmentsWindowRequest";
inline constexpr std::uint32_t kSegmentsWindowRequestVersion = 1;
// Most duration columns one request may ask for.
inline constexpr std::size_t kSegmentsMaximumDurations = 24;
// Longest duration, in seconds.
inline constexpr double kSegmentsMaximumDurationSeconds = 3600;

struct SegmentsRequestCheck {
  std::string metric_key;                 // normalized
  std::vector<std::uint64_t> durations_ms;  // accepted entries, in request order
  CoreError diagnostics;
};
SegmentsRequestCheck validate_segments_window_request(const SegmentsWindowRequest& request);

// The best stretch of one duration; times in the unit of the "ts" column (milliseconds).
struct BestSegment {
  double start_ts = 0;
  double end_ts = 0;
  std::uint64_t duration_ms = 0;
  double mean = 0;
  std::uint64_t start_row = 0;
  std::uint64_t end_row = 0;
  std::uint64_t sample_count = 0;
};
// One log's samples prepared for the search: both columns widened once (absolute values when asked)
// and, per span, the running sums of value x time and of covered time, so each duration is one
// sweep over the rows.
class SegmentSearch {
 public:
  SegmentSearch(const ResidentColumn& time, const ResidentColumn& values, std::uint64_t row_count,
                std::span<const MetricRowSpan> spans, bool absolute);
  // The best stretch of exactly `duration_ms` ("max", or any mode but "min", for the highest
  // time-weighted mean); duration 0 takes single samples.
  std::optional<BestSegment> best(std::uint64_t duration_ms, std::string_view mode) const;

 private:
  struct Span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;        // exclusive
    std::size_t sums_offset = 0;  // where the span's running sums begin
    std::size_t blocks_offset = 0;  // where its blocks' value bounds begin
    bool rising = false;            // every time finite and above the one before
    double area_scale = 0;          // the largest running area, which bounds the sums' rounding
  };
  void search_stretches(const Span& span, std::uint64_t duration_ms, bool minimum,
                        std::optional<BestSegment>& best) const;

  std::vector<double> ts_;
  std::vector<double> values_;
  std::vector<Span> spans_;
  std::vector<double> area_;
  std::vector<double> covered_;
  // The largest and smallest value of each block of rows of a span (NaN values left out).
  std::vector<double> block_max_;
  std::vector<double> block_min_;
};

// Searches the rows inside the spans for the stretch of exactly `duration_ms` with the highest
// ("max", or any mode but "min") or lowest time-weighted mean; duration 0 takes single samples.
std::optional<BestSegment> find_best_segment(const ResidentColumn& time, const ResidentColumn& values,
                                             std::uint64_t row_count, std::span<const MetricRowSpan> spans,
                                             std::uint64_t duration_ms, std::string_view mode, bool absolute);

// "003 Team": the boat number padded to three characters, a space and the team name.
std::string segments_boat_sort_key(const SegmentsWindowRow& row);
// Whether `a` comes before `b`; ties keep open-log order under a stable sort.
bool compare_segments_rows(const SegmentsWindowRow& a, const SegmentsWindowRow& b, const SegmentsWindowSort& sort);
// "30s", "1.5s", "0.25s".
std::string format_duration_label(std::uint64_t duration_ms);

}  // namespace bw::core

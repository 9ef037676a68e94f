// The final intervals: the time range, sequence gaps, an exact overall rounding, and the common
// polar filter that keeps the dense region of the polar plane.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/selection/selection_filter_settings.h"
#include "brightwake/core/selection/selection_intervals.h"
#include "selection_test_support.h"

namespace bw::core {
namespace {

using testing::json_of;
using testing::session_log;
using testing::value_column;

std::vector<SelectionInterval> intervals_of(const SelectionIntervalsByLog& by_log) {
  return by_log.empty() ? std::vector<SelectionInterval>{} : by_log.begin()->second;
}

TEST(SelectionIntervals, the_time_range_cuts_each_filtered_range_inclusively) {
  ResidentSession session = testing::load_session({session_log("a", 10)});
  SelectionRequest request = testing::neutral_selection_request(session);
  const auto logs = resolve_selection_logs(session, request.logs);
  const std::map<std::uint64_t, RowRanges> filtered = {{logs[0].handle, {{0, 5}, {5, 10}}}};
  const SelectionFilterSettings neutral;
  EXPECT_EQ(intervals_of(assemble_selection_intervals(request, neutral, logs, filtered)),
            (std::vector<SelectionInterval>{{0, 5, 5}, {5, 10, 5}}));
  request.time_range = {std::nullopt, 3000.0, "to"};
  EXPECT_EQ(intervals_of(assemble_selection_intervals(request, neutral, logs, filtered)),
            (std::vector<SelectionInterval>{{0, 4, 4}}));
  request.time_range = {3000.0, 6000.0, "mid"};
  EXPECT_EQ(intervals_of(assemble_selection_intervals(request, neutral, logs, filtered)),
            (std::vector<SelectionInterval>{{3, 5, 2}, {5, 7, 2}}));
  // The rows of an exact overall rounding are kept whatever the time range.
  request.options.exact_rounding_event = SelectionRoundingEventRef{"all", 1, 2, "windward"};
  const SelectionFilterSettings exact = parse_selection_filters(json_of(R"({"roundings":"only","roundingMode":"overall"})"));
  EXPECT_EQ(intervals_of(assemble_selection_intervals(request, exact, logs, filtered)),
            (std::vector<SelectionInterval>{{0, 5, 5}, {5, 10, 5}}));
  request.time_range = {20000.0, 30000.0, "late"};
  request.options.exact_rounding_event.reset();
  EXPECT_TRUE(assemble_selection_intervals(request, neutral, logs, filtered).empty());
}

TEST(SelectionIntervals, common_polar_keeps_the_dense_cells) {
  // Nine rows in one polar cell (40 degrees, 6 knots, starboard), three in another, one row on port
  // alone, one row without a side, then three more starboard rows (60 degrees, 7 knots) in cell
  // "30:14", tied at three rows with the earlier seen "45:16" and before it in key order.
  std::vector<double> sog, atw, starboard;
  const auto add = [&](double s, double a, double side, int count) {
    for (int i = 0; i < count; ++i) {
      sog.push_back(s);
      atw.push_back(a);
      starboard.push_back(side);
    }
  };
  add(6, 40, 1, 9);
  add(8, 90, 1, 3);
  add(6, -40, 0, 1);
  add(6, 40, NAN, 1);
  add(7, 60, 1, 3);
  ResidentSession session = testing::load_session(
      {session_log("a", sog.size(), {value_column("sog", sog), value_column("atw", atw), value_column("starboard", starboard)})});
  SelectionRequest request = testing::neutral_selection_request(session);
  const auto logs = resolve_selection_logs(session, request.logs);
  const std::map<std::uint64_t, RowRanges> filtered = {{logs[0].handle, {{0, sog.size()}}}};
  const auto kept = [&](std::string_view polar) {
    return intervals_of(assemble_selection_intervals(
        request, parse_selection_filters(json_of(R"({"commonPolar":)" + std::string(polar) + "}")), logs, filtered));
  };
  EXPECT_EQ(kept(R"({"enabled":true,"mode":"density_threshold","sliderPct":0})"),
            (std::vector<SelectionInterval>{{0, 9, 9}, {12, 13, 1}}));
  EXPECT_EQ(kept(R"({"enabled":true,"mode":"density_threshold","sliderPct":100})"),
            (std::vector<SelectionInterval>{{0, 13, 13}, {14, 17, 3}}));
  // The ellipse around the densest cell (2.65 knots, 15.75 degrees at 25 %) leaves out 90 degrees.
  EXPECT_EQ(kept(R"({"enabled":true,"mode":"cluster_radius","sliderPct":25})"),
            (std::vector<SelectionInterval>{{0, 9, 9}, {12, 13, 1}}));
  // Top share: starboard holds 15 rows. At 80 % the target of 12 takes the nine, then of the two
  // cells of three the smaller key, seen last; at 25 % the target of 4 is below the densest cell's
  // nine, which alone is taken (the lone port row is its group's densest cell).
  EXPECT_EQ(kept(R"({"enabled":true,"mode":"top_percentage","sliderPct":80})"),
            (std::vector<SelectionInterval>{{0, 9, 9}, {12, 13, 1}, {14, 17, 3}}));
  EXPECT_EQ(kept(R"({"enabled":true,"mode":"top_percentage","sliderPct":25})"),
            (std::vector<SelectionInterval>{{0, 9, 9}, {12, 13, 1}}));
  EXPECT_EQ(kept(R"({"enabled":false,"mode":"top_percentage","sliderPct":0})"),
            (std::vector<SelectionInterval>{{0, 17, 17}}));
}

}  // namespace
}  // namespace bw::core

// The maneuver flags as step series on the log's rows: nearest rows, spans, merging and switch points.
#include "brightwake/core/session/maneuver_detection/flag_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bw::core {
namespace {

// Rows at 0, 10, 20, ... ms.
std::vector<double> ten_ms_rows(std::size_t n) {
  std::vector<double> ts(n);
  for (std::size_t i = 0; i < n; ++i) ts[i] = 10.0 * static_cast<double>(i);
  return ts;
}

// The event time comes first and the span's two ends after it, so event(50, 30, 70) is an event at
// 50 ms inside a span from 30 to 70 ms.
SideChangeCandidateRecord event(double event_ts, double start_ts, double end_ts) {
  SideChangeCandidateRecord r;
  r.event_ts = event_ts;
  r.maneuver_start_ts = start_ts;
  r.maneuver_end_ts = end_ts;
  return r;
}

using Points = std::vector<std::pair<std::int32_t, float>>;

// A point without a value becomes NaN, which equals nothing, so it fails the comparison with any
// expected list.
Points points_of(const FlagSeries& s) {
  Points out;
  for (std::size_t i = 0; i < s.indexes.size(); ++i) out.emplace_back(s.indexes[i], s.values[i].value_or(NAN));
  return out;
}

// The result refers into the caller's vector, which must outlive it. An unknown label records a
// failure without stopping the test and yields an empty series, so the remaining cases still run.
const FlagSeries& series(const std::vector<FlagSeries>& all, std::string_view label) {
  for (const FlagSeries& s : all) {
    if (s.label == label) return s;
  }
  static const FlagSeries none;
  ADD_FAILURE() << "no series " << label;
  return none;
}

TEST(FlagSeries, marks_events_and_spans_as_switch_points) {
  const std::vector<double> ts = ten_ms_rows(10);
  // Expected points hold only row 0 and the rows where the flag changes. A span from 30 to 70 ms
  // turns on at row 3 and off at row 8, the first row after it; one that reaches row 9 gets no
  // closing point. Rows 2 to 4 and 5 to 7 are adjacent, so they join into one run. An event marks
  // its nearest row: 45 ms lies midway and takes the earlier row 4, 46 takes row 5, and times
  // outside the rows take row 0 or row 9.
  struct Case {
    const char* name;
    std::vector<SideChangeCandidateRecord> tacks, gybes;
    const char* label;
    Points expected;
  } cases[] = {
      {"no wind crossing", {}, {}, "wind_cross", {{0, 0.0f}}},
      {"tack over rows 3 to 7", {event(50, 30, 70)}, {}, "in_tack", {{0, 0.0f}, {3, 1.0f}, {8, 0.0f}}},
      {"span ends are swapped", {event(50, 70, 30)}, {}, "in_tack", {{0, 0.0f}, {3, 1.0f}, {8, 0.0f}}},
      {"span between two rows", {event(50, 31, 39)}, {}, "in_tack", {{0, 0.0f}}},
      {"gybe to the last row", {}, {event(80, 60, 95)}, "in_gybe", {{0, 0.0f}, {6, 1.0f}}},
      {"touching tack and gybe merge",
       {event(30, 20, 40)},
       {event(60, 50, 70)},
       "in_maneuver",
       {{0, 0.0f}, {2, 1.0f}, {8, 0.0f}}},
      {"tack halfway between rows 4 and 5", {event(45, 40, 50)}, {}, "head_to_wind_change",
       {{0, 0.0f}, {4, 1.0f}, {5, 0.0f}}},
      {"tack nearer the later row", {event(46, 40, 50)}, {}, "maneuver", {{0, 0.0f}, {5, 1.0f}, {6, 0.0f}}},
      {"tack from row 0", {event(10, 0, 20)}, {}, "in_tack", {{0, 1.0f}, {3, 0.0f}}},
      {"tack and gybe nearest one row", {event(41, 40, 50)}, {event(39, 30, 40)}, "maneuver",
       {{0, 0.0f}, {4, 1.0f}, {5, 0.0f}}},
      {"events before and after the rows", {event(-5, NAN, 0)}, {event(500, 0, NAN)}, "maneuver",
       {{0, 1.0f}, {1, 0.0f}, {9, 1.0f}}},
      {"gybes are not head to wind", {}, {event(45, 40, 50)}, "head_to_wind_change", {{0, 0.0f}}},
      {"a non-finite event time is skipped", {event(NAN, 40, 50)}, {}, "maneuver", {{0, 0.0f}}},
  };
  for (const Case& c : cases) {
    const std::vector<FlagSeries> all = label_wind_events(ts, c.tacks, c.gybes, {});
    EXPECT_EQ(points_of(series(all, c.label)), c.expected) << c.name;
  }
}

TEST(FlagSeries, writes_six_series_in_order_with_the_rows_times) {
  const std::vector<double> ts = ten_ms_rows(10);
  // The crossing has no span, yet its event time is enough: row 2 turns on and row 3 off, giving
  // the times 0, 20 and 30.
  const std::vector<SideChangeCandidateRecord> crossings = {event(20, NAN, NAN)};
  const std::vector<FlagSeries> all = label_wind_events(ts, {}, {}, crossings);
  std::vector<std::string> labels;
  for (const FlagSeries& s : all) labels.push_back(s.label);
  // The order matters to callers that pick a series by position, as the checks below do with 0 for
  // wind_cross and 4 for in_tack.
  EXPECT_EQ(labels, (std::vector<std::string>{"wind_cross", "maneuver", "head_to_wind_change", "in_maneuver",
                                              "in_tack", "in_gybe"}));
  EXPECT_EQ(all[0].timestamps, (std::vector<double>{0, 20, 30}));
  EXPECT_EQ(points_of(all[0]), (Points{{0, 0.0f}, {2, 1.0f}, {3, 0.0f}}));

  const std::vector<double> one_row = {5.0};
  const std::vector<SideChangeCandidateRecord> around = {event(5, 0, 10)};
  // The span from 0 to 10 ms covers the only row, so the series starts at 1 and has no later row
  // to turn off on.
  EXPECT_EQ(points_of(label_wind_events(one_row, around, {}, {})[4]), (Points{{0, 1.0f}}));
  // Without timestamps there are no points at all, not even the one for row 0, although a range is
  // passed.
  EXPECT_TRUE(build_flag_series("in_tack", {}, {{0, 1}}).indexes.empty());

  const CoreSessionMutationRequest m = flag_series_mutation(7, all[0]);
  EXPECT_EQ(m.command, "setSubsetSeries");
  EXPECT_EQ(m.log_handle, 7u);
  EXPECT_EQ(m.key, "wind_cross");
  EXPECT_EQ(m.indexes, all[0].indexes);
  EXPECT_EQ(*m.subset_metadata, json::Value(json::make_object({{"source", "lean_maneuver_data"},
                                                               {"kind", "change_based_flag"}})));
  EXPECT_FALSE(m.maneuver_data || m.metadata_patch || m.log_handles);
}

}  // namespace
}  // namespace bw::core

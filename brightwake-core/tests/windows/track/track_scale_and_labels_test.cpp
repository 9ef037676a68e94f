// The percentile colour scale (positions, edges, ticks, palettes) and the small label and frame
// rules: distance texts, purposes, developer switches and course objects in the wind frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/colours/track_percentile_scale.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

TEST(TrackPercentileScale, positions_edges_ticks_and_palettes) {
  const std::vector<float> v = {1, 2, 2, 3};
  EXPECT_DOUBLE_EQ(percentile_position(2, v), 0.5);
  EXPECT_DOUBLE_EQ(percentile_position(1.5, v), 0.25);
  EXPECT_DOUBLE_EQ(percentile_position(2.5, v), 0.75);
  EXPECT_DOUBLE_EQ(percentile_position(NAN, v), 0);
  const std::vector<float> same = {4, 4, 4};
  EXPECT_DOUBLE_EQ(percentile_position(9, same), 0.5);

  std::vector<float> hundred(101);
  for (int i = 0; i <= 100; ++i) hundred[i] = static_cast<float>(i);
  EXPECT_EQ(palette_edges(hundred, 10), (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(palette_edges(hundred, 1), (std::vector<double>{0, 33, 67, 100}));
  EXPECT_TRUE(palette_edges({}, 10).empty());

  const std::vector<float> spans_zero = {-5, -1, 2, 3, 9};
  std::vector<double> tick_values;
  for (const PaletteTick& t : palette_ticks(spans_zero, false)) tick_values.push_back(t.value);
  EXPECT_EQ(tick_values, (std::vector<double>{-5, 0, 2, 3, 9}));
  const auto flipped = palette_ticks(spans_zero, true);
  EXPECT_DOUBLE_EQ(flipped.front().position, 1);
  EXPECT_DOUBLE_EQ(flipped.back().position, 0);

  EXPECT_EQ(palette_colours("green_red", 10),
            (std::vector<std::string>{"#da1010", "#da3d10", "#da6a10", "#da9710", "#dac410", "#c4da10", "#97da10",
                                      "#6ada10", "#3dda10", "#10da10"}));
  EXPECT_EQ(palette_colours("white_black", 3), (std::vector<std::string>{"#000000", "#808080", "#ffffff"}));
  EXPECT_EQ(hsl_colour_text(NAN, 0.5, 0.5).size(), 7u);
}

TEST(TrackPercentileScale, ranks_of_many_values_agree_with_their_positions) {
  // Repeats, both zeros, negatives and a long list for the radix sort.
  std::vector<float> values;
  for (int i = 0; i < 5000; ++i) values.push_back(static_cast<float>((i * 7919) % 613) / 7.0f - 30.0f);
  values.insert(values.end(), {-0.0f, 0.0f, 0.0f, -0.0f, 1e-30f, -1e-30f, 3.5f, 3.5f, 3.5f});
  std::vector<float> sorted = values;
  sort_colour_values(sorted);
  std::vector<float> expected = values;
  std::stable_sort(expected.begin(), expected.end(), [](float a, float b) {
    return std::signbit(a) != std::signbit(b) && a == b ? std::signbit(a) : a < b;
  });
  ASSERT_EQ(sorted.size(), expected.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    ASSERT_EQ(std::signbit(sorted[i]), std::signbit(expected[i])) << i;
    ASSERT_EQ(sorted[i], expected[i]) << i;
  }
  // Split over lists and sorted in parts of several threads, the same list.
  for (const std::size_t lists_of : {1, 3, 7}) {
    std::vector<std::vector<float>> lists(lists_of);
    for (std::size_t i = 0; i < values.size(); ++i) lists[(i * 31) % lists_of].push_back(values[i]);
    std::vector<std::vector<std::uint32_t>> ranges;
    std::vector<ColourValueRanges> sources;
    for (const std::vector<float>& list : lists) ranges.push_back({0, static_cast<std::uint32_t>(list.size())});
    for (std::size_t i = 0; i < lists.size(); ++i) sources.push_back({lists[i], ranges[i]});
    test::ThreadPerPart threads(4);
    const SortedColourValues merged = sort_colour_lists(sources, threads);
    ASSERT_EQ(merged.size, sorted.size());
    for (std::size_t i = 0; i < merged.size; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(merged.values()[i]), std::bit_cast<std::uint32_t>(sorted[i])) << lists_of << " " << i;
    }
  }
  std::vector<float> few = {2, -0.0f, 1, 0.0f, -3};
  sort_colour_values(few);
  EXPECT_EQ(few, (std::vector<float>{-3, -0.0f, 0.0f, 1, 2}));
  EXPECT_TRUE(std::signbit(few[1]));

  const TrackColourRanker ranker(sorted);
  const auto full = [&](float x) {
    return static_cast<int>(std::clamp(std::round(254 * percentile_position(x, sorted)), 0.0, 254.0));
  };
  for (const float v : values) ASSERT_EQ(ranker.listed_rank(v), full(v)) << v;
  // A guess, right or wrong, never changes the rank.
  for (const float v : values) {
    for (const int near : {0, 1, full(v) - 37, full(v) - 5, full(v) - 2, full(v) - 1, full(v), full(v) + 1,
                           full(v) + 2, full(v) + 5, full(v) + 37, 128, 253, 254, 255}) {
      ASSERT_EQ(ranker.listed_rank(v, static_cast<std::uint8_t>(std::clamp(near, 0, 255))), full(v)) << v << " " << near;
    }
  }
  for (const float v : {-31.0f, -29.99f, 0.05f, 3.51f, 57.0f, 100.0f}) EXPECT_EQ(ranker.rank(v), full(v)) << v;
  // Values that do not spread all sit in the middle.
  const std::vector<float> flat(30, 4.0f);
  EXPECT_EQ(TrackColourRanker(flat).listed_rank(4.0f), 127);
  EXPECT_EQ(TrackColourRanker(flat).listed_rank(4.0f, 0), 127);
  EXPECT_EQ(TrackColourRanker({}).listed_rank(4.0f, 9), TrackColourRanker({}).listed_rank(4.0f));
}

struct FleetColourCase {
  const char* name;
  std::vector<std::vector<float>> lists;
  std::vector<std::vector<std::uint32_t>> ranges;

  std::vector<ColourValueRanges> sources() const {
    std::vector<ColourValueRanges> out;
    for (std::size_t l = 0; l < lists.size(); ++l) out.push_back({lists[l], ranges[l]});
    return out;
  }
  // The finite values of every range, sorted together.
  std::vector<float> sorted() const {
    std::vector<float> expected;
    for (std::size_t l = 0; l < lists.size(); ++l) {
      const std::vector<std::uint32_t>& r = ranges[l];
      for (std::size_t k = 0; k + 1 < r.size(); k += 2) {
        for (std::size_t row = r[k]; row < r[k + 1] && row < lists[l].size(); ++row) {
          if (std::isfinite(lists[l][row])) expected.push_back(lists[l][row]);
        }
      }
    }
    sort_colour_values(expected);
    return expected;
  }
};

// Lists long enough for several parts and lead groups, a bucket far above its group's share,
// repeats, both zeros and infinities; and ranges narrow enough that the buckets spread over the
// values' own range: below one binade, across zero, both zeros alone, one value, two neighbouring
// keys; clusters of many keys beside a far value; and courses that hold a bucket for long runs of
// rows, as a direction turned by a slowly changing declination does.
std::vector<FleetColourCase> fleet_colour_cases() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<FleetColourCase> cases(9);
  cases[0].name = "wide";
  std::vector<std::vector<float>>& wide = cases[0].lists;
  wide.resize(5);
  for (int i = 0; i < 90'000; ++i) wide[0].push_back(static_cast<float>((i * 7919) % 30011) / 997.0f);
  for (int i = 0; i < 70'000; ++i) wide[1].push_back(i % 3 == 0 ? 12.5f : static_cast<float>(i % 251) - 125.0f);
  wide[2] = {NAN, inf, -inf, -0.0f, 0.0f, 1e-38f, -1e-38f, 3e38f, -3e38f, 7.0f};
  for (int i = 0; i < 40'000; ++i) wide[4].push_back(std::ldexp(1.0f + static_cast<float>(i % 977) / 977.0f, i % 61 - 30));
  cases[0].ranges = {{0, 30'000, 30'000, 30'000, 45'000, 90'000}, {5, 69'999, 69'999, 70'000}, {0, 20}, {0, 4}, {9, 3, 100, 40'000}};
  const auto spread = [](int count, float from, float width, int steps) {
    std::vector<float> v;
    for (int i = 0; i < count; ++i) v.push_back(from + width * static_cast<float>((i * 7919) % steps) / static_cast<float>(steps));
    return v;
  };
  // A few thousand keys, so every key is a lead bucket of its own; one value is a quarter of the
  // rows, a bucket sorted by every part.
  cases[1] = {"5.0 to 5.001", {spread(120'000, 5.0f, 0.001f, 30011), std::vector<float>(40'000, 5.0005f)}, {{0, 120'000}, {0, 40'000}}};
  cases[2] = {"5.0 to 5.5", {spread(150'000, 5.0f, 0.5f, 300'007)}, {{0, 150'000}}};
  cases[3] = {"across zero", {spread(100'000, -0.3f, 0.5f, 100'003), {-0.0f, 0.0f, NAN, -inf}}, {{0, 100'000}, {0, 4}}};
  cases[4] = {"both zeros", {std::vector<float>(60'000, 0.0f), std::vector<float>(50'000, -0.0f)}, {{0, 60'000}, {0, 50'000}}};
  for (std::size_t i = 0; i < 60'000; i += 7) cases[4].lists[0][i] = -0.0f;
  cases[5] = {"one value", {std::vector<float>(100'000, 7.25f), {inf, NAN}}, {{0, 100'000}, {0, 2}}};
  cases[6] = {"two neighbouring keys", {std::vector<float>(100'000, 5.0f)}, {{0, 100'000}}};
  for (std::size_t i = 0; i < 100'000; i += 3) cases[6].lists[0][i] = std::nextafter(5.0f, 6.0f);
  // Thousands of keys in each of a few buckets beside a far value: buckets large enough for the
  // radix sort and for the comparison sort, each of too many keys to count them.
  cases[7] = {"clustered beside a far value", {spread(100'000, 1.0f, 0.001f, 30011), spread(10'000, 2.0f, 0.01f, 9973), {1e30f}},
              {{0, 100'000}, {0, 10'000}, {0, 1}}};
  cases[8].name = "courses in runs";
  for (int boat = 0; boat < 3; ++boat) {
    std::vector<float>& courses = cases[8].lists.emplace_back();
    for (int i = 0; i < 60'000; ++i) {
      constexpr float kCourses[] = {5, 75, 178, 262};
      courses.push_back(kCourses[(i / 900 + boat) % 4] + 1e-4f * static_cast<float>(i) + (i % 1500 == 0 ? NAN : 0.0f));
    }
    cases[8].ranges.push_back({0, 60'000});
  }
  return cases;
}

// The fleet's sort reads only the finite values of each list's ranges and answers what sorting
// them together does.
TEST(TrackPercentileScale, fleet_sort_takes_the_finite_values_of_every_range) {
  for (const FleetColourCase& c : fleet_colour_cases()) {
    const std::vector<float> expected = c.sorted();
    const std::vector<ColourValueRanges> sources = c.sources();
    for (const std::size_t threads_of : {1, 3, 8}) {
      test::ThreadPerPart threads(threads_of);
      const SortedColourValues sorted = sort_colour_lists(sources, threads);
      ASSERT_EQ(sorted.size, expected.size()) << c.name << " " << threads_of;
      for (std::size_t i = 0; i < sorted.size; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(sorted.values()[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << c.name << " " << threads_of << " " << i;
      }
    }
  }
  const std::vector<float> few = {3, NAN, 1, 2};
  const std::vector<std::uint32_t> all = {0, 4};
  const std::vector<ColourValueRanges> few_sources = {{few, all}, {}, {few, {}}};
  const SortedColourValues three = sort_colour_lists(few_sources, sequential_executor());
  EXPECT_EQ(std::vector<float>(three.values().begin(), three.values().end()), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(sort_colour_lists({}, sequential_executor()).size, 0u);
}

// The fleet's order, sorting only the buckets it is read in, answers as the sorted list does for
// the ranks of every listed value, the positions of values asked for (between and beside the
// listed ones, beyond both ends, both zeros, none finite), the palette's edges and its ticks.
TEST(TrackPercentileScale, fleet_order_reads_as_the_sorted_list) {
  const float inf = std::numeric_limits<float>::infinity();
  constexpr std::uint64_t kShades = 7;
  for (const FleetColourCase& c : fleet_colour_cases()) {
    const std::vector<float> expected = c.sorted();
    std::vector<float> asked = {NAN, inf, -inf, 0.0f, -0.0f, 1e-30f, -1e-30f};
    if (!expected.empty()) {
      asked.insert(asked.end(), {std::nextafter(expected.front(), -inf), std::nextafter(expected.back(), inf),
                                 std::nextafter(expected.front(), inf), std::nextafter(expected.back(), -inf)});
    }
    for (std::size_t i = 0; i + 1 < expected.size(); i += 337) {
      asked.push_back(expected[i]);
      asked.push_back(expected[i] + (expected[i + 1] - expected[i]) / 2);
      asked.push_back(std::nextafter(expected[i], inf));
    }
    const std::vector<std::uint32_t> every_asked = {0, static_cast<std::uint32_t>(asked.size())};
    const std::vector<ColourValueRanges> queried = {{asked, every_asked}};
    const std::vector<ColourValueRanges> sources = c.sources();
    const TrackColourRanker sorted_ranker(expected);
    for (const std::size_t threads_of : {1, 3}) {
      test::ThreadPerPart threads(threads_of);
      const ColourValueOrder order(sources, queried, kShades, threads);
      ASSERT_EQ(order.size(), expected.size()) << c.name;
      const TrackColourRanker ranker(order);
      ASSERT_EQ(ranker.empty(), expected.empty()) << c.name;
      std::uint8_t near = 0;
      std::vector<std::uint8_t> ranks(expected.size(), 255);
      ranker.listed_ranks(expected, ranks, false, near);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(ranks[i], sorted_ranker.listed_rank(expected[i])) << c.name << " " << threads_of << " " << expected[i];
      }
      for (const float x : asked) {
        if (!std::isfinite(x)) continue;
        EXPECT_EQ(ranker.rank(x), sorted_ranker.rank(x)) << c.name << " " << threads_of << " " << x;
        EXPECT_EQ(percentile_position(x, order), percentile_position(x, expected)) << c.name << " " << x;
      }
      EXPECT_EQ(palette_edges(order, kShades), palette_edges(expected, kShades)) << c.name;
      for (const bool lower : {false, true}) EXPECT_EQ(palette_ticks(order, lower), palette_ticks(expected, lower)) << c.name;
    }
  }
  EXPECT_TRUE(TrackColourRanker(ColourValueOrder({}, {}, kShades, sequential_executor())).empty());
}

TEST(TrackLabels, distances_purposes_and_developer_switches) {
  // Each unit starts at its own threshold: 1 km, 1 m and 1 cm, never 1000 m, 100 cm or 10 mm.
  const std::pair<double, const char*> distances[] = {{0.004, "4 mm"}, {0.25, "25 cm"},  {3.456, "3.46 m"},
                                                      {12.34, "12.3 m"}, {1500, "1.50 km"}, {20000, "20 km"},
                                                      {-5, "5 m"},       {1000, "1 km"},    {1, "1 m"},
                                                      {0.01, "1 cm"},    {0.5, "50 cm"},    {0.005, "5 mm"},
                                                      {1.234, "1.23 m"}};
  for (const auto& [metres, text] : distances) EXPECT_EQ(distance_text(metres), text) << metres;
  EXPECT_EQ(normalize_track_purpose(" Report "), "report");
  EXPECT_EQ(normalize_track_purpose("auto"), "settled");
  EXPECT_EQ(normalize_track_purpose("Day-Leg-Preview"), "day-leg-preview");

  TrackWindowRequest request;
  request.developer_overlay = {true, true};
  request.purpose = "report";
  EXPECT_FALSE(developer_lines_enabled(request) || board_movements_enabled(request));
  request.purpose = " Interactive-Time ";
  EXPECT_TRUE(developer_lines_enabled(request) && board_movements_enabled(request));
}

// Reduced into the circle before rounding only: the whole degrees run from 0 to 360.
TEST(TrackLabels, wind_labels_round_after_reducing_and_reach_360) {
  const struct {
    double degrees;
    const char* true_label;
  } cases[] = {{359.6, "360\u00B0T"}, {359.5, "360\u00B0T"}, {359.4, "359\u00B0T"}, {-0.4, "360\u00B0T"},
               {720.4, "0\u00B0T"},   {-90, "270\u00B0T"},   {12.5, "13\u00B0T"},   {std::nan(""), "0\u00B0T"},
               {INFINITY, "0\u00B0T"}};
  for (const auto& c : cases) EXPECT_EQ(track_true_wind_label(c.degrees), c.true_label) << c.degrees;
  EXPECT_EQ(track_magnetic_wind_label(359.7), "360\u00B0M");
  EXPECT_EQ(track_magnetic_wind_label(-90), "270\u00B0M");
}

TEST(TrackLabels, course_objects_turn_into_the_wind_frame) {
  const TrackWindPoint p = rotate_track_point(1, 0, 90);
  EXPECT_NEAR(p.x, 0, 1e-7);
  EXPECT_NEAR(p.y, 1, 1e-7);
  EXPECT_EQ(rotate_track_point(10, 0, 450).y, rotate_track_point(10, 0, 90).y);
  // A hair below north turns by 0, not by a full turn whose sine is not quite 0.
  EXPECT_EQ(rotate_track_point(10, 0, -1e-20).y, 0.0f);
  EXPECT_TRUE(std::isnan(rotate_track_point(1e8, 0, 0).x));
  EXPECT_TRUE(std::isnan(rotate_track_point(1, NAN, 0).y));

  TrackSceneLine gate{"gate", "G", 0, 0, 0, 10, 5000, -3.6};
  TrackWindowFeatureSettings settings;
  settings.gate_bias_mode = "auto";
  const TrackPayloadLine g = gate_line(gate, 0, settings);
  EXPECT_EQ(g.label, "Gate bias 4 m");
  EXPECT_EQ(g.visible_from_ts_ms, 5000 - 180000);
  EXPECT_EQ(g.visible_to_ts_ms, 5000 + 180000);
  EXPECT_DOUBLE_EQ(*g.length_meters, 10);
  EXPECT_DOUBLE_EQ(*g.bias_angle_deg, 90);
  // Radians turn into degrees by the one factor 57.29577951308232 (180 / pi differs in the last bit).
  EXPECT_EQ(*rotate_track_line({"start", "S", 0, 0, 1, 8, {}, {}}, 0).first.bias_angle_deg, 82.8749836510982);
  gate.timestamp_ms.reset();
  EXPECT_FALSE(gate_line(gate, 0, settings).visible_from_ts_ms.has_value());

  const TrackPayloadMark mark = rotate_track_mark({"mark", "M1", "#fff", 0, 2}, 90);
  EXPECT_NEAR(mark.x, -2, 1e-6);
  EXPECT_EQ(mark.color, "#fff");
  EXPECT_FALSE(mark.log_index.has_value());
  const TrackReachStart start = rotate_reach_start({"auto", true, 1, 0, 0, 1}, 90);
  EXPECT_NEAR(start.m1_y, 1, 1e-6);
  EXPECT_NEAR(start.green_x, -1, 1e-6);
}

}  // namespace
}  // namespace bw::core

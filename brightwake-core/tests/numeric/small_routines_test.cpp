// Shared small routines: rounding marks, medians, colours, team names, cross-log indexing,
// rounding candidates, leg progress and tick rounding.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/numeric/small_routines.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

using test::parse_json;

TEST(SmallRoutines, resolves_the_rounded_mark_by_leg_kind) {
  const json::Value marks =
      parse_json(R"({"portMark":{"x":0,"y":100},"starboardMark":{"x":0,"y":50},"favoredSide":"PORT"})");
  // Windward takes the mark with the smaller value along the wind and leeward the larger. The last
  // number relates the chosen mark to favoredSide: 1 if it is that side, 0 if it is the other, 2
  // if no single mark was chosen or no side is named. Here windward takes starboard at 50 while
  // port is favoured, hence 0.
  EXPECT_EQ(*resolve_rounding_mark(marks, "windward", 0, nullptr), (RoundingMarkChoice{"windward", 50, 0}));
  EXPECT_EQ(*resolve_rounding_mark(marks, "leeward", 0, nullptr), (RoundingMarkChoice{"leeward", 100, 1}));
  // Without a leg kind the position is midway between the marks, (100 + 50) / 2 = 75.
  EXPECT_EQ(*resolve_rounding_mark(marks, std::nullopt, 0, nullptr), (RoundingMarkChoice{"transition", 75, 2}));
  // Directions wrap by full turns: 450 is 90.
  EXPECT_EQ(*resolve_rounding_mark(marks, "windward", 450, nullptr), *resolve_rounding_mark(marks, "windward", 90, nullptr));
  // A direction that is not a number counts as 0.
  EXPECT_EQ(*resolve_rounding_mark(marks, "windward", std::nan(""), nullptr),
            *resolve_rounding_mark(marks, "windward", 0, nullptr));

  // A mark at the coordinate limit is present but unusable: every comparison with it fails.
  const json::Value far = parse_json(R"({"portMark":{"x":100000000,"y":1},"starboardMark":{"x":0,"y":50}})");
  EXPECT_EQ(*resolve_rounding_mark(far, "windward", 0, nullptr), (RoundingMarkChoice{"windward", 50, 2}));

  const json::Value single = parse_json(R"({"starboardMark":{"x":3,"y":-2.5},"favoredSide":"starboard"})");
  // A lone mark is used whatever its side, and the role says so when no leg kind is given.
  EXPECT_EQ(*resolve_rounding_mark(single, std::nullopt, 0, nullptr), (RoundingMarkChoice{"single-mark", -2.5, 1}));
  // A leg kind that is given becomes the role as it stands, even one that is neither windward nor
  // leeward.
  EXPECT_EQ(resolve_rounding_mark(single, "reach", 0, nullptr)->role, "reach");
  // A direction a hair below north turns by 0, not by a full turn whose sine is not quite 0.
  const json::Value east = parse_json(R"({"portMark":{"x":1,"y":0}})");
  EXPECT_EQ(*resolve_rounding_mark(east, std::nullopt, -1e-20, nullptr), (RoundingMarkChoice{"single-mark", 0, 2}));

  // The x is text, not a number, so this mark does not count and the event has no usable mark.
  const json::Value none = parse_json(R"({"portMark":{"x":"1","y":2}})");
  const json::Value fallback = parse_json(R"({"x":0,"y":7})");
  EXPECT_FALSE(resolve_rounding_mark(none, "windward", 0, nullptr));
  // The fallback point gives the position, and the role is then transition even though the leg
  // kind is windward.
  EXPECT_EQ(*resolve_rounding_mark(none, "windward", 0, &fallback), (RoundingMarkChoice{"transition", 7, 2}));
  const json::Value bad_fallback = parse_json(R"({"x":0})");
  // A fallback without y is no better than none, so the result is empty.
  EXPECT_FALSE(resolve_rounding_mark(none, "windward", 0, &bad_fallback));
}

// A gate mark counts only with finite coordinates below 1e8 in magnitude; then the side picks one of
// two marks, one mark stands alone, and with none the point gives the position. Values along the
// wind are y cos W + x sin W, rounded to f32.
TEST(SmallRoutines, places_a_gate_along_the_wind) {
  const std::string both = R"({"portMark":{"x":0,"y":100},"starboardMark":{"x":0,"y":50}})";
  const std::string far_starboard = R"({"portMark":{"x":0,"y":100},"starboardMark":{"x":100000000,"y":50}})";
  const std::string far_port = R"({"portMark":{"x":0,"y":-100000000},"starboardMark":{"x":0,"y":50}})";
  // Turned by 30 degrees, port is 10 * 0.8660 + 20 * 0.5 = 18.66 and starboard 50 * 0.8660 =
  // 43.30, so windward takes port here.
  const std::string tilted = R"({"portMark":{"x":20,"y":10},"starboardMark":{"x":0,"y":50}})";
  // Port has a text x and drops out, leaving starboard: 2.25 * 0.8660 - 7.5 * 0.5 = -1.80.
  const std::string text_port = R"({"portMark":{"x":"1","y":2},"starboardMark":{"x":-7.5,"y":2.25}})";
  const struct {
    std::string event;
    // With two usable marks, none or a kind such as reach gives their mean.
    std::optional<std::string_view> side;
    double wind;
    std::string point;  // empty for none
    std::optional<double> y;
  } cases[] = {
      {both, "leeward", 0, "", 100},
      {both, "windward", 0, "", 50},
      {both, std::nullopt, 0, "", 75},
      {both, "reach", 0, "", 75},
      {far_starboard, "leeward", 0, "", 100},
      {far_starboard, "windward", 0, "", 100},
      {far_port, "windward", 0, "", 50},
      {far_port, "leeward", 0, "", 50},
      {tilted, "windward", 30, "", 18.660253524780273},
      {tilted, "leeward", 30, "", 43.30126953125},
      {tilted, "leeward", 390, "", 43.30126953125},
      {text_port, "leeward", 30, "", -1.8014428615570068},
      // Marks within range whose rotated value passes 1e8 still count.
      {R"({"portMark":{"x":90000000,"y":90000000}})", "windward", 45, "", 127279224.0},
      {R"({"portMark":{"x":100000000,"y":0}})", "windward", 0, R"({"x":0,"y":7})", 7},
      {"{}", std::nullopt, 90, R"({"x":3,"y":4})", 3},
      {"{}", std::nullopt, std::nan(""), R"({"x":3,"y":4})", 4},
      {"{}", std::nullopt, 0, R"({"x":"3","y":4})", std::nullopt},
      {"{}", "windward", 0, R"({"y":4})", std::nullopt},
      {"{}", "windward", 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event + " " + std::string(c.side.value_or("-")) + " " + c.point);
    const json::Value event = parse_json(c.event);
    // Held in a local so that the pointer passed below stays valid during the call. An empty text
    // becomes a null pointer.
    const std::optional<json::Value> point = c.point.empty() ? std::nullopt : std::optional(parse_json(c.point));
    // The expected values are exact because of the rounding to f32. Near 1.27e8 floats are 8
    // apart, so 90000000 * sqrt(2) = 127279220.6 becomes 127279224.
    EXPECT_EQ(gate_position_along_wind(event, c.side, c.wind, point ? &*point : nullptr), c.y);
  }
}

TEST(SmallRoutines, medians) {
  std::vector<double> four = {3, 1, 2, 4};
  // An even count gives the lower of the two middle values, 2, and not their mean of 2.5. The
  // caller's vector is left sorted, as the next check shows.
  EXPECT_EQ(lower_median_all_finite(four), 2.0);
  EXPECT_EQ(four, (std::vector<double>{1, 2, 3, 4}));
  std::vector<double> one = {5}, with_nan = {1, std::nan("")}, empty;
  EXPECT_EQ(lower_median_all_finite(one), 5.0);
  // One NaN refuses the whole set here, whereas median_of_finite drops it and goes on.
  EXPECT_FALSE(lower_median_all_finite(with_nan));
  EXPECT_FALSE(lower_median_all_finite(empty));

  const std::vector<double> a = {3, std::nan(""), 1, 2}, b = {4, 1, 3, 2}, c = {std::nan("")};
  EXPECT_EQ(median_of_finite(a), 2.0);
  // This median averages the two middle values: (2 + 3) / 2.
  EXPECT_EQ(median_of_finite(b), 2.5);
  EXPECT_FALSE(median_of_finite(c));
}

TEST(SmallRoutines, srgb_decoding_and_boat_point) {
  // 0.04045 is where the sRGB curve changes from its straight part to its power part. The straight
  // part gives 0.04045 / 12.92 = 0.0031308.
  const LinearRgb rgb = srgb_to_linear(0.04045, 1, 0);
  EXPECT_NEAR(rgb.red, 0.0031308, 1e-7);
  EXPECT_DOUBLE_EQ(rgb.green, 1.0);
  EXPECT_DOUBLE_EQ(rgb.blue, 0.0);
  // Whole coordinates keep a decimal point in the JSON, so -2 is written as -2.0.
  EXPECT_EQ(json::to_compact(write_boat_point({1.5, -2})), R"({"x":1.5,"y":-2.0})");
}

TEST(SmallRoutines, team_name_texts) {
  EXPECT_EQ(collapse_whitespace(json::Value(" \tAlpha  \t Bravo\n ")), "Alpha Bravo");
  // A value that is not a string yields an empty text rather than its digits.
  EXPECT_EQ(collapse_whitespace(json::Value(std::uint64_t{7})), "");
  const struct {
    std::string name;
    bool meaningful;
  } cases[] = {{"BoAt 12", false},  {"boat +12", false}, {"team", false},     {"Unknown", false},
               {"", false},         {"boat -5", true},   {"team alpha", true}, {"boat +", true},
               {"boat 1x", true},   {"boat 99999999999999999999", true},    {std::string(161, 'a'), false},
               {std::string(160, 'a'), true}};
  // Placeholders are refused in any letter case, including "boat" with a number. A plus sign still
  // makes a number, but a minus sign, a trailing letter or twenty digits, too many for 64 bits,
  // make it a name. The length limit is 160.
  for (const auto& c : cases) EXPECT_EQ(is_meaningful_team_name(c.name), c.meaningful) << c.name;
}

TEST(SmallRoutines, indexes_crosslog_entries_last_wins) {
  std::map<std::int32_t, CrossLogIndexed> index;
  const std::vector<std::uint64_t> side = {10, 20, 30};
  // The last field of an entry picks from side, so 2 gives 30. The second entry's key, 2^31, does
  // not fit the map's 32-bit key and is skipped rather than wrapped.
  index_crosslog_entries({{5, 1, 2, 0}, {std::int64_t{1} << 31, 3, 4, 1}, {5, 5, 6, 2}}, side, index);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at(5), (CrossLogIndexed{5, 6, 30}));
}

TEST(SmallRoutines, nearest_rounding_candidate_ties) {
  const std::vector<RoundingCandidate> three = {{0, 9, "a"}, {0, 11, "b"}, {0, 12, "c"}};
  EXPECT_EQ(nearest_rounding_candidate(three, 11), 1u);
  const std::vector<RoundingCandidate> tie = {{0, 9, "m"}, {0, 13, "k"}};
  // Both lie 2 away from 11, so the smaller key, k, decides.
  EXPECT_EQ(nearest_rounding_candidate(tie, 11), 1u);
  const std::vector<RoundingCandidate> same_key = {{5, 9, "k"}, {2, 13, "k"}, {2, 13, "k"}};
  // Distance and key tie as well. The answer has first number 2 rather than 5, and of the two
  // identical candidates it is the earlier.
  EXPECT_EQ(nearest_rounding_candidate(same_key, 11), 1u);
}

TEST(SmallRoutines, leg_segment_progress_caps_and_skips_the_first) {
  std::vector<double> span(10), progress(10);
  for (int i = 0; i < 10; ++i) {
    span[i] = 1000.0 * i;
    progress[i] = 100.0 - 10.0 * i;
  }
  // Each step changes progress by -10, which the factor -1 turns into a gain. The first leg
  // reports its span but no progress. The third sums 10, 20, 30, 40 and stops, as 40 is the first
  // total to reach 35.
  const auto out = leg_segment_progress({{0, 9, -1}, {2, 4, -1}, {0, 9, -1}, {0, 9, 1}}, span, progress, 3000, 35);
  EXPECT_EQ(out[0], (LegSegmentProgress{0, 9, -1, 0, 9000}));
  EXPECT_EQ(out[1], (LegSegmentProgress{2, 4, -1, 0, 2000}));   // span below the threshold
  EXPECT_EQ(out[2], (LegSegmentProgress{0, 9, -1, 40, 9000}));  // stops once 35 is reached
  EXPECT_EQ(out[3].progress, 0.0);                               // decreasing with factor 1 adds nothing
  const auto outside = leg_segment_progress({{0, 1, 1}, {5, 20, 1}}, span, progress, 0, 1e9);
  // An end index of 20 lies past the ten samples, so the leg gets a span of 0 instead of a read
  // out of range.
  EXPECT_EQ(outside[1].span, 0.0);
}

TEST(SmallRoutines, scale_and_round_values) {
  // 0.1 + 0.2 is slightly above 0.3 as a double, and rounding removes the excess.
  EXPECT_EQ(scale_and_round_values({0.1 + 0.2}, 1), (std::vector<double>{0.3}));
  // A divisor of 0 gives an empty list, not infinities.
  EXPECT_EQ(scale_and_round_values({1, 2, -3}, 0), (std::vector<double>{}));
  // NaN is dropped, so the result can be shorter than the input and later values move up.
  EXPECT_EQ(scale_and_round_values({5, std::nan(""), 2.5}, 2), (std::vector<double>{2.5, 1.25}));
}

}  // namespace
}  // namespace bw::core

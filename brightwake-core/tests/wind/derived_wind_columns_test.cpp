// The derived wind kernel over packed columns: request refusals, angles, tack and leg state,
// normalised keys, pairs and the SailGP hull mode.
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/wind/derived_wind_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "brightwake/core/numeric/angles.h"

namespace bw::core {
namespace {

// Builds a packed request column by column, each as f64.
struct PackedBuilder {
  PackedWindRequest request;

  // Appends the values to the payload and returns where they lie, so each call's range starts
  // where the last one ended. The reference holds offsets rather than pointers, which keeps
  // earlier references good when the payload grows and moves.
  WindInputColumnRef add(const std::vector<double>& values, std::string key = "") {
    WindInputColumnRef ref{"f64", std::move(key), request.payload.size(), values.size() * 8, values.size()};
    // The old end of the payload is where the new bytes go; it has to be read before the resize
    // moves that end.
    const std::size_t at = request.payload.size();
    request.payload.resize(at + values.size() * 8);
    std::memcpy(request.payload.data() + at, values.data(), values.size() * 8);
    return ref;
  }

  // ts at 1 s steps, the positions, course and speed.
  PackedBuilder(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& cog,
                const std::vector<double>& sog, double wind) {
    // Row i gets i * 1000 ms, so three rows are stamped 0, 1000 and 2000.
    std::vector<double> ts;
    for (std::size_t i = 0; i < x.size(); ++i) ts.push_back(1000.0 * static_cast<double>(i));
    // The row count comes from x alone, so the other vectors need at least as many values or the
    // kernel refuses the request.
    request.row_count = x.size();
    request.wind_deg = wind;
    request.ts = add(ts);
    request.x = add(x);
    request.y = add(y);
    // The sources are optional and start out absent; they must exist before the course and speed
    // are set through the arrow.
    request.sources = PackedWindSources{};
    request.sources->cog = add(cog);
    request.sources->sog = add(sog);
  }
};

// Finds a column by its output name; columns[i] describes buffers[i]. The reference points into
// the result, so a temporary result may be used only within the same full expression.
const std::vector<float>& wind_column(const PackedWindResult& result, std::string_view name) {
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    if (result.columns[i].name == name) return result.buffers[i];
  }
  ADD_FAILURE() << "no column " << name;
  // The failure above does not stop the test, so a reference still has to be returned; a static
  // vector outlives the call.
  static const std::vector<float> none;
  return none;
}

// Runs the kernel and unpacks the result. A refusal is recorded with its message and yields an
// empty result, so the column lookups that follow fail as well instead of reading a value that is
// not there.
PackedWindResult run_packed(PackedBuilder& b) {
  auto result = compute_packed_wind_columns(b.request);
  EXPECT_TRUE(result.ok()) << result.error();
  return result ? std::move(result).value() : PackedWindResult{};
}

TEST(DerivedWindColumns, refuses_bad_row_counts_and_columns) {
  // Five columns of two f64 rows make 5 * 2 * 8 = 80 payload bytes, the length the range message
  // below quotes. A column here is 16 bytes long, hence the range 1000..1016, and the largest
  // 64-bit offset plus 16 wraps around.
  PackedBuilder b({0, 1}, {0, 1}, {0, 0}, {5, 5}, 0);
  struct Case {
    std::function<void(PackedWindRequest&)> change;
    std::string message;
  } cases[] = {
      {[](PackedWindRequest& r) { r.row_count = 0; }, "Wind row count must be greater than zero."},
      {[](PackedWindRequest& r) { r.row_count = std::uint64_t{1} << 32; },
       "Wind row count exceeds supported packed response length."},
      {[](PackedWindRequest& r) { r.row_count = 3; }, "Wind column ts length 2 is shorter than row count 3."},
      {[](PackedWindRequest& r) { r.x.scalar_type = "float"; }, "Wind column x has unsupported type 'float'."},
      {[](PackedWindRequest& r) { r.y.byte_offset = 1000; }, "Wind packed byte range 1000..1016 exceeds payload length 80."},
      {[](PackedWindRequest& r) { r.y.byte_offset = ~std::uint64_t{0}; }, "Wind packed byte range overflows."},
      {[](PackedWindRequest& r) { r.sources->cog->byte_length = 12; },
       "Wind column cog byte length 12 is shorter than 2 rows of 8 bytes."},
      {[](PackedWindRequest& r) { r.windward_keys.push_back({"f64", std::nullopt, 0, 0, 2}); },
       "Wind column windward byte length 0 is shorter than 2 rows of 8 bytes."},
      {[](PackedWindRequest& r) { r.windward_keys.push_back({"f64", "", 0, 0, 2}); },
       "Wind column  byte length 0 is shorter than 2 rows of 8 bytes."},  // a key given empty is its name
      {[](PackedWindRequest& r) { r.legwise_keys.push_back({"f64", std::nullopt, 0, 0, 2}); },
       "Wind column legwise byte length 0 is shorter than 2 rows of 8 bytes."},
      {[](PackedWindRequest& r) { r.legwise_keys.push_back({"f64", "", 0, 0, 2}); },
       "Wind column  byte length 0 is shorter than 2 rows of 8 bytes."},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one case's damage does not decide the message of the
    // next.
    PackedWindRequest r = b.request;
    c.change(r);
    auto result = compute_packed_wind_columns(std::move(r));
    // Stops here on an accepted request, since error() is only meaningful after a refusal.
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.error(), c.message);
  }
  PackedWindRequest capitals = b.request;
  // Trimmed and in lower case the key is atw, which the kernel computes itself. That is why an
  // empty range passes here, while the unnamed windward key above is refused for the same zero
  // length.
  capitals.windward_keys.push_back({"f64", " ATW", 0, 0, 0});  // a placeholder, never read
  capitals.x.scalar_type = "F64";
  EXPECT_TRUE(compute_packed_wind_columns(std::move(capitals)).ok());
}

TEST(DerivedWindColumns, angle_side_and_speed_towards_the_wind) {
  struct Case {
    // The angle is wind minus course folded into -180 up to but not including 180. Wind 370 on
    // course 0 gives 910 mod 360 = 190, less 180 = 10. Wind 180 on course 0 gives 720 mod 360 = 0,
    // less 180 = -180, so dead downwind comes out negative and counts as port.
    double wind, cog, atw, starboard;
  } cases[] = {{45, 0, 45, 1}, {0, 90, -90, 0}, {370, 0, 10, 1}, {-90, 0, -90, 0}, {180, 0, -180, 0}};
  for (const Case& c : cases) {
    PackedBuilder b({0, 0}, {0, 1}, {c.cog, c.cog}, {10, 10}, c.wind);
    const PackedWindResult r = run_packed(b);
    SCOPED_TRACE(c.wind);
    EXPECT_FLOAT_EQ(wind_column(r, "atw")[0], c.atw);
    EXPECT_EQ(wind_column(r, "starboard")[0], c.starboard);
    // Speed made good is the cosine of the angle times the speed: 45 degrees at 10 gives about
    // 7.07, and -180 gives -10, negative when sailing away from the wind.
    EXPECT_NEAR(wind_column(r, "vmg")[0], std::cos(c.atw * M_PI / 180) * 10, 1e-5);
  }
  // 370 rotates like 10 and -90 like 270.
  for (const auto& [a, b] : {std::pair{370.0, 10.0}, {-90.0, 270.0}}) {
    // The columns are compared exactly, not within a tolerance. The sine of 370 degrees may differ
    // from that of 10 in its last bits, so equality rests on both winds being brought to the same
    // angle.
    PackedBuilder pa({3, 4}, {5, -2}, {0, 0}, {1, 1}, a);
    PackedBuilder pb({3, 4}, {5, -2}, {0, 0}, {1, 1}, b);
    EXPECT_EQ(wind_column(run_packed(pa), "rotated_x"), wind_column(run_packed(pb), "rotated_x"));
    EXPECT_EQ(wind_column(run_packed(pa), "rotated_y"), wind_column(run_packed(pb), "rotated_y"));
  }
}

// Degrees become radians as (d·π)/180; d·(π/180) differs in the last bit, which these rows show:
// an upwind reference equal to the row's rotated position, and a speed whose made-good value lies on
// a tie between two floats.
TEST(DerivedWindColumns, degrees_turn_into_radians_as_written) {
  PackedBuilder rotated({100, 100}, {0, 0}, {0, 0}, {10, 10}, 3);
  // With y at 0 and x at 100 the rotated y is sin(3 degrees) * 100, about 5.23. The reference is
  // the same expression, so the distance is exactly zero only if the kernel rounds in the same
  // order.
  rotated.request.up_ref_y = std::sin(3 * kPi / 180) * 100;
  // Checks the premise first: if both orders of multiplication gave the same double here, the zero
  // below would prove nothing.
  ASSERT_NE(*rotated.request.up_ref_y, std::sin(3 * kDegToRad) * 100);
  EXPECT_EQ(wind_column(run_packed(rotated), "updistabs")[0], 0.0f);

  const double sog = 12.69018880699122;
  // The made-good speed is about 10. Narrowing to float normally hides a last-bit difference
  // between doubles; this speed is picked so that the two orders round to different floats.
  const float made_good = static_cast<float>(std::cos(38 * kPi / 180) * sog);
  ASSERT_NE(made_good, static_cast<float>(std::cos(38 * kDegToRad) * sog));
  PackedBuilder towards({0, 0}, {0, 1}, {0, 0}, {sog, sog}, 38);
  EXPECT_EQ(wind_column(run_packed(towards), "vmg")[0], made_good);
}

TEST(DerivedWindColumns, angle_to_the_wind_for_any_course_on_any_row) {
  // Courses of every size among ordinary ones, on rows at and across the kernel's block edges;
  // each row's angle is (wind - course + 540) mod 360 - 180, none without a finite course.
  const double odd[] = {-30, 719.5, 1000, -5000, 3599, 1e17, -1e300, kNan, INFINITY, -INFINITY, 0, 359.99};
  // The rows do not fill whole blocks of 512: two full ones are followed by 276 rows, so the
  // kernel's handling of a short last block is covered too.
  const std::size_t rows = 1300;
  // Row at[k] receives course odd[k], so both lists must keep the same length of 12. The courses
  // that are not finite land on rows 1024, 1200 and 1297, with ordinary courses around them that
  // must stay unaffected.
  const std::size_t at[] = {0, 1, 510, 511, 512, 513, 1023, 1024, 1200, 1297, 1298, 1299};
  for (const double wind : {0.0, 220.0, 359.5, -40.0, 725.0}) {
    std::vector<double> cog(rows);
    // Steps of 7.3 degrees wrapped at 360 spread the ordinary courses around the whole circle.
    for (std::size_t i = 0; i < rows; ++i) cog[i] = std::fmod(static_cast<double>(i) * 7.3, 360.0);
    for (std::size_t k = 0; k < std::size(at); ++k) cog[at[k]] = odd[k];
    PackedBuilder b(std::vector<double>(rows, 1), std::vector<double>(rows, 2), cog, std::vector<double>(rows, 5),
                    wind);
    const PackedWindResult r = run_packed(b);
    const auto& atw = wind_column(r, "atw");
    const auto& vmg = wind_column(r, "vmg");
    const auto& starboard = wind_column(r, "starboard");
    for (std::size_t i = 0; i < rows; ++i) {
      SCOPED_TRACE(::testing::Message() << "wind " << wind << " row " << i << " course " << cog[i]);
      if (!std::isfinite(cog[i])) {
        EXPECT_TRUE(std::isnan(atw[i]) && std::isnan(vmg[i]) && std::isnan(starboard[i]));
        continue;
      }
      // fmod keeps the sign of its first argument, hence the correction below. Wind 0 and course
      // 1000 give -460, fmod makes that -100, adding 360 gives 260, and less 180 the angle is 80.
      double expected = std::fmod(wind - cog[i] + 540.0, 360.0);
      if (expected < 0) expected += 360.0;
      expected -= 180.0;
      EXPECT_EQ(atw[i], static_cast<float>(expected));
      // kDegToRad may differ from the kernel's order of multiplication in the last bit of the
      // double, which normally vanishes in the conversion to float.
      EXPECT_EQ(vmg[i], static_cast<float>(std::cos(expected * kDegToRad) * 5));
      // Starboard needs an angle strictly above zero: wind 0 on course 0, as on row 1298, is head
      // to wind and counts as port.
      EXPECT_EQ(starboard[i], expected > 0 ? 1.0f : 0.0f);
    }
  }
}

TEST(DerivedWindColumns, rows_without_course_keep_position_and_leave_no_tack_trace) {
  // Wind from the north; courses: starboard, none, port, port.
  PackedBuilder b({0, 0, 0, 0}, {0, 1, 2, 3}, {300, kNan, 60, 60}, {5, 5, 5, 5}, 0);
  b.request.up_ref_y = 1.0;
  const PackedWindResult r = run_packed(b);
  // Rotation uses only the position and the wind, so row 1 keeps its rotated y of 1 and, with the
  // reference also at 1, a distance of 0.
  EXPECT_FLOAT_EQ(wind_column(r, "rotated_y")[1], 1.0f);
  EXPECT_FLOAT_EQ(wind_column(r, "updistabs")[1], 0.0f);
  EXPECT_TRUE(std::isnan(wind_column(r, "atw")[1]));
  EXPECT_TRUE(std::isnan(wind_column(r, "starboard")[1]));
  EXPECT_TRUE(std::isnan(wind_column(r, "upwindleg")[1]));
  EXPECT_TRUE(std::isnan(wind_column(r, "vmg")[1]));
  // Courses 300 and 60 give angles of 60 and -60, starboard and port. The missing row reports no
  // change and does not erase the side before it, so row 2 is compared with row 0 and carries the
  // single change.
  EXPECT_EQ(wind_column(r, "istackchange"), (std::vector<float>{0, 0, 1, 0}));
}

TEST(DerivedWindColumns, leg_direction_needs_a_clear_rise) {
  // Downwind (course 180 in a northerly) while rotated_y rises slowly, then faster.
  std::vector<double> y = {10, 9, 8, 8.05, 8.10, 8.19};
  PackedBuilder b({0, 0, 0, 0, 0, 0}, y, {180, 180, 180, 180, 180, 180}, {5, 5, 5, 5, 5, 5}, 0);
  const PackedWindResult r = run_packed(b);
  EXPECT_EQ(wind_column(r, "upwindleg"), (std::vector<float>{-1, -1, -1, -1, -1, 1}));
}

// Legs and tacks of a long track whose stretches begin at and across the kernel's block edges: the
// same wherever the track starts, after any number of rows without course or position.
TEST(DerivedWindColumns, tacks_and_legs_across_block_edges) {
  // Wind from the north. Each stretch: its rows, the rise of y per row, the board (course 45 is on
  // port, 315 on starboard) and the leg it shows; a rise below the threshold keeps the leg before.
  struct Stretch {
    // The first two stretches add up to 511 rows, so the single falling row is row 511 and the
    // single rising one row 512, one on each side of an edge. The three-row stretch covers rows
    // 1022 to 1024 and so crosses the next edge.
    std::size_t rows;
    double rise;
    double cog;
    float leg;
  } stretches[] = {{300, 0.3, 45, 1},     {211, 0.3, 315, 1},    {1, -0.3, 315, -1},     {1, 0.3, 45, 1},
                   {200, 0.05, 45, 1},    {309, -0.3, 315, -1},  {3, 0.05, 45, -1},      {200, 0.3, 315, 1},
                   {300, -0.01, 315, 1},  {1, -0.3, 45, -1},     {500, 0.3, 45, 1}};
  std::vector<double> y, cog;
  std::vector<float> legs, tacks;
  double at = 0;
  for (const Stretch& s : stretches) {
    for (std::size_t i = 0; i < s.rows; ++i) {
      at += s.rise;
      y.push_back(at);
      // Compares with the course of the row before, so it must run before this row's course is
      // pushed. Only the first row of a stretch on the other board gets a 1; the very first row
      // has nothing before it and gets 0.
      tacks.push_back(!cog.empty() && cog.back() != s.cog ? 1.0f : 0.0f);
      cog.push_back(s.cog);
      legs.push_back(s.leg);
    }
  }
  legs[0] = 1;  // the first row's leg comes from its angle: upwind
  const std::size_t rows = y.size();
  // Each lead shifts the stretches against the blocks: with one row in front, the single falling
  // row moves from 511 to 512. With 700 the whole first block has neither course nor position, and
  // the state must still start properly in the second.
  for (const std::size_t lead : {0, 1, 7, 300, 511, 512, 700}) {
    SCOPED_TRACE(::testing::Message() << lead << " rows before the track");
    std::vector<double> ly(lead, kNan), lx(lead, kNan), lcog(lead, kNan);
    ly.insert(ly.end(), y.begin(), y.end());
    // Only the leading rows lack an x; the track itself stays at x = 0, so with wind 0 its rotated
    // y is simply y.
    lx.resize(lead + rows, 0.0);
    lcog.insert(lcog.end(), cog.begin(), cog.end());
    PackedBuilder b(lx, ly, lcog, std::vector<double>(lead + rows, 5), 0);
    const PackedWindResult r = run_packed(b);
    const auto& leg = wind_column(r, "upwindleg");
    const auto& tack = wind_column(r, "istackchange");
    ASSERT_EQ(leg.size(), lead + rows);
    for (std::size_t i = 0; i < lead; ++i) EXPECT_TRUE(std::isnan(leg[i]) && tack[i] == 0.0f) << i;
    EXPECT_EQ(std::vector<float>(leg.begin() + lead, leg.end()), legs);
    EXPECT_EQ(std::vector<float>(tack.begin() + lead, tack.end()), tacks);
  }
}

TEST(DerivedWindColumns, side_source_heel_and_windward_keys) {
  PackedBuilder b({0, 0}, {0, 1}, {0, 0}, {5, 5}, 45);  // atw 45: starboard by angle
  // Row 0 has a side value that contradicts its angle, and row 1 has none, so both sources of the
  // side are exercised in one run.
  b.request.sources->sail_gp_side = b.add({-1, kNan});
  b.request.sources->heel_deg = b.add({10, -10});
  // The 2s under the heel key are decoys: both heel outputs show the values of the heel_deg source
  // instead. The atw entry carries no data and stands for the kernel's own angle.
  b.request.windward_keys = {b.add({2, 2}, "Heel "), {"computed", "ATW", 0, 0, 2}, b.add({3, 3}, "rudder")};
  b.request.legwise_keys = {{"computed", "vmg", 0, 0, 2}};
  b.request.pairs.push_back({"p", "s", "ww", "lw", b.add({1, 1}), b.add({2, 2})});
  // A pair without input columns and with an empty leeward name: the windward column is still
  // written, filled with NaN, and no leeward column appears.
  b.request.pairs.push_back({"", "", "only_ww", "", std::nullopt, std::nullopt});
  const PackedWindResult r = run_packed(b);
  // Row 0: the side value (negative) makes it port tack; row 1 falls back to the angle.
  EXPECT_EQ(wind_column(r, "starboard"), (std::vector<float>{0, 1}));
  // Windward values keep their sign on port and are negated on starboard: 10 stays 10 on row 0,
  // and -10 becomes 10 on row 1.
  EXPECT_EQ(wind_column(r, "heel_windward"), (std::vector<float>{10, 10}));
  EXPECT_EQ(wind_column(r, "heel_deg_windward"), (std::vector<float>{10, 10}));
  EXPECT_EQ(wind_column(r, "atw_windward"), (std::vector<float>{45, -45}));
  EXPECT_EQ(wind_column(r, "rudder_windward"), (std::vector<float>{3, -3}));
  // The windward side is port on port tack and starboard on starboard tack, so row 0 takes the
  // port value 1 and row 1 the starboard value 2; the leeward column takes the other one.
  EXPECT_EQ(wind_column(r, "ww"), (std::vector<float>{1, 2}));
  EXPECT_EQ(wind_column(r, "lw"), (std::vector<float>{2, 1}));
  EXPECT_TRUE(std::isnan(wind_column(r, "only_ww")[0]));
  std::vector<std::string> names;
  for (const auto& c : r.columns) names.push_back(c.name);
  // The order is fixed: nine base columns, then the windward, legwise and pair columns, each group
  // in the order of the request. The single heel key yields two columns.
  EXPECT_EQ(names, (std::vector<std::string>{"updistabs", "updistabschanges", "rotated_x", "rotated_y", "atw", "vmg",
                                             "starboard", "istackchange", "upwindleg", "heel_windward",
                                             "heel_deg_windward", "atw_windward", "rudder_windward", "vmg_legwise",
                                             "ww", "lw", "only_ww"}));
  // Seventeen float columns of two rows take 136 bytes, packed without gaps, so the last one
  // starts at 128.
  EXPECT_EQ(r.payload_length, 17u * 2 * 4);
  EXPECT_EQ(r.columns.back().offset, 16u * 2 * 4);
}

TEST(DerivedWindColumns, sailgp_mode_from_heel_and_ride_height) {
  struct Case {
    double heel, ride;
    // Heel 2 gives mode 1 and heel 5 mode 2, with an undecided gap at 4. Mode 3 depends on ride
    // height as well as heel: at heel 12 a height of 750 reaches it and 650 does not, while at
    // heel 20 even 850 stays in mode 2.
    float mode;
  } cases[] = {{4, 300, NAN}, {12, 650, 2}, {12, 750, 3}, {20, 850, 2}, {2, 300, 1}, {5, 300, 2}};
  for (const Case& c : cases) {
    // Port tack (wind 0, course 30): the heel keeps its sign and the starboard sensor is leeward.
    PackedBuilder b({0, 0}, {0, 1}, {30, 30}, {5, 5}, 0);
    b.request.sailgpmode = true;
    b.request.sources->heel = b.add({c.heel, c.heel});
    b.request.pairs.push_back(
        {"length_rh_p_mm", "length_rh_s_mm", "length_rh_ww_mm", "length_rh_lw_mm", std::nullopt, b.add({c.ride, c.ride})});
    const PackedWindResult r = run_packed(b);
    const auto& mode = wind_column(r, "sailgpmode");
    // NaN never equals itself, so the undecided case needs its own check.
    if (std::isnan(c.mode)) EXPECT_TRUE(std::isnan(mode[0])) << c.heel;
    else EXPECT_EQ(mode[0], c.mode) << c.heel << " " << c.ride;
  }
}

TEST(DerivedWindColumns, timings_follow_the_stages) {
  PackedBuilder b({0, 0}, {0, 1}, {0, 0}, {5, 5}, 45);
  b.request.legwise_keys = {{"computed", "vmg", 0, 0, 2}};
  const PackedWindResult r = run_packed(b);
  std::vector<std::string> stages;
  for (const auto& t : r.timings) stages.push_back(t.stage);
  // The checks below pick stages by position in this list: index 2 is fused_base_values and index
  // 0 legwise_value.
  EXPECT_EQ(stages, (std::vector<std::string>{"legwise_value", "updistabs_changes", "fused_base_values", "column_setup",
                                              "array_alloc_fill", "pair_compile", "output_pack"}));
  EXPECT_EQ(r.timings[2].accounting, "shared");
  EXPECT_EQ(r.timings[0].values, (std::vector<std::string>{"vmg_legwise"}));
}

}  // namespace
}  // namespace bw::core

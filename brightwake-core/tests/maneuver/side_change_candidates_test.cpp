// Side-change candidates: column framing, crossings, the keep/drop decisions and their evidence.
#include "brightwake/core/maneuver/side_change_candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/maneuver/maneuver_roundings.h"
#include "brightwake/core/maneuver/sailgp_invert_timing.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/record.h"
#include "maneuver/maneuver_track_fixture.h"

namespace bw::core {
namespace {

using maneuver_fixture::Leg;
using maneuver_fixture::make_track;

// Builds a descriptor with no name from bare numbers and checks none of them, so the tests can
// describe ranges and lengths that contradict the payload.
ManeuverInputColumnRef ref(std::string type, std::uint64_t offset, std::uint64_t byte_length, std::uint64_t length) {
  return ManeuverInputColumnRef{std::nullopt, std::move(type), {offset, byte_length}, length};
}

// The validator gets the payload's length and the descriptor, not the bytes, so no buffers are
// needed here. In the overflow case the offset is the largest 64-bit value; adding 2 would wrap to
// 1, which is below the payload length of 20, so the end has to be tested for overflow before it
// is compared. The short f32 case needs 12 rows of 4 bytes, 48 in all, and has 40.
TEST(ManeuverPackedColumns, refuses_columns_that_do_not_fit) {
  struct Case {
    std::uint64_t payload;
    ManeuverInputColumnRef column;
    std::uint64_t rows;
    const char* message;
  } cases[] = {
      {20, ref("f64", 8, 16, 2), 2, "Maneuver packed byte range 8..24 exceeds payload length 20."},
      {20, ref("f64", ~0ull, 2, 2), 2, "Maneuver packed byte range overflows."},
      {96, ref("f64", 0, 96, 10), 12, "Maneuver column ts length 10 is shorter than row count 12."},
      {96, ref("uint8", 0, 96, 12), 12, "Maneuver column ts has unsupported type 'uint8'."},
      {96, ref("f32", 0, 40, 12), 12, "Maneuver column ts byte length 40 is shorter than 12 rows of 4 bytes."},
      {0, ref("f64", 0, 8, 2), 2, "Maneuver packed byte range 0..8 exceeds payload length 0."},
      // the length is tested before the type
      {96, ref("uint8", 0, 96, 1), 2, "Maneuver column ts length 1 is shorter than row count 2."},
  };
  for (const auto& c : cases) {
    auto r = validate_maneuver_column(c.payload, c.column, c.rows, "ts");
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // These are accepted spellings next to the short lower-case ones. The range of 96 bytes is exact
  // for 12 rows of 8 bytes and twice what a 4-byte type needs, so a range longer than its rows
  // require is no error.
  for (const char* type : {"F32", "Float64", "INT32", "i32", "float32"}) {
    EXPECT_TRUE(validate_maneuver_column(96, ref(type, 0, 96, 12), 12, "ts")) << type;
  }
}

TEST(ManeuverPackedColumns, reads_by_row_and_interpolates_by_time) {
  std::vector<std::uint8_t> payload;
  const std::vector<double> ts = {0, 10, 20};
  const std::vector<double> ys = {1.0, 3.0, kNan};
  const PackedColumn t(payload, append_float_column(payload, "ts", ts));
  const auto yref = append_float_column(payload, "y", ys);
  // Addressed by hand rather than through the returned descriptor: ts was appended first, so its
  // three 8-byte values fill bytes 0 to 24.
  const PackedColumn tcol(payload, ManeuverInputColumnRef{"ts", "f64", {0, 24}, 3});
  const PackedColumn y(payload, yref);
  // A time before the first row takes the first row's value. At time 5, halfway from 0 to 10, the
  // values 1.0 and 3.0 give 2.0.
  EXPECT_EQ(packed_value_at_time(tcol, y, 3, -5), 1.0);
  EXPECT_EQ(packed_value_at_time(tcol, y, 3, 5), 2.0);
  EXPECT_EQ(packed_value_at_time(tcol, y, 3, 15), 3.0);  // the value after is NaN: no interpolation
  // The last y is itself NaN, so this line alone does not tell a clamp to the last row from a
  // missing value.
  EXPECT_TRUE(std::isnan(packed_value_at_time(tcol, y, 3, 25)));
  EXPECT_TRUE(std::isnan(packed_value_at_time(tcol, y, 3, kNan)));
  EXPECT_TRUE(std::isnan(y.at(3)));
  EXPECT_EQ(read_packed_value(payload, yref, 1), 3.0);

  // f32 and i32 widen exactly; a row past the byte range reads NaN.
  std::vector<std::uint8_t> small(8);
  const float f = 1.5f;
  const std::int32_t i = -7;
  std::memcpy(small.data(), &f, 4);
  std::memcpy(small.data() + 4, &i, 4);
  // The descriptor claims five rows but covers 4 bytes, enough for row 0 only. Row 1 would start
  // at byte 4, where the buffer does hold data, so the NaN below comes from the column's own byte
  // range and not from the end of the payload.
  EXPECT_EQ(read_packed_value(small, ref("f32", 0, 4, 5), 0), 1.5);
  EXPECT_TRUE(std::isnan(read_packed_value(small, ref("f32", 0, 4, 5), 1)));
  EXPECT_EQ(read_packed_value(small, ref("int32", 4, 4, 1), 0), -7.0);
}

SideChangeSettings defaults() { return maneuver_fixture::default_side_change_settings(); }

// A refused run is recorded as a failure and comes back as an empty result, so the calling test
// carries on. Callers therefore assert the list sizes before they index into the lists.
ResidentSideChangeResult run_side_change(const maneuver_fixture::TrackColumns& t,
                                         const SideChangeSettings& s = defaults()) {
  auto r = compute_resident_side_change_candidates(t.view(), s);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::move(*r) : ResidentSideChangeResult{};
}

TEST(SideChangeCandidates, keeps_a_tack_with_its_evidence) {
  // Each leg is a length in seconds and a heading, at one row per second. Rows 0 to 59 are the
  // first leg, so the crossing lies between rows 59 and 60 and source_index is 60, the first row
  // on the new side.
  const auto t = make_track({{60, 315}, {60, 45}}, 0);
  const auto r = run_side_change(t);
  ASSERT_EQ(r.wind_crosses.size(), 1u);
  ASSERT_EQ(r.kept.size(), 1u);
  const auto& k = r.kept[0];
  EXPECT_EQ(k.type_code, kManeuverTypeTack);
  EXPECT_EQ(k.status_code, 1);
  EXPECT_EQ(k.source_index, 60);
  EXPECT_EQ(k.event_ts, 1'059'500);  // midway between the rows on either side
  // The start is 5,000 ms before the event at 1,059,500 and the window ends 35,000 ms after it.
  // Both are counted from the interpolated event time, not from a row time.
  EXPECT_EQ(k.maneuver_start_ts, 1'054'500);
  EXPECT_EQ(k.window_end_ts, 1'094'500);
  EXPECT_EQ(k.from_side_sign, -1);
  EXPECT_EQ(k.to_side_sign, 1);
  EXPECT_EQ(k.axis_code, 1);
  // Heading 315 lies 45 degrees to one side of the wind at 0 and heading 45 the same amount to the
  // other, so the angle keeps its size and changes sign.
  EXPECT_DOUBLE_EQ(k.crossing_angle_before_deg, 45);
  EXPECT_DOUBLE_EQ(k.crossing_angle_after_deg, -45);
  EXPECT_GT(k.lateral_before_m, 5);
  EXPECT_GT(k.lateral_after_m, 5);
  EXPECT_EQ(k.lateral_target_m, 5);
  // the head-to-wind crossing is no gybe
  ASSERT_EQ(r.diagnostics.size(), 2u);
  // The refused gybe reading of the crossing is listed ahead of the other record. Later tests read
  // the decision on the candidate itself through diagnostics.back(), so the order of the records
  // matters.
  EXPECT_EQ(r.diagnostics[0].type_code, kManeuverTypeGybe);
  EXPECT_EQ(r.diagnostics[0].reason_code, 6);
  EXPECT_EQ(r.diagnostics[0].axis_code, 3);
}

TEST(SideChangeCandidates, keeps_a_gybe_and_refuses_it_when_gybes_are_off) {
  const auto t = make_track({{60, 135}, {60, 225}}, 0);
  const auto r = run_side_change(t);
  ASSERT_EQ(r.kept.size(), 1u);
  EXPECT_EQ(r.kept[0].type_code, kManeuverTypeGybe);
  EXPECT_EQ(r.kept[0].axis_code, 2);

  auto s = defaults();
  s.gybe_enabled = false;
  // Switching gybes off removes the wind crossing as well as the kept candidate. What remains is
  // two diagnostics with different reasons.
  const auto off = run_side_change(t, s);
  EXPECT_TRUE(off.kept.empty());
  EXPECT_TRUE(off.wind_crosses.empty());
  ASSERT_EQ(off.diagnostics.size(), 2u);
  EXPECT_EQ(off.diagnostics[0].reason_code, 5);
  EXPECT_EQ(off.diagnostics[0].axis_code, 4);
  EXPECT_EQ(off.diagnostics[1].reason_code, 7);
}

TEST(SideChangeCandidates, crossing_between_rows_of_one_time_or_falling_times_has_no_time) {
  auto t = make_track({{60, 315}, {60, 45}}, 0);
  // Moving every row from 60 on back by one second lets row 60 meet row 59 while the rows after it
  // still rise, so the only irregular step is the one at the crossing.
  for (std::size_t i = 60; i < t.ts.size(); ++i) t.ts[i] -= 1000;
  for (const double step : {0.0, -1.0}) {  // equal times, then falling times
    // Row 60 is set from row 59 on each pass, so the second pass does not build on the first: the
    // times are equal, then 1 ms backwards.
    t.ts[60] = t.ts[59] + step;
    const auto r = run_side_change(t);
    EXPECT_TRUE(r.kept.empty()) << step;
    ASSERT_FALSE(r.diagnostics.empty()) << step;
    // Reason 1 is the code the short first board gets further down. The crossing is still
    // reported, but with a NaN event time.
    EXPECT_EQ(r.diagnostics.back().reason_code, 1) << step;
    EXPECT_TRUE(std::isnan(r.diagnostics.back().event_ts)) << step;
  }
}

// The starboard flag flips in every case, and the angles pick the type. From 40 to 50 the angle
// never changes sign, yet a type 1 crossing is found; 120 to 100 gives type 2 in the same way. A
// NaN on one side is enough to leave no candidate of either type.
TEST(SideChangeCandidates, classifies_crossing_axes) {
  struct Case {
    double before, after;
    std::uint8_t kind;  // 0: no candidate
  } cases[] = {{30, -30, 1}, {170, -170, 2}, {40, 50, 1}, {120, 100, 2}, {0, -20, 1}, {kNan, 10, 0}};
  for (const auto& c : cases) {
    maneuver_fixture::TrackColumns t;
    for (int i = 0; i < 4; ++i) {
      t.ts.push_back(i * 1000.0);
      t.x.push_back(0);
      // The boat stays in one place, so no lateral distance can build up. That is why the checks
      // below read wind_crosses and not kept.
      t.y.push_back(0);
      t.rotated_x.push_back(0);
      t.atw.push_back(i < 2 ? c.before : c.after);
      t.starboard.push_back(i < 2 ? 1 : 0);
    }
    const auto r = run_side_change(t);
    if (c.kind == 0) {
      EXPECT_TRUE(r.wind_crosses.empty());
      ASSERT_EQ(r.diagnostics.size(), 2u);
      EXPECT_EQ(r.diagnostics[0].reason_code, 8);
      EXPECT_EQ(r.diagnostics[1].type_code, 2);
    } else {
      ASSERT_EQ(r.wind_crosses.size(), 1u) << c.before << " " << c.after;
      EXPECT_EQ(r.wind_crosses[0].type_code, c.kind) << c.before << " " << c.after;
      // The flag flips between rows 1 and 2, at 1000 and 2000, so the event time is their
      // midpoint, 1500.
      EXPECT_EQ(r.wind_crosses[0].event_ts, 1500);
    }
  }
}

TEST(SideChangeCandidates, drops_for_lateral_angle_gap_and_dedupe) {
  // too short on the first board: no lateral excursion above one boat length
  const auto short_board = run_side_change(make_track({{1, 315}, {60, 45}}, 0));
  ASSERT_TRUE(short_board.kept.empty());
  EXPECT_EQ(short_board.diagnostics.back().reason_code, 1);

  // 20 + 25 degrees is not above 45
  const auto narrow = run_side_change(make_track({{60, 340}, {60, 25}}, 0));
  ASSERT_TRUE(narrow.kept.empty());
  EXPECT_EQ(narrow.diagnostics.back().reason_code, 2);
  // A drop for the angle leaves the lateral distance unfilled, so readers of a reason 2 record
  // must expect NaN there.
  EXPECT_TRUE(std::isnan(narrow.diagnostics.back().lateral_before_m));

  // two tacks 3 s apart: inside the first one's lateral window with the default post
  const auto t = make_track({{60, 315}, {3, 45}, {60, 315}}, 0);
  const auto deduped = run_side_change(t);
  ASSERT_EQ(deduped.kept.size(), 1u);
  EXPECT_EQ(deduped.diagnostics.back().reason_code, 4);
  // with post 2 s the second is measured against the gap instead
  auto s = defaults();
  // The second tack comes 3 s after the first, so a post time of 2 s puts it outside the first
  // one's window and the minimum gap decides instead.
  s.tack.post_sec = 2;
  // With the distance minimum at zero, the 3 s board cannot be dropped for lack of lateral
  // distance, which would hide the gap decision.
  s.tack.min_lateral_dist_bl = 0;
  const auto gapped = run_side_change(t, s);
  ASSERT_EQ(gapped.kept.size(), 1u);
  EXPECT_EQ(gapped.diagnostics.back().reason_code, 3);
}

TEST(SideChangeCandidates, each_kind_is_measured_against_its_own_gap) {
  // two tacks 3 s apart, and two gybes 3 s apart
  const auto tacks = make_track({{60, 315}, {3, 45}, {60, 315}}, 0);
  const auto gybes = make_track({{60, 135}, {3, 225}, {60, 135}}, 0);
  struct Case {
    double tack_gap_sec;
    double gybe_gap_sec;
    std::size_t kept_tacks;
    std::size_t kept_gybes;
  };
  // The turns are 3 s apart, so a gap of 2 s keeps both and a gap of 10 s keeps one. The second
  // case swaps the two gaps; a single shared gap could not give 2 and 1, then 1 and 2.
  for (const Case& c : {Case{2, 10, 2, 1}, Case{10, 2, 1, 2}}) {
    auto s = defaults();
    s.min_time_between_tacks_sec = c.tack_gap_sec;
    s.min_time_between_gybes_sec = c.gybe_gap_sec;
    // Both types get the same window and distance settings, so the two gaps are the only
    // difference between the runs.
    for (auto* type : {&s.tack, &s.gybe}) {
      type->post_sec = 2;
      type->min_lateral_dist_bl = 0;
    }
    EXPECT_EQ(run_side_change(tacks, s).kept.size(), c.kept_tacks) << c.tack_gap_sec;
    EXPECT_EQ(run_side_change(gybes, s).kept.size(), c.kept_gybes) << c.gybe_gap_sec;
  }
}

TEST(SideChangeCandidates, refuses_bad_counts_and_columns) {
  auto t = make_track({{1, 315}}, 0);
  auto one = compute_resident_side_change_candidates(t.view(), defaults());
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "Maneuver row count must be at least two.");
  t = make_track({{10, 315}}, 0);
  // One value fewer in a single column is enough for a refusal; the run does not cut the others
  // down to the shortest.
  t.atw.pop_back();
  auto misaligned = compute_resident_side_change_candidates(t.view(), defaults());
  ASSERT_FALSE(misaligned);
  EXPECT_EQ(misaligned.error(), "Resident maneuver columns must have one aligned length.");

  ManeuverPackedRequest request;
  // This count is one more than 32 bits can hold. No column is set yet, so the count has to be
  // refused before the columns are looked at.
  request.row_count = 1ull << 32;
  EXPECT_EQ(compute_packed_side_change_candidates(request).error(),
            "Maneuver row count exceeds supported packed response length.");
  request.row_count = 2;
  request.columns.ts = ref("f64", 0, 16, 2);
  // All six columns point at the same 16 bytes, since overlapping ranges are not refused. For
  // starboard the range still covers two rows of 8 bytes, so only its declared length of 1 is at
  // fault.
  request.packed_bytes.assign(16, 0);
  request.columns.x = ref("f64", 0, 16, 2);
  request.columns.y = ref("f64", 0, 16, 2);
  request.columns.rotated_x = ref("f64", 0, 16, 2);
  request.columns.atw = ref("f64", 0, 16, 2);
  request.columns.starboard = ref("f64", 0, 16, 1);
  EXPECT_EQ(compute_packed_side_change_candidates(request).error(),
            "Maneuver column starboard length 1 is shorter than row count 2.");
}

TEST(SideChangeCandidates, packed_request_from_the_page_matches_the_resident_run) {
  // Four turns but three side changes: 315 to 45 and back are tacks, 315 to 225 stays on one side
  // of the wind, and 225 to 135 is a gybe. Hence the counts of 3 below.
  const auto t = make_track({{60, 315}, {60, 45}, {60, 315}, {40, 225}, {60, 135}}, 0);
  const auto resident = run_side_change(t);
  // The page's request: f32 side and angle columns behind f64 ones, read from JSON text.
  std::vector<std::uint8_t> bytes;
  ManeuverPackedRequest request;
  request.row_count = t.ts.size();
  // The same wind direction as the 0 given to make_track. No thresholds are set on the request, so
  // matching results also depend on its defaults agreeing with the fixture's.
  request.wind_deg = 0;
  request.columns.ts = append_float_column(bytes, "ts", t.ts);
  request.columns.x = append_float_column(bytes, "x", t.x);
  request.columns.y = append_float_column(bytes, "y", t.y);
  request.columns.rotated_x = append_float_column(bytes, "rotated_x", t.rotated_x);
  request.columns.atw = append_float_column(bytes, "atw", t.atw);
  request.columns.starboard = append_float_column(bytes, "starboard", t.starboard);
  // Each append adds to the same buffer and returns a range within it, so the bytes are copied
  // only after the last column is in.
  request.packed_bytes = bytes;
  auto decoded = json::read_contract_from_text<ManeuverPackedRequest>(json::write_contract_compact(request));
  ASSERT_TRUE(decoded) << decoded.error();
  auto packed = compute_packed_side_change_candidates(std::move(*decoded));
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(packed->kept.size(), 3u);
  // Comparing the written text covers each field that gets written, and NaN fields, which never
  // equal themselves, cannot fail it.
  EXPECT_EQ(json::write_contract_compact(packed->kept), json::write_contract_compact(resident.kept));
  EXPECT_EQ(json::write_contract_compact(packed->diagnostics), json::write_contract_compact(resident.diagnostics));
  EXPECT_EQ(json::write_contract_compact(packed->wind_crosses), json::write_contract_compact(resident.wind_crosses));
  EXPECT_EQ(packed->profile.raw_count, 3u);
  EXPECT_EQ(packed->profile.input_bytes, bytes.size());
  const std::string text = json::write_contract_compact(*packed);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // also fixes the order of the first two keys.
  EXPECT_EQ(text.rfind("{\"transportMode\":\"packed_maneuver_side_change_candidates\",\"parseMode\":\"columnar\"", 0), 0u);
}

// The key spelled with a capital L is passed over like an unknown one: alone it leaves the setting
// empty, and beside the right key it neither overrides the 2 nor counts as a duplicate.
TEST(ManeuverTypeConfigReader, reads_the_boat_length_setting_only_under_its_lower_case_key) {
  struct Case {
    const char* text;
    std::optional<double> lateral;
  };
  const Case cases[] = {
      {R"({"minAngleDeg":45,"minLateralDistBl":2})", 2.0},
      {R"({"minAngleDeg":45,"minLateralDistBL":2})", std::nullopt},
      {R"({"minAngleDeg":45,"minLateralDistBL":1,"minLateralDistBl":2})", 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = json::read_contract_from_text<ManeuverTypeConfig>(c.text);
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->min_angle_deg, std::optional<double>(45));
    EXPECT_EQ(config->min_lateral_dist_bl, c.lateral);
  }
}

// Row counts, indexes, offsets and lengths of the packed maneuver requests are sizes: their refusals
// name "usize", as the page's own reader does.
template <class T>
std::string refusal_of(const char* text) {
  // The text must be valid JSON, because the parse result is unwrapped unchecked; the refusals
  // under test come from the contract reader. An accepted value yields "read", which matches none
  // of the expected messages.
  auto read = json::read_contract_from_value<T>(json::parse(text).value());
  return read.ok() ? std::string("read") : read.error();
}

// A whole number written as 2.0 is refused for its type, while -1 is an integer refused for its
// value. The objects are cut down to little more than the field under test, so its refusal has to
// come before any complaint about an absent field.
TEST(ManeuverPackedRequests, size_fields_are_refused_as_usize) {
  const std::string negative = "invalid value: integer `-1`, expected usize";
  const std::string fraction = "invalid type: floating point `2.0`, expected usize";
  const struct {
    std::string got, expected;
  } cases[] = {
      {refusal_of<ManeuverPackedRequest>(R"({"rowCount":-1})"), negative},
      {refusal_of<ManeuverInputColumnRef>(R"({"type":"f64","bytes":[0,0],"length":2.0})"), fraction},
      {refusal_of<ManeuverByteRange>(R"({"offset":-1,"byteLength":0})"), negative},
      {refusal_of<ManeuverByteRange>(R"({"offset":0,"byteLength":-1})"), negative},
      {refusal_of<ManeuverRoundingPackedRequest>(R"({"rowCount":2.0})"), fraction},
      {refusal_of<AnnotatedRoundingLeg>(R"({"kind":"upwind","startIdx":-1})"), negative},
      {refusal_of<ManeuverRoundingLeg>(R"({"kind":"upwind","startIndex":-1})"), negative},
      {refusal_of<ManeuverRoundingColumnRef>(R"({"type":"f64","bytes":[0,0],"length":-1})"), negative},
      {refusal_of<ManeuverRoundingByteRange>(R"({"offset":0,"byteLength":2.0})"), fraction},
      {refusal_of<SailGpTransitionPackedRequest>(R"({"rowCount":-1})"), negative},
      {refusal_of<SailGpInvertTimingPackedRequest>(R"({"rowCount":2,"eventCount":-1})"), negative},
      {refusal_of<SailGpInvertTimingPackedRequest>(R"({"rowCount":2,"eventCount":2.0})"), fraction},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace bw::core

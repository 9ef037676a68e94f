// Maneuver roundings: leg kinds and transitions, the packed column checks and the measured events.
#include "brightwake/core/maneuver/maneuver_roundings.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include "brightwake/core/maneuver/packed_columns.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Checks leg rounding from names up to whole requests: kinds are normalized and paired into
// transitions, column references are held against packed bytes, and a synthetic course is measured
// at its leg changes. Course feeds the same columns to the resident entry point and, laid out as
// bytes, to the packed one, and the two answers must agree. The later tests also read requests
// from JSON, in array and object form, to pin what null, absent and unknown members mean.
TEST(ManeuverRoundings, names_leg_kinds_and_transitions) {
  EXPECT_EQ(normalize_leg_kind("Upwind 2"), "upwind");
  EXPECT_EQ(normalize_leg_kind("Reach to mark 3"), "reach");
  EXPECT_EQ(normalize_leg_kind("Run"), "run");
  // The classifier works on normalized kinds, so a raw name passes through normalize_leg_kind
  // first.
  EXPECT_EQ(classify_leg_transition(normalize_leg_kind("DOWNWIND 1"), "upwind")->type, "roundup");
  EXPECT_EQ(classify_leg_transition("offset", "downwind")->rounding_class, "REACH_TO_DW");
  // A pair without a class gives an empty result, not a default type; an empty previous kind
  // counts as such a pair.
  EXPECT_FALSE(classify_leg_transition("reach", "upwind"));
  EXPECT_FALSE(classify_leg_transition("", "upwind"));
}

ManeuverRoundingColumnRef column_ref(std::string type, std::uint64_t offset, std::uint64_t bytes, std::uint64_t length) {
  return {std::move(type), {offset, bytes}, length};
}

TEST(ManeuverRoundings, refuses_packed_columns_that_do_not_fit) {
  // Each case breaks one rule against a fixed count of 100 rows. An f32 column of 100 needs 400
  // bytes, so 800 is refused; one at offset 408 ends at 808, past a payload of 804. Adding 800 to
  // offset ~0ull wraps round to 799, which a plain end check against 800 bytes would accept, so
  // overflow needs its own check.
  struct Case {
    ManeuverRoundingColumnRef ts;
    std::optional<ManeuverRoundingColumnRef> sog;
    std::size_t payload;
    const char* message;
  } cases[] = {
      {column_ref("int32", 0, 400, 100), std::nullopt, 800, "Maneuver rounding column ts must be f32 or f64."},
      {column_ref("F64", 0, 800, 100), std::nullopt, 800, "Maneuver rounding column ts must be f32 or f64."},
      {column_ref("f64", 0, 800, 101), std::nullopt, 800,
       "Maneuver rounding column ts length 101 does not match row count 100."},
      {column_ref("f64", 0, 800, 100), column_ref("f32", 0, 800, 100), 800,
       "Maneuver rounding column sog byte length is invalid."},
      {column_ref("f64", 0, 800, 100), column_ref("f32", 408, 400, 100), 804,
       "Maneuver rounding column sog exceeds packed bytes."},
      {column_ref("f64", ~0ull, 800, 100), std::nullopt, 800, "Maneuver rounding column ts range overflow."},
  };
  for (const auto& c : cases) {
    ManeuverRoundingPackedRequest r;
    r.row_count = 100;
    r.columns.ts = c.ts;
    r.columns.sog = c.sog;
    r.packed_bytes.assign(c.payload, 0);
    auto result = compute_packed_maneuver_roundings(r);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error(), c.message);
  }
  ManeuverRoundingPackedRequest big;
  // One more than a 32-bit count can hold. No column or byte is set here, yet the message concerns
  // the count, so that check comes before the column checks.
  big.row_count = 1ull << 32;
  EXPECT_EQ(compute_packed_maneuver_roundings(big).error(),
            "Maneuver rounding row count exceeds supported response length.");
}

// 100 rows a second apart going due north 1 m a row; legs upwind, downwind, upwind, downwind.
struct Course {
  // The vectors share one index per row. Speed equals the row number, so an interpolated speed
  // shows the moment it was taken at.
  std::vector<double> ts, lat, lon, twd, sog;
  std::vector<ManeuverRoundingLeg> legs;
  Course() {
    for (int i = 0; i < 100; ++i) {
      ts.push_back(1000.0 * i);
      lat.push_back(45.0 + i / 111132.954);
      lon.push_back(7.0);
      twd.push_back(0.0);
      sog.push_back(i);
    }
    // Four legs give three changes, at rows 25, 50 and 75. Leg 3 also has a start time half a
    // second after row 50, which tells a leg's own time apart from its row's time.
    legs = {{1, "Upwind", 0, std::nullopt}, {2, "downwind", 25, std::nullopt}, {3, "upwind 2", 50, 50500.0},
            {4, "Downwind", 75, std::nullopt}};
  }
};

TEST(ManeuverRoundings, measures_each_classified_leg_change) {
  const Course c;
  auto events = compute_resident_maneuver_roundings({c.ts, c.lat, c.lon, c.twd, std::nullopt, c.sog}, c.legs, 5, 5);
  ASSERT_TRUE(events) << events.error();
  ASSERT_EQ(events->size(), 3u);
  const auto& e = (*events)[0];
  EXPECT_EQ(e.type, "bearaway");
  EXPECT_EQ(e.rounding_class, "WINDWARD");
  EXPECT_EQ(e.transition_label, "UPWIND->DOWNWIND");
  EXPECT_EQ(e.source_index, 25u);
  EXPECT_EQ(e.event_ts, 25000);
  EXPECT_EQ(e.prev_leg_no, 1);
  EXPECT_NEAR(*e.values.preupdistm, 5.0, 0.01);  // rows 20 to 25, north into a northerly
  EXPECT_NEAR(*e.values.postupdistm, 5.0, 0.01);
  // The gain over both halves of the window, 5 m before and 5 m after, hence the doubled
  // tolerance.
  EXPECT_NEAR(*e.values.updistm, 10.0, 0.02);
  EXPECT_EQ(*e.values.sog, 25.0);
  // A column that was not given leaves its value absent, not zero.
  EXPECT_FALSE(e.values.vmg);
  EXPECT_EQ((*events)[1].type, "roundup");
  EXPECT_EQ((*events)[1].event_ts, 50500);  // the leg's own start time
  // Rows 50 and 51 have speeds 50 and 51, so at 50500 ms the interpolated speed is 50.5.
  EXPECT_EQ(*(*events)[1].values.sog, 50.5);

  // A wind a hair below north measures as north: the eastward part of the move gains nothing.
  Course east = c;
  for (std::size_t i = 0; i < east.lon.size(); ++i) east.lon[i] = 7.0 + static_cast<double>(i) / 78000.0;
  Course below_north = east;
  // In a double, -1e-20 + 360 rounds to exactly 360, so a wrapped angle can come out as 360
  // instead of 0. The computed sine of 360 degrees is not quite zero, which would let the eastward
  // move leak into the gain; the exact comparison below would show it.
  for (double& w : below_north.twd) w = -1e-20;
  const auto columns_of = [](const Course& k) {
    return compute_resident_maneuver_roundings({k.ts, k.lat, k.lon, k.twd, std::nullopt, k.sog}, k.legs, 5, 5);
  };
  EXPECT_EQ(*(*columns_of(below_north))[0].values.preupdistm, *(*columns_of(east))[0].values.preupdistm);

  // without a wind the distances stay absent; a misaligned column is refused
  auto no_wind = compute_resident_maneuver_roundings({c.ts, c.lat, c.lon}, c.legs, 5, 5);
  EXPECT_FALSE((*no_wind)[0].values.updistm);
  const std::vector<double> short_sog(99, 1.0);
  EXPECT_EQ(compute_resident_maneuver_roundings({c.ts, c.lat, c.lon, std::nullopt, std::nullopt, short_sog}, c.legs, 5, 5)
                .error(),
            "Resident maneuver rounding column sog must align with ts.");
}

TEST(ManeuverRoundings, array_forms_put_the_columns_last_and_keep_nullable_leg_members) {
  // The elements are row count, the windows before and after, legs, bytes and columns. The ts
  // reference claims 24 bytes, 3 values of 8, while the byte array is empty: reading accepts that,
  // and range checks wait for the compute call.
  auto request = json::read_contract_from_text<ManeuverRoundingPackedRequest>(
      R"([3,5,6,[[null,"upwind",0,null]],[],[["f64",[0,24],3]]])");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->rounding_pre_sec, 5);
  EXPECT_EQ(request->columns.ts.length, 3u);
  ASSERT_EQ(request->legs.size(), 1u);
  EXPECT_FALSE(request->legs[0].leg_no.has_value());
  // The nullable members are still elements of the leg's array form.
  EXPECT_FALSE(json::read_contract_from_text<ManeuverRoundingLeg>(R"([1,"upwind",0])").ok());
}

TEST(ManeuverRoundings, packed_request_matches_the_resident_run) {
  const Course c;
  ManeuverRoundingPackedRequest r;
  r.row_count = c.ts.size();
  // Appends one column to the request's bytes and keeps the offset it was given, so earlier
  // references stay valid as the buffer grows.
  const auto ref = [&](std::string_view name, const std::vector<double>& v) {
    const ManeuverInputColumnRef in = append_float_column(r.packed_bytes, name, v);
    return ManeuverRoundingColumnRef{"f64", {in.bytes.offset, in.bytes.byte_length}, in.length};
  };
  r.columns.ts = ref("ts", c.ts);
  r.columns.lat = ref("lat", c.lat);
  r.columns.lon = ref("lon", c.lon);
  r.columns.twd = ref("twd", c.twd);
  r.columns.sog = ref("sog", c.sog);
  r.legs = c.legs;
  r.rounding_pre_sec = 5;
  r.rounding_post_sec = 10;  // what a NaN resolves to
  auto decoded = json::read_contract_from_text<ManeuverRoundingPackedRequest>(json::write_contract_compact(r));
  ASSERT_TRUE(decoded) << decoded.error();
  auto packed = compute_packed_maneuver_roundings(std::move(*decoded));
  ASSERT_TRUE(packed) << packed.error();
  auto resident =
      compute_resident_maneuver_roundings({c.ts, c.lat, c.lon, c.twd, std::nullopt, c.sog}, c.legs, 5, kNan);
  // The packed run asks for 10 s after the event and the resident run passes NaN, so equal text
  // also proves the default window.
  EXPECT_EQ(json::write_contract_compact(packed->events), json::write_contract_compact(*resident));
  EXPECT_EQ(packed->events[0].window_end_ts, 35000);
  EXPECT_EQ(packed->profile.leg_count, 4u);
  EXPECT_EQ(packed->profile.count, 3u);
}

}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

// The command's request: null stands for a window left out, and a leg takes only its four names
// (the annotation's "startIdx" and "startTs" are unknown keys here, so they are skipped).
TEST(ManeuverRoundings, request_reads_null_windows_as_not_given_and_only_the_four_leg_names) {
  // Spells four doubles as decimal bytes, lowest byte first, which is the order the packed columns
  // are read in. For example, 1000.0 becomes 0,0,0,0,0,64,143,64.
  std::string bytes;
  for (const double t : {0.0, 1000.0, 2000.0, 3000.0}) {
    std::uint64_t word = 0;
    std::memcpy(&word, &t, 8);
    for (int b = 0; b < 8; ++b) bytes += (bytes.empty() && b == 0 ? "" : ",") + std::to_string((word >> (8 * b)) & 0xff);
  }
  const std::string columns = R"({"ts":{"type":"f64","bytes":{"offset":0,"byteLength":32},"length":4}})";
  // The windows text is spliced in before the legs, so it must bring its own trailing comma; an
  // empty text leaves both keys out.
  const auto object = [&](std::string_view windows, std::string_view second_leg) {
    return std::string(R"({"rowCount":4,)") + std::string(windows) + R"("legs":[{"kind":"upwind","startIndex":0},)" +
           std::string(second_leg) + R"(],"packedBytes":[)" + bytes + R"(],"columns":)" + columns + "}";
  };
  struct Case {
    std::string request;
    double event_ts, window_start, window_end;  // NaN: refused with `error`
    std::string error;
  };
  // The change is at row 2, so the event is at 2000 ms and the default 10 s windows give -8000 to
  // 12000. A pre window of -5 acts as zero, so that window starts at the event itself.
  const Case cases[] = {
      {object(R"("roundingPreSec":null,"roundingPostSec":null,)", R"({"kind":"downwind","startIndex":2})"), 2000,
       -8000, 12000, ""},
      {R"([4,null,null,[[null,"upwind",0,null],[null,"downwind",2,null]],[)" + bytes + "]," +
           R"([["f64",[0,32],4]]])",
       2000, -8000, 12000, ""},
      {object(R"("roundingPreSec":-5,)", R"({"kind":"downwind","startIndex":2,"startTs":5})"), 2000, 2000, 12000, ""},
      {object("", R"({"kind":"downwind","startIndex":2,"startIdx":1})"), 2000, -8000, 12000, ""},
      {object("", R"({"kind":"downwind","startIdx":2})"), kNan, kNan, kNan, "missing field `startIndex`"},
  };
  for (const Case& c : cases) {
    auto request = json::read_contract_from_text<ManeuverRoundingPackedRequest>(c.request);
    // NaN equals nothing, itself included, so the refusal marker has to be tested with isnan.
    if (std::isnan(c.event_ts)) {
      ASSERT_FALSE(request.ok()) << c.request;
      EXPECT_TRUE(request.error().starts_with(c.error)) << request.error();
      continue;
    }
    ASSERT_TRUE(request.ok()) << c.request << " " << request.error();
    auto answer = compute_packed_maneuver_roundings(std::move(*request));
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(answer->events.size(), 1u) << c.request;
    EXPECT_EQ(answer->events[0].event_ts, c.event_ts) << c.request;
    EXPECT_EQ(answer->events[0].window_start_ts, c.window_start) << c.request;
    EXPECT_EQ(answer->events[0].window_end_ts, c.window_end) << c.request;
  }
}

}  // namespace
}  // namespace bw::core

// The wind-frame geometry of registered tracks: angle and key, the bounds tree, range restriction
// with exact edge points, and the geometry request's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/windows/track/geometry/track_geometry.h"
#include "brightwake/core/windows/track/geometry/track_levels.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

// A store with one log "a": x = 10 i, y = 0, ts every second.
TrackWindowStore one_log_store(std::size_t rows) {
  TrackWindowStore store;
  // A fatal ASSERT needs a function that returns void, so a failed registration is only recorded
  // here and the store is still returned. Callers then read store.registered.
  EXPECT_TRUE(prepare_track_source(store, track_fixture::one_log_request(rows)).ok());
  return store;
}

// Lays the points along y = 0, one second apart. Sequence number and source index both equal the
// position in the list, so a test can read first_invalid_src_idx directly as a position in x.
TrackLevelPoints points_at(std::vector<float> x) {
  TrackLevelPoints level;
  for (std::size_t i = 0; i < x.size(); ++i) {
    level.x.push_back(x[i]);
    level.y.push_back(0);
    level.ts.push_back(1000.0 * static_cast<double>(i));
    level.seq.push_back(static_cast<std::int32_t>(i));
    level.source_index.push_back(static_cast<std::int32_t>(i));
  }
  return level;
}

TEST(TrackGeometry, angles_normalise_into_one_turn_and_key_the_geometry_by_their_bits) {
  // Whole turns are taken off or added, and NaN and infinity fall back to 0. The output 360 comes
  // from rounding: doubles near 360 lie about 5.7e-14 apart, so -1e-20 + 360 is exactly 360.
  const struct {
    double in;
    double out;
  } cases[] = {{370, 10}, {-10, 350}, {NAN, 0}, {-0.0, 0}, {-1e-20, 360}, {INFINITY, 0}};
  for (const auto& c : cases) {
    const double got = normalize_track_angle(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    // EXPECT_EQ holds -0.0 and 0.0 equal, so the sign needs its own check. A negative zero has
    // other bits than 0 and would get a cache key of its own.
    EXPECT_FALSE(std::signbit(got)) << c.in;
  }
  // The angle is written as the hexadecimal bits of the double. 90 is 1.40625 * 2^6, which gives
  // the exponent field 0x405 and a fraction that begins with 68.
  EXPECT_EQ(track_geometry_cache_key(3, 5, 0, 90), "src:3|projection:5|wind:0|angle:4056800000000000");
  // 360 and 0 name the same direction but turn points to slightly different places, so they must
  // not share a cached geometry.
  EXPECT_NE(track_geometry_cache_key(3, 5, 0, normalize_track_angle(-1e-20)), track_geometry_cache_key(3, 5, 0, 0));
}

// A hair below 0 normalises to 360, a full turn by 2 pi radians whose sine is not 0: a point due
// north moves off the axis by a few femtometres, in the packed levels and in the raw edge rows.
TEST(TrackGeometry, points_turn_by_the_normalised_angle_as_it_stands) {
  // A point (0, y) turns to x = -y * sin(angle). M_PI is rounded, so the sine of a full turn comes
  // out near -2.4e-16 and x is tiny but not 0.
  const double full_turn_x = 111.029 * -std::sin(360 * M_PI / 180);
  // If the narrowing to float rounded this value to 0, the first case would expect the same as the
  // other two and the test would prove nothing.
  ASSERT_NE(static_cast<float>(full_turn_x), 0.0f);
  // An input of 360 wraps to 0 and leaves x at exactly 0, while -1e-20 becomes 360 and keeps the
  // residue.
  const struct {
    double angle;
    float x;
  } cases[] = {{-1e-20, static_cast<float>(full_turn_x)}, {0, 0.0f}, {360, 0.0f}};
  for (const auto& c : cases) {
    Bytes bytes;
    TrackPreparedLog log = track_fixture::append_log(bytes, "a", {0, 0, 0}, {111.029, 111.029, 111.029}, track_fixture::seconds(3));
    // A new store for each angle keeps a geometry cached for the previous angle out of the answer.
    TrackWindowStore store;
    ASSERT_TRUE(prepare_track_source(store, track_fixture::request_of(std::move(bytes), {std::move(log)})).ok());
    TrackGeometryRequest request;
    request.wind_angle_deg = c.angle;
    // The shared pointer is copied out of the temporary answer and keeps the record alive for the
    // reference g below. If the request is refused, std::get throws instead.
    const auto prepared = std::get<TrackGeometryAnswer>(prepare_track_geometry(store, request)).geometry;
    const BrightwakeTrackPreparedGeometry& g = prepared->record;
    ASSERT_EQ(g.logs.size(), 1u);
    const auto x = track_fixture::decoded_column<float>(g.packed_bytes, g.logs[0].levels[0].columns.x);
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0], c.x) << c.angle;

    const TrackSourceLog& source = store.registered->logs[0];
    // This call gets the raw angle and has to normalise it itself. Turned by -1e-20 directly, x
    // would be near 2e-20 instead of the full-turn residue, and turned by 360 directly it would
    // not be 0.
    const TrackLevelPoints ends = build_track_level_points(source, TrackLevelRows::listed(3, {0, 2}), c.angle);
    EXPECT_EQ(ends.x[0], c.x) << c.angle;
    // The list ends holds rows 0 and 2 and serves as both the level and the full list, so row 1 of
    // the range [1, 2) can come only from the raw source. It is turned by the angle stored with
    // the log's geometry, and must land where the packed points did.
    const TrackLevelPoints middle = select_track_level_runs(ends, ends, source, std::vector<std::int32_t>{1, 2}, g.logs[0].angle_deg);
    ASSERT_EQ(middle.source_index, (std::vector<std::int32_t>{1})) << c.angle;
    EXPECT_EQ(middle.x[0], c.x) << c.angle;
  }
}

TEST(TrackGeometry, bounds_trees_group_sixteen_points_a_leaf_and_leave_out_far_points) {
  // The number of leaves is the points divided by 16, rounded up, then raised to a power of two
  // and never below 1. So 33 points need 3 leaves and get 4, 65 need 5 and get 8, and an empty
  // level still gets one.
  const struct {
    std::size_t points;
    std::uint32_t leaf_base;
  } cases[] = {{0, 1}, {16, 1}, {17, 2}, {33, 4}, {64, 4}, {65, 8}};
  for (const auto& c : cases) {
    TrackPackedWriter writer;
    const TrackLevelBounds b = build_track_level_bounds(points_at(std::vector<float>(c.points, 1.0f)), writer);
    EXPECT_EQ(b.leaf_base, c.leaf_base) << c.points;
    // The nodes are numbered like a heap: the root is 1, the children of node i are 2i and 2i + 1,
    // and the leaves start at leaf_base. Slot 0 is counted and stored although no node uses it.
    EXPECT_EQ(b.node_count, 2 * c.leaf_base) << c.points;
    EXPECT_EQ(b.finite_count.length, 2u * c.leaf_base) << c.points;
  }

  // Point 17 lies 1e8 m out: counted as invalid, in no box; its leaf keeps infinite bounds.
  std::vector<float> x(18, 5.0f);
  // With 18 points there are two leaves, nodes 2 and 3. Points 16 and 17 are the only ones in node
  // 3, so leaving both out empties that leaf.
  x[16] = 1e8f;
  x[17] = NAN;
  TrackLevelPoints level = points_at(x);
  TrackPackedWriter writer;
  const TrackLevelBounds b = build_track_level_bounds(level, writer);
  EXPECT_EQ(b.invalid_coordinate_count, 2u);
  EXPECT_EQ(b.first_invalid_src_idx, 16);
  // Taking the bytes uses up the writer. The column references in b hold offsets and not pointers,
  // so they still apply to the bytes once moved.
  const Bytes bytes = std::move(writer).take();
  const auto f32_at = [&](const TrackColumnRef& ref, std::size_t i) {
    float v = 0;
    // The value is copied out because a byte buffer need not be aligned for a float, and reading
    // it through a cast pointer would break the aliasing rules.
    std::memcpy(&v, bytes.data() + ref.bytes.offset + 4 * i, 4);
    return v;
  };
  const auto u32_at = [&](const TrackColumnRef& ref, std::size_t i) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + ref.bytes.offset + 4 * i, 4);
    return v;
  };
  EXPECT_EQ(u32_at(b.finite_count, 1), 16u);  // root
  EXPECT_EQ(u32_at(b.finite_count, 3), 0u);   // second leaf
  EXPECT_TRUE(std::isinf(f32_at(b.min_x, 3)));
  // The root's largest x is still 5, so the point at 1e8 did not leak up from its leaf.
  EXPECT_EQ(f32_at(b.max_x, 1), 5.0f);
  EXPECT_EQ(b.finite_count.type, "uint32");
}

// Leaves read lanes at a time must match point by point: of two zeros the first stays, a far point
// or a short last leaf falls back.
TEST(TrackGeometry, bounds_tree_leaves_keep_their_first_zero_and_skip_far_points) {
  // Forty points fill two leaves and half of a third, which makes leaf_base 4: the leaves are
  // nodes 4 to 7, and each column has 8 slots.
  TrackLevelPoints level = points_at(std::vector<float>(40, 0.0f));
  for (std::size_t i = 0; i < 40; ++i) {
    // The steps of 7 modulo 11 and 5 modulo 13 visit the values out of order, so the extremes do
    // not sit at the ends of a leaf. The first 11 points already cover x from -5 to 5, and the
    // first 13 cover y from 100 to 112.
    level.x[i] = static_cast<float>((i * 7) % 11) - 5.0f;
    level.y[i] = 100.0f + static_cast<float>((i * 5) % 13);
  }
  level.x[3] = -6.5f, level.y[9] = 99.0f;  // first leaf: all in the tree
  level.y[16] = -0.0f, level.y[17] = 0.0f;  // second: the lowest y is a zero, the first of them negative
  level.x[33] = INFINITY;  // third leaf: eight points, one far
  const TrackLevelBoundsColumns tree = track_level_bounds_columns(level);
  ASSERT_EQ(tree.min_x.size(), 8u);
  EXPECT_EQ(tree.min_x[4], -6.5f);
  // Point 3 held a 5 before it was overwritten with -6.5. The maximum now comes from point 14,
  // where 98 % 11 is 10.
  EXPECT_EQ(tree.max_x[4], 5.0f);
  EXPECT_EQ(tree.min_y[4], 99.0f);
  EXPECT_EQ(tree.max_y[4], 112.0f);
  EXPECT_EQ(tree.finite_count[4], 16u);
  EXPECT_EQ(tree.min_y[5], 0.0f);
  // The two zeros compare equal, so only the sign bit shows that the earlier one, at point 16, was
  // kept. A comparison that lets a later equal value replace the minimum would fail here.
  EXPECT_TRUE(std::signbit(tree.min_y[5]));
  EXPECT_EQ(tree.finite_count[5], 16u);
  EXPECT_EQ(tree.finite_count[6], 7u);
  EXPECT_EQ(tree.record.invalid_coordinate_count, 1u);
  EXPECT_EQ(tree.record.first_invalid_src_idx, 33);
  // Node 7 has no points and slot 0 is no node. Both must hold the empty box, infinite bounds with
  // a count of 0, and not leftover values.
  EXPECT_TRUE(std::isinf(tree.min_x[7]) && tree.finite_count[7] == 0u);
  EXPECT_TRUE(std::isinf(tree.min_x[0]) && tree.finite_count[0] == 0u);
  // The root adds up its leaves: 16 + 16 + 7 + 0 = 39, all points but number 33.
  EXPECT_EQ(tree.finite_count[1], 39u);
}

TEST(TrackGeometry, packed_columns_start_on_their_element_size) {
  TrackPackedWriter writer;
  const std::vector<float> x = {1};
  EXPECT_EQ(writer.append("uint8", 1, 1).bytes.offset, 0u);
  // The list is 1 byte long, so 7 bytes of padding bring the column to offset 8. Its two doubles
  // end at 24, where the next single byte can follow at once.
  EXPECT_EQ(writer.append("float64", 2, 8).bytes.offset, 8u);
  const TrackColumnRef after = writer.append("uint8", 1, 1);
  EXPECT_EQ(after.bytes.offset, 24u);
  const TrackColumnRef f = pack_float32_column(x, writer);
  // The list ends at 25 and the float needs a multiple of 4, hence 28.
  EXPECT_EQ(f.bytes.offset, 28u);
  EXPECT_EQ(f.bytes.byte_length, 4u);
  // An empty column still gets an aligned offset, here the end of the list, but takes no bytes of
  // its own.
  const TrackColumnRef empty = writer.append("float64", 0, 8);
  EXPECT_EQ(empty.bytes.offset, 32u);
  EXPECT_EQ(empty.length, 0u);
}

// A level's seven columns follow whatever the list holds, each after the zero bytes that align it:
// x, y, seq, source index, cog and heading to 4 bytes, ts to 8. Course and heading are read at each
// point's source row, NaN for a separator point or a row past the column.
TEST(TrackGeometry, a_level_packs_seven_columns_each_aligned_after_the_last) {
  Bytes bytes;
  TrackPreparedLog log = track_fixture::append_log(bytes, "a", {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, track_fixture::seconds(5));
  // The extra columns have to be appended before bytes is moved into the request. The course is
  // stored as f32 and the heading as f64, so both source types are read, and both come out as
  // float32.
  log.columns.cog = track_fixture::append_column<float>(bytes, {10, 20, 30, 40, 50}, "f32");
  log.columns.heading = track_fixture::append_column<double>(bytes, {1.5, 2, 3, 4, 5}, "f64");
  TrackWindowStore store;
  ASSERT_TRUE(prepare_track_source(store, track_fixture::request_of(std::move(bytes), {std::move(log)})).ok());
  const TrackSourceLog& source = store.registered->logs[0];

  // In the second case x starts at 4 after the single byte, x and y take 12 bytes each and end at
  // 28, and ts moves on to 32. In the last case nothing is stored, yet the padding from 5 to 8
  // stays in the list.
  const struct {
    const char* name;
    std::size_t before;  // bytes the list holds already
    std::vector<std::int32_t> rows;
    std::array<std::uint64_t, 7> offsets;  // x, y, ts, seq, sourceIndex, cog, heading
    std::uint64_t end;
  } cases[] = {
      {"three points", 0, {0, 4, -1}, {0, 12, 24, 48, 60, 72, 84}, 96},
      {"after one byte", 1, {0, 4, -1}, {4, 16, 32, 56, 68, 80, 92}, 104},
      {"two points", 0, {1, 2}, {0, 8, 16, 32, 40, 48, 56}, 64},
      {"one point after four bytes", 4, {7}, {4, 8, 16, 24, 28, 32, 36}, 40},
      {"no points after five bytes", 5, {}, {8, 8, 8, 8, 8, 8, 8}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackLevelPoints level;
    for (const std::int32_t r : c.rows) {
      level.x.push_back(static_cast<float>(r)), level.y.push_back(0), level.ts.push_back(1000.0 * r);
      // The source index alone decides which course and heading a point gets: -1 marks a
      // separator, and 7 lies past the five source rows.
      level.seq.push_back(r), level.source_index.push_back(r);
    }
    TrackPackedWriter list;
    list.append("uint8", c.before, 1);
    const TrackLevelColumns got = pack_track_level_columns(source, level, list);
    // This order must match the offsets in the cases and the types below. Position 2 is ts, the
    // one column of 8-byte elements.
    const TrackColumnRef* refs[] = {&got.x, &got.y, &got.ts, &got.seq, &got.source_index, &got.cog, &got.heading};
    const char* types[] = {"float32", "float32", "float64", "int32", "int32", "float32", "float32"};
    for (std::size_t k = 0; k < 7; ++k) {
      EXPECT_EQ(refs[k]->type, types[k]) << k;
      EXPECT_EQ(refs[k]->bytes.offset, c.offsets[k]) << k;
      EXPECT_EQ(refs[k]->length, c.rows.size()) << k;
      EXPECT_EQ(refs[k]->bytes.byte_length, (k == 2 ? 8 : 4) * c.rows.size()) << k;
    }
    EXPECT_EQ(list.size(), c.end);
    const Bytes packed = std::move(list).take();
    ASSERT_EQ(packed.size(), c.end);
    EXPECT_EQ(track_fixture::decoded_column<std::int32_t>(packed, got.source_index), c.rows);
    const auto cog = track_fixture::decoded_column<float>(packed, got.cog);
    const auto heading = track_fixture::decoded_column<float>(packed, got.heading);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const std::int32_t r = c.rows[i];
      if (r < 0 || r >= 5) {
        // NaN is not equal to itself, so a comparison by value could not check this.
        EXPECT_TRUE(std::isnan(cog[i]) && std::isnan(heading[i])) << r;
      } else {
        EXPECT_EQ(cog[i], 10.0f * static_cast<float>(r + 1)) << r;
        EXPECT_EQ(heading[i], r == 0 ? 1.5f : static_cast<float>(r + 1)) << r;
      }
    }
  }
}

// The same appends measure a list, grow one and write one in place from an offset into storage of
// old bytes: equal descriptors and bounds records (the written tree reads the points it leaves out
// off its leaves, the measured one counts them from the points), and equal bytes, padding zeroed.
TEST(TrackGeometry, measured_grown_and_in_place_lists_agree) {
  const TrackWindowStore store = one_log_store(4);
  const TrackSourceLog& source = store.registered->logs[0];
  // Builds n points whose source index is 3i + 1, so that a source index cannot be mistaken for a
  // position. Only the first listed points keep a source index.
  const auto level_of = [](std::size_t n, std::vector<std::size_t> far, std::size_t listed) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>((i * 7) % 13) - 6.0f;
    TrackLevelPoints level = points_at(x);
    for (std::size_t i = 0; i < n; ++i) level.source_index[i] = static_cast<std::int32_t>(3 * i + 1);
    // Even points are spoiled in x and odd ones in y, with NaN at multiples of 3 and 1e8
    // elsewhere. For {20, 21, 39} that is 1e8 in x of point 20 and NaN in y of points 21 and 39.
    for (const std::size_t i : far) (i % 2 == 0 ? level.x[i] : level.y[i]) = i % 3 == 0 ? NAN : 1e8f;
    // The minimum lets the resize only shorten the list. Growing it would add zeros, which would
    // pass for source row 0.
    level.source_index.resize(std::min(n, listed));
    return level;
  };
  const struct {
    const char* name;
    TrackLevelPoints level;
  } cases[] = {
      {"no points", level_of(0, {}, 0)},
      {"one leaf, none left out", level_of(16, {}, 16)},
      {"far points in the second and last leaves", level_of(40, {20, 21, 39}, 40)},
      {"the first left out past the source rows", level_of(40, {35, 36}, 30)},
      {"every point left out", level_of(17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 17)},
  };
  // An odd start makes the first float column need padding, from 3 to 4, so the three writers also
  // have to agree on alignment against the whole list.
  constexpr std::uint64_t kBefore = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One lambda makes the appends for all three writers. The offsets depend on the order of the
    // calls, so columns and bounds must come in the same order each time.
    const auto pack = [&](TrackPackedWriter& list) {
      const TrackLevelColumns columns = pack_track_level_columns(source, c.level, list);
      const TrackLevelBounds bounds = build_track_level_bounds(c.level, list);
      return std::pair{columns, bounds};
    };
    TrackPackedWriter grown;
    grown.append("uint8", kBefore, 1);
    const auto [grown_columns, grown_bounds] = pack(grown);
    const Bytes grown_bytes = std::move(grown).take();
    // Measuring writes no bytes but runs the same offset arithmetic. Its size includes the 3 bytes
    // before the start, so it is the length the whole storage must have.
    TrackPackedWriter measured = TrackPackedWriter::measuring(kBefore);
    const auto [measured_columns, measured_bounds] = pack(measured);
    ASSERT_EQ(measured.size(), grown_bytes.size());
    // The storage starts out as 0xAB, so a padding byte that the in-place writer skips shows up as
    // a difference from the grown list.
    Bytes storage(grown_bytes.size(), 0xAB);
    TrackPackedWriter in_place = TrackPackedWriter::into(storage, kBefore);
    const auto [in_place_columns, in_place_bounds] = pack(in_place);
    EXPECT_EQ(in_place.size(), grown_bytes.size());
    // The first 3 bytes lie before the in-place writer's start and still hold 0xAB, so they are
    // left out of the comparison.
    EXPECT_TRUE(std::equal(storage.begin() + kBefore, storage.end(), grown_bytes.begin() + kBefore));

    // This record is made from the points without a list to write to. It is compared by its counts
    // and first index only; the column references are compared among the three lists.
    const TrackLevelBounds scanned = track_level_bounds_record(c.level);
    for (const auto* got : {&grown_bounds, &measured_bounds, &in_place_bounds}) {
      EXPECT_EQ(got->leaf_base, scanned.leaf_base);
      EXPECT_EQ(got->node_count, scanned.node_count);
      EXPECT_EQ(got->invalid_coordinate_count, scanned.invalid_coordinate_count);
      EXPECT_EQ(got->first_invalid_src_idx, scanned.first_invalid_src_idx);
      for (auto ref : {&TrackLevelBounds::min_x, &TrackLevelBounds::max_x, &TrackLevelBounds::min_y,
                       &TrackLevelBounds::max_y, &TrackLevelBounds::finite_count}) {
        EXPECT_EQ(got->*ref, grown_bounds.*ref);
      }
    }
    for (const auto* got : {&measured_columns, &in_place_columns}) {
      for (auto ref : {&TrackLevelColumns::x, &TrackLevelColumns::y, &TrackLevelColumns::ts, &TrackLevelColumns::seq,
                       &TrackLevelColumns::source_index, &TrackLevelColumns::cog, &TrackLevelColumns::heading}) {
        EXPECT_EQ(got->*ref, grown_columns.*ref);
      }
    }
  }
  // The cases above leave points out where the tree must find them.
  EXPECT_EQ(track_level_bounds_record(cases[2].level).invalid_coordinate_count, 3u);
  // Point 20 is the first one left out, and its source index is 3 * 20 + 1 = 61.
  EXPECT_EQ(track_level_bounds_record(cases[2].level).first_invalid_src_idx, 61);
  // Points 35 and 36 lie past the 30 source indices kept, so there is no source row to report.
  EXPECT_EQ(track_level_bounds_record(cases[3].level).first_invalid_src_idx, std::nullopt);
  EXPECT_EQ(track_level_bounds_record(cases[4].level).invalid_coordinate_count, 17u);
}

TEST(TrackGeometry, range_restriction_adds_exact_edge_rows_and_separates_ranges) {
  const TrackWindowStore store = one_log_store(40);
  const TrackSourceLog& source = store.registered->logs[0];
  const TrackLevelPoints full = build_track_level_points(source, source.levels[0], 0);
  // A coarse level keeping every tenth row.
  TrackLevelPoints coarse = build_track_level_points(source, TrackLevelRows::listed(3, {0, 10, 20, 30, 39}), 0);

  // Ranges are pairs of a first row and an end row that is not included. {5, 16} takes rows 5 and
  // 15 from the raw log and the coarse point 10 between them. {-5, 2} is cut to rows 0 and 1, and
  // the empty {8, 8} adds neither a point nor a separator. An empty list keeps the whole level,
  // but a lone value forms no pair and selects nothing.
  const struct {
    const char* name;
    std::vector<std::int32_t> ranges;
    std::vector<std::int32_t> sources;  // -1: separator
  } cases[] = {
      {"none", {}, {0, 10, 20, 30, 39}},
      {"two ranges", {0, 10, 20, 30}, {0, 9, -1, 20, 29}},
      {"edges from the raw rows", {5, 16}, {5, 10, 15}},
      {"one row", {12, 13}, {12}},
      {"odd value ignored", {7}, {}},
      {"empty and negative", {-5, 2, 8, 8}, {0, 1}},
  };
  for (const auto& c : cases) {
    const TrackLevelPoints got = select_track_level_runs(coarse, full, source, c.ranges, 0);
    EXPECT_EQ(got.source_index, c.sources) << c.name;
    for (std::size_t i = 0; i < got.source_index.size(); ++i) {
      // A separator stands for no source row, so it has no position to compare.
      if (got.source_index[i] < 0) continue;
      EXPECT_EQ(got.x[i], 10.0f * static_cast<float>(got.source_index[i])) << c.name;
    }
  }
}

TEST(TrackGeometry, the_geometry_request_is_checked_then_superseded_then_needs_a_source) {
  TrackWindowStore empty;
  TrackGeometryRequest request;
  request.contract_version = 2;
  EXPECT_EQ(std::get<std::string>(prepare_track_geometry(empty, request)), "Unsupported Track prepare geometry contract.");
  request.contract_version = 1;
  // Generations below cancel_before are refused: 4 is superseded, while 5 passes and gets as far
  // as the missing source.
  empty.cancel_before = 5;
  request.generation = 4;
  const auto superseded = std::get<TrackSuperseded>(prepare_track_geometry(empty, request));
  EXPECT_EQ(superseded.generation, 4u);
  EXPECT_EQ(superseded.cancel_before, 5u);
  request.generation = 5;
  EXPECT_EQ(std::get<std::string>(prepare_track_geometry(empty, request)), "Track prepared source is not registered.");

  TrackWindowStore store = one_log_store(3);
  request.wind_angle_deg = 90;
  // The lambda holds request and store by reference, so each call sends the fields as they are at
  // that moment. A refusal makes std::get throw.
  const auto answer = [&] { return std::get<TrackGeometryAnswer>(prepare_track_geometry(store, request)); };
  const TrackGeometryAnswer first = answer();
  const std::shared_ptr<const TrackPreparedGeometry> geometry = first.geometry;
  EXPECT_EQ(first.generation, 5u);
  ASSERT_EQ(geometry->logs.size(), 1u);
  ASSERT_EQ(geometry->logs[0].levels.size(), 5u);
  // Turned by 90 degrees: (20, 0) becomes (0, 20).
  const TrackLevelPoints& level0 = geometry->logs[0].levels[0];
  // The cosine of 90 degrees in doubles is about 6e-17 and not 0, so x is compared with a
  // tolerance.
  EXPECT_NEAR(level0.x[2], 0.0f, 1e-5);
  EXPECT_EQ(level0.y[2], 20.0f);

  // Another generation of the same view reuses the geometry and is answered with its own
  // generation, the cached copy left as it was; another angle or a new registration prepares it
  // afresh; a superseded generation is refused even with the geometry cached.
  request.generation = 6;
  const TrackGeometryAnswer again = answer();
  // Comparing the pointers shows that the same object was reused, not an equal one built again.
  EXPECT_EQ(again.geometry, geometry);
  EXPECT_EQ(again.generation, 6u);
  EXPECT_EQ(store.geometry->record.generation, 5u);
  // 450 normalises to 90, so the cache key is the same as before and the geometry is reused.
  request.wind_angle_deg = 450;
  request.generation = 9;
  EXPECT_EQ(answer().geometry, geometry);
  EXPECT_EQ(answer().generation, 9u);
  request.wind_angle_deg = 91;
  EXPECT_NE(answer().geometry, geometry);
  EXPECT_EQ(answer().generation, 9u);
  store.cancel_before = 10;
  EXPECT_TRUE(std::holds_alternative<TrackSuperseded>(prepare_track_geometry(store, request)));
  // Registering a source drops the cached geometry, so points of the old four-column or three-row
  // log cannot answer a later request. It succeeds although cancel_before is still 10.
  ASSERT_TRUE(prepare_track_source(store, track_fixture::one_log_request(4)).ok());
  EXPECT_EQ(store.geometry, nullptr);
}

}  // namespace
}  // namespace bw::core

namespace bw::core {
namespace {

// Logs "a" (40 rows, a zigzag the simplified levels thin out), "  " and "empty" (no rows), then "b"
// (20 rows); a and b carry a course of 3 degrees a row.
BrightwakeTrackPreparedSourceRequest four_log_request() {
  Bytes bytes;
  std::vector<TrackPreparedLog> logs;
  // The blank id comes with 5 rows, so that log can be left out only for its id, while "empty" can
  // be left out only for its missing rows.
  for (const auto& [id, rows] : std::vector<std::pair<std::string, std::size_t>>{{"a", 40}, {"  ", 5}, {"empty", 0}, {"b", 20}}) {
    std::vector<double> x(rows), y(rows), cog(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      x[i] = 10.0 * static_cast<double>(i);
      // Four rows at 0 alternate with four at 30. Points on a straight line would not show how the
      // tolerances of the levels differ.
      y[i] = i % 8 < 4 ? 0.0 : 30.0;
      cog[i] = 3.0 * static_cast<double>(i);
    }
    TrackPreparedLog log = track_fixture::append_log(bytes, id, x, y, track_fixture::seconds(rows));
    log.columns.cog = track_fixture::append_column<float>(bytes, cog, "f32");
    // Only b has a projection revision of its own; a takes the 5 of the request.
    if (id == "b") log.projection_revision = 11;
    logs.push_back(std::move(log));
  }
  BrightwakeTrackPreparedSourceRequest request = track_fixture::request_of(std::move(bytes), std::move(logs));
  request.source_revision = 3;
  request.projection_revision = 5;
  return request;
}

TEST(TrackGeometry, prepared_geometry_packs_every_level_of_every_log_into_one_list) {
  TrackWindowStore store;
  ASSERT_TRUE(prepare_track_source(store, four_log_request()).ok());
  TrackGeometryRequest request;
  request.generation = 4;
  request.wind_revision = 7;
  request.wind_angle_deg = 90;
  const auto prepared = std::get<TrackGeometryAnswer>(prepare_track_geometry(store, request)).geometry;
  const BrightwakeTrackPreparedGeometry& g = prepared->record;
  EXPECT_EQ(g.contract_name, "BrightwakeTrackPreparedGeometry");
  // The key carries the request's projection revision, 5, and not the 11 that log b sets for
  // itself.
  EXPECT_EQ(g.cache_key, "src:3|projection:5|wind:7|angle:4056800000000000");
  EXPECT_EQ(g.source_frame, "rotated_absolute_v1");
  EXPECT_EQ(g.storage, "packed_track_prepared_geometry");
  EXPECT_EQ(g.layout, "columnar");
  EXPECT_EQ(g.source, "resident_prepared_store");
  EXPECT_EQ(g.generation, 4u);
  EXPECT_EQ(g.wind_revision, 7u);
  // The blank id and the log without rows are left out but counted among the source's logs.
  EXPECT_EQ(g.source_log_count, 4u);
  ASSERT_EQ(g.logs.size(), 2u);
  EXPECT_EQ(g.logs[0].log_id, "a");
  EXPECT_EQ(g.logs[1].log_id, "b");
  EXPECT_EQ(g.logs[0].projection_revision, 5u);
  EXPECT_EQ(g.logs[1].projection_revision, 11u);
  // Only the logs that were kept count: 40 + 20, without the 5 rows under the blank id.
  EXPECT_EQ(g.row_count, 60u);
  EXPECT_EQ(g.level_row_counts, store.registered->level_row_counts);
  EXPECT_EQ(g.packed_byte_length, g.packed_bytes.size());
  EXPECT_EQ(g.source_byte_length, store.registered->packed_bytes->size());

  std::uint32_t points = 0;
  std::uint64_t log_start = 0;
  for (std::size_t l = 0; l < g.logs.size(); ++l) {
    const TrackLogGeometry& log = g.logs[l];
    EXPECT_EQ(log.angle_deg, 90);
    ASSERT_EQ(log.levels.size(), 5u);
    // Each log's part follows the last without padding; the first column opens it.
    EXPECT_EQ(log.levels[0].columns.x.bytes.offset, log_start) << log.log_id;
    for (std::size_t k = 0; k < log.levels.size(); ++k) {
      SCOPED_TRACE(log.log_id + " level " + std::to_string(k));
      const TrackLevelGeometry& level = log.levels[k];
      const TrackLevelPoints& held = prepared->logs[l].levels[k];
      EXPECT_EQ(level.lod, k);
      EXPECT_EQ(level.epsilon_meters, kTrackLevelToleranceMeters[k]);
      EXPECT_EQ(level.point_count, held.x.size());
      EXPECT_EQ(level.bounds.has_value(), k == 0);
      points += level.point_count;
      const TrackLevelColumns& c = level.columns;
      // Columns are aligned from the start of their log's part and not from the start of the list.
      // The parts join without padding, so a reader cannot count on the absolute offset of ts
      // being a multiple of 8.
      EXPECT_EQ((c.ts.bytes.offset - log_start) % 8, 0u);
      EXPECT_EQ(track_fixture::decoded_column<float>(g.packed_bytes, c.x), held.x);
      EXPECT_EQ(track_fixture::decoded_column<double>(g.packed_bytes, c.ts), held.ts);
      const auto rows = track_fixture::decoded_column<std::int32_t>(g.packed_bytes, c.source_index);
      EXPECT_EQ(rows, held.source_index);
      const auto cog = track_fixture::decoded_column<float>(g.packed_bytes, c.cog);
      ASSERT_EQ(cog.size(), rows.size());
      // The course is 3 degrees times the source row, so this also shows that thinned levels look
      // it up by source row and not by position in the level.
      for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(cog[i], 3.0f * static_cast<float>(rows[i]));
      if (level.bounds) {
        const auto count = track_fixture::decoded_column<std::uint32_t>(g.packed_bytes, level.bounds->finite_count);
        ASSERT_FALSE(count.empty());
        // Node 1 is the root. No point of these logs is far out or NaN, so it counts the whole
        // level.
        EXPECT_EQ(count[1], level.point_count);
      }
    }
    // This runs after the checks above because they subtract the start of the current log. It then
    // moves log_start to the furthest end of any column, which is where the next log must begin.
    for (const TrackLevelGeometry& level : log.levels) {
      const TrackLevelColumns& c = level.columns;
      for (const TrackColumnRef* ref : {&c.x, &c.y, &c.ts, &c.seq, &c.source_index, &c.cog, &c.heading}) {
        log_start = std::max(log_start, ref->bytes.offset + ref->bytes.byte_length);
      }
      // The counts are taken as the last column of the bounds; the checks on the next log's start
      // and on the total size depend on that.
      if (level.bounds) log_start = std::max(log_start, level.bounds->finite_count.bytes.offset + level.bounds->finite_count.bytes.byte_length);
    }
  }
  EXPECT_LT(g.logs[0].levels[4].point_count, g.logs[0].levels[0].point_count);
  EXPECT_EQ(g.point_count, points);
  EXPECT_EQ(log_start, g.packed_bytes.size());
}

TEST(TrackGeometry, logs_join_in_source_order_with_their_columns_moved_and_no_padding) {
  TrackWindowStore store;
  ASSERT_TRUE(prepare_track_source(store, four_log_request()).ok());
  const std::vector<TrackSourceLog>& logs = store.registered->logs;
  EXPECT_FALSE(prepare_log_geometry(logs[1], 30, 2, 5).has_value());  // a blank id
  EXPECT_FALSE(prepare_log_geometry(logs[2], 30, 2, 5).has_value());  // no rows
  auto a = prepare_log_geometry(logs[0], 30, 2, 5);
  auto b = prepare_log_geometry(logs[3], 30, 2, 5);
  ASSERT_TRUE(a && b);
  // The positions are set by hand and the logs passed as b, then a, so the expected order can come
  // only from source_position.
  a->source_position = 0, b->source_position = 3;
  // The sum, 4.3 billion, does not fit 32 bits. The joined count must stop at 4'294'967'295 and
  // not wrap round to a small number.
  a->row_count = 4'000'000'000u, b->row_count = 300'000'000u;
  const TrackCombinedGeometry joined = combine_log_geometries({&*b, &*a});
  ASSERT_EQ(joined.logs.size(), 2u);
  EXPECT_EQ(joined.logs[0].log_id, "a");
  EXPECT_EQ(joined.logs[1].log_id, "b");
  EXPECT_EQ(joined.packed.size(), a->packed_byte_length + b->packed_byte_length);
  EXPECT_EQ(joined.row_count, 4'294'967'295u);
  EXPECT_EQ(joined.point_count, a->point_count + b->point_count);
  ASSERT_EQ(joined.logs[1].levels.size(), b->levels.size());
  for (std::size_t k = 0; k < b->levels.size(); ++k) {
    const TrackLevelColumns& moved = joined.logs[1].levels[k].columns;
    // The bytes of a come first, so each offset of b grows by the length of a. The decoded columns
    // below show that the bytes moved along with the references.
    EXPECT_EQ(moved.ts.bytes.offset, b->geometry.levels[k].columns.ts.bytes.offset + a->packed_byte_length) << k;
    EXPECT_EQ(track_fixture::decoded_column<float>(joined.packed, moved.y), b->levels[k].y) << k;
    EXPECT_EQ(track_fixture::decoded_column<std::int32_t>(joined.packed, moved.seq), b->levels[k].seq) << k;
  }
  EXPECT_EQ(joined.logs[1].levels[0].columns.x.bytes.offset, a->packed_byte_length);
  // The bounds hold column references of their own, which have to be moved as well.
  EXPECT_EQ(joined.logs[1].levels[0].bounds->finite_count.bytes.offset,
            b->geometry.levels[0].bounds->finite_count.bytes.offset + a->packed_byte_length);
}

}  // namespace
}  // namespace bw::core

// The wind-frame geometry of registered tracks: angle and key, the bounds tree, range restriction
// with exact edge points, and the geometry request's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/track_geometry.h"
#include "windows/track/track_fixture.h"

namespace bw::core {
namespace {

// A store with one log "a": x = 10 i, y = 0, ts every second.
TrackWindowStore one_log_store(std::size_t rows) {
  TrackWindowStore store;
  EXPECT_TRUE(prepare_track_source(store, track_fixture::one_log_request(rows)).ok());
  return store;
}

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
  const struct {
    double in;
    double out;
  } cases[] = {{370, 10}, {-10, 350}, {NAN, 0}, {-0.0, 0}, {-1e-20, 360}, {INFINITY, 0}};
  for (const auto& c : cases) {
    const double got = normalize_track_angle(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_FALSE(std::signbit(got)) << c.in;
  }
  EXPECT_EQ(track_geometry_cache_key(3, 5, 0, 90), "src:3|projection:5|wind:0|angle:4056800000000000");
  EXPECT_NE(track_geometry_cache_key(3, 5, 0, normalize_track_angle(-1e-20)), track_geometry_cache_key(3, 5, 0, 0));
}

TEST(TrackGeometry, bounds_trees_group_sixteen_points_a_leaf_and_leave_out_far_points) {
  const struct {
    std::size_t points;
    std::uint32_t leaf_base;
  } cases[] = {{0, 1}, {16, 1}, {17, 2}, {33, 4}, {64, 4}, {65, 8}};
  for (const auto& c : cases) {
    TrackPackedWriter writer;
    const TrackLevelBounds b = build_track_level_bounds(points_at(std::vector<float>(c.points, 1.0f)), writer);
    EXPECT_EQ(b.leaf_base, c.leaf_base) << c.points;
    EXPECT_EQ(b.node_count, 2 * c.leaf_base) << c.points;
    EXPECT_EQ(b.finite_count.length, 2u * c.leaf_base) << c.points;
  }

  // Point 17 lies 1e8 m out: counted as invalid, in no box; its leaf keeps infinite bounds.
  std::vector<float> x(18, 5.0f);
  x[16] = 1e8f;
  x[17] = NAN;
  TrackLevelPoints level = points_at(x);
  TrackPackedWriter writer;
  const TrackLevelBounds b = build_track_level_bounds(level, writer);
  EXPECT_EQ(b.invalid_coordinate_count, 2u);
  EXPECT_EQ(b.first_invalid_src_idx, 16);
  const Bytes bytes = std::move(writer).take();
  const auto f32_at = [&](const TrackColumnRef& ref, std::size_t i) {
    float v = 0;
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
  EXPECT_EQ(f32_at(b.max_x, 1), 5.0f);
  EXPECT_EQ(b.finite_count.type, "uint32");
}

// Leaves read lanes at a time must match point by point: of two zeros the first stays, a far point
// or a short last leaf falls back.
TEST(TrackGeometry, bounds_tree_leaves_keep_their_first_zero_and_skip_far_points) {
  TrackLevelPoints level = points_at(std::vector<float>(40, 0.0f));
  for (std::size_t i = 0; i < 40; ++i) {
    level.x[i] = static_cast<float>((i * 7) % 11) - 5.0f;
    level.y[i] = 100.0f + static_cast<float>((i * 5) % 13);
  }
  level.x[3] = -6.5f, level.y[9] = 99.0f;  // first leaf: all in the tree
  level.y[16] = -0.0f, level.y[17] = 0.0f;  // second: the lowest y is a zero, the first of them negative
  level.x[33] = INFINITY;  // third leaf: eight points, one far
  const TrackLevelBoundsColumns tree = track_level_bounds_columns(level);
  ASSERT_EQ(tree.min_x.size(), 8u);
  EXPECT_EQ(tree.min_x[4], -6.5f);
  EXPECT_EQ(tree.max_x[4], 5.0f);
  EXPECT_EQ(tree.min_y[4], 99.0f);
  EXPECT_EQ(tree.max_y[4], 112.0f);
  EXPECT_EQ(tree.finite_count[4], 16u);
  EXPECT_EQ(tree.min_y[5], 0.0f);
  EXPECT_TRUE(std::signbit(tree.min_y[5]));
  EXPECT_EQ(tree.finite_count[5], 16u);
  EXPECT_EQ(tree.finite_count[6], 7u);
  EXPECT_EQ(tree.record.invalid_coordinate_count, 1u);
  EXPECT_EQ(tree.record.first_invalid_src_idx, 33);
  EXPECT_TRUE(std::isinf(tree.min_x[7]) && tree.finite_count[7] == 0u);
  EXPECT_TRUE(std::isinf(tree.min_x[0]) && tree.finite_count[0] == 0u);
  EXPECT_EQ(tree.finite_count[1], 39u);
}

TEST(TrackGeometry, packed_columns_start_on_their_element_size) {
  TrackPackedWriter writer;
  const std::vector<std::uint8_t> one = {7};
  const std::vector<double> ts = {1, 2};
  const std::vector<float> x = {1};
  EXPECT_EQ(writer.u8(one).bytes.offset, 0u);
  EXPECT_EQ(writer.f64(ts).bytes.offset, 8u);
  const TrackColumnRef after = writer.u8(one);
  EXPECT_EQ(after.bytes.offset, 24u);
  const TrackColumnRef f = writer.f32(x);
  EXPECT_EQ(f.bytes.offset, 28u);
  EXPECT_EQ(f.bytes.byte_length, 4u);
  const TrackColumnRef empty = writer.f64({});
  EXPECT_EQ(empty.bytes.offset, 32u);
  EXPECT_EQ(empty.length, 0u);
}

TEST(TrackGeometry, range_restriction_adds_exact_edge_rows_and_separates_ranges) {
  const TrackWindowStore store = one_log_store(40);
  const TrackSourceLog& source = store.registered->logs[0];
  const TrackLevelPoints full = build_track_level_points(source, source.levels[0], 0);
  // A coarse level keeping every tenth row.
  TrackLevelPoints coarse = build_track_level_points(source, TrackLevelRows::listed(3, {0, 10, 20, 30, 39}), 0);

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
  empty.cancel_before = 5;
  request.generation = 4;
  const auto superseded = std::get<TrackSuperseded>(prepare_track_geometry(empty, request));
  EXPECT_EQ(superseded.generation, 4u);
  EXPECT_EQ(superseded.cancel_before, 5u);
  request.generation = 5;
  EXPECT_EQ(std::get<std::string>(prepare_track_geometry(empty, request)), "Track prepared source is not registered.");

  TrackWindowStore store = one_log_store(3);
  request.wind_angle_deg = 90;
  const auto geometry = std::get<std::shared_ptr<const TrackPreparedGeometry>>(prepare_track_geometry(store, request));
  ASSERT_EQ(geometry->logs.size(), 1u);
  ASSERT_EQ(geometry->logs[0].levels.size(), 5u);
  // Turned by 90 degrees: (20, 0) becomes (0, 20).
  const TrackLevelPoints& level0 = geometry->logs[0].levels[0];
  EXPECT_NEAR(level0.x[2], 0.0f, 1e-5);
  EXPECT_EQ(level0.y[2], 20.0f);

  // Another generation of the same view reuses the geometry; another angle or a new registration
  // prepares it afresh; a superseded generation is refused even with the geometry cached.
  request.generation = 6;
  EXPECT_EQ(std::get<std::shared_ptr<const TrackPreparedGeometry>>(prepare_track_geometry(store, request)), geometry);
  request.wind_angle_deg = 450;
  EXPECT_EQ(std::get<std::shared_ptr<const TrackPreparedGeometry>>(prepare_track_geometry(store, request)), geometry);
  request.wind_angle_deg = 91;
  EXPECT_NE(std::get<std::shared_ptr<const TrackPreparedGeometry>>(prepare_track_geometry(store, request)), geometry);
  store.cancel_before = 7;
  EXPECT_TRUE(std::holds_alternative<TrackSuperseded>(prepare_track_geometry(store, request)));
  ASSERT_TRUE(prepare_track_source(store, track_fixture::one_log_request(4)).ok());
  EXPECT_EQ(store.geometry, nullptr);
}

}  // namespace
}  // namespace bw::core

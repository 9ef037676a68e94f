// Track values by name and row, and east/north offsets on the local plane.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "brightwake/core/imports/track_column_lookup.h"

namespace bw::core {
namespace {

constexpr double kLonMetresAtEquator = 111301.967182595;

template <typename T>
void put(Bytes& buffer, std::uint64_t offset, T value) {
  if (buffer.size() < offset + sizeof(T)) buffer.resize(offset + sizeof(T));
  std::memcpy(buffer.data() + offset, &value, sizeof(T));
}

// ts: 3 f64 rows at 0; lat: 4 f32 rows at 24; sog: f64 rows at 40 whose descriptor claims 3 rows but
// the buffer ends after the second; vmg: an int32 column.
TrackColumnBufferView sample_view() {
  Bytes buffer;
  for (int i = 0; i < 3; ++i) put<double>(buffer, 8 * i, 1.7e12 + 1000.0 * i);
  for (int i = 0; i < 4; ++i) put<float>(buffer, 24 + 4 * i, 52.0f + 0.5f * static_cast<float>(i));
  put<double>(buffer, 40, 6.25);
  put<double>(buffer, 48, 7.5);
  TrackColumnBufferView view;
  view.buffer = std::make_shared<const Bytes>(std::move(buffer));
  view.ts = {"float64", 0, 3};
  view.lat = TrackColumnDescriptor{"f32", 24, 4};
  view.sog = TrackColumnDescriptor{"f64", 40, 3};
  view.vmg = TrackColumnDescriptor{"int32", 0, 3};
  view.updistabs = TrackColumnDescriptor{"float64", std::numeric_limits<std::uint64_t>::max() - 4, 2};
  return view;
}

TEST(TrackColumnLookup, reads_buffer_values_and_answers_none_for_every_irregularity) {
  const TrackColumnBufferView view = sample_view();
  struct Case {
    const char* name;
    std::uint64_t row;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"ts", 2, 1.7e12 + 2000.0},
      {"ts", 3, std::nullopt},            // row equal to the row count
      {"TS", 0, std::nullopt},            // exact names only
      {"latitude", 0, std::nullopt},
      {"lat", 3, 53.5},                   // float32 widened
      {"lon", 0, std::nullopt},           // column absent
      {"sog", 1, 7.5},
      {"sog", 2, std::nullopt},           // descriptor passes the end of the buffer
      {"vmg", 0, std::nullopt},           // unreadable data type
      {"updistabs", 0, std::nullopt},     // offset + width overflows
      {"updistabs", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " row " << c.row);
    EXPECT_EQ(lookup_track_buffer_value(view, c.name, c.row), c.expected);
  }
  TrackColumnBufferView no_buffer = view;
  no_buffer.buffer.reset();
  EXPECT_EQ(lookup_track_buffer_value(no_buffer, "ts", 0), std::nullopt);
}

TEST(TrackColumnLookup, reads_list_values_without_time) {
  TrackColumnLists lists;
  lists.twd = std::vector<double>{220.0, 221.5};
  lists.twd_sgp_deg = std::vector<double>{};
  EXPECT_EQ(lookup_track_list_value(lists, "twd", 1), 221.5);
  EXPECT_EQ(lookup_track_list_value(lists, "twd", 2), std::nullopt);
  EXPECT_EQ(lookup_track_list_value(lists, "twd_sgp_deg", 0), std::nullopt);
  EXPECT_EQ(lookup_track_list_value(lists, "sog", 0), std::nullopt);
  EXPECT_EQ(lookup_track_list_value(lists, "ts", 0), std::nullopt);
  EXPECT_EQ(lookup_track_list_value(lists, "TWD", 0), std::nullopt);
}

TEST(TrackColumnLookup, offsets_take_the_short_way_round_and_scale_at_the_mean_latitude) {
  struct Case {
    double lat1, lon1, lat2, lon2, east, north;
  };
  const Case cases[] = {
      {0, 179.5, 0, -179.5, kLonMetresAtEquator, 0},  // across the antimeridian
      {0, -179.5, 0, 179.5, -kLonMetresAtEquator, 0},
      {0, 10, 0, 190, -180 * kLonMetresAtEquator, 0},  // exactly half a turn either way: -180
      {0, 190, 0, 10, -180 * kLonMetresAtEquator, 0},
      {0, 10, 0, 370, 0, 0},                           // a whole turn
      {0, -10, 0, -370, 0, 0},
      {37.25, -122.5, 37.25, -122.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lat1 << " " << c.lon1 << " -> " << c.lat2 << " " << c.lon2);
    const auto [east, north] = local_east_north_offset_m(c.lat1, c.lon1, c.lat2, c.lon2);
    EXPECT_DOUBLE_EQ(east, c.east);
    EXPECT_DOUBLE_EQ(north, c.north);
  }
  const auto [east45, north45] = local_east_north_offset_m(45, 0, 45, 0.01);
  EXPECT_NEAR(east45, 788.455, 5e-4);
  EXPECT_EQ(north45, 0);
  const auto [east_n, north_n] = local_east_north_offset_m(44.5, 3, 45.5, 3);
  EXPECT_EQ(east_n, 0);
  EXPECT_NEAR(north_n, 111136.681, 5e-4);
  // South of the equator a degree measures what it does at the mirrored northern latitude: the scales
  // are taken at the latitude's magnitude (at -45 itself the polynomials give 765.021 and 111881.314).
  const auto [east_s, north_s] = local_east_north_offset_m(-45, 0, -45, 0.01);
  EXPECT_NEAR(east_s, 788.455, 5e-4);
  EXPECT_EQ(north_s, 0);
  const auto [east_sn, north_sn] = local_east_north_offset_m(-45.5, 3, -44.5, 3);
  EXPECT_EQ(east_sn, 0);
  EXPECT_NEAR(north_sn, 111136.681, 5e-4);
}

TEST(TrackColumnLookup, offsets_are_nan_only_where_the_input_is_not_finite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {nan, inf, -inf}) {
    const auto [east, north] = local_east_north_offset_m(10, bad, 10.001, 1);
    EXPECT_TRUE(std::isnan(east));
    EXPECT_TRUE(std::isfinite(north));
    const auto [east_l, north_l] = local_east_north_offset_m(bad, 1, 10, 1.001);
    EXPECT_TRUE(std::isnan(east_l));
    EXPECT_TRUE(std::isnan(north_l));
  }
}

}  // namespace
}  // namespace bw::core

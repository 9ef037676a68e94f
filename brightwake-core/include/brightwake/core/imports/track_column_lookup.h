// Single values of the well-known track columns by name and row, from a columnar byte buffer or from
// lists of doubles, and the east/north offset between two positions on the local plane. Every
// irregularity answers "no value" (or NaN for the offsets); nothing here fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/foundation/bytes.h"

namespace bw::core {

// Where one column lies in the buffer: "float64"/"f64" or "float32"/"f32" elements from row 0 at
// `byte_offset`.
struct TrackColumnDescriptor {
  std::string data_type;
  std::uint64_t byte_offset = 0;
  std::uint64_t row_count = 0;
};

struct TrackColumnBufferView {
  std::shared_ptr<const Bytes> buffer;
  TrackColumnDescriptor ts;
  std::optional<TrackColumnDescriptor> lat;
  std::optional<TrackColumnDescriptor> lon;
  std::optional<TrackColumnDescriptor> twd;
  std::optional<TrackColumnDescriptor> twd_sgp_deg;
  std::optional<TrackColumnDescriptor> sog;
  std::optional<TrackColumnDescriptor> vmg;
  std::optional<TrackColumnDescriptor> updistabs;
};

// The same columns held as doubles; time is not served from lists.
struct TrackColumnLists {
  std::optional<std::vector<double>> lat;
  std::optional<std::vector<double>> lon;
  std::optional<std::vector<double>> twd;
  std::optional<std::vector<double>> twd_sgp_deg;
  std::optional<std::vector<double>> sog;
  std::optional<std::vector<double>> vmg;
  std::optional<std::vector<double>> updistabs;
};

// Names are matched exactly ("ts", "lat", "lon", "twd", "twd_sgp_deg", "sog", "vmg", "updistabs").
std::optional<double> lookup_track_buffer_value(const TrackColumnBufferView& view, std::string_view name,
                                                std::uint64_t row);
std::optional<double> lookup_track_list_value(const TrackColumnLists& columns, std::string_view name,
                                              std::uint64_t row);

// (east, north) in metres from the first position to the second; the longitude step takes the
// shorter way round. A non-finite longitude makes east NaN, a non-finite latitude both.
std::pair<double, double> local_east_north_offset_m(double lat1_deg, double lon1_deg, double lat2_deg,
                                                    double lon2_deg);

}  // namespace bw::core

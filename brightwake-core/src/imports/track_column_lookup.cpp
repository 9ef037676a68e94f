// Track column lookups by name and row, and local east/north offsets.
#include "brightwake/core/imports/track_column_lookup.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/numeric/geodesy.h"

namespace bw::core {

namespace {

// Reads single track values by column name and row from two layouts: a raw byte buffer described
// by column descriptors, or plain lists of doubles. Each lookup first resolves the name to a
// column, then checks the row, and answers with an empty optional for an unknown name, an absent
// column or a row past the end. Apart from that, it turns a pair of positions into east and north
// metres with latitude-dependent scale factors.
const TrackColumnDescriptor* buffer_column(const TrackColumnBufferView& view, std::string_view name) {
  const auto present = [](const std::optional<TrackColumnDescriptor>& d) { return d ? &*d : nullptr; };
  if (name == "ts") return &view.ts;
  if (name == "lat") return present(view.lat);
  if (name == "lon") return present(view.lon);
  if (name == "twd") return present(view.twd);
  if (name == "twd_sgp_deg") return present(view.twd_sgp_deg);
  if (name == "sog") return present(view.sog);
  if (name == "vmg") return present(view.vmg);
  if (name == "updistabs") return present(view.updistabs);
  return nullptr;
}

// Unlike the buffer lookup, this one knows no "ts", so asking for it gives null. The pointer
// refers into `columns` and lives no longer than that.
const std::vector<double>* list_column(const TrackColumnLists& columns, std::string_view name) {
  const auto present = [](const std::optional<std::vector<double>>& l) { return l ? &*l : nullptr; };
  if (name == "lat") return present(columns.lat);
  if (name == "lon") return present(columns.lon);
  if (name == "twd") return present(columns.twd);
  if (name == "twd_sgp_deg") return present(columns.twd_sgp_deg);
  if (name == "sog") return present(columns.sog);
  if (name == "vmg") return present(columns.vmg);
  if (name == "updistabs") return present(columns.updistabs);
  return nullptr;
}

// Element width of a buffer column's data type; 0 for a type that cannot be read.
std::uint64_t element_width(std::string_view data_type) {
  if (data_type == "float64" || data_type == "f64") return 8;
  if (data_type == "float32" || data_type == "f32") return 4;
  return 0;
}

// The local scale factors summed from the highest power down (m^3 = m * m^2, m^4 = m^2 * m^2); the
// rounding differs from the ascending sums of `metres_per_degree_lon`/`_lat`, whose latitude
// magnitude they share.
double descending_metres_per_degree_lon(double lat_deg) {
  // The magnitude is used because the polynomial has odd powers; latitudes 30 and -30 must give
  // the same scale.
  const double m = std::fabs(lat_deg);
  const double m2 = m * m, m3 = m * m2, m4 = m2 * m2;
  // At the equator only the last term remains, about 111301.97 m per degree.
  return 0.0003121092 * m4 + 0.0101182384 * m3 - 17.2385140059 * m2 + 5.5485277537 * m + 111301.967182595;
}

double descending_metres_per_degree_lat(double lat_deg) {
  const double m = std::fabs(lat_deg);
  const double m2 = m * m, m3 = m * m2, m4 = m2 * m2;
  return -0.000000487305676 * m4 - 0.0033668574 * m3 + 0.4601181791 * m2 - 1.4558127346 * m + 110579.25662316;
}

}  // namespace

std::optional<double> lookup_track_buffer_value(const TrackColumnBufferView& view, std::string_view name,
                                                std::uint64_t row) {
  const TrackColumnDescriptor* column = buffer_column(view, name);
  if (column == nullptr || row >= column->row_count || !view.buffer) return std::nullopt;
  const std::uint64_t width = element_width(column->data_type);
  // position + width must not pass the largest offset: (row + 1) * width <= max - byte_offset.
  if (width == 0 || row >= (std::numeric_limits<std::uint64_t>::max() - column->byte_offset) / width) {
    return std::nullopt;
  }
  // The guard above keeps this sum and position + width from wrapping. Row 10 of a float32 column
  // at byte offset 100 starts at 140, so the buffer must hold at least 144 bytes.
  const std::uint64_t position = column->byte_offset + row * width;
  if (position + width > view.buffer->size()) return std::nullopt;
  // The bytes are copied out and not read through a cast pointer, as the offset need not be
  // aligned for the type.
  const std::uint8_t* at = view.buffer->data() + position;
  if (width == 8) {
    double v;
    std::memcpy(&v, at, 8);
    return v;
  }
  float v;
  std::memcpy(&v, at, 4);
  // Widening keeps the float's own rounding: a stored 0.1 comes back as about 0.1000000015.
  return static_cast<double>(v);
}

std::optional<double> lookup_track_list_value(const TrackColumnLists& columns, std::string_view name,
                                              std::uint64_t row) {
  const std::vector<double>* list = list_column(columns, name);
  if (list == nullptr || row >= list->size()) return std::nullopt;
  return (*list)[row];
}

std::pair<double, double> local_east_north_offset_m(double lat1_deg, double lon1_deg, double lat2_deg,
                                                    double lon2_deg) {
  // A non-finite longitude spoils only the east part; north is still computed.
  const double step = std::isfinite(lon1_deg) && std::isfinite(lon2_deg)
                          ? longitude_difference_deg(lon1_deg, lon2_deg)
                          : std::numeric_limits<double>::quiet_NaN();
  // Both scales are taken at the mean latitude. From latitude -1 to 1 the mean is 0, so north is 2
  // * 110579.257, about 221158.51 m. A non-finite latitude makes both parts NaN.
  const double m = (lat1_deg + lat2_deg) * 0.5;
  if (!std::isfinite(m)) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  return {step * descending_metres_per_degree_lon(m), (lat2_deg - lat1_deg) * descending_metres_per_degree_lat(m)};
}

}  // namespace bw::core

// Feeds arbitrary bytes to the GPX, TracTrac KML and CSV readers: each must answer a record or a
// message, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "brightwake/core/imports/csv_frame.h"
#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/imports/tractrac_kml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reader so one corpus covers all three.
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: (void)bw::core::parse_gpx(bytes, "fuzz.gpx", std::nullopt); break;
    case 1: (void)bw::core::parse_tractrac_kml(bytes, "fuzz.kml", std::nullopt); break;
    default: (void)bw::core::parse_generic_track_csv(bytes, "fuzz.csv", std::nullopt); break;
  }
  return 0;
}

// Feeds arbitrary bytes to the GPX, TracTrac KML, CSV, SailLogger Android, TF35 start, NMEA 0183,
// Velocitek VTK and legacy BWL readers and to the NMEA field readers: each must answer a record, a
// message or no value, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/bwl/legacy_bwl.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/saillogger_android.h"
#include "brightwake/core/imports/csv/tf35_start_events.h"
#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/imports/line_split.h"
#include "brightwake/core/imports/nmea/nmea_fields.h"
#include "brightwake/core/imports/nmea/nmea_import.h"
#include "brightwake/core/imports/tractrac_kml.h"
#include "brightwake/core/imports/vtk/vtk_entry.h"

namespace {

// Every field of every line through every NMEA field reader, with its neighbour as the unit field.
void read_nmea_fields(std::span<const std::uint8_t> bytes) {
  const bw::core::CsvText text = bw::core::decode_csv_text(bytes);
  std::vector<std::string> fields;
  for (std::string_view line : text.lines) {
    bw::core::split_delimited_line_into(line, U',', fields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view field = fields[i];
      const std::string_view next = i + 1 < fields.size() ? std::string_view(fields[i + 1]) : std::string_view();
      (void)bw::core::parse_nmea_time_of_day_ms(field);
      (void)bw::core::parse_nmea_degrees_minutes(field, next);
      (void)bw::core::parse_nmea_speed_knots(field, next);
      (void)bw::core::nmea_sentence_priority(field, next);
    }
  }
}

void read_tf35_start_events(std::span<const std::uint8_t> bytes) {
  const bw::core::CsvText text = bw::core::decode_csv_text(bytes);
  auto header = bw::core::find_csv_header_line(text.lines);
  if (!header) return;
  const std::vector<std::string> cells = bw::core::split_csv_line(text.lines[*header]);
  (void)bw::core::build_tf35_start_events_patch(text.lines, *header, cells);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reader so one corpus covers them all.
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 9) {
    case 0: (void)bw::core::parse_gpx(bytes, "fuzz.gpx", std::nullopt); break;
    case 1: (void)bw::core::parse_tractrac_kml(bytes, "fuzz.kml", std::nullopt); break;
    case 2: (void)bw::core::parse_generic_track_csv(bytes, "fuzz.csv", std::nullopt); break;
    case 3: (void)bw::core::parse_saillogger_android_csv(bytes, "fuzz.csv", std::nullopt); break;
    case 4: read_nmea_fields(bytes); break;
    case 5: (void)bw::core::parse_nmea(bytes, "fuzz.nmea", std::nullopt); break;
    case 6: (void)bw::core::import_velocitek_vtk("fuzz.vtk", bytes, std::nullopt, std::nullopt); break;
    case 7: (void)bw::core::parse_legacy_bwl(bytes, "fuzz.bwl", std::nullopt); break;
    default: read_tf35_start_events(bytes); break;
  }
  return 0;
}

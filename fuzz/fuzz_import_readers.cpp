// Feeds arbitrary bytes to the GPX, TracTrac KML, every CSV dialect, SailLogger Android, TF35 start,
// NMEA 0183, Velocitek VTK, legacy BWL, Expedition, FIT and Vakaros VKX readers and to the NMEA field
// readers: each must answer a message or no value, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/bwl/legacy_bwl.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/imports/csv/saillogger_android.h"
#include "brightwake/core/imports/csv/tf35_start_events.h"
#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/imports/expedition/expedition.h"
#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/imports/nmea/nmea_fields.h"
#include "brightwake/core/imports/nmea/nmea_import.h"
#include "brightwake/core/imports/tractrac_kml.h"
#include "brightwake/core/imports/vkx/vkx.h"
#include "brightwake/core/imports/vtk/vtk_entry.h"

namespace {

// Every field of every line through every NMEA field reader, with its neighbour as the unit field.
void read_nmea_fields(std::span<const std::uint8_t> bytes) {
  const bw::core::CsvText text = bw::core::decode_device_csv_text(bytes);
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
  const bw::core::CsvText text = bw::core::decode_device_csv_text(bytes);
  auto header = bw::core::find_csv_header_line(text.lines);
  if (!header) return;
  const std::vector<std::string> cells = bw::core::split_csv_line(text.lines[*header]);
  (void)bw::core::build_tf35_start_events_patch(text.lines, *header, cells);
}

// Every CSV provider id the dispatch knows, with a header of its dialect so that fuzzed rows get past
// the signature checks into the row readers.
struct CsvDialect {
  std::string_view id;
  std::string_view header;
};
constexpr CsvDialect kCsvDialects[] = {
    {"generic-track-csv", "#TWD: 215\nTime,Lat,Lng,Speed [km/h],Trim\n"},
    {"racebox-csv", "RaceBox Data\nLatitude,Longitude,Time,Speed,Heading\n"},
    {"vakaros-csv", "timestamp,latitude,longitude,sog_kts,cog,hdg_true,heel,trim\n"},
    {"sailteck-csv", "Timestamp,Latitude,Longitude,SOG_kts,COG_true,Heading_mag,Trim\n"},
    {"saillogger-csv", "#Source: SailLogger iOS\n#BoatNo: 7\nTime,Lat,Lon,SOG,COG,Roll,Pitch\n"},
    {"custom-csv", "#Type:Brightwake\n#FormatVersion:1\n#Metadata:{\"headerTitle\":\"R\"}\nTimestamp UTC,Lat,Lon\n"},
    {"sailgp-csv", "TIME,LATITUDE_GPS_unk,LONGITUDE_GPS_unk,BOAT_SPEED_km_h_1,TWS_SGP_km_h_1,BOAT,VENUE\n"},
    {"b-and-g-csv",
     "Time,Bow Position Latitude,Bow Position Longitude,Speed Over Ground (m/s),Course Over Ground (M),"
     "True Wind Direction (M),True Wind Speed (m/s),Apparent Wind Speed (m/s),Boat Speed (m/s)\n"},
    {"tf35-csv",
     "ISODateTimeUTC,Lat,Lon,BSP,TWS,TWD,Heading,HeightPort,HeightStbd,PortLat,PortLon,StbdLat,StbdLon,TimeToGun\n"},
    {"velocitek-csv",
     "iso_time,millis_since_boot,timestamp_unix,latitude,longitude,sog_knots,cog_degrees,magnetic_heading,heel,"
     "pitch,fix_type\n"},
    {"saillogger2-csv",
     "#Type:SailLogger2\n#FormatVersion:1\n#SessionID:s\n#Team:B\n#BoatNo:7\n#Class:C\n"
     "#StartTime:2024-05-01T10:00:00.000Z\n#LoggingHz:10\n#Interpolation:n\n#Platform:p\n#AppVersion:2\n"
     "timestamp_utc,latitude,longitude,altitude,sog,cog,heading,heel,pitch,position_source\n"},
    {"njord-csv", "timestamp,lat,lon,tws\n"},
    {"airmar-csv", "timer,latitude,longitude,tw_dirn,tw_speed\n"},
    {"sailmon-csv", "Time,Latitude,Longitude,SOG_SpeedOverGround\n"},
    {"easywind-csv", "timestamp,latitude_mean,longitude_mean,rol_max\n"},
    {"gbr-wind-csv", "ts,lat,lng,RowsName\n"},
    {"yacht-devices-csv", "Time,Latitude,Longitude,STW\n"},
    {"faro-csv", "SystemTime_UTCDate;SystemTime_UTC;GPSLat;GPSLon;Roll\n"},
    {"e1-sim-csv", "SessionTime (s),GPSLatitude,GPSLongitude,GPSSpeed\n"},
    {"e1-new-csv", "timestamp,lat,lon,vGPSRacebirdKph,nBoostState,bInverterSupplyCommand,STATE_BMS\n"},
    {"e1-racing-csv", "timestamp,latitude_deg,longitude_deg,speed_kph,boost\n"},
    {"deckman-csv", "pos[dddmm.mm],dd/mm/yy,hhmmss,Heel,Ext SOG\n"},
    {"cyclops-csv", "Timestamp(UTC),Lat,Lon,SOG\n"},
    {"ac40-sim-csv", "time,boat.x,boat.y,boat.speed_kts,boat.heel\n"},
    {"sailracer-csv", "#Trackee: Boat 7\nDate,Time,Lat,Lon\n"},
    {"autowind-system-csv", ""},
    {"saillogger-android-csv", "#Source:SailLoggerRaw\ntimestamp,latitude,longitude,sog,cog,heel,pitch\n"},
};

// The first byte picks the dialect; with its low bit of the second set, the dialect's header comes
// before the rest of the bytes.
void read_csv_dialect(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return;
  const CsvDialect& dialect = kCsvDialects[bytes[0] % std::size(kCsvDialects)];
  std::vector<std::uint8_t> file;
  if (bytes[1] & 1) file.assign(dialect.header.begin(), dialect.header.end());
  file.insert(file.end(), bytes.begin() + 2, bytes.end());
  const std::map<std::string, float> gains = {{"boat_speed_km_h_1", 1.5f}};
  (void)bw::core::dispatch_native_import_parser(dialect.id, file, "Team-7.csv", std::int64_t{1718454896789},
                                                std::nullopt, gains);
}

// With the low bit of the first byte set, a keyed header comes first so fuzzed lines reach the fold.
void read_expedition(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  constexpr std::string_view kHeader = "!Boat,Utc,BSP,Lat,Lon,Heel,TmToGun\n!boat,utc,1,48,49,18,193\n";
  std::vector<std::uint8_t> file;
  if (bytes[0] & 1) file.assign(kHeader.begin(), kHeader.end());
  file.insert(file.end(), bytes.begin() + 1, bytes.end());
  (void)bw::core::parse_expedition_csv(file, "fuzz.csv", std::nullopt, std::nullopt,
                                       std::map<std::string, float>{{"bsp", 1.1f}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reader (the next ones the CSV dialect) so one corpus covers them all.
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 12) {
    case 0: (void)bw::core::parse_gpx(bytes, "fuzz.gpx", std::nullopt); break;
    case 1: (void)bw::core::parse_tractrac_kml(bytes, "fuzz.kml", std::nullopt); break;
    case 2: read_csv_dialect(bytes); break;
    case 3: (void)bw::core::parse_saillogger_android_csv(bytes, "fuzz.csv", std::nullopt); break;
    case 4: read_nmea_fields(bytes); break;
    case 5: (void)bw::core::parse_nmea(bytes, "fuzz.nmea", std::nullopt); break;
    case 6: (void)bw::core::import_velocitek_vtk("fuzz.vtk", bytes, std::nullopt, std::nullopt); break;
    case 7: (void)bw::core::parse_legacy_bwl(bytes, "fuzz.bwl", std::nullopt); break;
    case 8: read_expedition(bytes); break;
    case 9: read_tf35_start_events(bytes); break;
    case 10: (void)bw::core::parse_fit(bytes, "fuzz.fit", std::nullopt); break;
    default: (void)bw::core::import_vkx(bytes, "fuzz.vkx", std::nullopt, std::nullopt); break;
  }
  return 0;
}

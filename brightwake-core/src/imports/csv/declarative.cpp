// Declarative CSV providers: dialects told by a settings row, a column signature and a key table,
// read through the common finaliser with metres-per-second speeds in knots.
#include <algorithm>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/column_ops.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/text/line_split.h"

namespace bw::core {

namespace {

using Names = std::span<const std::string>;

bool has(Names names, std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); }
bool has_all(Names names, std::initializer_list<std::string_view> wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&](std::string_view w) { return has(names, w); });
}

struct DeclarativeProvider {
  CsvProviderIdentity identity;
  std::vector<CsvTimestampFormat> formats;
  bool dropRepeatedPositions;
  bool (*signature)(Names cleaned);
};

struct KeyRow {
  std::string_view providerId;
  std::string_view cleaned;
  std::string_view key;
};

using F = CsvTimestampFormat;

const DeclarativeProvider kDeclarativeProviders[] = {
    {{"njord-csv", "njord_csv", "Njord CSV", "isNjordCsv"}, {F::month_first_slash, F::iso_year_first}, false,
     [](Names n) { return has_all(n, {"timestamp", "lat", "lon", "tws"}); }},
    {{"airmar-csv", "airmar_csv", "Airmar CSV", "isAirmarCsv"}, {F::iso_year_first, F::numeric_auto}, false,
     [](Names n) { return has(n, "tw_dirn"); }},
    {{"sailmon-csv", "sailmon_csv", "SailMon CSV", "isSailMonCsv"}, {F::iso_year_first, F::numeric_auto}, false,
     [](Names n) {
       return (has(n, "time") || has(n, "timestamp")) &&
              (has(n, "sog_speedoverground") || has(n, "sog_speedoverground_m_s"));
     }},
    {{"easywind-csv", "easywind_csv", "EasyWind CSV", "isEasyWindCsv"}, {F::iso_year_first}, true,
     [](Names n) { return has_all(n, {"timestamp", "latitude_mean", "longitude_mean", "rol_max"}); }},
    {{"gbr-wind-csv", "gbr_wind_csv", "GBR Wind CSV", "isGbrWindCsv"}, {F::month_first_slash, F::iso_year_first}, false,
     [](Names n) {
       return has_all(n, {"ts", "lat", "lng"}) &&
              std::any_of(n.begin(), n.end(), [](const std::string& c) { return c.find("owsname") != std::string::npos; });
     }},
    {{"velocitek-csv", "velocitek_csv", "Velocitek CSV", "isVelocitekCsv"}, {F::iso_year_first, F::numeric_auto}, false,
     [](Names n) { return has_all(n, {"time", "latitude", "longitude"}) && (has(n, "headingmagnetic") || has(n, "mag_heading")); }},
    {{"yacht-devices-csv", "yacht_devices_csv", "Yacht Devices CSV", "isYachtDevicesCsv"}, {F::iso_year_first}, true,
     [](Names n) { return has_all(n, {"time", "latitude", "longitude", "stw"}); }},
};

constexpr KeyRow kKeys[] = {
    {"njord-csv", "lat", "latitude"},
    {"njord-csv", "lon", "longitude"},
    {"airmar-csv", "hdt", "heading"},
    {"airmar-csv", "timer", "timestamp"},
    {"airmar-csv", "tw_dirn", "twd"},
    {"airmar-csv", "sog_m_s", "sog"},
    {"airmar-csv", "tw_speed", "tws_kn"},
    {"airmar-csv", "tw_speed_m_s", "tws_kn"},
    {"airmar-csv", "trim_fore_aft", "pitch"},
    {"sailmon-csv", "hdt", "heading"},
    {"sailmon-csv", "hdt_heading_true", "heading"},
    {"sailmon-csv", "time", "timestamp"},
    {"sailmon-csv", "trim_fore_aft", "pitch"},
    {"sailmon-csv", "sog_speedoverground", "sog"},
    {"sailmon-csv", "sog_speedoverground_m_s", "sog"},
    {"sailmon-csv", "cog_courseoverground", "cog"},
    {"sailmon-csv", "cog_course_over_ground", "cog"},
    {"sailmon-csv", "cog_course_over_ground_deg", "cog"},
    {"sailmon-csv", "tws_true_wind_speed", "tws_kn"},
    {"sailmon-csv", "tws_true_wind_speed_m_s", "tws_kn"},
    {"sailmon-csv", "aws_apparent_wind_speed", "aws_kn"},
    {"sailmon-csv", "aws_apparent_wind_speed_m_s", "aws_kn"},
    {"sailmon-csv", "twd_true_wind_direction", "twd"},
    {"easywind-csv", "rol_max", "heel"},
    {"easywind-csv", "sog_mean", "sog"},
    {"easywind-csv", "cog_mean", "cog"},
    {"easywind-csv", "latitude_mean", "latitude"},
    {"easywind-csv", "longitude_mean", "longitude"},
    {"gbr-wind-csv", "ts", "timestamp"},
    {"gbr-wind-csv", "lat", "latitude"},
    {"gbr-wind-csv", "lng", "longitude"},
    {"velocitek-csv", "time", "timestamp"},
    {"velocitek-csv", "sog_kts", "sog"},
    {"velocitek-csv", "heading", "heading_source"},
    {"velocitek-csv", "mag_heading", "heading"},
    {"velocitek-csv", "headingmagnetic", "heading"},
    {"yacht-devices-csv", "stw", "bsp"},
    {"yacht-devices-csv", "time", "timestamp"},
    {"yacht-devices-csv", "roll", "heel"},
    {"yacht-devices-csv", "roll_deg", "heel"},
};

}  // namespace

std::string declarative_column_key(std::string_view provider_id, std::string_view raw_cell) {
  const std::string cleaned = clean_csv_header(raw_cell);
  for (const KeyRow& row : kKeys) {
    if (row.providerId == provider_id && row.cleaned == cleaned) return std::string(row.key);
  }
  return canonical_track_header(raw_cell);
}

Result<CanonicalImportRecord> parse_declarative_csv(std::string_view provider_id, CsvBytes bytes,
                                                    std::string_view file_name, CsvPatch patch) {
  if (bytes.empty()) return fail(std::string(provider_id) + " import bytes are empty.");
  auto provider = std::find_if(std::begin(kDeclarativeProviders), std::end(kDeclarativeProviders),
                               [&](const DeclarativeProvider& p) { return p.identity.providerId == provider_id; });
  if (provider == std::end(kDeclarativeProviders)) {
    return fail("Declarative CSV parser is not available for provider: " + std::string(provider_id));
  }
  const std::string_view label = provider->identity.label;
  const CsvText csv = decode_device_csv_text(bytes);
  auto header = find_csv_header_line(csv.lines);
  if (!header) return fail("CSV header row not found.");
  const std::vector<std::string> raw = split_csv_line(csv.lines[*header]);
  if (!provider->signature(clean_csv_headers(raw))) {
    return fail("CSV does not match the " + std::string(label) + " signature.");
  }
  std::vector<std::string> keys;
  for (const auto& cell : raw) keys.push_back(declarative_column_key(provider_id, cell));
  if (!has_track_columns(keys)) return fail(std::string(label) + " is missing timestamp/lat/lon columns.");

  CsvFinalizeRequest request = csv_frame_request(provider->identity, provider->formats, *header);
  for (std::size_t i = 0; i < raw.size(); ++i) request.columnScales.push_back(speed_unit_gain(provider_id, raw[i], keys[i]));
  json::Value metadata = bearing_metadata_object(raw, keys);
  metadata.as_object().insert("timestampInterpretation", "timezone-unspecified values are treated as UTC");
  request.extraMetadata = std::move(metadata);
  request.extraDiagnostics = json::contract_to_value(DeclarativeCsvDiagnostics{});
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  request.dropConsecutiveDuplicateLocations = provider->dropRepeatedPositions;
  return finalize_csv_import(csv.lines, file_name, std::move(request));
}

}  // namespace bw::core

// Shared steps of the frame CSV providers and the canonical CSV reader.
#include "brightwake/core/imports/csv/csv_frame.h"

#include <algorithm>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns the raw bytes or text of a track CSV into a finalize request. Text is decoded and split
// into lines, the first line that is neither blank nor a comment becomes the header, and its cells
// are mapped to canonical keys such as "latitude" or "sog". The fixed-name path takes its key rule
// from a dialect, while the canonical path uses the alias table and adds unit scales and fallback
// columns. Both keep the raw header cells beside the keys, because units and bearing hints are
// read from the raw text. Both end in finalize_csv_import.
struct FrameAlias {
  std::string_view name;
  std::string_view key;
};

// Names on the left are in the form pre_alias_name returns: lower case, underscores for
// separators, no bracketed unit. An entry written any other way can never match.
constexpr FrameAlias kTrackAliases[] = {
    {"lat", "latitude"}, {"latitude_gps_unk", "latitude"}, {"bow_position_latitude", "latitude"},
    {"lon", "longitude"}, {"lng", "longitude"}, {"longitude_gps_unk", "longitude"},
    {"bow_position_longitude", "longitude"}, {"time", "timestamp"}, {"datetime", "timestamp"},
    {"timestamp_ms", "timestamp"}, {"timestamp_utc", "timestamp"}, {"date_time_utc", "timestamp"},
    {"isodatetimeutc", "timestamp"}, {"secondssince1970", "timestamp"}, {"seconds_since_1970", "timestamp"},
    {"roll", "heel"}, {"trim", "heel"}, {"heel_deg", "heel"}, {"roll_deg", "heel"}, {"pitch_deg", "pitch"},
    {"heading_true", "heading"}, {"hdt_heading_true", "heading"}, {"gps_cog_deg", "cog"},
    {"course_over_ground_m", "cog"}, {"cog_course_over_ground", "cog"}, {"sog_speed_over_ground", "sog"},
    {"speed_over_ground_m_s", "sog"}, {"boat_speed_water", "bsp"}, {"bsp_boat_speed_water", "bsp"},
    {"velocity_made_good", "vmg"}, {"vmg_velocity_made_good", "vmg"}, {"app_wind_speed", "aws_kn"},
    {"aws_app_wind_speed", "aws_kn"}, {"apparent_wind_speed", "aws_kn"}, {"app_wind_angle", "awa"},
    {"awa_app_wind_angle", "awa"}, {"apparent_wind_angle", "awa"}, {"true_wind_speed", "tws_kn"},
    {"tws_true_wind_speed", "tws_kn"}, {"true_wind_angle", "twa"}, {"twa_true_wind_angle", "twa"},
    {"true_wind_direction", "twd"}, {"twd_true_wind_direction", "twd"},
};

// Steps 1 to 3 of the header key rule: unit in brackets cut, cleaned, "b<digits>_" prefix dropped.
std::string pre_alias_name(std::string_view raw_cell) {
  // Cutting at '[' comes before cleaning, since cleaning turns brackets into underscores. "B12_SOG
  // [kn]" becomes "b12_sog" here and "sog" below. A unit in round brackets is not cut and stays in
  // the name.
  std::string name = clean_csv_header(raw_cell.substr(0, raw_cell.find('[')));
  if (name.size() > 1 && name[0] == 'b') {
    std::size_t i = 1;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    // At least one digit is required, so "bsp" and "bow_position_latitude" keep their leading b,
    // and something must follow the underscore, so the result is never empty.
    if (i > 1 && i < name.size() && name[i] == '_' && i + 1 < name.size()) name = name.substr(i + 1);
  }
  return name;
}

}  // namespace

// Spreadsheet programs save UTF-8 with a leading U+FEFF; it is no part of the first header cell.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void strip_byte_order_mark(std::string& text) {
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
}

void strip_byte_order_mark(std::string_view& text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
}

// For valid input the returned lines are views into the caller's bytes, so that buffer must
// outlive the result.
CsvText decode_device_csv_text(std::span<const std::uint8_t> bytes) {
  CsvText out;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Valid text is read in place; only a file that needs repair is copied.
  if (!bw::validate_utf8(text).ok()) {
    out.repaired = bw::decode_utf8_lossy(text);
    text = out.repaired;
  }
  strip_byte_order_mark(text);
  out.lines = split_text_lines(text);
  return out;
}

// The index counts the skipped lines too: for "", "# v1", "time,lat,lon" it is 2. Empty input, or
// input with only blank and '#' lines, gives nullopt.
std::optional<std::size_t> find_csv_header_line(std::span<const std::string_view> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = bw::trim(lines[i]);
    if (!t.empty() && t.front() != '#') return i;
  }
  return std::nullopt;
}

// Cells are returned uncleaned so that callers can derive keys from them and still read the units.
// The label only serves to name the source in the failure messages.
Result<CsvFrameHeader> read_csv_frame_header(std::span<const std::uint8_t> bytes, std::string_view label) {
  if (bytes.empty()) return fail(std::string(label) + " import bytes are empty.");
  CsvFrameHeader out;
  out.csv = decode_device_csv_text(bytes);
  auto header = find_csv_header_line(out.csv.lines);
  if (!header) return fail(std::string(label) + " header row not found.");
  out.headerLine = *header;
  out.rawCells = split_csv_line(out.csv.lines[*header]);
  return out;
}

// Fills just the parts that come from the provider's identity and the header position. Header
// names, metadata and the patch are left for the caller to set.
CsvFinalizeRequest csv_frame_request(const CsvProviderIdentity& identity,
                                     std::vector<CsvTimestampFormat> preferred_formats, std::size_t header_line) {
  CsvFinalizeRequest request;
  request.csvProviderId = identity.providerId;
  request.csvFormatId = identity.formatId;
  request.sourceLabel = identity.label;
  request.providerFlagKey = identity.flagKey;
  request.preferredTimestampFormats = std::move(preferred_formats);
  request.headerLineIndex = header_line;
  return request;
}

// Each cell gives exactly one name, even a blank one, which becomes an empty string. Name i
// therefore still belongs to column i.
std::vector<std::string> clean_csv_headers(std::span<const std::string> raw_cells) {
  std::vector<std::string> out;
  out.reserve(raw_cells.size());
  for (const auto& cell : raw_cells) out.push_back(clean_csv_header(cell));
  return out;
}

json::Value bearing_metadata_object(std::span<const std::string> raw_cells, std::span<const std::string> keys) {
  json::Object out;
  out.insert("bearingSourceMetadata", build_bearing_source_metadata(raw_cells, keys));
  return json::Value(std::move(out));
}

Result<CanonicalImportRecord> parse_fixed_name_csv(const FixedNameDialect& dialect, std::span<const std::uint8_t> bytes,
                                                   std::string_view file_name, std::optional<json::Value> patch) {
  auto frame = read_csv_frame_header(bytes, dialect.identity.label);
  if (!frame.ok()) return std::move(frame).failure();
  std::vector<std::string> keys = clean_csv_headers(frame->rawCells);
  // The signature is tested on the cleaned names, before the dialect's own mapping below replaces
  // them. Swapping the two steps would show it different names.
  if (!dialect.signature(keys)) return fail(std::string(dialect.notDialectMessage));
  for (auto& key : keys) key = dialect.key(key);
  CsvFinalizeRequest request = csv_frame_request(
      dialect.identity, {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::numeric_auto}, frame->headerLine);
  // Needs the keys intact, so it must run before they are moved into the request.
  request.extraMetadata = bearing_metadata_object(frame->rawCells, keys);
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  return finalize_csv_import(frame->csv.lines, file_name, std::move(request));
}

// Position names may be short or long, but time is accepted only as "timestamp". Keys "time",
// "lat", "lon" fail, and pass once canonical_track_header has mapped "time".
bool has_track_columns(std::span<const std::string> keys) {
  auto has = [&](std::initializer_list<std::string_view> wanted) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
      return std::find(wanted.begin(), wanted.end(), k) != wanted.end();
    });
  };
  return has({"timestamp"}) && has({"latitude", "lat"}) && has({"longitude", "lon", "lng"});
}

// The match is on the whole name, and a name without an alias comes back cleaned but otherwise
// unchanged, so unknown columns are kept under their own name.
std::string canonical_track_header(std::string_view raw_cell) {
  std::string name = pre_alias_name(raw_cell);
  for (const FrameAlias& alias : kTrackAliases) {
    if (alias.name == name) return std::string(alias.key);
  }
  return name;
}

// Looks at the name before aliasing, because afterwards the key is just "sog" and the unit is
// lost. "Speed over ground (m/s)" cleans to the name tested here, so a value of 5 becomes about
// 9.7 knots.
float canonical_track_header_scale(std::string_view raw_cell) {
  // The alias names a column in metres per second while its key promises knots: read as it stands,
  // every speed of such a file would be 1.94 times too slow.
  return pre_alias_name(raw_cell) == "speed_over_ground_m_s" ? kCsvMetresPerSecondToKnots : 1.0f;
}

std::string canonical_csv_column_key(std::string_view provider_id, std::string_view raw_cell) {
  // For this provider "trim" is a column of its own. Without the exception the alias table would
  // turn it into "heel".
  if (provider_id == "e1-racing-csv" && clean_csv_header(raw_cell) == "trim") return "trim";
  return canonical_track_header(raw_cell);
}

std::vector<CsvExtraColumn> speed_course_fallbacks(std::span<const std::string> keys,
                                                   std::span<const std::string> raw_cells, bool keep_speed_units) {
  std::vector<CsvExtraColumn> out;
  auto has_key = [&](std::string_view k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
  if (!has_key("sog")) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string& k = keys[i];
      if (k != "speed" && k != "boatspeed" && k != "boat_speed" && k != "speed_over_ground") continue;
      float scale = 1.0f;
      if (!keep_speed_units) {
        // The raw cell is cleaned without the bracket cut, so "Speed [km/h]", whose key is
        // "speed", still shows its unit here as "speed_km_h". A missing raw cell gives an empty
        // string and leaves the factor at 1.
        std::string raw = i < raw_cells.size() ? clean_csv_header(raw_cells[i]) : std::string();
        // A bare "Boat Speed" header is read as km/h, like one that names the unit.
        if (raw.find("kmh") != std::string::npos || raw.find("km_h") != std::string::npos || raw == "boatspeed" ||
            raw == "boat_speed") {
          scale = kCsvKilometresPerHourToKnots;
        }
      }
      out.push_back({"sog", i, scale});
      break;
    }
  }
  if (!has_key("cog")) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == "heading" || keys[i] == "course_over_ground") {
        out.push_back({"cog", i, 1.0f});
        break;
      }
    }
  }
  return out;
}

Result<CanonicalImportRecord> parse_canonical_csv(CanonicalCsvSettings settings, CanonicalCsvSource source,
                                                  std::string_view file_name, std::optional<json::Value> metadata_patch) {
  // These lines are views into source.text, so the text must not be moved or changed before
  // finalize_csv_import returns. The moves below take only the metadata and diagnostics out of
  // source.
  const std::vector<std::string_view> lines = split_text_lines(source.text);
  auto header = find_csv_header_line(lines);
  if (!header) return fail("Canonical CSV header row not found.");
  const std::vector<std::string> raw = split_csv_line(lines[*header]);
  std::vector<std::string> names;
  std::vector<float> scales;
  // Names and scales grow together, one entry per header cell, so both can be indexed by column.
  for (const auto& cell : raw) {
    names.push_back(canonical_csv_column_key(settings.csvProviderId, cell));
    scales.push_back(canonical_track_header_scale(cell));
  }
  if (!has_track_columns(names)) {
    return fail(settings.sourceLabel + " canonicalization did not produce timestamp/lat/lon columns.");
  }
  CsvFinalizeRequest request;
  request.extraColumns = speed_course_fallbacks(names, raw, false);
  json::Object fixed_meta;
  fixed_meta.insert("bearingSourceMetadata", build_bearing_source_metadata(raw, names));
  fixed_meta.insert("timestampInterpretation", "timezone-unspecified values are treated as UTC");
  request.extraMetadata = join_json_objects(json::Value(std::move(fixed_meta)), std::move(source.metadata));
  json::Object fixed_diag;
  fixed_diag.insert("specializedCsvProvider", true);
  fixed_diag.insert("timezoneAssumption", "UTC when source carries no offset");
  request.extraDiagnostics = join_json_objects(json::Value(std::move(fixed_diag)), std::move(source.diagnostics));
  // Moved only now because the fallbacks and the bearing metadata above read the names.
  request.headerNames = std::move(names);
  request.columnScales = std::move(scales);
  request.metadataPatch = std::move(metadata_patch);
  // The settings are moved last, as the provider id is needed for the column keys and the label
  // for the failure message.
  request.csvProviderId = std::move(settings.csvProviderId);
  request.csvFormatId = std::move(settings.csvFormatId);
  request.sourceLabel = std::move(settings.sourceLabel);
  request.providerFlagKey = std::move(settings.providerFlagKey);
  request.preferredTimestampFormats = std::move(settings.preferredTimestampFormats);
  request.headerLineIndex = *header;
  request.keepRowsWithoutPosition = settings.keepRowsWithoutPosition;
  request.dropConsecutiveDuplicateLocations = settings.dropConsecutiveDuplicateLocations;
  request.sortChronologically = settings.sortChronologically;
  return finalize_csv_import(lines, file_name, std::move(request));
}

}  // namespace bw::core

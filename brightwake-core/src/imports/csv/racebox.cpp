// RaceBox CSV: a device preamble naming the logger, then the header; speed in km/h.
#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Recognises a RaceBox log by its signature and hands its columns to the shared CSV finalizer.
// parse_racebox_csv scans from the top until a line names a latitude column and the signature has
// been seen on that line or an earlier one. The cells of that line then give the keys, through
// racebox_column_key, and the scales, which must stay in the same order as the columns.
constexpr CsvProviderIdentity kRaceBox{"racebox-csv", "racebox_csv", "RaceBox CSV", "isRaceBoxCsv"};
// A cleaned cell naming the device: "racebox" and at least this many characters.
constexpr std::size_t kSignatureMinLength = 7;

// Accepts the same names that racebox_column_key maps to "latitude", so a line taken as the header
// yields a latitude key. Change the two together.
bool names_latitude(std::string_view cleaned) {
  return cleaned == "lat" || cleaned.find("latitude") != std::string_view::npos;
}

}  // namespace

// Long names match anywhere in the cell, so "gpslatitude" becomes "latitude"; short ones must
// match whole, so that "lat" inside another word is not mistaken for a position.
std::string racebox_column_key(std::string_view cleaned) {
  if (cleaned.find("latitude") != std::string_view::npos) return "latitude";
  if (cleaned.find("longitude") != std::string_view::npos) return "longitude";
  if (cleaned == "lat") return "latitude";
  if (cleaned == "lon" || cleaned == "lng") return "longitude";
  if (cleaned == "time") return "timestamp";
  if (cleaned == "speed") return "sog";
  return std::string(cleaned);
}

Result<CanonicalImportRecord> parse_racebox_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  if (bytes.empty()) return fail(std::string(kRaceBox.label) + " import bytes are empty.");
  const CsvText csv = decode_device_csv_text(bytes);
  // Stays true once set, so the signature may stand several lines above the header.
  bool signature = false;
  std::optional<std::size_t> header;
  std::vector<std::string> raw;
  for (std::size_t i = 0; i < csv.lines.size() && !header; ++i) {
    std::string_view t = bw::trim(csv.lines[i]);
    // Comment lines are skipped before their cells are read, so a device name in them does not
    // count as the signature.
    if (t.empty() || t.front() == '#') continue;
    std::vector<std::string> cells = split_csv_line(csv.lines[i]);
    bool latitude = false;
    for (const auto& cell : cells) {
      const std::string cleaned = clean_csv_header(cell);
      if (cleaned.size() >= kSignatureMinLength && cleaned.starts_with("racebox")) signature = true;
      if (names_latitude(cleaned)) latitude = true;
    }
    if (latitude && signature) {
      header = i;
      raw = std::move(cells);
    }
  }
  if (!header) {
    return fail(signature ? "RaceBox CSV header row not found after RaceBox signature."
                          : "CSV is not RaceBox CSV: missing RaceBox signature.");
  }
  std::vector<std::string> keys;
  std::vector<float> scales;
  for (const auto& cell : raw) {
    const std::string cleaned = clean_csv_header(cell);
    keys.push_back(racebox_column_key(cleaned));
    // Just the column named exactly "speed" is converted: 18.52 km/h comes out as about 10 knots.
    // The others keep their values.
    scales.push_back(cleaned == "speed" ? kCsvKilometresPerHourToKnots : 1.0f);
  }
  CsvFinalizeRequest request = csv_frame_request(
      kRaceBox,
      {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::day_first_dotted, CsvTimestampFormat::numeric_auto},
      *header);
  request.extraColumns = speed_course_fallbacks(keys, raw, false);
  request.extraMetadata = bearing_metadata_object(raw, keys);
  request.extraDiagnostics = json::contract_to_value(RaceBoxDiagnostics{*header});
  // Keys are moved last, after the fallbacks and the bearing metadata have read them.
  request.headerNames = std::move(keys);
  request.columnScales = std::move(scales);
  request.metadataPatch = std::move(patch);
  return finalize_csv_import(csv.lines, file_name, std::move(request));
}

}  // namespace bw::core

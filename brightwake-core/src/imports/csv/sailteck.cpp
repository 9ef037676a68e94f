// Sailteck CSV: the instrument's export with fixed column names; its heading is magnetic.
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/line_split.h"

namespace bw::core {

namespace {

constexpr CsvProviderIdentity kSailteck{"sailteck-csv", "sailteck_csv", "Sailteck CSV", "isSailteckCsv"};
constexpr Rename kSailteckKeys[] = {
    {"trim", "pitch"}, {"sog_kts", "sog"}, {"cog_true", "cog"}, {"hdg_mag", "heading"}, {"heading_mag", "heading"}};

}  // namespace

Result<CanonicalImportRecord> parse_sailteck_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  auto frame = read_csv_frame_header(bytes, kSailteck.label);
  if (!frame.ok()) return std::move(frame).failure();
  std::vector<std::string> keys = clean_csv_headers(frame->rawCells);
  if (!is_sailteck_header(keys)) return fail(std::string(kNotSailteckCsvMessage));
  for (auto& key : keys) key = renamed(kSailteckKeys, key);
  CsvFinalizeRequest request = csv_frame_request(
      kSailteck, {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::numeric_auto}, frame->headerLine);
  request.extraMetadata = bearing_metadata_object(frame->rawCells, keys);
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  return finalize_csv_import(frame->csv.lines, file_name, std::move(request));
}

}  // namespace bw::core

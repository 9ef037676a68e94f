// Vakaros CSV: the instrument's export with fixed column names, three of them renamed.
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/line_split.h"

namespace bw::core {

namespace {

constexpr CsvProviderIdentity kVakaros{"vakaros-csv", "vakaros_csv", "Vakaros CSV", "isVakarosCsv"};
constexpr Rename kVakarosKeys[] = {{"trim", "pitch"}, {"hdg_true", "heading"}, {"sog_kts", "sog"}};

}  // namespace

Result<CanonicalImportRecord> parse_vakaros_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  auto frame = read_csv_frame_header(bytes, kVakaros.label);
  if (!frame.ok()) return std::move(frame).failure();
  std::vector<std::string> keys = clean_csv_headers(frame->rawCells);
  if (!is_vakaros_header(keys)) return fail(std::string(kNotVakarosCsvMessage));
  for (auto& key : keys) key = renamed(kVakarosKeys, key);
  CsvFinalizeRequest request = csv_frame_request(
      kVakaros, {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::numeric_auto}, frame->headerLine);
  request.extraMetadata = bearing_metadata_object(frame->rawCells, keys);
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  return finalize_csv_import(frame->csv.lines, file_name, std::move(request));
}

}  // namespace bw::core

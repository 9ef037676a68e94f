// TF35 CSV: the class's telemetry table with its start-line columns, and the historical form of the
// Android logger ("es_in_" channels, date and hour apart), rewritten as canonical CSV.
#include <algorithm>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/column_ops.h"
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/csv/tf35_start_events.h"
#include "brightwake/core/imports/import_metadata.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr CsvProviderIdentity kTf35{"tf35-csv", "tf35_csv", "TF35 CSV", "isTf35Csv"};
constexpr std::string_view kAndroidChannelPrefix = "es_in_";
constexpr char32_t kTf35Delimiters[] = {U',', U';', U'\t'};

// The chosen delimiter goes back through the reference, and each call overwrites it, so a caller
// that stops at a line can split that line again the same way.
std::vector<std::string> cleaned_cells(std::string_view line, char32_t& delimiter) {
  delimiter = choose_line_delimiter(line, kTf35Delimiters);
  return clean_csv_headers(split_delimited_line(line, delimiter));
}

// One cell with the channel prefix, on any line, is enough, so the answer doesn't depend on where
// the header stands. A file without such a cell has all its lines split and cleaned before the
// answer is false.
bool is_historical_android_form(std::span<const std::string_view> lines) {
  char32_t delimiter = U',';
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
    const auto cells = cleaned_cells(line, delimiter);
    return std::any_of(cells.begin(), cells.end(), [](const std::string& c) { return c.starts_with(kAndroidChannelPrefix); });
  });
}

// On duplicate keys the leftmost column wins; an absent key gives an empty result, which callers
// turn into their own error message.
std::optional<std::size_t> tf35_first_index(std::span<const std::string> keys, std::string_view key) {
  auto it = std::find(keys.begin(), keys.end(), key);
  return it == keys.end() ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(it - keys.begin()));
}

// The narrowing cast keeps the value because the candidates in kTf35Delimiters are all ASCII.
std::string delimiter_text(char32_t delimiter) { return std::string(1, static_cast<char>(delimiter)); }

// Finds the header, checks the columns it needs, then writes header and rows into a new CSV text
// that parse_canonical_csv reads like any other source.
Result<CanonicalImportRecord> parse_historical_tf35(const CsvText& csv, std::string_view file_name, CsvPatch patch) {
  // The header is the line naming the GPS latitude channel (the first "es_in_" line may be a note).
  std::optional<std::size_t> header;
  char32_t delimiter = U',';
  // The loop ends as soon as header is set, so delimiter still holds the header line's choice.
  // Every data row is then split with it, even where a row on its own would suggest another one.
  for (std::size_t i = 0; i < csv.lines.size() && !header; ++i) {
    const std::string_view t = bw::trim(csv.lines[i]);
    if (t.empty() || t.front() == '#') continue;
    const auto cells = cleaned_cells(csv.lines[i], delimiter);
    if (std::find(cells.begin(), cells.end(), "es_in_gps_rmc_latitude") != cells.end()) header = i;
  }
  if (!header) return fail("Historical TF35 CSV header row was not found.");
  std::vector<std::string> keys;
  // The raw header line is split again because the cells cleaned during the search are local to
  // the loop, and the normaliser works from uncleaned names.
  normalize_tf35_header_names(split_delimited_line(csv.lines[*header], delimiter), keys);
  // After normalisation the date column bears the key "timestamp"; each row's hour is joined to it
  // by these two indexes, so both must exist before any row is read.
  const auto date = tf35_first_index(keys, "timestamp");
  if (!date) return fail("Historical TF35 CSV is missing date.");
  const auto hour = tf35_first_index(keys, "hour");
  if (!hour) return fail("Historical TF35 CSV is missing hour.");
  if (!has_track_columns(keys)) return fail("Historical TF35 CSV is missing GPS latitude/longitude.");

  CanonicalCsvSource source;
  append_csv_row(source.text, keys);
  std::uint32_t rows = 0;
  std::vector<std::string> cells;
  for (std::size_t i = *header + 1; i < csv.lines.size(); ++i) {
    // Blank lines are neither copied nor counted in the diagnostics.
    if (bw::trim(csv.lines[i]).empty()) continue;
    split_delimited_line_into(csv.lines[i], delimiter, cells);
    join_date_time_column(cells, *date, *hour);
    append_csv_row(source.text, cells);
    rows = bw::saturating_add_u32(rows, 1);
  }
  source.metadata = build_tf35_class_metadata();
  // The header index refers to the lines of the source file, not to the rewritten text: a header
  // found at index 3 is reported as 3 although it opens source.text.
  source.diagnostics = json::contract_to_value(HistoricalTf35Diagnostics{*header, rows, delimiter_text(delimiter)});
  // These formats belong to the Android form; numeric timestamps, which the telemetry table below
  // accepts through numeric_auto, are not in this list.
  CanonicalCsvSettings settings{std::string(kTf35.providerId), std::string(kTf35.formatId), std::string(kTf35.label),
                                std::string(kTf35.flagKey),
                                {CsvTimestampFormat::day_first_slash, CsvTimestampFormat::compact_year_first,
                                 CsvTimestampFormat::iso_year_first}};
  return parse_canonical_csv(std::move(settings), std::move(source), file_name, std::move(patch));
}

}  // namespace

// Wraps the cell as a header of one column, so a single name follows the same rules as a whole
// row. The normaliser has to yield an entry for it, since front() needs a non-empty vector.
std::string historical_tf35_column_key(std::string_view raw_cell) {
  std::vector<std::string> out;
  const std::string cell(raw_cell);
  normalize_tf35_header_names(std::span(&cell, 1), out);
  return out.front();
}

bool is_tf35_signature(std::span<const std::string> keys) { return is_tf35_full_telemetry_header(keys); }

Result<CanonicalImportRecord> parse_tf35_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  if (bytes.empty()) return fail(std::string(kTf35.label) + " import bytes are empty.");
  const CsvText csv = decode_device_csv_text(bytes);
  // This test comes before the header search because the Android names are mapped by
  // normalize_tf35_header_names, not by canonical_header_alias, and would be judged by the wrong
  // signature below.
  if (is_historical_android_form(csv.lines)) return parse_historical_tf35(csv, file_name, std::move(patch));
  auto header = find_csv_header_line(csv.lines);
  if (!header) return fail(std::string(kTf35.label) + " header row not found.");
  std::vector<std::string> keys;
  for (const auto& cell : split_csv_line(csv.lines[*header])) keys.push_back(canonical_header_alias(cell));
  if (!is_tf35_signature(keys)) return fail(std::string(kNotTf35CsvMessage));
  CsvFinalizeRequest request =
      csv_frame_request(kTf35, {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::numeric_auto}, *header);
  // The start-line columns are read here from the raw lines, then excluded from the imported
  // columns just below. This has to run before keys is moved into the request.
  request.extraMetadata = build_tf35_start_events_patch(csv.lines, *header, keys);
  request.excludedColumns = {"portlat", "portlon", "stbdlat", "stbdlon"};
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  return finalize_csv_import(csv.lines, file_name, std::move(request));
}

}  // namespace bw::core

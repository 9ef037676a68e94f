// Faro CSV: date and time of a row in two columns, joined into one timestamp cell.
#include <algorithm>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Turns a Faro log into canonical CSV text with a single timestamp column in the place of the date
// column. The delimiter is chosen from the header line and reused for the data rows. Both time
// columns must be found before the keys are built, because their positions steer the key list and
// the joining of each row's cells.
Result<CanonicalCsvSource> parse_faro_csv(std::span<const std::uint8_t> bytes) {
  auto text = find_specialized_header(bytes, "Faro CSV");
  if (!text.ok()) return std::move(text).failure();
  const std::vector<std::string_view>& lines = text->csv.lines;
  const char32_t delimiter = choose_csv_delimiter(lines[text->headerLine]);
  const std::vector<std::string> raw = split_delimited_line(lines[text->headerLine], delimiter);
  const std::vector<std::string> cleaned = clean_csv_headers(raw);
  const auto date = std::find(cleaned.begin(), cleaned.end(), "systemtime_utcdate");
  if (date == cleaned.end()) return fail("Faro CSV is missing SystemTime_UTCDate.");
  // Whole names are compared because this one is also the beginning of "systemtime_utcdate"; a
  // prefix test could pick the date column.
  const auto time = std::find(cleaned.begin(), cleaned.end(), "systemtime_utc");
  if (time == cleaned.end()) return fail("Faro CSV is missing SystemTime_UTC.");
  const std::size_t date_at = static_cast<std::size_t>(date - cleaned.begin());
  const std::size_t time_at = static_cast<std::size_t>(time - cleaned.begin());

  // One key per raw cell, in file order. The same index reads raw and cleaned, so the two lists
  // must stay aligned.
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i == date_at) keys.push_back("timestamp");
    else if (cleaned[i] == "roll") keys.push_back("heel");
    else if (cleaned[i] == "gpslat") keys.push_back("latitude");
    else if (cleaned[i] == "gpslon") keys.push_back("longitude");
    else keys.push_back(canonical_track_header(raw[i]));
  }
  // Tested on the finished keys, so a position column counts whether it was renamed here or by
  // canonical_track_header.
  if (!has_track_columns(keys)) return fail("Faro CSV is missing gpslat/gpslon columns.");

  CanonicalCsvSource source;
  append_csv_row(source.text, keys);
  std::uint32_t rows = 0;
  std::vector<std::string> cells;
  for (std::size_t l = text->headerLine + 1; l < lines.size(); ++l) {
    if (bw::trim(lines[l]).empty()) continue;
    split_delimited_line_into(lines[l], delimiter, cells);
    join_date_time_column(cells, date_at, time_at);
    append_csv_row(source.text, cells);
    rows = bw::saturating_add_u32(rows, 1);
  }
  // Rows counts the data lines written, without the header or blank lines.
  source.diagnostics = json::contract_to_value(
      DelimitedRewriteDiagnostics{text->headerLine, rows, std::string(1, static_cast<char>(delimiter))});
  return source;
}

}  // namespace bw::core

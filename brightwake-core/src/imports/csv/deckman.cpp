// Deckman CSV: a navigation-software export with one degrees-and-minutes position column, dd/mm/yy
// dates, hhmmss times and heel of the opposite sign.
#include <algorithm>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/dialect_cells.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

std::optional<std::size_t> deckman_first_of(std::span<const std::string> cleaned, std::initializer_list<std::string_view> names) {
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    if (std::find(names.begin(), names.end(), cleaned[i]) != names.end()) return i;
  }
  return std::nullopt;
}

// "123456" or "123456.5" as "12:34:56[.5]": the finaliser reads clock times with colons only, so an
// hhmmss cell as the header names it would otherwise reject every row.
std::string clock_time(std::string_view time) {
  time = bw::trim(time);
  const bool hhmmss = time.size() >= 6 && std::all_of(time.begin(), time.begin() + 6, is_ascii_digit) &&
                      (time.size() == 6 || time[6] == '.');
  if (!hhmmss) return std::string(time);
  return std::string(time.substr(0, 2)) + ":" + std::string(time.substr(2, 2)) + ":" + std::string(time.substr(4));
}

std::string deckman_timestamp(std::string_view date_cell, std::string_view time_cell) {
  const std::string_view date = bw::trim(date_cell);
  const std::vector<std::string> parts = split_delimited_line(date, U'/');
  const std::string time = clock_time(time_cell);
  if (parts.size() == 3 && parts[2].size() == 2 && !time.empty()) {
    return parts[0] + "/" + parts[1] + "/20" + parts[2] + " " + time;
  }
  return join_date_time_cells(date_cell, time);
}

}  // namespace

Result<CanonicalCsvSource> parse_deckman_csv(std::span<const std::uint8_t> bytes) {
  auto text = find_specialized_header(bytes, "Deckman CSV");
  if (!text.ok()) return std::move(text).failure();
  const std::vector<std::string_view>& lines = text->csv.lines;
  const std::vector<std::string> raw = split_csv_line(lines[text->headerLine]);
  const std::vector<std::string> cleaned = clean_csv_headers(raw);
  const auto pos = deckman_first_of(cleaned, {"posdddmm_mm", "pos_dddmm_mm"});
  if (!pos) return fail("Deckman CSV is missing pos[dddmm.mm].");
  const auto date = deckman_first_of(cleaned, {"ddmmyy", "dd_mm_yy"});
  if (!date) return fail("Deckman CSV is missing dd/mm/yy.");
  const auto time = deckman_first_of(cleaned, {"hhmmss"});
  if (!time) return fail("Deckman CSV is missing hhmmss.");
  const auto heel = deckman_first_of(cleaned, {"heel"});

  std::vector<std::string> keys = {"timestamp", "latitude", "longitude"};
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i == *pos || i == *date || i == *time) continue;
    others.push_back(i);
    keys.push_back(cleaned[i] == "ext_sog" ? "sog" : cleaned[i] == "ext_cog" ? "cog" : canonical_track_header(raw[i]));
  }

  CanonicalCsvSource source;
  append_csv_row(source.text, keys);
  std::uint32_t rows = 0, decode_failures = 0, flips = 0;
  std::vector<std::string> cells, out;
  auto cell_at = [&](std::size_t i) { return i < cells.size() ? std::string_view(cells[i]) : std::string_view(); };
  for (std::size_t l = text->headerLine + 1; l < lines.size(); ++l) {
    if (bw::trim(lines[l]).empty()) continue;
    split_delimited_line_into(lines[l], U',', cells);
    if (ascii_lower(bw::trim(cells.front())).starts_with("po")) continue;
    out.clear();
    out.push_back(deckman_timestamp(cell_at(*date), cell_at(*time)));
    std::optional<double> lat, lon;
    if (*pos < cells.size()) {
      const std::vector<std::string_view> words = bw::split_whitespace(cells[*pos]);
      if (words.size() >= 2) {
        lat = parse_compact_degrees_minutes(words[0], 2);
        lon = parse_compact_degrees_minutes(words[1], 3);
      }
    }
    if (lat && lon) {
      out.push_back(format_plain_number(*lat));
      out.push_back(format_plain_number(*lon));
    } else {
      out.emplace_back();
      out.emplace_back();
      decode_failures = bw::saturating_add_u32(decode_failures, 1);
    }
    for (std::size_t i : others) {
      std::string value(cell_at(i));
      if (heel && i == *heel) {
        if (auto number = parse_finite_number_cell(value)) {
          value = format_plain_number(-*number);
          flips = bw::saturating_add_u32(flips, 1);
        }
      }
      out.push_back(std::move(value));
    }
    append_csv_row(source.text, out);
    rows = bw::saturating_add_u32(rows, 1);
  }
  source.diagnostics = json::contract_to_value(DeckmanDiagnostics{text->headerLine, rows, decode_failures, flips});
  return source;
}

}  // namespace bw::core

// E1 New and E1 Racing CSV: the series' two exports, with speeds from km/h to knots, state words as
// digits and (racing only) trailing dots removed from numbers.
#include <algorithm>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The 64-bit km/h to knots factor as the dialect writes it.
constexpr double kE1KilometresPerHourToKnots = 0.539957;

constexpr Rename kE1NewBoost[] = {{"DISABLED", "0"}, {"AVAILABLE", "1"}, {"ACTIVE", "2"}, {"COOLDOWN", "3"}};
constexpr Rename kE1RacingBoost[] = {{"AVAILABLE", "1"}, {"ACTIVE", "2"}};
constexpr Rename kE1NewInverter[] = {{"YES", "1"}, {"NO", "0"}};
constexpr Rename kE1NewBattery[] = {{"STATE_DRIVE", "1"}, {"STATE_STANDBY", "0"}};

std::optional<std::size_t> first_index(std::span<const std::string> keys, std::string_view key) {
  auto it = std::find(keys.begin(), keys.end(), key);
  return it == keys.end() ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(it - keys.begin()));
}

bool signature_met(std::span<const std::string> cleaned, E1Dialect dialect) {
  auto has = [&](std::string_view n) { return std::find(cleaned.begin(), cleaned.end(), n) != cleaned.end(); };
  if (dialect == E1Dialect::e1_new) {
    return has("timestamp") && has("lat") && has("lon") && has("vgpsracebirdkph") && has("nbooststate");
  }
  return has("timestamp") && has("latitude_deg") && has("longitude_deg") && (has("power_kw") || has("speed_kph"));
}

// "12." -> "12": more than one character, a final dot, a digit somewhere before it.
bool strip_trailing_dot(std::string& cell) {
  const std::string_view t = bw::trim(cell);
  if (t.size() < 2 || t.back() != '.') return false;
  const std::string_view body = t.substr(0, t.size() - 1);
  if (std::none_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  cell = std::string(body);
  return true;
}

// Rewrites the cell by the table (compared in upper case); true when it changed.
bool apply_state_table(std::string& cell, std::span<const Rename> table) {
  const std::string word = ascii_upper(bw::trim(cell));
  for (const Rename& r : table) {
    if (word == r.from) {
      cell = std::string(r.to);
      return true;
    }
  }
  return false;
}

}  // namespace

Result<CanonicalCsvSource> parse_e1_csv(std::span<const std::uint8_t> bytes, E1Dialect dialect) {
  const bool racing = dialect == E1Dialect::e1_racing;
  const std::string label = racing ? "E1 Racing CSV" : "E1 New CSV";
  auto text = find_specialized_header(bytes, label);
  if (!text.ok()) return std::move(text).failure();
  const std::vector<std::string_view>& lines = text->csv.lines;
  const std::vector<std::string> cleaned = clean_csv_headers(split_csv_line(lines[text->headerLine]));
  if (!signature_met(cleaned, dialect)) return fail("CSV is not " + label + ": required signature is missing.");
  const std::vector<std::string> keys = normalize_e1_header_names(cleaned, dialect);
  const auto speed = first_index(keys, "sog");
  const auto boost = first_index(keys, racing ? "boost_unk" : "nbooststate");
  const auto inverter = racing ? std::nullopt : first_index(keys, "binvertersupplycommand");
  const auto battery = racing ? std::nullopt : first_index(keys, "state_bms");

  CanonicalCsvSource source;
  append_csv_row(source.text, keys);
  std::uint32_t rows = 0, speeds = 0, enums = 0, dots = 0;
  auto count = [](std::uint32_t& c) { c = bw::saturating_add_u32(c, 1); };
  std::vector<std::string> cells;
  for (std::size_t l = text->headerLine + 1; l < lines.size(); ++l) {
    if (bw::trim(lines[l]).empty()) continue;
    split_delimited_line_into(lines[l], U',', cells);
    fit_row_width(cells, keys.size());
    if (racing) {
      for (auto& cell : cells) {
        if (strip_trailing_dot(cell)) count(dots);
      }
    }
    if (speed) {
      if (auto kph = parse_finite_number_cell(cells[*speed])) {
        cells[*speed] = format_plain_number(*kph * kE1KilometresPerHourToKnots);
        count(speeds);
      }
    }
    if (boost) {
      if (racing) {
        // Every other word, the empty cell included, means no boost.
        if (!apply_state_table(cells[*boost], kE1RacingBoost)) cells[*boost].assign(1, '0');
        count(enums);
      } else if (apply_state_table(cells[*boost], kE1NewBoost)) {
        count(enums);
      }
    }
    if (inverter && apply_state_table(cells[*inverter], kE1NewInverter)) count(enums);
    if (battery && apply_state_table(cells[*battery], kE1NewBattery)) count(enums);
    append_csv_row(source.text, cells);
    count(rows);
  }
  source.diagnostics = json::contract_to_value(E1Diagnostics{text->headerLine, rows, speeds, enums, dots});
  return source;
}

}  // namespace bw::core

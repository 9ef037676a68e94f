// E1 Sim CSV: a race simulator's log whose rows carry seconds since the run began; the source file's
// modification time anchors them.
#include <algorithm>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/dialect_cells.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Rewrites a simulator log as canonical CSV text whose time column holds absolute milliseconds.
// parse_e1_sim_csv settles the anchor, finds the header, gives its columns keys through e1_sim_key
// and checks that session time, latitude and longitude are present. Data rows are then copied with
// the time cell replaced by anchor plus elapsed time, while rows without a usable time are counted
// and left out. The same anchor goes into the metadata and the diagnostics.
constexpr std::string_view kE1SimLabel = "E1 Sim CSV";

// The key of a cleaned header by its prefix; the length tests keep short names as they are.
std::string e1_sim_key(const std::string& cleaned) {
  if (cleaned.size() >= 11 && cleaned.starts_with("sessiontime")) return "timestamp";
  if (cleaned.size() < 6) return cleaned;
  if (cleaned.starts_with("gpslat")) return "latitude";
  if (cleaned.starts_with("gpslon")) return "longitude";
  // Whatever follows the prefix is ignored: "gpsspeedkmh" becomes "sog", while "gpsalt" matches no
  // prefix and stays as it is.
  if (cleaned.size() >= 8 && cleaned.starts_with("gpsspeed")) return "sog";
  return cleaned;
}

}  // namespace

Result<CanonicalCsvSource> parse_e1_sim_csv(std::span<const std::uint8_t> bytes,
                                            std::optional<std::int64_t> source_modified_at_ms) {
  // A failed anchor ends the parse before the bytes are looked at, since no row could be given an
  // absolute time.
  auto anchor = resolve_relative_time_anchor(kE1SimLabel, source_modified_at_ms);
  if (!anchor.ok()) return std::move(anchor).failure();
  auto text = find_specialized_header(bytes, kE1SimLabel);
  if (!text.ok()) return std::move(text).failure();
  const std::vector<std::string_view>& lines = text->csv.lines;
  const std::vector<std::string> cleaned = clean_csv_headers(split_csv_line(lines[text->headerLine]));
  std::vector<std::string> keys;
  for (const auto& name : cleaned) keys.push_back(e1_sim_key(name));
  // The search runs on the cleaned names, not the keys, so a column already called "timestamp"
  // does not pass for SessionTime.
  const auto session = std::find_if(cleaned.begin(), cleaned.end(),
                                    [](const std::string& c) { return c.size() >= 11 && c.starts_with("sessiontime"); });
  if (session == cleaned.end()) return fail("CSV is not E1 Sim: missing SessionTime.");
  auto any_prefix = [&](std::string_view prefix) {
    return std::any_of(cleaned.begin(), cleaned.end(),
                       [&](const std::string& c) { return c.size() >= 6 && c.starts_with(prefix); });
  };
  if (!any_prefix("gpslat")) return fail("E1 Sim CSV missing GPS latitude.");
  if (!any_prefix("gpslon")) return fail(std::string(kE1SimMissingLongitudeMessage));
  const std::size_t time_at = static_cast<std::size_t>(session - cleaned.begin());

  CanonicalCsvSource source;
  append_csv_row(source.text, keys);
  std::uint32_t rows = 0, dropped = 0;
  std::vector<std::string> cells;
  for (std::size_t l = text->headerLine + 1; l < lines.size(); ++l) {
    if (bw::trim(lines[l]).empty()) continue;
    split_delimited_line_into(lines[l], U',', cells);
    // The row is fitted to the header's width before cells[time_at] is read; a short row could
    // otherwise be indexed past its end.
    fit_row_width(cells, keys.size());
    const auto seconds = parse_finite_number_cell(cells[time_at]);
    std::optional<std::int64_t> relative = seconds && *seconds > 0 ? relative_seconds_to_ms(cells[time_at]) : std::nullopt;
    std::int64_t absolute = 0;
    // The null test comes first, so an empty value is never dereferenced. With relative 12500 and
    // anchor 1700000000000 the cell becomes 1700000012500. Unreadable, zero, negative and
    // overflowing times all end in the one dropped count.
    if (!relative || __builtin_add_overflow(*relative, *anchor, &absolute)) {
      dropped = bw::saturating_add_u32(dropped, 1);
      continue;
    }
    cells[time_at] = std::to_string(absolute);
    append_csv_row(source.text, cells);
    rows = bw::saturating_add_u32(rows, 1);
  }
  E1SimDiagnostics diagnostics;
  diagnostics.sourceHeaderLineIndex = text->headerLine;
  diagnostics.sourceModifiedAtMs = *anchor;
  diagnostics.relativeTimeAnchorMs = *anchor;
  diagnostics.canonicalizedRows = rows;
  diagnostics.nonpositiveRelativeTimeRows = dropped;
  source.metadata = json::contract_to_value(RelativeTimeAnchor{*anchor, diagnostics.relativeTimeAnchorSource});
  source.diagnostics = json::contract_to_value(diagnostics);
  return source;
}

}  // namespace bw::core

// AC40 Simulator CSV: relative seconds anchored to the whole UTC hour of the file's modification
// time, rows thinned to at least 201 ms apart, and local x/y metres turned into latitude and longitude.
#include <algorithm>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/dialect_cells.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Rewrites a simulator log as canonical CSV text plus metadata and diagnostics. The time anchor,
// the header and the required columns are checked in that order, and the first failure ends the
// parse. Header cells are renamed in place, so column positions found in the source header also
// index the output row. Each data row is then thinned, or rejected, or has its time and position
// cells overwritten and is appended. The thinning carries the time of the last appended row from
// one row to the next.
constexpr std::string_view kLabel = "AC40 Simulator CSV";
constexpr std::int64_t kHourMs = 3'600'000;
// A row is kept only when it lies more than this after the previous kept row.
constexpr std::int64_t kMinimumGapMsExclusive = 200;
// The simulator's fixed origin and its metres per degree there.
constexpr double kOriginLatitude = 43.525756;
constexpr double kOriginLongitude = 16.359271;
constexpr double kMetresPerDegreeLatitude = 110974.58054947644;
constexpr double kMetresPerDegreeLongitude = 89201.89514364883;

// Exact names come before the prefix rule, since "boat_speed_kts" would otherwise become
// "speed_kts" instead of "sog". Both prefixes are five characters long, which is why one substr(5)
// serves them: "aero_foo" becomes "foo".
std::string ac40_key(const std::string& cleaned) {
  if (cleaned == "time") return "timestamp";
  if (cleaned == "boat_x") return "longitude";
  if (cleaned == "boat_y") return "latitude";
  if (cleaned == "boat_speed_kts") return "sog";
  if (cleaned == "boat_cog") return "cog";
  if (cleaned.starts_with("boat_") || cleaned.starts_with("aero_")) return cleaned.substr(5);
  return cleaned;
}

// Integer division truncates toward zero, so times before 1970 need one more step down: -1 ms
// gives 0 hours with remainder -1, hence -3600000. A positive 5400000 gives 3600000.
std::int64_t floor_to_hour(std::int64_t ms) {
  std::int64_t hours = ms / kHourMs;
  if (ms % kHourMs < 0) --hours;
  return hours * kHourMs;
}

}  // namespace

Result<CanonicalCsvSource> parse_ac40_sim_csv(std::span<const std::uint8_t> bytes,
                                              std::optional<std::int64_t> source_modified_at_ms) {
  auto anchor = resolve_relative_time_anchor(kLabel, source_modified_at_ms);
  if (!anchor.ok()) return std::move(anchor).failure();
  const std::int64_t hour_anchor = floor_to_hour(*anchor);
  auto text = find_specialized_header(bytes, kLabel);
  if (!text.ok()) return std::move(text).failure();
  const std::vector<std::string_view>& lines = text->csv.lines;
  const std::vector<std::string> cleaned = clean_csv_headers(split_csv_line(lines[text->headerLine]));
  auto find = [&](std::string_view name) {
    // With repeated header names the first column is used.
    auto it = std::find(cleaned.begin(), cleaned.end(), name);
    return it == cleaned.end() ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(it - cleaned.begin()));
  };
  // This column identifies the format, so its absence is reported as a different kind of file; the
  // checks after it report a missing column of this format.
  if (!find("boat_speed_kts")) return fail("CSV is not AC40 Simulator: missing boat.speed_kts.");
  const auto time_at = find("time");
  if (!time_at) return fail("AC40 Simulator CSV missing time.");
  const auto x_at = find("boat_x");
  if (!x_at) return fail(std::string(kAc40SimMissingBoatXMessage));
  const auto y_at = find("boat_y");
  if (!y_at) return fail(std::string(kAc40SimMissingBoatYMessage));
  std::vector<std::string> keys;
  for (const auto& name : cleaned) keys.push_back(ac40_key(name));

  CanonicalCsvSource source;
  append_csv_row(source.text, keys);
  std::uint32_t rows = 0, invalid = 0, decimated = 0;
  std::optional<std::int64_t> previous;
  std::vector<std::string> cells;
  for (std::size_t l = text->headerLine + 1; l < lines.size(); ++l) {
    if (bw::trim(lines[l]).empty()) continue;
    split_delimited_line_into(lines[l], U',', cells);
    // The required columns are indexed without a bounds check below, so the row must first have
    // one cell per header key.
    fit_row_width(cells, keys.size());
    const auto relative = relative_seconds_to_ms(cells[*time_at]);
    // The gap is measured from the last kept row, not the last row read: after a row at 0 ms, rows
    // at 100 and 200 are dropped and one at 201 is kept. A row that goes back in time has a
    // negative gap and is counted as decimated too.
    if (relative && previous && saturating_sub_i64(*relative, *previous) <= kMinimumGapMsExclusive) {
      decimated = bw::saturating_add_u32(decimated, 1);
      continue;
    }
    std::int64_t absolute = 0;
    // An unreadable time, or one whose sum with the anchor overflows 64 bits, rejects the row. The
    // previous time stays as it was, so the next row is still compared with the last kept one.
    if (!relative || __builtin_add_overflow(hour_anchor, *relative, &absolute)) {
      invalid = bw::saturating_add_u32(invalid, 1);
      continue;
    }
    const auto y = parse_finite_number_cell(cells[*y_at]);
    const auto x = parse_finite_number_cell(cells[*x_at]);
    cells[*time_at] = std::to_string(absolute);
    // An unreadable coordinate becomes an empty cell and the row stays. Dividing metres by metres
    // per degree gives an offset from the origin: y = 0 is latitude 43.525756, and y =
    // 110974.58054947644 lies one degree north of it.
    cells[*y_at] = y ? format_plain_number(*y / kMetresPerDegreeLatitude + kOriginLatitude) : std::string();
    cells[*x_at] = x ? format_plain_number(*x / kMetresPerDegreeLongitude + kOriginLongitude) : std::string();
    append_csv_row(source.text, cells);
    rows = bw::saturating_add_u32(rows, 1);
    // Set only once the row is appended, and in relative time, the same scale the gap test uses.
    previous = relative;
  }
  Ac40SimDiagnostics diagnostics;
  diagnostics.sourceHeaderLineIndex = text->headerLine;
  diagnostics.sourceModifiedAtMs = *anchor;
  diagnostics.relativeTimeAnchorMs = hour_anchor;
  diagnostics.canonicalizedRows = rows;
  diagnostics.invalidRelativeTimeRows = invalid;
  diagnostics.decimatedRows = decimated;
  diagnostics.minimumSampleGapMsExclusive = kMinimumGapMsExclusive;
  // The whole-hour anchor goes into the metadata, while the diagnostics hold both it and the
  // unrounded modification time.
  source.metadata = json::contract_to_value(RelativeTimeAnchor{hour_anchor, diagnostics.relativeTimeAnchorSource});
  source.diagnostics = json::contract_to_value(diagnostics);
  return source;
}

}  // namespace bw::core

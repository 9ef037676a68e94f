// The entry of the specialised CSV dialects and what their readers share: the header search, the
// delimiter choice, relative times and their anchor.
#include "brightwake/core/imports/csv/specialized_csv.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/imports/csv/saillogger_android.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Routes a provider id to its CSV reader and turns the result into an import record. A table gives
// each dialect its label, flag key, timestamp formats and two position rules, while read_dialect
// picks the function that rewrites the bytes as canonical CSV text. Both go into
// parse_canonical_csv, except for SailLogger Android, which builds its record itself. The
// remaining functions are helpers for readers: header search, delimiter choice, row width and
// relative times.
struct SpecializedDialect {
  std::string_view providerId;
  std::string_view label;
  std::string_view flagKey;
  std::vector<CsvTimestampFormat> formats;
  bool keepUncheckedPositions;
  bool dropRepeatedPositions;
};

using F = CsvTimestampFormat;

// Each providerId here needs a matching branch in read_dialect. The formats are handed to the
// canonical parser as its timestamp settings.
const SpecializedDialect kDialects[] = {
    {"faro-csv", "Faro CSV", "isFaroCsv", {F::compact_year_first}, false, false},
    {"e1-sim-csv", "E1 Sim CSV", "isE1SimCsv", {F::numeric_auto}, false, false},
    {"ac40-sim-csv", "AC40 Simulator CSV", "isAc40SimCsv", {F::numeric_auto}, false, false},
    {"deckman-csv", "Deckman CSV", "isDeckmanCsv", {F::day_first_slash, F::iso_year_first}, false, false},
    {"cyclops-csv", "Cyclops CSV", "isCyclopsCsv", {F::iso_year_first}, true, false},
    {"sailracer-csv", "SailRacer CSV", "isSailRacerCsv", {F::iso_year_first}, false, true},
    {"autowind-system-csv", "AutoWindSystem CSV", "isAutoWindSystemCsv", {F::iso_year_first}, false, false},
    {"e1-new-csv", "E1 New CSV", "isE1NewCsv", {F::iso_year_first}, false, false},
    {"e1-racing-csv", "E1 Racing CSV", "isE1RacingCsv", {F::iso_year_first}, false, false},
};

constexpr char32_t kDelimiterCandidates[] = {U',', U';', U'\t'};
// Relative times are anchored only within these calendar years.
constexpr std::int64_t kFirstAnchorYear = 1900;
constexpr std::int64_t kLastAnchorYear = 2100;
// 2^63: the largest magnitude a relative time in milliseconds may have.
constexpr double kMaxRelativeMs = 9223372036854775808.0;

Result<CanonicalCsvSource> read_dialect(std::string_view id, std::span<const std::uint8_t> bytes,
                                        std::optional<std::int64_t> modified_at_ms) {
  // Only the two simulator readers receive the modification time.
  if (id == "faro-csv") return parse_faro_csv(bytes);
  if (id == "e1-sim-csv") return parse_e1_sim_csv(bytes, modified_at_ms);
  if (id == "ac40-sim-csv") return parse_ac40_sim_csv(bytes, modified_at_ms);
  if (id == "deckman-csv") return parse_deckman_csv(bytes);
  if (id == "cyclops-csv") return parse_cyclops_csv(bytes);
  if (id == "sailracer-csv") return parse_sailracer_csv(bytes);
  if (id == "autowind-system-csv") return parse_autowind_system_csv(bytes);
  if (id == "e1-new-csv") return parse_e1_csv(bytes, E1Dialect::e1_new);
  // The fallback for an id not matched above. The caller has already checked the id against
  // kDialects, so only "e1-racing-csv" arrives here; a new table entry without its own branch
  // would be read as E1 racing.
  return parse_e1_csv(bytes, E1Dialect::e1_racing);
}

}  // namespace

Result<CanonicalImportRecord> parse_specialized_csv(std::string_view provider_id, std::span<const std::uint8_t> bytes,
                                                    std::string_view file_name,
                                                    std::optional<std::int64_t> source_modified_at_ms,
                                                    std::optional<json::Value> metadata_patch) {
  // Handled before the table lookup because this parser returns a finished record, not canonical
  // text, and does its own check for empty bytes.
  if (provider_id == "saillogger-android-csv") {
    return parse_saillogger_android_csv(bytes, file_name, std::move(metadata_patch));
  }
  if (bytes.empty()) return fail(std::string(provider_id) + " import bytes are empty.");
  auto dialect = std::find_if(std::begin(kDialects), std::end(kDialects),
                              [&](const SpecializedDialect& d) { return d.providerId == provider_id; });
  if (dialect == std::end(kDialects)) {
    return fail("Specialized CSV parser is not available for provider: " + std::string(provider_id));
  }
  auto source = read_dialect(provider_id, bytes, source_modified_at_ms);
  if (!source.ok()) return std::move(source).failure();
  std::string format_id(provider_id);
  // The format id is the provider id with underscores: "e1-new-csv" becomes "e1_new_csv".
  std::replace(format_id.begin(), format_id.end(), '-', '_');
  CanonicalCsvSettings settings{std::string(provider_id), std::move(format_id), std::string(dialect->label),
                                std::string(dialect->flagKey), dialect->formats};
  settings.keepRowsWithoutPosition = dialect->keepUncheckedPositions;
  settings.dropConsecutiveDuplicateLocations = dialect->dropRepeatedPositions;
  return parse_canonical_csv(std::move(settings), std::move(*source), file_name, std::move(metadata_patch));
}

Result<std::int64_t> resolve_relative_time_anchor(std::string_view label, std::optional<std::int64_t> modified_at_ms) {
  if (!modified_at_ms) return fail(std::string(label) + " requires sourceModifiedAtMs for deterministic relative timestamps.");
  const std::int64_t year = civil_year_of_ms(*modified_at_ms);
  // Both end years are accepted. Zero is refused separately, because it falls in 1970 and would
  // pass the year test.
  if (*modified_at_ms == 0 || year < kFirstAnchorYear || year > kLastAnchorYear) {
    return fail(std::string(label) + " sourceModifiedAtMs is outside the supported 1900-2100 range.");
  }
  return *modified_at_ms;
}

char32_t choose_csv_delimiter(std::string_view header_line) {
  return choose_line_delimiter(header_line, kDelimiterCandidates);
}

// The label is used only for the error text. headerLine is an index into csv.lines of the same
// result, so the two belong together.
Result<SpecializedCsvText> find_specialized_header(std::span<const std::uint8_t> bytes, std::string_view label) {
  SpecializedCsvText out;
  out.csv = decode_device_csv_text(bytes);
  auto header = find_csv_header_line(out.csv.lines);
  if (!header) return fail(std::string(label) + " header row not found.");
  out.headerLine = *header;
  return out;
}

std::optional<std::int64_t> relative_seconds_to_ms(std::string_view cell) {
  const auto seconds = parse_finite_number_cell(cell);
  if (!seconds) return std::nullopt;
  const double ms = *seconds * 1000.0;
  // Multiplying can overflow a finite input to infinity, as with 1e308, so the product is tested
  // too.
  if (!std::isfinite(ms) || std::fabs(ms) > kMaxRelativeMs) return std::nullopt;
  const double rounded = bw::round_half_away(ms);
  // 2^63 is one more than the largest int64, and casting it would be undefined, so the bound
  // itself is mapped to INT64_MAX.
  if (rounded >= kMaxRelativeMs) return INT64_MAX;
  if (rounded <= -kMaxRelativeMs) return INT64_MIN;
  return static_cast<std::int64_t>(rounded);
}

// Short rows are padded with empty cells and longer ones lose their extra cells at the end.
void fit_row_width(std::vector<std::string>& cells, std::size_t width) { cells.resize(width); }

}  // namespace bw::core

// Performance polar targets: catalog, table choice, table parsing and target lookup.
#include "brightwake/core/polar/polar_target.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/embedded/polar_target_documents.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Picks a performance polar for a log and reads target speeds from it. The built-in JSON document,
// held by one shared static, supplies file names and the table text each refers to. The names are
// taken apart into release, number, equipment codes and version, and sorted so that the newest
// stands last. Selection works through a fixed list of rules from the closest match down to a
// plain default, then parses the chosen table's CSV. polar_target_speed_kn interpolates in such a
// table, relying on the row shape and order the parser sets up.
constexpr std::string_view kCatalogContract = "BrightwakePolarTargetCatalog";
// A first identifier part above this is a release (yymm), not a polar number.
constexpr std::int32_t kLargestPolarNumber = 999;

// The table member is a key into CatalogDocument::tables, not the CSV text, so several file names
// can share one table.
struct CatalogItem {
  std::string file_name;
  std::string table;
  static const json::RecordSpec& json_record() {
    using json::field;
    static const json::RecordSpec record_spec("PolarTargetCatalogItem", {
                                                                            field("fileName", &CatalogItem::file_name),
                                                                            field("table", &CatalogItem::table),
                                                                        });
    return record_spec;
  }
};

struct CatalogDocument {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::map<std::string, std::string> tables;
  std::vector<CatalogItem> entries;
  static const json::RecordSpec& json_record() {
    using json::field;
    using R = CatalogDocument;
    static const json::RecordSpec record_spec("PolarTargetCatalog", {
                                                                        field("contractName", &R::contract_name),
                                                                        field("contractVersion", &R::contract_version),
                                                                        field("tables", &R::tables),
                                                                        field("entries", &R::entries),
                                                                    });
    return record_spec;
  }
};

// Checks each item's table key up front, so the tables.at() calls elsewhere cannot throw. A single
// item with an unknown key fails the whole document.
Result<CatalogDocument> load_catalog_document() {
  auto document = json::read_contract_from_text<CatalogDocument>(embedded::polar_targets_json());
  if (!document) return fail("built-in document polar targets: " + document.error());
  if (document->contract_name != kCatalogContract || document->contract_version != 1) {
    return fail("built-in document polar targets: unsupported contract");
  }
  for (const CatalogItem& item : document->entries) {
    if (!document->tables.contains(item.table)) {
      return fail("built-in document polar targets: " + item.file_name + " names no table");
    }
  }
  return document;
}

// The static lives until the program ends, which keeps the table text views handed out by
// polar_target_catalog valid.
const Result<CatalogDocument>& catalog_document() {
  static const BuiltinDocument<CatalogDocument> document(load_catalog_document);
  return document.get();
}

// Reduces a code to upper-case ASCII letters and digits, so "ab-1" and "AB 1" both become "AB1".
// Text with neither gives an empty code.
std::string equipment_code(std::string_view text) {
  std::string code;
  for (char c : text) {
    if (is_ascii_alnum(c)) code.push_back(ascii_upper_char(c));
  }
  return code;
}

std::string_view strip_suffix_repeatedly(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

// A polar file name without its trailing ".csv", ".kph" and "_kph" (each repeatedly), cut at white
// space and underscores by `split` (which decides whether empty pieces count).
struct PolarNamePieces {
  std::string spaced;
  std::vector<std::string_view> parts;
  // The suffixes come off in this order, once through: "x_kph.csv" ends as "x", but "x.csv.kph"
  // ends as "x.csv". The match is case-sensitive. The pieces are cut last because they view the
  // finished text in spaced.
  PolarNamePieces(std::string_view file_name, std::vector<std::string_view> (*split)(std::string_view)) {
    std::string_view name = strip_suffix_repeatedly(file_name, ".csv");
    name = strip_suffix_repeatedly(name, ".kph");
    name = strip_suffix_repeatedly(name, "_kph");
    spaced.assign(name);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    parts = split(spaced);
  }
  PolarNamePieces(const PolarNamePieces&) = delete;  // the parts view `spaced`

  // Release or polar number, configuration, three equipment codes: fewer is no polar file name.
  bool names_a_polar() const { return parts.size() >= 5; }
  // The digits of a sixth piece that starts with "v" or "V"; 0 otherwise.
  std::int32_t version() const;
};

bool starts_with_v(std::string_view part) { return !part.empty() && (part[0] == 'v' || part[0] == 'V'); }

// Catalog order: release, version, configuration ascending; ties by file name descending.
bool catalog_before(const PolarFileName& a, const PolarFileName& b) {
  if (a.polar_number != b.polar_number) return a.polar_number < b.polar_number;
  if (a.version != b.version) return a.version < b.version;
  if (a.config_id != b.config_id) return a.config_id < b.config_id;
  // Reversed on purpose: newest() walks from the back, so among equal entries it meets the
  // alphabetically first name first.
  return a.file_name > b.file_name;
}

// The last entry in catalog order that passes `keep`, or none.
template <class Keep>
const PolarFileName* newest(const std::vector<PolarFileName>& sorted, Keep keep) {
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    if (keep(*it)) return &*it;
  }
  return nullptr;
}

using EquipmentCodes = std::array<std::string, 3>;

// A release or version of 0 means the text gave none.
struct PolarIdentifier {
  std::int32_t release = 0;
  std::int32_t polar_number = 0;
  EquipmentCodes equipment;
  std::int32_t version = 0;
};

// Reads an optional release, a polar number, three equipment codes and an optional version.
// "2405-7-AA-BB-CC-v2" gives release 2405, number 7 and version 2; "7_AA_BB_CC" gives number 7
// with release and version 0. Fewer than four pieces give none.
std::optional<PolarIdentifier> parse_polar_identifier(std::string_view text) {
  std::string_view stripped = trim(text);
  stripped = strip_suffix_repeatedly(stripped, ".csv");
  stripped = strip_suffix_repeatedly(stripped, ".kph");
  stripped = strip_suffix_repeatedly(stripped, ".kn");
  std::string normalized(stripped);
  std::replace_if(normalized.begin(), normalized.end(), [](char c) { return c == '/' || c == '-' || c == ' '; }, '_');
  std::vector<std::string_view> parts;
  std::string_view rest = normalized;
  // Empty pieces are kept so that positions hold: "7__BB_CC" has an empty first code, which
  // polar_entry_matches_named_configuration takes as matching any equipment.
  for (std::size_t at = rest.find('_'); at != std::string_view::npos; at = rest.find('_')) {
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  parts.push_back(rest);
  if (parts.size() < 4) return std::nullopt;

  PolarIdentifier id;
  std::size_t first = 0;
  // Skipping a release needs five pieces, so parts[first + 3] below stays in range in both cases.
  // With four pieces even a large first number is taken as the polar number.
  if (parts.size() >= 5 && number_from_digits(parts[0]) > kLargestPolarNumber) {
    id.release = number_from_digits(parts[0]);
    first = 1;
  }
  id.polar_number = number_from_digits(parts[first]);
  id.equipment = {equipment_code(parts[first + 1]), equipment_code(parts[first + 2]), equipment_code(parts[first + 3])};
  if (parts.size() > first + 4 && starts_with_v(parts[first + 4])) id.version = number_from_digits(parts[first + 4]);
  return id;
}

// Two neighbouring indexes and how far the value lies from low towards high, 0 to 1. Both indexes
// are equal when the value sits at or beyond an edge.
struct Bracket {
  std::size_t low = 0;
  std::size_t high = 0;
  double fraction = 0;
};

// The neighbours of `x` along ascending `at(i)`, i < n (n >= 1); edges clamp to one neighbour.
template <class At>
std::optional<Bracket> bracket(std::size_t n, double x, At at) {
  if (x <= at(0)) return Bracket{0, 0, 0};
  if (x >= at(n - 1)) return Bracket{n - 1, n - 1, 0};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double lo = at(i), hi = at(i + 1);
    // For 90 between 80 and 100 the fraction is 0.5. A value exactly on an inner point belongs to
    // the interval below it, with fraction 1.
    if (lo <= x && x <= hi) return Bracket{i, i + 1, hi == lo ? 0.0 : (x - lo) / (hi - lo)};
  }
  // Reached only when a NaN is involved; otherwise a value strictly between the two ends has a
  // pair around it.
  return std::nullopt;
}

// A missing neighbour is not treated as zero: the one present is used unchanged, whatever the
// fraction.
std::optional<double> blend(std::optional<double> lo, std::optional<double> hi, double fraction) {
  if (lo && hi) return *lo + fraction * (*hi - *lo);
  return lo ? lo : hi;
}

}  // namespace

// Joins all digits in the text and ignores the rest, so "v1b2" reads as 12. No digits, or a number
// too large for 32 bits, gives 0, which callers take as no number. Checking after each digit keeps
// the 64-bit sum from overflowing.
std::int32_t number_from_digits(std::string_view text) {
  std::int64_t n = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    any = true;
    n = n * 10 + (c - '0');
    if (n > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return any ? static_cast<std::int32_t>(n) : 0;
}

std::int32_t PolarNamePieces::version() const {
  return parts.size() > 5 && starts_with_v(parts[5]) ? number_from_digits(parts[5]) : 0;
}

// The result views table_text without copying it, so the caller must keep that text alive. Empty
// pieces are dropped here, so a doubled underscore does not shift the fields.
std::optional<PolarCatalogEntry> parse_polar_catalog_entry(std::string_view file_name, std::string_view table_text) {
  const PolarNamePieces pieces(file_name, split_whitespace);
  if (!pieces.names_a_polar()) return std::nullopt;
  const std::vector<std::string_view>& parts = pieces.parts;
  return PolarCatalogEntry{std::string(file_name),      number_from_digits(parts[0]), number_from_digits(parts[1]),
                           equipment_code(parts[2]),    equipment_code(parts[3]),     equipment_code(parts[4]),
                           pieces.version(),            table_text};
}

// Stricter than parse_polar_catalog_entry: empty pieces count as fields, and codes are put in
// upper case with their punctuation kept, so "a-1" becomes "A-1", not "A1".
std::optional<PolarFileName> parse_polar_file_name(std::string_view file_name, std::string_view table) {
  const PolarNamePieces pieces(file_name, split_at_each_white_space);
  if (!pieces.names_a_polar()) return std::nullopt;
  const std::vector<std::string_view>& parts = pieces.parts;
  return PolarFileName{std::string(file_name), {to_upper(parts[2]), to_upper(parts[3]), to_upper(parts[4])},
                       table,                  number_from_digits(parts[0]),
                       pieces.version(),       number_from_digits(parts[1])};
}

// Names that do not parse as polar file names are left out without an error, so the result can be
// shorter than the document's list.
Result<std::vector<PolarCatalogEntry>> polar_target_catalog() {
  const Result<CatalogDocument>& document = catalog_document();
  if (!document) return fail(document.error());
  std::vector<PolarCatalogEntry> entries;
  entries.reserve(document->entries.size());
  for (const CatalogItem& item : document->entries) {
    if (auto e = parse_polar_catalog_entry(item.file_name, document->tables.at(item.table))) {
      entries.push_back(std::move(*e));
    }
  }
  return entries;
}

Result<PolarTargetTable> parse_polar_csv(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // The last line has no newline; without this exit, npos + 1 wraps to 0, nothing is removed and
    // the loop does not end.
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  std::size_t header = 0;
  while (header < lines.size() && trim(lines[header]).empty()) ++header;
  if (header == lines.size()) return fail("Polar CSV is empty");

  const auto split_commas = [](std::string_view line) {
    std::vector<std::string_view> cells;
    for (std::size_t at = line.find(','); at != std::string_view::npos; at = line.find(',')) {
      cells.push_back(line.substr(0, at));
      line.remove_prefix(at + 1);
    }
    cells.push_back(line);
    return cells;
  };

  PolarTargetTable table;
  std::vector<std::size_t> columns;  // cell position of each wind speed
  const std::vector<std::string_view> head = split_commas(trim(lines[header]));
  for (std::size_t i = 1; i < head.size(); ++i) {
    // Header cells that are not numbers are passed over: "twa,10,note,20" gives speeds 10 and 20
    // at cell positions 1 and 3. Speeds keep the header's order, and bracket() expects them
    // ascending.
    if (auto speed = parse_decimal_number(trim(head[i]))) {
      table.wind_speeds_kmh.push_back(*speed);
      columns.push_back(i);
    }
  }
  for (std::size_t l = header + 1; l < lines.size(); ++l) {
    const std::string_view line = trim(lines[l]);
    if (line.empty()) continue;
    const std::vector<std::string_view> cells = split_commas(line);
    const auto angle = parse_decimal_number(cells[0]);
    if (!angle) continue;
    PolarTargetRow row{*angle, {}};
    row.cells.reserve(columns.size());
    bool any = false;
    for (std::size_t column : columns) {
      // A short line is padded with empty cells, so each row has one cell per wind speed and the
      // look-up can index without a check.
      row.cells.push_back(column < cells.size() ? parse_decimal_number(cells[column]) : std::nullopt);
      any = any || row.cells.back().has_value();
    }
    // A row with an angle but no values is left out, so it cannot become a neighbour in the
    // look-up and hide a row that has values.
    if (any) table.rows.push_back(std::move(row));
  }
  if (table.wind_speeds_kmh.empty() || table.rows.empty()) return fail("Polar CSV has no numeric target surface");
  // Rows sorted by angle in the total order of doubles (NaN after +inf, -NaN before -inf).
  std::stable_sort(table.rows.begin(), table.rows.end(), [](const PolarTargetRow& a, const PolarTargetRow& b) {
    return total_order_key(a.twa_deg) < total_order_key(b.twa_deg);
  });
  return table;
}

// Interpolates along wind speed within the two nearest rows, then between those rows. The sign of
// the angle is ignored, and values outside the table take its edge. Non-finite input or an empty
// table gives none.
std::optional<double> polar_target_speed_kn(const PolarTargetTable& table, double twa_deg, double tws_kmh) {
  if (!std::isfinite(twa_deg) || !std::isfinite(tws_kmh) || table.rows.empty() || table.wind_speeds_kmh.empty()) {
    return std::nullopt;
  }
  const double angle = std::fabs(twa_deg);
  const auto rows = bracket(table.rows.size(), angle, [&](std::size_t i) { return table.rows[i].twa_deg; });
  if (!rows) return std::nullopt;
  const auto speeds = bracket(table.wind_speeds_kmh.size(), tws_kmh, [&](std::size_t i) { return table.wind_speeds_kmh[i]; });
  if (!speeds) return std::nullopt;
  const auto row_value = [&](const PolarTargetRow& row) -> std::optional<double> {
    // A parsed row has one cell per wind speed.
    return blend(row.cells[speeds->low], row.cells[speeds->high], speeds->fraction);
  };
  // With rows at 90 and 100 degrees, speeds 20 and 30, and cells 40, 50 and 44, 54, an angle of 95
  // and a wind of 25 give 45 and 49, then 47 km/h, about 25.4 knots.
  const auto kmh = blend(row_value(table.rows[rows->low]), row_value(table.rows[rows->high]), rows->fraction);
  if (!kmh) return std::nullopt;
  return *kmh * kKnotsPerKmh;
}

// A wanted number below 1 accepts any number. When codes are matched, all three must be equal, and
// an empty code matches just an empty one.
bool polar_entry_matches_configuration(const PolarFileName& entry, std::int32_t wanted, bool match_codes,
                                       const std::array<std::string, 3>& codes) {
  return (wanted < 1 || entry.config_id == wanted) && (!match_codes || entry.equipment_codes == codes);
}

// Here an empty code accepts any equipment in that place, but the number must be equal, even when
// it is 0.
bool polar_entry_matches_named_configuration(const PolarFileName& entry, std::int32_t wanted,
                                             const std::array<std::string, 3>& codes) {
  if (entry.config_id != wanted) return false;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (!codes[i].empty() && entry.equipment_codes[i] != codes[i]) return false;
  }
  return true;
}

// A log without the flag gets an empty success before the document is touched, so a document error
// cannot affect it.
Result<std::optional<PerformancePolarTarget>> load_performance_polar_target(
    const LogMetadata& metadata, std::optional<std::string_view> fallback_file_name) {
  if (!metadata.is_sail_gp_csv) return std::optional<PerformancePolarTarget>{};
  const Result<CatalogDocument>& document = catalog_document();
  if (!document) return fail(document.error());
  std::vector<PolarCatalogItem> items;
  items.reserve(document->entries.size());
  for (const CatalogItem& item : document->entries) {
    items.push_back({item.file_name, document->tables.at(item.table)});
  }
  return select_performance_polar_target(items, metadata, fallback_file_name);
}

// The first rule that finds an entry decides, and its name is returned as the source. If the
// chosen table does not parse, the call fails and does not move on to the next rule.
Result<std::optional<PerformancePolarTarget>> select_performance_polar_target(
    std::span<const PolarCatalogItem> catalogue, const LogMetadata& metadata,
    std::optional<std::string_view> fallback_file_name) {
  if (!metadata.is_sail_gp_csv) return std::optional<PerformancePolarTarget>{};
  std::vector<PolarFileName> sorted;
  sorted.reserve(catalogue.size());
  // The choice reads names as the catalogue does (empty parts dropped, codes reduced to letters and
  // digits), so a log's reduced equipment codes meet the entries' on equal terms.
  for (const PolarCatalogItem& item : catalogue) {
    if (auto e = parse_polar_catalog_entry(item.file_name, item.table)) {
      // The release goes into polar_number and the polar number into config_id; the matching and
      // sorting code reads the members that way.
      sorted.push_back(PolarFileName{std::move(e->file_name),
                                     {std::move(e->wing), std::move(e->board), std::move(e->rudder)},
                                     item.table, e->release, e->version, e->polar_number});
    }
  }
  // The later rules depend on this order: newest() searches from the back, and the candidates
  // gathered below inherit it, so their last one is the newest.
  std::stable_sort(sorted.begin(), sorted.end(), catalog_before);

  const EquipmentCodes log_codes{equipment_code(metadata.sail_gp_wing_type),
                                 equipment_code(metadata.sail_gp_board_type),
                                 equipment_code(metadata.sail_gp_rudder_type)};
  const auto configured = [&](std::int32_t wanted, bool match_codes) {
    return newest(sorted, [&](const PolarFileName& e) {
      return polar_entry_matches_configuration(e, wanted, match_codes, log_codes);
    });
  };
  const PolarFileName* chosen = nullptr;
  std::string source;
  // Ignores null and does nothing once an entry is chosen, so the order of the calls below is the
  // order of precedence.
  const auto choose = [&](const PolarFileName* entry, std::string_view rule) {
    if (chosen == nullptr && entry != nullptr) {
      chosen = entry;
      source = std::string(rule);
    }
  };

  if (const std::int32_t n = number_from_digits(metadata.sail_gp_polar_number); n > 0) {
    choose(configured(n, true), "polar_number_config");
    choose(configured(n, false), "polar_number_latest");
  }
  const std::pair<const std::string*, std::string_view> identifiers[] = {
      {&metadata.sail_gp_performance_polar_id, "performance_polar_id"}, {&metadata.sail_gp_config_id, "config_id"}};
  for (const auto& [text, key] : identifiers) {
    if (chosen != nullptr) break;
    const auto id = parse_polar_identifier(*text);
    if (!id) continue;
    std::vector<const PolarFileName*> candidates;
    for (const PolarFileName& e : sorted) {
      if (polar_entry_matches_named_configuration(e, id->polar_number, id->equipment)) candidates.push_back(&e);
    }
    // An identifier that matches no entry leaves the choice open, so the next identifier and then
    // the later rules get their turn.
    if (candidates.empty()) continue;
    if (id->release >= 1) {
      const auto exact = std::find_if(candidates.begin(), candidates.end(), [&](const PolarFileName* e) {
        // A version of 0 in the identifier means none was given and accepts any version of that
        // release.
        return e->polar_number == id->release && (id->version == 0 || e->version == id->version);
      });
      if (exact != candidates.end()) choose(*exact, std::string(key) + "_exact");
    }
    choose(candidates.back(), std::string(key) + "_latest_config");
  }
  // All three codes must be present, since the match is by equality and an empty code does not act
  // as a wildcard here.
  if (!log_codes[0].empty() && !log_codes[1].empty() && !log_codes[2].empty()) {
    choose(configured(0, true), "equipment_config_latest");
  }
  if (fallback_file_name) {
    const std::string_view wanted = trim(*fallback_file_name);
    if (!wanted.empty()) {
      // Compares the full stored file name, case and suffix included; an unknown name falls
      // through to the default.
      const auto named =
          std::find_if(sorted.begin(), sorted.end(), [&](const PolarFileName& e) { return e.file_name == wanted; });
      choose(named == sorted.end() ? nullptr : &*named, "settings_selection_fallback");
    }
  }
  choose(sorted.empty() ? nullptr : &sorted.back(), "catalog_default_fallback");
  if (chosen == nullptr) return std::optional<PerformancePolarTarget>{};

  auto table = parse_polar_csv(chosen->table);
  if (!table) return fail(table.error());
  // Worked out before source is moved into the result below, as its text must not be relied on
  // after that.
  const bool fallback = source == "settings_selection_fallback" || source == "catalog_default_fallback";
  return std::optional<PerformancePolarTarget>{
      PerformancePolarTarget{chosen->file_name, std::move(source), std::move(table).value(), fallback}};
}

}  // namespace bw::core

// B&G CSV: instrument logs whose channel names carry their units; metres-per-second columns become
// knots with registry patches that say so, team and boat number come from the file name, rows are
// sorted by time.
#include <algorithm>
#include <unordered_set>

#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/import_metadata.h"
#include "brightwake/core/imports/unique_keys.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Prepares a CsvFinalizeRequest from the header and the file name, and leaves reading the data
// rows to finalize_csv_import. Raw header cells are first mapped to keys, and those keys decide
// whether the file is of this dialect. Raw cells, keys and column scales are parallel lists
// sharing one index. The raw cells stay in use after the mapping because they still hold the unit
// suffix that the keys may have lost.
constexpr CsvProviderIdentity kBAndG{"b-and-g-csv", "b_and_g_csv", "B&G CSV", "isBAndGCsv"};
// Matched against cleaned header names. Entries from "m_s" names to knots keys rename only;
// b_and_g_column_scale supplies the matching factor.
constexpr Rename kBAndGKeys[] = {
    {"trim", "pitch"},
    {"trim_fore_aft", "pitch"},
    {"heading_m", "heading"},
    {"bowpositionlatitude", "latitude"},
    {"bowpositionlongitude", "longitude"},
    {"speedovergroundm_s", "sog"},
    {"speedoverground_m_s", "sog"},
    {"speed_over_ground_m_s", "sog"},
    {"courseoverground_m", "cog"},
    {"true_wind_speed_m_s", "tws_kn"},
    {"apparent_wind_speed_m_s", "aws_kn"},
    {"true_wind_direction_m", "twd_mag"},
};
// The boat number of a file name: one to three characters, an optional "+" then digits.
constexpr std::size_t kMaxBoatNumberChars = 3;


}  // namespace

// The dialect's own renames win over canonical_track_header. The "_kn" form is used only when that
// function left the name as it was, with or without its unit suffix; a name it mapped to some
// other key is kept.
std::string b_and_g_column_key(std::string_view raw_cell) {
  const std::string cleaned = clean_csv_header(raw_cell);
  if (std::string_view to = renamed(kBAndGKeys, cleaned); to != cleaned) return std::string(to);
  std::string key = canonical_track_header(raw_cell);
  if (auto label = strip_metres_per_second_suffix(raw_cell)) {
    const std::string cleaned_label = clean_csv_header(*label);
    if (key == cleaned || key == cleaned_label) return cleaned_label + "_kn";
  }
  return key;
}

// Looks at the raw cell because the key may no longer show the source unit. The one header named
// below has no unit suffix, so it is recognised by its cleaned name, and only when its key is a
// knots key.
float b_and_g_column_scale(std::string_view key, std::string_view raw_cell) {
  if (strip_metres_per_second_suffix(raw_cell)) return kCsvMetresPerSecondToKnots;
  if (is_imported_knots_key(key) && clean_csv_header(raw_cell) == "sog_speed_over_ground") {
    return kCsvMetresPerSecondToKnots;
  }
  return 1.0f;
}

std::optional<TeamAndBoat> b_and_g_team_and_boat(std::string_view file_name) {
  // Only "/" separates folders, and only the lower-case extension is dropped: the page hands over
  // the file's own name, and the stem is read as it was written.
  if (const std::size_t slash = file_name.rfind('/'); slash != std::string_view::npos) {
    file_name.remove_prefix(slash + 1);
  }
  constexpr std::string_view kExtension = ".csv";
  if (file_name.ends_with(kExtension)) file_name.remove_suffix(kExtension.size());
  // The last dash separates the two parts, so a team name may contain dashes:
  // "logs/Blue-Two-12.csv" gives team "Blue-Two" and boat 12.
  const std::size_t dash = file_name.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view team = bw::trim(file_name.substr(0, dash));
  std::string_view number = file_name.substr(dash + 1);
  // The length limit applies before the plus is removed: "+12" fits, while "+123" and "0012" are
  // refused.
  if (team.empty() || number.empty() || number.size() > kMaxBoatNumberChars) return std::nullopt;
  if (number.front() == '+') number.remove_prefix(1);
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // At most three digits remain here, so the sum cannot overflow. Leading zeros have no effect:
  // "007" is 7.
  for (char c : number) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  // Boat number zero counts as no match, and then the team name is not returned either.
  if (value == 0) return std::nullopt;
  return TeamAndBoat{std::string(team), value};
}

Result<CanonicalImportRecord> parse_b_and_g_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  auto frame = read_csv_frame_header(bytes, kBAndG.label);
  if (!frame.ok()) return std::move(frame).failure();
  const std::vector<std::string>& raw = frame->rawCells;
  std::vector<std::string> keys;
  for (const auto& cell : raw) keys.push_back(b_and_g_column_key(cell));
  // The test needs the mapped keys, not the raw cells, because it looks for names such as "sog"
  // and "twd_mag" that the mapping produces.
  if (!is_b_and_g_header(keys)) return fail(std::string(kNotBAndGCsvMessage));

  CsvFinalizeRequest request = csv_frame_request(
      kBAndG,
      {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::day_first_dotted, CsvTimestampFormat::numeric_auto},
      frame->headerLine);
  std::vector<ValueRegistryPatch> patches;
  std::unordered_set<std::string> registry_keys;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Pushed before any continue, so that there is one scale per header cell; the finaliser looks
    // scales up by column index.
    request.columnScales.push_back(b_and_g_column_scale(keys[i], raw[i]));
    if (keys[i].empty() || is_core_track_column(keys[i])) continue;
    // Taken for columns without a metres-per-second suffix as well, so that repeated names are
    // made unique with earlier columns counted. The finaliser also names value columns in header
    // order through unique_column_key, and the patches have to refer to those names.
    std::string registry_key = unique_column_key(keys[i], registry_keys);
    auto label = strip_metres_per_second_suffix(raw[i]);
    if (!label) continue;
    ValueRegistryPatch& entry = patches.emplace_back();
    entry.key = std::move(registry_key);
    entry.patch = {{"units", "kn"}, {"isspeedvalue", "TRUE"}};
    // Known knots keys get only the unit fields; other columns also take the header text without
    // its suffix as their display name.
    if (!is_imported_knots_key(keys[i])) {
      entry.patch["showname"] = *label;
      entry.patch["abbreviation"] = *label;
    }
  }
  request.extraColumns = speed_course_fallbacks(keys, raw, false);
  json::Value metadata = bearing_metadata_object(raw, keys);
  metadata.as_object().insert("valueRegistryPatches", json::contract_to_value(patches));
  // When the file name does not match, both fields are left out of the metadata.
  if (auto team = b_and_g_team_and_boat(file_name)) {
    metadata.as_object().insert("teamName", team->teamName);
    metadata.as_object().insert("boatNumber", team->boatNumber);
  }
  request.extraMetadata = std::move(metadata);
  // Moved last: the fallbacks and the bearing metadata above still read the keys.
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  request.sortChronologically = true;
  return finalize_csv_import(frame->csv.lines, file_name, std::move(request));
}

}  // namespace bw::core

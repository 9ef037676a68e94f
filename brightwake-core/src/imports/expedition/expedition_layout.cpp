// Recognising an Expedition log, naming its channels and writing its metadata.
#include <cmath>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/expedition/expedition.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Only the line's letters are lowered, so the prefix must be given in lower case: "!BOAT,1"
// matches "!boat,", while a capital in the prefix would never match.
bool starts_with_lower(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower_char(line[i]) != prefix[i]) return false;
  }
  return true;
}

// The match is case-sensitive, unlike the tests for the other header lines; that is what tells
// "!Boat," from "!boat,".
bool is_names_line(std::string_view line) {
  return line.starts_with("!Boat,") || line.starts_with("Boat,Utc,") || line.starts_with("Utc,");
}

struct BuiltinChannel {
  std::int64_t number;
  std::string_view name;
};
// These names win over the names a file gives the same numbers. Two numbers may share a name, as
// 193 and 204 do, and then give the same key.
constexpr BuiltinChannel kBuiltinChannels[] = {
    {1, "BSP"},        {3, "AWS"},        {18, "Heel"},      {19, "Trim"},      {48, "Lat"},      {49, "Lon"},
    {50, "COG"},       {51, "SOG"},       {161, "Mk Lat"},   {162, "Mk Lon"},   {163, "Port lat"}, {164, "Port lon"},
    {165, "Stbd lat"}, {166, "Stbd lon"}, {193, "TmToGun"},  {204, "TmToGun"},
};

struct KeyAlias {
  std::string_view name;
  std::string_view key;
};
// Looked up after normalising, so the left side must be in normalised form. Several spellings lead
// to one key: portlat and port_lat both become port_start_lat.
constexpr KeyAlias kKeyAliases[] = {
    {"utc", "expedition_utc"},       {"gps_time", "expedition_utc"},  {"boat", "expedition_boat"},
    {"portlat", "port_start_lat"},   {"port_lat", "port_start_lat"},  {"portlon", "port_start_lon"},
    {"port_lon", "port_start_lon"},  {"stbdlat", "stbd_start_lat"},   {"stbd_lat", "stbd_start_lat"},
    {"stbdlon", "stbd_start_lon"},   {"stbd_lon", "stbd_start_lon"},  {"tmtogun", "tm_to_gun"},
    {"tm_to_gun", "tm_to_gun"},      {"heel_deg", "heel"},            {"roll_deg", "roll"},
    {"pitch_deg", "pitch"},
};

// Compared with finished keys, hence the lower case and the signs written out as words.
constexpr std::string_view kAngleKeys[] = {"cog",     "hdg",      "twd",         "twg",         "twdg",
                                           "heading", "heading2", "twd_plus_90", "twd_minus_90"};

json::Value optional_number(std::optional<double> value) { return value ? json::Value(*value) : json::Value(); }

// The layout of the lines `next_line` gives in turn.
template <class NextLine>
std::optional<ExpeditionLayout> scan_layout_lines(NextLine&& next_line) {
  // Views into the caller's text, each holding the first line of its kind. They are copied into
  // the layout at the end, so the text has to outlive the scan only.
  std::optional<std::string_view> names, keyed, version, log_version;
  for (std::string_view raw; next_line(raw);) {
    const std::string_view line = trim_visible_ends(raw);
    if (line.empty()) continue;
    // Every header line starts with one of these (data lines, the bulk, with a digit).
    if (line.front() != '!' && line.front() != 'B' && line.front() != 'U') continue;
    // The names test must come first, since a "!Boat," line passes the lower-cased keyed test as
    // well. Once the names are taken, a second "!Boat," line falls through and can serve as the
    // keyed line.
    if (!names && is_names_line(line)) {
      names = line;
    } else if (!keyed && starts_with_lower(line, "!boat,")) {
      keyed = line;
    } else if (!version && starts_with_lower(line, "!v")) {
      version = line;
    } else if (!log_version && starts_with_lower(line, "!log=")) {
      log_version = line;
    }
  }
  if (!names) return std::nullopt;
  ExpeditionLayout layout;
  layout.namesLine = std::string(*names);
  layout.columnNames = split_csv_line(*names);
  std::optional<std::size_t> utc, lat, lon;
  for (std::size_t i = 0; i < layout.columnNames.size(); ++i) {
    const std::string n = normalise_expedition_channel_name(layout.columnNames[i]);
    // The first utc column wins, whereas lat and lon matter only by their presence. Aliases are
    // not applied here, so a gps_time column does not count as utc.
    if (n == "utc" && !utc) utc = i;
    if (n == "lat") lat = i;
    if (n == "lon") lon = i;
  }
  if (keyed) {
    layout.keyedLine = std::string(*keyed);
    // Without a utc name the time is taken to be the second cell, where the keyed line reader
    // expects it. Position columns are not required here, as keyed values are found by channel
    // number.
    layout.utcColumn = utc.value_or(1);
    layout.isFlat = false;
  } else {
    // A flat log has no channel numbers to fall back on, so time and position must all be named in
    // its header.
    if (!utc || !lat || !lon) return std::nullopt;
    layout.utcColumn = *utc;
    layout.isFlat = true;
  }
  layout.version = "unversioned";
  if (version) {
    layout.versionLine = std::string(*version);
    const std::vector<std::string> cells = split_csv_line(*version);
    // Only the first cell counts, without its leading marks: "!v12.3,abc" gives "v12.3", with the
    // letter and its case kept.
    std::string_view first = cells.front();
    while (first.starts_with('!')) first.remove_prefix(1);
    first = bw::trim(first);
    if (!first.empty()) layout.version = std::string(first);
  }
  // Skips the five characters of "!log=" and lowers the rest, so that "!log=V3" meets the
  // importer's test for "v3". An empty rest still sets a log version, which that test refuses. The
  // importer also reads times as ticks whenever this is set.
  if (log_version) layout.logVersion = ascii_lower(bw::trim(log_version->substr(5)));
  return layout;
}

}  // namespace

std::optional<ExpeditionLayout> scan_expedition_layout(std::string_view text) {
  TextLineCursor cursor(text);
  return scan_layout_lines([&cursor](std::string_view& line) { return cursor.next(line); });
}

// Same scan over lines already split; the index lives outside the callback because it must advance
// between calls.
std::optional<ExpeditionLayout> scan_expedition_layout(std::span<const std::string_view> lines) {
  std::size_t next = 0;
  return scan_layout_lines([&](std::string_view& line) {
    if (next == lines.size()) return false;
    line = lines[next++];
    return true;
  });
}

// Signs are spelled out before the cleaning so that names differing only by sign stay apart:
// "TWD+90" goes in as "TWD_plus_90", "TWD-90" as "TWD_minus_90".
std::string normalise_expedition_channel_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (char c : name) {
    if (c == '+') {
      out += "_plus_";
    } else if (c == '-') {
      out += "_minus_";
    } else {
      out += c;
    }
  }
  return clean_csv_header(out);
}

// A name without an alias keeps its normalised form as its key, so unknown channels are still
// imported.
std::string expedition_channel_key(std::string_view name) {
  std::string key = normalise_expedition_channel_name(name);
  for (const KeyAlias& alias : kKeyAliases) {
    if (alias.name == key) return std::string(alias.key);
  }
  return key;
}

bool is_expedition_angle_key(std::string_view key) {
  for (std::string_view angle : kAngleKeys) {
    if (angle.size() == key.size() && angle == key) return true;
  }
  return false;
}

std::optional<std::int64_t> parse_expedition_integer(std::string_view text) {
  return parse_signed_decimal_integer<std::int64_t>(bw::trim(text));
}

// The view points at a constant of the program, so it stays valid after the call. The search is
// linear; the importer remembers its answers for small channel numbers.
std::optional<std::string_view> builtin_expedition_channel_name(std::int64_t number) {
  for (const BuiltinChannel& c : kBuiltinChannels) {
    if (c.number == number) return c.name;
  }
  return std::nullopt;
}

// Pairs the two header lines by position, up to the end of the shorter one. With "!boat,0,1" and
// "!Boat,Utc,Speed", the first cell is no number and is skipped, 0 becomes "Utc", and 1 becomes
// "BSP" because the built-in name wins over "Speed".
std::map<std::int64_t, std::string> build_expedition_channel_table(std::string_view keyed_line,
                                                                   std::string_view names_line) {
  const std::vector<std::string> numbers = split_csv_line(keyed_line);
  const std::vector<std::string> names = split_csv_line(names_line);
  std::map<std::int64_t, std::string> table;
  for (std::size_t i = 0; i < numbers.size() && i < names.size(); ++i) {
    const std::optional<std::int64_t> number = parse_expedition_integer(numbers[i]);
    if (!number) continue;
    const std::optional<std::string_view> builtin = builtin_expedition_channel_name(*number);
    const std::string_view name = bw::trim(builtin ? *builtin : std::string_view(names[i]));
    if (name.empty()) continue;
    // Assignment, not emplace: when a number is repeated, its last non-empty name stands.
    table[*number] = std::string(name);
  }
  return table;
}

// Values that are not known are written as null rather than left out, so the set of keys is the
// same for every log.
json::Value build_expedition_metadata(const ExpeditionLayout& layout, std::optional<double> gun_time,
                                      std::optional<double> port_lat, std::optional<double> port_lon,
                                      std::optional<double> stbd_lat, std::optional<double> stbd_lon,
                                      std::optional<std::string> boat_id) {
  const std::string_view subtype = layout.isFlat ? "expedition_flat_csv" : "expedition_keyed_csv";
  const std::string_view label = layout.isFlat ? "Expedition Flat CSV" : "Expedition Keyed CSV";
  json::Object meta;
  meta.insert("fileSource", std::string(label) + " " + layout.version);
  meta.insert("sourceFormat", subtype);
  meta.insert("expeditionSubtype", subtype);
  meta.insert("expeditionVersion", layout.version);
  meta.insert("expeditionLogVersion", layout.logVersion ? json::Value(*layout.logVersion) : json::Value());
  meta.insert("isExpeditionCsv", true);
  meta.insert("raceStartTime", optional_number(gun_time));
  meta.insert("portStartLat", optional_number(port_lat));
  meta.insert("portStartLon", optional_number(port_lon));
  meta.insert("stbdStartLat", optional_number(stbd_lat));
  meta.insert("stbdStartLon", optional_number(stbd_lon));
  std::optional<std::int64_t> number;
  // An id that is not an integer still has its boatNumber entry: "7" gives 7, "red" gives null.
  if (boat_id) number = parse_expedition_integer(*boat_id);
  meta.insert("boatNumber", number ? json::Value(*number) : json::Value());
  return json::Value(std::move(meta));
}

// The title for one boat: "Race 1" with id "4" becomes "Race 1 - Boat 4", and without an id the
// title stays as it is.
json::Value build_boat_title_metadata(std::optional<json::Value> metadata_patch, std::string_view title,
                                      std::optional<std::string> boat_id) {
  json::Object out;
  // The patch is this function's own, so its members are moved out. A patch that is not an object
  // is dropped.
  if (metadata_patch && metadata_patch->is_object()) out = std::move(metadata_patch->as_object());
  const std::string name = boat_id ? std::string(title) + " - Boat " + *boat_id : std::string(title);
  out.insert("logName", name);
  out.insert("headerTitle", name);
  if (boat_id && !boat_id->empty()) {
    // Unlike the log's metadata, no null is written here for an id that is not a number, so a
    // boatNumber from the patch is left alone.
    if (const std::optional<std::int64_t> number = parse_expedition_integer(*boat_id)) out.insert("boatNumber", *number);
  }
  return json::Value(std::move(out));
}

}  // namespace bw::core

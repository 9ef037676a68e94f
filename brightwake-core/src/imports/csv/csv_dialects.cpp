// Column signatures and header renames of single CSV dialects.
#include "brightwake/core/imports/csv/csv_dialects.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

#include "brightwake/core/imports/csv/csv_header.h"

namespace bw::core {

namespace {

// Recognises CSV dialects by their column names and renames their headers to the common keys. The
// signature tests load the names into this set and ask for all or any of a list, so column order
// and extra columns make no difference. The rename functions pass names through a table and return
// unlisted ones unchanged, or with a prefix removed for one dialect. Matching is exact and
// case-sensitive throughout, so names must arrive in the spelling that the lists use.
class NameSet {
 public:
  explicit NameSet(std::span<const std::string> names) : set_(names.begin(), names.end()) {}
  bool has(std::string_view name) const { return set_.contains(std::string(name)); }
  bool all(std::initializer_list<std::string_view> names) const {
    return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return has(n); });
  }
  bool any(std::initializer_list<std::string_view> names) const {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return has(n); });
  }

 private:
  std::unordered_set<std::string> set_;
};

constexpr Rename kTf35Renames[] = {
    {"date", "timestamp"},
    {"es_in_ahrs_heel", "heel"},
    {"es_in_ahrs_trim", "pitch"},
    {"es_in_gps_rmc_sog", "sog"},
    {"es_in_gps_rmc_cog_t", "cog"},
    {"es_in_gps_rmc_latitude", "latitude"},
    {"es_in_gps_rmc_longitude", "longitude"},
};
// Prefix of the Android logger's instrument channels.
constexpr std::string_view kTf35ChannelPrefix = "es_in_";

constexpr Rename kE1NewRenames[] = {{"lat", "latitude"}, {"lon", "longitude"}, {"vgpsracebirdkph", "sog"}};
constexpr Rename kE1RacingRenames[] = {
    {"boost", "boost_unk"}, {"trim_deg", "trim"}, {"speed_kph", "sog"},
    {"latitude_deg", "latitude"}, {"longitude_deg", "longitude"},
};

}  // namespace

// The result views either the table or the caller's own text, so the text behind name must outlive
// it. Callers detect a rename by comparing the result with the input.
std::string_view renamed(std::span<const Rename> table, std::string_view name) {
  for (const Rename& r : table) {
    if (r.from == name) return r.to;
  }
  return name;
}

bool is_tf35_full_telemetry_header(std::span<const std::string> names) {
  return NameSet(names).all({"timestamp", "latitude", "longitude", "sog", "tws", "twd", "cog", "heightport",
                             "heightstbd", "portlat", "portlon", "stbdlat", "stbdlon"});
}

// A single one of these names is enough, and time and position columns are not checked here.
bool is_sailgp_header(std::span<const std::string> names) {
  return NameSet(names).any({"angle_ca1_deg", "boat_speed", "boat_speed_km_h_1", "tws_sgp_km_h_1",
                             "aws_sgp_km_h_1", "awa_sgp_deg", "trk_race_num", "trk_race_num_unk", "trk_leg_num",
                             "trk_leg_num_unk"});
}

bool is_b_and_g_header(std::span<const std::string> names) {
  const NameSet set(names);
  if (!set.all({"timestamp", "latitude", "longitude", "sog", "cog"})) return false;
  // Two spellings of the wind columns are accepted: the names with their source units, or the
  // common keys. The second matches headers already mapped by b_and_g_column_key, which turns the
  // first three names into "twd_mag", "tws_kn" and "aws_kn".
  return set.all({"true_wind_direction_m", "true_wind_speed_m_s", "apparent_wind_speed_m_s"}) ||
         (set.any({"twd", "twd_mag"}) && set.all({"tws_kn", "aws_kn"}));
}

bool is_vakaros_header(std::span<const std::string> names) {
  return NameSet(names).all({"timestamp", "latitude", "longitude", "sog_kts", "cog", "hdg_true", "heel", "trim"});
}

// Shares "sog_kts" and "trim" with the Vakaros test but asks for "cog_true" and a magnetic
// heading, where that one asks for "cog", "hdg_true" and "heel".
bool is_sailteck_header(std::span<const std::string> names) {
  const NameSet set(names);
  return set.all({"timestamp", "latitude", "longitude", "sog_kts", "cog_true", "trim"}) &&
         set.any({"hdg_mag", "heading_mag"});
}

// Appends one name per raw cell, in order, and does not clear out first; a caller that needs
// positions to match the cells must pass an empty vector.
void normalize_tf35_header_names(std::span<const std::string> raw_cells, std::vector<std::string>& out) {
  for (const std::string& cell : raw_cells) {
    std::string name = clean_csv_header(cell);
    std::string_view to = renamed(kTf35Renames, name);
    // The table comes before the prefix rule because most of its names begin with that prefix:
    // "es_in_ahrs_heel" has to become "heel", not "ahrs_heel".
    if (to != name) {
      out.emplace_back(to);
    } else if (name.starts_with(kTf35ChannelPrefix)) {
      // Channels outside the table just lose the prefix, so "es_in_foo" becomes "foo".
      out.push_back(name.substr(kTf35ChannelPrefix.size()));
    } else {
      out.push_back(std::move(name));
    }
  }
}

// Any dialect other than e1_new uses the racing table. Count and order of the names are kept. Only
// names change here: a speed column in km/h becomes "sog" with its values untouched.
std::vector<std::string> normalize_e1_header_names(std::span<const std::string> names, E1Dialect dialect) {
  std::span<const Rename> table = dialect == E1Dialect::e1_new ? std::span<const Rename>(kE1NewRenames)
                                                               : std::span<const Rename>(kE1RacingRenames);
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.emplace_back(renamed(table, name));
  return out;
}

// Matches the words anywhere inside a name and keeps header order, including repeated names.
std::vector<std::string> select_travel_change_columns(std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (name.find("travel") != std::string::npos || name.find("changes") != std::string::npos) out.push_back(name);
  }
  return out;
}

}  // namespace bw::core

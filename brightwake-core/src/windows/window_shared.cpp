// Helpers shared by the window builders.
#include "brightwake/core/windows/window_shared.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/track/presentation_labels.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Entries are matched whole against normalize_value_key output in parse_bearing_reference, so a
// new entry must be written in normalized form or it will not match. The set is built on the first
// call and lives until the program ends, so the returned reference stays valid.
const std::set<std::string, std::less<>>& true_bearing_keys() {
  static const std::set<std::string, std::less<>> keys = {
      "cog", "hdt", "swd", "twd", "hdgtrue", "hdg_true", "gps_cog_deg", "heading_true", "heading_true_deg",
      "hdt_heading_true", "twd_tm_deg", "twd_sgp_deg", "twd_mdss_deg", "twd_bow_tm_deg", "twd_mhu_tm_deg",
      "twd_bow_sgp_deg", "twd_mhu_sgp_deg", "true_wind_direction", "twd_truewinddirection",
      "start_port_bearing_deg", "start_stbd_bearing_deg", "start_snapshot_cog_deg", "start_line_bearing_deg"};
  return keys;
}

// A bare "hdg" or "winddir" counts as magnetic here, while "cog", "hdt" and "twd" count as true.
// No key stands in both sets; keep it so, because parse_bearing_reference tests the true set first
// and would hide a magnetic duplicate.
const std::set<std::string, std::less<>>& magnetic_bearing_keys() {
  static const std::set<std::string, std::less<>> keys = {"hdg",     "hdg_mag",     "twd_mag",
                                                          "winddir", "heading_mag", "magnetic_heading"};
  return keys;
}

// SailGP speed columns standing in for a metric the log does not have.
struct SailgpAlias {
  // Compared with the normalized metric key, so it must be written in that form.
  std::string_view metric;
  // Tried in order, the first column found winning; an empty slot is skipped.
  std::string_view aliases[2];
};
constexpr SailgpAlias kSailgpAliases[] = {
    {"sog", {"boat_speed_km_h_1", "gps_sog_km_h_1"}},
    {"vmg", {"vmg_km_h_1", {}}},
};

// Keys that are never a heading: course, speed and wind directions.
bool refused_heading_key(std::string_view key) {
  // Only these exact normalized names are refused. A longer key such as "twd_mag" passes this
  // test.
  const std::string k = normalize_value_key(key);
  return k == "cog" || k == "sog" || k == "swd" || k == "twd" || k == "gps_cog_deg";
}

}  // namespace

// Metadata recorded with the log is final once present: if it has no entry for either key the
// result is empty, and the fallback by file source and name is not asked. The entry is returned by
// value, so the result does not point into the log.
std::optional<BearingSourceValue> find_bearing_source_value(const ResidentLog& log, std::string_view key_a,
                                                            std::string_view key_b) {
  const LogMetadata& meta = log.metadata;
  if (meta.bearing_source_metadata) {
    // Every entry is tried for the first key before any for the second.
    for (const std::string& wanted : {normalize_value_key(key_a), normalize_value_key(key_b)}) {
      for (const BearingSourceValue& entry : meta.bearing_source_metadata->values) {
        if (normalize_value_key(entry.key) == wanted) return entry;
      }
    }
    return std::nullopt;
  }
  // The fallback keeps the same priority, asking for the second key only when the first yields
  // nothing.
  if (auto entry = fallback_bearing_source(meta.file_source, meta.original_file_name, key_a)) return entry;
  return fallback_bearing_source(meta.file_source, meta.original_file_name, key_b);
}

// The first key found in either set decides, so ("hdg", "cog") gives "magnetic" and ("sog", "cog")
// gives "true". The views point at string literals and never dangle.
std::string_view parse_bearing_reference(std::string_view key_a, std::string_view key_b) {
  for (std::string_view candidate : {key_a, key_b}) {
    const std::string key = normalize_value_key(candidate);
    if (true_bearing_keys().contains(key)) return "true";
    if (magnetic_bearing_keys().contains(key)) return "magnetic";
  }
  return "unknown";
}

// The input must already be sorted ascending; nothing here checks it. For {10, 20, 40, 80} at 50
// percent the rank is 3 * 0.5 = 1.5, so the result lies halfway between 20 and 40, at 30.
std::optional<double> interpolated_percentile(std::span<const double> ascending, double percent) {
  if (ascending.empty()) return std::nullopt;
  if (ascending.size() == 1) return ascending[0];
  const double p = std::clamp(percent, 0.0, 100.0);
  // Scaling by size minus one puts 0 percent on the first value and 100 percent on the last, which
  // keeps the upper index within the span.
  const double rank = static_cast<double>(ascending.size() - 1) * (p * 0.01);
  const auto lower = static_cast<std::size_t>(saturating_u64(std::floor(rank)));
  const auto upper = static_cast<std::size_t>(saturating_u64(std::ceil(rank)));
  if (lower == upper) return ascending[lower];
  return ascending[lower] + (ascending[upper] - ascending[lower]) * (rank - static_cast<double>(lower));
}

// One sign is enough: the CSV flag, an "influx" source type, "sailgp" anywhere in the file source
// in any letter case, or one filled session field.
bool is_sailgp_log(const LogMetadata& m) {
  if (m.is_sail_gp_csv || ascii_iequals(trim(m.source_type), "influx")) return true;
  if (to_lower(m.file_source).find("sailgp") != std::string::npos) return true;
  const std::string* texts[] = {&m.sail_gp_session_id,       &m.sail_gp_config_id,   &m.sail_gp_venue,
                                &m.sail_gp_session_type,     &m.sail_gp_performance_polar_id,
                                &m.sail_gp_polar_number,     &m.sail_gp_wing_type,   &m.sail_gp_board_type,
                                &m.sail_gp_rudder_type,      &m.sail_gp_frequency};
  for (const std::string* t : texts) {
    // A field holding only blanks counts as empty and does not mark the log.
    if (!trim(*t).empty()) return true;
  }
  return false;
}

// Looks from the most specific column to the least: the point-mode variant, the plain key, then
// the SailGP aliases. For "sog" in a windward mode on a SailGP log that is "sog_windward", "sog",
// "boat_speed_km_h_1", "gps_sog_km_h_1". The returned key names the column found, which may differ
// from the metric asked for.
std::optional<WindowMetricColumn> resolve_window_range_scope(const ResidentLog& log, std::string_view metric_key,
                                                             std::string_view point_mode) {
  const std::string key = normalize_value_key(metric_key);
  if (key.empty()) return std::nullopt;
  const std::string mode = ascii_lower(trim(point_mode));
  std::string_view suffix;
  // Substring tests let longer mode names match. A mode naming both windward and legwise takes
  // windward, as it is tested first.
  if (mode.find("windward") != std::string::npos || mode.find("wwlw") != std::string::npos) suffix = "windward";
  else if (mode.find("legwise") != std::string::npos) suffix = "legwise";
  if (!suffix.empty()) {
    std::string variant = key + "_" + std::string(suffix);
    if (const ResidentColumn* c = resolve_value_column(log, variant, std::nullopt)) {
      return WindowMetricColumn{std::move(variant), c};
    }
  }
  if (const ResidentColumn* c = resolve_value_column(log, key, std::nullopt)) return WindowMetricColumn{key, c};
  // Aliases apply to SailGP logs alone; for other logs a missing column ends the search here.
  if (!is_sailgp_log(log.metadata)) return std::nullopt;
  for (const SailgpAlias& entry : kSailgpAliases) {
    if (entry.metric != key) continue;
    for (std::string_view alias : entry.aliases) {
      if (alias.empty()) continue;
      if (const ResidentColumn* c = resolve_value_column(log, alias, std::nullopt)) {
        return WindowMetricColumn{std::string(alias), c};
      }
    }
  }
  return std::nullopt;
}

// The map goes from a team's full display name to its short label. All teams are abbreviated in
// one call, with the name serving as both the id and the text to shorten.
std::map<std::string, std::string> team_name_abbreviations(const ResidentSession& session, std::uint64_t min_chars,
                                                           std::uint64_t max_chars) {
  std::vector<PresentationLabelEntry> entries;
  entries.reserve(session.log_order.size());
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    std::string name = display_name_or_unnamed(log->metadata.team_name);
    entries.push_back({name, name});
  }
  std::map<std::string, std::string> labels;
  for (PresentationLabel& label : abbreviate_names(entries, min_chars, max_chars)) {
    // Two logs of one team yield the same id; emplace keeps the first label and ignores the later
    // one.
    labels.emplace(std::move(label.id), std::move(label.label));
  }
  return labels;
}

// A key given by the caller is the only candidate, with no falling back to the default list; a
// refused key returns null at once. Without a key, the default candidates are tried in their
// listed order.
const ResidentColumn* resolve_compass_heading_column(const ResidentLog& log, std::optional<std::string_view> key) {
  std::vector<std::string> candidates;
  if (key) {
    if (refused_heading_key(*key)) return nullptr;
    candidates.push_back(normalize_value_key(*key));
  } else {
    candidates.assign(kHeadingCandidateKeys.begin(), kHeadingCandidateKeys.end());
  }
  for (const std::string& candidate : candidates) {
    const ResidentColumn* c = resolve_value_column(log, candidate, std::nullopt);
    // The key of the column found is tested as well as the one asked for, so a lookup that lands
    // on a course or wind column is passed over.
    if (c == nullptr || refused_heading_key(c->key)) continue;
    // A derived heading is a last resort: a recorded one of the same key is preferred.
    if (c->kind != ColumnKind::derived) return c;
    if (const ResidentColumn* value = find_column(log, ColumnKind::value, candidate)) return value;
    if (const ResidentColumn* subset = find_column(log, ColumnKind::subset, candidate)) return subset;
  }
  return nullptr;
}

}  // namespace bw::core

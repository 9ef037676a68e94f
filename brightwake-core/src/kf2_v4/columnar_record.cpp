// Column-key rules shared by the saved-log decoders and the canonical encoder.
#include "brightwake/core/kf2_v4/columnar_record.h"

#include <algorithm>
#include <array>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/json/record.h"

namespace bw::core {

// Ties the JSON names of three column record types to their members, and holds the rules for
// column keys. Each field table is a function-local static, built on the first call and returned
// by reference after that. On the key side, several course names fold into one, a fixed list names
// the candidate keys, and appending keeps a key list free of duplicates by comparing normalized
// forms.
const json::RecordSpec& Kf2CoreColumnBytes::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2CoreColumnBytes", {
      field("ts", &Kf2CoreColumnBytes::ts),
      field("lat", &Kf2CoreColumnBytes::lat),
      field("lon", &Kf2CoreColumnBytes::lon),
  });
  return record_spec;
}

const json::RecordSpec& Kf2ValueColumnBytes::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2ValueColumnBytes", {
      field("key", &Kf2ValueColumnBytes::key),
      field("type", &Kf2ValueColumnBytes::type),
      field("bytes", &Kf2ValueColumnBytes::bytes),
      field("length", &Kf2ValueColumnBytes::length),
  });
  return record_spec;
}

const json::RecordSpec& Kf2ChangeSeriesBytes::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Kf2ChangeSeriesBytes", {
      field("key", &Kf2ChangeSeriesBytes::key),
      field("idxBytes", &Kf2ChangeSeriesBytes::idxBytes),
      field("tsBytes", &Kf2ChangeSeriesBytes::tsBytes),
      field("valBytes", &Kf2ChangeSeriesBytes::valBytes),
      field("length", &Kf2ChangeSeriesBytes::length),
  });
  return record_spec;
}

std::string normalize_kf2_column_key(std::string_view text) {
  std::string n = normalize_value_key(text);
  // The aliases are compared after normalize_value_key, so a spelling that it turns into one of
  // them becomes "cog" as well.
  if (n == "course_over_ground_m" || n == "heading_mdss_deg" || n == "gps_cog_deg") return "cog";
  return n;
}

bool is_candidate_key(std::string_view key) {
  // The stated size has to match the list: a spare slot would hold an empty view and make the
  // empty key a candidate.
  static constexpr std::array<std::string_view, 17> kCandidates = {
      "swd",        "leg",        "rank",        "race",        "leader",      "in_tack",
      "in_gybe",    "leg_kind",   "maneuver",    "starboard",   "wind_cross",  "sailgp_leg",
      "in_maneuver", "tack_change", "sailgp_race", "sailgp_leg_kind", "head_to_wind_change"};
  // Compares exactly, so the key has to be normalized beforehand.
  return std::find(kCandidates.begin(), kCandidates.end(), key) != kCandidates.end();
}

void append_column_key(std::vector<std::string>& keys, std::string_view text) {
  std::string key = normalize_kf2_column_key(text);
  // An empty key or a repeat is dropped silently, and the first occurrence fixes the order. Two
  // texts that both normalize to "cog" leave one entry.
  if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) return;
  keys.push_back(std::move(key));
}

}  // namespace bw::core

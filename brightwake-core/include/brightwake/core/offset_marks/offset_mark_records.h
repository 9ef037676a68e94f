// Offset-mark records: an examined windward-mark area (episode) with its two marks and the boats'
// passages through it. Times are Unix ms, distances metres, angles degrees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// `Mark`: status "Detected", "Guessed" or "Manual".
struct Mark {
  double x = 0;
  double y = 0;
  std::string status;
  double uncertainty_m = 0;

  static const json::RecordSpec& json_record();
};

// `Crossing`: a boat's track crossing a ray of the episode.
struct Crossing {
  double ts = 0;
  std::uint64_t index = 0;
  bool guessed = false;
  double distance_m = 0;

  static const json::RecordSpec& json_record();
};

// `Passage`: one boat's passage; no crossing is null.
struct Passage {
  std::string log_id;
  std::uint64_t pivot_index = 0;
  std::optional<Crossing> start;
  std::optional<Crossing> end;
  std::string reason;

  static const json::RecordSpec& json_record();
};

// `Episode`.
struct Episode {
  std::string id;
  std::string race_key;
  double center_ts = 0;
  double start_ts = 0;
  double end_ts = 0;
  double wind_deg = 0;
  Mark ww_mark;
  Mark offset_mark;
  std::string presence;
  bool applied = false;
  std::uint64_t boat_count = 0;
  std::uint64_t candidate_count = 0;
  std::vector<std::string> evidence;
  std::vector<Passage> passages;

  static const json::RecordSpec& json_record();
};

json::Value mark_to_value(const Mark& mark);
json::Value crossing_to_value(const Crossing& crossing);
json::Value passage_to_value(const Passage& passage);
json::Value episode_to_value(const Episode& episode);
Result<Mark> mark_from_core_value(json::Value value);
Result<Crossing> crossing_from_core_value(json::Value value);
Result<Passage> passage_from_core_value(json::Value value);
Result<Episode> episode_from_core_value(json::Value value);

}  // namespace bw::core

// Race lines: the line observations selected for the five line slots of a race, frozen with their values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include "brightwake/foundation/boxed.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `LineValueSnapshot`: the values of a selected line observation. Times in Unix milliseconds,
// positions in degrees.
struct LineValueSnapshot {
  std::string kind;
  std::optional<std::string> side;
  double ts_ms = 0;
  std::optional<double> lat;
  std::optional<double> lon;
  std::string note;
  std::string source_mode;

  static const json::RecordSpec& json_record();
  bool operator==(const LineValueSnapshot& other) const = default;
};

// `LineSelectionEntry`: one filled slot.
struct LineSelectionEntry {
  std::optional<std::string> observation_id;
  LineValueSnapshot value;

  static const json::RecordSpec& json_record();
  bool operator==(const LineSelectionEntry& other) const = default;
};

// `RaceLines` (a contract: "BrightwakeRaceLines", version 1); an empty slot is absent.
struct RaceLines {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  double race_start_time = 0;
  // Held on the heap: a request can carry a long list of race lines, most of their slots empty.
  Boxed<LineSelectionEntry> start_port;
  Boxed<LineSelectionEntry> start_starboard;
  Boxed<LineSelectionEntry> start_time;
  Boxed<LineSelectionEntry> finish_port;
  Boxed<LineSelectionEntry> finish_starboard;
  bool start_complete = false;
  bool finish_complete = false;
  double saved_at_ms = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceLines& other) const = default;
};

json::Value line_value_snapshot_to_value(const LineValueSnapshot& snapshot);
json::Value line_selection_entry_to_value(const LineSelectionEntry& entry);
json::Value race_lines_to_value(const RaceLines& lines);
// Appends the compact text form, members in declaration order: a selection's fingerprint is taken
// over these exact bytes.
void serialize_line_selection_entry(const LineSelectionEntry& entry, std::string& out);

}  // namespace bw::core

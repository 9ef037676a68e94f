// Start events of a TF35 log: every row carries the start line and the time to the gun; rows that
// give the same start time form one event whose line comes from the row closest to the gun.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/device_log_records.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// How far a start estimate may lie from a whole minute and still be taken as that minute.
inline constexpr double kTf35StartToleranceMs = 2000.0;

struct Tf35StartOffsets {
  double port = 0.0;
  double stbd = 0.0;

  static const json::RecordSpec& json_record();
};

// One start, in the shape of a RaceSense start set with "sourceMode" "tf35".
struct Tf35StartEvent {
  std::string sourceMode = "tf35";
  std::int64_t startTime = 0;
  StartMarkFix port;
  StartMarkFix stbd;
  StartLineMidpoint midpoint;
  Tf35StartOffsets offsetsMs;

  static const json::RecordSpec& json_record();
};

// An event while rows are collected, with the offset |row time - start| of the row that gave its line.
struct Tf35StartCandidate {
  Tf35StartEvent event;
  double offsetMs = 0.0;
};

// The held events in key order, their collection offsets dropped.
std::vector<Tf35StartEvent> strip_start_event_offsets(std::map<std::string, Tf35StartCandidate> held);

// The TF35 class entries plus "vkxStartEvents" and the first start's line as flat keys; the class
// entries alone when a start-line column is missing.
json::Value build_tf35_start_events_patch(std::span<const std::string_view> lines, std::size_t header_line_index,
                                          std::span<const std::string> header_cells);

// One cell read afresh in every timestamp format, in id order; the first that accepts it wins.
std::optional<std::int64_t> parse_timestamp_cell_any_format(std::string_view cell);

}  // namespace bw::core

// Start-events files of the SailLogger app (RC end, PIN end and START_TIME rows) turned into line
// observations beside those already held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// The largest events file read, in bytes (5 MiB).
inline constexpr std::size_t kMaxEventsCsvBytes = 5'242'880;

struct EventsCsvSummary {
  bool recognized = false;
  std::uint64_t imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t skipped = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const EventsCsvSummary&) const = default;
};

struct EventsCsvImport {
  std::vector<LineObservation> observations;  // accepted, in file order
  EventsCsvSummary summary;
};

// `held`: the observations already held, hidden ones included. A failure is one message.
Result<EventsCsvImport> import_events_csv(std::string_view text, const std::vector<LineObservation>& held);
bool has_events_csv_header(std::string_view text);
// Records of untrimmed fields; blank records dropped.
Result<std::vector<std::vector<std::string>>> parse_events_csv_records(std::string_view text);
// kind|side|round(tsMs)|round(lat x 1e6)|round(lon x 1e6), saturating, absent or NaN as 0.
std::string line_observation_dedupe_key(const LineObservation& observation);

}  // namespace bw::core

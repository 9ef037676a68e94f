// The older Events state (line ends and start times as events, several boats each) turned into line
// observations with their provenance and the selection its active events stood for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::json {
template <class Tag>
struct Codec;
class TextReader;
class TextWriter;
}  // namespace bw::json

namespace bw::core {

// The events of one list of the older state, each turned into its observations as it is read, so
// that neither the list nor its events are ever held as JSON values; the migration's clock comes
// later (each observation is stamped with its event's time until then).
struct LegacyEventList {
  std::vector<LineObservation> observations;
  // Per observation: the first its event gave, of an event that has an id of its own (the one an
  // active entry can name).
  std::vector<bool> first_of_named_event;
  std::uint64_t source_count = 0;
  std::uint64_t skipped_count = 0;
};

// The older Events state as the migration needs it: its lists of events ("events", or the state
// itself when it is a list; "startEvents") and its active entries by type, the last of a repeated
// key counting, as in a parsed object.
struct LegacyEventsState {
  std::optional<LegacyEventList> events;
  std::optional<LegacyEventList> start_events;
  std::optional<json::Value> active_event_id_by_type;
  std::optional<json::Value> active_start_event_by_type;
};

struct LegacyEventsMigration {
  LineSelection selection;
  std::vector<LineObservation> observations;
  std::string checksum;  // 32 lower-case hexadecimal digits
  std::uint64_t source_count = 0;
  std::uint64_t converted_count = 0;
  std::uint64_t skipped_count = 0;
};

// What the Lines result reports of a migration.
struct LinesMigrationSummary {
  std::string checksum;
  std::uint64_t source_count = 0;
  std::uint64_t converted_count = 0;
  std::uint64_t skipped_count = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const LinesMigrationSummary&) const = default;
};

// Never fails: unusable events are counted as skipped. Deterministic for the same state and time.
// The state's observations are moved into the migration.
LegacyEventsMigration migrate_events_snapshot_to_lines(LegacyEventsState legacy_state,
                                                       const std::optional<json::Value>& legacy_active, double now_ms);

}  // namespace bw::core

namespace bw::json {

// Read from text one event at a time: the state's other members are checked as a parse would
// check them and dropped, so the text is accepted and refused exactly as a parsed value would be,
// with the same messages. Read from a value, the same events are taken from the tree. A state read
// into its observations is not written back: it writes as null.
template <>
struct Codec<core::LegacyEventsState> {
  using Stored = core::LegacyEventsState;
  static bool read_text(Stored& out, TextReader& reader);
  static bool read_value(Stored& out, Value&& value, std::string& error);
  static void write_text(const Stored& state, TextWriter& writer);
  static Value to_value(const Stored& state);
};

}  // namespace bw::json

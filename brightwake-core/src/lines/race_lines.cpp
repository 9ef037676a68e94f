// Field tables of race lines, their slot entries and the frozen line values. A time written as null
// (not finite) reads back as NaN; the lines check then refuses the race lines, not the reader.
#include "brightwake/core/lines/race_lines.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Maps race lines, their slot entries and the frozen values to JSON by one table per type, which
// the conversion functions at the end rely on. The types nest: race lines hold entries, and an
// entry holds a value snapshot, so a change to the innermost table shows in all three. Reading
// here checks only the shape, and the rules on content are applied separately by the lines check.
const json::RecordSpec& LineValueSnapshot::json_record() {
  using L = LineValueSnapshot;
  // The table is built on the first call and reused. Renaming a quoted key would stop stored
  // snapshots from reading back.
  static const json::RecordSpec record_spec("LineValueSnapshot", {
                                                              field("kind", &L::kind),
                                                              field("side", &L::side).defaulted(),
                                                              field("tsMs", &L::ts_ms).null_as_nan(),
                                                              field("lat", &L::lat).defaulted(),
                                                              field("lon", &L::lon).defaulted(),
                                                              field("note", &L::note).defaulted(),
                                                              field("sourceMode", &L::source_mode).defaulted(),
                                                          });
  return record_spec;
}

const json::RecordSpec& LineSelectionEntry::json_record() {
  // The observation id may be absent, because an entry can stand on its frozen value alone. The
  // value has no such allowance.
  static const json::RecordSpec record_spec(
      "LineSelectionEntry", {
                                field("observationId", &LineSelectionEntry::observation_id).defaulted(),
                                field("value", &LineSelectionEntry::value),
                            });
  return record_spec;
}

const json::RecordSpec& RaceLines::json_record() {
  using R = RaceLines;
  // The five slots are marked as defaulted, so an unset line end is a normal state. The two
  // completeness flags are not, and validate_race_lines compares them with the slots.
  static const json::RecordSpec record_spec("RaceLines", {
                                                      field("contractName", &R::contract_name),
                                                      field("contractVersion", &R::contract_version),
                                                      field("raceStartTime", &R::race_start_time).null_as_nan(),
                                                      field("startPort", &R::start_port).defaulted(),
                                                      field("startStarboard", &R::start_starboard).defaulted(),
                                                      field("startTime", &R::start_time).defaulted(),
                                                      field("finishPort", &R::finish_port).defaulted(),
                                                      field("finishStarboard", &R::finish_starboard).defaulted(),
                                                      field("startComplete", &R::start_complete),
                                                      field("finishComplete", &R::finish_complete),
                                                      field("savedAtMs", &R::saved_at_ms).null_as_nan(),
                                                  });
  return record_spec;
}

json::Value line_value_snapshot_to_value(const LineValueSnapshot& snapshot) {
  return json::contract_to_value(snapshot);
}
// The projection hashes this form to name selection rows without an observation id, so a change to
// the entry's fields also changes those row ids.
json::Value line_selection_entry_to_value(const LineSelectionEntry& entry) { return json::contract_to_value(entry); }
json::Value race_lines_to_value(const RaceLines& lines) { return json::contract_to_value(lines); }

// Puts the compact text in the caller's string, for callers that need no json::Value.
void serialize_line_selection_entry(const LineSelectionEntry& entry, std::string& out) {
  json::write_contract_compact(entry, out);
}

}  // namespace bw::core

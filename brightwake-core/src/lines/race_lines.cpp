// Field tables of race lines, their slot entries and the frozen line values.
#include "brightwake/core/lines/race_lines.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

const json::RecordSpec& LineValueSnapshot::json_record() {
  using L = LineValueSnapshot;
  static const json::RecordSpec record_spec("LineValueSnapshot", {
                                                              field("kind", &L::kind),
                                                              field("side", &L::side).defaulted(),
                                                              field("tsMs", &L::ts_ms),
                                                              field("lat", &L::lat).defaulted(),
                                                              field("lon", &L::lon).defaulted(),
                                                              field("note", &L::note).defaulted(),
                                                              field("sourceMode", &L::source_mode).defaulted(),
                                                          });
  return record_spec;
}

const json::RecordSpec& LineSelectionEntry::json_record() {
  static const json::RecordSpec record_spec(
      "LineSelectionEntry", {
                                field("observationId", &LineSelectionEntry::observation_id).defaulted(),
                                field("value", &LineSelectionEntry::value),
                            });
  return record_spec;
}

const json::RecordSpec& RaceLines::json_record() {
  using R = RaceLines;
  static const json::RecordSpec record_spec("RaceLines", {
                                                      field("contractName", &R::contract_name),
                                                      field("contractVersion", &R::contract_version),
                                                      field("raceStartTime", &R::race_start_time),
                                                      field("startPort", &R::start_port).defaulted(),
                                                      field("startStarboard", &R::start_starboard).defaulted(),
                                                      field("startTime", &R::start_time).defaulted(),
                                                      field("finishPort", &R::finish_port).defaulted(),
                                                      field("finishStarboard", &R::finish_starboard).defaulted(),
                                                      field("startComplete", &R::start_complete),
                                                      field("finishComplete", &R::finish_complete),
                                                      field("savedAtMs", &R::saved_at_ms),
                                                  });
  return record_spec;
}

}  // namespace bw::core

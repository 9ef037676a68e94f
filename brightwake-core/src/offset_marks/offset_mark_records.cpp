// Field tables of the offset-mark records. A float that is not finite is written as null, which the
// readers refuse: the overlay then skips that episode.
#include "brightwake/core/offset_marks/offset_mark_records.h"

namespace bw::core {

using json::field;

const json::RecordSpec& Mark::json_record() {
  static const json::RecordSpec record_spec("Mark", {
                                                        field("x", &Mark::x),
                                                        field("y", &Mark::y),
                                                        field("status", &Mark::status),
                                                        field("uncertaintyM", &Mark::uncertainty_m),
                                                    });
  return record_spec;
}

const json::RecordSpec& Crossing::json_record() {
  static const json::RecordSpec record_spec("Crossing", {
                                                            field("ts", &Crossing::ts),
                                                            field("index", &Crossing::index),
                                                            field("guessed", &Crossing::guessed),
                                                            field("distanceM", &Crossing::distance_m),
                                                        });
  return record_spec;
}

const json::RecordSpec& Passage::json_record() {
  static const json::RecordSpec record_spec("Passage", {
                                                           field("logId", &Passage::log_id),
                                                           field("pivotIndex", &Passage::pivot_index),
                                                           field("start", &Passage::start),
                                                           field("end", &Passage::end),
                                                           field("reason", &Passage::reason),
                                                       });
  return record_spec;
}

const json::RecordSpec& Episode::json_record() {
  using R = Episode;
  static const json::RecordSpec record_spec("Episode", {
                                                           field("id", &R::id),
                                                           field("raceKey", &R::race_key),
                                                           field("centerTs", &R::center_ts),
                                                           field("startTs", &R::start_ts),
                                                           field("endTs", &R::end_ts),
                                                           field("windDeg", &R::wind_deg),
                                                           field("wwMark", &R::ww_mark),
                                                           field("offsetMark", &R::offset_mark),
                                                           field("presence", &R::presence),
                                                           field("applied", &R::applied),
                                                           field("boatCount", &R::boat_count),
                                                           field("candidateCount", &R::candidate_count),
                                                           field("evidence", &R::evidence),
                                                           field("passages", &R::passages),
                                                       });
  return record_spec;
}

json::Value mark_to_value(const Mark& mark) { return json::contract_to_value(mark); }
json::Value crossing_to_value(const Crossing& crossing) { return json::contract_to_value(crossing); }
json::Value passage_to_value(const Passage& passage) { return json::contract_to_value(passage); }
json::Value episode_to_value(const Episode& episode) { return json::contract_to_value(episode); }
Result<Mark> mark_from_core_value(json::Value value) { return json::read_contract_from_value<Mark>(std::move(value)); }
Result<Crossing> crossing_from_core_value(json::Value value) {
  return json::read_contract_from_value<Crossing>(std::move(value));
}
Result<Passage> passage_from_core_value(json::Value value) {
  return json::read_contract_from_value<Passage>(std::move(value));
}
Result<Episode> episode_from_core_value(json::Value value) {
  return json::read_contract_from_value<Episode>(std::move(value));
}

}  // namespace bw::core

// Field tables of the offset-mark records. Their floats are written null when not finite and read
// null back as NaN, so an episode the core wrote always reads back.
#include "brightwake/core/offset_marks/offset_mark_records.h"

namespace bw::core {

using json::field;

// Maps the four offset-mark records to JSON and back. Each `json_record` returns a table that
// pairs a JSON key with a member, and the conversion functions at the end hand a record or a value
// to the shared JSON code, which works from the record's type. An episode nests its two marks and
// its passages, and a passage nests its crossings, so a change to an inner record also concerns
// the outer ones.
const json::RecordSpec& Mark::json_record() {
  // Built on the first call and kept for the life of the program; C++ guarantees a single
  // initialisation even with concurrent callers. The keys are separate from the member names:
  // renaming a member leaves the JSON as it is, while changing a key makes it differ from episodes
  // already written.
  static const json::RecordSpec record_spec("Mark", {
                                                        field("x", &Mark::x).null_as_nan(),
                                                        field("y", &Mark::y).null_as_nan(),
                                                        field("status", &Mark::status),
                                                        field("uncertaintyM", &Mark::uncertainty_m).null_as_nan(),
                                                    });
  return record_spec;
}

// `distanceM` must be read together with `guessed`: for a found crossing it is the distance along
// the ray from the mark, for a guess the distance by which the sample missed the ray.
const json::RecordSpec& Crossing::json_record() {
  static const json::RecordSpec record_spec("Crossing", {
                                                            field("ts", &Crossing::ts).null_as_nan(),
                                                            field("index", &Crossing::index),
                                                            field("guessed", &Crossing::guessed),
                                                            field("distanceM", &Crossing::distance_m).null_as_nan(),
                                                        });
  return record_spec;
}

// `member_passage` fills `start` and `end` together, or neither and gives a `reason`. The table
// lists the three separately and does not itself tie them together.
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

// An infinity does not survive a round trip: an episode without a finite sample time has a
// `startTs` of plus infinity, which is written as null and read back as NaN. Code that handles
// episodes read back must therefore test for finite times, not for infinity.
const json::RecordSpec& Episode::json_record() {
  using R = Episode;
  static const json::RecordSpec record_spec("Episode", {
                                                           field("id", &R::id),
                                                           field("raceKey", &R::race_key),
                                                           field("centerTs", &R::center_ts).null_as_nan(),
                                                           field("startTs", &R::start_ts).null_as_nan(),
                                                           field("endTs", &R::end_ts).null_as_nan(),
                                                           field("windDeg", &R::wind_deg).null_as_nan(),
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
// The readers take the value by value and move it on, so a caller that still needs it passes a
// copy. The outcome comes back as a `Result`, to be checked before the record is used.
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

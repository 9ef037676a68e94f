// Field tables of the RaceSense plan and the writers of its proposal documents.
#include "brightwake/core/race_cut/racesense_records.h"

#include <cmath>

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Binds each JSON key to a member through a pointer, so the keys can differ from the member names
// (cutId for cut_id). A member that has no row in this table is unknown to the record spec.
const json::RecordSpec& ExperimentalRaceBoat::json_record() {
  using B = ExperimentalRaceBoat;
  // Function-local static: the table is built on the first call, under the language's thread-safe
  // initialisation, and every later call returns the same object. Callers may therefore keep the
  // returned reference.
  static const json::RecordSpec record_spec("ExperimentalRaceBoat", {
                                                                        field("cutId", &B::cut_id),
                                                                        field("logHandle", &B::log_handle),
                                                                        field("logId", &B::log_id),
                                                                        field("label", &B::label),
                                                                        field("status", &B::status),
                                                                        field("startCrossingTs", &B::start_crossing_ts),
                                                                        field("finishTs", &B::finish_ts),
                                                                        field("cutStartTs", &B::cut_start_ts),
                                                                        field("cutEndTs", &B::cut_end_ts),
                                                                        field("laps", &B::laps),
                                                                        field("visits", &B::visits),
                                                                        field("alternatives", &B::alternatives),
                                                                        field("reviewReasons", &B::review_reasons),
                                                                        field("evidence", &B::evidence),
                                                                        field("finishGap", &B::finish_gap),
                                                                        field("route", &B::route),
                                                                    });
  return record_spec;
}

// The boats row takes its elements from the vector of ExperimentalRaceBoat, whose own keys come
// from the table above. A key renamed there also changes the documents written for a race.
const json::RecordSpec& ExperimentalRace::json_record() {
  using R = ExperimentalRace;
  static const json::RecordSpec record_spec("ExperimentalRace", {
                                                                    field("id", &R::id),
                                                                    field("gunTs", &R::gun_ts),
                                                                    field("eventName", &R::event_name),
                                                                    field("dayUtc", &R::day_utc),
                                                                    field("startLine", &R::start_line),
                                                                    field("finishLine", &R::finish_line),
                                                                    field("directionEvidence", &R::direction_evidence),
                                                                    field("roundingRegions", &R::rounding_regions),
                                                                    field("boats", &R::boats),
                                                                });
  return record_spec;
}

// The contract name and version are ordinary fields here: the table carries whatever the plan
// object holds and checks neither of them.
const json::RecordSpec& ExperimentalRaceCutPlan::json_record() {
  using P = ExperimentalRaceCutPlan;
  static const json::RecordSpec record_spec("ExperimentalRaceCutPlan", {
                                                                           field("contractName", &P::contract_name),
                                                                           field("contractVersion", &P::contract_version),
                                                                           field("planId", &P::plan_id),
                                                                           field("options", &P::options),
                                                                           field("sources", &P::sources),
                                                                           field("races", &P::races),
                                                                           field("limitations", &P::limitations),
                                                                       });
  return record_spec;
}

namespace {

// JSON has no spelling for NaN or infinity, so a time that is absent and one that is not finite
// both come out as null. The presence test must stay first, because the finiteness test
// dereferences the optional.
json::Value time_or_null(std::optional<double> t) {
  return t && std::isfinite(*t) ? json::Value(*t) : json::Value(nullptr);
}

// A missing line becomes an explicit null, so the key is present in every race and a reader needs
// no separate test for a missing key.
json::Value line_or_null(const std::optional<RaceCutLine>& line) {
  return line ? race_cut_line_to_value(*line) : json::Value(nullptr);
}

}  // namespace

// Writes a reduced view of each boat, not its full record: the log handle, label, status, cut end,
// review reasons, evidence, finish gap and route are left out. A field added to the record table
// does not appear here until it is inserted by hand.
json::Value proposal_boats_to_value(const std::vector<ExperimentalRaceBoat>& boats) {
  json::Array out;
  out.reserve(boats.size());
  for (const ExperimentalRaceBoat& b : boats) {
    json::Object o;
    o.insert("cutId", json::Value(b.cut_id));
    o.insert("startCrossingTs", time_or_null(b.start_crossing_ts));
    o.insert("finishTs", time_or_null(b.finish_ts));
    // The key is cutStart here, while the record table writes the same member as cutStartTs. The
    // two shapes are separate, so neither key can stand in for the other.
    o.insert("cutStart", time_or_null(b.cut_start_ts));
    // No lap count is null, which keeps it apart from a count that is present.
    o.insert("laps", b.laps ? json::Value(*b.laps) : json::Value(nullptr));
    // The array is inserted even when the boat has no visits, so readers find an empty list and
    // not a null.
    json::Array visits;
    for (const RaceCutMarkVisit& v : b.visits) visits.push_back(race_cut_mark_visit_to_value(v));
    o.insert("visits", json::Value(std::move(visits)));
    // The boats are const here, so the alternatives are copied into a new array and the caller's
    // record keeps its own.
    o.insert("alternatives", json::Value(json::Array(b.alternatives)));
    // The object is finished at this point and moved into the array; nothing may be inserted into
    // it afterwards.
    out.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(out));
}

// Keeps the order of the input, one object per race. Event name, day, direction evidence and
// rounding regions stay out of the proposal, and the boats go through proposal_boats_to_value, so
// they get the reduced form as well.
json::Value race_proposals_to_value(const std::vector<ExperimentalRace>& races) {
  json::Array out;
  out.reserve(races.size());
  for (const ExperimentalRace& r : races) {
    json::Object o;
    o.insert("id", json::Value(r.id));
    o.insert("gunTs", time_or_null(r.gun_ts));
    o.insert("startLine", line_or_null(r.start_line));
    o.insert("finishLine", line_or_null(r.finish_line));
    o.insert("boats", proposal_boats_to_value(r.boats));
    out.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(out));
}

}  // namespace bw::core

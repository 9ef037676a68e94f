// Field tables of the lean log snapshot and its revision counters.
#include "brightwake/core/snapshot/lean_log_snapshot.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Describes a lean log snapshot and its two revision counters, and offers functions that build
// either record from a parsed JSON value. Control runs from a from_value function through the
// shared JSON reader, which is given the matching from_value_object function as a template
// argument. The snapshot table in turn names the revisions reader for its nested field, so both
// levels meet in lean_log_revisions_from_value.
const json::RecordSpec& LeanLogRevisions::json_record() {
  static const json::RecordSpec record_spec("LeanLogRevisions",
                                     {
                                         field("derivedRevision", &LeanLogRevisions::derived_revision),
                                         field("projectionRevision", &LeanLogRevisions::projection_revision),
                                     });
  return record_spec;
}

// The nested revisions field is tied to lean_log_revisions_from_value, so a change to that
// function also affects how a whole snapshot is read from a value. The length field is marked as a
// size with usize().
const json::RecordSpec& LeanLogSnapshot::json_record() {
  using L = LeanLogSnapshot;
  static const json::RecordSpec record_spec("LeanLogSnapshot", {
                                                            field("contractName", &L::contract_name),
                                                            field("contractVersion", &L::contract_version),
                                                            field("logId", &L::log_id),
                                                            field("length", &L::length).usize(),
                                                            field("metadata", &L::metadata),
                                                            field("revisions", &L::revisions)
                                                                .read_value_by<&lean_log_revisions_from_value>(),
                                                            field("createdAtMs", &L::created_at_ms),
                                                            field("valueKeys", &L::value_keys),
                                                            field("metricSources", &L::metric_sources),
                                                            field("multiscale", &L::multiscale),
                                                            field("derivedGroups", &L::derived_groups),
                                                            field("auxiliaryState", &L::auxiliary_state),
                                                            field("buffers", &L::buffers),
                                                        });
  return record_spec;
}

// Takes the value by value and moves it on, which lets large parsed content pass through without a
// copy when the caller moves it in. The object reader is a template argument, so it is fixed at
// compile time.
Result<LeanLogSnapshot> lean_log_snapshot_from_value(json::Value value) {
  return json::record_from_value<LeanLogSnapshot, &lean_log_snapshot_from_value_object>(std::move(value));
}
// Second stage of the read, which fills the record from its table. It is a named function because
// its address is passed above.
Result<LeanLogSnapshot> lean_log_snapshot_from_value_object(json::Value object) {
  return json::record_from_value_object<LeanLogSnapshot>(std::move(object));
}

// Also serves as the reader of the snapshot's revisions field, so its signature must stay usable
// as that template argument.
Result<LeanLogRevisions> lean_log_revisions_from_value(json::Value value) {
  return json::record_from_value<LeanLogRevisions, &lean_log_revisions_from_value_object>(std::move(value));
}
Result<LeanLogRevisions> lean_log_revisions_from_value_object(json::Value object) {
  return json::record_from_value_object<LeanLogRevisions>(std::move(object));
}

}  // namespace bw::core

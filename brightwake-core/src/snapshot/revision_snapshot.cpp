// Field tables of the session's revision counters and common origin.
#include "brightwake/core/snapshot/revision_snapshot.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Describes the session's revision counters and its common origin, two independent records with a
// table each. The nine counters are separate fields and none is defaulted, so adding one changes
// the form that stored snapshots must have. The tables carry names and members but do not compare
// or advance any counter.
const json::RecordSpec& RevisionSnapshot::json_record() {
  static const json::RecordSpec record_spec("RevisionSnapshot",
                                     {
                                         field("modelRevision", &RevisionSnapshot::model_revision),
                                         field("metadataRevision", &RevisionSnapshot::metadata_revision),
                                         field("valueRevision", &RevisionSnapshot::value_revision),
                                         field("derivedRevision", &RevisionSnapshot::derived_revision),
                                         field("subsetRevision", &RevisionSnapshot::subset_revision),
                                         field("multiscaleRevision", &RevisionSnapshot::multiscale_revision),
                                         field("maneuverRevision", &RevisionSnapshot::maneuver_revision),
                                         field("selectionRevision", &RevisionSnapshot::selection_revision),
                                         field("projectionRevision", &RevisionSnapshot::projection_revision),
                                     });
  return record_spec;
}

// Unlike the race-cut points, lat and lon have no null_as_nan() here, so the rule that a null
// coordinate reads back as NaN is not requested for the origin.
const json::RecordSpec& CommonOrigin::json_record() {
  static const json::RecordSpec record_spec("CommonOrigin", {
                                                         field("lat", &CommonOrigin::lat),
                                                         field("lon", &CommonOrigin::lon),
                                                     });
  return record_spec;
}

}  // namespace bw::core

// Field tables of derived groups, annotations and auxiliary state.
#include "brightwake/core/snapshot/auxiliary_state.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Describes the JSON form of three small records through tables of member pointers, each built on
// first use and then shared by reference. AuxiliaryState sits on top, with one field for maneuver
// data and one for annotations, while the other two tables are plain pairs.
const json::RecordSpec& DerivedGroup::json_record() {
  static const json::RecordSpec record_spec("DerivedGroup", {
                                                         field("group", &DerivedGroup::group),
                                                         field("keys", &DerivedGroup::keys),
                                                     });
  return record_spec;
}

// Key and value are stored as two named fields, not as a JSON property named after the key, so the
// annotation key is data and never becomes part of the schema.
const json::RecordSpec& PortableAnnotation::json_record() {
  static const json::RecordSpec record_spec("PortableAnnotation", {
                                                               field("key", &PortableAnnotation::key),
                                                               field("value", &PortableAnnotation::value),
                                                           });
  return record_spec;
}

// Neither field is defaulted, in contrast to the optional settings of the window requests.
const json::RecordSpec& AuxiliaryState::json_record() {
  static const json::RecordSpec record_spec("AuxiliaryState", {
                                                           field("maneuverData", &AuxiliaryState::maneuver_data),
                                                           field("annotations", &AuxiliaryState::annotations),
                                                       });
  return record_spec;
}

}  // namespace bw::core

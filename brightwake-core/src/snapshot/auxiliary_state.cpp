// Field tables of derived groups, annotations and auxiliary state.
#include "brightwake/core/snapshot/auxiliary_state.h"

namespace bw::core {

using json::field;

const json::RecordSpec& DerivedGroup::json_record() {
  static const json::RecordSpec spec("DerivedGroup", {
                                                         field("group", &DerivedGroup::group),
                                                         field("keys", &DerivedGroup::keys),
                                                     });
  return spec;
}

const json::RecordSpec& PortableAnnotation::json_record() {
  static const json::RecordSpec spec("PortableAnnotation", {
                                                               field("key", &PortableAnnotation::key),
                                                               field("value", &PortableAnnotation::value),
                                                           });
  return spec;
}

const json::RecordSpec& AuxiliaryState::json_record() {
  static const json::RecordSpec spec("AuxiliaryState", {
                                                           field("maneuverData", &AuxiliaryState::maneuver_data),
                                                           field("annotations", &AuxiliaryState::annotations),
                                                       });
  return spec;
}

}  // namespace bw::core

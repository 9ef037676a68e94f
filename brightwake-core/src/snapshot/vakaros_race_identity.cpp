// Field table of the Vakaros race identity.
#include "brightwake/core/snapshot/vakaros_race_identity.h"

namespace bw::core {

// Ties the five JSON names of a Vakaros race identity to their members in a table built once and
// shared by reference. None of the five is defaulted, whereas the vakarosRaceIdentity field of the
// log metadata, as a whole, is.
const json::RecordSpec& VakarosRaceIdentity::json_record() {
  using json::field;
  using V = VakarosRaceIdentity;
  static const json::RecordSpec record_spec("VakarosRaceIdentity", {
                                                                field("eventId", &V::event_id),
                                                                field("eventDate", &V::event_date),
                                                                field("division", &V::division),
                                                                field("raceNumber", &V::race_number),
                                                                field("startNumber", &V::start_number),
                                                            });
  return record_spec;
}

}  // namespace bw::core

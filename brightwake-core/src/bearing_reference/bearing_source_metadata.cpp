// Field tables of bearing source metadata and its per-column values.
#include "brightwake/core/bearing_reference/bearing_source_metadata.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Maps the two bearing metadata structs to their JSON field names, through one table per struct
// that is built on first use and shared afterwards. The declination key is the one optional field:
// it is left out when absent.
const json::RecordSpec& BearingSourceValue::json_record() {
  static const json::RecordSpec record_spec(
      "BearingSourceValue",
      {
          field("key", &BearingSourceValue::key),
          field("reference", &BearingSourceValue::reference),
          field("declinationKey", &BearingSourceValue::declination_key).defaulted().omit_when_absent(),
      });
  return record_spec;
}

// The contract name and version are plain fields here; their values are checked in
// check_bearing_source_metadata.
const json::RecordSpec& BearingSourceMetadata::json_record() {
  static const json::RecordSpec record_spec("BearingSourceMetadata",
                                     {
                                         field("contractName", &BearingSourceMetadata::contract_name),
                                         field("contractVersion", &BearingSourceMetadata::contract_version),
                                         field("values", &BearingSourceMetadata::values),
                                     });
  return record_spec;
}

}  // namespace bw::core

// Field table of the provenance record.
#include "brightwake/core/kf2_v4/provenance.h"

#include "brightwake/json/record.h"

namespace bw::core {

// Maps provenance to and from JSON through one field table, which pairs each JSON key with a
// struct member.
const json::RecordSpec& Kf2V4Provenance::json_record() {
  using json::field;
  // The table is built on the first call and shared afterwards, so the returned reference stays
  // valid.
  static const json::RecordSpec record_spec("Kf2V4Provenance", {
      field("schema", &Kf2V4Provenance::schema),
      field("sourceFormat", &Kf2V4Provenance::sourceFormat),
      field("sourceContentBlake3", &Kf2V4Provenance::sourceContentBlake3),
      field("parentKf2Version", &Kf2V4Provenance::parentKf2Version),
      field("parentKf2Blake3", &Kf2V4Provenance::parentKf2Blake3),
      field("importerCoreContract", &Kf2V4Provenance::importerCoreContract),
      field("normalizationContract", &Kf2V4Provenance::normalizationContract),
      field("transformations", &Kf2V4Provenance::transformations),
  });
  return record_spec;
}

json::Value kf2_v4_provenance_to_value(const Kf2V4Provenance& provenance) {
  return json::contract_to_value(provenance);
}

// Unlike writing, reading returns a Result, so callers must check for failure before using the
// provenance.
Result<Kf2V4Provenance> kf2_v4_provenance_from_value(const json::Value& value) {
  return json::read_contract_from_value<Kf2V4Provenance>(value);
}

}  // namespace bw::core

// Field table of the core state snapshot and the document read of a snapshot load.
#include "brightwake/core/snapshot/core_state_snapshot.h"

namespace bw::core {

using json::field;

// Holds the top-level table of a core state snapshot and the function that loads one from JSON
// text. The load is driven by the same table, so a field added here becomes part of reading
// without further code.
const json::RecordSpec& CoreStateSnapshot::json_record() {
  using S = CoreStateSnapshot;
  static const json::RecordSpec record_spec("CoreStateSnapshot", {
                                                              field("contractName", &S::contract_name),
                                                              field("contractVersion", &S::contract_version),
                                                              field("commonOrigin", &S::common_origin),
                                                              field("revisions", &S::revisions),
                                                              field("logs", &S::logs),
                                                              field("valueRegistry", &S::value_registry),
                                                          });
  return record_spec;
}

// Failure comes back in the Result. The text is borrowed as a view, so its owner must keep it
// alive until the call returns.
Result<CoreStateSnapshot> deserialize_core_state_snapshot(std::string_view text) {
  return json::read_contract_from_text<CoreStateSnapshot>(text);
}

}  // namespace bw::core

// Field tables of multiscale values, levels and their buffer references.
#include "brightwake/core/snapshot/multiscale.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Describes multiscale data as three nested records: a value has levels, and a level has
// references to its buffers. Each type supplies its own table, built on first use. Unlike the
// references of a metric source, the three references here are not defaulted, so timestamps and
// row indexes are as much a part of the form as the values.
const json::RecordSpec& MultiscaleBufferReferences::json_record() {
  static const json::RecordSpec record_spec("MultiscaleBufferReferences",
                                     {
                                         field("timestamps", &MultiscaleBufferReferences::timestamps),
                                         field("values", &MultiscaleBufferReferences::values),
                                         field("rowIndexes", &MultiscaleBufferReferences::row_indexes),
                                     });
  return record_spec;
}

// Stride and length are marked as sizes, whereas createdAtMs is an ordinary field. The level's
// buffers entry leads to the reference table above.
const json::RecordSpec& MultiscaleLevel::json_record() {
  static const json::RecordSpec record_spec("MultiscaleLevel", {
                                                            field("levelId", &MultiscaleLevel::level_id),
                                                            field("stride", &MultiscaleLevel::stride).usize(),
                                                            field("length", &MultiscaleLevel::length).usize(),
                                                            field("source", &MultiscaleLevel::source),
                                                            field("createdAtMs", &MultiscaleLevel::created_at_ms),
                                                            field("buffers", &MultiscaleLevel::buffers),
                                                        });
  return record_spec;
}

// The value carries its own updatedAtMs next to the createdAtMs of its levels; nothing in these
// tables keeps the times in step, so code that changes levels has to see to it.
const json::RecordSpec& MultiscaleValue::json_record() {
  static const json::RecordSpec record_spec("MultiscaleValue", {
                                                            field("key", &MultiscaleValue::key),
                                                            field("updatedAtMs", &MultiscaleValue::updated_at_ms),
                                                            field("levels", &MultiscaleValue::levels),
                                                        });
  return record_spec;
}

}  // namespace bw::core

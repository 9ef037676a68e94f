// Field tables of metric source descriptors and their buffer references.
#include "brightwake/core/snapshot/metric_source.h"

#include "brightwake/core/columns/resident_column.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Describes a metric source and the references to the buffers that hold its data. The descriptor's
// buffers field nests the reference record, of which values is the one entry not marked defaulted;
// indexes and timestamps are.
const json::RecordSpec& MetricBufferReferences::json_record() {
  static const json::RecordSpec record_spec(
      "MetricBufferReferences", {
                                    field("values", &MetricBufferReferences::values),
                                    field("indexes", &MetricBufferReferences::indexes).defaulted(),
                                    field("timestamps", &MetricBufferReferences::timestamps).defaulted(),
                                });
  return record_spec;
}

// Row count and sample count are separate fields, both marked as sizes, so code must not assume
// that one stands in for the other.
const json::RecordSpec& MetricSourceDescriptor::json_record() {
  // The lists for sourceKind and storageMode come from the column code, so the names are not
  // repeated here. Both functions are called while the table is being built, which happens once;
  // they must therefore already give their full lists at the first call of json_record().
  static const json::RecordSpec record_spec("MetricSourceDescriptor",
                                     {
                                         field("contractName", &MetricSourceDescriptor::contract_name),
                                         field("contractVersion", &MetricSourceDescriptor::contract_version),
                                         field("key", &MetricSourceDescriptor::key),
                                         field("sourceKind", &MetricSourceDescriptor::source_kind).one_of(column_kind_names()),
                                         field("storageMode", &MetricSourceDescriptor::storage_mode).one_of(column_storage_mode_names()),
                                         field("rowCount", &MetricSourceDescriptor::row_count).usize(),
                                         field("sampleCount", &MetricSourceDescriptor::sample_count).usize(),
                                         field("buffers", &MetricSourceDescriptor::buffers),
                                         field("metadata", &MetricSourceDescriptor::metadata),
                                     });
  return record_spec;
}

}  // namespace bw::core

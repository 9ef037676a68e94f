// Field tables of the encode report and its source and block entries.
#include "brightwake/core/kf2_v4/writer.h"

#include "brightwake/json/record.h"

namespace bw::core {

// Ties the JSON names of the encode report, its source entries and its block entries to their
// members, and converts them to JSON values. Each table is a function-local static, built on the
// first call, so the returned reference stays valid afterwards. The conversion functions at the
// end all hand their argument to the same contract conversion and add nothing of their own.
const json::RecordSpec& Kf2V4SourceSummary::json_record() {
  using json::field;
  using S = Kf2V4SourceSummary;
  // The record name differs from the C++ type: this table describes Kf2V4SourceSummary, not the
  // Kf2V4SourceDescriptor that the file opener fills in.
  static const json::RecordSpec record_spec("Kf2V4SourceDescriptor", {
      field("sourceId", &S::sourceId),
      field("key", &S::key),
      field("storageMode", &S::storageMode),
      field("rowCount", &S::rowCount),
      field("storedCount", &S::storedCount),
      field("valuesBlockId", &S::valuesBlockId),
      field("indexesBlockId", &S::indexesBlockId),
      field("adaptiveConversion", &S::adaptiveConversion),
  });
  return record_spec;
}

const json::RecordSpec& Kf2V4BlockSummary::json_record() {
  using json::field;
  using B = Kf2V4BlockSummary;
  // Here too the record is named apart from its type, Kf2V4BlockSummary. The strings are the JSON
  // names, so renaming a member leaves the output alone while changing a string alters it.
  static const json::RecordSpec record_spec("Kf2V4BlockEntry", {
      field("blockId", &B::blockId),
      field("key", &B::key),
      field("role", &B::role),
      field("scalarType", &B::scalarType),
      field("storageMode", &B::storageMode),
      field("logicalCount", &B::logicalCount),
      field("offset", &B::offset),
      field("rawBytes", &B::rawBytes),
      field("storedBytes", &B::storedBytes),
      field("codec", &B::codec),
      field("codecVersion", &B::codecVersion),
      field("alignment", &B::alignment),
      field("flags", &B::flags),
      field("checksumCrc32c", &B::checksumCrc32c),
      field("reason", &B::reason),
  });
  return record_spec;
}

const json::RecordSpec& Kf2V4EncodeReport::json_record() {
  using json::field;
  using R = Kf2V4EncodeReport;
  // The type is Kf2V4EncodeReport, but the record carries the result name, as does the conversion
  // function below.
  static const json::RecordSpec record_spec("Kf2V4EncodeResult", {
      field("schema", &R::schema),
      field("formatVersion", &R::formatVersion),
      field("policy", &R::policy),
      field("rowCount", &R::rowCount),
      field("valueCount", &R::valueCount),
      field("changeBasedCount", &R::changeBasedCount),
      field("changeBasedKeys", &R::changeBasedKeys),
      field("storageModeByKey", &R::storageModeByKey),
      field("sourceCount", &R::sourceCount),
      field("blockCount", &R::blockCount),
      field("rawLogicalBytes", &R::rawLogicalBytes),
      field("storedBlockBytes", &R::storedBlockBytes),
      field("fileBytes", &R::fileBytes),
      field("paddingBytes", &R::paddingBytes),
      field("logicalContentBlake3", &R::logicalContentBlake3),
      field("sources", &R::sources),
      field("blocks", &R::blocks),
  });
  return record_spec;
}

// Takes its fields from the report's table, so a field added there needs no change here.
json::Value kf2_v4_encode_result_to_value(const Kf2V4EncodeReport& report) {
  return json::contract_to_value(report);
}

// These wrappers give each type a named conversion, so callers need not use the generic one
// directly.
json::Value kf2_v4_write_policy_to_value(const Kf2V4WritePolicy& policy) { return json::contract_to_value(policy); }
json::Value kf2_v4_block_entry_to_value(const Kf2V4BlockSummary& block) { return json::contract_to_value(block); }
json::Value kf2_v4_source_descriptor_to_value(const Kf2V4SourceSummary& source) {
  return json::contract_to_value(source);
}

}  // namespace bw::core

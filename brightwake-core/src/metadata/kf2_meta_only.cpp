// Field tables of the saved-log metadata record and its converters to and from JSON values.
#include "brightwake/core/metadata/kf2_meta_only.h"

#include <algorithm>
#include <string>

#include "brightwake/json/record.h"

namespace bw::core {

// The table is a function-local static: it is built on the first call, with initialization that
// C++ guarantees to be thread-safe, and the returned reference stays valid afterwards.
const json::RecordSpec& UnknownMetadataEntry::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("UnknownMetadataEntry", {
      field("id", &UnknownMetadataEntry::id),
      field("type", &UnknownMetadataEntry::type),
      field("value", &UnknownMetadataEntry::value),
  });
  return record_spec;
}

// Pairs each JSON key with the member that holds it. The string literal is the key, so renaming a
// member alone leaves the JSON form unchanged, while editing the literal changes it.
const json::RecordSpec& Kf2MetaOnly::json_record() {
  using json::field;
  // The number of entries matters beyond this table: deserialize_kf2_meta_only_seq takes that many
  // values from a sequence, so adding or removing a field changes the length of the array form.
  // Keys such as teamName, boatNumber, isSailGpCsv, logKind and headerTitle are also looked up by
  // literal text in the boat number and display identity code, so their spelling has to stay in
  // step.
  static const json::RecordSpec record_spec("Kf2MetaOnly", {
      field("logKind", &Kf2MetaOnly::logKind),
      field("bwlVersion", &Kf2MetaOnly::bwlVersion),
      field("rowsCount", &Kf2MetaOnly::rowsCount),
      field("headerSize", &Kf2MetaOnly::headerSize),
      field("valueCount", &Kf2MetaOnly::valueCount),
      field("candidateCount", &Kf2MetaOnly::candidateCount),
      field("candidateKeys", &Kf2MetaOnly::candidateKeys),
      field("schemaColumns", &Kf2MetaOnly::schemaColumns),
      field("timestampColumn", &Kf2MetaOnly::timestampColumn),
      field("timestampIdx", &Kf2MetaOnly::timestampIdx),
      field("changeBasedCount", &Kf2MetaOnly::changeBasedCount),
      field("payloadMode", &Kf2MetaOnly::payloadMode),
      field("payloadStoredLength", &Kf2MetaOnly::payloadStoredLength),
      field("payloadRawLength", &Kf2MetaOnly::payloadRawLength),
      field("teamName", &Kf2MetaOnly::teamName),
      field("fileSource", &Kf2MetaOnly::fileSource),
      field("csvProviderId", &Kf2MetaOnly::csvProviderId),
      field("eventName", &Kf2MetaOnly::eventName),
      field("season", &Kf2MetaOnly::season),
      field("headerTitle", &Kf2MetaOnly::headerTitle),
      field("headerComments", &Kf2MetaOnly::headerComments),
      field("venueName", &Kf2MetaOnly::venueName),
      field("raceNumber", &Kf2MetaOnly::raceNumber),
      field("sailingClass", &Kf2MetaOnly::sailingClass),
      field("gpsDeviceOffsetFromBowM", &Kf2MetaOnly::gpsDeviceOffsetFromBowM),
      field("timeZone", &Kf2MetaOnly::timeZone),
      field("raceType", &Kf2MetaOnly::raceType),
      field("raceStartTime", &Kf2MetaOnly::raceStartTime),
      field("portStartLat", &Kf2MetaOnly::portStartLat),
      field("portStartLon", &Kf2MetaOnly::portStartLon),
      field("stbdStartLat", &Kf2MetaOnly::stbdStartLat),
      field("stbdStartLon", &Kf2MetaOnly::stbdStartLon),
      field("raceLines", &Kf2MetaOnly::raceLines),
      field("vakarosRaceIdentity", &Kf2MetaOnly::vakarosRaceIdentity),
      field("importedStartEvents", &Kf2MetaOnly::importedStartEvents),
      field("bearingSourceMetadata", &Kf2MetaOnly::bearingSourceMetadata),
      field("vkxStartEvents", &Kf2MetaOnly::vkxStartEvents),
      field("headerTwd", &Kf2MetaOnly::headerTwd),
      field("boatNo", &Kf2MetaOnly::boatNo),
      field("boatNumber", &Kf2MetaOnly::boatNumber),
      field("firstTs", &Kf2MetaOnly::firstTs),
      field("lastTs", &Kf2MetaOnly::lastTs),
      field("firstLat", &Kf2MetaOnly::firstLat),
      field("firstLon", &Kf2MetaOnly::firstLon),
      field("metadataSchemaVersion", &Kf2MetaOnly::metadataSchemaVersion),
      field("thumbnailSchemaVersion", &Kf2MetaOnly::thumbnailSchemaVersion),
      field("thumbnailAlgorithm", &Kf2MetaOnly::thumbnailAlgorithm),
      field("thumbnailMaxPoints", &Kf2MetaOnly::thumbnailMaxPoints),
      field("thumbnailPointCount", &Kf2MetaOnly::thumbnailPointCount),
      field("thumbnailLatLon", &Kf2MetaOnly::thumbnailLatLon),
      field("thumbnailPoints", &Kf2MetaOnly::thumbnailPoints),
      field("thumbnailMinLat", &Kf2MetaOnly::thumbnailMinLat),
      field("thumbnailMaxLat", &Kf2MetaOnly::thumbnailMaxLat),
      field("thumbnailMinLon", &Kf2MetaOnly::thumbnailMinLon),
      field("thumbnailMaxLon", &Kf2MetaOnly::thumbnailMaxLon),
      field("originalFileName", &Kf2MetaOnly::originalFileName),
      field("sailGpSessionId", &Kf2MetaOnly::sailGpSessionId),
      field("sailGpConfigId", &Kf2MetaOnly::sailGpConfigId),
      field("sailGpVenue", &Kf2MetaOnly::sailGpVenue),
      field("sailGpSessionType", &Kf2MetaOnly::sailGpSessionType),
      field("sailGpPerformancePolarId", &Kf2MetaOnly::sailGpPerformancePolarId),
      field("sailGpPolarNumber", &Kf2MetaOnly::sailGpPolarNumber),
      field("sailGpWingType", &Kf2MetaOnly::sailGpWingType),
      field("sailGpBoardType", &Kf2MetaOnly::sailGpBoardType),
      field("sailGpRudderType", &Kf2MetaOnly::sailGpRudderType),
      field("sailGpWingConfigNumber", &Kf2MetaOnly::sailGpWingConfigNumber),
      field("sailGpBoardSelectionNumber", &Kf2MetaOnly::sailGpBoardSelectionNumber),
      field("sailGpRudderSelectionNumber", &Kf2MetaOnly::sailGpRudderSelectionNumber),
      field("sailGpTwsKmhMedian", &Kf2MetaOnly::sailGpTwsKmhMedian),
      field("sailGpTwsKmhP125", &Kf2MetaOnly::sailGpTwsKmhP125),
      field("sailGpTwsKmhP875", &Kf2MetaOnly::sailGpTwsKmhP875),
      field("sailGpTwsKmhBuckets", &Kf2MetaOnly::sailGpTwsKmhBuckets),
      field("sailGpTwsKmhBucketSummary", &Kf2MetaOnly::sailGpTwsKmhBucketSummary),
      field("sailGpFrequency", &Kf2MetaOnly::sailGpFrequency),
      field("vtkImportSchemaVersion", &Kf2MetaOnly::vtkImportSchemaVersion),
      field("vtkTimeOriginSeconds", &Kf2MetaOnly::vtkTimeOriginSeconds),
      field("vtkCoordinateOriginLatE7", &Kf2MetaOnly::vtkCoordinateOriginLatE7),
      field("vtkCoordinateOriginLonE7", &Kf2MetaOnly::vtkCoordinateOriginLonE7),
      field("vtkIntegerCodebooks", &Kf2MetaOnly::vtkIntegerCodebooks),
      field("vtkFieldCatalog", &Kf2MetaOnly::vtkFieldCatalog),
      field("isVtkRtkMarkProjection", &Kf2MetaOnly::isVtkRtkMarkProjection),
      field("unknownMetadataEntries", &Kf2MetaOnly::unknownMetadataEntries),
      field("isSailGpCsv", &Kf2MetaOnly::isSailGpCsv),
  });
  return record_spec;
}

// Conversion can fail, so callers must check the Result before using the value.
Result<json::Value> kf2_meta_only_to_value(const Kf2MetaOnly& meta) { return json::contract_to_value(meta); }

// The summary has exactly the form of the full record, so a change to the field table shows up in
// both.
Result<json::Value> saved_log_summary_to_value(const Kf2MetaOnly& meta) { return kf2_meta_only_to_value(meta); }

// Takes the value by value and moves it into the reader; pass it with std::move to avoid copying a
// large tree.
Result<Kf2MetaOnly> kf2_meta_only_from_value(json::Value value) {
  return json::read_contract_from_value<Kf2MetaOnly>(std::move(value));
}

// Wraps the members in a JSON value so that objects go through the same reader, and meet the same
// errors, as any other input.
Result<Kf2MetaOnly> kf2_meta_only_from_object(json::Object members) {
  return kf2_meta_only_from_value(json::Value(std::move(members)));
}

// Reads one record from the front of a longer sequence and advances the caller's span past it.
// With the 83 fields listed above, 85 values leave 2 in the span. The caller's elements are moved
// from, so those taken must not be read again, whether or not the conversion succeeds.
Result<Kf2MetaOnly> deserialize_kf2_meta_only_seq(std::span<json::Value>& values) {
  const std::size_t fields = Kf2MetaOnly::json_record().fields().size();
  // Taking the smaller count keeps the loop and the subspan within bounds when fewer values remain
  // than the record has fields.
  const std::size_t taken = std::min(values.size(), fields);
  json::Array front;
  front.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) front.push_back(std::move(values[i]));
  // The span moves on before the record is read, so it has advanced even when this function
  // returns an error.
  values = values.subspan(taken);
  // Exactly the record's elements: a short front fails with its length, as the array form does.
  return kf2_meta_only_from_value(json::Value(std::move(front)));
}

// Requires the array to hold one record and nothing more, by reading the record through the
// sequence reader and then looking at what is left in the span.
Result<Kf2MetaOnly> kf2_meta_only_from_array(json::Array elements) {
  // Kept for the error message, because the span shrinks as values are taken.
  const std::size_t length = elements.size();
  // The span only views the storage of elements, which is a by-value parameter and so outlives
  // every use of the span here.
  std::span<json::Value> rest(elements.data(), elements.size());
  auto record = deserialize_kf2_meta_only_seq(rest);
  // An error from the record itself comes first; surplus elements are reported only when the
  // record was read well. An array that is too short leaves the span empty, so its error is the
  // reader's own.
  if (!record.ok() || rest.empty()) return record;
  // Reports the whole length, not the surplus: 85 elements give "invalid length 85".
  return fail("invalid length " + std::to_string(length) + ", expected fewer elements in array");
}

}  // namespace bw::core

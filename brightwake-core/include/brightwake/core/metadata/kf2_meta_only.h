// The saved-log metadata record (83 fields) with its JSON writer and its readers from objects and arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A legacy metadata entry whose id no reader maps to a field, kept so it can be written back.
struct UnknownMetadataEntry {
  std::uint16_t id = 0;
  std::uint8_t type = 0;
  json::Value value;

  bool operator==(const UnknownMetadataEntry&) const = default;
  static const json::RecordSpec& json_record();
};

struct Kf2MetaOnly {
  std::optional<std::string> logKind;
  std::uint32_t bwlVersion = 0;
  std::uint32_t rowsCount = 0;
  std::uint32_t headerSize = 0;
  std::uint32_t valueCount = 0;
  std::optional<std::uint32_t> candidateCount;
  std::vector<std::string> candidateKeys;
  std::vector<std::string> schemaColumns;
  std::string timestampColumn;
  std::uint32_t timestampIdx = 0;
  std::optional<std::uint32_t> changeBasedCount;
  std::string payloadMode;
  std::uint32_t payloadStoredLength = 0;
  std::uint32_t payloadRawLength = 0;
  std::optional<std::string> teamName;
  std::optional<std::string> fileSource;
  std::optional<std::string> csvProviderId;
  std::optional<std::string> eventName;
  std::optional<std::string> season;
  std::optional<std::string> headerTitle;
  std::optional<std::string> headerComments;
  std::optional<std::string> venueName;
  std::optional<std::int64_t> raceNumber;
  std::optional<std::string> sailingClass;
  std::optional<double> gpsDeviceOffsetFromBowM;
  std::string timeZone;
  std::optional<std::string> raceType;
  std::optional<std::int64_t> raceStartTime;
  std::optional<double> portStartLat;
  std::optional<double> portStartLon;
  std::optional<double> stbdStartLat;
  std::optional<double> stbdStartLon;
  std::optional<json::Value> raceLines;
  std::optional<json::Value> vakarosRaceIdentity;
  std::optional<json::Value> importedStartEvents;
  std::optional<json::Value> bearingSourceMetadata;
  std::optional<json::Value> vkxStartEvents;
  std::optional<double> headerTwd;
  std::optional<std::string> boatNo;
  std::optional<std::int64_t> boatNumber;
  std::optional<std::int64_t> firstTs;
  std::optional<std::int64_t> lastTs;
  std::optional<double> firstLat;
  std::optional<double> firstLon;
  std::optional<std::int64_t> metadataSchemaVersion;
  std::optional<std::int64_t> thumbnailSchemaVersion;
  std::optional<std::string> thumbnailAlgorithm;
  std::optional<std::int64_t> thumbnailMaxPoints;
  std::optional<std::int64_t> thumbnailPointCount;
  std::optional<std::string> thumbnailLatLon;
  std::optional<std::string> thumbnailPoints;
  std::optional<double> thumbnailMinLat;
  std::optional<double> thumbnailMaxLat;
  std::optional<double> thumbnailMinLon;
  std::optional<double> thumbnailMaxLon;
  std::optional<std::string> originalFileName;
  std::optional<std::string> sailGpSessionId;
  std::optional<std::string> sailGpConfigId;
  std::optional<std::string> sailGpVenue;
  std::optional<std::string> sailGpSessionType;
  std::optional<std::string> sailGpPerformancePolarId;
  std::optional<std::string> sailGpPolarNumber;
  std::optional<std::string> sailGpWingType;
  std::optional<std::string> sailGpBoardType;
  std::optional<std::string> sailGpRudderType;
  std::optional<std::int64_t> sailGpWingConfigNumber;
  std::optional<std::int64_t> sailGpBoardSelectionNumber;
  std::optional<std::int64_t> sailGpRudderSelectionNumber;
  std::optional<double> sailGpTwsKmhMedian;
  std::optional<double> sailGpTwsKmhP125;
  std::optional<double> sailGpTwsKmhP875;
  std::vector<std::string> sailGpTwsKmhBuckets;
  std::optional<std::string> sailGpTwsKmhBucketSummary;
  std::optional<std::string> sailGpFrequency;
  std::optional<std::int64_t> vtkImportSchemaVersion;
  std::optional<std::int64_t> vtkTimeOriginSeconds;
  std::optional<std::int64_t> vtkCoordinateOriginLatE7;
  std::optional<std::int64_t> vtkCoordinateOriginLonE7;
  std::optional<json::Value> vtkIntegerCodebooks;
  std::optional<json::Value> vtkFieldCatalog;
  bool isVtkRtkMarkProjection = false;
  std::vector<UnknownMetadataEntry> unknownMetadataEntries;
  bool isSailGpCsv = false;

  bool operator==(const Kf2MetaOnly&) const = default;
  static const json::RecordSpec& json_record();
};

// Object of all 83 keys; absent optionals (and non-finite reals) as null.
Result<json::Value> kf2_meta_only_to_value(const Kf2MetaOnly& meta);
// The same object, under the name the container's readers use.
Result<json::Value> saved_log_summary_to_value(const Kf2MetaOnly& meta);
// An object is read by key, an array by position; any other value is refused.
Result<Kf2MetaOnly> kf2_meta_only_from_value(json::Value value);
Result<Kf2MetaOnly> kf2_meta_only_from_object(json::Object members);
Result<Kf2MetaOnly> kf2_meta_only_from_array(json::Array elements);
// Reads the 83 fields from the front of `values`, taking each value it reads; the values after the
// 83rd are left where they are.
Result<Kf2MetaOnly> deserialize_kf2_meta_only_seq(std::span<json::Value>& values);

}  // namespace bw::core

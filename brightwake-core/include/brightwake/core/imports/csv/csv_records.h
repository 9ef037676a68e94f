// The fixed diagnostics and metadata records the CSV dialects write beside the finaliser's counters,
// each described once as a field table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/json/record.h"

namespace bw::core {

// Plain records that a CSV dialect fills while it reads and that become JSON through the field
// table json_record() returns. Fixed facts, such as format names and flags, are default member
// values and counters start at 0, so a default-built record is already complete and a reader sets
// just what it found out. The table is static, one per type, and a member is described there
// separately from its declaration, so the two have to change together. Larger records hold smaller
// ones by value or in vectors, which is why the small types come first.
struct RaceBoxDiagnostics {
  std::uint64_t skippedPreambleRows = 0;
  bool imuFusionApplied = false;
  // Explains the false flag above; code that sets imuFusionApplied has to replace this text too,
  // or the record contradicts itself.
  std::string imuFusionStatus = "deferred_no_canonical_motion_owner";
  static const json::RecordSpec& json_record();
};

struct SailGpDiagnostics {
  // Empty means no source key was recorded, which stays distinct from a key that is an empty
  // string.
  std::optional<std::string> sailGpSogSourceKey;
  std::string sailGpSogUnit = "knots";
  static const json::RecordSpec& json_record();
};

struct DeclarativeCsvDiagnostics {
  bool declarativeCsvProvider = true;
  std::string timezoneAssumption = "UTC when source carries no offset";
  static const json::RecordSpec& json_record();
};

// Canonical rewrites: the source header line, the rows written and the delimiter chosen.
struct DelimitedRewriteDiagnostics {
  std::uint64_t sourceHeaderLineIndex = 0;
  std::uint32_t canonicalizedRows = 0;
  std::string sourceDelimiter;
  static const json::RecordSpec& json_record();
};

// Repeats the fields of DelimitedRewriteDiagnostics instead of inheriting them, so a change to the
// shared ones has to be made in both.
struct HistoricalTf35Diagnostics {
  std::uint64_t sourceHeaderLineIndex = 0;
  std::uint32_t canonicalizedRows = 0;
  std::string sourceDelimiter;
  bool historicalAndroidTf35 = true;
  static const json::RecordSpec& json_record();
};

// Where relative times were anchored (the metadata of the relative-time dialects).
struct RelativeTimeAnchor {
  // Signed because resolve_relative_time_anchor accepts years from 1900, and times before 1970 are
  // negative.
  std::int64_t relativeTimeAnchorMs = 0;
  std::string relativeTimeAnchorSource;
  static const json::RecordSpec& json_record();
};

struct E1SimDiagnostics {
  std::uint64_t sourceHeaderLineIndex = 0;
  std::int64_t sourceModifiedAtMs = 0;
  std::int64_t relativeTimeAnchorMs = 0;
  std::string relativeTimeAnchorSource = "source_file_modified";
  std::uint32_t canonicalizedRows = 0;
  std::uint32_t nonpositiveRelativeTimeRows = 0;
  static const json::RecordSpec& json_record();
};

struct Ac40SimDiagnostics {
  std::uint64_t sourceHeaderLineIndex = 0;
  std::int64_t sourceModifiedAtMs = 0;
  std::int64_t relativeTimeAnchorMs = 0;
  // Names an hour derived from the modification time, so relativeTimeAnchorMs can differ from
  // sourceModifiedAtMs.
  std::string relativeTimeAnchorSource = "source_file_modified_utc_hour";
  std::uint32_t canonicalizedRows = 0;
  std::uint32_t invalidRelativeTimeRows = 0;
  std::uint32_t decimatedRows = 0;
  std::int64_t minimumSampleGapMsExclusive = 0;
  std::string simulatorCoordinateOrigin = "split_43.525756_16.359271";
  static const json::RecordSpec& json_record();
};

struct DeckmanDiagnostics {
  std::uint64_t sourceHeaderLineIndex = 0;
  std::uint32_t canonicalizedRows = 0;
  std::uint32_t positionDecodeFailures = 0;
  std::uint32_t heelSignFlips = 0;
  static const json::RecordSpec& json_record();
};

struct CyclopsDiagnostics {
  std::uint64_t sourceHeaderLineIndex = 0;
  std::string sourceDelimiter;
  std::uint32_t canonicalizedRows = 0;
  std::uint32_t androidMillisecondRows = 0;
  std::uint32_t localeDecimalRows = 0;
  std::uint32_t unrepairedExtraFieldRows = 0;
  static const json::RecordSpec& json_record();
};

struct SailRacerDiagnostics {
  std::uint64_t sourceHeaderLineIndex = 0;
  std::uint32_t canonicalizedRows = 0;
  std::uint32_t skippedCommentRows = 0;
  bool trackeePreamble = false;
  static const json::RecordSpec& json_record();
};

struct AutoWindSystemDiagnostics {
  std::uint32_t canonicalizedRows = 0;
  std::uint32_t malformedRows = 0;
  bool fixedPositionRecords = true;
  static const json::RecordSpec& json_record();
};

struct E1Diagnostics {
  std::uint64_t sourceHeaderLineIndex = 0;
  std::uint32_t canonicalizedRows = 0;
  // Counts values rather than rows: a row with two converted speeds adds 2, so this can exceed
  // canonicalizedRows.
  std::uint32_t speedValuesConvertedKphToKnots = 0;
  std::uint32_t enumValuesConverted = 0;
  std::uint32_t trailingDotValuesSanitized = 0;
  static const json::RecordSpec& json_record();
};

// Velocitek continuity: one time gap over a second, and one position jump.
struct ContinuityGapEvent {
  std::int64_t fromTs = 0;
  std::int64_t toTs = 0;
  // The distance between the two times: from 1000 to 3500 gives 2500.
  std::int64_t gapMs = 0;
  static const json::RecordSpec& json_record();
};

struct ContinuityJumpEvent {
  std::int64_t fromTs = 0;
  std::int64_t toTs = 0;
  std::int64_t deltaMs = 0;
  double distanceMeters = 0;
  // Distance over time in knots: 600 m in 2000 ms is 300 m/s, about 583 knots.
  double impliedSpeedKnots = 0;
  static const json::RecordSpec& json_record();
};

// Filled in two steps: the row counters by the reader, the gap and jump entries by
// check_velocitek_continuity, which needs time-sorted rows and leaves the other entries alone.
struct VelocitekDiagnostics {
  std::string sourceFormat = "velocitek_csv";
  std::uint32_t sourceDataRows = 0;
  std::uint64_t parsedRows = 0;
  std::uint32_t skippedInvalidCoreRows = 0;
  std::uint32_t skippedOutOfBoundsRows = 0;
  std::uint64_t headerLineIndex = 0;
  std::uint64_t valueColumns = 0;
  std::uint32_t uptimeRegressions = 0;
  std::uint32_t bootResets = 0;
  std::uint32_t sourceTimestampRegressions = 0;
  std::uint32_t chronologicallyReorderedRows = 0;
  std::uint32_t isoTimestampMismatchRows = 0;
  std::uint32_t malformedRows = 0;
  std::uint32_t gapsOverOneSecond = 0;
  std::int64_t largestGapMs = 0;
  std::vector<ContinuityGapEvent> gapEvents;
  // Iterates in text order, so a key "10" comes before "2".
  std::map<std::string, std::uint32_t> fixStateCounts;
  std::uint64_t fixStateRuns = 0;
  std::uint32_t unknownFixStateRows = 0;
  std::uint32_t largePositionDiscontinuities = 0;
  double largestPositionDiscontinuityMeters = 0;
  std::vector<ContinuityJumpEvent> largePositionDiscontinuityEvents;
  double maxImpliedSpeedKnots = 0;
  // Text only, so it has to be kept in step with the check itself. As written, 600 m in 10000 ms
  // counts, but exactly 500 m or 10001 ms does not.
  std::string positionDiscontinuityRule = "distance_m>500 && delta_ms<=10000";
  static const json::RecordSpec& json_record();
};

struct VelocitekCsvMeta {
  std::string timestampMode = "vtk_unix_seconds_plus_uptime";
  std::map<std::string, std::string> fixStateEnum = {
      {"1", "AUTONOMOUS"}, {"2", "DIFFERENTIAL"}, {"3", "RTK_FLOAT"}, {"4", "RTK"}};
  static const json::RecordSpec& json_record();
};

// Held by value in both the SailLogger2 diagnostics and metadata, so each copy has to be filled.
struct PositionSourceCounts {
  std::uint32_t unavailable = 0;
  std::uint32_t gps = 0;
  std::uint32_t interpolatedOrHeld = 0;
  static const json::RecordSpec& json_record();
};

struct SailLogger2Preamble {
  // Plain strings, unlike the optionals of HashPreamble: require_saillogger2_metadata covers these
  // keys except type, which is not in its required list.
  std::string type, formatVersion, sessionId, team, boatNo, sailingClass, startTime, loggingHz, interpolation,
      platform, appVersion;
  static const json::RecordSpec& json_record();
};

struct SailLogger2Diagnostics {
  std::string sourceFormat = "saillogger2_v1";
  std::uint32_t sourceDataRows = 0;
  std::uint64_t headerLineIndex = 0;
  std::string headerVariant;
  std::string timestampFormat = "utc_iso_8601_milliseconds";
  PositionSourceCounts positionSourceCounts;
  std::string positionSourceOwner = "core_dense_value_column";
  SailLogger2Preamble sourcePreamble;
  static const json::RecordSpec& json_record();
};

struct SailLogger2Metadata {
  std::string fileSource = "SailLogger2";
  std::string headerTitle, logName;
  std::string timeZone = "UTC";
  std::string originalFileName;
  std::uint32_t metadataSchemaVersion = 1;
  bool isSailLogger2Csv = true;
  std::string csvProviderId = "saillogger2-csv";
  std::string csvFormatId = "saillogger2";
  std::string sourceFormat = "saillogger2_v1";
  std::string sessionId, teamName, boatNo;
  // The numeric form of boatNo, when it has one: "12" gives 12, while "0" or "GER 12" leaves this
  // empty and the text remains in boatNo.
  std::optional<std::int64_t> boatNumber;
  std::string sailingClass, startTime;
  std::int64_t startTimeMs = 0;
  std::uint32_t loggingHz = 0;
  std::string interpolation, platform, appVersion;
  // A number here, but text in SailLogger2Preamble; it is separate from metadataSchemaVersion.
  std::uint32_t formatVersion = 1;
  // A double holds whole numbers exactly up to 2^53, so present-day millisecond times lose
  // nothing.
  double firstTs = 0, lastTs = 0, firstLat = 0, firstLon = 0;
  PositionSourceCounts positionSourceCounts;
  static const json::RecordSpec& json_record();
};

}  // namespace bw::core

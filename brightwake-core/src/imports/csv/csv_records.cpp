// Field tables of the CSV dialects' diagnostics and metadata records.
#include "brightwake/core/imports/csv/csv_records.h"

namespace bw::core {

// Maps the members of each CSV record to JSON field names, one table per record type. Every
// json_record builds its spec in a function-local static on the first call and returns a reference
// to that same object afterwards. The language makes this first construction thread-safe, and
// building on demand avoids any dependence on initialization order between source files. In each
// entry the string is the JSON name and the member pointer picks the value, so renaming a member
// leaves the JSON name alone, while editing the string changes it.
const json::RecordSpec& RaceBoxDiagnostics::json_record() {
  using json::field;
  using R = RaceBoxDiagnostics;
  static const json::RecordSpec record_spec("RaceBoxDiagnostics", {
      field("skippedPreambleRows", &R::skippedPreambleRows),
      field("imuFusionApplied", &R::imuFusionApplied),
      field("imuFusionStatus", &R::imuFusionStatus),
  });
  return record_spec;
}

// Both JSON names carry the record's own prefix, which keeps them distinct from plain speed fields
// if they are placed beside other diagnostics.
const json::RecordSpec& SailGpDiagnostics::json_record() {
  using json::field;
  using R = SailGpDiagnostics;
  static const json::RecordSpec record_spec("SailGpDiagnostics", {
      field("sailGpSogSourceKey", &R::sailGpSogSourceKey),
      field("sailGpSogUnit", &R::sailGpSogUnit),
  });
  return record_spec;
}

// The name timezoneAssumption is also the one parse_canonical_csv writes into its fixed
// diagnostics, so a change to the string here would make the two paths differ.
const json::RecordSpec& DeclarativeCsvDiagnostics::json_record() {
  using json::field;
  using R = DeclarativeCsvDiagnostics;
  static const json::RecordSpec record_spec("DeclarativeCsvDiagnostics", {
      field("declarativeCsvProvider", &R::declarativeCsvProvider),
      field("timezoneAssumption", &R::timezoneAssumption),
  });
  return record_spec;
}

// These three names recur in other records of this file. Each table spells them out by itself, so
// a rename has to be repeated in every table that lists them.
const json::RecordSpec& DelimitedRewriteDiagnostics::json_record() {
  using json::field;
  using R = DelimitedRewriteDiagnostics;
  static const json::RecordSpec record_spec("DelimitedRewriteDiagnostics", {
      field("sourceHeaderLineIndex", &R::sourceHeaderLineIndex),
      field("canonicalizedRows", &R::canonicalizedRows),
      field("sourceDelimiter", &R::sourceDelimiter),
  });
  return record_spec;
}

// Lists the same three names as DelimitedRewriteDiagnostics and adds one of its own. Nothing links
// the two tables, so a field added there does not appear here.
const json::RecordSpec& HistoricalTf35Diagnostics::json_record() {
  using json::field;
  using R = HistoricalTf35Diagnostics;
  static const json::RecordSpec record_spec("HistoricalTf35Diagnostics", {
      field("sourceHeaderLineIndex", &R::sourceHeaderLineIndex),
      field("canonicalizedRows", &R::canonicalizedRows),
      field("sourceDelimiter", &R::sourceDelimiter),
      field("historicalAndroidTf35", &R::historicalAndroidTf35),
  });
  return record_spec;
}

// Holds an anchor value together with its source. The two simulator diagnostics below list the
// same pair as flat fields of their own and do not nest this record.
const json::RecordSpec& RelativeTimeAnchor::json_record() {
  using json::field;
  using R = RelativeTimeAnchor;
  static const json::RecordSpec record_spec("RelativeTimeAnchor", {
      field("relativeTimeAnchorMs", &R::relativeTimeAnchorMs),
      field("relativeTimeAnchorSource", &R::relativeTimeAnchorSource),
  });
  return record_spec;
}

// The anchor pair sits beside the source's modification time, so a reader of the diagnostics can
// compare the two. The millisecond fields carry Ms in their names, and the JSON names keep that
// suffix.
const json::RecordSpec& E1SimDiagnostics::json_record() {
  using json::field;
  using R = E1SimDiagnostics;
  static const json::RecordSpec record_spec("E1SimDiagnostics", {
      field("sourceHeaderLineIndex", &R::sourceHeaderLineIndex),
      field("sourceModifiedAtMs", &R::sourceModifiedAtMs),
      field("relativeTimeAnchorMs", &R::relativeTimeAnchorMs),
      field("relativeTimeAnchorSource", &R::relativeTimeAnchorSource),
      field("canonicalizedRows", &R::canonicalizedRows),
      field("nonpositiveRelativeTimeRows", &R::nonpositiveRelativeTimeRows),
  });
  return record_spec;
}

// The first five entries match those of the simulator record above, and the rest are particular to
// this one. The bad-time count has a different name here, invalidRelativeTimeRows instead of
// nonpositiveRelativeTimeRows, so code that reads both records must look for both.
const json::RecordSpec& Ac40SimDiagnostics::json_record() {
  using json::field;
  using R = Ac40SimDiagnostics;
  static const json::RecordSpec record_spec("Ac40SimDiagnostics", {
      field("sourceHeaderLineIndex", &R::sourceHeaderLineIndex),
      field("sourceModifiedAtMs", &R::sourceModifiedAtMs),
      field("relativeTimeAnchorMs", &R::relativeTimeAnchorMs),
      field("relativeTimeAnchorSource", &R::relativeTimeAnchorSource),
      field("canonicalizedRows", &R::canonicalizedRows),
      field("invalidRelativeTimeRows", &R::invalidRelativeTimeRows),
      field("decimatedRows", &R::decimatedRows),
      field("minimumSampleGapMsExclusive", &R::minimumSampleGapMsExclusive),
      field("simulatorCoordinateOrigin", &R::simulatorCoordinateOrigin),
  });
  return record_spec;
}

// Decode failures and sign flips are separate fields from canonicalizedRows, so neither can be
// worked out from the row count.
const json::RecordSpec& DeckmanDiagnostics::json_record() {
  using json::field;
  using R = DeckmanDiagnostics;
  static const json::RecordSpec record_spec("DeckmanDiagnostics", {
      field("sourceHeaderLineIndex", &R::sourceHeaderLineIndex),
      field("canonicalizedRows", &R::canonicalizedRows),
      field("positionDecodeFailures", &R::positionDecodeFailures),
      field("heelSignFlips", &R::heelSignFlips),
  });
  return record_spec;
}

// Repeats the three names of DelimitedRewriteDiagnostics, though in another order, and adds three
// row counts.
const json::RecordSpec& CyclopsDiagnostics::json_record() {
  using json::field;
  using R = CyclopsDiagnostics;
  static const json::RecordSpec record_spec("CyclopsDiagnostics", {
      field("sourceHeaderLineIndex", &R::sourceHeaderLineIndex),
      field("sourceDelimiter", &R::sourceDelimiter),
      field("canonicalizedRows", &R::canonicalizedRows),
      field("androidMillisecondRows", &R::androidMillisecondRows),
      field("localeDecimalRows", &R::localeDecimalRows),
      field("unrepairedExtraFieldRows", &R::unrepairedExtraFieldRows),
  });
  return record_spec;
}

// Has no sourceDelimiter entry, unlike the delimited records above, so a shared reader of these
// diagnostics must treat that name as optional.
const json::RecordSpec& SailRacerDiagnostics::json_record() {
  using json::field;
  using R = SailRacerDiagnostics;
  static const json::RecordSpec record_spec("SailRacerDiagnostics", {
      field("sourceHeaderLineIndex", &R::sourceHeaderLineIndex),
      field("canonicalizedRows", &R::canonicalizedRows),
      field("skippedCommentRows", &R::skippedCommentRows),
      field("trackeePreamble", &R::trackeePreamble),
  });
  return record_spec;
}

// There is no header line index in this table, so a reader cannot count on sourceHeaderLineIndex
// being present in every dialect's diagnostics.
const json::RecordSpec& AutoWindSystemDiagnostics::json_record() {
  using json::field;
  using R = AutoWindSystemDiagnostics;
  static const json::RecordSpec record_spec("AutoWindSystemDiagnostics", {
      field("canonicalizedRows", &R::canonicalizedRows),
      field("malformedRows", &R::malformedRows),
      field("fixedPositionRecords", &R::fixedPositionRecords),
  });
  return record_spec;
}

// The conversion and clean-up fields are listed apart from the row count. This record shares only
// sourceHeaderLineIndex and canonicalizedRows with the simulator record of similar name, and has
// no time anchor.
const json::RecordSpec& E1Diagnostics::json_record() {
  using json::field;
  using R = E1Diagnostics;
  static const json::RecordSpec record_spec("E1Diagnostics", {
      field("sourceHeaderLineIndex", &R::sourceHeaderLineIndex),
      field("canonicalizedRows", &R::canonicalizedRows),
      field("speedValuesConvertedKphToKnots", &R::speedValuesConvertedKphToKnots),
      field("enumValuesConverted", &R::enumValuesConverted),
      field("trailingDotValuesSanitized", &R::trailingDotValuesSanitized),
  });
  return record_spec;
}

// Describes one interval by its two end times and its length. The length is a stored field of its
// own, so whoever fills the record must keep it in step with fromTs and toTs.
const json::RecordSpec& ContinuityGapEvent::json_record() {
  using json::field;
  using R = ContinuityGapEvent;
  static const json::RecordSpec record_spec("ContinuityGapEvent", {
      field("fromTs", &R::fromTs),
      field("toTs", &R::toTs),
      field("gapMs", &R::gapMs),
  });
  return record_spec;
}

// Uses the same end-time names as ContinuityGapEvent, but the time difference is called deltaMs
// here and gapMs there. The units of the other two figures are part of their names, so a change of
// unit needs a change of name.
const json::RecordSpec& ContinuityJumpEvent::json_record() {
  using json::field;
  using R = ContinuityJumpEvent;
  static const json::RecordSpec record_spec("ContinuityJumpEvent", {
      field("fromTs", &R::fromTs),
      field("toTs", &R::toTs),
      field("deltaMs", &R::deltaMs),
      field("distanceMeters", &R::distanceMeters),
      field("impliedSpeedKnots", &R::impliedSpeedKnots),
  });
  return record_spec;
}

// The header position is named headerLineIndex here, without the source prefix used by the rewrite
// records above. Totals, largest values and event fields are separate entries, and nothing in this
// table derives one from another, so the code that fills the record has to keep them consistent.
const json::RecordSpec& VelocitekDiagnostics::json_record() {
  using json::field;
  using R = VelocitekDiagnostics;
  static const json::RecordSpec record_spec("VelocitekDiagnostics", {
      field("sourceFormat", &R::sourceFormat),
      field("sourceDataRows", &R::sourceDataRows),
      field("parsedRows", &R::parsedRows),
      field("skippedInvalidCoreRows", &R::skippedInvalidCoreRows),
      field("skippedOutOfBoundsRows", &R::skippedOutOfBoundsRows),
      field("headerLineIndex", &R::headerLineIndex),
      field("valueColumns", &R::valueColumns),
      field("uptimeRegressions", &R::uptimeRegressions),
      field("bootResets", &R::bootResets),
      field("sourceTimestampRegressions", &R::sourceTimestampRegressions),
      field("chronologicallyReorderedRows", &R::chronologicallyReorderedRows),
      field("isoTimestampMismatchRows", &R::isoTimestampMismatchRows),
      field("malformedRows", &R::malformedRows),
      field("gapsOverOneSecond", &R::gapsOverOneSecond),
      field("largestGapMs", &R::largestGapMs),
      field("gapEvents", &R::gapEvents),
      field("fixStateCounts", &R::fixStateCounts),
      field("fixStateRuns", &R::fixStateRuns),
      field("unknownFixStateRows", &R::unknownFixStateRows),
      field("largePositionDiscontinuities", &R::largePositionDiscontinuities),
      field("largestPositionDiscontinuityMeters", &R::largestPositionDiscontinuityMeters),
      field("largePositionDiscontinuityEvents", &R::largePositionDiscontinuityEvents),
      field("maxImpliedSpeedKnots", &R::maxImpliedSpeedKnots),
      field("positionDiscontinuityRule", &R::positionDiscontinuityRule),
  });
  return record_spec;
}

// A separate record from the diagnostics above; neither table repeats a name from the other.
const json::RecordSpec& VelocitekCsvMeta::json_record() {
  using json::field;
  using R = VelocitekCsvMeta;
  static const json::RecordSpec record_spec("VelocitekCsvMeta", {
      field("timestampMode", &R::timestampMode),
      field("fixStateEnum", &R::fixStateEnum),
  });
  return record_spec;
}

// The same field name, positionSourceCounts, refers to such counts in both the diagnostics and the
// metadata tables below.
const json::RecordSpec& PositionSourceCounts::json_record() {
  using json::field;
  using R = PositionSourceCounts;
  static const json::RecordSpec record_spec("PositionSourceCounts", {
      field("unavailable", &R::unavailable),
      field("gps", &R::gps),
      field("interpolatedOrHeld", &R::interpolatedOrHeld),
  });
  return record_spec;
}

// One JSON name differs from its member: "class" is a reserved word in C++, so the member is
// called sailingClass while the JSON keeps "class". Making the two strings match would change the
// JSON.
const json::RecordSpec& SailLogger2Preamble::json_record() {
  using json::field;
  using R = SailLogger2Preamble;
  static const json::RecordSpec record_spec("SailLogger2Preamble", {
      field("type", &R::type),
      field("formatVersion", &R::formatVersion),
      field("sessionId", &R::sessionId),
      field("team", &R::team),
      field("boatNo", &R::boatNo),
      field("class", &R::sailingClass),
      field("startTime", &R::startTime),
      field("loggingHz", &R::loggingHz),
      field("interpolation", &R::interpolation),
      field("platform", &R::platform),
      field("appVersion", &R::appVersion),
  });
  return record_spec;
}

// The preamble is placed under its own name, sourcePreamble, which keeps its generic names such as
// "type" and "platform" out of the top level of the diagnostics.
const json::RecordSpec& SailLogger2Diagnostics::json_record() {
  using json::field;
  using R = SailLogger2Diagnostics;
  static const json::RecordSpec record_spec("SailLogger2Diagnostics", {
      field("sourceFormat", &R::sourceFormat),
      field("sourceDataRows", &R::sourceDataRows),
      field("headerLineIndex", &R::headerLineIndex),
      field("headerVariant", &R::headerVariant),
      field("timestampFormat", &R::timestampFormat),
      field("positionSourceCounts", &R::positionSourceCounts),
      field("positionSourceOwner", &R::positionSourceOwner),
      field("sourcePreamble", &R::sourcePreamble),
  });
  return record_spec;
}

// Several values also listed in the preamble table appear here at the top level, some under other
// names: "team" is teamName and "class" is sailingClass. A reader must use the names of the record
// it holds. boatNo and boatNumber are two distinct fields, and boatNumber is the only entry in
// these tables marked omit_when_absent, so its name may be missing from the JSON altogether.
const json::RecordSpec& SailLogger2Metadata::json_record() {
  using json::field;
  using R = SailLogger2Metadata;
  static const json::RecordSpec record_spec("SailLogger2Metadata", {
      field("fileSource", &R::fileSource),
      field("headerTitle", &R::headerTitle),
      field("logName", &R::logName),
      field("timeZone", &R::timeZone),
      field("originalFileName", &R::originalFileName),
      field("metadataSchemaVersion", &R::metadataSchemaVersion),
      field("isSailLogger2Csv", &R::isSailLogger2Csv),
      field("csvProviderId", &R::csvProviderId),
      field("csvFormatId", &R::csvFormatId),
      field("sourceFormat", &R::sourceFormat),
      field("sessionId", &R::sessionId),
      field("teamName", &R::teamName),
      field("boatNo", &R::boatNo),
      field("boatNumber", &R::boatNumber).omit_when_absent(),
      field("sailingClass", &R::sailingClass),
      field("startTime", &R::startTime),
      field("startTimeMs", &R::startTimeMs),
      field("loggingHz", &R::loggingHz),
      field("interpolation", &R::interpolation),
      field("platform", &R::platform),
      field("appVersion", &R::appVersion),
      field("formatVersion", &R::formatVersion),
      field("firstTs", &R::firstTs),
      field("lastTs", &R::lastTs),
      field("firstLat", &R::firstLat),
      field("firstLon", &R::firstLon),
      field("positionSourceCounts", &R::positionSourceCounts),
  });
  return record_spec;
}

}  // namespace bw::core

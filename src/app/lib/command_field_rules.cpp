// The rules a field's value is held to beyond its type (clock bounds, revisions), told beside the
// field wherever a command's description names it: one table, looked up by record and key.
#include <algorithm>
#include <iterator>
#include <utility>

#include "app/lib/command_docs.h"

namespace bw::app {

namespace {

// The bound of a time in Unix milliseconds: what a page's clock holds.
constexpr std::string_view kClockTime = "a time within 8.64e15 ms of 1970: beyond it is refused as `time_out_of_range`";
constexpr std::string_view kClockTimes =
    "each a time within 8.64e15 ms of 1970: beyond it is refused as `time_out_of_range`";
// The same bound as the texts above, for fields whose refusal is told by an error that names the
// field and not by `time_out_of_range`. It stays a text of its own because a caller matching on
// the code would wait for one that this rule doesn't promise. LogIntegrityContext's `nowMs` and
// the `sourceModifiedAtMs` of both native import records share it, so a change of wording here
// changes all three descriptions at once; a field that answers with a code belongs with one of the
// other texts.
constexpr std::string_view kClockTimeText =
    "a time within 8.64e15 ms of 1970: beyond it is refused, the error naming the field";
// For the times of LeanLogSnapshot and LogMetadata, whose refusal has two codes: which one a
// caller sees depends on whether the record came in a snapshot or through upsertLog. One rule has
// to name both, since the lookup knows the record and the key but not the command being described.
// Five entries share the text. The two literals are joined with nothing between them, so the space
// that ends the first is what keeps "or" apart from the code after it; the longer rules in the
// table rely on the same trailing space.
constexpr std::string_view kSnapshotTime =
    "a time within 8.64e15 ms of 1970: beyond it is refused as `portable_state_invalid` (a snapshot) or "
    "`mutation_request_log_snapshot` (upsertLog)";

// Sorted by record, then key. Revisions name the answer that gives them; the session's counters are
// those of core_session_info, a log's own those of its entry in core_session_read_projection_packed.
constexpr FieldRule kFieldRules[] = {
    {"AnalysisControlIntent", "fromTsMs", kClockTime},
    {"AnalysisControlIntent", "toTsMs", kClockTime},
    {"AtomicMutationBatchRequest", "expectedModelRevision",
     "the session's revisions.modelRevision (core_session_info); another is refused as stale"},
    {"CoreSessionMutationRequest", "offsetMs",
     "the shift may move no time beyond 8.64e15 ms of 1970: metadataSnapshot's are refused as "
     "`mutation_request_time_offset`, the log's leave the shift not applied with `time_out_of_range`"},
    {"CoreSessionMutationRequest", "timestamps", kClockTimes},
    {"CoreSessionMutationRequest", "updatedAtMs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `mutation_request_multiscale_updated_at`"},
    {"CrossLogDerivedPackedRequest", "crossLogOpenLogIds",
     "each costs its entry's rows, as often as it is listed, at most 10000000 in all: more are refused before any "
     "entry is decoded, as \"Current-leg comparisons hold at most 10000000 rows in all; the compared logs ask for N.\""},
    {"CrossLogDerivedPackedRequest", "entries",
     "the rows of their lengths, at most 10000000 in all: more are refused before any is decoded, as \"Current-leg "
     "entries hold at most 10000000 rows in all; these hold N.\""},
    {"CrossLogDerivedPackedRequest", "openLogIds",
     "each answers its entry's rows, as often as it is listed (no list: each entry once), at most 10000000 in all: "
     "more are refused as \"Current-leg outputs hold at most 10000000 rows in all; the listed logs ask for N.\""},
    {"CrossLogDetachedRequest", "expectedLogRevisions",
     "by log id, each log's own revisions (its logs[].revisions in core_session_read_projection_packed)"},
    {"CrossLogDetachedRequest", "expectedRevisions",
     "all nine of the session's revisions (core_session_info); any other is refused as stale"},
    {"CrossLogInputColumnRef", "type", "in any letter case"},
    {"CurrentLegEntryRequest", "legKindSeries", "its points are counted with legSeries'"},
    {"CurrentLegEntryRequest", "legSeries",
     "its points and legKindSeries' over every entry, at most 10000000 in all: more are refused before any entry is "
     "decoded, as \"Current-leg series hold at most 10000000 points in all; these hold N.\""},
    {"CurrentLegEntryRequest", "raceStartTime",
     "any finite value is kept; the detached run refuses one beyond 8.64e15 ms of 1970 as `time_out_of_range`"},
    {"ExportDocumentRequest", "expectedFleetRoleRevision", "null skips the check; else the fleet role scope's revision"},
    {"ExportDocumentRequest", "expectedModelRevision",
     "null skips the check; else the session's revisions.modelRevision (core_session_info)"},
    {"ExportDocumentRequest", "expectedSelectionRevision",
     "null skips the check; else the session's revisions.selectionRevision (core_session_info)"},
    {"GraphAnalysisMarkerOptions", "fromTsMs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `analysis_marker_range`"},
    {"GraphAnalysisMarkerOptions", "toTsMs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `analysis_marker_range`"},
    {"GraphInspectionRequest", "timestampsMs",
     "1 to 64 entries, each finite: else refused as `graph_inspection_timestamps`; each a time within 8.64e15 "
     "ms of 1970: beyond it is refused as `time_out_of_range`"},
    {"LeanLogSnapshot", "createdAtMs", kSnapshotTime},
    {"LinesRequest", "anchorTsMs", kClockTime},
    {"LinesRequest", "nowMs", kClockTime},
    {"LinesRequest", "raceStartTime", kClockTime},
    {"LocationCleanupPlanBatchRequest", "queries",
     "each checks its log's rows; a log's first plan is always made, and a further plan of a log (of any "
     "radius) counts its rows again, at most 10000000 in all: more are refused as "
     "`location_cleanup_plan_row_bound`"},
    {"LogIntegrityBatchRequest", "queries",
     "each checks its log's rows; a log is analysed once per ignoreLargeTimeGaps, always, and a query that "
     "repeats an analysis counts its log's rows again, at most 10000000 in all: more are refused as "
     "`log_integrity_row_bound`"},
    {"LogIntegrityContext", "nowMs", kClockTimeText},
    {"LogMetadata", "createdAt", kSnapshotTime},
    {"LogMetadata", "endTs", kSnapshotTime},
    {"LogMetadata", "raceStartTime", kSnapshotTime},
    {"LogMetadata", "startTs", kSnapshotTime},
    {"ManeuverDetailReadRequest", "maneuverRevision",
     "the log's maneuverRevision in the maneuver recompute's receipt (summaries[]); another is refused as stale"},
    {"ManeuverDetailReadRequest", "residentIdentity",
     "the log's residentIdentity in the maneuver recompute's receipt (summaries[]), \"session-N:resident-H\""},
    {"ManeuverRecomputeRequest", "expectedModelRevision",
     "the session's revisions.modelRevision (core_session_info); another is refused as stale"},
    {"ManualReachStartM1Override", "targetTs", kClockTime},
    {"ManualReachStartM1Override", "updatedTs", kClockTime},
    {"MetricAggregateBatchRequest", "queries",
     "the rows of all their spans (on a Selection, of their logs' committed intervals), at most 10000000 in all: "
     "more are refused as `metric_aggregate_row_bound`"},
    {"MetricAggregateSelectionLog", "derivedRevision",
     "the log's own derived revision: logs[].revisions.derivedRevision of core_session_read_projection_packed"},
    {"MetricAggregateSelectionLog", "residentIdentity", "the log's \"session-N:resident-H\", N the session's load, H its handle"},
    {"MetricBatchReadRequest", "queries",
     "the rows of all their spans, at most 10000000 in all: more are refused as `metric_read_value_bound`"},
    {"MultiscaleLevelMutationPayload", "createdAtMs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `mutation_request_multiscale_level`"},
    {"MultiscaleLevelMutationPayload", "timestamps",
     "each a time within 8.64e15 ms of 1970: beyond it is refused as `mutation_request_multiscale_level`"},
    {"NativeImportMergeSource", "sourceModifiedAtMs", kClockTimeText},
    {"NativeImportSourceRequest", "sourceModifiedAtMs", kClockTimeText},
    {"Override", "targetTs",
     "in a leg calculation's `offsetMarkOverrides`, a time within 8.64e15 ms of 1970: beyond it is refused as "
     "`time_out_of_range`; the offset detection takes any time and ignores an override far from every episode"},
    {"ProjectionSourceBatchReadRequest", "queries",
     "each answers its source's rows (a column its log's rows, a level its own); distinct sources are all "
     "answered, and a source asked again (the same logHandle, trimmed sourceKind, key and levelId) counts its "
     "rows again, at most 10000000 in all: more are refused as `projection_source_value_bound`"},
    {"RaceCutPlanRequest", "nowMs", kClockTime},
    {"RaceCutPlanRequest", "prestartMinutes",
     "the cut starts this many minutes before sliderStartTs, at a time within 8.64e15 ms of 1970: beyond it "
     "is refused as `time_out_of_range`"},
    {"RaceCutPlanRequest", "sliderEndTs", kClockTime},
    {"RaceCutPlanRequest", "sliderStartTs", kClockTime},
    {"RaceCutSliceRequest", "fromTsMs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `race_cut_slice_rejected`"},
    {"RaceCutSliceRequest", "toTsMs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `race_cut_slice_rejected`"},
    {"RaceWindowRequest", "metricKeys",
     "1 to 10000 keys after normalising (trimmed, lower-cased, repeats dropped): none is refused as "
     "`race_window_metric_keys`, more as `race_window_metric_count`, as are keys whose rows would hold more than "
     "2000000 cells (the keys times the boats' race and leg spans)"},
    {"SegmentsWindowRequest", "durationSeconds",
     "1 to 24 entries (`segments_window_duration_count`), each finite and 0 to 3600 s "
     "(`segments_window_duration`), unique (`segments_window_duration_unique`) and strictly ascending "
     "(`segments_window_duration_order`) after rounding to whole milliseconds; every entry is checked"},
    {"SelectionFilters", "advanced",
     "an object of the advanced filters; {} for none. Each key is optional; a value not of its form keeps the "
     "default (given first): `legs` `both`, `upwind`, `downwind` or `offset`; `tacks` `both`, `starboard` or "
     "`port`; `maneuvers` and `roundings` `nofilter`, `only` or `remove`; `roundingMode` `individual`, `time` or "
     "`overall`; `roundingSide` `both`, `windward` or `leeward`; `roundBeforeM` and `roundAfterM` whole metres "
     "(100), `roundTimeSec` whole seconds (20); `sailGpInRaceOnly` a boolean (false); `sailGpMode` `none`, `h1`, "
     "`h2` or `foiling`; `logMoments` an array of moment types, each beginning `moment:`; `sailGpTransitions` an "
     "array of `h1f`, `h2f`, `h2h1`; `commonPolar` {\"enabled\": boolean, \"mode\": `cluster_radius`, "
     "`density_threshold` or `top_percentage`, \"grouping\": `global` or `boat`, \"sliderPct\": 0 to 100 (25)}; "
     "`valueFilters` an array of {\"key\": a value key, \"mode\": `above` (the default), `below` or `between`, "
     "\"min\": number, \"max\": number}, each keeping the rows whose value is at least min (`above`), at most max "
     "(`below`; min when max is absent) or from the smaller to the larger of the two (`between`), the absolute "
     "value for the key `vmg`; an element without the numbers its mode needs is left out"},
    {"SelectionFilters", "focusLogId", "the log id of the focus boat; \"\" for none"},
    {"SelectionFilters", "selectedLeg",
     "`all` selects every leg; else a leg value of the leg picker (a leg number as text, or `day:...`), which "
     "selects only that leg: \"\" selects nothing"},
    {"SelectionFilters", "selectedRace",
     "`all` selects every race; else a race number as text, which selects the rows whose race rounds to it "
     "(`3` takes 2.6 to 3.4, `3.0` nothing): \"\" selects nothing"},
    {"SelectionManeuverWindow", "minGapSec", "finite, at least 1 (the page's default 5)"},
    {"SelectionManeuverWindow", "postSec", "finite, not negative"},
    {"SelectionManeuverWindow", "preSec", "finite, not negative"},
    {"SelectionOptions", "allowFilterRebuild", "rebuilds the stored filtered rows when true and skipFilterRefresh is false"},
    {"SelectionOptions", "intervalsOnly", "must be true: false is refused"},
    {"SelectionPolarFilter", "angleSource", "`atw` (the default), `heading:KEY` or `metric:KEY`"},
    {"SelectionPolarFilter", "speedFilter", "the polar window's filters; {} while stateKey is `off`"},
    {"SelectionPolarFilter", "stateKey", "`off` for no polar filter (the default)"},
    {"SelectionRequest", "openLogIds", "the logId of each entry of logs, in the same order"},
    {"SelectionRequest", "windAngleDeg", "finite"},
    {"SelectionRequestLog", "activeLegKey", "`leg`, or `sailgp_leg` for a SailGP log on its own legs"},
    {"SelectionRequestLog", "activeLegKindKey", "`leg_kind`, or `sailgp_leg_kind` with `sailgp_leg`"},
    {"SelectionRequestLog", "boatKey", "the boat's identity key where the common polar or overall roundings need it, else \"\""},
    {"SelectionRequestLog", "derivedRevision",
     "the log's own derived revision: logs[].revisions.derivedRevision of core_session_read_projection_packed (not "
     "the session's revisions.derivedRevision of core_session_info); another is refused as stale"},
    {"SelectionRequestLog", "length", "the log's row count: logs[].length of core_session_read_projection_packed"},
    {"SelectionRequestLog", "logId", "an open log's id, trimmed, once in logs"},
    {"SelectionRequestLog", "maneuverWindows",
     "[] unless a maneuver, moment or transition filter is active; each element an object {\"type\": `tack`, "
     "`gybe`, a moment type (`moment:...`) or a SailGP transition (`h1f`, `h2f`, `h2h1`), \"maneuverStartTs\": "
     "ms since 1970, \"maneuverEndTs\": ms since 1970}, the rows between the two times kept by the filter of its "
     "type (in any letter case); other members are passed over, as is an element without both times: the tack and gybe "
     "events of the log's maneuver data have this form"},
    {"SelectionRevisions", "pointsRevision", "the caller's own counter, answered back"},
    {"SelectionTimeRange", "fromTsMs", kClockTime},
    {"SelectionTimeRange", "key", "\"\" with both ends absent selects without a time limit"},
    {"SelectionTimeRange", "toTsMs", kClockTime},
    {"ShiftLogTimeMetadataSnapshot", "endTs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `mutation_request_metadata_snapshot`"},
    {"ShiftLogTimeMetadataSnapshot", "raceStartTime",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `mutation_request_metadata_snapshot`"},
    {"ShiftLogTimeMetadataSnapshot", "startTs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `mutation_request_metadata_snapshot`"},
    {"StartWindowRequest", "fallbackStartTimeMs",
     "any finite value is taken; a value that is not finite is refused as "
     "`start_window_fallback_start_time_invalid`"},
    {"TableWindowRequest", "metricKeys",
     "1 to 10000 keys after normalising (trimmed, lower-cased, repeats dropped): none is refused as "
     "`table_window_metric_keys`, more as `table_window_metric_count`"},
    {"TrackWindowTimeWindow", "fromTsMs",
     "a time within 8.64e15 ms of 1970: beyond it the track payload is refused as `time_out_of_range`"},
    {"TrackWindowTimeWindow", "toTsMs",
     "a time within 8.64e15 ms of 1970: beyond it the track payload is refused as `time_out_of_range`"},
    {"VideoAnalysisRangeRequest", "fromTsMs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `video_analysis_range`"},
    {"VideoAnalysisRangeRequest", "toTsMs",
     "a time within 8.64e15 ms of 1970: beyond it is refused as `video_analysis_range`"},
    {"VideoMediaAssociation", "captureTimestampMs", kClockTime},
    {"VideoMediaAssociation", "offsetMs",
     "recordedStartTsMs plus offsetMs is a time within 8.64e15 ms of 1970: beyond it is refused as "
     "`time_out_of_range`"},
    {"VideoMediaAssociation", "recordedStartTsMs", kClockTime},
    {"VideoSyncAnchor", "sessionTsMs", kClockTime},
};

}  // namespace

// Hands out a view of the table itself: the array converts to a span that takes its length from
// the array's type, so a new entry is counted without any number to update. Nothing is copied or
// allocated. The table is a constant with static storage, so the span and the texts it leads to
// stay valid for the whole run, and callers may keep them. The order callers see is the order in
// which the entries are written, since nothing sorts them at run time.
std::span<const FieldRule> field_rules() { return kFieldRules; }

// Finds the one rule for an exact record and key by binary search over the table. Both names are
// compared byte by byte, so letter case and spaces count: `logid` doesn't find `logId`. A pair
// without an entry, an empty name included, gives an empty text and not an error, so a misspelt
// entry in the table shows up just as a missing rule. The result points into the table's constant
// text and not into the arguments, so it outlives the strings the caller passed in.
std::string_view field_rule(std::string_view record, std::string_view key) {
  // The search halves the range on the promise that the entries ascend by record, then key; an
  // entry put out of place may be missed, or may hide others, with no error. Capitals sort before
  // small letters, so `legKindSeries` stands before `legSeries`, and a name before a longer one it
  // begins: ("SelectionRequest", "windAngleDeg") precedes ("SelectionRequestLog", "activeLegKey"),
  // although w comes after a. Were a pair entered twice, the first entry would answer and the
  // second never be reached. The pair built here holds two views, so no text is copied.
  const auto it = std::lower_bound(std::begin(kFieldRules), std::end(kFieldRules), std::pair{record, key},
                                   [](const FieldRule& rule, const std::pair<std::string_view, std::string_view>& at) {
                                     // Pairs compare by record first and by key only when the
                                     // records are equal, which is the order the table is written
                                     // in. The entry stands on the left because lower_bound asks
                                     // whether an element comes before the sought value. The
                                     // comparison has to be strict: with "not greater" in its
                                     // place the search would step over the matching entry and
                                     // stop at the one after it, and every lookup would come back
                                     // empty. The rule's text plays no part in the order.
                                     return std::pair{rule.record, rule.key} < at;
                                   });
  // lower_bound gives the first entry not before the sought pair, which needn't be a match, so
  // both names are checked again. For ("SelectionRequest", "logId") it stops at
  // ("SelectionRequest", "openLogIds"): the record agrees, the key doesn't, and the answer is
  // empty. For ("VideoSyncAnchor", "zone"), which sorts after the last entry, it gives the end,
  // which mustn't be read, so that test comes first and the && stops there. An entry with an empty
  // rule text would look to the caller like no entry at all.
  return it != std::end(kFieldRules) && it->record == record && it->key == key ? it->rule : std::string_view();
}

}  // namespace bw::app

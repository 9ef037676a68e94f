// The names of the session host's operations, as they appear in the host error record.
#pragma once

#include <string_view>

namespace bw::host::op {

// The record stores the operation name in a std::string member and its equality compares that
// member, so editing one of these literals changes both the serialized error and the outcome of
// comparisons, while renaming a constant changes neither. The views point at string literals,
// which live for the whole program, so they can be passed on or kept without an owner.
inline constexpr std::string_view kLoadSnapshot = "loadSnapshot";
// Loading and releasing form a pair: the fixed "session_already_loaded" detail tells the caller to
// release the resident session before loading another snapshot.
inline constexpr std::string_view kRelease = "release";
inline constexpr std::string_view kSessionInfo = "sessionInfo";
inline constexpr std::string_view kLogHandleForId = "logHandleForId";
inline constexpr std::string_view kReadMetrics = "readMetrics";
inline constexpr std::string_view kSailingClassRegistry = "sailingClassRegistry";
inline constexpr std::string_view kResolveSailingClasses = "resolveSailingClasses";
inline constexpr std::string_view kBindingManifest = "bindingManifest";

inline constexpr std::string_view kApplyAnalysisControlIntent = "applyAnalysisControlIntent";

inline constexpr std::string_view kPlanRaceCut = "planRaceCut";
inline constexpr std::string_view kApplyMutation = "applyMutation";
inline constexpr std::string_view kCalculateLegs = "calculateLegs";
inline constexpr std::string_view kRecomputeWind = "recomputeWind";
inline constexpr std::string_view kAggregateMetrics = "aggregateMetrics";
inline constexpr std::string_view kPlanVkxRaceCut = "planVkxRaceCut";
inline constexpr std::string_view kApplyLinesRequest = "applyLinesRequest";
inline constexpr std::string_view kDetectOffsetMarks = "detectOffsetMarks";
inline constexpr std::string_view kInspectGraphTimes = "inspectGraphTimes";
inline constexpr std::string_view kReadValueRegistry = "readValueRegistry";
inline constexpr std::string_view kComputeAutoDerived = "computeAutoDerived";
inline constexpr std::string_view kGetSelectionResult = "getSelectionResult";
inline constexpr std::string_view kAnalyzeLogIntegrity = "analyzeLogIntegrity";
inline constexpr std::string_view kPlanLocationCleanup = "planLocationCleanup";
// The version is part of the reported text, so another version needs a constant of its own beside
// this one.
inline constexpr std::string_view kRecomputeManeuversV1 = "recomputeManeuversV1";
// This text is also the beginning of "applyAtomicMutationBatchPacked", so the two can only be told
// apart by comparing whole names; a prefix test for this one would match both.
inline constexpr std::string_view kApplyAtomicMutationBatch = "applyAtomicMutationBatch";

inline constexpr std::string_view kBuildExportDocument = "buildExportDocument";
// The window names follow no single pattern: this one lacks the "Payload" ending, and others start
// with "build" instead of "prepare". A name therefore can't be assembled from the window it
// serves.
inline constexpr std::string_view kPrepareCompassWindow = "prepareCompassWindow";
inline constexpr std::string_view kBuildBoatWindowPayload = "buildBoatWindowPayload";
inline constexpr std::string_view kBuildRaceWindowPayload = "buildRaceWindowPayload";
inline constexpr std::string_view kReduceManeuverSelection = "reduceManeuverSelection";
inline constexpr std::string_view kReducePolarFilterState = "reducePolarFilterState";
inline constexpr std::string_view kBuildTableWindowPayload = "buildTableWindowPayload";
inline constexpr std::string_view kBuildVideoWindowPayload = "buildVideoWindowPayload";
inline constexpr std::string_view kBuildTableExportDocument = "buildTableExportDocument";
inline constexpr std::string_view kBuildValuesWindowPayload = "buildValuesWindowPayload";
inline constexpr std::string_view kBuildBoxplotWindowPayload = "buildBoxplotWindowPayload";
inline constexpr std::string_view kBuildSegmentsWindowPayload = "buildSegmentsWindowPayload";
inline constexpr std::string_view kBuildManeuversWindowPayload = "buildManeuversWindowPayload";
inline constexpr std::string_view kBuildDistributionWindowPayload = "buildDistributionWindowPayload";

inline constexpr std::string_view kPrepareXyWindowPayload = "prepareXyWindowPayload";
inline constexpr std::string_view kPrepareGraphWindowPayload = "prepareGraphWindowPayload";
inline constexpr std::string_view kPreparePolarWindowPayload = "preparePolarWindowPayload";
inline constexpr std::string_view kPrepareStartWindowPayload = "prepareStartWindowPayload";
inline constexpr std::string_view kPrepareManeuverGraphWindowPayload = "prepareManeuverGraphWindowPayload";
inline constexpr std::string_view kPrepareManeuverTrackWindowPayload = "prepareManeuverTrackWindowPayload";
// The packed Track wrappers report an empty slot under their own names and later failures under
// the inner ones.
inline constexpr std::string_view kPrepareTrackWindowPayloadPacked = "prepareTrackWindowPayloadPacked";
// One call can answer under two names. An empty slot gives "prepareTrackWindowSceneSourcePacked"
// with code "session_not_loaded", while a later failure of the same call gives
// "prepareTrackWindowSceneSource", so code that matches errors by operation has to accept both.
inline constexpr std::string_view kPrepareTrackWindowSceneSourcePacked = "prepareTrackWindowSceneSourcePacked";
inline constexpr std::string_view kPrepareTrackWindowPayload = "prepareTrackWindowPayload";
inline constexpr std::string_view kPrepareTrackWindowSceneSource = "prepareTrackWindowSceneSource";

inline constexpr std::string_view kAttachKf2V4Packed = "attachKf2V4Packed";
inline constexpr std::string_view kReadManeuverDetailV1Packed = "readManeuverDetailV1Packed";
// A core failure of the packed read is reported under the inner name.
inline constexpr std::string_view kReadManeuverDetailV1 = "readManeuverDetailV1";
// Dropping "Packed" is no general rule for finding an inner name: this text has no unpacked
// counterpart in the list, whereas "applyAtomicMutationBatchPacked" has one.
inline constexpr std::string_view kReadProjectionSourcesPacked = "readProjectionSourcesPacked";
inline constexpr std::string_view kReadSessionProjectionPacked = "readSessionProjectionPacked";
inline constexpr std::string_view kReadIncrementalProjectionPacked = "readIncrementalProjectionPacked";
inline constexpr std::string_view kApplyAtomicMutationBatchPacked = "applyAtomicMutationBatchPacked";
inline constexpr std::string_view kComputeCrosslogDetachedPacked = "computeCrosslogDetachedPacked";

// The host application's four commands.
inline constexpr std::string_view kLoadHostApplication = "loadHostApplication";
inline constexpr std::string_view kDispatchHostApplication = "dispatchHostApplication";
// Distinct from "loadSnapshot", which concerns the resident session rather than the host
// application.
inline constexpr std::string_view kHostApplicationSnapshot = "hostApplicationSnapshot";
inline constexpr std::string_view kHostApplicationRuntimeState = "hostApplicationRuntimeState";
// Suffixes naming which of two JSON arguments failed to decode ("reduceManeuverSelection.state").
inline constexpr std::string_view kStateArgumentSuffix = ".state";
// A suffix is not an operation name by itself; it is appended, dot included, so
// "reducePolarFilterState" would become "reducePolarFilterState.action". The joined text needs an
// owning string that outlives the decode_request_json call, because the operation view is read
// again after parsing fails. The error record then holds its own copy.
inline constexpr std::string_view kActionArgumentSuffix = ".action";

}  // namespace bw::host::op

// Writing of the binding manifest over the loaded core operation registry.
#include "brightwake/host/registry/binding_manifest.h"

#include <utility>
#include <vector>

#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

namespace {

// Answers with one compact JSON document that names the contracts, versions and operations of the
// host binding. binding_manifest loads the core operation registry and passes the outcome to
// binding_manifest_from, which turns a failed load or a different binding contract into a host
// error. Otherwise it makes a BindingManifest, whose members start from fixed defaults, and copies
// in the registry's fingerprint and operations. BindingManifest::json_record ties each member to
// its JSON key, so a new entry needs both a member and a line in that list.
constexpr std::string_view kStaleRegistryDetail = "Core operation registry binding contract is stale";

// Contract version 38. The contract names are the host's own list; nothing compares them with the registry.
struct BindingManifest {
  // The same constant that binding_manifest_from demands of the registry, so a manifest is written
  // only when the two names agree.
  std::string contract_name{kBindingContractName};
  // Taken from the host's constant and not compared with the registry, which is matched by name
  // alone.
  std::uint32_t contract_version = kBindingContractVersion;
  // From here down to the track window feature settings the members are fixed strings that
  // binding_manifest_from leaves alone. They go out the same whatever the registry holds, and an
  // edit to one directly changes the JSON.
  std::string session_info_contract{"BrightwakeCoreSessionInfo"};
  std::string lifecycle_result_contract{"BrightwakeCoreSessionLifecycleResult"};
  std::string error_contract{"BrightwakeCoreSessionHostError"};
  // Key and value are worded differently here: portableStateContract carries
  // BrightwakeCoreStateSnapshot. A reader must take the value as sent and cannot derive it from
  // the key.
  std::string portable_state_contract{"BrightwakeCoreStateSnapshot"};
  // The registry has one name of its own, while resolving a batch has a request and a result. The
  // latter two keep "Batch" in their keys, which the read contracts below do not.
  std::string sailing_class_registry_contract{"BrightwakeSailingClassRegistry"};
  std::string sailing_class_resolve_batch_request_contract{"BrightwakeSailingClassResolveBatchRequest"};
  std::string sailing_class_resolve_batch_result_contract{"BrightwakeSailingClassResolveBatchResult"};
  std::string session_read_projection_contract{"BrightwakeCoreSessionReadProjection"};
  // The key leaves out a word that the value has: projectionSourceReadRequestContract carries a
  // name with "BatchRead" in it.
  std::string projection_source_read_request_contract{"BrightwakeCoreProjectionSourceBatchReadRequest"};
  std::string projection_source_read_result_contract{"BrightwakeCoreProjectionSourceBatchReadResult"};
  // These values have no "Core" after the product prefix, unlike the projection source pair above,
  // so the prefix is no rule to build names from.
  std::string metric_read_request_contract{"BrightwakeMetricBatchReadRequest"};
  std::string metric_read_result_contract{"BrightwakeMetricBatchReadResult"};
  // The word order changes too: "Batch" follows "Aggregate" here but comes before "Read" in the
  // metric read pair.
  std::string metric_aggregate_request_contract{"BrightwakeMetricAggregateBatchRequest"};
  std::string metric_aggregate_result_contract{"BrightwakeMetricAggregateBatchResult"};
  // Window contracts come as a request and a payload, where the metric calls have a request and a
  // result. A further window kind takes two members here and two entries in json_record.
  std::string table_window_request_contract{"BrightwakeTableWindowRequest"};
  std::string table_window_payload_contract{"BrightwakeTableWindowPayload"};
  std::string xy_window_request_contract{"BrightwakeXyWindowRequest"};
  std::string xy_window_payload_contract{"BrightwakeXyWindowPayload"};
  std::string polar_window_request_contract{"BrightwakePolarWindowRequest"};
  std::string polar_window_payload_contract{"BrightwakePolarWindowPayload"};
  std::string start_window_request_contract{"BrightwakeStartWindowRequest"};
  std::string start_window_payload_contract{"BrightwakeStartWindowPayload"};
  std::string graph_window_request_contract{"BrightwakeGraphWindowRequest"};
  std::string graph_window_payload_contract{"BrightwakeGraphWindowPayload"};
  std::string video_window_request_contract{"BrightwakeVideoWindowRequest"};
  std::string video_window_payload_contract{"BrightwakeVideoWindowPayload"};
  // Maneuver track and maneuver graph are window kinds of their own, so each has a full pair
  // beside the plain graph pair above and the track pair near the end.
  std::string maneuver_track_window_request_contract{"BrightwakeManeuverTrackWindowRequest"};
  std::string maneuver_track_window_payload_contract{"BrightwakeManeuverTrackWindowPayload"};
  std::string maneuver_graph_window_request_contract{"BrightwakeManeuverGraphWindowRequest"};
  std::string maneuver_graph_window_payload_contract{"BrightwakeManeuverGraphWindowPayload"};
  std::string boat_window_request_contract{"BrightwakeBoatWindowRequest"};
  std::string boat_window_payload_contract{"BrightwakeBoatWindowPayload"};
  std::string boxplot_window_request_contract{"BrightwakeBoxplotWindowRequest"};
  std::string boxplot_window_payload_contract{"BrightwakeBoxplotWindowPayload"};
  std::string distribution_window_request_contract{"BrightwakeDistributionWindowRequest"};
  std::string distribution_window_payload_contract{"BrightwakeDistributionWindowPayload"};
  std::string values_window_request_contract{"BrightwakeValuesWindowRequest"};
  std::string values_window_payload_contract{"BrightwakeValuesWindowPayload"};
  // Stands outside the request and payload pattern, and its value itself ends in "Contract", so
  // that ending must not be trimmed as if it belonged to the key.
  std::string maneuvers_presentation_contract{"BrightwakeManeuversPresentationContract"};
  // Plural, unlike the maneuver track and maneuver graph windows. The keys differ by that one
  // letter, and a lookup without it finds no entry.
  std::string maneuvers_window_request_contract{"BrightwakeManeuversWindowRequest"};
  std::string maneuvers_window_payload_contract{"BrightwakeManeuversWindowPayload"};
  // Three names instead of two: a state, an action and a result. The polar filter group below has
  // the same shape, so a change to the pattern concerns both.
  std::string maneuver_selection_state_contract{"BrightwakeManeuverSelectionState"};
  std::string maneuver_selection_action_contract{"BrightwakeManeuverSelectionAction"};
  std::string maneuver_selection_result_contract{"BrightwakeManeuverSelectionResult"};
  std::string polar_filter_state_contract{"BrightwakePolarFilterState"};
  std::string polar_filter_action_contract{"BrightwakePolarFilterAction"};
  std::string polar_filter_result_contract{"BrightwakePolarFilterResult"};
  std::string segments_window_request_contract{"BrightwakeSegmentsWindowRequest"};
  std::string segments_window_payload_contract{"BrightwakeSegmentsWindowPayload"};
  std::string race_window_request_contract{"BrightwakeRaceWindowRequest"};
  std::string race_window_payload_contract{"BrightwakeRaceWindowPayload"};
  // Separate from the maneuver selection group in spite of the similar name; this one is a plain
  // request and result.
  std::string selection_request_contract{"BrightwakeSelectionRequest"};
  std::string selection_result_contract{"BrightwakeSelectionResult"};
  // The incoming half is called an intent here, in the key as well as in the value, so a search
  // for request contracts passes it by.
  std::string analysis_control_intent_contract{"BrightwakeAnalysisControlIntent"};
  std::string analysis_control_result_contract{"BrightwakeAnalysisControlResult"};
  std::string auto_derived_request_contract{"BrightwakeAutoDerivedRequest"};
  std::string auto_derived_result_contract{"BrightwakeAutoDerivedResult"};
  std::string leg_calculation_request_contract{"BrightwakeLegCalculationRequest"};
  std::string leg_calculation_result_contract{"BrightwakeLegCalculationResult"};
  // Has a result but no request member of its own. Code that walks the manifest in pairs has to
  // allow for this.
  std::string cross_log_recompute_result_contract{"BrightwakeCrossLogRecomputeResult"};
  // The lines group mixes plural and singular: request, result, query and projection use "lines",
  // while observation and selection use "line". The JSON keys follow the same split.
  std::string lines_request_contract{"BrightwakeLinesRequest"};
  std::string lines_result_contract{"BrightwakeLinesResult"};
  std::string line_observation_contract{"BrightwakeLineObservation"};
  std::string line_selection_contract{"BrightwakeLineSelection"};
  std::string lines_query_contract{"BrightwakeLinesQuery"};
  std::string lines_projection_contract{"BrightwakeLinesProjection"};
  // Belongs to neither the lines group nor the race cut plans by key, and is a single name without
  // a counterpart.
  std::string race_lines_contract{"BrightwakeRaceLines"};
  std::string race_cut_plan_request_contract{"BrightwakeRaceCutPlanRequest"};
  std::string race_cut_plan_result_contract{"BrightwakeRaceCutPlanResult"};
  // A second race cut plan pair that exists beside the first. The four values are independent
  // strings, so renaming one pair leaves the other as it was.
  std::string vkx_race_cut_plan_request_contract{"BrightwakeVkxRaceCutPlanRequest"};
  std::string vkx_race_cut_plan_result_contract{"BrightwakeVkxRaceCutPlanResult"};
  // Another single name, placed between two request and result pairs.
  std::string swd_recommendation_contract{"BrightwakeSwdRecommendation"};
  std::string wind_recompute_request_contract{"BrightwakeWindRecomputeRequest"};
  std::string wind_recompute_result_contract{"BrightwakeWindRecomputeResult"};
  // The two halves are not named alike: the request has "CoreSession" in its value, while the
  // result is just BrightwakeMutationResult.
  std::string mutation_request_contract{"BrightwakeCoreSessionMutationRequest"};
  std::string mutation_result_contract{"BrightwakeMutationResult"};
  // Both values contain "CoreSession" and "Batch", which the keys leave out:
  // atomicMutationRequestContract stands for the whole batch request.
  std::string atomic_mutation_request_contract{"BrightwakeCoreSessionAtomicMutationBatchRequest"};
  std::string atomic_mutation_result_contract{"BrightwakeCoreSessionAtomicMutationBatchResult"};
  // As with the metric read, "BatchRead" appears in the value only.
  std::string value_registry_request_contract{"BrightwakeValueRegistryBatchReadRequest"};
  std::string value_registry_result_contract{"BrightwakeValueRegistryBatchReadResult"};
  // The values say "PlanBatch", so what is named is the plan for a cleanup, although the key
  // speaks of the cleanup alone.
  std::string location_cleanup_request_contract{"BrightwakeLocationCleanupPlanBatchRequest"};
  std::string location_cleanup_result_contract{"BrightwakeLocationCleanupPlanBatchResult"};
  std::string log_integrity_request_contract{"BrightwakeLogIntegrityBatchRequest"};
  std::string log_integrity_result_contract{"BrightwakeLogIntegrityBatchResult"};
  // The key ends in "Source" but the value ends in "Request", the reverse of what the neighbouring
  // track window request would suggest.
  std::string track_prepared_source_contract{"BrightwakeTrackPreparedSourceRequest"};
  std::string track_window_request_contract{"BrightwakeTrackWindowRequest"};
  std::string track_window_payload_contract{"BrightwakeTrackWindowPayload"};
  // The value drops "Window" although the key has it, and the view state does the same. The
  // feature settings below keep the word in both.
  std::string track_window_scene_source_contract{"BrightwakeTrackSceneSource"};
  std::string track_window_view_state_contract{"BrightwakeTrackViewState"};
  std::string track_window_feature_settings_contract{"BrightwakeTrackWindowFeatureSettings"};
  // A fixed token and not a contract name, as is the transport that follows.
  std::string handle_scope{"session_instance"};
  // This text only describes the transport. Nothing here reads it to choose a format, so changing
  // it would alter what clients are told and not how bytes are sent.
  std::string transport{"binary_log_batches_json_control"};
  // Name and version of the registry contract come from the host's constants, whereas the
  // fingerprint and the operations are copied from the loaded registry.
  std::string operation_registry_contract{kOperationRegistryContractName};
  std::uint32_t operation_registry_contract_version = kOperationRegistryContractVersion;
  // Empty until binding_manifest_from fills it, which has to happen before the manifest is
  // written.
  std::string operation_registry_fingerprint;
  // Also filled from the registry. An empty list here on success means that the registry itself
  // listed no operations.
  std::vector<CoreOperationDescriptor> operations;

  // json::write_contract_compact receives just the manifest object, so the key list has to be
  // reachable through the type.
  static const json::RecordSpec& json_record();
};

// Pairs keys with member pointers. A member that is missing from this list still compiles but has
// no key in the record, so the struct and the list must be changed together.
const json::RecordSpec& BindingManifest::json_record() {
  using M = BindingManifest;
  // Being a function-local static, the spec is built once on the first call, with initialisation
  // that is safe across threads, and the returned reference stays valid for later calls.
  static const json::RecordSpec record_spec("BrightwakeCoreHostSessionBinding", {
      json::field("contractName", &M::contract_name),
      json::field("contractVersion", &M::contract_version),
      json::field("sessionInfoContract", &M::session_info_contract),
      json::field("lifecycleResultContract", &M::lifecycle_result_contract),
      json::field("errorContract", &M::error_contract),
      json::field("portableStateContract", &M::portable_state_contract),
      json::field("sailingClassRegistryContract", &M::sailing_class_registry_contract),
      json::field("sailingClassResolveBatchRequestContract", &M::sailing_class_resolve_batch_request_contract),
      json::field("sailingClassResolveBatchResultContract", &M::sailing_class_resolve_batch_result_contract),
      json::field("sessionReadProjectionContract", &M::session_read_projection_contract),
      json::field("projectionSourceReadRequestContract", &M::projection_source_read_request_contract),
      json::field("projectionSourceReadResultContract", &M::projection_source_read_result_contract),
      json::field("metricReadRequestContract", &M::metric_read_request_contract),
      json::field("metricReadResultContract", &M::metric_read_result_contract),
      json::field("metricAggregateRequestContract", &M::metric_aggregate_request_contract),
      json::field("metricAggregateResultContract", &M::metric_aggregate_result_contract),
      json::field("tableWindowRequestContract", &M::table_window_request_contract),
      json::field("tableWindowPayloadContract", &M::table_window_payload_contract),
      json::field("xyWindowRequestContract", &M::xy_window_request_contract),
      json::field("xyWindowPayloadContract", &M::xy_window_payload_contract),
      json::field("polarWindowRequestContract", &M::polar_window_request_contract),
      json::field("polarWindowPayloadContract", &M::polar_window_payload_contract),
      json::field("startWindowRequestContract", &M::start_window_request_contract),
      json::field("startWindowPayloadContract", &M::start_window_payload_contract),
      json::field("graphWindowRequestContract", &M::graph_window_request_contract),
      json::field("graphWindowPayloadContract", &M::graph_window_payload_contract),
      json::field("videoWindowRequestContract", &M::video_window_request_contract),
      json::field("videoWindowPayloadContract", &M::video_window_payload_contract),
      json::field("maneuverTrackWindowRequestContract", &M::maneuver_track_window_request_contract),
      json::field("maneuverTrackWindowPayloadContract", &M::maneuver_track_window_payload_contract),
      json::field("maneuverGraphWindowRequestContract", &M::maneuver_graph_window_request_contract),
      json::field("maneuverGraphWindowPayloadContract", &M::maneuver_graph_window_payload_contract),
      json::field("boatWindowRequestContract", &M::boat_window_request_contract),
      json::field("boatWindowPayloadContract", &M::boat_window_payload_contract),
      json::field("boxplotWindowRequestContract", &M::boxplot_window_request_contract),
      json::field("boxplotWindowPayloadContract", &M::boxplot_window_payload_contract),
      json::field("distributionWindowRequestContract", &M::distribution_window_request_contract),
      json::field("distributionWindowPayloadContract", &M::distribution_window_payload_contract),
      json::field("valuesWindowRequestContract", &M::values_window_request_contract),
      json::field("valuesWindowPayloadContract", &M::values_window_payload_contract),
      json::field("maneuversPresentationContract", &M::maneuvers_presentation_contract),
      json::field("maneuversWindowRequestContract", &M::maneuvers_window_request_contract),
      json::field("maneuversWindowPayloadContract", &M::maneuvers_window_payload_contract),
      json::field("maneuverSelectionStateContract", &M::maneuver_selection_state_contract),
      json::field("maneuverSelectionActionContract", &M::maneuver_selection_action_contract),
      json::field("maneuverSelectionResultContract", &M::maneuver_selection_result_contract),
      json::field("polarFilterStateContract", &M::polar_filter_state_contract),
      json::field("polarFilterActionContract", &M::polar_filter_action_contract),
      json::field("polarFilterResultContract", &M::polar_filter_result_contract),
      json::field("segmentsWindowRequestContract", &M::segments_window_request_contract),
      json::field("segmentsWindowPayloadContract", &M::segments_window_payload_contract),
      json::field("raceWindowRequestContract", &M::race_window_request_contract),
      json::field("raceWindowPayloadContract", &M::race_window_payload_contract),
      json::field("selectionRequestContract", &M::selection_request_contract),
      json::field("selectionResultContract", &M::selection_result_contract),
      json::field("analysisControlIntentContract", &M::analysis_control_intent_contract),
      json::field("analysisControlResultContract", &M::analysis_control_result_contract),
      json::field("autoDerivedRequestContract", &M::auto_derived_request_contract),
      json::field("autoDerivedResultContract", &M::auto_derived_result_contract),
      json::field("legCalculationRequestContract", &M::leg_calculation_request_contract),
      json::field("legCalculationResultContract", &M::leg_calculation_result_contract),
      json::field("crossLogRecomputeResultContract", &M::cross_log_recompute_result_contract),
      json::field("linesRequestContract", &M::lines_request_contract),
      json::field("linesResultContract", &M::lines_result_contract),
      json::field("lineObservationContract", &M::line_observation_contract),
      json::field("lineSelectionContract", &M::line_selection_contract),
      json::field("linesQueryContract", &M::lines_query_contract),
      json::field("linesProjectionContract", &M::lines_projection_contract),
      json::field("raceLinesContract", &M::race_lines_contract),
      json::field("raceCutPlanRequestContract", &M::race_cut_plan_request_contract),
      json::field("raceCutPlanResultContract", &M::race_cut_plan_result_contract),
      json::field("vkxRaceCutPlanRequestContract", &M::vkx_race_cut_plan_request_contract),
      json::field("vkxRaceCutPlanResultContract", &M::vkx_race_cut_plan_result_contract),
      json::field("swdRecommendationContract", &M::swd_recommendation_contract),
      json::field("windRecomputeRequestContract", &M::wind_recompute_request_contract),
      json::field("windRecomputeResultContract", &M::wind_recompute_result_contract),
      json::field("mutationRequestContract", &M::mutation_request_contract),
      json::field("mutationResultContract", &M::mutation_result_contract),
      json::field("atomicMutationRequestContract", &M::atomic_mutation_request_contract),
      json::field("atomicMutationResultContract", &M::atomic_mutation_result_contract),
      json::field("valueRegistryRequestContract", &M::value_registry_request_contract),
      json::field("valueRegistryResultContract", &M::value_registry_result_contract),
      json::field("locationCleanupRequestContract", &M::location_cleanup_request_contract),
      json::field("locationCleanupResultContract", &M::location_cleanup_result_contract),
      json::field("logIntegrityRequestContract", &M::log_integrity_request_contract),
      json::field("logIntegrityResultContract", &M::log_integrity_result_contract),
      json::field("trackPreparedSourceContract", &M::track_prepared_source_contract),
      json::field("trackWindowRequestContract", &M::track_window_request_contract),
      json::field("trackWindowPayloadContract", &M::track_window_payload_contract),
      json::field("trackWindowSceneSourceContract", &M::track_window_scene_source_contract),
      json::field("trackWindowViewStateContract", &M::track_window_view_state_contract),
      json::field("trackWindowFeatureSettingsContract", &M::track_window_feature_settings_contract),
      json::field("handleScope", &M::handle_scope),
      json::field("transport", &M::transport),
      json::field("operationRegistryContract", &M::operation_registry_contract),
      json::field("operationRegistryContractVersion", &M::operation_registry_contract_version),
      json::field("operationRegistryFingerprint", &M::operation_registry_fingerprint),
      json::field("operations", &M::operations),
  });
  return record_spec;
}

}  // namespace

// Takes the outcome of a load instead of loading by itself, so a failed load and a registry of any
// content go through the same path.
HostResult<std::string> binding_manifest_from(const Result<CoreOperationRegistry>& loaded) {
  // The loader's own error text becomes the detail of the host error, so the cause is not lost.
  // The return also has to come before loaded.value() is used.
  if (!loaded) return fail(host_error(op::kBindingManifest, host_code::kSessionUnavailable, loaded.error()));
  const CoreOperationRegistry& registry = loaded.value();
  // A registry made for another binding contract is refused outright; no manifest is written with
  // a fingerprint and operations that belong to a different contract.
  if (registry.binding_contract_name != kBindingContractName) {
    return fail(host_error(op::kBindingManifest, host_code::kSessionUnavailable, kStaleRegistryDetail));
  }
  BindingManifest manifest;
  // Copied and not moved, because the registry is reached through a const reference and stays with
  // the caller.
  manifest.operation_registry_fingerprint = registry.fingerprint;
  manifest.operations = registry.operations;
  return json::write_contract_compact(manifest);
}

// The loaded registry is a temporary that lives until binding_manifest_from has returned. That is
// long enough, since the manifest holds copies and the answer is a string of its own.
HostResult<std::string> binding_manifest() {
  // Parsed, derived, validated and hashed anew on every call: the answer proves the fingerprint of
  // the registry as it stands, never a remembered load.
  return binding_manifest_from(load_core_operation_registry());
}

}  // namespace bw::host

// Field tables of the recompute answers.
#include "brightwake/core/session/recompute_results.h"

namespace bw::core {

using json::field;

// Pairs the members of the recompute answers with the key names they carry in JSON, one table per
// record type. Each json_record builds its table in a function-local static on the first call and
// returns a reference to that single object, so later calls rebuild nothing. The tables hold keys
// and member pointers and none of an answer's values. Per-log records identify their log by
// logHandle and logId, while the records that answer a whole request start with contractName and
// contractVersion.
const json::RecordSpec& WindRecomputeLogOutput::json_record() {
  using L = WindRecomputeLogOutput;
  // C++ runs this initialisation once even when several threads make the first call together, so
  // the table needs no lock. The member pointers are checked by the compiler, but the key strings
  // are not: a misspelt key still builds and changes the name that readers of the JSON see.
  static const json::RecordSpec record_spec("WindRecomputeLogOutput", {
                                                                        field("logHandle", &L::log_handle),
                                                                        field("logId", &L::log_id),
                                                                        field("outputKeys", &L::output_keys),
                                                                    });
  return record_spec;
}

// The wind answer, the maneuver receipt and the detection result share their first four keys:
// contractName, contractVersion, windDeg and mutation. They differ in what follows, and this one
// lists logs but no summaries. A rename of a shared key has to be made in each table, as no common
// base supplies it.
const json::RecordSpec& BrightwakeWindRecomputeResult::json_record() {
  using R = BrightwakeWindRecomputeResult;
  static const json::RecordSpec record_spec("BrightwakeWindRecomputeResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("windDeg", &R::wind_deg),
                                                field("mutation", &R::mutation),
                                                field("logs", &R::logs),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

// Carries the three keys of WindRecomputeLogOutput and adds computedBaseKeys and pointCountsByKey,
// so base keys stay apart from output keys.
const json::RecordSpec& AutoDerivedLogOutput::json_record() {
  using L = AutoDerivedLogOutput;
  static const json::RecordSpec record_spec("AutoDerivedLogOutput",
                                            {
                                                field("logHandle", &L::log_handle),
                                                field("logId", &L::log_id),
                                                field("computedBaseKeys", &L::computed_base_keys),
                                                field("outputKeys", &L::output_keys),
                                                field("pointCountsByKey", &L::point_counts_by_key),
                                            });
  return record_spec;
}

// Unlike the wind and maneuver answers, this one has no windDeg or mutation key; it states scope
// and reason instead, and its per-log part is called outputs rather than logs.
const json::RecordSpec& BrightwakeAutoDerivedResult::json_record() {
  using R = BrightwakeAutoDerivedResult;
  // mutationBatch is the one field in these tables marked omit_when_absent: without a batch the
  // key is left out altogether. A reader must therefore test for the key itself, and dropping the
  // mark would change the shape of answers that have no batch.
  static const json::RecordSpec record_spec("BrightwakeAutoDerivedResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("scope", &R::scope),
                                                field("reason", &R::reason),
                                                field("outputs", &R::outputs),
                                                field("registryKeysAdded", &R::registry_keys_added),
                                                field("mutationBatch", &R::mutation_batch).omit_when_absent(),
                                                field("revisions", &R::revisions),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

// A handle stays the same when commit_resident_log replaces the log under it, so logHandle and
// logId alone do not tell which contents were summarised. residentIdentity and maneuverRevision
// travel with them for that reason.
const json::RecordSpec& ManeuverDetectionSummary::json_record() {
  using S = ManeuverDetectionSummary;
  // Event counts sit together under eventCounts here, whereas ManeuverDetectionLogCounts gives
  // tacks, gybes and roundings a key each. The two candidate keys are spelt the same in both
  // tables.
  static const json::RecordSpec record_spec("ManeuverDetectionSummary",
                                            {
                                                field("logHandle", &S::log_handle),
                                                field("logId", &S::log_id),
                                                field("residentIdentity", &S::resident_identity),
                                                field("maneuverRevision", &S::maneuver_revision),
                                                field("datasetKey", &S::dataset_key),
                                                field("windKey", &S::wind_key),
                                                field("generation", &S::generation),
                                                field("updatedAtMs", &S::updated_at_ms),
                                                field("eventCounts", &S::event_counts),
                                                field("typeSpecs", &S::type_specs),
                                                field("candidateDiagnosticCount", &S::candidate_diagnostic_count),
                                                field("candidateRejectionCounts", &S::candidate_rejection_counts),
                                            });
  return record_spec;
}

// The receipt reports summaries and has no logs key, so per-log counts have to be read from
// BrightwakeManeuverDetectionResult.
const json::RecordSpec& BrightwakeManeuverRecomputeCommitReceipt::json_record() {
  using R = BrightwakeManeuverRecomputeCommitReceipt;
  static const json::RecordSpec record_spec("BrightwakeManeuverRecomputeCommitReceipt",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("windDeg", &R::wind_deg),
                                                field("mutation", &R::mutation),
                                                field("summaries", &R::summaries),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

// Several keys differ only by a final s: roundingCount and roundingCounts, sailGpTransitionCount
// and sailGpTransitionCounts, specialMomentCount and specialMomentCounts. Each is bound to its own
// member, so check both the string and the pointer when editing a pair.
const json::RecordSpec& ManeuverDetectionLogCounts::json_record() {
  using C = ManeuverDetectionLogCounts;
  // Nothing here adds up or compares the counts. A total and its matching breakdown are separate
  // members, and whoever fills the record has to keep them in step.
  static const json::RecordSpec record_spec(
      "ManeuverDetectionLogCounts",
      {
          field("logHandle", &C::log_handle),
          field("logId", &C::log_id),
          field("rowCount", &C::row_count),
          field("windCrossCount", &C::wind_cross_count),
          field("tackCount", &C::tack_count),
          field("gybeCount", &C::gybe_count),
          field("roundingCount", &C::rounding_count),
          field("roundingCounts", &C::rounding_counts),
          field("sailGpTransitionCount", &C::sail_gp_transition_count),
          field("sailGpTransitionCounts", &C::sail_gp_transition_counts),
          field("sailGpTransitionDiagnosticCount", &C::sail_gp_transition_diagnostic_count),
          field("sailGpTransitionRejectionCounts", &C::sail_gp_transition_rejection_counts),
          field("specialMomentConfiguredCount", &C::special_moment_configured_count),
          field("specialMomentEnabledCount", &C::special_moment_enabled_count),
          field("specialMomentCount", &C::special_moment_count),
          field("specialMomentCounts", &C::special_moment_counts),
          field("candidateDiagnosticCount", &C::candidate_diagnostic_count),
          field("candidateRejectionCounts", &C::candidate_rejection_counts),
      });
  return record_spec;
}

// Combines the two other shapes: logs as in the wind answer, and summaries as in the commit
// receipt, placed after diagnostics.
const json::RecordSpec& BrightwakeManeuverDetectionResult::json_record() {
  using R = BrightwakeManeuverDetectionResult;
  static const json::RecordSpec record_spec("BrightwakeManeuverDetectionResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("windDeg", &R::wind_deg),
                                                field("mutation", &R::mutation),
                                                field("logs", &R::logs),
                                                field("diagnostics", &R::diagnostics),
                                                field("summaries", &R::summaries),
                                            });
  return record_spec;
}

}  // namespace bw::core

// The incremental read projection: request checks, fingerprints of every open log, and per log the
// choice between sending auxiliary data whole and confirming the page's copy by revision.
#include "brightwake/core/session/incremental_projection.h"

#include "brightwake/core/session/maneuver_detection/maneuver_dataset.h"
#include "brightwake/core/session/source_fingerprint.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

// Answers a read request with one descriptor per open log, sending again only the auxiliary data
// that the page does not already hold. The request is checked first and its references are indexed
// by log id, then every log is fingerprinted, and only then are descriptors built. Both indexes
// are passed to the descriptor builder, which compares the page's revisions with the log's and
// picks a transfer mode for the maneuver summary and for the annotations. The session is only
// read.
const json::RecordSpec& AuxiliaryComponentTransfer::json_record() {
  using T = AuxiliaryComponentTransfer;
  // The data member disappears from the JSON when absent, so a "reuse" transfer carries just its
  // mode and revision.
  static const json::RecordSpec record_spec("AuxiliaryComponentTransfer", {
                                                                              field("mode", &T::mode),
                                                                              field("revision", &T::revision),
                                                                              field("data", &T::data).omit_when_absent(),
                                                                          });
  return record_spec;
}

const json::RecordSpec& AuxiliaryStateTransfer::json_record() {
  using T = AuxiliaryStateTransfer;
  static const json::RecordSpec record_spec("AuxiliaryStateTransfer", {
                                                                          field("residentIdentity", &T::resident_identity),
                                                                          field("annotations", &T::annotations),
                                                                      });
  return record_spec;
}

const json::RecordSpec& IncrementalLogReadDescriptor::json_record() {
  using D = IncrementalLogReadDescriptor;
  // A log without a maneuver summary has no maneuverSummary member at all, while auxiliaryTransfer
  // is not optional and states its mode for each log.
  static const json::RecordSpec record_spec("IncrementalLogReadDescriptor",
                                            {
                                                field("contractName", &D::contract_name),
                                                field("contractVersion", &D::contract_version),
                                                field("logHandle", &D::log_handle),
                                                field("logId", &D::log_id),
                                                field("sourceFingerprint", &D::source_fingerprint),
                                                field("length", &D::length),
                                                field("metadata", &D::metadata),
                                                field("revisions", &D::revisions),
                                                field("createdAtMs", &D::created_at_ms),
                                                field("valueKeys", &D::value_keys),
                                                field("metricSources", &D::metric_sources),
                                                field("multiscale", &D::multiscale),
                                                field("derivedGroups", &D::derived_groups),
                                                field("maneuverSummary", &D::maneuver_summary).omit_when_absent(),
                                                field("auxiliaryTransfer", &D::auxiliary_transfer),
                                            });
  return record_spec;
}

const json::RecordSpec& BrightwakeCoreSessionIncrementalReadProjection::json_record() {
  using P = BrightwakeCoreSessionIncrementalReadProjection;
  static const json::RecordSpec record_spec("BrightwakeCoreSessionIncrementalReadProjection",
                                            {
                                                field("contractName", &P::contract_name),
                                                field("contractVersion", &P::contract_version),
                                                field("commonOrigin", &P::common_origin),
                                                field("revisions", &P::revisions),
                                                field("logs", &P::logs),
                                            });
  return record_spec;
}

namespace {

constexpr std::string_view kInvalidContract = "incremental projection request contract is invalid";
constexpr std::string_view kInvalidReferences = "incremental projection request has invalid or duplicate auxiliary references";

// The summary of the log's committed maneuver dataset; none when the dataset is incomplete.
std::optional<json::Value> maneuver_summary_of(const ResidentLog& log) {
  std::optional<ManeuverDetectionSummary> summary = summarize_maneuver_dataset(log);
  if (!summary) return std::nullopt;
  return json::contract_to_value(*summary);
}

}  // namespace

// Returns nothing when the handle has no log. The handle picks the log, but both maps are searched
// by that log's id.
std::optional<IncrementalLogReadDescriptor> build_incremental_log_descriptor(const ResidentSession& session,
                                                                             const KnownAuxiliaryByLogId& known,
                                                                             const SourceFingerprintByLogId& fingerprints,
                                                                             std::uint64_t handle) {
  const ResidentLog* log = session.log_for_handle(handle);
  if (log == nullptr) return std::nullopt;

  const auto state = known.find(log->log_id);
  // The page's copy counts only if log id, handle and resident identity all agree. Attaching a log
  // again under the same id keeps the handle but draws another identity, so without the identity
  // test a revision number that happens to be equal could confirm data of the replaced log.
  const KnownAuxiliaryState* match =
      state != known.end() && state->second.log_handle == log->handle &&
              state->second.resident_identity == log->resident_identity
          ? &state->second
          : nullptr;

  IncrementalLogReadDescriptor d;
  // The full read descriptor's fields, but not its coverage, which would scan the timestamps.
  d.log_handle = log->handle;
  d.log_id = log->log_id;
  // Without an entry the field keeps its default. read_incremental_projection fills the map for
  // every log it can find before it calls this.
  if (const auto fingerprint = fingerprints.find(d.log_id); fingerprint != fingerprints.end()) {
    d.source_fingerprint = fingerprint->second;
  }
  d.length = log->length;
  d.metadata = log->metadata;
  d.revisions = log->revisions;
  d.created_at_ms = log->created_at_ms;
  d.value_keys = log->value_keys;
  d.metric_sources = describe_columns(log->columns);
  d.multiscale = describe_multiscale(log->multiscale);
  d.derived_groups = log->derived_groups;

  // The summary is computed even when it ends up as "reuse", because its presence decides whether
  // the member is sent. If the page holds maneuver revision 4, a log still at 4 gives "reuse", a
  // log at 5 gives "summary", and a page without a matching reference gets "full".
  if (std::optional<json::Value> summary = maneuver_summary_of(*log)) {
    ManeuverSummaryTransfer& transfer = d.maneuver_summary.emplace();
    // Set in every mode, since under "reuse" the revision is what confirms the page's copy.
    transfer.revision = log->maneuver_revision;
    if (match == nullptr) {
      transfer.mode = "full";
      transfer.data = std::move(*summary);
    } else if (match->maneuver_revision != log->maneuver_revision) {
      // The payload is the same as for "full"; only the mode differs, telling the page that its
      // reference to this log still matched.
      transfer.mode = "summary";
      transfer.data = std::move(*summary);
    } else {
      transfer.mode = "reuse";
    }
  }

  d.auxiliary_transfer.resident_identity = log->resident_identity;
  AuxiliaryComponentTransfer& annotations = d.auxiliary_transfer.annotations;
  annotations.revision = log->annotation_revision;
  // Decided apart from the maneuver summary, so one log may reuse its annotations and still send a
  // new summary, or the reverse. Without a match the annotations go out whole, even when they are
  // empty.
  if (match != nullptr && match->annotation_revision == log->annotation_revision) {
    annotations.mode = "reuse";
  } else {
    annotations.mode = "full";
    annotations.data = json::contract_to_value(log->annotations);
  }
  return d;
}

// Either the whole projection is returned or a failure; one bad reference or one failed
// fingerprint ends the call without a partial list.
Result<BrightwakeCoreSessionIncrementalReadProjection> read_incremental_projection(
    const ResidentSession& session, const IncrementalReadProjectionRequest& request) {
  if (request.contract_name != kIncrementalProjectionRequestContract ||
      request.contract_version != kIncrementalProjectionVersion) {
    return fail(std::string(kInvalidContract));
  }
  KnownAuxiliaryByLogId known;
  for (const KnownAuxiliaryState& state : request.known_auxiliary) {
    // Blank ids, a zero handle and a second reference to the same log id are refused. Trimming
    // serves only the blank test: the id is stored and compared as sent, so ids that differ in
    // surrounding spaces are different logs.
    if (trim(state.log_id).empty() || trim(state.resident_identity).empty() || state.log_handle == 0 ||
        known.contains(state.log_id)) {
      return fail(std::string(kInvalidReferences));
    }
    known.emplace(state.log_id, state);
  }
  // A separate pass, so that a fingerprint failure is reported before any descriptor has been
  // built.
  SourceFingerprintByLogId fingerprints;
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    // A handle in the order list without a log is skipped here, and again below, where the
    // descriptor builder returns nothing for it.
    if (log == nullptr) continue;
    auto fingerprint = source_fingerprint(*log);
    if (!fingerprint) return fingerprint.failure();
    fingerprints.insert_or_assign(log->log_id, std::move(fingerprint).value());
  }

  BrightwakeCoreSessionIncrementalReadProjection projection;
  projection.common_origin = session.common_origin;
  projection.revisions = session.revisions;
  // An upper bound, as handles without a log add no entry. The entries follow the session's log
  // order.
  projection.logs.reserve(session.log_order.size());
  for (const std::uint64_t handle : session.log_order) {
    if (auto descriptor = build_incremental_log_descriptor(session, known, fingerprints, handle)) {
      projection.logs.push_back(std::move(*descriptor));
    }
  }
  return projection;
}

json::Value incremental_read_projection_to_value(const BrightwakeCoreSessionIncrementalReadProjection& projection) {
  return json::contract_to_value(projection);
}

}  // namespace bw::core

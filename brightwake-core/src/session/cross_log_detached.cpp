// Revision, coverage and identity checks of a detached cross-log run, then the kernel with the
// session's timeline cache.
#include "brightwake/core/session/cross_log_detached.h"

#include <memory>
#include <set>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/numeric/civil_time.h"

#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// Each log the request names once, in ascending byte order.
std::set<std::string> named_log_ids(const crosslog::CrossLogDerivedPackedRequest& request) {
  // The set drops an id that is named in more than one place, so its size can be compared with the
  // sizes of the expectation maps.
  std::set<std::string> ids(request.open_log_ids.begin(), request.open_log_ids.end());
  for (const crosslog::CurrentLegEntryRequest& entry : request.entries) ids.insert(entry.log_id);
  if (request.cross_log_open_log_ids) ids.insert(request.cross_log_open_log_ids->begin(), request.cross_log_open_log_ids->end());
  return ids;
}

// A failed check or the kernel's refusal: its text is both the code and the message.
Failure<SessionDiagnostic> refused(std::string_view code) {
  return fail(core_error_with_detail(code, std::string(code)));
}

// [metadataRevision, selectionRevision, [openLogIds...], {logId: identity}]: never the shape of a
// recompute's key, so the two never share a timeline by accident.
std::string detached_cache_key(const ResidentSession& session, const CrossLogDetachedRequest& request) {
  // Open ids keep the request's order, so the same logs in another order give a different key.
  json::Array open;
  for (const std::string& id : request.request.open_log_ids) open.emplace_back(id);
  json::Object identities;
  for (const auto& [id, identity] : request.expected_log_identities) identities.push_back_sorted(id, identity);
  json::Array key;
  // Both revisions are in the key, so a metadata or selection change does not reuse the timeline
  // of an earlier state.
  key.emplace_back(session.revisions.metadata_revision);
  key.emplace_back(session.revisions.selection_revision);
  key.emplace_back(std::move(open));
  key.emplace_back(std::move(identities));
  return json::to_compact(json::Value(std::move(key)));
}

}  // namespace

// The kernel starts only when the contract, session revisions, named logs, entry times and rows
// have passed, and a failed check returns at once. The request is taken by value because its parts
// are moved into the kernel and the result.
Result<BrightwakeCrossLogDetachedResult, SessionDiagnostic> run_crosslog_detached(ResidentSession& session,
                                                                                CrossLogDetachedRequest request,
                                                                                Executor& executor) {
  if (request.contract_name != kCrossLogDetachedRequestContract || request.contract_version != 1) {
    return refused("crosslog_detached_contract_invalid");
  }
  if (!(request.expected_revisions == session.revisions)) return refused("crosslog_detached_revision_stale");
  {
    const std::set<std::string> named = named_log_ids(request.request);
    // Equal sizes together with a successful lookup for every named id mean that both maps hold
    // exactly the named logs. For names a and b, a map with a, b and c fails here; one with a and
    // c passes here and fails below when b is looked up.
    if (named.size() != request.expected_log_identities.size() ||
        named.size() != request.expected_log_revisions.size()) {
      return refused("crosslog_detached_identity_coverage_invalid");
    }
    for (const std::string& id : named) {
      // An id without a handle and a handle without a resident log both count as a stale log.
      const std::optional<std::uint64_t> handle = log_handle_for_id(session, id);
      const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
      if (log == nullptr) return refused(kCrossLogDetachedLogStale);
      const auto identity = request.expected_log_identities.find(id);
      // An id missing from the map gets the same refusal as a changed identity, and is tested
      // first because the end iterator must not be dereferenced.
      if (identity == request.expected_log_identities.end() || identity->second != log->resident_identity) {
        return refused("crosslog_detached_resident_identity_stale");
      }
      const auto revisions = request.expected_log_revisions.find(id);
      // Tested apart from the identity, so the caller can tell by the code whether a log was
      // changed or replaced by another identity.
      if (revisions == request.expected_log_revisions.end() ||
          revisions->second.derived_revision != log->revisions.derived_revision ||
          revisions->second.projection_revision != log->revisions.projection_revision) {
        return refused("crosslog_detached_log_revision_stale");
      }
    }
  }
  for (const crosslog::CurrentLegEntryRequest& entry : request.request.entries) {
    // Checked ahead of the kernel, so a time out of range is reported under its own code with a
    // message naming raceStartTime.
    if (beyond_page_clock(entry.race_start_time)) {
      return fail(core_error_with_detail(kTimeOutOfRangeCode, time_out_of_range_message("raceStartTime")));
    }
  }
  if (Status rows = crosslog::check_current_leg_request_rows(request.request); !rows) return refused(rows.error());
  // Built before request.request is moved away, since the key reads its open ids.
  const std::string key = detached_cache_key(session, request);
  // Resetting only after the checks means a refused request leaves the cached timeline as it was.
  if (request.force_fresh) session.cross_log_cache.reset();
  // Only the inner request is moved here; request_id and the expectation maps are still read
  // below.
  auto run = crosslog::compute_crosslog(std::move(request.request), &session.cross_log_cache, key, executor);
  if (!run) return refused(run.error());
  BrightwakeCrossLogDetachedResult result;
  result.request_id = request.request_id;
  result.revisions = session.revisions;
  result.expected_log_identities = std::move(request.expected_log_identities);
  result.expected_log_revisions = std::move(request.expected_log_revisions);
  result.outputs = std::move(run->entries);
  result.profile = std::move(run->profile);
  // Copies of the result share this one buffer, and the const type keeps holders from changing it
  // for each other.
  result.payload = std::make_shared<const Bytes>(std::move(run->payload));
  return result;
}

using json::field;

const json::RecordSpec& CrossLogDetachedRequest::json_record() {
  using R = CrossLogDetachedRequest;
  // Built on the first call and kept from then on, so the returned reference stays valid.
  static const json::RecordSpec record_spec = json::RecordSpec("CrossLogDetachedRequest",
                                     {
                                         field("contractName", &R::contract_name),
                                         field("contractVersion", &R::contract_version),
                                         field("requestId", &R::request_id),
                                         field("expectedRevisions", &R::expected_revisions),
                                         field("expectedLogIdentities", &R::expected_log_identities),
                                         field("expectedLogRevisions", &R::expected_log_revisions),
                                         field("forceFresh", &R::force_fresh).defaulted(),
                                         field("request", &R::request),
                                     }).minus_zero_as_float();
  return record_spec;
}

const json::RecordSpec& BrightwakeCrossLogDetachedResult::json_record() {
  using R = BrightwakeCrossLogDetachedResult;
  // The payload has no field here, so whoever sends the record must pass the bytes on separately.
  static const json::RecordSpec record_spec("BrightwakeCrossLogDetachedResult",
                                     {
                                         field("contractName", &R::contract_name),
                                         field("contractVersion", &R::contract_version),
                                         field("requestId", &R::request_id),
                                         field("revisions", &R::revisions),
                                         field("expectedLogIdentities", &R::expected_log_identities),
                                         field("expectedLogRevisions", &R::expected_log_revisions),
                                         field("outputs", &R::outputs),
                                         field("profile", &R::profile),
                                     });
  return record_spec;
}

}  // namespace bw::core

// The selection and analysis control operations: decode, one core call on the resident session, write.
#include "brightwake/host/session/selection_operations.h"

#include "brightwake/core/selection/analysis_control_intent.h"
#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

namespace {

// Resolves selections and applies analysis control intents on the resident session. Flags such as
// detached are looked up in the request text itself, beside the decoded record. An intent with
// applySwd can run twice: a detached probe supplies a suggested wind direction, and the real run
// then uses the direction chosen with its help. That choice draws on the slot's swd_action memory,
// which is worked on as a copy and written back once the real run has succeeded.
constexpr std::string_view kDetachedFlag = "detached";
constexpr std::string_view kApplySwdFlag = "applySwd";
constexpr std::string_view kResetSwdActionFlag = "resetSwdAction";
// The reason of a wind the page set from a suggestion, not by hand.
constexpr std::string_view kWindSuggestReason = "wind:suggest";

std::vector<std::uint64_t> open_log_handles(const core::ResidentSession& session) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t h : session.log_order) {
    // Handles in log_order without a log are left out, so the action key is made from logs that
    // can be found. With the order 3, 5, 8 and no log for 5, the list is 3, 8.
    if (session.log_for_handle(h) != nullptr) out.push_back(h);
  }
  return out;
}

std::optional<std::string> source_fingerprint(const core::BrightwakeAnalysisControlResult& result) {
  if (!result.swd_recommendation) return std::nullopt;
  return result.swd_recommendation->diagnostics.source_fingerprint;
}

std::string action_key_after(const core::AnalysisControlIntent& intent, const core::ResidentSession& session,
                             const core::BrightwakeAnalysisControlResult& result) {
  // Revisions and handles are read at the moment of the call, so a key made after a run reflects
  // what that run changed in the session.
  return swd_action_key(intent, session.revisions, open_log_handles(session), source_fingerprint(result));
}

}  // namespace

HostResult<std::string> get_selection_result(ResidentSlot& slot, std::string_view request_json) {
  const std::string_view operation = op::kGetSelectionResult;
  if (!slot) return fail(session_not_loaded(operation));
  // The text is first read as plain JSON, whose failures (a value nested too deep or out of range
  // under any member) are told before the record reader's.
  if (auto generic = decode_request_json(operation, request_json); !generic) return generic.failure();
  auto request = decode_request_json<core::SelectionRequest>(operation, request_json);
  if (!request) return request.failure();
  auto result = host_flag_enabled(request_json, kDetachedFlag) ? core::resolve_selection_detached(slot->session, *request)
                                                 : core::resolve_selection(slot->session, *request);
  if (!result) return fail(host_error_from_core_error(operation, std::move(result).error()));
  return json::write_contract_compact(*result);
}

HostResult<std::string> apply_analysis_control_intent(ResidentSlot& slot, std::string_view request_json,
                                                      Executor& executor) {
  const std::string_view operation = op::kApplyAnalysisControlIntent;
  if (!slot) return fail(session_not_loaded(operation));
  if (auto generic = decode_request_json(operation, request_json); !generic) return generic.failure();
  auto read = decode_request_json<core::AnalysisControlIntent>(operation, request_json);
  if (!read) return read.failure();
  core::AnalysisControlIntent intent = std::move(read).value();
  core::ResidentSession& session = slot->session;
  // An intent that fills the settings or uses the stored wind overrides the flag and takes the
  // single-run path.
  const bool apply_swd = host_flag_enabled(request_json, kApplySwdFlag) && !intent.fill_swd_settings && !intent.use_stored_wind;
  // The memory is a copy, so an early return below leaves the slot's own memory as it was, even
  // when the request asked for a reset.
  SwdActionMemory memory = host_flag_enabled(request_json, kResetSwdActionFlag) ? SwdActionMemory{} : slot->swd_action;
  const auto run = [&](const core::AnalysisControlIntent& i) -> HostResult<core::BrightwakeAnalysisControlResult> {
    auto result = core::apply_analysis_control_intent(session, i, executor);
    if (!result) return fail(host_error_from_core_error(operation, std::move(result).error()));
    return std::move(result).value();
  };
  if (!apply_swd) {
    // A wind committed for another reason than a suggestion clears the memory, so the next
    // applySwd request starts without a remembered action. A commit with the reason wind:suggest
    // keeps it.
    if (intent.commit_wind && intent.reason != kWindSuggestReason) memory = SwdActionMemory{};
  } else {
    core::AnalysisControlIntent probe = intent;
    // The probe is after the recommendation alone: it is detached, commits no wind, and has the
    // recomputations and the optional scope and leg work switched off. These changes are made on a
    // copy, so the real run still carries out what the intent asked for.
    probe.commit_wind = false;
    probe.recommend_swd = true;
    probe.detached = true;
    probe.recompute_cross_log = false;
    probe.recompute_maneuvers = false;
    probe.auto_derived_scope.reset();
    probe.leg_calculation.reset();
    auto probed = run(probe);
    if (!probed) return probed.failure();
    const std::optional<double> suggested =
        probed->swd_recommendation ? probed->swd_recommendation->swd_deg : std::nullopt;
    // Without a suggestion the probe is the answer and the action memory stays as it was.
    if (!suggested) return json::write_contract_compact(*probed);
    // The key is made from the intent while it still holds the requested direction, and from the
    // probe's fingerprint. The chosen direction then replaces wind_deg for the real run.
    intent.wind_deg =
        choose_swd_action_direction(memory, action_key_after(intent, session, *probed), intent.wind_deg, *suggested);
  }
  auto result = run(intent);
  if (!result) return result.failure();
  // The key is made again after the real run, because wind_deg has been replaced and the run may
  // have moved the revisions. Keeping the key from before the run would tie the memory to a state
  // that may be gone by the next request.
  if (apply_swd) memory.action_key = action_key_after(intent, session, *result);
  // Reached in both modes, but just after a successful run; this is the one place where the slot's
  // memory is changed.
  slot->swd_action = std::move(memory);
  return json::write_contract_compact(*result);
}

}  // namespace bw::host

// The consent reducer: every fault of a text is reported with a fixed message, never the reader's.
#include "brightwake/host/host_application/diagnostics_consent.h"

#include <limits>

#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Takes the stored consent text and one command, both JSON, and answers with a transition: the
// next state, whether it changed, whether use is authorized and which categories to purge. Nothing
// is kept between calls, so the caller has to hand in the state again each time. Every command
// except init reads that state through one shared check of size, shape and contract. Only
// setChoices and markInvitationSeen alter a state they have read, and both raise its revision
// first, which is the number authorize compares. A failure returns before any transition is
// written.
constexpr const char* kTooLarge = "Diagnostics consent JSON exceeds maximum size.";
constexpr const char* kExhausted = "Diagnostics consent revision is exhausted.";
constexpr std::string_view kErrorReports = "errorReports";
constexpr std::string_view kUsageSummaries = "usageSummaries";

// Refuses at the largest 64-bit value instead of wrapping to 0, since a reused number could match
// an expectedRevision taken long before. On failure the state is untouched, so callers raise the
// revision before they change other fields.
Status raise_revision(DiagnosticsConsentState& state) {
  if (state.revision == std::numeric_limits<std::uint64_t>::max()) return fail(kExhausted);
  ++state.revision;
  return {};
}

}  // namespace

const json::RecordSpec& DiagnosticsConsentState::json_record() {
  using json::field;
  using S = DiagnosticsConsentState;
  static const json::RecordSpec record_spec = json::RecordSpec("DiagnosticsConsentState", {
                                                                           field("contractName", &S::contractName),
                                                                           field("contractVersion", &S::contractVersion),
                                                                           field("errorReports", &S::errorReports),
                                                                           field("usageSummaries", &S::usageSummaries),
                                                                           field("invitationSeen", &S::invitationSeen),
                                                                           field("revision", &S::revision),
                                                                       })
                                                         .deny_unknown_keys().wide_integers_as_integers();
  return record_spec;
}

// Only the command name has no default. The other fields depend on the command, so the reducer
// checks for the ones it needs and can name the missing one in its message.
const json::RecordSpec& DiagnosticsConsentCommand::json_record() {
  using json::field;
  using C = DiagnosticsConsentCommand;
  static const json::RecordSpec record_spec = json::RecordSpec("DiagnosticsConsentCommand", {
                                                                             field("command", &C::command),
                                                                             field("errorReports", &C::errorReports).defaulted(),
                                                                             field("usageSummaries", &C::usageSummaries).defaulted(),
                                                                             field("category", &C::category).defaulted(),
                                                                             field("expectedRevision", &C::expectedRevision).defaulted(),
                                                                         })
                                                           .deny_unknown_keys().wide_integers_as_integers();
  return record_spec;
}

// Only an authorize command sets authorized; leaving it out otherwise lets a reader tell "not
// asked" from "refused".
const json::RecordSpec& DiagnosticsConsentTransition::json_record() {
  using json::field;
  using T = DiagnosticsConsentTransition;
  static const json::RecordSpec record_spec = json::RecordSpec("DiagnosticsConsentTransition", {
                                                                                field("contractName", &T::contractName),
                                                                                field("contractVersion", &T::contractVersion),
                                                                                field("state", &T::state),
                                                                                field("changed", &T::changed),
                                                                                field("authorized", &T::authorized).omit_when_absent(),
                                                                                field("categoriesToPurge", &T::categoriesToPurge),
                                                                            }).wide_integers_as_integers();
  return record_spec;
}

DiagnosticsConsentState default_diagnostics_consent_state() { return DiagnosticsConsentState{}; }

Result<DiagnosticsConsentState> read_diagnostics_consent_state(const std::optional<std::string>& state_json) {
  if (!state_json) return fail("Diagnostics consent command requires state.");
  // Size is checked before parsing, so an oversized text costs no parsing work.
  if (state_json->size() > kMaxDiagnosticsConsentJsonBytes) return fail(kTooLarge);
  auto state = json::read_contract_from_text<DiagnosticsConsentState>(*state_json);
  // A text that does not parse and one with a foreign contract name or version get the same
  // message. The test for a failed read must stay first, because the other two look inside the
  // result.
  if (!state || state->contractName != kDiagnosticsConsentContractName ||
      state->contractVersion != kDiagnosticsConsentContractVersion) {
    return fail("Diagnostics consent state schema is invalid.");
  }
  return state;
}

Result<std::string> diagnostics_consent_reduce(const std::optional<std::string>& state_json,
                                               std::string_view command_json) {
  if (command_json.size() > kMaxDiagnosticsConsentJsonBytes) return fail(kTooLarge);
  auto command = json::read_contract_from_text<DiagnosticsConsentCommand>(command_json);
  if (!command) return fail("Diagnostics consent command schema is invalid.");

  DiagnosticsConsentTransition transition;
  const std::string& kind = command->command;
  // init ignores any state passed in, even a malformed one, and so works as the way back from a
  // state the other commands refuse.
  if (kind == "init") {
    transition.state = default_diagnostics_consent_state();
  } else if (kind == "validate") {
    auto state = read_diagnostics_consent_state(state_json);
    if (!state) return state.failure();
    transition.state = std::move(*state);
  } else if (kind == "authorize") {
    auto state = read_diagnostics_consent_state(state_json);
    if (!state) return state.failure();
    // The state is read before this check, so a bad state is reported ahead of a missing revision;
    // setChoices checks its own fields first.
    if (!command->expectedRevision) return fail("Diagnostics consent authorize requires expectedRevision.");
    // A missing or unknown category matches neither name, so it ends as authorized false in a
    // normal transition, not as a failure.
    const std::string category = command->category.value_or("");
    const bool allowed = (category == kUsageSummaries && state->usageSummaries) ||
                         (category == kErrorReports && state->errorReports);
    // The revision must match exactly. With usageSummaries on at revision 7, an expectedRevision
    // of 7 is authorized, while 6 or 8 is refused although the choice is on.
    transition.authorized = allowed && *command->expectedRevision == state->revision;
    transition.state = std::move(*state);
  } else if (kind == "setChoices") {
    if (!command->errorReports) return fail("Diagnostics consent setChoices requires errorReports.");
    if (!command->usageSummaries) return fail("Diagnostics consent setChoices requires usageSummaries.");
    auto state = read_diagnostics_consent_state(state_json);
    if (!state) return state.failure();
    // A category is purged only when it goes from on to off, so this has to compare before the new
    // choices overwrite the old. Turning errorReports off while usageSummaries stays on lists
    // errorReports alone.
    if (state->errorReports && !*command->errorReports) transition.categoriesToPurge.emplace_back(kErrorReports);
    if (state->usageSummaries && !*command->usageSummaries) transition.categoriesToPurge.emplace_back(kUsageSummaries);
    // Repeating the current choices leaves the revision alone, so an expectedRevision held
    // elsewhere stays valid. Changing both at once raises it a single time, for example from 4 to
    // 5.
    if (state->errorReports != *command->errorReports || state->usageSummaries != *command->usageSummaries) {
      if (auto raised = raise_revision(*state); !raised) return raised.failure();
      state->errorReports = *command->errorReports;
      state->usageSummaries = *command->usageSummaries;
      transition.changed = true;
    }
    transition.state = std::move(*state);
  } else if (kind == "markInvitationSeen") {
    auto state = read_diagnostics_consent_state(state_json);
    if (!state) return state.failure();
    // The flag only goes from false to true here; a second call returns the same state with its
    // revision and changed left as they were.
    if (!state->invitationSeen) {
      if (auto raised = raise_revision(*state); !raised) return raised.failure();
      state->invitationSeen = true;
      transition.changed = true;
    }
    transition.state = std::move(*state);
  } else {
    return fail("Diagnostics consent command is invalid.");
  }
  return json::write_contract_compact(transition);
}

}  // namespace bw::host

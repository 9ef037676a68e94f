// The open preflight state machine: the pending opening, its plans and the settlement that follows.
#include "brightwake/host/host_application/open_preflight.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// The spec is a function-local static, so it is built on the first call and the same object is
// returned afterwards; the other json_record functions here work the same way. The quoted names
// are the JSON member names and must keep their spelling, whatever the C++ fields are called.
const json::RecordSpec& LogCoverage::json_record() {
  static const json::RecordSpec record_spec("LogCoverage", {
                                                        field("startTs", &LogCoverage::start_ts),
                                                        field("endTs", &LogCoverage::end_ts),
                                                    });
  return record_spec;
}

// Title and coverage are marked defaulted, and the code below copes with both being blank or
// absent: title_or_id falls back to the log ID, and is_mismatch treats a log without coverage as
// matching everything.
const json::RecordSpec& OpenLogEvidence::json_record() {
  static const json::RecordSpec record_spec("OpenLogEvidence", {
                                                            field("logId", &OpenLogEvidence::log_id),
                                                            field("title", &OpenLogEvidence::title).defaulted(),
                                                            field("coverage", &OpenLogEvidence::coverage).defaulted(),
                                                        });
  return record_spec;
}

const json::RecordSpec& OpenPreflightMismatch::json_record() {
  static const json::RecordSpec record_spec("OpenPreflightMismatch", {
                                                                  field("incoming", &OpenPreflightMismatch::incoming),
                                                                  field("existing", &OpenPreflightMismatch::existing),
                                                              });
  return record_spec;
}

const json::RecordSpec& OpenPreflightDetail::json_record() {
  using D = OpenPreflightDetail;
  static const json::RecordSpec record_spec("OpenPreflightDetail", {
                                                                field("incomingLogId", &D::incoming_log_id),
                                                                field("incomingTitle", &D::incoming_title),
                                                                field("incomingStartTs", &D::incoming_start_ts),
                                                                field("incomingEndTs", &D::incoming_end_ts),
                                                                field("existingLogId", &D::existing_log_id),
                                                                field("existingTitle", &D::existing_title),
                                                                field("existingStartTs", &D::existing_start_ts),
                                                                field("existingEndTs", &D::existing_end_ts),
                                                            });
  return record_spec;
}

// The first two IDs tie an answer to one plan: operationId and revision are filled in per plan by
// build_presentation, and resolve_open_preflight ignores an answer whose pair is no longer the
// pending one. The remaining fields are the same for every plan and come from the built-in
// document.
const json::RecordSpec& OpenPreflightContinuation::json_record() {
  using C = OpenPreflightContinuation;
  static const json::RecordSpec record_spec(
      "OpenPreflightContinuation", {
                                       field("commandType", &C::command_type),
                                       field("operationId", &C::operation_id),
                                       field("revision", &C::revision),
                                       field("requiresFreshExistingEvidence", &C::requires_fresh_existing_evidence),
                                       field("verifyIncomingBeforeDetach", &C::verify_incoming_before_detach),
                                       field("rollbackIncomingOnFailure", &C::rollback_incoming_on_failure),
                                   });
  return record_spec;
}

const json::RecordSpec& OpenPreflightPresentation::json_record() {
  using P = OpenPreflightPresentation;
  static const json::RecordSpec record_spec("OpenPreflightPresentation",
                                     {
                                         field("titleCode", &P::title_code),
                                         field("title", &P::title),
                                         field("messageCode", &P::message_code),
                                         field("message", &P::message),
                                         field("mismatchedExistingCount", &P::mismatched_existing_count),
                                         field("existingCount", &P::existing_count),
                                         field("choices", &P::choices),
                                         field("cancelChoiceId", &P::cancel_choice_id),
                                         field("details", &P::details),
                                         field("continuation", &P::continuation),
                                     });
  return record_spec;
}

// detachLogIds depends on the phase: in a completed plan it names existing logs to close, in a
// rollback plan it names incoming logs to take out again. The presentation is filled in only for a
// confirmation.
const json::RecordSpec& OpenPreflightPlan::json_record() {
  using P = OpenPreflightPlan;
  static const json::RecordSpec record_spec("OpenPreflightPlan", {
                                                              field("contractName", &P::contract_name),
                                                              field("contractVersion", &P::contract_version),
                                                              field("operationId", &P::operation_id),
                                                              field("revision", &P::revision),
                                                              field("phase", &P::phase),
                                                              field("incomingLogIds", &P::incoming_log_ids),
                                                              field("mismatches", &P::mismatches),
                                                              field("detachLogIds", &P::detach_log_ids),
                                                              field("presentation", &P::presentation),
                                                          });
  return record_spec;
}

namespace {

// Parsed at run time rather than only read by people: plan_open_preflight takes "choices" and
// presentation_texts takes "presentation". The choice IDs must stay equal to the literals compared
// in resolve_open_preflight, and the phases to the constants below. The placeholders in
// messageTemplate must match the ones build_presentation replaces. The text must not contain a
// closing parenthesis followed by a double quote, which would end the raw string early.
constexpr std::string_view kOpenPreflightDocument = R"({
  "contractName": "BrightwakeOpenPreflight",
  "contractVersion": 1,
  "owner": "brightwake-session-host::HostApplication::OpenPreflight",
  "commandEnvelope": {"contractName": "BrightwakeHostCommand", "contractVersion": 4},
  "commands": ["begin-open-preflight", "resolve-open-preflight", "finish-open-preflight", "abort-open-preflight", "settle-open-preflight"],
  "effectType": "open-preflight-planned",
  "phases": ["confirmation", "ready", "cancelled", "completed", "rollback"],
  "choices": [
    {"id": "replace", "label": "Close existing and open", "role": "confirm"},
    {"id": "keep", "label": "Keep existing and open", "role": "alternate"},
    {"id": "cancel", "label": "Cancel", "role": "cancel"}
  ],
  "evidence": {
    "logId": "stable resident attachment ID; reserve before preflight if catalog ID is absent; cache filename is not a substitute",
    "title": "host display title",
    "coverage": "nullable {startTs,endTs}; milliseconds since Unix epoch, from full Core timestamp source"
  },
  "planFields": ["contractName", "contractVersion", "operationId", "revision", "phase", "incomingLogIds", "mismatches", "detachLogIds", "presentation"],
  "policy": {
    "scope": "explicit opening only; library import and automatic restoration are excluded",
    "mismatch": "any staged incoming/existing pair with valid coverage that does not overlap",
    "overlap": "inclusive endpoints",
    "alreadyOpen": "exclude before reading and again on confirmation revalidation",
    "duplicates": "first occurrence per trimmed stable ID",
    "unknownCoverage": "neutral; preserve existing Core validation and availability behavior",
    "warning": "one confirmation for the whole batch, with mismatched pairs and local date/time ranges",
    "stale": "ignore old operation/revision; changed open IDs or coverage produce a revised plan and fresh confirmation if still mismatched",
    "replacement": "stage and verify all incoming bytes, confirm, attach and validate all incoming logs, then atomically detach the planned existing set",
    "failure": "before existing detach, roll back incoming attachments and retain the original session; failed atomic detach retains the originals and returns an incoming rollback plan",
    "continuation": "process-local; never restored or persisted; title or ordering changes alone do not require another confirmation",
    "identity": "staging may reserve a transient attachment ID through the established open identity adapter; attachment consumes that exact reservation, publishing catalog identity only after successful attach"
  },
  "presentation": {
    "titleCode": "open_time_ranges",
    "title": "Different time ranges",
    "messageCode": "open_time_overlap",
    "messageTemplate": "New logs do not overlap {mismatchedExistingCount} out of {existingCount} already-open logs.",
    "messageArguments": ["mismatchedExistingCount", "existingCount"],
    "details": "ordered incoming/existing disjoint pairs, with Core full timestamp coverage; date/time formatting is local to each host",
    "continuation": {"commandType": "resolve-open-preflight", "requiresFreshExistingEvidence": true, "verifyIncomingBeforeDetach": true, "rollbackIncomingOnFailure": true},
    "choicePolicy": "ordered owner choices; cancel on dismissal; ignore callbacks for another operation/revision"
  }
})";

// Confirmation is the one phase for which build_open_preflight_plan attaches a presentation;
// completed is the one that abort_open_preflight may turn into a rollback.
constexpr std::string_view kPhaseConfirmation = "confirmation";
constexpr std::string_view kPhaseReady = "ready";
constexpr std::string_view kPhaseCancelled = "cancelled";
constexpr std::string_view kPhaseCompleted = "completed";
constexpr std::string_view kPhaseRollback = "rollback";

// The presentation's fixed parts, read from the document once.
struct PresentationTexts {
  std::vector<OpenPreflightChoice> choices;
  std::string cancel_choice_id;
  std::string title_code, title, message_code, message_template;
  OpenPreflightContinuation continuation;
};

// A missing key and a value that is not a string both give an empty string, so a gap in the
// document shows up as blank text instead of a failure.
std::string presentation_text(const json::Value& object, std::string_view key) {
  const json::Value* found = object.find(key);
  return found != nullptr && found->is_string() ? std::string(found->as_string()) : std::string();
}

// Built once on first use and shared by every confirmation. The operation ID and revision inside
// the continuation stay unset here, because they belong to a single plan; build_presentation sets
// them on its own copy.
const PresentationTexts& presentation_texts() {
  static const PresentationTexts texts = [] {
    PresentationTexts t;
    const json::Value& document = load_open_preflight_document();
    // The built-in document always plans; a failed plan would offer no choices.
    if (auto planned = plan_open_preflight(document)) t.choices = std::move(planned).value();
    for (const OpenPreflightChoice& choice : t.choices) {
      // The cancel choice is found by its role, while plan_open_preflight checks for the ID
      // "cancel"; an entry in the document has to carry both to satisfy the two lookups.
      if (choice.role == "cancel") {
        t.cancel_choice_id = choice.id;
        break;
      }
    }
    if (const json::Value* presentation = document.find("presentation")) {
      t.title_code = presentation_text(*presentation, "titleCode");
      t.title = presentation_text(*presentation, "title");
      t.message_code = presentation_text(*presentation, "messageCode");
      t.message_template = presentation_text(*presentation, "messageTemplate");
      if (const json::Value* continuation = presentation->find("continuation")) {
        t.continuation.command_type = presentation_text(*continuation, "commandType");
        // A flag counts as true only when it is present, is a boolean and is true; an absent or
        // differently typed member reads as false.
        auto flag = [&](std::string_view key) {
          const json::Value* v = continuation->find(key);
          return v != nullptr && v->is_bool() && v->as_bool();
        };
        t.continuation.requires_fresh_existing_evidence = flag("requiresFreshExistingEvidence");
        t.continuation.verify_incoming_before_detach = flag("verifyIncomingBeforeDetach");
        t.continuation.rollback_incoming_on_failure = flag("rollbackIncomingOnFailure");
      }
    }
    return t;
  }();
  return texts;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes after the inserted value, not at its start, so a value that contained the
  // placeholder could not make the loop run forever. With the text "{n} of {n}" and the value
  // "12", the first hit at 0 is replaced and the search goes on from 2.
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// Inclusive endpoints: ranges that only touch overlap.
bool is_mismatch(const OpenLogEvidence& incoming, const OpenLogEvidence& existing) {
  // Unknown coverage is neutral: without both ranges nothing can be said to differ, so the pair
  // never asks for a confirmation.
  if (!incoming.coverage || !existing.coverage) return false;
  // Two ranges overlap when each one ends no earlier than the other starts. Incoming 100 to 200
  // against existing 200 to 300 overlaps, since 300 >= 100 and 200 >= 200; against 201 to 300 it
  // is a mismatch, since 200 >= 201 fails.
  return !(existing.coverage->end_ts >= incoming.coverage->start_ts &&
           incoming.coverage->end_ts >= existing.coverage->start_ts);
}

// Walks every incoming and existing pair, so the result counts pairs and not logs: two incoming
// logs that both miss the same three existing ones give 6. Zero is what makes an opening ready
// without a question.
std::size_t count_mismatches(const OpeningContext& context) {
  std::size_t count = 0;
  for (const OpenLogEvidence& incoming : context.incoming) {
    for (const OpenLogEvidence& existing : context.existing) count += is_mismatch(incoming, existing) ? 1 : 0;
  }
  return count;
}

// Counted first: a confirmation may list every pair, and the list is then built without regrowing.
std::vector<OpenPreflightMismatch> find_mismatches(const OpeningContext& context) {
  std::vector<OpenPreflightMismatch> out;
  out.reserve(count_mismatches(context));
  for (const OpenLogEvidence& incoming : context.incoming) {
    for (const OpenLogEvidence& existing : context.existing) {
      if (is_mismatch(incoming, existing)) out.push_back({incoming, existing});
    }
  }
  return out;
}

// Compares IDs exactly, so both lists must have been through normalize_open_log_evidence first.
// The set holds views into context.existing, which is safe to read here because only
// context.incoming is altered. If every incoming log is already open the list becomes empty, no
// pair is left to mismatch, and the opening is ready.
void remove_already_open(OpeningContext& context) {
  std::unordered_set<std::string_view> open;
  for (const OpenLogEvidence& e : context.existing) open.insert(e.log_id);
  std::erase_if(context.incoming, [&](const OpenLogEvidence& e) { return open.contains(e.log_id); });
}

// Trimming only decides whether the title is blank; a title with visible text is returned with its
// own spacing.
std::string title_or_id(const OpenLogEvidence& evidence) {
  return trim(evidence.title).empty() ? evidence.log_id : evidence.title;
}

// The existing count is passed in because the plan records only the existing logs that take part
// in a mismatch, not how many are open.
OpenPreflightPresentation build_presentation(const OpenPreflightPlan& plan, std::size_t existing_count) {
  const PresentationTexts& texts = presentation_texts();
  OpenPreflightPresentation p;
  p.choices = texts.choices;
  p.cancel_choice_id = texts.cancel_choice_id;
  p.title_code = texts.title_code;
  p.title = texts.title;
  p.message_code = texts.message_code;
  // Counts distinct existing logs, since one of them can appear in several pairs. If two incoming
  // logs both miss the same one of three open logs, there are two detail rows but the message says
  // "1 out of 3". The views point into plan.mismatches, which is not changed while the set is in
  // use.
  std::unordered_set<std::string_view> mismatched;
  for (const OpenPreflightMismatch& m : plan.mismatches) mismatched.insert(m.existing.log_id);
  p.mismatched_existing_count = mismatched.size();
  p.existing_count = existing_count;
  p.message = texts.message_template;
  replace_all(p.message, "{mismatchedExistingCount}", std::to_string(p.mismatched_existing_count));
  replace_all(p.message, "{existingCount}", std::to_string(p.existing_count));
  p.details.reserve(plan.mismatches.size());
  for (const OpenPreflightMismatch& m : plan.mismatches) {
    // Coverage is dereferenced without a check because is_mismatch accepts a pair only when both
    // sides have one. The values are matched to the detail's members by position, so reordering
    // those members would need the same change here.
    p.details.push_back({m.incoming.log_id, title_or_id(m.incoming), m.incoming.coverage->start_ts,
                         m.incoming.coverage->end_ts, m.existing.log_id, title_or_id(m.existing),
                         m.existing.coverage->start_ts, m.existing.coverage->end_ts});
  }
  // Assign the shared texts first and the IDs after; the other way round the copy would overwrite
  // the operation ID and revision.
  p.continuation = texts.continuation;
  p.continuation.operation_id = plan.operation_id;
  p.continuation.revision = plan.revision;
  return p;
}

bool same_coverage(const std::optional<LogCoverage>& a, const std::optional<LogCoverage>& b) {
  // Two absent coverages are equal, but one that appeared or vanished is a change and leads to a
  // new revision.
  if (!a || !b) return !a && !b;
  return a->start_ts == b->start_ts && a->end_ts == b->end_ts;
}

// Same ids with the same coverage; titles and order do not count.
bool same_evidence(std::span<const OpenLogEvidence> before, std::span<const OpenLogEvidence> now) {
  if (before.size() != now.size()) return false;
  // Looked up by id, so a long list of open logs costs its length.
  std::unordered_map<std::string_view, const OpenLogEvidence*> by_id;
  for (const OpenLogEvidence& e : now) by_id.emplace(e.log_id, &e);
  for (const OpenLogEvidence& old : before) {
    auto found = by_id.find(old.log_id);
    if (found == by_id.end() || !same_coverage(found->second->coverage, old.coverage)) return false;
  }
  return true;
}

// The result follows the plan's incoming order, not the order of the given IDs. Incoming c, a, b
// with a and c currently open gives c, a. The rollback plans use it so that only incoming logs
// that are really open are listed for detaching.
std::vector<std::string> incoming_ids_in(const OpenPreflightPlan& plan, std::span<const std::string> ids) {
  std::vector<std::string> out;
  for (const std::string& id : plan.incoming_log_ids) {
    if (contains_id(ids, id)) out.push_back(id);
  }
  return out;
}

}  // namespace

const json::Value& load_open_preflight_document() {
  // Parsed once; every later call returns the same value. A parse failure yields a
  // default-constructed value instead of an error, so callers must look members up with find and
  // handle a missing one.
  static const json::Value document = [] {
    auto parsed = json::parse(kOpenPreflightDocument);
    return parsed ? std::move(parsed).value() : json::Value();
  }();
  return document;
}

// Fails when "choices" is absent, cannot be read, or holds no entry with the ID "cancel". The last
// check guarantees that a confirmation built from the list has a way out that changes nothing.
Result<std::vector<OpenPreflightChoice>> plan_open_preflight(const json::Value& document) {
  const json::Value* listed = document.find("choices");
  if (listed == nullptr) return fail(std::string("open preflight document has no \"choices\""));
  auto choices = deserialize_open_preflight_choice_vec(*listed);
  if (!choices) return choices;
  const bool cancellable = std::ranges::any_of(*choices, [](const OpenPreflightChoice& c) { return c.id == "cancel"; });
  if (!cancellable) return fail(std::string("open preflight choices offer no \"cancel\""));
  return choices;
}

// Puts evidence into the form the rest of the state machine relies on: trimmed, non-empty, unique
// IDs in first-seen order. From " a ", "a" and "" only the first entry survives, as "a" with its
// own title and coverage, even if the second one had better data.
std::vector<OpenLogEvidence> normalize_open_log_evidence(std::span<const OpenLogEvidence> evidence) {
  std::vector<OpenLogEvidence> out;
  out.reserve(evidence.size());
  std::unordered_set<std::string> taken;
  for (const OpenLogEvidence& entry : evidence) {
    std::string id(trim(entry.log_id));
    if (id.empty() || taken.contains(id)) continue;
    // Insert copies the ID, and it has to happen before the ID is moved into the kept entry just
    // below.
    taken.insert(id);
    OpenLogEvidence kept{std::move(id), entry.title, entry.coverage};
    // A range that is not finite or that ends before it starts is dropped while the log itself is
    // kept, so it still counts as open or incoming but cannot cause a mismatch. A range with equal
    // ends, such as 5 to 5, is valid.
    if (kept.coverage && !(std::isfinite(kept.coverage->start_ts) && std::isfinite(kept.coverage->end_ts) &&
                           kept.coverage->end_ts >= kept.coverage->start_ts)) {
      kept.coverage.reset();
    }
    out.push_back(std::move(kept));
  }
  return out;
}

// Produces the plan for every phase from one context. Mismatches are recomputed each time, so a
// ready plan made after the user answered "replace" or "keep" still lists them; the phase, not an
// empty mismatch list, tells whether to ask.
OpenPreflightPlan build_open_preflight_plan(const OpeningContext& context, std::string_view phase,
                                            std::vector<std::string> detach_log_ids) {
  OpenPreflightPlan plan;
  plan.operation_id = context.operation_id;
  plan.revision = context.revision;
  plan.phase = std::string(phase);
  plan.incoming_log_ids.reserve(context.incoming.size());
  for (const OpenLogEvidence& e : context.incoming) plan.incoming_log_ids.push_back(e.log_id);
  plan.mismatches = find_mismatches(context);
  plan.detach_log_ids = std::move(detach_log_ids);
  // This must come after the IDs, revision and mismatches are set, because the presentation is
  // derived from them.
  if (phase == kPhaseConfirmation) plan.presentation = build_presentation(plan, context.existing.size());
  return plan;
}

// Starts an opening and replaces any earlier one, including a settlement not yet reported back.
// Only one opening is pending at a time. The plan is ready when no pair mismatches and otherwise
// asks for confirmation.
Result<OpenPreflightPlan> begin_open_preflight(OpenPreflightState& state, std::string_view operation_id,
                                               std::span<const OpenLogEvidence> incoming,
                                               std::span<const OpenLogEvidence> existing) {
  // Checked before any state is touched, so a refused call leaves the previous opening and the
  // revision as they were. Trimming serves the blank test only: the ID is stored as given, and
  // later calls must pass exactly the same string.
  if (trim(operation_id).empty()) return fail("opening operation ID is required");
  // The counter lives in the state and not in the opening, so it keeps rising across openings and
  // an answer to an earlier plan cannot match a later one, even when the operation ID is reused.
  ++state.revision;
  state.settlement.reset();
  OpeningContext context{std::string(operation_id), normalize_open_log_evidence(incoming),
                         normalize_open_log_evidence(existing), state.revision, false, false};
  remove_already_open(context);
  context.ready = count_mismatches(context) == 0;
  state.pending = std::move(context);
  return build_open_preflight_plan(*state.pending, state.pending->ready ? kPhaseReady : kPhaseConfirmation, {});
}

// There are three outcomes: a failure for an unknown choice, an empty optional for an answer that
// is out of date, and a plan otherwise. The returned plan may be a fresh confirmation, so the
// caller must look at its phase before going on.
Result<std::optional<OpenPreflightPlan>> resolve_open_preflight(OpenPreflightState& state,
                                                                std::string_view operation_id,
                                                                std::uint64_t revision, std::string_view choice,
                                                                std::span<const OpenLogEvidence> existing) {
  // This comes before the choice is validated, so a late answer is ignored quietly whatever it
  // contains.
  if (!state.pending || state.pending->operation_id != operation_id || state.pending->revision != revision) {
    return std::optional<OpenPreflightPlan>();
  }
  if (choice != "replace" && choice != "keep" && choice != "cancel") return fail("invalid opening choice");
  OpeningContext& context = *state.pending;
  // Cancelling skips the evidence comparison, because nothing will be opened or closed whatever is
  // open now. The plan is built before the reset, as context refers into state.pending.
  if (choice == "cancel") {
    OpenPreflightPlan plan = build_open_preflight_plan(context, kPhaseCancelled, {});
    state.pending.reset();
    return std::optional<OpenPreflightPlan>(std::move(plan));
  }
  std::vector<OpenLogEvidence> now = normalize_open_log_evidence(existing);
  if (same_evidence(context.existing, now)) {
    // The newer evidence is stored even though it counts as the same, so later plans show the
    // current titles and order.
    context.existing = std::move(now);
    context.replace = choice == "replace";
    context.ready = true;
    return std::optional<OpenPreflightPlan>(build_open_preflight_plan(context, kPhaseReady, {}));
  }
  // The open logs changed under the confirmation: the answer was for another picture, ask again.
  context.revision = ++state.revision;
  context.existing = std::move(now);
  // A log that was incoming may have been opened meanwhile, so it is filtered out again. Suppose
  // incoming a and b were pending and a is now open: only b is compared, and if it overlaps every
  // open log the new plan is ready without another question.
  remove_already_open(context);
  // The earlier choice is discarded with the old picture. If the revised plan is ready at once,
  // the existing logs are therefore kept, not replaced.
  context.replace = false;
  context.ready = count_mismatches(context) == 0;
  return std::optional<OpenPreflightPlan>(
      build_open_preflight_plan(context, context.ready ? kPhaseReady : kPhaseConfirmation, {}));
}

// Decides between completion and rollback once the attaching is over. It returns nothing when the
// operation does not match or is still waiting for confirmation, and leaves the pending opening in
// place in that case.
std::optional<OpenPreflightPlan> finish_open_preflight(OpenPreflightState& state, std::string_view operation_id,
                                                       std::span<const std::string> successful_log_ids,
                                                       std::span<const std::string> current_log_ids, bool failed) {
  if (!state.pending || state.pending->operation_id != operation_id || !state.pending->ready) return std::nullopt;
  // The context is moved out before the reset destroys the pending one; from here on the opening
  // lives only in the settlement.
  const OpeningContext context = std::move(*state.pending);
  state.pending.reset();
  // Sets of the reported and expected ids, so a large opening costs its length.
  const std::unordered_set<std::string_view> successful(successful_log_ids.begin(), successful_log_ids.end());
  const std::unordered_set<std::string_view> current(current_log_ids.begin(), current_log_ids.end());
  for (const OpenLogEvidence& e : context.incoming) {
    // Each incoming log must be reported as successful and also be open now; one that lacks either
    // turns the whole batch into a failure.
    failed = failed || !successful.contains(e.log_id) || !current.contains(e.log_id);
  }
  // Existing and incoming logs share no ID after remove_already_open, so their sizes add up. With
  // two existing and one incoming log, three current IDs are expected; a fourth log opened
  // meanwhile gives 4 and leads to a rollback.
  bool completed = !failed && current_log_ids.size() == context.existing.size() + context.incoming.size();
  if (completed) {
    std::unordered_set<std::string_view> expected;
    for (const OpenLogEvidence& e : context.existing) expected.insert(e.log_id);
    for (const OpenLogEvidence& e : context.incoming) expected.insert(e.log_id);
    completed = std::all_of(current_log_ids.begin(), current_log_ids.end(),
                            [&](const std::string& id) { return expected.contains(id); });
  }
  OpenPreflightPlan plan;
  if (completed) {
    std::vector<std::string> detach;
    // The existing logs are named for detaching only now, when the incoming ones are known to be
    // open. For "keep", or when no question was needed, the list stays empty.
    if (context.replace) {
      for (const OpenLogEvidence& e : context.existing) detach.push_back(e.log_id);
    }
    plan = build_open_preflight_plan(context, kPhaseCompleted, std::move(detach));
  } else {
    // Built with an empty detach list first, because incoming_ids_in reads the incoming IDs from
    // the finished plan.
    plan = build_open_preflight_plan(context, kPhaseRollback, {});
    plan.detach_log_ids = incoming_ids_in(plan, current_log_ids);
  }
  // Kept as a copy so that abort_open_preflight can revise it and settle_open_preflight can check
  // the reported detaches against it.
  state.settlement = plan;
  return plan;
}

// Revises the settlement after a detach that did not go through, and keeps it so that it can still
// be settled. Take existing a and b, incoming c, and a completed plan that detaches a and b. If a,
// b and c are all open, it becomes a rollback that detaches c. If only b and c are open, going
// back is no longer possible, so it stays completed and detaches just b.
std::optional<OpenPreflightPlan> abort_open_preflight(OpenPreflightState& state, std::string_view operation_id,
                                                      std::span<const std::string> current_log_ids) {
  if (!state.settlement || state.settlement->operation_id != operation_id) return std::nullopt;
  OpenPreflightPlan& plan = *state.settlement;
  // An empty detach list also passes this test, so aborting a completed opening that kept its
  // existing logs rolls back the incoming ones.
  const bool all_still_open = std::all_of(plan.detach_log_ids.begin(), plan.detach_log_ids.end(),
                                          [&](const std::string& id) { return contains_id(current_log_ids, id); });
  if (plan.phase == kPhaseCompleted && all_still_open) {
    plan.phase = std::string(kPhaseRollback);
    plan.detach_log_ids = incoming_ids_in(plan, current_log_ids);
  } else {
    std::erase_if(plan.detach_log_ids, [&](const std::string& id) { return !contains_id(current_log_ids, id); });
  }
  return plan;
}

// Closes the opening by accepting the detaches that were carried out. No matching settlement gives
// an empty list, not a failure. The reported IDs may be fewer than planned, but one that was not
// planned fails the call and leaves the settlement in place for another report.
Result<std::vector<std::string>> settle_open_preflight(OpenPreflightState& state, std::string_view operation_id,
                                                       std::span<const std::string> detached_log_ids) {
  if (!state.settlement || state.settlement->operation_id != operation_id) return std::vector<std::string>();
  for (const std::string& id : detached_log_ids) {
    if (!contains_id(state.settlement->detach_log_ids, id)) return fail("unplanned opening detach");
  }
  state.settlement.reset();
  return std::vector<std::string>(detached_log_ids.begin(), detached_log_ids.end());
}

}  // namespace bw::host

// The Lines request: the context and selection steps shared by every action, the actions, and the
// refresh of the projection.
#include "brightwake/core/session/lines/lines_request.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/session/lines/line_sets.h"
#include "brightwake/core/session/lines/lines_state.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

namespace {

// The actions a request may name, after normalizing: three answered from the request alone, the
// rest on the session's Lines state.
constexpr std::array<std::string_view, 13> kLinesActions = {
    "project_hidden", "import_events_csv", "inspect_events_csv", "project",         "select",
    "race_snapshot",  "clear_session",     "migrate_legacy",     "extract_imported", "hide_observation",
    "restore_observation", "use_nearest_start", "normalize_observation"};

// Race lines a request carries. The page sends those stored in its open race files, one a log: a
// longer list can only be hostile, and is refused as it is read (reading alone would take seconds).
constexpr std::size_t kMaxEmbeddedRaceLines = 10'000;

}  // namespace

// Describes how a request is read. The two contract fields and the action carry no default, while
// the other members may be left out. The list of race lines is bounded while it is being read.
const json::RecordSpec& LinesRequest::json_record() {
  using R = LinesRequest;
  // Built on the first call and shared afterwards, so the returned reference stays valid for the
  // rest of the program.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "LinesRequest", {
                          field("contractName", &R::contract_name),
                          field("contractVersion", &R::contract_version),
                          field("action", &R::action).one_of(kLinesActions),
                          field("contextId", &R::context_id).defaulted(),
                          field("nowMs", &R::now_ms).defaulted(),
                          field("observations", &R::observations).defaulted(),
                          field("observation", &R::observation).defaulted(),
                          field("observationId", &R::observation_id).defaulted(),
                          field("selectionSlot", &R::selection_slot).defaulted(),
                          field("active", &R::active).defaulted(),
                          field("query", &R::query).defaulted(),
                          field("persistedSelection", &R::persisted_selection).defaulted(),
                          field("embeddedRaceLines", &R::embedded_race_lines).at_most<kMaxEmbeddedRaceLines>().defaulted(),
                          field("anchorTsMs", &R::anchor_ts_ms).defaulted(),
                          field("raceStartTime", &R::race_start_time).defaulted(),
                          field("legacyState", &R::legacy_state).defaulted(),
                          field("legacyActive", &R::legacy_active).defaulted(),
                          field("eventsCsvText", &R::events_csv_text).defaulted(),
                      }).count_skipped_nesting().wide_integers_as_integers().check_skipped_values();
  return record_spec;
}

// Describes how a result is written. The events CSV member is left out when absent, as only the
// two CSV actions fill it.
const json::RecordSpec& LinesResultRecord::json_record() {
  using R = LinesResultRecord;
  static const json::RecordSpec record_spec("LinesResult", {
                                                               field("contractName", &R::contract_name),
                                                               field("contractVersion", &R::contract_version),
                                                               field("action", &R::action),
                                                               field("contextId", &R::context_id),
                                                               field("upserts", &R::upserts),
                                                               field("persistedSelection", &R::persisted_selection),
                                                               field("projection", &R::projection),
                                                               field("migration", &R::migration),
                                                               field("eventsCsv", &R::events_csv).omit_when_absent(),
                                                               field("raceLines", &R::race_lines),
                                                               field("summary", &R::summary),
                                                               field("diagnostics", &R::diagnostics),
                                                           });
  return record_spec;
}

namespace {

// Must match the prefix load_log_line_sets puts before the joined log ids, as the rest of the
// context id is compared with them.
constexpr std::string_view kOpenContextPrefix = "open:";

using Outcome = Result<void, CoreError>;

// Takes a message built at run time and hands its ownership to the error.
Failure<CoreError> lines_failure(std::string_view code, std::string message) {
  return fail(boxed_core_error_owned(code, std::move(message)));
}

// The same for errors of the Lines functions, which already carry their own code.
Failure<CoreError> lines_failure(const LinesError& error) { return fail(lines_error_to_diagnostics(error)); }

// Replaces the session's observations with the request's (moved out of it), when it carries any.
Outcome replace_observations(LinesState& state, LinesRequest& request) {
  // An empty list means that the request brings none, so it leaves the session's observations in
  // place and cannot be used to clear them.
  if (request.observations.empty()) return {};
  auto admitted = admit_line_observations(std::move(request.observations));
  if (!admitted) return admitted.failure();
  // Assigned only after the whole list is admitted, so a refused list leaves the session's own
  // untouched.
  state.observations = std::move(admitted).value();
  return {};
}

// Records a selection as both the session's and the persisted one, under a revision one higher
// than before. The first assignment copies and the second moves; swapped, the session would
// receive a moved-from value.
void commit_selection(LinesState& state, LineSelection selection, double now) {
  selection.revision = saturating_add_u64(selection.revision, 1);
  selection.saved_at_ms = std::round(now);
  state.session_selection = selection;
  state.persisted_selection = std::move(selection);
}

// Finds hidden entries too, which restoring needs. The pointer is good only until the list
// changes.
const LineObservation* find_observation(const std::vector<LineObservation>& observations, std::string_view id) {
  const auto it = std::find_if(observations.begin(), observations.end(),
                               [&](const LineObservation& o) { return o.id == id; });
  return it == observations.end() ? nullptr : &*it;
}

// Fills or clears one slot. The request's observations are taken in first, so the id is looked up
// in the list the page just sent. Nothing is committed until each check has passed.
Outcome select(LinesState& state, LinesRequest& request, double now) {
  BW_TRY_STATUS(replace_observations(state, request));
  // Starts from the selection in effect, so the slots the request does not name keep their
  // entries.
  LineSelection selection = effective_line_selection(state).selection;
  if (request.active == false) {
    // Clearing needs just the slot name; the observation it held may already be gone.
    if (auto cleared = set_line_slot_entry(selection, request.selection_slot, std::nullopt); !cleared) {
      return lines_failure(cleared.error());
    }
  } else {
    // Hidden observations are passed over, so a tombstoned id is reported as unavailable.
    const auto live = std::find_if(state.observations.begin(), state.observations.end(), [&](const LineObservation& o) {
      return !o.tombstone && o.id == request.observation_id;
    });
    if (live == state.observations.end()) {
      return lines_failure("lines_select_missing", "The selected Line observation is unavailable.");
    }
    const auto slot = line_slot_of_observation(*live);
    if (!slot) return lines_failure("lines_select_kind", "The selected observation cannot be Used as a line.");
    // The slot follows from the observation itself and must agree with the requested one. This
    // keeps, for example, a port end from being stored as the starboard end.
    if (line_slot_name(*slot) != request.selection_slot) {
      return lines_failure("lines_select_slot", "The selected Line observation does not match the requested slot.");
    }
    line_slot(selection, *slot) = selection_entry_from_observation(*live);
  }
  commit_selection(state, std::move(selection), now);
  return {};
}

// The observation an action on one entry works on: the request's, else the session's of that id.
std::optional<LineObservation> target_observation(const LinesState& state, const LinesRequest& request) {
  // The request's copy goes first, so an entry that the session does not hold can still be hidden
  // or restored.
  if (request.observation) return request.observation;
  const LineObservation* held = find_observation(state.observations, trim(request.observation_id));
  if (held == nullptr) return std::nullopt;
  return *held;
}

// Turns the target into a tombstone, merges it into the session's list and empties the slots that
// used it. The tombstone also goes back as an upsert, so the page can store the same change.
Outcome hide(LinesState& state, const LinesRequest& request, double now, LinesResultRecord& result) {
  const std::string id(trim(request.observation_id));
  auto target = target_observation(state, request);
  if (!target) return lines_failure("lines_hide_missing", "The Line observation to hide is unavailable.");
  // A page's copy is checked before it joins the session's list: one malformed entry there would
  // make every later projection fail.
  auto valid = validate_line_observation(std::move(*target));
  if (!valid) return lines_failure(valid.error());
  LineObservation hidden = std::move(valid).value();
  hidden.tombstone = true;
  // The raised revision marks the tombstone as newer than the visible entry: revision 4 becomes 5.
  hidden.revision = saturating_add_u64(hidden.revision, 1);
  hidden.updated_at_ms = std::round(now);
  result.upserts = {hidden};
  merge_line_upserts(state.observations, result.upserts);
  LineSelection selection = effective_line_selection(state).selection;
  bool cleared = false;
  // Goes through every slot and does not stop at the first hit, so no slot keeps a reference to
  // the hidden id.
  for (LineSlot slot : kLineSlots) {
    std::optional<LineSelectionEntry>& entry = line_slot(selection, slot);
    if (entry && entry->observation_id == id) {
      entry.reset();
      cleared = true;
    }
  }
  // When no slot used the entry, the selection keeps its revision and saved time.
  if (cleared) commit_selection(state, std::move(selection), now);
  return {};
}

// Brings a hidden entry back and merges it over its tombstone. The selection is not touched, so a
// slot emptied by hiding stays empty until something is selected again.
Outcome restore(LinesState& state, const LinesRequest& request, double now, LinesResultRecord& result) {
  auto target = target_observation(state, request);
  if (!target) return lines_failure("lines_restore_missing", "The hidden Start & Finish entry is unavailable.");
  // The request may carry its own copy, so the copy's id is held against the id named. Otherwise
  // one entry could be restored under the name of another.
  if (target->id != trim(request.observation_id)) {
    return lines_failure("lines_restore_identity",
                         "The hidden Start & Finish entry identity does not match the restore request.");
  }
  auto valid = validate_line_observation(std::move(*target));
  if (!valid) return lines_failure(valid.error());
  auto restored = restore_hidden_observation(std::move(valid).value(), now);
  if (!restored) return lines_failure(restored.error());
  result.upserts = {std::move(restored).value()};
  merge_line_upserts(state.observations, result.upserts);
  return {};
}

// Runs one action on the session and puts its special outputs in the result. The request is not
// const because some actions move its parts out. The projection is not refreshed here;
// apply_lines_request does that afterwards.
Outcome run_action(ResidentSession& session, LinesRequest& request, std::string_view action, double now,
                   LinesResultRecord& result) {
  // The check uses the normalized name, while the message quotes the action as the request wrote
  // it.
  if (std::find(kLinesActions.begin(), kLinesActions.end(), action) == kLinesActions.end()) {
    return lines_failure("lines_action_invalid", "Unsupported Lines action " + request.action);
  }
  LinesState& state = session.lines;
  // Needs no more than the new observations, since the refresh after each action builds the
  // projection itself.
  if (action == "project") return replace_observations(state, request);
  if (action == "select") return select(state, request, now);
  if (action == "race_snapshot") {
    // The start time must be present and finite before its range is checked, as each failure has
    // its own error code.
    if (!request.race_start_time || !std::isfinite(*request.race_start_time)) {
      return lines_failure("lines_race_start_missing", "A race snapshot requires the exact race start time.");
    }
    if (!holds_page_time(*request.race_start_time)) {
      return lines_failure(kTimeOutOfRangeCode, time_out_of_range_message("raceStartTime"));
    }
    // Reads the selection in effect and changes nothing in the session; the race lines only go out
    // with the result.
    result.race_lines =
        race_lines_for_selection(effective_line_selection(state).selection, *request.race_start_time, now);
    return {};
  }
  if (action == "clear_session") {
    // Only the session's selection is dropped. The persisted one remains and is returned with the
    // result.
    state.session_selection.reset();
    return {};
  }
  if (action == "migrate_legacy") {
    if (!request.legacy_state) {
      return lines_failure("lines_migration_source_missing", "Lines migration requires a legacy Events snapshot.");
    }
    // Moves the legacy snapshot out of the request, so it must not be read after this call.
    LegacyEventsMigration migration =
        migrate_events_snapshot_to_lines(std::move(*request.legacy_state), request.legacy_active, now);
    // The converted observations go out as upserts and are not added to the session's list here,
    // whereas the converted selection takes effect in the session at once.
    result.upserts = std::move(migration.observations);
    result.migration = LinesMigrationSummary{migration.checksum, migration.source_count, migration.converted_count,
                                             migration.skipped_count};
    state.persisted_selection = std::move(migration.selection);
    // Drops a selection made before the migration, leaving the migrated one as the only selection
    // stored.
    state.session_selection.reset();
    return {};
  }
  // Decodes the open logs again and merges them with the observations of the request, which stand
  // in as the held ones. The session's own list is neither read nor replaced; the outcome,
  // tombstones included, goes back as upserts.
  if (action == "extract_imported") {
    auto collected = decode_line_sets_metadata(session);
    if (!collected) return collected.failure();
    auto store = build_line_set_store(*collected, request.observations, now);
    if (!store) return store.failure();
    result.upserts = std::move(store).value();
    return {};
  }
  if (action == "hide_observation") return hide(state, request, now, result);
  if (action == "restore_observation") return restore(state, request, now, result);
  if (action == "use_nearest_start") {
    // Comes before the search, so that the nearest start is sought among the observations the
    // request brought.
    BW_TRY_STATUS(replace_observations(state, request));
    if (!request.anchor_ts_ms) {
      return lines_failure("lines_nearest_anchor_missing", "Use Nearest Start requires the committed range-start time.");
    }
    if (!holds_page_time(*request.anchor_ts_ms)) {
      return lines_failure(kTimeOutOfRangeCode, time_out_of_range_message("anchorTsMs"));
    }
    auto nearest = resolve_normalized_nearest_start(state.observations, state.current_query,
                                                    effective_line_selection(state).selection, *request.anchor_ts_ms, now);
    if (!nearest) return lines_failure(nearest.error());
    // Copied first and moved second, as in commit_selection; the other order would leave the
    // session's selection moved-from.
    state.session_selection = nearest->selection;
    state.persisted_selection = std::move(nearest->selection);
    result.summary = std::move(nearest->warnings);
    return {};
  }
  if (action == "normalize_observation") {
    if (!request.observation) return lines_failure("lines_observation_missing", "Lines normalization requires an observation.");
    // Validates a copy and returns it as an upsert, without adding it to the session's list.
    auto valid = validate_line_observation(*request.observation);
    if (!valid) return lines_failure(valid.error());
    result.upserts = {std::move(valid).value()};
    return {};
  }
  // Reached only by a listed action without a branch above. The three that apply_lines_request
  // answers beforehand are of this kind.
  return lines_failure("lines_action_invalid", "Unsupported Lines action " + request.action);
}

// The actions that read the request alone and leave the session as it was.
std::optional<Result<LinesResultRecord, CoreError>> answer_without_session(const LinesState& state,
                                                                           const LinesRequest& request,
                                                                           std::string_view action) {
  // An empty optional means that the action needs the session and the caller goes on. A failure
  // inside the optional is a finished answer as well.
  if (action != "project_hidden" && action != "import_events_csv" && action != "inspect_events_csv") return std::nullopt;
  LinesResultRecord result;
  result.action = std::string(action);
  // Context, persisted selection and projection are repeated from the session, so the result has
  // the same shape as that of other actions.
  result.context_id = state.context_id;
  result.persisted_selection = state.persisted_selection;
  result.projection = state.projection;
  // A missing text reads as an empty one. The view points into the request, which has to outlive
  // it.
  const std::string_view text = request.events_csv_text ? std::string_view(*request.events_csv_text) : std::string_view();
  if (action == "project_hidden") {
    if (!request.query) return lines_failure("lines_hidden_query_missing", "Hidden Start & Finish history requires a query.");
    // Works on the request's observations and query with no selection given, so the session's own
    // projection is not replaced.
    auto hidden = build_lines_projection(request.observations, *request.query, std::nullopt, true);
    if (!hidden) return lines_failure(hidden.error());
    result.projection = std::move(hidden).value();
  } else if (action == "import_events_csv") {
    // The request's observations are passed along with the text, and the imported ones come back
    // as upserts, leaving the session's list alone.
    auto imported = import_events_csv(text, request.observations);
    if (!imported) return lines_failure("lines_events_csv", std::move(imported).error());
    const EventsCsvSummary& s = imported->summary;
    // With 3 imported, 1 duplicate and 2 skipped it reads "Events CSV: imported 3, skipped 1
    // duplicates, ignored 2 unsupported or invalid rows."
    result.summary = {fmt::format("Events CSV: imported {}, skipped {} duplicates, ignored {} unsupported or invalid rows.",
                                  s.imported, s.duplicates, s.skipped)};
    result.events_csv = s;
    result.upserts = std::move(imported->observations);
  } else {
    // Inspecting only tests for the header, so the three counts stay at zero and no rows are
    // imported.
    result.events_csv = EventsCsvSummary{has_events_csv_header(text), 0, 0, 0};
  }
  return result;
}

// Steps every changing action shares: the context, the persisted selection, the race lines of the open
// files and the query.
Outcome take_request_context(ResidentSession& session, const LinesRequest& request, std::string_view action) {
  LinesState& state = session.lines;
  const std::string_view context = trim(request.context_id);
  // A different context, the empty one included, drops the session's selection and asks for an
  // automatic start again. The same context keeps both as they are.
  if (context != state.context_id) {
    state.context_id = std::string(context);
    state.session_selection.reset();
    state.auto_start_pending = true;
  }
  // A blank context says nothing about who chose it, so the two flags keep their values.
  if (!context.empty()) {
    state.context_given = true;
    state.context_open = context.starts_with(kOpenContextPrefix);
    // For "open:a|b" this stores "a|b", the form load_log_line_sets compares with. It therefore
    // finds the set unchanged and does not decode the logs again over what the page has sent.
    if (state.context_open) state.open_log_ids = std::string(context.substr(kOpenContextPrefix.size()));
  }
  if (request.persisted_selection) {
    // Validated before it is stored, so a malformed selection does not replace the persisted one.
    auto valid = validate_line_selection_snapshot(*request.persisted_selection);
    if (!valid) return lines_failure(valid.error());
    state.persisted_selection = std::move(valid).value();
  }
  // While the context follows the open logs, their own race lines are used and those in the
  // request are ignored.
  if (std::string_view(state.context_id).starts_with(kOpenContextPrefix)) {
    state.embedded_race_lines = open_log_race_lines(session);
  } else if (!request.embedded_race_lines.empty() || action == "project") {
    // For "project" an empty list counts and clears the race lines; other actions replace them
    // only with a list that is not empty.
    state.embedded_race_lines = request.embedded_race_lines;
  }
  // The query outlasts the request: later actions that send none are projected with the last one
  // given.
  if (request.query) state.current_query = *request.query;
  return {};
}

}  // namespace

// Both the name and the version must match exactly. apply_lines_request calls this first, before
// the session is read or changed.
Result<void, CoreError> check_lines_request_contract(const LinesRequest& request) {
  if (request.contract_name != "BrightwakeLinesRequest" || request.contract_version != 1) {
    return lines_failure("lines_request_contract", "Unsupported Lines request contract.");
  }
  return {};
}

// Requires the list to be sorted by id, as it searches by halving, and keeps it so by inserting at
// the place found: merging b into a, c gives a, b, c. An entry with the same id is replaced
// whatever the revisions are.
void merge_line_upserts(std::vector<LineObservation>& observations, const std::vector<LineObservation>& upserts) {
  for (const LineObservation& upsert : upserts) {
    const auto it = std::lower_bound(observations.begin(), observations.end(), upsert.id,
                                     [](const LineObservation& o, const std::string& id) { return o.id < id; });
    if (it != observations.end() && it->id == upsert.id) {
      *it = upsert;
    } else {
      observations.insert(it, upsert);
    }
  }
}

// Takes the request by value, since the actions move observations and snapshots out of it. The
// contract, the time and the actions that need no session come first, so those paths return before
// the session is changed.
Result<LinesResultRecord, CoreError> apply_lines_request(ResidentSession& session, LinesRequest request) {
  BW_TRY_STATUS(check_lines_request_contract(request));
  const std::string action = normalize_line_token(request.action);
  // A missing time or one that is not finite becomes zero, so the actions can round and store it
  // without further checks.
  const double now = request.now_ms && std::isfinite(*request.now_ms) ? *request.now_ms : 0.0;
  if (!holds_page_time(now)) return lines_failure(kTimeOutOfRangeCode, time_out_of_range_message("nowMs"));
  if (auto answered = answer_without_session(session.lines, request, action)) return std::move(*answered);
  // Has to precede the action, because a new context clears the session's selection and would
  // otherwise wipe what the action had just set.
  BW_TRY_STATUS(take_request_context(session, request, action));
  LinesResultRecord result;
  result.action = action;
  BW_TRY_STATUS(run_action(session, request, action, now, result));
  // Runs after the action and before the fields below are read, so the returned projection and
  // selection reflect the change. A failure here fails the request, though the action has already
  // changed the session.
  BW_TRY_STATUS(run_lines_query(session, action == "project"));
  result.context_id = session.lines.context_id;
  result.persisted_selection = session.lines.persisted_selection;
  result.projection = session.lines.projection;
  return result;
}

}  // namespace bw::core

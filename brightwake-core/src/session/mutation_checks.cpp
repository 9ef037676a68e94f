// Request checks of session mutations: every rule runs and adds its diagnostic in a fixed order.
#include "brightwake/core/session/mutation_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Checks one session mutation request against the rules of its command and collects a diagnostic
// for each rule that fires. The command table gives the log selection and whether a key is needed;
// the rules for other fields compare the command name directly. validate_mutation_request builds a
// Checks over the request and calls run, which looks the command up once and then goes through the
// rule methods, all appending to one shared list. A failed rule does not stop the later ones, so a
// request with several faults reports them together, and the order of calls in run is the order of
// the diagnostics.
constexpr std::array<MutationCommandInfo, 21> kCommands = {{
    {"closeLog", LogSelection::one, false},
    {"removeLog", LogSelection::one, false},
    {"upsertLog", LogSelection::none, false},
    {"clearLogs", LogSelection::none, false},
    {"updateMeta", LogSelection::one, false},
    {"shiftLogTime", LogSelection::one, false},
    {"applyLocationCleanup", LogSelection::one, false},
    {"setValueColumn", LogSelection::one, true},
    {"deleteValueColumn", LogSelection::one, true},
    {"setDerivedColumn", LogSelection::one, true},
    {"deleteDerivedColumn", LogSelection::one, true},
    {"setSubsetSeries", LogSelection::one, true},
    {"deleteSubsetSeries", LogSelection::one, true},
    {"setMultiscaleLevel", LogSelection::one, true},
    {"deleteMultiscaleLevel", LogSelection::one, true},
    {"setManeuverData", LogSelection::one, false},
    {"setWindAnnotations", LogSelection::one, false},
    {"recomputeCommonOrigin", LogSelection::many, false},
    {"reprojectLogs", LogSelection::many, false},
    {"finalizeOpenProjection", LogSelection::many, false},
    {"reconcileProjection", LogSelection::many, false},
}};

// The names alone, for the field table that describes the request.
constexpr auto kCommandNames = [] {
  // Sized from kCommands, so a command added to that table reaches the field table of the request
  // without a second edit here.
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

// The closed set of annotation keys that setWindAnnotations takes; is_wind_annotation_key matches
// them exactly, case included.
constexpr std::array<std::string_view, 7> kWindAnnotationKeys = {
    "legList", "reachStartM1", "gateDetection", "reachStartDebug", "offsetLegOverlay", "reachStartFirstLeg",
    "windwardArrangement",
};

// Commands that take neither a key nor source data.
constexpr std::array<std::string_view, 12> kKeylessCommands = {
    "closeLog",           "removeLog",     "clearLogs",       "upsertLog",
    "shiftLogTime",       "applyLocationCleanup", "setManeuverData", "setWindAnnotations",
    "reprojectLogs",      "reconcileProjection",  "recomputeCommonOrigin", "finalizeOpenProjection",
};

bool is_command_one_of(std::string_view command, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), command) != names.end();
}

// True for an empty list, so a caller that needs at least one index tests that itself. For example
// {0, 3, 7} passes, {3, 3} fails on the repeat and {-1, 2} on the sign.
bool strictly_increasing_non_negative(const std::vector<std::int32_t>& indexes) {
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (indexes[i] < 0 || (i > 0 && indexes[i] <= indexes[i - 1])) return false;
  }
  return true;
}

// A time of a log after a shift by `offset_ms`: the shift and the moved metadata are whole milliseconds.
double shifted_log_time(double time, double offset_ms) {
  // Both steps round halves up. With time 1000.4 and offset 2.5 the offset becomes 3, and
  // floor(1000.4 + 3 + 0.5) gives 1003; an offset of -1.5 becomes -1, not -2.
  return std::floor(time + std::floor(offset_ms + 0.5) + 0.5);
}

// Whether every time of the list is one a clock holds, and else whether each is at least finite.
struct TimesHeld {
  bool finite = true;
  bool held = true;
};

// The early return hands back the defaults, finite and held both true, so it relies on
// holds_page_time refusing times that are not finite. An empty list takes that path too. A list
// with a NaN gives {false, false}; one whose only trouble is a finite time outside the clock gives
// {true, false}.
TimesHeld times_held(const std::vector<double>& times) {
  // One pass over a list of held times; only a list with a time outside is looked at again.
  if (std::all_of(times.begin(), times.end(), [](double t) { return holds_page_time(t); })) return {};
  return {std::all_of(times.begin(), times.end(), [](double t) { return std::isfinite(t); }), false};
}

// Asks only that the timestamps are finite, and leaves the clock's range to the caller, which
// reports it with its own message. created_at_ms is tested for presence before it is read, so the
// order of the terms matters. A level of length 0 with three empty lists passes if stride, source
// and creation time are good.
bool complete_aligned_level(const MultiscaleLevelMutationPayload& level, const TimesHeld& timestamps) {
  return level.stride >= 1 && level.length == level.timestamps.size() && level.length == level.values.size() &&
         level.length == level.row_indexes.size() && !trim(level.source).empty() && level.created_at_ms &&
         std::isfinite(*level.created_at_ms) && timestamps.finite && strictly_increasing_non_negative(level.row_indexes);
}

// Holds references to the request and its command, not copies, so the request must outlive the
// object. One object serves one run, since run moves the collected list out.
class Checks {
 public:
  explicit Checks(const CoreSessionMutationRequest& request) : r_(request), cmd_(request.command) {}

  std::vector<SessionDiagnostic> run() {
    const MutationCommandInfo* info = mutation_command_info(cmd_);
    contract(info);
    // An unknown command has no table entry and is held to the single-log rule, so it can report a
    // log handle problem besides the unsupported command.
    log_selection(info ? info->selection : LogSelection::one);
    foreign_fields();
    // The key is judged after normalizing, so a key that normalizes to nothing counts as missing.
    // An unknown command skips this rule, as nothing tells whether it needs a key.
    if (info && info->keyed && normalize_value_key(r_.key).empty()) {
      add("mutation_request_key", "Mutation key must be non-empty");
    }
    source_data();
    multiscale();
    auxiliary();
    time_shift();
    metadata_patch();
    return std::move(out_);
  }

 private:
  void add(std::string_view code, std::string message) { out_.push_back(core_error_with_detail(code, std::move(message))); }
  std::string with_cmd(std::string_view rest) const { return cmd_ + std::string(rest); }
  bool is(std::string_view name) const { return cmd_ == name; }
  // Tests whether the fields are present, not what they hold: a timestamps list that is set but
  // empty still counts as source data.
  bool any_source() const {
    return r_.values || r_.column_buffer || r_.indexes || r_.timestamps || r_.subset_metadata || r_.metadata_patch;
  }

  void contract(const MutationCommandInfo* info) {
    if (r_.contract_name != kMutationRequestContractName) {
      add("mutation_request_contract_name",
          "Expected " + std::string(kMutationRequestContractName) + ", got " + r_.contract_name);
    }
    if (r_.contract_version != kMutationRequestContractVersion) {
      add("mutation_request_contract_version", "Expected mutation request version " +
                                                   std::to_string(kMutationRequestContractVersion) + ", got " +
                                                   std::to_string(r_.contract_version));
    }
    if (!info) add("mutation_request_command", "Unsupported session mutation command " + cmd_);
  }

  void log_selection(LogSelection selection) {
    switch (selection) {
      case LogSelection::none:
        if (r_.log_handle) add("mutation_request_log_handle", with_cmd(" requires a null logHandle"));
        if (r_.log_handles) add("mutation_request_log_handles", with_cmd(" does not accept logHandles"));
        break;
      case LogSelection::many:
        if (r_.log_handle) add("mutation_request_log_handle", with_cmd(" requires a null logHandle"));
        // The set drops repeats, so a smaller size reveals them: {4, 9, 4} leaves 2 of 3 handles.
        // An empty list is present and unique, and so passes here.
        if (!r_.log_handles) {
          add("mutation_request_log_handles", with_cmd(" requires logHandles"));
        } else if (std::set<std::uint64_t>(r_.log_handles->begin(), r_.log_handles->end()).size() !=
                   r_.log_handles->size()) {
          add("mutation_request_log_handles", with_cmd(" requires unique logHandles"));
        }
        break;
      case LogSelection::one:
        if (!r_.log_handle) add("mutation_request_log_handle", with_cmd(" requires a logHandle"));
        if (r_.log_handles) add("mutation_request_log_handles", with_cmd(" does not accept logHandles"));
        break;
    }
  }

  // Fields that belong to other commands.
  void foreign_fields() {
    if (r_.log_snapshot && !is("upsertLog")) {
      add("mutation_request_log_snapshot", with_cmd(" does not accept a log snapshot"));
    }
    const bool multiscale_command = is("setMultiscaleLevel") || is("deleteMultiscaleLevel");
    if ((r_.level_id || r_.updated_at_ms || r_.multiscale_level) && !multiscale_command) {
      add("mutation_request_multiscale_data", with_cmd(" does not accept multiscale data"));
    }
    if ((r_.offset_ms || r_.metadata_snapshot) && !is("shiftLogTime")) {
      add("mutation_request_time_shift_data", with_cmd(" does not accept time-shift data"));
    }
    if (is("applyLocationCleanup")) {
      if (!r_.expected_length) add("mutation_request_expected_length", "applyLocationCleanup requires expectedLength");
      // Emptiness is tested apart, because the order check accepts an empty list.
      if (!r_.removed_indexes || r_.removed_indexes->empty()) {
        add("mutation_request_removed_indexes", "applyLocationCleanup requires non-empty removedIndexes");
      } else if (!strictly_increasing_non_negative(*r_.removed_indexes)) {
        add("mutation_request_removed_indexes",
            "applyLocationCleanup removedIndexes must be non-negative and strictly increasing");
      }
    } else {
      // expectedLength has two owners. applyLocationCleanup is handled in the branch above, and
      // shiftLogTime is let through here because time_shift requires the field.
      if (r_.expected_length && !is("shiftLogTime")) {
        add("mutation_request_expected_length", with_cmd(" does not accept expectedLength"));
      }
      if (r_.removed_indexes) add("mutation_request_removed_indexes", with_cmd(" does not accept removedIndexes"));
    }
    // Lets both auxiliary commands through with any of the three fields; auxiliary then refuses
    // the ones that belong to the other command.
    if ((r_.maneuver_data || r_.wind_annotations || r_.wind_derived_keys) && !is("setManeuverData") &&
        !is("setWindAnnotations")) {
      add("mutation_request_auxiliary_data", with_cmd(" does not accept auxiliary data"));
    }
  }

  void source_data() {
    if (std::find(kKeylessCommands.begin(), kKeylessCommands.end(), cmd_) != kKeylessCommands.end()) {
      // The raw key is tested here, so even a key of one space is refused, while keyed commands
      // are judged by the normalized key.
      if (!r_.key.empty()) add("mutation_request_key", with_cmd(" does not accept a mutation key"));
      if (any_source()) add("mutation_request_source_data", with_cmd(" does not accept source data"));
    }
    // Starts a new chain instead of continuing the test above, because upsertLog is keyless and
    // also has its own branch below.
    if (is("setValueColumn") || is("setDerivedColumn")) {
      // Either plain values or a column buffer satisfies these two commands; setSubsetSeries below
      // takes plain values only.
      if (!r_.values && !r_.column_buffer) add("mutation_request_values", with_cmd(" requires values"));
      if (r_.indexes || r_.timestamps || r_.subset_metadata || r_.metadata_patch) {
        add("mutation_request_subset_data", with_cmd(" does not accept subset data"));
      }
    } else if (is("setSubsetSeries")) {
      if (r_.column_buffer) add("mutation_request_values", with_cmd(" requires values"));
      if (!r_.values || !r_.indexes || !r_.timestamps) {
        add("mutation_request_subset_data", "setSubsetSeries requires values, indexes, and timestamps");
      }
      // A time that is not finite is the apply's to refuse; one finite but outside a clock, here.
      if (r_.timestamps &&
          std::any_of(r_.timestamps->begin(), r_.timestamps->end(), [](double t) { return beyond_page_clock(t); })) {
        add(kTimeOutOfRangeCode, time_out_of_range_message("timestamps"));
      }
      if (r_.metadata_patch) add("mutation_request_metadata_patch", "setSubsetSeries does not accept a metadata patch");
    } else if (is_command_one_of(cmd_, {"deleteValueColumn", "deleteSubsetSeries", "deleteDerivedColumn"})) {
      if (any_source()) add("mutation_request_values", with_cmd(" does not accept source data"));
    } else if (is("upsertLog")) {
      if (!r_.log_snapshot) {
        add("mutation_request_log_snapshot", "upsertLog requires a logSnapshot");
      } else {
        std::vector<std::string> messages;
        validate_lean_log_snapshot(*r_.log_snapshot, "log", messages);
        // Each message of the snapshot check becomes a diagnostic of its own, all with the same
        // code.
        for (std::string& message : messages) add("mutation_request_log_snapshot", std::move(message));
      }
    }
  }

  void multiscale() {
    if (!is("setMultiscaleLevel") && !is("deleteMultiscaleLevel")) return;
    if (!r_.level_id || trim(*r_.level_id).empty()) {
      add("mutation_request_multiscale_level_id", with_cmd(" requires a non-empty levelId"));
    }
    // A missing or non-finite time and a finite one outside the clock give different messages, and
    // the else keeps it to one of them per request.
    if (!r_.updated_at_ms || !std::isfinite(*r_.updated_at_ms)) {
      add("mutation_request_multiscale_updated_at", with_cmd(" requires a finite updatedAtMs"));
    } else if (!holds_page_time(*r_.updated_at_ms)) {
      add("mutation_request_multiscale_updated_at", time_out_of_range_message("updatedAtMs"));
    }
    if (any_source()) add("mutation_request_source_data", with_cmd(" does not accept metric source data"));
    if (is("setMultiscaleLevel")) {
      if (!r_.multiscale_level) {
        add("mutation_request_multiscale_level", "setMultiscaleLevel requires multiscaleLevel");
      } else {
        const MultiscaleLevelMutationPayload& level = *r_.multiscale_level;
        // Computed once and used twice: finite goes into the completeness check, held decides the
        // range message below.
        const TimesHeld timestamps = times_held(level.timestamps);
        // Must come before the range checks: only a complete level is known to have created_at_ms,
        // which the next branch reads without testing it again.
        if (!complete_aligned_level(level, timestamps)) {
          add("mutation_request_multiscale_level", "setMultiscaleLevel requires a complete aligned level payload");
        } else {
          if (!holds_page_time(*level.created_at_ms)) {
            add("mutation_request_multiscale_level", time_out_of_range_message("multiscaleLevel.createdAtMs"));
          }
          if (!timestamps.held) {
            add("mutation_request_multiscale_level", time_out_of_range_message("multiscaleLevel.timestamps"));
          }
        }
      }
    } else if (r_.multiscale_level) {
      add("mutation_request_multiscale_level", "deleteMultiscaleLevel does not accept multiscaleLevel");
    }
  }

  void auxiliary() {
    if (is("setManeuverData") && (r_.wind_annotations || r_.wind_derived_keys)) {
      add("mutation_request_wind_annotations", "setManeuverData does not accept wind annotation data");
    }
    if (!is("setWindAnnotations")) return;
    if (r_.maneuver_data) add("mutation_request_maneuver_data", "setWindAnnotations does not accept maneuverData");
    // An absent list is accepted; only a list that is given has its keys checked.
    if (!r_.wind_annotations) return;
    std::set<std::string_view> seen;
    for (const PortableAnnotation& annotation : *r_.wind_annotations) {
      // The key is added to the seen set only if it is recognized. With legList given twice the
      // second insert fails, and the loop stops there, so one diagnostic covers the whole list.
      if (!is_wind_annotation_key(annotation.key) || !seen.insert(annotation.key).second) {
        add("mutation_request_wind_annotations", "Wind annotation keys must be recognized and unique");
        break;
      }
    }
  }

  void time_shift() {
    if (!is("shiftLogTime")) return;
    // Kept as a flag because the loop below reads offset_ms only when it is set and finite; a bad
    // offset still lets the snapshot's own times be checked.
    const bool finite_offset = r_.offset_ms && std::isfinite(*r_.offset_ms);
    if (!finite_offset) add("mutation_request_time_offset", "shiftLogTime requires a finite offsetMs");
    if (!r_.expected_length) add("mutation_request_expected_length", "shiftLogTime requires expectedLength");
    if (!r_.metadata_snapshot) {
      add("mutation_request_metadata_snapshot", "shiftLogTime requires metadataSnapshot");
      return;
    }
    const ShiftLogTimeMetadataSnapshot& s = *r_.metadata_snapshot;
    // Non-finite times end the method here, so the range messages below concern finite times only.
    if (!finite_or_absent(s.race_start_time) || !finite_or_absent(s.start_ts) || !finite_or_absent(s.end_ts)) {
      add("mutation_request_metadata_snapshot", "shiftLogTime metadataSnapshot values must be finite or null");
      return;
    }
    // Pairs each name for the message with a pointer to the optional in the request, so one star
    // gives the optional and two give the time.
    const std::pair<std::string_view, const std::optional<double>*> times[] = {
        {"metadataSnapshot.raceStartTime", &s.race_start_time},
        {"metadataSnapshot.startTs", &s.start_ts},
        {"metadataSnapshot.endTs", &s.end_ts}};
    bool moved_out = false;
    for (const auto& [field, time] : times) {
      if (!*time) continue;
      if (!holds_page_time(**time)) {
        // A time already outside the clock is blamed on its own field and not tried with the
        // offset; only times that start inside can put the blame on offsetMs.
        add("mutation_request_metadata_snapshot", time_out_of_range_message(field));
      } else if (finite_offset && !holds_page_time(shifted_log_time(**time, *r_.offset_ms))) {
        moved_out = true;
      }
    }
    // The metadata's times become the snapshot's plus the offset: the shift may not move them out.
    if (moved_out) add("mutation_request_time_offset", time_out_of_range_message("offsetMs"));
  }

  void metadata_patch() {
    if (!is("updateMeta")) return;
    if (!r_.metadata_patch || !r_.metadata_patch->is_object()) {
      add("mutation_request_metadata_patch", "updateMeta requires an object metadataPatch");
    }
    // Names the fields one by one, since any_source would also count the metadata patch that this
    // command requires.
    if (r_.values || r_.indexes || r_.timestamps || r_.subset_metadata) {
      add("mutation_request_source_data", "updateMeta does not accept metric source data");
    }
  }

  const CoreSessionMutationRequest& r_;
  const std::string& cmd_;
  std::vector<SessionDiagnostic> out_;
};

}  // namespace

// Returns a pointer into the constant table, valid for the whole program and not to be freed, or
// null if no name matches exactly.
const MutationCommandInfo* mutation_command_info(std::string_view command) {
  for (const MutationCommandInfo& info : kCommands) {
    if (info.name == command) return &info;
  }
  return nullptr;
}

// The span views a constant of static lifetime, so a field table may keep it.
std::span<const std::string_view> mutation_command_names() { return kCommandNames; }

bool is_wind_annotation_key(std::string_view key) {
  return std::find(kWindAnnotationKeys.begin(), kWindAnnotationKeys.end(), key) != kWindAnnotationKeys.end();
}

// An empty result means that no rule fired. The temporary Checks refers to the request only during
// this call, and the list is moved out before it goes.
std::vector<SessionDiagnostic> validate_mutation_request(const CoreSessionMutationRequest& request) {
  return Checks(request).run();
}

}  // namespace bw::core

// Library management plans and their command.
#include "brightwake/host/host_application/library_management.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "brightwake/core/text/line_split.h"
#include "brightwake/core/value_entry/value_entry.h"
#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Turns a request to archive, restore or edit selected library logs into a checked plan, without
// carrying it out. The selection is matched against the records sent with the command, and an edit
// also has its raw field texts parsed into a metadata patch, a time offset and a cleanup distance.
// One bad selection or field fails the whole request, so a plan never covers only part of it. On
// success the command queues the plan as an effect; the host state itself is left alone.
const json::RecordSpec& LibraryRecordEvidence::json_record() {
  static const json::RecordSpec record_spec("LibraryRecordEvidence", {
                                                                  field("logId", &LibraryRecordEvidence::log_id),
                                                                  field("archived", &LibraryRecordEvidence::archived).defaulted(),
                                                                  field("isOpen", &LibraryRecordEvidence::is_open).defaulted(),
                                                              });
  return record_spec;
}

const json::RecordSpec& LibraryManagementPlan::json_record() {
  using P = LibraryManagementPlan;
  static const json::RecordSpec record_spec("LibraryManagementPlan", {
                                                                  field("contractName", &P::contract_name),
                                                                  field("contractVersion", &P::contract_version),
                                                                  field("action", &P::action),
                                                                  field("logIds", &P::log_ids),
                                                                  field("closeLogIds", &P::close_log_ids),
                                                                  field("confirmationMessage", &P::confirmation_message),
                                                                  field("metadataPatch", &P::metadata_patch),
                                                                  field("timeOffsetMs", &P::time_offset_ms),
                                                                  field("locationCleanupKm", &P::location_cleanup_km),
                                                              });
  return record_spec;
}

const json::RecordSpec& PlanLibraryManagement::json_record() {
  using P = PlanLibraryManagement;
  static const json::RecordSpec record_spec("PlanLibraryManagement", {
                                                                  field("action", &P::action),
                                                                  field("itemIds", &P::item_ids),
                                                                  field("records", &P::records),
                                                                  field("fields", &P::fields).defaulted(),
                                                              });
  return record_spec;
}

Result<PlanLibraryManagement> deserialize_plan_library_management_command(std::span<json::Member> members) {
  return read_command_kind<PlanLibraryManagement>(members);
}

namespace {

constexpr std::string_view kCloseConfirmation = "The selected open logs will close before archiving. Continue?";
constexpr std::string_view kTimeOffsetError = "Use seconds, mm:ss or hh:mm:ss for the time offset.";
// The largest whole number a double holds exactly: an offset beyond it is refused.
constexpr double kMaxSafeInteger = 9007199254740991.0;
// The GPS offset from the bow is kept to the centimetre.
constexpr double kCentimetresPerMetre = 100.0;

// These lists choose how edit_field reads a name. A name in none of them and without a branch of
// its own is refused, so a new editable field has to be added in one of the two places.
constexpr std::string_view kTextFields[] = {"logName",   "teamName",  "raceType",  "timeZone",
                                            "comments",  "eventName", "venueName", "sailingClass"};
constexpr std::string_view kCountFields[] = {"boatNumber", "raceNumber"};
constexpr std::string_view kFiniteFields[] = {"portStartLat", "portStartLon", "stbdStartLat", "stbdStartLon",
                                              "raceStartTime"};

bool is_one_of(std::span<const std::string_view> names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// Digits with an optional leading "+", from 1 to the largest unsigned 32-bit value.
std::optional<std::uint64_t> read_count(std::string_view text) {
  // Parsed in 64 bits and then bounded, so 4294967296 is refused instead of wrapping to 0, and
  // 4294967295 is the largest accepted.
  const std::optional<std::uint64_t> value = core::parse_signed_decimal_integer<std::uint64_t>(text);
  if (!value || *value == 0 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return value;
}

// Collects the results of an edit. The offset and the cleanup distance stand apart from the patch
// because the plan carries them as members of their own.
struct EditedFields {
  json::Object patch;
  std::optional<double> time_offset_ms;
  std::optional<double> location_cleanup_km;
};

// The number fields read the decimal grammar (one optional sign, an exponent; a finite number too
// small for a double reads as 0) and then require a finite value, so the words inf and nan fail.
Status edit_field(EditedFields& out, const std::string& name, std::string_view raw) {
  const std::string_view value = trim(raw);
  if (is_one_of(kTextFields, name)) {
    // An empty text is kept as an empty string and still counts as a change, whereas an empty
    // count below becomes null.
    out.patch.insert(name, json::Value(std::string(value)));
  } else if (is_one_of(kCountFields, name)) {
    if (value.empty()) {
      out.patch.insert(name, json::Value());
    } else if (auto count = read_count(value)) {
      out.patch.insert(name, json::Value(*count));
    } else {
      return fail(name + " must be a positive whole number.");
    }
  } else if (name == "gpsDeviceOffsetFromBowM") {
    if (value.empty()) {
      out.patch.insert(name, json::Value());
      return {};
    }
    auto metres = core::parse_finite_decimal(value);
    if (!metres || *metres < 0) return fail("GPS offset must be a nonnegative number.");
    // Scaled to centimetres, rounded and scaled back: 1.236 becomes 123.6, then 124, then 1.24.
    out.patch.insert(name, json::Value(round_half_away(*metres * kCentimetresPerMetre) / kCentimetresPerMetre));
  } else if (is_one_of(kFiniteFields, name)) {
    // Has no case for an empty value, unlike the counts and the GPS offset, so these fields cannot
    // be set to null here.
    auto number = core::parse_finite_decimal(value);
    if (!number) return fail(name + " must be a finite number.");
    out.patch.insert(name, json::Value(*number));
  } else if (name == "timeOffset") {
    auto offset = parse_time_offset(value);
    if (!offset) return offset.failure();
    // A blank offset succeeds but leaves this empty, so a request with nothing else in it ends as
    // having no field to change.
    out.time_offset_ms = *offset;
  } else if (name == "locationCleanupKm") {
    auto km = core::parse_finite_decimal(value);
    // Zero is refused here, although it is allowed for the GPS offset.
    if (!km || *km <= 0) return fail("Location cleanup distance must be a positive number.");
    out.location_cleanup_km = *km;
  } else {
    return fail("Unsupported Library metadata field: " + name);
  }
  return {};
}

}  // namespace

// Reads a signed offset and gives whole milliseconds, so 90 seconds becomes 90000. Blank text is a
// success with an empty optional, which callers must tell apart from an offset of 0.
Result<std::optional<double>> parse_time_offset(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::optional<double>();
  // The shared value entry parser takes its input as a JSON request; the descriptor asks for an
  // offset and permits a sign.
  const json::Value request(json::make_object(
      {{"descriptor", json::Value(json::make_object({{"kind", "offset"}, {"signed", true}}))},
       {"text", std::string(trimmed)}}));
  auto answer = core::parse_value_entry(request);
  double seconds = 0.0;
  std::string ignored;
  // A failed parse, an answer that is not a number and one that does not convert to a double all
  // end in the same message, so the converter's own error text is dropped.
  if (!answer || !answer->is_number() || !json::float_from_value(*answer, "f64", seconds, ignored)) {
    return fail(std::string(kTimeOffsetError));
  }
  // Rounds to the nearest millisecond with halves going up, also below zero: 2.5 becomes 3 and
  // -2.5 becomes -2.
  const double ms = std::floor(seconds * 1000 + 0.5);
  // The finite check is needed for NaN, which would pass the size comparison because every ordered
  // comparison with it is false.
  if (!std::isfinite(ms) || std::fabs(ms) > kMaxSafeInteger) return fail(std::string(kTimeOffsetError));
  return std::optional<double>(ms);
}

// Checks the action, then the selection, then the fields, and the first problem found is the one
// reported. The plan is local until it is returned, so a failure leaves nothing behind.
Result<LibraryManagementPlan> plan_library_management(std::string_view action,
                                                      std::span<const LibraryRecordEvidence> records,
                                                      std::span<const std::string> item_ids,
                                                      const std::map<std::string, std::string>& fields) {
  if (action != "archive" && action != "restore" && action != "edit") {
    return fail("Unknown Library management action.");
  }
  // Of two records of one log, the last counts.
  std::unordered_map<std::string_view, const LibraryRecordEvidence*> by_id;
  // The keys are views into the records and the values point at them, so the records must stay in
  // place while the map is used.
  for (const LibraryRecordEvidence& r : records) by_id[r.log_id] = &r;

  LibraryManagementPlan plan;
  plan.action = std::string(action);
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : item_ids) {
    // A log selected twice is planned once, at the place of its first mention.
    if (!seen.insert(id).second) continue;
    const auto found = by_id.find(id);
    if (found == by_id.end()) return fail("A selected log is no longer in the Library.");
    const LibraryRecordEvidence& record = *found->second;
    // Only archiving closes logs; an open log can be edited without appearing in this list.
    if (action == "archive" && record.is_open) plan.close_log_ids.push_back(id);
    if (action == "restore" && !record.archived) return fail("Select archived logs to restore.");
    // Archived logs must be restored first, so a mixed selection fails for every action: restore
    // refuses the live ones, edit and archive the archived ones.
    if (action != "restore" && record.archived) {
      return fail("Restore selected archived logs before editing or archiving.");
    }
    plan.log_ids.push_back(id);
  }
  if (plan.log_ids.empty()) return fail("Select at least one log.");
  if (action != "edit") {
    if (!fields.empty()) return fail("Archive and Restore cannot edit metadata.");
  } else {
    EditedFields edited;
    // The map yields names in sorted order, so with several bad fields the error is about the
    // first by name: boatNumber before raceNumber.
    for (const auto& [name, value] : fields) {
      if (auto done = edit_field(edited, name, value); !done) return done.failure();
    }
    if (edited.patch.empty() && !edited.time_offset_ms && !edited.location_cleanup_km) {
      return fail("Choose at least one field to change.");
    }
    // Set for every edit, so one that changes just the time offset carries an empty object here.
    plan.metadata_patch = json::Value(std::move(edited.patch));
    plan.time_offset_ms = edited.time_offset_ms;
    plan.location_cleanup_km = edited.location_cleanup_km;
  }
  // Follows from the list and not from the action. With no open log to close the message keeps its
  // default, and the receiver need not ask.
  if (!plan.close_log_ids.empty()) plan.confirmation_message = std::string(kCloseConfirmation);
  return plan;
}

// The records come from the command and not from the host's state, so the plan is only as current
// as the evidence sent with it.
Status execute_plan_library_management(HostCommandContext& context, const PlanLibraryManagement& command) {
  auto plan = plan_library_management(command.action, command.records, command.item_ids, command.fields);
  if (!plan) return plan.failure();
  context.effects.push_back(planned_effect(HostEffectKind::library_management_planned, *plan));
  return {};
}

}  // namespace bw::host

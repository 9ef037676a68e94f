// The maneuvers presentation document: field tables, load checks and the type and column lookups.
#include "brightwake/core/maneuver_presentation/maneuvers_presentation.h"

#include <set>

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/embedded/core_documents.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using json::field;

// The host profile key that check_contract requires in the document; the checks on hidden families
// and hidden actions apply to this profile alone.
constexpr std::string_view kMobileProfile = "mobile";
constexpr std::string_view kSailgpTransitionFamily = "sailgp_transition";
constexpr std::string_view kPrivateSailgpAction = "share_private_sailgp";
// SailGP transition types that maneuver detection always emits.
constexpr std::string_view kRequiredTypes[] = {"h2h1", "h1f", "h2f"};
// Decimal places given to a column that lookup_maneuver_column_presentation has to make up because
// the document doesn't declare its key.
constexpr std::uint32_t kGeneratedColumnDigits = 2;

// Wraps text in double quotes for error messages only. Quotes inside the text aren't escaped, so
// the result isn't valid JSON in general.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// An equality check of the load: the document's value and the expected one.
template <class T>
std::optional<std::string> expect_equal(std::string_view what, const T& actual, const T& expected) {
  // An empty optional means the check passed; a filled one carries the failure message. Both sides
  // must have the same type T, which is why calls that pass literals name the type explicitly.
  if (actual == expected) return std::nullopt;
  // The branch is picked at compile time from T, so a type other than a string or a string vector
  // must be one that std::to_string accepts.
  const auto shown = [](const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      return quoted(value);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      std::string list = "[";
      // The list starts as the single character "[", so a size above 1 means an element was
      // already written and a separator is due. The values a and b come out as ["a", "b"].
      for (const std::string& text : value) list += (list.size() > 1 ? ", " : "") + quoted(text);
      return list + "]";
    } else {
      return std::to_string(value);
    }
  };
  // The document's value stands on the left and the expected one on the right: a document with
  // version 3 gives "contractVersion: 3 != 2".
  return std::string(what) + ": " + shown(actual) + " != " + shown(expected);
}

// Checks what decoding alone doesn't: contract identity, unique ids, and references between
// sections. It stops at the first failure and returns its message, or an empty optional when the
// document is consistent. The lookups further down rely on these guarantees.
std::optional<std::string> check_contract(const ManeuversPresentationContract& c) {
  // All eight comparisons are evaluated before the loop below looks at them; the array order
  // decides which mismatch is reported. A change to a contract name or version in the document
  // needs the same change here, or the load fails.
  const std::optional<std::string> identity[] = {
      expect_equal<std::string>("contractName", c.contract_name, "BrightwakeManeuversPresentationContract"),
      expect_equal<std::uint32_t>("contractVersion", c.contract_version, 2),
      expect_equal<std::string>("sourcePayloadContractName", c.source_payload_contract_name,
                                "BrightwakeManeuversWindowPayload"),
      expect_equal<std::uint32_t>("sourcePayloadContractVersion", c.source_payload_contract_version, 1),
      expect_equal<std::string>("sourceSettingsContractName", c.source_settings_contract_name,
                                "BrightwakeManeuversWindowFeatureSettings"),
      expect_equal<std::uint32_t>("sourceSettingsContractVersion", c.source_settings_contract_version, 2),
      expect_equal<std::string>("sourceSelectionStateContractName", c.source_selection_state_contract_name,
                                "BrightwakeManeuverSelectionState"),
      expect_equal<std::uint32_t>("sourceSelectionStateContractVersion", c.source_selection_state_contract_version, 1),
  };
  for (const auto& failure : identity) {
    if (failure) return failure;
  }
  // The views point into the strings of c, which stays alive and unchanged for the whole check, so
  // no copies are needed.
  std::set<std::string_view> types;
  for (const ManeuverTypePresentation& t : c.types) types.insert(t.type);
  // A set drops repeats, so a smaller set reveals a duplicate id. Five types with one id used
  // twice give "4 != 5" in the message. Duplicates matter because the type lookup returns the
  // first match and would hide the second entry.
  if (auto failure = expect_equal("maneuver type ids must be unique", types.size(), c.types.size())) return failure;
  // lookup_maneuver_type_presentation falls back to this type for an unknown id, so it has to be
  // among the declared ones.
  if (!types.contains(c.defaults.active_type)) return "the default maneuver type must exist";
  for (std::string_view required : kRequiredTypes) {
    if (!types.contains(required)) return "the maneuver type " + std::string(required) + " must exist";
  }
  std::set<std::string_view> columns;
  for (const ManeuverColumnPresentation& col : c.columns) columns.insert(col.key);
  if (auto failure = expect_equal("maneuver column keys must be unique", columns.size(), c.columns.size())) {
    return failure;
  }
  // A misspelled key in a type's column order would otherwise go unnoticed, because the column
  // lookup answers an undeclared key with a generated numeric column instead of an error.
  for (const ManeuverTypePresentation& t : c.types) {
    for (const std::string& key : t.list_column_order) {
      if (!columns.contains(key)) return "maneuver column " + key + " must be declared";
    }
  }
  // The missing profile has to be caught before the iterator is dereferenced by the checks that
  // follow.
  auto mobile = c.host_profiles.find(std::string(kMobileProfile));
  if (mobile == c.host_profiles.end()) return "the mobile maneuver profile must exist";
  // This compares the whole vector, so an empty list, an extra family or a repeated one fails as
  // well. An empty list ends the message with: [] != ["sailgp_transition"].
  if (auto failure = expect_equal("the mobile maneuver profile must hide exactly the sailgp_transition family",
                                  mobile->second.hidden_type_families,
                                  std::vector<std::string>{std::string(kSailgpTransitionFamily)})) {
    return failure;
  }
  // Unlike the families above, the action list only has to contain this id; further hidden actions
  // are allowed, in any order.
  bool hides_private = false;
  for (const std::string& id : mobile->second.hidden_action_ids) hides_private |= id == kPrivateSailgpAction;
  if (!hides_private) return "the mobile maneuver profile must hide share_private_sailgp";
  return std::nullopt;
}

}  // namespace

// The spec ties each JSON key to the member it fills. As a function-local static it is built on
// the first call, with initialisation that is safe across threads, and the returned reference
// stays valid afterwards. The other json_record functions follow the same pattern.
const json::RecordSpec& ManeuverDefaultWindowSec::json_record() {
  using R = ManeuverDefaultWindowSec;
  static const json::RecordSpec record_spec("ManeuverDefaultWindowSec", {
                                                                            field("start", &R::start),
                                                                            field("end", &R::end),
                                                                            field("focusStart", &R::focus_start),
                                                                            field("focusEnd", &R::focus_end),
                                                                        });
  return record_spec;
}

const json::RecordSpec& ManeuverTypePresentation::json_record() {
  using R = ManeuverTypePresentation;
  static const json::RecordSpec record_spec(
      "ManeuverTypePresentation", {
                                      field("type", &R::type),
                                      field("family", &R::family),
                                      field("label", &R::label),
                                      field("shortLabel", &R::short_label),
                                      field("crossLabel", &R::cross_label).defaulted(),
                                      field("defaultGraphValues", &R::default_graph_values),
                                      field("defaultWindowSec", &R::default_window_sec),
                                      field("listColumnOrder", &R::list_column_order),
                                      field("supportsTypicalTrack", &R::supports_typical_track),
                                      field("supportsSameSideMirror", &R::supports_same_side_mirror),
                                  });
  return record_spec;
}

const json::RecordSpec& ManeuverDynamicTypePresentation::json_record() {
  using R = ManeuverDynamicTypePresentation;
  // Matches the fields of ManeuverTypePresentation except that a prefix takes the place of the
  // type id. The type lookup copies these values into a full type entry, so a field added to one
  // record usually belongs in the other and in that copy.
  static const json::RecordSpec record_spec(
      "ManeuverDynamicTypePresentation", {
                                             field("prefix", &R::prefix),
                                             field("family", &R::family),
                                             field("label", &R::label),
                                             field("shortLabel", &R::short_label),
                                             field("crossLabel", &R::cross_label).defaulted(),
                                             field("defaultGraphValues", &R::default_graph_values),
                                             field("defaultWindowSec", &R::default_window_sec),
                                             field("listColumnOrder", &R::list_column_order),
                                             field("supportsTypicalTrack", &R::supports_typical_track),
                                             field("supportsSameSideMirror", &R::supports_same_side_mirror),
                                         });
  return record_spec;
}

const json::RecordSpec& ManeuverColumnPresentation::json_record() {
  using R = ManeuverColumnPresentation;
  static const json::RecordSpec record_spec(
      "ManeuverColumnPresentation", {
                                        field("key", &R::key),
                                        field("label", &R::label),
                                        field("kind", &R::kind),
                                        field("metricKey", &R::metric_key).defaulted(),
                                        field("units", &R::units).defaulted(),
                                        field("digits", &R::digits).defaulted(),
                                        field("alignment", &R::alignment),
                                        field("sortable", &R::sortable),
                                        field("visibleWhenPresent", &R::visible_when_present).defaulted(),
                                    });
  return record_spec;
}

const json::RecordSpec& ManeuversPresentationDefaults::json_record() {
  using R = ManeuversPresentationDefaults;
  // activeType must name a declared type; check_contract enforces this after decoding.
  static const json::RecordSpec record_spec("ManeuversPresentationDefaults",
                                            {
                                                field("activeType", &R::active_type),
                                                field("viewMode", &R::view_mode),
                                                field("aggregateMode", &R::aggregate_mode),
                                                field("sortKey", &R::sort_key),
                                                field("sortDirection", &R::sort_direction),
                                                field("selectedDrawMode", &R::selected_draw_mode),
                                                field("fontSizePx", &R::font_size_px),
                                            });
  return record_spec;
}

const json::RecordSpec& ManeuverPresentationAction::json_record() {
  using R = ManeuverPresentationAction;
  static const json::RecordSpec record_spec("ManeuverPresentationAction", {
                                                                              field("id", &R::id),
                                                                              field("label", &R::label),
                                                                              field("family", &R::family).defaulted(),
                                                                          });
  return record_spec;
}

const json::RecordSpec& ManeuverHostProfile::json_record() {
  using R = ManeuverHostProfile;
  static const json::RecordSpec record_spec("ManeuverHostProfile",
                                            {
                                                field("hiddenTypeFamilies", &R::hidden_type_families),
                                                field("hiddenTypeIds", &R::hidden_type_ids),
                                                field("hiddenActionIds", &R::hidden_action_ids),
                                            });
  return record_spec;
}

const json::RecordSpec& ManeuversPresentationCopy::json_record() {
  using R = ManeuversPresentationCopy;
  static const json::RecordSpec record_spec("ManeuversPresentationCopy",
                                            {
                                                field("noManeuvers", &R::no_maneuvers),
                                                field("noCheckedManeuvers", &R::no_checked_maneuvers),
                                                field("loading", &R::loading),
                                                field("error", &R::error),
                                            });
  return record_spec;
}

const json::RecordSpec& ManeuversPresentationContract::json_record() {
  using R = ManeuversPresentationContract;
  // The calls chained after the field list act on the temporary spec before it initialises the
  // static, so no caller sees a spec without them.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "ManeuversPresentationContract",
      {
          field("contractName", &R::contract_name),
          field("contractVersion", &R::contract_version),
          field("sourcePayloadContractName", &R::source_payload_contract_name),
          field("sourcePayloadContractVersion", &R::source_payload_contract_version),
          field("sourceSettingsContractName", &R::source_settings_contract_name),
          field("sourceSettingsContractVersion", &R::source_settings_contract_version),
          field("sourceSelectionStateContractName", &R::source_selection_state_contract_name),
          field("sourceSelectionStateContractVersion", &R::source_selection_state_contract_version),
          field("defaults", &R::defaults),
          field("types", &R::types),
          field("dynamicTypeDefaults", &R::dynamic_type_defaults),
          field("columns", &R::columns),
          field("hiddenEventValueKeys", &R::hidden_event_value_keys),
          field("toolbarActions", &R::toolbar_actions),
          field("rowActions", &R::row_actions),
          field("headerActions", &R::header_actions),
          field("hostProfiles", &R::host_profiles),
          field("copy", &R::copy),
      })
      // The page-only sections are skipped, yet bounded like the rest of the document.
      .count_skipped_nesting().check_skipped_values();
  return record_spec;
}

// Decodes only. The result hasn't passed check_contract, so its ids may repeat and its references
// may point nowhere; load_maneuvers_presentation_contract does both steps.
Result<ManeuversPresentationContract> deserialize_maneuvers_presentation_contract(std::string_view text) {
  return json::read_contract_from_text<ManeuversPresentationContract>(text);
}

Result<ManeuversPresentationContract> load_maneuvers_presentation_contract(std::string_view text) {
  auto read = deserialize_maneuvers_presentation_contract(text);
  // Decode errors get a prefix that names the document, while check_contract messages are passed
  // on as they are.
  if (!read.ok()) return fail("the checked-in Maneuvers presentation contract must decode: " + read.error());
  if (auto failure = check_contract(read.value())) return fail(std::move(*failure));
  // The cast to an rvalue lets the decoded contract be moved out of the local result rather than
  // copied.
  return std::move(read).value();
}

// The loader handed to BuiltinDocument below. Calling it directly decodes and checks the text
// again each time, so readers should go through maneuvers_presentation_contract.
Result<ManeuversPresentationContract> maneuvers_presentation_contract_once_init() {
  return load_maneuvers_presentation_contract(maneuvers_presentation_text());
}

// Shared access point for both lookups. A failed load arrives as an error result, so callers must
// test ok() before they use value().
const Result<ManeuversPresentationContract>& maneuvers_presentation_contract() {
  static const BuiltinDocument<ManeuversPresentationContract> document(maneuvers_presentation_contract_once_init);
  return document.get();
}

std::string_view maneuvers_presentation_text() { return embedded::maneuvers_presentation_json(); }

json::Value maneuver_type_presentation_to_value(const ManeuverTypePresentation& presentation) {
  return json::contract_to_value(presentation);
}

json::Value maneuver_default_window_sec_to_value(const ManeuverDefaultWindowSec& window) {
  return json::contract_to_value(window);
}

// Decodes a single entry on its own, without the checks against the rest of the document, such as
// whether its columns are declared.
Result<ManeuverTypePresentation> maneuver_type_presentation_from_value_object(json::Value value) {
  return json::read_contract_from_value<ManeuverTypePresentation>(std::move(value));
}

Result<ManeuverDefaultWindowSec> maneuver_default_window_sec_from_value_object(json::Value value) {
  return json::read_contract_from_value<ManeuverDefaultWindowSec>(std::move(value));
}

Result<ManeuverDefaultWindowSec> deserialize_maneuver_default_window_sec(std::string_view text) {
  return json::read_contract_from_text<ManeuverDefaultWindowSec>(text);
}

// Resolves an id in three steps: an exact match among the declared types, then the dynamic prefix,
// then the default type. The result is a copy, so the caller may change it freely.
ManeuverTypePresentation lookup_maneuver_type_presentation(std::string_view type_id) {
  const auto& loaded = maneuvers_presentation_contract();
  // Without a loaded document there is no default type to fall back on, so the caller gets a
  // default-constructed entry.
  if (!loaded.ok()) return {};
  const ManeuversPresentationContract& doc = loaded.value();
  // Only the requested id is normalised: " H1F " becomes "h1f". The document's ids are compared as
  // written and so need to be lower case to match.
  const std::string id = ascii_lower(trim(type_id));
  for (const ManeuverTypePresentation& t : doc.types) {
    if (t.type == id) return t;
  }
  const ManeuverDynamicTypePresentation& d = doc.dynamic_type_defaults;
  // This comes after the exact search so that a declared type whose id happens to start with the
  // prefix keeps its own entry. An empty prefix would match every id and make the default type
  // below unreachable.
  if (id.starts_with(d.prefix)) {
    // Values are assigned by position, so they must follow the member order of
    // ManeuverTypePresentation. The type is the full normalised id, not the prefix, which keeps
    // dynamic types distinguishable.
    return {id,
            d.family,
            d.label,
            d.short_label,
            d.cross_label,
            d.default_graph_values,
            d.default_window_sec,
            d.list_column_order,
            d.supports_typical_track,
            d.supports_same_side_mirror};
  }
  // For an unknown id the returned type differs from the one asked for. check_contract has made
  // sure that a loaded document contains this entry.
  for (const ManeuverTypePresentation& t : doc.types) {
    if (t.type == doc.defaults.active_type) return t;
  }
  return {};
}

// Builds a readable label from a column key: "avg_speed-kts" becomes "Avg Speed Kts". Only the
// first character of each word changes; the rest keeps its case.
std::string maneuver_column_title(std::string_view key) {
  std::string out;
  bool word_start = true;
  std::size_t i = 0;
  while (i < key.size()) {
    const char c = key[i];
    if (c == '-' || c == '_') {
      // A run of separators gives one space, so "a__b" becomes "A B". A leading separator still
      // yields a space, since out is empty then. A literal space in the key is copied like other
      // characters and doesn't start a new word.
      if (out.empty() || out.back() != ' ') out.push_back(' ');
      word_start = true;
      ++i;
      continue;
    }
    // One UTF-8 character, upper-cased as a whole at a word start.
    std::size_t len = 1;
    // char may be signed, in which case bytes from 0x80 up would be negative and fail every
    // comparison below.
    const auto lead = static_cast<unsigned char>(c);
    // The lead byte gives the sequence length, tested from the highest range down: 0xC3 is below
    // 0xE0 but not below 0xC0, so it gives 2. ASCII and stray continuation bytes keep length 1.
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // A sequence cut off at the end of the key is shortened to the bytes that remain, so i ends
    // exactly at key.size().
    len = std::min(len, key.size() - i);
    const std::string_view ch = key.substr(i, len);
    out += word_start ? to_upper(ch) : std::string(ch);
    word_start = false;
    i += len;
  }
  return out;
}

// Always returns a usable column: the declared one, or a generated one. Keys are trimmed but not
// lower-cased, so unlike type ids they match case-sensitively.
ManeuverColumnPresentation lookup_maneuver_column_presentation(std::string_view key) {
  const std::string trimmed(trim(key));
  const auto& loaded = maneuvers_presentation_contract();
  // A failed load isn't reported here; every key then gets a generated column.
  if (loaded.ok()) {
    for (const ManeuverColumnPresentation& c : loaded.value().columns) {
      if (c.key == trimmed) return c;
    }
  }
  // Filled by position in the member order. For "boat_speed" this gives the label "Boat Speed",
  // kind number, the key itself as metric key, no units, two digits, right alignment, sortable,
  // and visibleWhenPresent false.
  return {trimmed, maneuver_column_title(trimmed), "number", trimmed, "", kGeneratedColumnDigits, "right", true, false};
}

}  // namespace bw::core

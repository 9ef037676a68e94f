// The maneuvers window payload: request checks, the survey of every log's dataset, type options,
// the active type, the listed maneuvers and the envelope around both tables.
#include "brightwake/core/windows/maneuvers/maneuvers_window_payload.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_events.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

namespace {

using TextSet = std::set<std::string, std::less<>>;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

constexpr std::string_view kManeuversWindowContract = "BrightwakeManeuversWindowRequest";
constexpr std::uint32_t kManeuversWindowVersion = 1;
// The last resort for the active type: used when the presentation document can't be read, or when
// there isn't a single type to offer.
constexpr std::string_view kDefaultActiveType = "tack";
constexpr std::string_view kFilterContextLabel = "Current selection";

// Type names are compared in this form throughout, so request texts have to pass through here
// before they are matched against dataset types.
std::string normalized_type(std::string_view text) { return ascii_lower(trim(text)); }

TextSet normalized_set(const std::vector<std::string>& texts) {
  TextSet out;
  for (const std::string& t : texts) {
    std::string n = normalized_type(t);
    // Dropping blanks matters for the prefixes: every text starts with the empty text, so one
    // blank prefix would allow all types.
    if (!n.empty()) out.insert(std::move(n));
  }
  return out;
}

// Gives null alike for a log without maneuver data, for data that isn't an object and for a member
// of another kind, so callers need a single check. The object still belongs to the log.
const json::Object* dataset_member_object(const ResidentLog& log, std::string_view key) {
  if (!log.maneuver_data || !log.maneuver_data->is_object()) return nullptr;
  const json::Value* v = log.maneuver_data->as_object().find(key);
  return v != nullptr && v->is_object() ? &v->as_object() : nullptr;
}

// The reader gets its own copy of the value, leaving the log's dataset untouched. A malformed spec
// yields no value instead of an error, so one bad entry doesn't fail the window.
std::optional<ManeuverTypePresentation> read_type_presentation(const json::Value& value) {
  auto read = maneuver_type_presentation_from_value_object(json::Value(value));
  if (!read) return std::nullopt;
  return std::move(read).value();
}

// `eventTs` when present, else `htwTs`; the found value as a number or NaN.
double event_time_or_nan(const json::Value& event) {
  const json::Value* t = event.find("eventTs");
  if (t == nullptr) t = event.find("htwTs");
  double d = std::numeric_limits<double>::quiet_NaN();
  // Returns a fresh NaN rather than d, which a failed conversion may have altered. An "eventTs"
  // that is present but not a number also ends here, without falling back to "htwTs".
  if (t == nullptr || !t->is_number() || !t->to_double(d)) return std::numeric_limits<double>::quiet_NaN();
  return d;
}

ManeuversWindowColumn window_column(const ManeuverColumnPresentation& c) {
  // The values are matched to the members by position, so this order has to follow the declaration
  // of ManeuversWindowColumn.
  return {c.key, c.label, c.kind, c.metric_key, c.units, c.alignment, c.sortable};
}

// Works for detail and overall rows alike, as both carry a fleet_role. The remaining rows keep
// their order, so a sorted table stays sorted.
template <class Row>
void drop_hidden(std::vector<Row>& rows) {
  std::erase_if(rows, [](const Row& r) { return r.fleet_role == FleetRole::hidden; });
}

}  // namespace

const json::RecordSpec& ManeuverTypeOption::json_record() {
  using R = ManeuverTypeOption;
  static const json::RecordSpec record_spec("ManeuverTypeOption", {
                                                                      field("type", &R::type),
                                                                      field("family", &R::family),
                                                                      field("label", &R::label),
                                                                      field("shortLabel", &R::short_label),
                                                                      field("crossLabel", &R::cross_label),
                                                                      field("eventCount", &R::event_count),
                                                                  });
  return record_spec;
}

const json::RecordSpec& ManeuversWindowColumn::json_record() {
  using R = ManeuversWindowColumn;
  static const json::RecordSpec record_spec("ManeuversWindowColumn", {
                                                                         field("key", &R::key),
                                                                         field("label", &R::label),
                                                                         field("kind", &R::kind),
                                                                         field("metricKey", &R::metric_key),
                                                                         field("units", &R::units),
                                                                         field("alignment", &R::alignment),
                                                                         field("sortable", &R::sortable),
                                                                     });
  return record_spec;
}

// These quoted names form the window's contract with whoever reads the JSON; the sort, view and
// unit entries echo the settings after parsing, not the raw request texts.
const json::RecordSpec& BrightwakeManeuversWindowPayload::json_record() {
  using R = BrightwakeManeuversWindowPayload;
  static const json::RecordSpec record_spec(
      "BrightwakeManeuversWindowPayload", {
                                              field("contractName", &R::contract_name),
                                              field("contractVersion", &R::contract_version),
                                              field("modelRevision", &R::model_revision),
                                              field("selectionRevision", &R::selection_revision),
                                              field("windRevision", &R::wind_revision),
                                              field("maneuverRevision", &R::maneuver_revision),
                                              field("fleetRoleRevision", &R::fleet_role_revision),
                                              field("activeType", &R::active_type),
                                              field("viewMode", &R::view_mode),
                                              field("aggregateMode", &R::aggregate_mode),
                                              field("sortKey", &R::sort_key),
                                              field("sortDirection", &R::sort_direction),
                                              field("speedUnit", &R::speed_unit),
                                              field("activeTypePresentation", &R::active_type_presentation),
                                              field("typeOptions", &R::type_options),
                                              field("detailColumns", &R::detail_columns),
                                              field("overallColumns", &R::overall_columns),
                                              field("detailRows", &R::detail_rows),
                                              field("overallRows", &R::overall_rows),
                                              field("totalCount", &R::total_count),
                                              field("visibleCount", &R::visible_count),
                                              field("selectedCount", &R::selected_count),
                                              field("alternateColorCount", &R::alternate_color_count),
                                              field("boatCount", &R::boat_count),
                                              field("filterContextLabel", &R::filter_context_label),
                                              field("emptyReason", &R::empty_reason),
                                              field("diagnostics", &R::diagnostics),
                                          });
  return record_spec;
}

// Runs all its checks before returning, so one reply can name several problems. An empty result
// means the request is accepted, which is how build_maneuvers_window_payload reads it.
std::vector<SessionDiagnostic> validate_maneuvers_window_request(const ManeuversWindowRequest& request) {
  WindowRequestChecks checks("maneuvers_window");
  checks.check_contract(kManeuversWindowContract, request.contract_name, "Maneuvers", kManeuversWindowVersion,
                        request.contract_version);
  checks.check_fleet_role_scope(request.fleet_role_scope);
  // Prefixes don't make up for missing ids: a request that lists only allowed prefixes is refused
  // too.
  if (request.allowed_type_ids.empty()) {
    checks.fail("maneuvers_window_allowed_types",
                "Maneuvers request requires an explicit non-empty allowedTypeIds projection");
  }
  return std::move(checks).take();
}

// Expects the type and both sets in normalized form, because the comparison is case-sensitive. An
// exact id or a matching prefix is enough; a prefix "mark" would admit "mark_left".
bool maneuver_type_allowed(const TextSet& allowed_ids, const TextSet& allowed_prefixes, std::string_view type) {
  if (allowed_ids.contains(type)) return true;
  return std::any_of(allowed_prefixes.begin(), allowed_prefixes.end(),
                     [&](const std::string& prefix) { return type.starts_with(prefix); });
}

// Candidates come in the presentation document's order, followed by types met only in the
// datasets, in alphabetical order since they come from a set. Filtering keeps that order, and the
// first option can later become the active type.
std::vector<ManeuverTypeOption> build_maneuver_type_options(const TextSet& allowed_ids, const TextSet& allowed_prefixes,
                                                            const TextSet& seen_types,
                                                            const std::map<std::string, std::uint64_t>& event_counts,
                                                            const ManeuverTypePresentations& dataset_specs) {
  std::vector<std::string> candidates;
  TextSet document_types;
  if (const auto& doc = maneuvers_presentation_contract(); doc.ok()) {
    for (const ManeuverTypePresentation& t : doc.value().types) {
      candidates.push_back(t.type);
      document_types.insert(t.type);
    }
  }
  for (const std::string& seen : seen_types) {
    // Types that the document already lists are skipped, otherwise they would be offered twice.
    if (!document_types.contains(seen)) candidates.push_back(seen);
  }
  std::vector<ManeuverTypeOption> options;
  for (const std::string& type : candidates) {
    if (!maneuver_type_allowed(allowed_ids, allowed_prefixes, type)) continue;
    const auto stored = dataset_specs.find(type);
    // A spec stored with a dataset takes precedence over the general lookup, so a log can bring
    // its own labels.
    const ManeuverTypePresentation p =
        stored != dataset_specs.end() ? stored->second : lookup_maneuver_type_presentation(type);
    const auto count = event_counts.find(type);
    // A type that the document lists but no log contains is still offered, with a count of 0.
    options.push_back({type, p.family, p.label, p.short_label, p.cross_label,
                       count != event_counts.end() ? count->second : 0});
  }
  return options;
}

// Tries the requested type, then the document's default, then the first option. The first two must
// also be among the options, so the window doesn't open on a type missing from its own list.
std::string resolve_maneuvers_active_type(std::string_view requested, const TextSet& allowed_ids,
                                          const TextSet& allowed_prefixes,
                                          std::span<const ManeuverTypeOption> options) {
  const auto offered = [&](std::string_view type) {
    return std::any_of(options.begin(), options.end(), [&](const ManeuverTypeOption& o) { return o.type == type; });
  };
  const std::string t = normalized_type(requested);
  if (maneuver_type_allowed(allowed_ids, allowed_prefixes, t) && offered(t)) return t;
  std::string fallback(kDefaultActiveType);
  if (const auto& doc = maneuvers_presentation_contract(); doc.ok()) fallback = doc.value().defaults.active_type;
  // The default has to be allowed by its exact id; matching a prefix isn't enough here, unlike for
  // the requested type above.
  if (allowed_ids.contains(fallback) && offered(fallback)) return fallback;
  // With no options at all a type is still returned, so the payload can be built and comes out
  // with its own empty state.
  return options.empty() ? std::string(kDefaultActiveType) : options.front().type;
}

// Joins the log id and the time rounded to a whole number: "a1" with 1700000000.6 gives
// "a1|1700000001". The request's selected and alternate color ids are matched against this exact
// text, so a change of format would lose the user's marks.
std::string maneuver_event_id(std::string_view log_id, double event_ts) {
  return std::string(log_id) + "|" + std::to_string(saturating_i64(round_half_up(event_ts)));
}

// Surveys all the logs first, since the active type depends on which types exist, then lists that
// type's maneuvers, builds and sorts the rows and counts last. A refused request returns its
// diagnostics before any log is read.
Result<BrightwakeManeuversWindowPayload, CoreError> build_maneuvers_window_payload(
    const ResidentSession& session, const ManeuversWindowRequest& request, Executor& executor) {
  if (std::vector<SessionDiagnostic> refused = validate_maneuvers_window_request(request); !refused.empty()) {
    return fail(std::move(refused));
  }
  const TextSet allowed_ids = normalized_set(request.allowed_type_ids);
  const TextSet allowed_prefixes = normalized_set(request.allowed_type_prefixes);
  // Event ids are taken exactly as sent, without trimming or lowering, because the log id inside
  // them is case-sensitive text.
  const TextSet checked(request.selected_event_ids.begin(), request.selected_event_ids.end());
  const TextSet alternate(request.alternate_color_event_ids.begin(), request.alternate_color_event_ids.end());

  const std::vector<WindowLog> logs = window_logs(session, request.fleet_role_scope);

  // These three are filled across the logs of the requested fleet role scope and keyed by
  // lower-case type, which lets spellings such as "Tack" and "tack" from different logs meet in
  // one entry.
  TextSet seen;
  std::map<std::string, std::uint64_t> counts;
  ManeuverTypePresentations dataset_specs;
  for (const WindowLog& open : logs) {
    const ResidentLog* log = open.log;
    if (const json::Object* by_type = dataset_member_object(*log, "eventsByType")) {
      for (const json::Member& m : *by_type) {
        std::string type = ascii_lower(m.key);
        // The reference creates the entry even when the member isn't an array, so such a type
        // still counts as seen, with 0 events. Arrays of 3 and 2 events in two logs add up to 5.
        std::uint64_t& count = counts[type];
        if (m.value.is_array()) count = saturating_add_u64(count, m.value.as_array().size());
        // Moving the text is fine here because the map above stored its own copy of the key.
        seen.insert(std::move(type));
      }
    }
    if (const json::Object* specs = dataset_member_object(*log, "typeSpecs")) {
      for (const json::Member& m : *specs) {
        std::string type = ascii_lower(m.key);
        // The first log with a readable spec wins. A spec that fails to read isn't stored, so a
        // later log can still supply one for the same type.
        if (dataset_specs.contains(type)) continue;
        if (auto read = read_type_presentation(m.value)) dataset_specs.emplace(std::move(type), std::move(*read));
      }
    }
  }

  BrightwakeManeuversWindowPayload payload;
  payload.type_options = build_maneuver_type_options(allowed_ids, allowed_prefixes, seen, counts, dataset_specs);
  // Needs the finished options, because a type that isn't offered can't become the active one.
  payload.active_type =
      resolve_maneuvers_active_type(request.active_type, allowed_ids, allowed_prefixes, payload.type_options);
  payload.active_type_presentation = resolve_dataset_type_presentation(session, payload.active_type)
                                         .value_or(lookup_maneuver_type_presentation(payload.active_type));

  std::vector<ManeuverListItem> items;
  for (const WindowLog& open : logs) {
    const ResidentLog* log = open.log;
    const std::vector<const json::Value*> events = maneuver_events_of_type(*log, payload.active_type);
    // The total counts all events of the active type, before the selection and the time check. It
    // can therefore exceed the visible count, which is taken from the finished rows.
    payload.total_count = saturating_add_u64(payload.total_count, events.size());
    if (events.empty()) continue;
    const Ranges ranges = selected_row_ranges(session, open.handle, log->length);
    for (const json::Value* listed : events) {
      const json::Value& event = *listed;
      // Keeps just the maneuvers that fall in the log's currently selected row ranges. The ranges
      // are worked out once per log, and not at all for a log without such events.
      if (!maneuver_event_in_ranges(*log, event, ranges)) continue;
      const double t = event_time_or_nan(event);
      // An event without a usable time is left out altogether, since both its id and its place in
      // the order are made from the time.
      if (!std::isfinite(t)) continue;
      ManeuverListItem item;
      item.event_id = maneuver_event_id(log->log_id, t);
      // Items point at the event and the log instead of copying them, so the session must stay
      // unchanged until the rows are built.
      item.event = &event;
      item.log = log;
      item.event_ts = t;
      item.log_handle = log->handle;
      // The id has to be set before this line, as both marks are looked up by it.
      item.selected = checked.contains(item.event_id);
      item.alternate_color = alternate.contains(item.event_id);
      item.fleet_role = open.role;
      items.push_back(std::move(item));
    }
  }

  // Both tables share these columns, and the rows' cells are built from this list alone. The
  // column lists sent out hold two more entries in front, for which a row has no cell.
  std::vector<ManeuverColumnPresentation> value_columns;
  for (const std::string& key : maneuver_value_column_keys(payload.active_type_presentation, items)) {
    value_columns.push_back(lookup_maneuver_column_presentation(key));
  }
  for (std::string_view fixed : {"time", "boat"}) {
    payload.detail_columns.push_back(window_column(lookup_maneuver_column_presentation(fixed)));
  }
  for (std::string_view fixed : {"count", "boat"}) {
    payload.overall_columns.push_back(window_column(lookup_maneuver_column_presentation(fixed)));
  }
  for (const ManeuverColumnPresentation& c : value_columns) {
    payload.detail_columns.push_back(window_column(c));
    payload.overall_columns.push_back(window_column(c));
  }

  // The settings are parsed before the rows are built, so that rows, sorting and the echoed values
  // all use the same normalized texts.
  payload.speed_unit = parse_maneuvers_speed_unit(request.speed_unit);
  payload.aggregate_mode = parse_maneuvers_aggregate_mode(request.aggregate_mode);
  payload.view_mode = parse_maneuvers_view_mode(request.view_mode);
  payload.sort_key = std::string(trim(request.sort_key));
  payload.sort_direction = ascii_iequals(trim(request.sort_direction), "desc") ? "desc" : "asc";

  // The rows get their full size up front so that each work item writes only to its own slot.
  // Appending from the items instead would reallocate and make the order depend on timing.
  payload.detail_rows.resize(items.size());
  run_window_items(executor, items.size(), [&](std::size_t i) {
    payload.detail_rows[i] =
        build_maneuver_detail_row(items[i], payload.active_type_presentation, value_columns, payload.speed_unit);
  });
  // Sorting comes before the overall rows because these group the detail rows in the order they
  // find them and take their identity fields from the first row of each group.
  sort_maneuver_detail_rows(payload.detail_rows, payload.sort_key, payload.sort_direction);
  payload.overall_rows =
      build_maneuver_overall_rows(payload.detail_rows, value_columns, payload.aggregate_mode, payload.speed_unit);
  sort_maneuver_overall_rows(payload.overall_rows, payload.sort_key, payload.sort_direction);
  // Hidden rows go before the counting below, so the visible, selected and boat counts match what
  // the tables show. The total count is not affected.
  drop_hidden(payload.detail_rows);
  drop_hidden(payload.overall_rows);

  TextSet boats;
  for (const ManeuverDetailRow& row : payload.detail_rows) {
    payload.selected_count += row.selected ? 1 : 0;
    payload.alternate_color_count += row.alternate_color ? 1 : 0;
    // Counts distinct boats over the visible rows, checked or not; two logs with the same identity
    // key count as one boat.
    boats.insert(row.boat_identity_key);
  }
  payload.visible_count = payload.detail_rows.size();
  payload.boat_count = boats.size();
  if (const auto& doc = maneuvers_presentation_contract(); doc.ok()) {
    const ManeuversPresentationCopy& copy = doc.value().copy;
    // With 0 visible rows the text says there are no maneuvers. With 5 visible and 2 checked it
    // stays empty; with 5 visible and none checked it says that nothing is checked. The visible
    // count must be tested first, because 0 rows also means 0 checked.
    payload.empty_reason = payload.visible_count == 0   ? copy.no_maneuvers
                           : payload.selected_count > 0 ? std::string()
                                                        : copy.no_checked_maneuvers;
  }
  // The label is set only when the session has a committed selection; otherwise it is empty, so a
  // reader can tell from it whether the list is narrowed.
  payload.filter_context_label = has_committed_selection(session) ? std::string(kFilterContextLabel) : std::string();

  echo_window_revisions(payload, session, request.fleet_role_scope);
  return payload;
}

}  // namespace bw::core

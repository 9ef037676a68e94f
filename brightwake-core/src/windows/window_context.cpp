// The steps every window takes before it computes.
#include "brightwake/core/windows/window_context.h"

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

// Prepares a window before it computes: the request checks gather every mismatch in failures_
// instead of stopping at the first, and the free functions then supply what the computation reads.
// hydrate_window_columns is the step here that takes the session as mutable; the others read it,
// so columns it loads are there for later lookups. The log lists pair each resident log with its
// position and fleet role. The metric functions decide together whether a value is a speed, by
// what factor it is scaled and which unit text is shown with it.
void WindowRequestChecks::check_contract(std::string_view expected_name, std::string_view name,
                                         std::string_view version_label, std::uint32_t expected_version,
                                         std::uint32_t version) {
  if (name != expected_name) {
    fail(prefix_ + "_request_contract_name", "Expected " + std::string(expected_name) + ", got " + std::string(name));
  }
  // Tested even when the name was wrong, so a request with both wrong collects two failures.
  if (version != expected_version) {
    fail(prefix_ + "_request_contract_version", "Expected " + std::string(version_label) + " request version " +
                                                    std::to_string(expected_version) + ", got " +
                                                    std::to_string(version));
  }
}

void WindowRequestChecks::check_fleet_role_scope(const FleetRoleScope& scope) {
  if (Status checked = validate_fleet_role_scope(scope); !checked) {
    fail(prefix_ + "_fleet_role_scope", std::move(checked).error());
  }
}

// Compares the revisions a caller says it has seen with the session's current ones. A revision
// that was not sent is skipped, and any difference counts as stale, a higher number included. With
// the prefix "race", a differing wind revision gives the code "race_stale_wind_revision".
void WindowRequestChecks::check_revisions(const ResidentSession& session, const WindowSeenRevisions& seen,
                                          std::string_view label) {
  const RevisionSnapshot& r = session.revisions;
  // The wind entry is held against the session's derived_revision; the other three pair up by the
  // same name.
  const std::pair<std::optional<std::uint64_t>, std::uint64_t> revisions[] = {
      {seen.model_revision, r.model_revision},
      {seen.selection_revision, r.selection_revision},
      {seen.wind_revision, r.derived_revision},
      {seen.maneuver_revision, r.maneuver_revision}};
  // Parallel to the array above: same order, same length. The loop takes its bound from this list,
  // so a name added here without its pair would read past the revisions.
  constexpr std::string_view kNames[] = {"model", "selection", "wind", "maneuver"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (revisions[i].first && *revisions[i].first != revisions[i].second) {
      const std::string name(kNames[i]);
      fail(prefix_ + "_stale_" + name + "_revision", std::string(label) + " " + name + " revision is stale");
    }
  }
}

void WindowRequestChecks::fail(std::string_view code, std::string message) {
  failures_.push_back(core_error_with_detail(code, std::move(message)));
}

// On failure the loader's own error is moved inside a new one with kWindowHydrationFailedCode, so
// callers see one code for this step and keep the cause.
Result<void, CoreError> hydrate_window_columns(ResidentSession& session, std::span<const std::string> keys) {
  if (Status loaded = expand_requested_value_keys(session, keys); !loaded) {
    return fail(boxed_core_error_owned(kWindowHydrationFailedCode, std::move(loaded).error()));
  }
  return {};
}

std::vector<WindowLog> window_logs(const ResidentSession& session, const FleetRoleScope& scope) {
  std::vector<WindowLog> out;
  out.reserve(session.log_order.size());
  std::uint64_t position = 0;
  for (const std::uint64_t handle : session.log_order) {
    // Counted before the null test, so a handle without a log still uses up its position. Handles
    // 7, 8, 9 with no log for 8 give positions 0 and 2.
    const std::uint64_t log_position = position++;
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    // The entry is given the session's own log pointer, so the list must not outlive that log.
    out.push_back({handle, log_position, log, fleet_role_of_log(scope, log->log_id)});
  }
  return out;
}

// Removing hidden logs keeps the order and the positions of the rest, so positions may have gaps
// and are not indexes into this list.
std::vector<WindowLog> visible_window_logs(const ResidentSession& session, const FleetRoleScope& scope) {
  std::vector<WindowLog> out = window_logs(session, scope);
  std::erase_if(out, [](const WindowLog& l) { return l.role == FleetRole::hidden; });
  return out;
}

// The fallback argument is evaluated even when the key has a definition, so value_registry must be
// set in either case.
ValueDefinition window_value_definition(const ResidentSession& session, std::string_view key) {
  return value_definition_for_key(session, key).value_or(session.value_registry->default_definition);
}

WindowSpeedUnit window_speed_unit(std::string_view requested) {
  // Text that does not parse as a speed unit becomes the default unit, and the label is taken from
  // the unit chosen, so the two agree.
  const std::string_view unit = parse_speed_unit(requested).value_or(default_speed_unit());
  return {unit, speed_unit_label(unit)};
}

namespace {

// The key the registry's default definition carries.
constexpr std::string_view kDefaultDefinitionKey = "defaultvalues";

// A registry row of the key's own, not the default definition a key without one is given.
bool is_own_definition(const ValueDefinition& definition) {
  return !definition.key.empty() && definition.key != kDefaultDefinitionKey;
}

// The unit a metric's values are stored in, for a key without a registry row: the definition's
// when it names a speed, else knots for "vmg" and for the knots keys of a definition without units.
std::optional<std::string_view> stored_speed_unit(std::string_view key, const ValueDefinition& definition) {
  // Tested before the units, so "vmg" counts as knots whatever units the definition carries.
  if (key == "vmg") return "kn";
  if (speed_unit_factor(definition.units, "kn")) return definition.units;
  // Reached only when the units name no speed. Blank units are needed here: a knots key whose
  // definition says something else, such as an angle, stays without a speed unit.
  if (bw::trim(definition.units).empty() && is_knots_metric_key(key)) return "kn";
  return std::nullopt;
}

}  // namespace

// An empty result means the value is not to be scaled as a speed. Keys in km/h are turned away
// before the definition is looked at.
std::optional<double> metric_speed_factor(std::string_view key, const ValueDefinition& definition,
                                          std::string_view requested_unit) {
  if (is_kmh_metric_key(key)) return std::nullopt;
  if (is_own_definition(definition)) return speed_unit_factor(definition.units, requested_unit);
  const std::optional<std::string_view> stored = stored_speed_unit(key, definition);
  if (!stored) return std::nullopt;
  return speed_unit_factor(*stored, requested_unit);
}

std::string metric_units_label(std::string_view key, const ValueDefinition& definition, std::string_view requested_unit) {
  const bool speed = is_own_definition(definition)
                         ? speed_unit_factor(definition.units, "kn").has_value()
                         : !is_kmh_metric_key(key) && stored_speed_unit(key, definition).has_value();
  return speed ? std::string(window_speed_unit(requested_unit).label) : definition.units;
}

// For a key with a registry row, one factor settles both scaling and label, so a value left
// unscaled keeps the label of its stored units. A key without a row takes the two functions above.
MetricSpeedDisplay metric_speed_by_row_units(const ResidentSession& session, std::string_view key,
                                             const ValueDefinition& definition, std::string_view requested_unit,
                                             KmhKeys kmh_keys) {
  if (!value_definition_for_key(session, key)) {
    return {metric_speed_factor(key, definition, requested_unit), metric_units_label(key, definition, requested_unit)};
  }
  if (kmh_keys == KmhKeys::as_stored && is_kmh_metric_key(key)) return {std::nullopt, definition.units};
  const std::optional<double> factor = normalize_unit_text(definition.units, requested_unit);
  return {factor, factor ? std::string(window_speed_unit(requested_unit).label) : definition.units};
}

WindowMetricLabels window_metric_labels(std::string_view key, const ValueDefinition& definition,
                                        std::string_view requested_unit) {
  WindowMetricLabels labels;
  // A blank show name gives way to the key, so the label has text whenever the key does.
  labels.label = trimmed_or_default(definition.show_name, key);
  labels.abbreviation = definition.abbreviation;
  labels.units = metric_units_label(key, definition, requested_unit);
  labels.digits = definition.digits_show;
  labels.point_mode = definition.point_mode;
  labels.absolute = definition.absolute;
  return labels;
}

WindowBearingSource window_bearing_source(const ResidentLog& log, std::string_view resolved_key,
                                          std::string_view requested_key) {
  if (auto entry = find_bearing_source_value(log, resolved_key, requested_key)) {
    WindowBearingSource s{entry->reference, nullptr};
    // The declination stays null both when the entry names no key and when the log has no such
    // column, so readers must test it.
    if (entry->declination_key) s.declination = resolve_value_column(log, *entry->declination_key, std::nullopt);
    return s;
  }
  return {std::string(parse_bearing_reference(resolved_key, requested_key)), nullptr};
}

WindowRevisions window_revisions(const ResidentSession& session, const FleetRoleScope& scope) {
  const RevisionSnapshot& r = session.revisions;
  // Filled by position: two of the session's revisions swapped here would still compile.
  return {r.model_revision, r.selection_revision, r.derived_revision, r.maneuver_revision, scope.revision};
}

}  // namespace bw::core

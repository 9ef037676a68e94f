// What every window does, in the same order, before it computes: check the request (every failure
// collected), load the columns it reads, take the open logs with their fleet roles, their selected
// rows, a metric's value definition, the speed unit and its label, a metric's bearing source, and
// the revisions the payload echoes. Windows call these rather than repeat them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// The code under which every window reports a failure to load the columns it reads.
inline constexpr std::string_view kWindowHydrationFailedCode = "kf2_v4_hydration_failed";

// The session revisions a page last saw; an absent one is not compared.
struct WindowSeenRevisions {
  std::optional<std::uint64_t> model_revision;
  std::optional<std::uint64_t> selection_revision;
  std::optional<std::uint64_t> wind_revision;
  std::optional<std::uint64_t> maneuver_revision;
};

// The failures of a window request's checks, in check order: every check runs. The shared checks'
// codes begin with the window's prefix ("maneuver_visual" gives "maneuver_visual_fleet_role_scope").
class WindowRequestChecks {
 public:
  explicit WindowRequestChecks(std::string_view code_prefix) : prefix_(code_prefix) {}

  // "<prefix>_request_contract_name": "Expected <expected>, got <name>"; then
  // "<prefix>_request_contract_version": "Expected <label> request version <expected>, got <version>".
  void check_contract(std::string_view expected_name, std::string_view name, std::string_view version_label,
                      std::uint32_t expected_version, std::uint32_t version);
  // "<prefix>_fleet_role_scope" with the scope check's own message.
  void check_fleet_role_scope(const FleetRoleScope& scope);
  // "<prefix>_stale_<name>_revision": "<label> <name> revision is stale" for each seen revision
  // that differs from the session's, in the order model, selection, wind, maneuver.
  void check_revisions(const ResidentSession& session, const WindowSeenRevisions& seen, std::string_view label);
  // A window's own check.
  void fail(std::string_view code, std::string message);

  bool passed() const { return failures_.empty(); }
  CoreError take() && { return std::move(failures_); }

 private:
  std::string prefix_;
  CoreError failures_;
};

// Loads, in every open log, the deferred columns of the keys (with their windward, leg-wise and
// km/h forms); a failure is the one "kf2_v4_hydration_failed" diagnostic with the store's message.
Result<void, CoreError> hydrate_window_columns(ResidentSession& session, std::span<const std::string> keys);

// An open log as a window meets it: in session order, with its position among the open logs (the
// colour slot of a boat without a number) and its role in the request's fleet role scope.
struct WindowLog {
  std::uint64_t handle = 0;
  std::uint64_t position = 0;
  const ResidentLog* log = nullptr;
  FleetRole role = FleetRole::normal;
};
// Every open log, hidden ones included (they still count in totals and fleet typicals).
std::vector<WindowLog> window_logs(const ResidentSession& session, const FleetRoleScope& scope);
// The logs a window draws: hidden ones left out.
std::vector<WindowLog> visible_window_logs(const ResidentSession& session, const FleetRoleScope& scope);


// The value definition of a metric key, or the registry's default definition.
ValueDefinition window_value_definition(const ResidentSession& session, std::string_view key);

// The requested speed unit read into its canonical text ("kn" when it does not read) and its label.
struct WindowSpeedUnit {
  std::string_view unit;
  std::string_view label;
};
WindowSpeedUnit window_speed_unit(std::string_view requested);

// How every window converts a metric into the requested speed unit. A key with a registry row of
// its own is stored in its row's units, a speed when they name one. A key without a row (a session
// without registry rows) takes the default definition's units when they name a speed, else knots
// for the keys the system itself stores in knots; "vmg" without a row is in knots. A key that says it
// holds km/h is shown as stored. The factor is none for a metric that is not a speed.
std::optional<double> metric_speed_factor(std::string_view key, const ValueDefinition& definition,
                                          std::string_view requested_unit);
// The units a window shows for the metric: the requested unit's label for a speed, else the
// definition's. A key with a row of its own is a speed exactly when its row's units name one, km/h
// keys included.
std::string metric_units_label(std::string_view key, const ValueDefinition& definition, std::string_view requested_unit);
// Whether a key that says it holds km/h keeps its stored values and units under a window's rule.
enum class KmhKeys : std::uint8_t { converted, as_stored };
// A metric's speed factor (none when it is no speed) and the units a window shows for it, for the
// windows that convert a key with a registry row by that row's units (`normalize_unit_text`), vmg
// included; a key without a row keeps `metric_speed_factor` and `metric_units_label`.
struct MetricSpeedDisplay {
  std::optional<double> factor;
  std::string units;
};
MetricSpeedDisplay metric_speed_by_row_units(const ResidentSession& session, std::string_view key,
                                             const ValueDefinition& definition, std::string_view requested_unit,
                                             KmhKeys kmh_keys);
// A metric's labels from its value definition: the trimmed display name (the key when blank), the
// abbreviation, `metric_units_label`, the display digits, the point mode and the absolute flag.
WindowMetricLabels window_metric_labels(std::string_view key, const ValueDefinition& definition,
                                        std::string_view requested_unit);

// The log's bearing reference for a metric: its recorded source (with its declination column when
// it names one), else the reference the resolved or requested key implies.
struct WindowBearingSource {
  std::string reference;
  const ResidentColumn* declination = nullptr;
};
WindowBearingSource window_bearing_source(const ResidentLog& log, std::string_view resolved_key,
                                          std::string_view requested_key);

// The revisions every window payload echoes; the session counts wind changes among its derived
// columns.
struct WindowRevisions {
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t wind_revision = 0;
  std::uint64_t maneuver_revision = 0;
  std::uint64_t fleet_role_revision = 0;
};
WindowRevisions window_revisions(const ResidentSession& session, const FleetRoleScope& scope);

// Writes the revisions into a payload that carries the five revision fields.
template <class Payload>
void echo_window_revisions(Payload& payload, const ResidentSession& session, const FleetRoleScope& scope) {
  const WindowRevisions r = window_revisions(session, scope);
  payload.model_revision = r.model_revision;
  payload.selection_revision = r.selection_revision;
  payload.wind_revision = r.wind_revision;
  payload.maneuver_revision = r.maneuver_revision;
  payload.fleet_role_revision = r.fleet_role_revision;
}

}  // namespace bw::core

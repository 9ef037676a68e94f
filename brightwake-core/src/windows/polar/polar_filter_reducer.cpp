// The polar filter reducer: contract checks, the actions on the list, the inspected point, the
// canonical state and its key.
#include "brightwake/core/windows/polar/polar_filter_reducer.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/polar/polar_filter_normalization.h"
#include "brightwake/core/selection/selection_log_records.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// A state or action must carry its name exactly. The reducer turns any other name into a
// diagnostic and then applies no action.
constexpr std::string_view kPolarFilterStateContract = "BrightwakePolarFilterState";
constexpr std::string_view kPolarFilterActionContract = "BrightwakePolarFilterAction";
// The version written into each normalised state and quoted in contract messages. Version 1 is
// still accepted on input.
constexpr std::uint32_t kPolarFilterStateVersion = 2;
// Bounds the reducer puts on a new circle's radius, in knots. Entries already in the list are not
// clamped here.
constexpr double kMinCircleRadiusKn = 0.2;
constexpr double kMaxCircleRadiusKn = 30;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// On an action the two versions differ in meaning, as version 1 picks the plain comparison modes
// and version 2 the strict ones. A version 1 state is read and comes back as version 2.
bool known_version(std::uint32_t v) { return v == 1 || v == 2; }

// The expected side names only the current version, so a state at version 3 reads "Expected
// BrightwakePolarFilterState/v2, got BrightwakePolarFilterState/v3".
std::string contract_message(std::string_view expected, const std::string& name, std::uint32_t version) {
  return "Expected " + std::string(expected) + "/v" + std::to_string(kPolarFilterStateVersion) + ", got " + name +
         "/v" + std::to_string(version);
}

// A finite value with negative zero read as zero.
std::optional<double> finite_value(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // Negative zero compares equal to 0, so this branch replaces it with positive zero and the sign
  // reaches neither a stored filter nor an inspected point.
  return *v == 0 ? 0.0 : *v;
}

// The initialiser is positional, so its order must follow the fields of PolarFilterEntry. Five of
// them are optional numbers, and swapping two would still compile.
PolarFilterEntry entry_of(const NormalizedPolarFilterEntry& n) {
  return {n.type, n.mode, n.threshold_kn, n.threshold_abs_deg, n.center_abs_atw_deg, n.center_sog_kn, n.radius_kn};
}

// Two absent values match, while an absent value and 0 do not. The comparison is exact, without a
// tolerance, and NaN differs even from itself.
bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Order counts: the same filters in another order make a different state. The contract name and
// version count too, so upgrading a version 1 state is a change even when its filters stay the
// same.
bool same_state(const PolarFilterState& a, const PolarFilterState& b) {
  if (a.contract_version != b.contract_version || a.contract_name != b.contract_name ||
      a.filters.size() != b.filters.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.filters.size(); ++i) {
    const PolarFilterEntry& x = a.filters[i];
    const PolarFilterEntry& y = b.filters[i];
    if (x.type != y.type || x.mode != y.mode || !same_number(x.threshold_kn, y.threshold_kn) ||
        !same_number(x.threshold_abs_deg, y.threshold_abs_deg) ||
        !same_number(x.center_abs_atw_deg, y.center_abs_atw_deg) || !same_number(x.center_sog_kn, y.center_sog_kn) ||
        !same_number(x.radius_kn, y.radius_kn)) {
      return false;
    }
  }
  return true;
}

// The picked point in the requested unit; a diagnostic when the unit or the point does not read.
void inspect_point(const PolarFilterAction& action, PolarFilterResult& result) {
  // A missing unit is read as knots. Text that does not parse ends the inspection with a
  // diagnostic and leaves the result's inspection empty.
  const std::optional<std::string_view> unit = parse_speed_unit(action.speed_unit.value_or("kn"));
  if (!unit) {
    result.diagnostics.push_back(core_error_with_detail("polar_inspection_speed_unit", std::string(kSpeedUnitMessage)));
    return;
  }
  const std::optional<double> sog = finite_value(action.sog_kn), atw = finite_value(action.atw_deg);
  if (!sog || *sog < 0 || !atw) {
    result.diagnostics.push_back(core_error_with_detail("polar_inspection_point",
                                                        "Polar inspection requires finite angle and non-negative speed"));
    return;
  }
  // The factor is requested units per knot, so dividing by it gives knots: with a factor of 2, a
  // speed of 20 is 10 kn.
  const double factor = speed_unit_factor("kn", *unit).value_or(1.0);
  // The speed and its VMG stay in the requested unit, and the VMG keeps its sign: 12 at 60 degrees
  // gives 6, and 12 at 120 degrees gives -6. The VMG filter action takes the absolute value
  // instead.
  result.inspection = PolarFilterInspection{*sog / factor, *atw, *sog, *sog * std::cos(*atw * kRadiansPerDegree)};
}

}  // namespace

const json::RecordSpec& PolarFilterState::json_record() {
  using R = PolarFilterState;
  // Built on the first call and shared by later ones. A function-local static is initialised once
  // even when threads race, and the returned reference stays valid until the program ends. The
  // other records below work the same way.
  static const json::RecordSpec record_spec = json::RecordSpec("PolarFilterState", {
                                                                    field("contractName", &R::contract_name),
                                                                    field("contractVersion", &R::contract_version),
                                                                    field("filters", &R::filters).defaulted(),
                                                                }).count_skipped_nesting();
  return record_spec;
}

const json::RecordSpec& PolarFilterAction::json_record() {
  using R = PolarFilterAction;
  static const json::RecordSpec record_spec = json::RecordSpec("PolarFilterAction", {
                                                                     field("contractName", &R::contract_name),
                                                                     field("contractVersion", &R::contract_version),
                                                                     field("actionId", &R::action_id),
                                                                     field("sogKn", &R::sog_kn).defaulted(),
                                                                     field("atwDeg", &R::atw_deg).defaulted(),
                                                                     field("radiusKn", &R::radius_kn).defaulted(),
                                                                     field("speedUnit", &R::speed_unit).defaulted(),
                                                                 }).count_skipped_nesting();
  return record_spec;
}

// The position comes from the action's own record, so the field list is kept in one place. Adding
// or reordering fields there can change the positions returned here.
std::size_t polar_filter_action_field_from_key(std::string_view key) {
  return PolarFilterAction::json_record().position_of(key);
}

const json::RecordSpec& PolarFilterInspection::json_record() {
  using R = PolarFilterInspection;
  static const json::RecordSpec record_spec("PolarFilterInspection", {
                                                                         field("speedKn", &R::speed_kn),
                                                                         field("angleDeg", &R::angle_deg),
                                                                         field("speed", &R::speed),
                                                                         field("vmg", &R::vmg),
                                                                     });
  return record_spec;
}

const json::RecordSpec& PolarFilterResult::json_record() {
  using R = PolarFilterResult;
  static const json::RecordSpec record_spec("PolarFilterResult", {
                                                                     field("contractName", &R::contract_name),
                                                                     field("contractVersion", &R::contract_version),
                                                                     field("state", &R::state),
                                                                     field("stateKey", &R::state_key),
                                                                     field("changed", &R::changed),
                                                                     field("diagnostics", &R::diagnostics),
                                                                     field("inspection", &R::inspection).omit_when_absent(),
                                                                 });
  return record_spec;
}

// Entries that do not normalise are dropped without a diagnostic and the rest keep their order.
// The result carries the current contract name and version whatever the caller's state had.
PolarFilterState normalize_polar_filter_state(std::span<const PolarFilterEntry> filters) {
  PolarFilterState state{std::string(kPolarFilterStateContract), kPolarFilterStateVersion, {}};
  for (const PolarFilterEntry& e : filters) {
    if (const std::optional<NormalizedPolarFilterEntry> n = normalize_polar_filter_entry(e)) {
      state.filters.push_back(entry_of(*n));
    }
  }
  return state;
}

// The key of a filter list with no entries.
constexpr std::string_view kOffStateKey = "off";

// Entry keys are joined in list order, so reordering the filters changes the key. Entry keys "a"
// and "b" give "a|b".
std::string polar_filter_state_key(std::span<const PolarFilterEntry> filters) {
  std::string key;
  for (const PolarFilterEntry& e : filters) {
    const std::optional<std::string> k = polar_filter_entry_key(e);
    if (!k) continue;
    // The separator depends on what has been written, not on the index, so a skipped first entry
    // leaves no leading bar.
    if (!key.empty()) key += '|';
    key += *k;
  }
  // Only a list with no entries is "off"; entries that all fail normalisation leave the key empty.
  return filters.empty() ? std::string(kOffStateKey) : key;
}

// Bad input is reported in the diagnostics, and a state, its key and the changed flag are filled
// in either way. The caller's state is not modified.
PolarFilterResult reduce_polar_filter_state(const PolarFilterState& state, const PolarFilterAction& action) {
  PolarFilterResult result;
  if (state.contract_name != kPolarFilterStateContract || !known_version(state.contract_version)) {
    result.diagnostics.push_back(core_error_with_detail(
        "polar_filter_state_contract",
        contract_message(kPolarFilterStateContract, state.contract_name, state.contract_version)));
  }
  // Checked even when the state has already failed, so one call can report both contracts.
  if (action.contract_name != kPolarFilterActionContract || !known_version(action.contract_version)) {
    result.diagnostics.push_back(core_error_with_detail(
        "polar_filter_action_contract",
        contract_message(kPolarFilterActionContract, action.contract_name, action.contract_version)));
  }
  // Done before the diagnostics are looked at, so a refused or failed action still returns the
  // normalised list, without a new entry.
  PolarFilterState out = normalize_polar_filter_state(state.filters);
  const std::string_view trimmed = trim(action.action_id);
  std::string id(trimmed);
  // Hyphens and underscores are interchangeable in an action id: " sog-above " is handled as
  // "sog_above".
  std::replace(id.begin(), id.end(), '-', '_');

  if (result.diagnostics.empty()) {
    // The action's version decides, not the state's. For "sog_above", version 1 stores the mode
    // "above" and version 2 stores "strict_above".
    const bool strict = action.contract_version == 2;
    const auto mode_of = [&](std::string_view id_text) {
      // Anything without the "_above" ending counts as below, so this may be called only for ids
      // already matched as one of the pair.
      const bool above = id_text.ends_with("_above");
      return std::string(strict ? (above ? "strict_above" : "strict_below") : (above ? "above" : "below"));
    };
    const auto fail_with = [&](std::string_view code, std::string message) {
      result.diagnostics.push_back(core_error_with_detail(code, std::move(message)));
    };
    const std::optional<double> sog = finite_value(action.sog_kn), atw = finite_value(action.atw_deg),
                                radius = finite_value(action.radius_kn);
    // Nothing to apply: the normalisation above is the whole effect.
    if (id == "sync") {
    } else if (id == "clear") {
      out.filters.clear();
    } else if (id == "sog_above" || id == "sog_below") {
      // The entry is appended without a search for an equal one, so repeating an action adds a
      // second entry. The other filter actions do the same.
      if (sog) out.filters.push_back({"sog", mode_of(id), sog, {}, {}, {}, {}});
      else fail_with("polar_filter_action_sog", "Polar SOG filter action requires a finite sogKn");
    } else if (id == "atw_above" || id == "atw_below") {
      // The threshold is an absolute angle, so picking -45 or 45 degrees gives the same filter.
      if (atw) out.filters.push_back({"atw", mode_of(id), {}, std::fabs(*atw), {}, {}, {}});
      else fail_with("polar_filter_action_atw", "Polar ATW filter action requires a finite atwDeg");
    } else if (id == "vmg_above" || id == "vmg_below") {
      if (sog && *sog >= 0 && atw) {
        const double factor = *atw == 0 ? 1.0 : std::cos(*atw * kRadiansPerDegree);
        // The threshold is the size of the VMG, whichever way it points: 10 kn at 120 degrees
        // gives 10 * -0.5, stored as 5.
        out.filters.push_back({"vmg", mode_of(id), std::fabs(*sog * factor), {}, {}, {}, {}});
      } else {
        fail_with("polar_filter_action_vmg", "Polar VMG filter action requires finite atwDeg and non-negative sogKn");
      }
    } else if (id == "circle") {
      if (sog && atw && radius) {
        // The centre uses the absolute angle, and the radius is clamped rather than refused: 0.05
        // or a negative radius becomes 0.2, and 50 becomes 30.
        out.filters.push_back({"circle", std::nullopt, {}, {}, std::fabs(*atw), sog,
                               std::min(kMaxCircleRadiusKn, std::max(kMinCircleRadiusKn, *radius))});
      } else {
        fail_with("polar_filter_action_circle", "Polar Circle action requires finite atwDeg, sogKn, and radiusKn");
      }
    } else if (id == "inspect") {
      inspect_point(action, result);
    } else {
      // The message shows the id after trimming and hyphen replacement, not as the caller wrote
      // it.
      fail_with("polar_filter_action", "Unsupported Polar filter action " + id);
    }
  }
  // An inspection only reads, so it returns the caller's state as given, without the
  // normalisation, and a version 1 state stays at version 1.
  result.state = trimmed == "inspect" ? state : std::move(out);
  result.state_key = polar_filter_state_key(result.state.filters);
  // Compared with the caller's state, not the normalised list, so a "sync" that drops an entry or
  // raises the version reports a change.
  result.changed = !same_state(result.state, state);
  return result;
}

}  // namespace bw::core

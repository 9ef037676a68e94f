// Selection log records and polar filter entry keys.
#include "brightwake/core/selection/selection_log_records.h"

#include <cmath>

#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/polar/polar_filter_normalization.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Builds a selection request's entry for one resident log, and builds text keys for polar filter
// entries. The log entry takes its id, revision, length and boat name from the log, and of its
// maneuver events keeps just tacks and gybes whose start and end are finite numbers. A polar key
// is made from the normalized form of an entry, so two entries that normalize alike get the same
// key.
bool has_finite_number(const json::Value* v) {
  double d = 0;
  return v != nullptr && (v->is_unsigned() || v->is_signed() || v->is_float()) && v->to_double(d) && std::isfinite(d);
}

// A tack or gybe with numeric finite start and end times.
bool maneuver_window(const json::Value& event) {
  const json::Value* type = event.find("type");
  if (type == nullptr || !type->is_string() || (type->as_string() != "tack" && type->as_string() != "gybe")) {
    return false;
  }
  return has_finite_number(event.find("maneuverStartTs")) && has_finite_number(event.find("maneuverEndTs"));
}

}  // namespace

std::optional<SelectionRequestLog> selection_request_log_for_handle(const ResidentSession& session,
                                                                    std::uint64_t handle) {
  const auto at = session.handle_index.find(handle);
  // The index can lack the handle, point past the log list or point at an empty slot. Each case
  // gives nullopt, so the dereference below is reached with a log present.
  if (at == session.handle_index.end() || at->second >= session.logs.size() || !session.logs[at->second]) {
    return std::nullopt;
  }
  const ResidentLog& log = *session.logs[at->second];
  SelectionRequestLog out;
  out.log_id = log.log_id;
  out.derived_revision = log.revisions.derived_revision;
  out.length = log.length;
  out.active_leg_key = "leg";
  out.active_leg_kind_key = "leg_kind";
  // Trimming serves the blank test alone: a name of spaces falls back to the log id, while any
  // other name is copied with its spaces.
  out.boat_key = trim(log.metadata.team_name).empty() ? log.log_id : log.metadata.team_name;
  if (log.maneuver_data) {
    const json::Value* events = log.maneuver_data->find("events");
    if (events != nullptr && events->is_array()) {
      for (const json::Value& event : events->as_array()) {
        if (maneuver_window(event)) out.maneuver_windows.push_back(event);
      }
    }
  }
  return out;
}

std::optional<std::string> polar_filter_entry_key(const PolarFilterEntry& entry) {
  const std::optional<NormalizedPolarFilterEntry> n = normalize_polar_filter_entry(entry);
  if (!n) return std::nullopt;
  if (n->type == "sog" || n->type == "vmg") {
    // An absent mode leaves the middle part empty but keeps both colons, so the threshold is still
    // the third part.
    return n->type + ":" + n->mode.value_or("") + ":" + format_plain_number(n->threshold_kn.value_or(NAN));
  }
  if (n->type == "atw") return "atw:" + n->mode.value_or("") + ":" + format_plain_number(n->threshold_abs_deg.value_or(NAN));
  // Reached by every type other than sog, vmg and atw; the order is radius, angle, speed.
  return "circle:" + format_plain_number(n->radius_kn.value_or(NAN)) + ":" +
         format_plain_number(n->center_abs_atw_deg.value_or(NAN)) + ":" +
         format_plain_number(n->center_sog_kn.value_or(NAN));
}

}  // namespace bw::core

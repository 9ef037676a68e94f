// The SailGP race-mode filter: mode runs inside a maneuver's window, then the touch-and-go or
// foiling test over them.
#include "brightwake/core/session/maneuver_detection/sailgp_mode_filter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

constexpr double kMsPerSecond = 1000.0;

// Mode class of a "sailgpmode" value: 1 hull-borne, 2 touching, 3 foiling; 0 for anything else.
int sailgp_mode_class(double v) {
  // The bands meet without gaps: 1.49 is class 1, 1.5 is class 2 and 2.5 is class 3. The top end
  // includes 3.5, and NaN fails every comparison and gives 0.
  if (v >= 0.5 && v < 1.5) return 1;
  if (v >= 1.5 && v < 2.5) return 2;
  if (v >= 2.5 && v <= 3.5) return 3;
  return 0;
}

// A missing key, a value of another type and a failed conversion all give the same empty result.
std::optional<double> number_at(const json::Value& event, std::string_view key) {
  const json::Value* v = event.find(key);
  double out = 0;
  if (v == nullptr || !v->is_number() || !v->to_double(out)) return std::nullopt;
  return out;
}

double summed_length(const std::vector<SailGpModeRun>& runs, int mode_class) {
  double total = 0;
  for (const SailGpModeRun& r : runs) {
    if (r.mode_class == mode_class) total += r.end - r.start;
  }
  return total;
}

// Takes the runs by value because short ones are erased. Run times are in milliseconds and the
// limits in seconds, hence the scaling.
bool passes_touch_and_go(std::vector<SailGpModeRun> runs, double event_ms, const ManeuverSailGpFilterConfig& c) {
  const double forgiveness = c.quick_change_forgiveness_seconds * kMsPerSecond;
  // Flickers shorter than the forgiveness are ignored before any test. Their time is dropped, not
  // added to a neighbour.
  std::erase_if(runs, [&](const SailGpModeRun& r) { return r.end - r.start < forgiveness; });
  if (summed_length(runs, 1) > 0) return false;
  if (c.mode2_after_htw_only) {
    double before = 0;
    for (const SailGpModeRun& r : runs) {
      // Counts only the part of a touching run before the event. A run from 9000 to 11000 with the
      // event at 10000 adds 1000 and fails the maneuver.
      if (r.mode_class == 2) before += std::max(0.0, std::min(r.end, event_ms) - r.start);
    }
    if (before > 0) return false;
  }
  const double mode2 = summed_length(runs, 2);
  if (mode2 < c.mode2_min_seconds * kMsPerSecond || mode2 > c.mode2_max_seconds * kMsPerSecond) return false;
  double exit = 0;
  const auto last2 = std::find_if(runs.rbegin(), runs.rend(), [](const SailGpModeRun& r) { return r.mode_class == 2; });
  if (last2 != runs.rend()) {
    // base() of the reverse iterator is the run just after the last touching one, so this adds up
    // the foiling time that follows it. Foiling 2 s, touching 1 s, foiling 4 s gives an exit of
    // 4000.
    for (auto it = last2.base(); it != runs.end() && it->mode_class == 3; ++it) exit += it->end - it->start;
  }
  return exit >= c.mode3_exit_seconds * kMsPerSecond;
}

}  // namespace

bool is_sailgp_mode_log(const LogMetadata& metadata) {
  return metadata.is_sail_gp_csv || ascii_iequals(trim(metadata.source_type), "influx");
}

// An entry for the type wins over the general mode. Tacks accept both filters and gybes only the
// mode 3 one, so a gybe set to touch-and-go is not filtered, nor is any other type.
std::string_view effective_sailgp_filter_mode(std::string_view type_id, const ManeuverSailGpFilterConfig& config) {
  const std::string type = ascii_lower(trim(type_id));
  const auto entry = config.mode_by_type.find(type);
  const std::string& requested = entry != config.mode_by_type.end() ? entry->second : config.mode;
  if (type == "tack") {
    if (requested == kSailGpFilterTouchAndGo) return kSailGpFilterTouchAndGo;
    if (requested == kSailGpFilterMode3Only) return kSailGpFilterMode3Only;
  } else if (type == "gybe" && requested == kSailGpFilterMode3Only) {
    return kSailGpFilterMode3Only;
  }
  return kSailGpFilterOff;
}

std::string_view sailgp_filter_label(std::string_view type_id, const ManeuverSailGpFilterConfig& config) {
  const std::string_view mode = effective_sailgp_filter_mode(type_id, config);
  if (mode == kSailGpFilterTouchAndGo) return "Touch-and-go";
  if (mode == kSailGpFilterMode3Only) return "Foiling";
  return "";
}

std::optional<double> maneuver_event_time(const json::Value& event) {
  // A present eventTs settles the matter: if it is not a number the time is empty, and htwTs is
  // not tried.
  if (event.find("eventTs") != nullptr) return number_at(event, "eventTs");
  return number_at(event, "htwTs");
}

// Rebuilds the mode runs inside the maneuver, clipped to the log's time span, and rejects whenever
// the data cannot prove a pass.
bool event_passes_sailgp_mode(const json::Value& event, std::string_view filter_mode,
                              const ManeuverSailGpFilterConfig& config, std::uint64_t n, const ResidentColumn& ts,
                              const ResidentColumn& sailgp_mode) {
  const std::optional<double> g = maneuver_event_time(event);
  if (!g) return false;
  const double span_start = value_at(ts, 0).value_or(*g);
  const double span_end = n == 0 ? *g : value_at(ts, n - 1).value_or(*g);
  const std::optional<double> window_start = number_at(event, "maneuverStartTs");
  const std::optional<double> window_end = number_at(event, "maneuverEndTs");
  const double lo = std::max(window_start.value_or(*g), span_start);
  const double hi = std::min(window_end.value_or(*g), span_end);
  // Missing bounds default to the event time, so an event with neither has an empty window and
  // fails. The negated test also rejects NaN.
  if (!(lo < hi)) return false;

  const std::uint64_t first = first_row_not_below(ts, n, lo);
  // The extra millisecond takes in a row exactly at hi. It adds no duration, but its mode must
  // still be valid.
  const std::uint64_t end = std::min(n, first_row_not_below(ts, n, hi + 1.0));
  std::vector<SailGpModeRun> runs;
  for (std::uint64_t i = first; i < end; ++i) {
    const std::optional<double> t = value_at(ts, i);
    const std::optional<double> m = value_at(sailgp_mode, i);
    if (!t || !m) return false;
    const int mode_class = sailgp_mode_class(*m);
    // One missing or unknown mode reading rejects the whole event.
    if (mode_class == 0) return false;
    const std::optional<double> next = i + 1 < n ? value_at(ts, i + 1) : std::nullopt;
    const double seg_start = std::max(*t, lo);
    // A row's mode holds until the next row, or to hi after the last. For a window of 1000 to 2500
    // and rows at 1000 (mode 3), 2000 (mode 2) and 3000, the runs are 1000-2000 and 2000-2500.
    const double seg_end = next ? std::min(*next, hi) : hi;
    if (!(seg_end > seg_start)) continue;
    if (!runs.empty() && runs.back().mode_class == mode_class) runs.back().end = seg_end;
    else runs.push_back({seg_start, mode_class, seg_end});
  }
  if (runs.empty()) return false;
  // The forgiveness is not applied here, so even a brief spell of class 1 or 2 fails the event.
  if (filter_mode == kSailGpFilterMode3Only) return summed_length(runs, 1) <= 0 && summed_length(runs, 2) <= 0;
  if (filter_mode == kSailGpFilterTouchAndGo) return passes_touch_and_go(std::move(runs), *g, config);
  return true;
}

std::vector<const json::Value*> filter_events_by_sailgp_mode(const ResidentLog& log,
                                                             std::span<const json::Value* const> events,
                                                             const ManeuverSailGpFilterConfig& config) {
  std::vector<const json::Value*> kept(events.begin(), events.end());
  // Logs without SailGP modes pass unfiltered, whatever the configuration asks for.
  if (!is_sailgp_mode_log(log.metadata)) return kept;
  const auto mode_of = [&](const json::Value* e) {
    const json::Value* type = e->find("type");
    return effective_sailgp_filter_mode(type != nullptr && type->is_string() ? std::string_view(type->as_string()) : "",
                                        config);
  };
  if (std::all_of(events.begin(), events.end(), [&](const json::Value* e) { return mode_of(e) == kSailGpFilterOff; })) {
    return kept;
  }
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* modes = resolve_value_column(log, "sailgpmode", std::nullopt);
  kept.clear();
  for (const json::Value* e : events) {
    const std::string_view mode = mode_of(e);
    // Types with no active filter pass even if the columns are missing; a filtered type is then
    // dropped. Source order is kept, which the paging of the detail read relies on.
    if (mode == kSailGpFilterOff ||
        (ts != nullptr && modes != nullptr && event_passes_sailgp_mode(*e, mode, config, log.length, *ts, *modes))) {
      kept.push_back(e);
    }
  }
  return kept;
}

}  // namespace bw::core

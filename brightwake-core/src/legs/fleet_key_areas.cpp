// Fleet keys split by the sailing area where each log starts.
#include "brightwake/core/legs/fleet_key_areas.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "brightwake/core/numeric/geodesy.h"

namespace bw::core {

namespace {

// Logs starting within this distance of an area's first fix sail in that area.
constexpr double kAreaRadiusM = 10000;

// Adds an area suffix to the fleet key of each log the session can resolve, so logs that share a
// key but start far apart get different keys. Logs are visited in log_id order, and each joins the
// first matching area or founds one at its own first usable fix.
struct AreaFix {
  double lat = 0;
  double lon = 0;
};

struct Area {
  std::string key;
  std::string name;
  std::optional<AreaFix> fix;
};

std::optional<AreaFix> first_fix(const ResidentLog& log) {
  const ResidentColumn* lat = resolve_value_column(log, "lat", std::nullopt);
  const ResidentColumn* lon = resolve_value_column(log, "lon", std::nullopt);
  if (lat == nullptr || lon == nullptr) return std::nullopt;
  for (std::uint64_t r = 0; r < log.length; ++r) {
    const std::optional<double> a = value_at(*lat, r);
    const std::optional<double> o = value_at(*lon, r);
    if (a && o && std::isfinite(*a) && std::isfinite(*o) && std::fabs(*a) <= 90 && std::fabs(*o) <= 180) {
      return AreaFix{*a, *o};
    }
  }
  return std::nullopt;
}

bool within_area(const Area& area, const std::optional<AreaFix>& fix) {
  // A missing fix on either side counts as a match: a log without one joins the first area of its
  // key, and an area founded without one takes every later log of that key.
  if (!fix || !area.fix) return true;
  const MetresPerDegree scale = metres_per_degree(area.fix->lat);
  if (!usable_metres_per_degree(scale.lat) || !usable_metres_per_degree(scale.lon)) return false;
  // A start 0.05 degrees of latitude away is about 5.6 km off and inside; 0.1 degrees is about 11
  // km and outside.
  return std::hypot((fix->lon - area.fix->lon) * scale.lon, (fix->lat - area.fix->lat) * scale.lat) <= kAreaRadiusM;
}

}  // namespace

void split_fleet_keys_by_area(std::vector<PreparedLegLog>& logs, const ResidentSession& session) {
  std::vector<std::size_t> order(logs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting indices keeps the caller's vector order while area founding follows log_id; equal ids
  // stay in input order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return logs[a].log_id < logs[b].log_id; });
  std::vector<Area> areas;
  for (std::size_t i : order) {
    PreparedLegLog& log = logs[i];
    const ResidentLog* resident = session.log_for_handle(log.log_handle);
    if (resident == nullptr) continue;
    const std::optional<AreaFix> fix = first_fix(*resident);
    auto area = std::find_if(areas.begin(), areas.end(),
                             [&](const Area& a) { return a.key == log.fleet_key && within_area(a, fix); });
    // The area stores the key before the suffix is added, because later logs are compared by their
    // unsuffixed keys.
    if (area == areas.end()) area = areas.insert(areas.end(), Area{log.fleet_key, log.log_id, fix});
    log.fleet_key += ":area:" + area->name;
  }
}

}  // namespace bw::core

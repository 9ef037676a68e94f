// Normalised polar filter entries.
#include "brightwake/core/polar/polar_filter_normalization.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The circle filter's radius stays within these bounds, knots.
constexpr double kMinCircleRadiusKn = 0.2;
constexpr double kMaxCircleRadiusKn = 30;

// A missing, blank or unknown mode reads as "above", and hyphens become underscores: "
// Strict-Below " gives "strict_below".
std::string normalized_mode(const std::optional<std::string>& mode) {
  const std::string m = mode ? ascii_lower(trim(*mode)) : std::string();
  if (m == "below") return "below";
  if (m == "strict_below" || m == "strict-below") return "strict_below";
  if (m == "strict_above" || m == "strict-above") return "strict_above";
  return "above";
}

std::optional<double> finite(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v == 0 ? 0.0 : *v;  // -0 reads as 0
}

}  // namespace

// Fills just the members that belong to the entry's type; the others keep their defaults. An
// unknown type, or a required number that is missing or not finite, rejects the whole entry.
std::optional<NormalizedPolarFilterEntry> normalize_polar_filter_entry(const PolarFilterEntry& entry) {
  NormalizedPolarFilterEntry out;
  out.type = ascii_lower(trim(entry.type));
  if (out.type == "sog" || out.type == "vmg") {
    out.threshold_kn = finite(entry.threshold_kn);
    if (!out.threshold_kn) return std::nullopt;
    out.mode = normalized_mode(entry.mode);
  } else if (out.type == "atw") {
    const std::optional<double> threshold = finite(entry.threshold_abs_deg);
    if (!threshold) return std::nullopt;
    // The sign of the angle is dropped, so -45 and 45 give the same threshold.
    out.threshold_abs_deg = std::fabs(*threshold);
    out.mode = normalized_mode(entry.mode);
  } else if (out.type == "circle") {
    const std::optional<double> center_atw = finite(entry.center_abs_atw_deg);
    const std::optional<double> center_sog = finite(entry.center_sog_kn);
    const std::optional<double> radius = finite(entry.radius_kn);
    if (!center_atw || !center_sog || !radius) return std::nullopt;
    out.center_abs_atw_deg = std::fabs(*center_atw);
    out.center_sog_kn = *center_sog;
    // An out-of-range radius is pulled in, not rejected: 0.05 and -3 become 0.2, and 50 becomes
    // 30. std::clamp needs a value that is not NaN, which finite() has ensured.
    out.radius_kn = std::clamp(*radius, kMinCircleRadiusKn, kMaxCircleRadiusKn);
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace bw::core

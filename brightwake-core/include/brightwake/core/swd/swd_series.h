// The suggested wind direction series: the direction estimated in sliding time windows around a
// fixed anchor, kept where it stays within a maximum deviation of the anchor.
#pragma once

#include <span>
#include <vector>

#include "brightwake/core/session/recompute_results.h"
#include "brightwake/core/swd/swd_estimation.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct SwdSeriesSettings {
  double window_sec = 300.0;
  double interval_sec = 10.0;
  double max_deviation_deg = 20.0;

  static const json::RecordSpec& json_record();
  bool operator==(const SwdSeriesSettings&) const = default;
};

// The settings as the series uses them.
struct ResolvedSwdSeriesSettings {
  double half_width_ms = 150000;
  double interval_ms = 10000;
  double max_deviation_deg = 20;
};
ResolvedSwdSeriesSettings resolve_swd_series_settings(const SwdSeriesSettings& settings);

struct SwdSeries {
  std::vector<SwdSeriesPoint> points;  // ascending ts
  SwdSeriesStats stats;
  json::Value diagnostics;  // an object with at least "reason"
};

// Never fails; the diagnostics' reason tells a missing anchor, too few samples or no kept window.
SwdSeries build_swd_series(std::span<const SwdSample> samples, double anchor_deg, const SwdSeriesSettings& settings);

}  // namespace bw::core

// The suggested wind direction series: the direction estimated in sliding time windows around a
// fixed anchor, kept where it stays within a maximum deviation of the anchor.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "brightwake/core/swd/swd_estimation.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::core {

// One kept window of the suggested wind direction series.
struct SwdSeriesPoint {
  double ts = 0;
  double v = 0;  // degrees
  double confidence = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const SwdSeriesPoint&) const = default;
};

struct SwdSeriesStats {
  std::uint64_t windows = 0;
  std::uint64_t kept = 0;
  std::uint64_t skip_few_points = 0;
  std::uint64_t skip_one_tack = 0;
  std::uint64_t skip_outside_anchor = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const SwdSeriesStats&) const = default;
};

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

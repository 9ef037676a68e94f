// The compass window's analysis: accepted samples cut into steady windows of about 30 s, merged into
// runs, summarised, grouped into twelve heading sectors, and upwind runs on opposite tacks matched
// into pairs whose common heading offset decides the verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record_fwd.h"

namespace bw::core {

// One accepted row, its bearings already true and in [0, 360); the weight (seconds) is set when its
// window is steady. The directions' sines and cosines are taken once, when the sample is made: every
// circular mean of the analysis is a sum of them.
struct CompassSample {
  bool has_wind = false;
  double wind_deg = 0;
  std::uint64_t row = 0;
  double ts = 0;  // Unix ms
  double cog_deg = 0;
  double heading_deg = 0;
  double sog_kn = 0;
  double weight = 0;
  double cog_sin = 0, cog_cos = 1;
  double heading_sin = 0, heading_cos = 1;
  double wind_sin = 0, wind_cos = 1;
  // Of the wrapped differences wrap(heading − COG) and wrap(COG − wind), whose circular means the
  // runs report: taken of the differences themselves, not built from the angles' own sines.
  double difference_sin = 0, difference_cos = 1;
  double wind_angle_sin = 0, wind_angle_cos = 1;
};

// A wind direction with its sine and cosine, worked out once where the wind does not change.
struct CompassWind {
  double deg = 0;
  double sin = 0, cos = 1;
};
CompassWind compass_wind(double deg);

CompassSample make_compass_sample(std::optional<double> wind_deg, std::uint64_t row, double ts, double cog_deg,
                                  double heading_deg, double sog_kn);
CompassSample make_compass_sample(const CompassWind* wind, std::uint64_t row, double ts, double cog_deg,
                                  double heading_deg, double sog_kn);

using CompassRun = std::vector<CompassSample>;

// `CompassRunSummary`.
struct CompassRunSummary {
  std::uint64_t id = 0;
  double start_ms = 0;
  double end_ms = 0;
  double accepted_seconds = 0;
  double speed_kn = 0;
  double cog_deg = 0;
  double heading_deg = 0;
  double difference_deg = 0;
  std::optional<double> absolute_wind_angle_deg;
  std::string tack;  // "port", "starboard" or "unknown"
  std::uint64_t sector_index = 0;
  std::vector<std::uint64_t> sector_indices;

  bool operator==(const CompassRunSummary&) const = default;
  static const json::RecordSpec& json_record();
};

// `CompassSector`: 30 degrees of heading.
struct CompassSector {
  std::uint64_t index = 0;
  double start_deg = 0;
  double end_deg = 0;
  std::optional<double> median_difference_deg;
  std::optional<double> spread_deg;
  double accepted_minutes = 0;
  std::uint64_t run_count = 0;

  bool operator==(const CompassSector&) const = default;
  static const json::RecordSpec& json_record();
};

// `TackSymmetry`.
struct TackSymmetry {
  std::optional<double> common_component_deg;
  std::optional<double> sign_agreement;
  std::uint64_t pair_count = 0;

  bool operator==(const TackSymmetry&) const = default;
  static const json::RecordSpec& json_record();
};

inline constexpr std::size_t kCompassSectorCount = 12;
inline constexpr double kCompassSectorDeg = 30.0;

// Cuts the accepted samples of one walk over the rows into steady windows and merges them into runs.
class CompassRunBuilder {
 public:
  // Starts a range of rows: empty window, empty current run.
  void begin_range();
  void add_window_sample(const CompassSample& sample);
  // Closes the window (counting a rejected interval) and finishes the current run.
  void break_window();

  // Time of the open window's last sample; none when the window is empty.
  std::optional<double> window_last_ts() const {
    return window_.empty() ? std::nullopt : std::optional<double>(window_.back().ts);
  }
  std::uint64_t rejected_intervals() const { return rejected_intervals_; }
  const std::vector<CompassRun>& runs() const { return runs_; }

 private:
  void close_steady_window(bool counting);
  void flush_current_run();

  CompassRun window_;
  CompassRun current_;
  std::vector<CompassRun> runs_;
  std::uint64_t rejected_intervals_ = 0;
};

// Weighted circular mean of wrap(heading − COG), in [0, 360).
double mean_heading_minus_cog(std::span<const CompassSample> samples);
CompassRunSummary summarize_compass_run(std::span<const CompassSample> run, std::uint64_t id);
std::vector<CompassSector> build_compass_sectors(std::span<const CompassRun> runs);

struct CircularMedianSpread {
  std::optional<double> median;  // [-180, 180)
  std::optional<double> spread;  // interquartile
};
CircularMedianSpread circular_median_and_spread(std::span<const double> values);

TackSymmetry assess_tack_symmetry(std::span<const CompassRunSummary> runs);

// "insufficient_evidence", "sector_evidence_only", "no_clear_inconsistency" or "repeated_asymmetry".
std::string_view compass_verdict(std::span<const CompassSector> sectors, const TackSymmetry& symmetry);

}  // namespace bw::core

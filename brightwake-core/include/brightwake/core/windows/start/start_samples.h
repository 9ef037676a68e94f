// A boat's samples around the start: its usable rows in time order, the sample at a time, the
// nearest usable value around a sample, and the line crossing nearest to the gun.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/columns/resident_column.h"
#include "brightwake/core/lines/boat_scene_geometry.h"
#include "brightwake/core/windows/start/start_geometry.h"

namespace bw::core {

// One sample; an optional field is NaN when the log has no such column or the row no value.
struct StartSample {
  double sog = std::numeric_limits<double>::quiet_NaN();      // knots
  double cog = std::numeric_limits<double>::quiet_NaN();      // degrees
  double heading = std::numeric_limits<double>::quiet_NaN();  // degrees
  double dtl = std::numeric_limits<double>::quiet_NaN();      // metres to the leader
  double value = std::numeric_limits<double>::quiet_NaN();    // the requested metric
  double ts_ms = 0;
  double lat = 0;
  double lon = 0;
};

enum class StartSampleField : std::uint8_t { sog, cog, heading, dtl, value };
inline constexpr std::size_t kStartSampleFields = 5;

// The usable rows of a log (finite time and position in range) in time order, rows of equal time
// in row order. The other fields are read from their columns when asked, so a long log costs one
// pass over three columns however little of it the start looks at.
class StartSamples {
 public:
  StartSamples() = default;
  // The time and position views may point into the object's own storage: moved, never copied.
  StartSamples(StartSamples&&) = default;
  StartSamples& operator=(StartSamples&&) = default;
  StartSamples(const StartSamples&) = delete;
  StartSamples& operator=(const StartSamples&) = delete;

  // From a log's columns; `fields` in the order of StartSampleField, each possibly absent. Dense f64
  // columns whose rows are all usable and in time order are viewed in place, not copied.
  static StartSamples from_columns(const ResidentColumn& ts, const ResidentColumn& lat, const ResidentColumn& lon,
                                   std::span<const ResidentColumn* const, kStartSampleFields> fields);
  // From plain samples, already in time order.
  static StartSamples from_samples(std::span<const StartSample> samples);

  std::size_t size() const { return ts_.size(); }
  double ts(std::size_t i) const { return ts_[i]; }
  double lat(std::size_t i) const { return lat_[i]; }
  double lon(std::size_t i) const { return lon_[i]; }
  std::span<const double> times() const { return ts_; }
  // Whether the log has the field at all.
  bool has_field(StartSampleField f) const;
  // NaN when absent.
  double field(StartSampleField f, std::size_t i) const;
  StartSample at(std::size_t i) const;

 private:
  std::uint64_t row(std::size_t i) const { return rows_.empty() ? i : rows_[i]; }

  std::span<const double> ts_, lat_, lon_;
  std::vector<double> own_ts_, own_lat_, own_lon_;
  std::vector<std::uint32_t> rows_;  // the log row of each sample; empty when sample i is row i
  std::array<const ResidentColumn*, kStartSampleFields> columns_{};
  std::array<std::vector<double>, kStartSampleFields> owned_;  // from_samples only
};

struct InterpolatedStartSample {
  StartSample sample;
  std::size_t earlier = 0;
};

// The sample at a time, interpolated between its neighbours (courses the shorter way round); none
// before the first or after the last sample, or between two samples of the same time.
std::optional<InterpolatedStartSample> interpolate_start_sample(const StartSamples& samples, double ts_ms);

// The first present, finite value looking at i, then i - k and i + k for k = 1 ... 20; courses are
// reduced into [0, 360).
std::optional<double> nearest_finite_heading(const StartSamples& samples, std::size_t i);
std::optional<double> nearest_finite_cog(const StartSamples& samples, std::size_t i);
std::optional<double> nearest_finite_sog(const StartSamples& samples, std::size_t i);
std::optional<double> nearest_finite_value(const StartSamples& samples, std::size_t i);

struct StartLineCrossing {
  double ts_ms = 0;
  double lat = 0;
  double lon = 0;
};

inline constexpr std::string_view kStartHullBasis = "hull";

// The crossing of the line nearest to the gun on the side the boat was heading for: after the gun
// for a boat behind the line, before it for one over it; failing that the crossing nearest in time.
// On the "hull" basis the hull turned to each sample's heading (else COG) is measured, otherwise
// the device position. Samples are measured only as far from the gun as the search needs.
std::optional<StartLineCrossing> find_start_line_crossing(const StartSamples& samples,
                                                          const InterpolatedStartSample& gun, double gun_ms,
                                                          const StartLocalFrame& frame, const StartLineFrame& line,
                                                          std::span<const BoatOutline> hulls,
                                                          std::string_view basis);

}  // namespace bw::core

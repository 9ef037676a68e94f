// Line and track helpers of the RaceSense race finder.
#include "brightwake/core/race_cut/racesense_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/lines/track_line_projection.h"

namespace bw::core {

namespace {

// A line shorter than this (m) is no line.
constexpr double kMinLineLengthM = 5;
// How far (m) a crossing may lie beyond either end of a line.
constexpr double kLineAllowanceM = 20;

// Gives nothing for a non-object, a missing key or a non-number. Integers are converted by their
// stored kind, so only the remaining numbers are read as floats.
std::optional<double> gun_record_number(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  if (v == nullptr || !v->is_number()) return std::nullopt;
  if (v->is_unsigned()) return static_cast<double>(v->as_unsigned());
  if (v->is_signed()) return static_cast<double>(v->as_signed());
  return v->as_float();
}

// An end's coordinates, each 0 where it is missing; a missing end or coordinate makes the line
// unusable (the flag).
RaceCutLinePoint line_end(const json::Value& entry, std::string_view key, bool& complete) {
  // No object check is needed here: the caller has already read a start time from this entry,
  // which only an object can give.
  const json::Value* end = entry.find(key);
  if (end == nullptr || !end->is_object()) {
    complete = false;
    return {};
  }
  const auto lat = gun_record_number(*end, "lat");
  const auto lon = gun_record_number(*end, "lon");
  complete = lat && lon;
  return RaceCutLinePoint{lat.value_or(0), lon.value_or(0)};
}

// (0, 0) is how a device writes a line end it has not set: never a line end.
bool usable_end(const RaceCutLinePoint& p) {
  return std::isfinite(p.lat) && std::isfinite(p.lon) && std::fabs(p.lat) <= 90 && std::fabs(p.lon) <= 180 &&
         !(p.lat == 0 && p.lon == 0);
}

// Cuts the three columns to one length, so a single index addresses ts, lat and lon alike.
TrackSamples as_track_samples(const BoatTrack& track) {
  const std::size_t n = track.size();
  return {track.ts.first(n), track.lat.first(n), track.lon.first(n)};
}

LineEnds line_ends(const RaceCutLine& line) { return {line.port.lat, line.port.lon, line.stbd.lat, line.stbd.lon}; }

double line_length_m(const RaceCutLine& line) {
  return local_distance_m(line.port.lat, line.port.lon, line.stbd.lat, line.stbd.lon);
}

}  // namespace

// Only a missing or non-finite start time drops the record. A bad line just clears line_valid, so
// the gun time still counts when guns are grouped into races.
std::optional<RaceSenseGunRecord> parse_racesense_gun_record(const json::Value& entry) {
  const auto start = gun_record_number(entry, "startTime");
  if (!start || !std::isfinite(*start)) return std::nullopt;
  RaceSenseGunRecord record;
  record.start_time = *start;
  bool port_complete = false, stbd_complete = false;
  record.line.port = line_end(entry, "port", port_complete);
  record.line.stbd = line_end(entry, "stbd", stbd_complete);
  record.line_valid = port_complete && stbd_complete && usable_end(record.line.port) && usable_end(record.line.stbd) &&
                      line_length_m(record.line) > kMinLineLengthM;
  return record;
}

TrackLineFrames::TrackLineFrames(const BoatTrack& track, const RaceCutLine& line, double sign)
    : samples_(as_track_samples(track)), projector_(line_ends(line), sign) {}

std::optional<LineFrame> TrackLineFrames::at(std::size_t i) const {
  const auto p = projector_.project(samples_, i);
  if (!p) return std::nullopt;
  return LineFrame{p->along_m, p->perpendicular_m};
}

std::optional<LineFrame> line_frame_at_sample(const BoatTrack& track, const RaceCutLine& line, double sign,
                                              std::size_t i) {
  return TrackLineFrames(track, line, sign).at(i);
}

// Needs ts in ascending order and returns its size when every sample is earlier. For 10, 20, 20,
// 30 and t = 20 this gives 1, while samples_up_to gives 3, which also serves as an exclusive end
// index.
std::size_t first_sample_at_or_after(std::span<const double> ts, double t) {
  return static_cast<std::size_t>(std::lower_bound(ts.begin(), ts.end(), t) - ts.begin());
}

std::size_t samples_up_to(std::span<const double> ts, double t) {
  return static_cast<std::size_t>(std::upper_bound(ts.begin(), ts.end(), t) - ts.begin());
}

std::vector<RaceSenseCrossing> line_crossings_between(const BoatTrack& track, const RaceCutLine& line, double sign,
                                                      double from, double to, bool leaving) {
  std::vector<RaceSenseCrossing> out;
  const std::span<const double> ts = track.ts.first(track.size());
  const double length = line_length_m(line);
  const std::size_t last = samples_up_to(ts, to);
  const TrackLineFrames frames(track, line, sign);
  // Starts at 1 or later because each step looks back at i - 1. The first pair may therefore begin
  // before the window, which is why the crossing time is tested against it again below.
  std::size_t i = std::max<std::size_t>(first_sample_at_or_after(ts, from), 1);
  // Each sample ends one pair and begins the next: its frame is found once.
  std::optional<LineFrame> a = i < last ? frames.at(i - 1) : std::nullopt;
  for (; i < last; ++i) {
    const std::optional<LineFrame> b = frames.at(i);
    // Advances before any skip, so a sample without a frame spoils only the two pairs it belongs
    // to.
    const std::optional<LineFrame> prev = std::exchange(a, b);
    if (!prev || !b || !(ts[i - 1] < ts[i])) continue;
    // The earlier sample must be strictly off the line, while the later one may lie on it. With
    // leaving false, offsets -2, 0, 3 give one crossing, on the first pair.
    const bool crosses = leaving ? (prev->across > 0 && b->across <= 0) : (prev->across < 0 && b->across >= 0);
    if (!crosses) continue;
    // The divisor cannot be zero, since the earlier offset is strictly on one side. Offsets -3 and
    // 1 give f = 0.75, so samples at 1000 and 2000 put the crossing at 1750.
    const double f = prev->across / (prev->across - b->across);
    const double t = ts[i - 1] + (ts[i] - ts[i - 1]) * f;
    if (!(from <= t && t <= to)) continue;
    out.push_back({t, i, (prev->along + f * (b->along - prev->along)) / length});
  }
  return out;
}

// The allowance in metres becomes a share of the line: a 100 m line accepts fractions from -0.2 to
// 1.2. A NaN fraction is refused.
bool within_line_allowance(const RaceCutLine& line, double fraction) {
  const double length = line_length_m(line);
  return fraction >= -kLineAllowanceM / length && fraction <= 1 + kLineAllowanceM / length;
}

double first_leg_progress(const BoatTrack& track, const RaceCutLine& line, double gun_ts) {
  return sustained_line_offset_median(as_track_samples(track), line_ends(line), gun_ts);
}

}  // namespace bw::core

// A small synthetic track for the maneuver kernels: legs of constant course under a fixed wind,
// with the derived columns the wind recompute would give them.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/core/numeric/angles.h"

namespace bw::core::maneuver_fixture {

struct TrackColumns {
  std::vector<double> ts, x, y, rotated_x, atw, starboard;
  std::vector<double> updistabs;  // empty: the track's y

  SideChangeColumns view() const { return {ts, x, y, rotated_x, atw, starboard}; }
};

struct Leg {
  int seconds;
  double course_deg;
};

// One row a second at `speed` m/s; `atw` = wind - course in (-180, 180], starboard when positive.
inline TrackColumns make_track(const std::vector<Leg>& legs, double wind_deg, double speed = 3.0) {
  TrackColumns t;
  double x = 0, y = 0, ms = 1'000'000;
  for (const Leg& leg : legs) {
    for (int s = 0; s < leg.seconds; ++s) {
      const double atw = normalize_crossing_angle(wind_deg - leg.course_deg);
      t.ts.push_back(ms);
      t.x.push_back(x);
      t.y.push_back(y);
      t.rotated_x.push_back(rotate_into_wind(x, y, wind_deg).x);
      t.atw.push_back(atw);
      t.starboard.push_back(atw > 0 ? 1.0 : 0.0);
      x += speed * std::sin(leg.course_deg * kDegToRad);
      y += speed * std::cos(leg.course_deg * kDegToRad);
      ms += 1000;
    }
  }
  return t;
}

inline SideChangeSettings default_side_change_settings(double wind_deg = 0) {
  SideChangeSettings s;
  s.wind_deg = wind_deg;
  s.boat_length_m = 5;
  s.min_time_between_tacks_sec = 5;
  s.min_time_between_gybes_sec = 5;
  s.tack = {45, 1, 5, 15, 20, 20};
  s.gybe = {20, 1, 5, 15, 20, 20};
  return s;
}

}  // namespace bw::core::maneuver_fixture

// Synthetic sailing for the wind estimator tests: legs of steady course and speed at 1 Hz.
#pragma once

#include <cmath>
#include <vector>

#include "brightwake/core/swd/swd_estimation.h"

namespace bw::core::testing {

struct Leg {
  double course;
  double speed;
  int seconds;
};

inline constexpr double kStartMs = 1.7e12;

inline std::vector<SwdSample> sail(const std::vector<Leg>& legs, int boat = 0, double start_ms = kStartMs) {
  std::vector<SwdSample> out;
  double t = start_ms;
  for (const Leg& leg : legs) {
    for (int i = 0; i < leg.seconds; ++i, t += 1000) out.push_back({t, leg.speed, leg.course, boat});
  }
  return out;
}

// Upwind on both tacks 45 degrees off the wind at `up` knots, downwind 150 degrees off at `down`.
inline std::vector<Leg> race_legs(double wind, double up, double down, int seconds = 120) {
  return {{wind + 45, up, seconds},  {wind - 45, up, seconds},  {wind + 45, up, seconds},
          {wind - 45, up, seconds},  {wind + 150, down, seconds}, {wind - 150, down, seconds},
          {wind + 150, down, seconds}, {wind - 150, down, seconds}};
}

}  // namespace bw::core::testing

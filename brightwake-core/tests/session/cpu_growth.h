// Growth of a session's work in the size of its input, told by the thread's own CPU time: a machine
// busy with other work preempts the test, which then waits without its work taking longer.
#pragma once

#include <algorithm>
#include <ctime>
#include <limits>
#include <utility>

namespace bw::core::testing {

// The unoptimised sanitized build's allocator holds freed blocks back: its times tell nothing of growth.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_GROWTH_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BW_GROWTH_TEST_SANITIZED)
inline constexpr bool kCpuTimesMeanSomething = false;
#else
inline constexpr bool kCpuTimesMeanSomething = true;
#endif

inline double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the short and the long work in turn and keeps the fastest of each: a machine busy with other
// tests slows some runs, never speeds one. Each run answers the milliseconds of its own timed part.
template <class ShortRun, class LongRun>
std::pair<double, double> fastest_cpu_ms(int runs, ShortRun&& short_run, LongRun&& long_run) {
  double short_ms = std::numeric_limits<double>::infinity(), long_ms = short_ms;
  for (int i = 0; i < runs; ++i) {
    short_ms = std::min(short_ms, short_run());
    long_ms = std::min(long_ms, long_run());
  }
  return {short_ms, long_ms};
}

}  // namespace bw::core::testing

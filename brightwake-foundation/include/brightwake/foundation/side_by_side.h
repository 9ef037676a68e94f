// Work split in parts that run side by side on short-lived threads (a large text read in stretches).
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace bw {

// Parts worth a thread each: at most `most`, and no more than the machine's cores.
inline std::size_t side_by_side_parts(std::size_t wanted, std::size_t most) {
  static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min({wanted, most, cores});
}

// Runs `work(i)` for every i below `count`: part 0 and any part that gets no thread on this thread,
// the others on threads of their own. Returns once every part is done.
template <class Work>
void run_side_by_side(std::size_t count, const Work& work) {
  std::vector<std::thread> helpers;
  std::size_t spawned = 1;
  try {
    for (; spawned < count; ++spawned) helpers.emplace_back([&work, spawned] { work(spawned); });
  } catch (const std::system_error&) {
    // No thread to be had: the remaining parts run here.
  }
  if (count > 0) work(0);
  for (std::size_t i = spawned; i < count; ++i) work(i);
  for (std::thread& t : helpers) t.join();
}

}  // namespace bw

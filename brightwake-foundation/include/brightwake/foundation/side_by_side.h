// Work split in parts that run side by side on short-lived threads (a large text read in stretches).
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

namespace bw {

// Parts worth a thread each: at most `most`, and no more than the machine's cores.
inline std::size_t side_by_side_parts(std::size_t wanted, std::size_t most) {
  static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min({wanted, most, cores});
}

namespace detail {
using SideBySidePart = void (*)(const void* work, std::size_t part);
void run_parts_side_by_side(std::size_t count, SideBySidePart part, const void* work);
}  // namespace detail

// Runs `work(i)` for every i below `count`: part 0 and any part that gets no thread on this thread,
// the others on threads of their own. Returns once every part is done.
template <class Work>
void run_side_by_side(std::size_t count, const Work& work) {
  detail::run_parts_side_by_side(
      count, [](const void* w, std::size_t part) { (*static_cast<const Work*>(w))(part); }, &work);
}

}  // namespace bw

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
struct CrewState;
}  // namespace detail

// Threads kept for one piece of work that runs parts side by side several times in a row (an import:
// reading, finishing, sealing). While the crew is in scope, `run_side_by_side` on the thread that made
// it hands the parts to the crew's threads, which wait between calls, instead of starting threads for
// each call. The crew's threads end with its scope.
class SideBySideCrew {
 public:
  // `helpers`: threads besides the calling one.
  explicit SideBySideCrew(std::size_t helpers);
  ~SideBySideCrew();
  SideBySideCrew(const SideBySideCrew&) = delete;
  SideBySideCrew& operator=(const SideBySideCrew&) = delete;

 private:
  detail::CrewState* state_;
  detail::CrewState* outer_;  // the crew this one stands in for on this thread
};

// Runs `work(i)` for every i below `count`: part 0 and any part that gets no thread on this thread,
// the others on threads of their own (or of this thread's crew). Returns once every part is done.
template <class Work>
void run_side_by_side(std::size_t count, const Work& work) {
  detail::run_parts_side_by_side(
      count, [](const void* w, std::size_t part) { (*static_cast<const Work*>(w))(part); }, &work);
}

}  // namespace bw

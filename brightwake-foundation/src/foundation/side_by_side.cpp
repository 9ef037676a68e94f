#include "brightwake/foundation/side_by_side.h"

#include <pthread.h>

#include <vector>

namespace bw::detail {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BW_SANITIZED_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define BW_SANITIZED_STACKS 1
#endif
#endif

// A part's thread needs little stack. The C library keeps freed stacks for new threads up to a total of
// 40 MB: seven threads of the default 8 MB overflow it, and each call then mapped and touched fresh
// stacks and unmapped them again, about 2 ms a call for seven parts against 0.3 ms. Sanitizers keep
// the default, their frames being several times larger.
#ifdef BW_SANITIZED_STACKS
constexpr std::size_t kPartStackBytes = 0;
#else
constexpr std::size_t kPartStackBytes = std::size_t{2} << 20;
#endif

struct PartStart {
  SideBySidePart part = nullptr;
  const void* work = nullptr;
  std::size_t index = 0;
};

void* run_part(void* arg) {
  const auto* start = static_cast<const PartStart*>(arg);
  start->part(start->work, start->index);
  return nullptr;
}

}  // namespace

void run_parts_side_by_side(std::size_t count, SideBySidePart part, const void* work) {
  if (count == 0) return;
  std::vector<PartStart> starts(count);
  std::vector<pthread_t> threads;
  threads.reserve(count - 1);
  pthread_attr_t attr;
  bool sized = kPartStackBytes != 0 && pthread_attr_init(&attr) == 0;
  if (sized && pthread_attr_setstacksize(&attr, kPartStackBytes) != 0) {
    pthread_attr_destroy(&attr);
    sized = false;
  }
  std::size_t spawned = 1;
  for (; spawned < count; ++spawned) {
    starts[spawned] = {part, work, spawned};
    pthread_t thread;
    // No thread to be had: the remaining parts run here.
    if (pthread_create(&thread, sized ? &attr : nullptr, run_part, &starts[spawned]) != 0) break;
    threads.push_back(thread);
  }
  if (sized) pthread_attr_destroy(&attr);
  const auto join_all = [&threads] {
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
  };
  try {
    part(work, 0);
    for (std::size_t i = spawned; i < count; ++i) part(work, i);
  } catch (...) {
    // The other parts still read the caller's state: they end before it goes.
    join_all();
    throw;
  }
  join_all();
}

}  // namespace bw::detail

// How the libraries split work without starting threads: the caller hands in an executor that runs the
// parts, on threads it owns (the application's pool), or the sequential one that runs them in order.
#pragma once

#include <algorithm>
#include <cstddef>

namespace bw {

class Executor {
 public:
  using Part = void (*)(const void* work, std::size_t part);

  virtual ~Executor() = default;

  // Parts that can run at once, the calling thread's included; 1 runs them one after another.
  virtual std::size_t width() const = 0;

  // Runs `part(work, i)` for every i below `count` and returns once every part is done. Part 0 runs on
  // the calling thread; parts start in index order and a part that has not started is never waited
  // for: a part may wait for work a part of lower index has begun, never for a part of higher index.
  // An exception from a part is thrown again here once every started part is done.
  virtual void run_parts(std::size_t count, Part part, const void* work) = 0;
};

// Runs the parts in order on the calling thread.
class SequentialExecutor final : public Executor {
 public:
  std::size_t width() const override { return 1; }
  void run_parts(std::size_t count, Part part, const void* work) override {
    for (std::size_t i = 0; i < count; ++i) part(work, i);
  }
};

// The executor of a caller that hands none in.
Executor& sequential_executor();

// Parts worth splitting work into: as many as wanted, at most `most` and no more than run at once.
inline std::size_t parts_worth(const Executor& executor, std::size_t wanted, std::size_t most) {
  return std::max<std::size_t>(1, std::min({wanted, most, executor.width()}));
}

// Runs `work(i)` for every i below `count` on `executor` (see Executor::run_parts).
template <class Work>
void run_parts(Executor& executor, std::size_t count, const Work& work) {
  executor.run_parts(
      count, [](const void* w, std::size_t part) { (*static_cast<const Work*>(w))(part); }, &work);
}

// Runs `work(i)` for every i below `count` in as many parts as run at once, each part a stretch of
// consecutive items.
template <class Work>
void run_items_in_parts(Executor& executor, std::size_t count, const Work& work) {
  const std::size_t parts = parts_worth(executor, count, count);
  run_parts(executor, parts, [&](std::size_t part) {
    for (std::size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) work(i);
  });
}

}  // namespace bw

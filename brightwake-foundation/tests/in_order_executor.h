// An executor that splits work as a pool of `width` would but runs the parts in order on the calling
// thread: the split paths run without threads, and a part that waited for a later part would hang.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

#include "brightwake/foundation/executor.h"

namespace bw::test {

class InOrderExecutor final : public Executor {
 public:
  explicit InOrderExecutor(std::size_t width) : width_(width) {}
  std::size_t width() const override { return width_; }
  void run_parts(std::size_t count, Part part, const void* work) override {
    for (std::size_t i = 0; i < count; ++i) part(work, i);
  }

 private:
  std::size_t width_;
};

// Every part on a thread of its own: the parts really run at once, in any interleaving.
class ThreadEachPart final : public Executor {
 public:
  explicit ThreadEachPart(std::size_t width) : width_(width) {}
  std::size_t width() const override { return width_; }
  void run_parts(std::size_t count, Part part, const void* work) override {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back([=] { part(work, i); });
    if (count > 0) part(work, 0);
    for (std::thread& t : threads) t.join();
  }

 private:
  std::size_t width_;
};

}  // namespace bw::test

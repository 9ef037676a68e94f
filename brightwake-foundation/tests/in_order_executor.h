// An executor that splits work as a pool of `width` would but runs the parts in order on the calling
// thread: the split paths run without threads, and a part that waited for a later part would hang.
#pragma once

#include <cstddef>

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

}  // namespace bw::test

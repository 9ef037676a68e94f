// Fixed worker pools: one runs asynchronous command tasks, another their blocking work and the parts
// the libraries split their work into.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::app {

// How the runtime tells an abnormal end of its task number `task`: "task <n> panicked with message
// "<text>"" (the text quoted with JSON escapes), or "task <n> panicked" for a fault without a text.
std::string task_panicked_reason(std::uint64_t task, std::optional<std::string_view> message);

// As an executor, the calling thread runs part 0 and then claims parts beside the pool's workers, so a
// call made from a worker, or while every worker is busy, still finishes; the pool's threads are all
// the threads its parts ever run on.
class TaskPool final : public Executor {
 public:
  TaskPool(std::string name, std::size_t threads);
  ~TaskPool() override;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> job);

  // The number the next task of this pool is told by in an abnormal end, from 1 on.
  std::uint64_t next_task_number() { return next_task_.fetch_add(1, std::memory_order_relaxed); }

  // Runs `work` on this pool and waits for it. An abnormal end (an escaping exception) is
  // the failure, told as task_panicked_reason tells it.
  template <class F>
  auto run(F work) -> Result<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    std::promise<Result<T>> done;
    auto future = done.get_future();
    post([&done, &work, task = next_task_number()] {
      try {
        done.set_value(Result<T>(work()));
      } catch (const std::exception& e) {
        done.set_value(Result<T>(fail(task_panicked_reason(task, e.what()))));
      } catch (...) {
        done.set_value(Result<T>(fail(task_panicked_reason(task, std::nullopt))));
      }
    });
    return future.get();
  }

  // Stops taking jobs, finishes the queued ones and joins the workers.
  void shutdown();

  // The workers and the calling thread, at most one part per core.
  std::size_t width() const override { return width_; }
  void run_parts(std::size_t count, Part part, const void* work) override;

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::size_t width_ = 1;
  std::atomic<std::uint64_t> next_task_{1};
};

}  // namespace bw::app

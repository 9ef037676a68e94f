// Fixed worker pools: one runs asynchronous command tasks, another their blocking work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "brightwake/foundation/result.h"

namespace bw::app {

class TaskPool {
 public:
  TaskPool(std::string name, std::size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> job);

  // Runs `work` on this pool and waits for it. An abnormal end (an escaping exception) is
  // the failure, with the fault's text.
  template <class F>
  auto run(F work) -> Result<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    std::promise<Result<T>> done;
    auto future = done.get_future();
    post([&done, &work] {
      try {
        done.set_value(Result<T>(work()));
      } catch (const std::exception& e) {
        done.set_value(Result<T>(fail(std::string(e.what()))));
      } catch (...) {
        done.set_value(Result<T>(fail("task ended abnormally")));
      }
    });
    return future.get();
  }

  // Stops taking jobs, finishes the queued ones and joins the workers.
  void shutdown();

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace bw::app

// Worker pool with a plain FIFO queue.
#include "app/shell/task_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "brightwake/json/writer.h"

namespace bw::app {

std::string task_panicked_reason(std::uint64_t task, std::optional<std::string_view> message) {
  std::string reason = "task " + std::to_string(task) + " panicked";
  if (message) {
    reason += " with message ";
    json::write_string(*message, reason);
  }
  return reason;
}

namespace {

// One run_parts call: parts from 1 on are claimed in index order by the caller and the workers that
// take the call's jobs. A job that starts after every part is claimed finds nothing and ends; the
// call's state lives until the last of them has looked.
struct PartsCall {
  Executor::Part part = nullptr;
  const void* work = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{1};
  std::mutex mutex;
  std::condition_variable done;
  std::size_t unfinished = 0;  // parts from 1 on not done
  std::exception_ptr error;

  void finished(std::size_t parts, std::exception_ptr failure) {
    std::lock_guard lock(mutex);
    if (failure && !error) error = std::move(failure);
    unfinished -= parts;
    if (unfinished == 0) done.notify_all();
  }

  void work_on() {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      std::exception_ptr failure;
      try {
        part(work, i);
      } catch (...) {
        failure = std::current_exception();
      }
      finished(1, std::move(failure));
    }
  }

  // Parts nobody has claimed yet are not run.
  void drop_unclaimed() {
    const std::size_t claimed = next.exchange(count, std::memory_order_relaxed);
    if (claimed < count) finished(count - claimed, nullptr);
  }

  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return unfinished == 0; });
  }
};

// The cores this process may run on: a process pinned to some cores (taskset, a container's cpuset)
// sees every core of the machine in hardware_concurrency().
std::size_t usable_cores() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<std::size_t>(CPU_COUNT(&cores));
  return std::thread::hardware_concurrency();
}

}  // namespace

TaskPool::TaskPool(std::string name, std::size_t threads) : name_(std::move(name)) {
  width_ = std::clamp<std::size_t>(usable_cores(), 1, threads + 1);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this] { work(); });
    // Linux thread names are at most 15 characters.
    pthread_setname_np(workers_.back().native_handle(), name_.substr(0, 15).c_str());
  }
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void TaskPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void TaskPool::run_parts(std::size_t count, Part part, const void* work) {
  if (count == 0) return;
  if (count == 1) return part(work, 0);
  auto call = std::make_shared<PartsCall>();
  call->part = part;
  call->work = work;
  call->count = count;
  call->unfinished = count - 1;
  const std::size_t helpers = std::min(count - 1, width_ - 1);
  for (std::size_t h = 0; h < helpers; ++h) post([call] { call->work_on(); });
  try {
    part(work, 0);
  } catch (...) {
    // The parts running still read the caller's state: they end before it goes.
    call->drop_unclaimed();
    call->wait();
    throw;
  }
  call->work_on();
  call->wait();
  if (call->error) std::rethrow_exception(call->error);
}

}  // namespace bw::app

// The pool as the libraries' executor: every part once, part 0 on the caller, calls from busy workers
// finishing, parts waiting for earlier parts, and a part's exception reaching the caller.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "app/shell/task_pool.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::app {
namespace {

TEST(TaskPoolParts, runs_every_part_once_with_part_0_on_the_caller) {
  TaskPool pool("bw-test-pool", 3);
  for (const std::size_t count : {0u, 1u, 2u, 7u, 40u}) {
    std::vector<std::atomic<int>> runs(count);
    std::thread::id first;
    run_parts(pool, count, [&](std::size_t part) {
      if (part == 0) first = std::this_thread::get_id();
      runs[part].fetch_add(1);
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " parts, part " << i;
    if (count > 0) {
      EXPECT_EQ(first, std::this_thread::get_id());
    }
  }
}

// A process pinned to fewer cores than the machine has (taskset, a container's cpuset) splits its
// work into no more parts than it has cores; the pool's threads still all exist.
TEST(TaskPoolParts, its_width_is_the_cores_the_process_may_run_on) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cores.push_back(c);
  }
  const auto pinned_to = [&](std::size_t count) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(cores[i], &some);
    EXPECT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
  };
  struct Restore {
    cpu_set_t& allowed;
    ~Restore() { sched_setaffinity(0, sizeof allowed, &allowed); }
  } restore{allowed};
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (count > cores.size()) continue;
    SCOPED_TRACE(count);
    pinned_to(count);
    TaskPool pool("bw-test-pool", 8);
    EXPECT_EQ(pool.width(), count);
    std::atomic<int> runs{0};
    run_parts(pool, 9, [&](std::size_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 9);
  }
  sched_setaffinity(0, sizeof allowed, &allowed);
  TaskPool narrow("bw-test-pool", 1);
  EXPECT_EQ(narrow.width(), std::min<std::size_t>(2, cores.size()));
}

// Every worker runs a call whose parts wait for part 0 and split again: with no worker free, each
// call's own thread runs the parts no worker takes.
TEST(TaskPoolParts, calls_from_busy_workers_finish) {
  TaskPool pool("bw-test-pool", 2);
  std::vector<std::promise<int>> done(4);
  std::vector<std::future<int>> calls;
  for (auto& d : done) calls.push_back(d.get_future());
  for (auto& d : done) {
    pool.post([&pool, &d] {
      std::atomic<bool> started{false};
      std::atomic<int> inner{0};
      run_parts(pool, 10, [&](std::size_t part) {
        if (part == 0) {
          started.store(true);
          started.notify_all();
        } else {
          started.wait(false);
        }
        run_parts(pool, 3, [&](std::size_t) { inner.fetch_add(1); });
      });
      d.set_value(inner.load());
    });
  }
  for (auto& call : calls) EXPECT_EQ(call.get(), 30);
}

TEST(TaskPoolParts, a_throwing_part_reaches_the_caller_once_the_parts_running_are_done) {
  TaskPool pool("bw-test-pool", 3);
  for (const std::size_t thrower : {0u, 3u}) {
    SCOPED_TRACE(thrower);
    std::atomic<int> running{0};
    std::atomic<int> ran{0};
    EXPECT_THROW(run_parts(pool, 8,
                           [&](std::size_t part) {
                             running.fetch_add(1);
                             if (part == thrower) {
                               running.fetch_sub(1);
                               throw std::runtime_error("part");
                             }
                             std::this_thread::sleep_for(std::chrono::milliseconds(2));
                             ran.fetch_add(1);
                             running.fetch_sub(1);
                           }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0);
    // A later part's failure leaves the others to run; part 0's drops those not yet started.
    if (thrower != 0) {
      EXPECT_EQ(ran.load(), 7);
    }
  }
}

// A reply's transport that fails part way: the helpers formatting ahead of it stop, and the failure
// reaches the caller.
TEST(TaskPoolParts, a_failing_transport_ends_a_reply_formatted_in_parts) {
  struct Failing : json::TextSink {
    int left = 3;
    void write(std::string_view) override {
      if (--left == 0) throw std::runtime_error("transport closed");
    }
  };
  TaskPool pool("bw-test-pool", 4);
  const std::vector<std::uint8_t> bytes(40 * json::TextWriter::kByteSlice, 7);
  for (int round = 0; round < 20; ++round) {
    Failing sink;
    EXPECT_THROW(json::write_contract_compact(bytes, sink, pool), std::runtime_error);
  }
}

// A task that ends abnormally is told as the runtime tells it: its number, and the fault's text
// quoted with JSON escapes when it has one.
TEST(TaskPoolRun, an_abnormal_end_names_the_task_and_quotes_the_fault) {
  TaskPool pool("bw-test-pool", 2);
  const auto with_text = pool.run([]() -> int { throw std::runtime_error("bad \"row\"\n"); });
  ASSERT_FALSE(with_text);
  const auto without_text = pool.run([]() -> int { throw 7; });
  ASSERT_FALSE(without_text);
  EXPECT_EQ(with_text.error(), "task 1 panicked with message \"bad \\\"row\\\"\\n\"");
  EXPECT_EQ(without_text.error(), "task 2 panicked");
  EXPECT_EQ(pool.run([] { return 3; }).value(), 3);
}

}  // namespace
}  // namespace bw::app

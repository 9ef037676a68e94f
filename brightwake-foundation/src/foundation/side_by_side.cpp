#include "brightwake/foundation/side_by_side.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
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

// The parts' threads start one another as a tree: the caller starts part 1 and runs part 0 at once;
// part j (from 1) starts parts 2j and 2j + 1 before its own. Starting all threads from the caller held
// its part back by every thread start (about 40 us each in a virtual machine).
struct PartTree {
  SideBySidePart part = nullptr;
  const void* work = nullptr;
  std::size_t count = 0;
  const pthread_attr_t* attr = nullptr;
};

struct NodeStart {
  const PartTree* tree = nullptr;
  std::size_t index = 0;
};

void run_node(const PartTree& tree, std::size_t index);

void* run_node_thread(void* arg) {
  const auto* start = static_cast<const NodeStart*>(arg);
  run_node(*start->tree, start->index);
  return nullptr;
}

// Starts the subtrees of `children` (indexes below the count); a subtree that gets no thread is run
// here after `own`. Returns once all of them and `own` are done.
template <class Own>
void with_children(const PartTree& tree, std::initializer_list<std::size_t> children, const Own& own) {
  NodeStart starts[2];
  pthread_t threads[2];
  std::size_t started = 0;
  std::size_t inline_children[2];
  std::size_t inline_count = 0;
  for (std::size_t child : children) {
    if (child >= tree.count) continue;
    starts[started] = {&tree, child};
    if (pthread_create(&threads[started], tree.attr, run_node_thread, &starts[started]) == 0) {
      ++started;
    } else {
      inline_children[inline_count++] = child;
    }
  }
  const auto join_all = [&] {
    for (std::size_t i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  };
  try {
    own();
    for (std::size_t i = 0; i < inline_count; ++i) run_node(tree, inline_children[i]);
  } catch (...) {
    // The other parts still read the caller's state: they end before it goes.
    join_all();
    throw;
  }
  join_all();
}

void run_node(const PartTree& tree, std::size_t index) {
  with_children(tree, {2 * index, 2 * index + 1}, [&] { tree.part(tree.work, index); });
}

thread_local CrewState* this_threads_crew = nullptr;

}  // namespace

// The part stack size as thread attributes; null when the default serves.
struct PartAttributes {
  pthread_attr_t attr;
  bool sized = false;
  PartAttributes() {
    sized = kPartStackBytes != 0 && pthread_attr_init(&attr) == 0;
    if (sized && pthread_attr_setstacksize(&attr, kPartStackBytes) != 0) {
      pthread_attr_destroy(&attr);
      sized = false;
    }
  }
  ~PartAttributes() {
    if (sized) pthread_attr_destroy(&attr);
  }
  PartAttributes(const PartAttributes&) = delete;
  PartAttributes& operator=(const PartAttributes&) = delete;
  const pthread_attr_t* get() const { return sized ? &attr : nullptr; }
};

// A crew's threads and the call they work on. A call's parts from 1 on are claimed one at a time
// through `ticket` (the call's number in the high half, the next part in the low half), so that a
// thread waking late for a call that is over claims nothing of the next one.
struct CrewState {
  std::optional<pthread_t> first;  // started by the crew's owner
  std::vector<pthread_t> others;   // started by the first
  std::size_t helpers = 0;
  PartAttributes attributes;
  std::atomic<std::uint32_t> posted{0};  // calls posted; the threads wait for it to move
  std::atomic<std::uint64_t> ticket{0};
  // Claimed or unclaimed parts of the call not done (32 bits: the size the futex waits on directly).
  std::atomic<std::uint32_t> unfinished{0};
  SideBySidePart part = nullptr;
  const void* work = nullptr;
  std::atomic<std::size_t> count{0};
  bool busy = false;      // a call is running (only the crew's own thread reads or writes it)
  std::atomic<bool> stopping{false};  // set before the last post; a thread may read it for an earlier one

  static constexpr std::uint64_t kPartBits = 32;
  static constexpr std::uint64_t kPartMask = (std::uint64_t{1} << kPartBits) - 1;

  // Claims the current call's next part; false when none is left or the call is over.
  bool claim(std::uint32_t call, std::size_t& index) {
    std::uint64_t t = ticket.load(std::memory_order_acquire);
    for (;;) {
      if ((t >> kPartBits) != call || (t & kPartMask) >= count.load(std::memory_order_relaxed)) return false;
      if (ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        index = static_cast<std::size_t>(t & kPartMask);
        return true;
      }
    }
  }

  void done_one() {
    if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) unfinished.notify_all();
  }

  // Runs the claimed parts of call `call` until none is left.
  void work_on(std::uint32_t call) {
    for (std::size_t index; claim(call, index);) {
      part(work, index);
      done_one();
    }
  }

  void serve() {
    std::uint32_t seen = 0;
    for (;;) {
      std::uint32_t call;
      while ((call = posted.load(std::memory_order_acquire)) == seen) posted.wait(seen, std::memory_order_acquire);
      seen = call;
      if (stopping.load(std::memory_order_acquire)) return;
      work_on(call);
    }
  }

  void post() {
    posted.fetch_add(1, std::memory_order_acq_rel);
    posted.notify_all();
  }

  // Runs the call on the crew; false when the crew is at work already (a part calling again).
  template <class Own>
  bool run(std::size_t n, SideBySidePart p, const void* w, const Own& own) {
    if (busy || n > kPartMask) return false;
    busy = true;
    part = p;
    work = w;
    count.store(n, std::memory_order_relaxed);
    const std::uint32_t call = posted.load(std::memory_order_relaxed) + 1;
    unfinished.store(static_cast<std::uint32_t>(n - 1), std::memory_order_relaxed);
    ticket.store((std::uint64_t{call} << kPartBits) | 1, std::memory_order_release);
    post();
    const auto wait_all = [&] {
      for (std::uint32_t left; (left = unfinished.load(std::memory_order_acquire)) != 0;) {
        unfinished.wait(left, std::memory_order_acquire);
      }
      busy = false;
    };
    try {
      own();
    } catch (...) {
      // Parts not claimed yet are dropped; those running still read the caller's state.
      for (std::size_t index; claim(call, index);) done_one();
      wait_all();
      throw;
    }
    // Parts no thread has claimed yet run here.
    work_on(call);
    wait_all();
    return true;
  }
};

namespace {

void* serve_crew(void* arg) {
  static_cast<CrewState*>(arg)->serve();
  return nullptr;
}

// The crew's first thread starts the others, so that the caller goes on at once.
void* start_crew(void* arg) {
  auto* crew = static_cast<CrewState*>(arg);
  for (std::size_t i = 1; i < crew->helpers; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, crew->attributes.get(), serve_crew, crew) != 0) break;
    crew->others.push_back(thread);
  }
  crew->serve();
  return nullptr;
}

}  // namespace

void run_parts_side_by_side(std::size_t count, SideBySidePart part, const void* work) {
  if (count == 0) return;
  if (count > 1 && this_threads_crew != nullptr &&
      this_threads_crew->run(count, part, work, [&] { part(work, 0); })) {
    return;
  }
  const PartAttributes attributes;
  const PartTree tree{part, work, count, attributes.get()};
  with_children(tree, {1}, [&] { part(work, 0); });
}

}  // namespace bw::detail

namespace bw {

SideBySideCrew::SideBySideCrew(std::size_t helpers)
    : state_(new detail::CrewState), outer_(detail::this_threads_crew) {
  state_->helpers = helpers;
  state_->others.reserve(helpers);
  pthread_t first;
  if (helpers > 0 && pthread_create(&first, state_->attributes.get(), detail::start_crew, state_) == 0) {
    state_->first = first;
  }
  detail::this_threads_crew = state_;
}

SideBySideCrew::~SideBySideCrew() {
  detail::this_threads_crew = outer_;
  state_->stopping.store(true, std::memory_order_release);
  state_->post();
  // The first thread wrote the others' handles before it began to serve: joining it first makes
  // them visible.
  if (state_->first) pthread_join(*state_->first, nullptr);
  for (pthread_t thread : state_->others) pthread_join(thread, nullptr);
  delete state_;
}

}  // namespace bw

// The serve start-up: single-instance claim, the front door bound, the setup step, then requests
// until a stop signal.
#include "app/front/serve.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/front/http_connections.h"
#include "app/front/http_front_door.h"
#include "app/fs/atomic_file.h"
#include "app/incoming_files/incoming_files.h"
#include "app/lib/startup.h"
#include "app/platform/data_dir.h"
#include "app/platform/single_instance.h"

namespace bw::app {

namespace {

// A stop signal ends the process within 2 s whatever a command is doing: the normal stop (the
// queued commands finished, the pools joined) gets this long, and the stores' writes under way
// the rest, so that none is left half-done.
constexpr auto kStopGrace = std::chrono::milliseconds(1200);
constexpr auto kStoreWritesWait = std::chrono::milliseconds(800);

// Once armed, ends the process at the end of the grace unless the normal stop has come to its end.
class StopDeadline {
 public:
  StopDeadline() = default;
  StopDeadline(const StopDeadline&) = delete;
  StopDeadline& operator=(const StopDeadline&) = delete;
  ~StopDeadline() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    stopped_changed_.notify_all();
    if (watch_.joinable()) watch_.join();
  }

  void arm() {
    std::lock_guard lock(mutex_);
    if (stopped_ || watch_.joinable()) return;
    watch_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (stopped_changed_.wait_for(lock, kStopGrace, [this] { return stopped_; })) return;
      // Every store writes each file whole (a temporary file, then a rename): once the writes under
      // way are done, ending here leaves what a normal stop leaves.
      (void)close_durable_writes(kStoreWritesWait);
      std::fflush(stdout);
      ::_exit(0);
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_changed_;
  bool stopped_ = false;
  std::thread watch_;
};

void block_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

int run_serve(const std::vector<std::string>& arguments) {
  // Blocked before any thread starts, so only the waiter below receives them.
  block_stop_signals();
  // Idle connections cost a descriptor each; the door's cap on them follows the limit.
  raise_descriptor_limit();
  // Declared first, so it outlives every step of the normal stop.
  StopDeadline deadline;
  auto runtime = start_runtime();
  if (!runtime) return 1;
  App& app = (*runtime)->app;
  const Result<std::filesystem::path> cwd = working_directory();

  std::unique_ptr<InstanceListener> listener;
  if (auto dir = prepare_runtime_dir(app.context().identifier); !dir) {
    std::fprintf(stderr, "brightwake: no single-instance handoff: %s\n", dir.error().c_str());
  } else {
    auto claim = claim_single_instance(*dir, LaunchHandoff{arguments, cwd ? cwd.value().string() : std::string()},
                                       [&app](LaunchHandoff launch) {
                                         accept_second_instance(app, launch.arguments, launch.cwd);
                                       });
    if (!claim) {
      std::fprintf(stderr, "brightwake: no single-instance handoff: %s\n", claim.error().c_str());
    } else if (claim->handed_over) {
      std::printf("brightwake: handed over to the running instance\n");
      return 0;
    } else {
      listener = std::move(claim->listener);
    }
  }

  auto token = make_launch_token();
  if (!token) {
    std::fprintf(stderr, "brightwake: %s\n", token.error().c_str());
    return 1;
  }
  HttpFrontDoor door(**runtime, *token);
  auto port = door.bind();
  if (!port) {
    std::fprintf(stderr, "brightwake: %s\n", port.error().c_str());
    return 1;
  }
  std::printf("brightwake: serving %s/\n", door.origin().c_str());
  std::printf("brightwake: token %s\n", token->c_str());
  std::printf("brightwake: open %s/?token=%s\n", door.origin().c_str(), token->c_str());
  std::fflush(stdout);

  // A setup failure ends the application before it serves anything.
  if (auto setup = setup_application(app, arguments, cwd); !setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
    (*runtime)->shell.shutdown();
    return 1;
  }

  std::thread stopper([&door, &deadline] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int signal = 0;
    sigwait(&set, &signal);
    deadline.arm();
    door.stop();
  });
  door.run();
  // A stop from elsewhere: wake the waiter so it can be joined.
  kill(getpid(), SIGTERM);
  stopper.join();
  listener.reset();
  (*runtime)->shell.shutdown();
  return 0;
}

}  // namespace bw::app

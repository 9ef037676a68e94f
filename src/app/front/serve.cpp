// The serve start-up: single-instance claim, the front door bound, the setup step, then requests
// until a stop signal.
#include "app/front/serve.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "app/front/http_front_door.h"
#include "app/incoming_files/incoming_files.h"
#include "app/lib/startup.h"
#include "app/platform/data_dir.h"
#include "app/platform/single_instance.h"

namespace bw::app {

namespace {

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
  auto runtime = start_runtime();
  if (!runtime) return 1;
  App& app = (*runtime)->app;
  const std::optional<std::filesystem::path> cwd = read_working_directory();

  std::unique_ptr<InstanceListener> listener;
  if (auto dir = prepare_runtime_dir(app.context().identifier); !dir) {
    std::fprintf(stderr, "brightwake: no single-instance handoff: %s\n", dir.error().c_str());
  } else {
    auto claim = claim_single_instance(*dir, LaunchHandoff{arguments, cwd ? cwd->string() : std::string()},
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

  setup_application(app, arguments, cwd);

  std::thread stopper([&door] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int signal = 0;
    sigwait(&set, &signal);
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

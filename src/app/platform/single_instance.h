// One running instance per user: a second launch hands its arguments and working directory over a
// Unix socket in the private runtime folder and exits.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::app {

struct LaunchHandoff {
  std::vector<std::string> arguments;  // the first is the program
  std::string cwd;                     // empty when it could not be read
  static const json::RecordSpec& json_record();
};

// Largest handoff message accepted (1 MiB).
inline constexpr std::size_t kMaxHandoffBytes = 1'048'576;

// Passes the launch to a running instance and waits until it has taken it. true: handed over;
// false: no instance is listening on `socket_path`.
Result<bool> hand_over_launch(const std::filesystem::path& socket_path, const LaunchHandoff& launch);

class InstanceListener {
 public:
  using Callback = std::function<void(LaunchHandoff)>;

  // Binds `socket_path` (replacing a stale socket nobody listens on) and serves handoffs on a
  // thread of its own. Only peers of this user are heard; the callback runs before the peer is answered.
  static Result<std::unique_ptr<InstanceListener>> start(const std::filesystem::path& socket_path, Callback callback);
  ~InstanceListener();

 private:
  InstanceListener(int fd, std::filesystem::path path, Callback callback);
  void serve();

  int fd_;
  std::filesystem::path path_;
  Callback callback_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct InstanceClaim {
  bool handed_over = false;
  std::unique_ptr<InstanceListener> listener;  // set when this launch is the running instance
};

// Hands the launch to the instance listening in `runtime_dir`, or becomes that instance. Launches
// racing each other are serialised by a lock file in the same folder.
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& runtime_dir, const LaunchHandoff& launch,
                                            InstanceListener::Callback callback);

// The handoff message, as JSON text, and back.
std::string write_launch_handoff(const LaunchHandoff& launch);
Result<LaunchHandoff> read_launch_handoff(std::string_view text);

}  // namespace bw::app

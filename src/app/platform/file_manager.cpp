// xdg-open launch through posix_spawn, so the path never passes through a shell.
#include "app/platform/file_manager.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace bw::app {

Status open_in_file_manager(const std::filesystem::path& path) {
  std::string program = "xdg-open";
  std::string target = path.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (rc != 0) return fail(std::string("failed to start xdg-open: ") + std::strerror(rc));
  // Reap the launcher in the background so it leaves no zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace bw::app

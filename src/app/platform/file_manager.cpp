// xdg-open launch through posix_spawn, so the path never passes through a shell.
#include "app/platform/file_manager.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace bw::app {

Status open_in_file_manager(const std::filesystem::path& path) {
  std::string program = "xdg-open";
  std::string target = path.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (rc != 0) return fail(std::string(std::strerror(rc)));
  // The launcher hands the folder to the file manager and exits; its status tells whether it could.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string(std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return fail("status exit code: " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return fail("status signal: " + std::to_string(WTERMSIG(status)));
  return {};
}

}  // namespace bw::app

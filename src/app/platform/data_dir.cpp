// Per-user folder resolution following the XDG base-directory conventions.
#include "app/platform/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bw::app {

namespace {

// An unset or empty variable counts as absent; XDG asks for absolute paths, others are ignored.
const char* absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return nullptr;
  return value;
}

}  // namespace

Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
  if (const char* value = std::getenv("BRIGHTWAKE_DATA_DIR"); value != nullptr && *value != '\0') {
    return std::filesystem::path(value);
  }
  if (const char* xdg = absolute_env("XDG_DATA_HOME")) return std::filesystem::path(xdg) / identifier;
  const char* home = absolute_env("HOME");
  if (home == nullptr) {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
      return fail("no home directory is known for this user");
    }
    home = entry->pw_dir;
  }
  return std::filesystem::path(home) / ".local" / "share" / identifier;
}

Result<std::filesystem::path> prepare_runtime_dir(std::string_view identifier) {
  std::filesystem::path dir;
  if (const char* xdg = absolute_env("XDG_RUNTIME_DIR")) {
    dir = std::filesystem::path(xdg) / identifier;
  } else {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    dir = tmp / (std::string(identifier) + "-" + std::to_string(getuid()));
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  // lstat: a symbolic link planted in a shared temp folder must not be followed.
  if (lstat(dir.c_str(), &info) != 0) return fail("cannot inspect " + dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return fail(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

}  // namespace bw::app

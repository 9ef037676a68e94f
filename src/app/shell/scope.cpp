// Path scopes of the shell.
#include "app/shell/scope.h"

#include <algorithm>

namespace bw::app {

namespace {

std::filesystem::path normal(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code form does not throw; on failure the path is used as given. Normalising is
  // purely lexical, so /media/a/../b.mp4 becomes /media/b.mp4 and symbolic links are not resolved.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  return absolute.lexically_normal();
}

bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  // Comparing components rather than characters keeps /media/cats2/x out of /media/cats. Both
  // paths must already be normal.
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // A trailing separator of the folder shows up as one empty final component.
  return f == folder.end() || (std::next(f) == folder.end() && f->empty());
}

}  // namespace

void Scope::allow_file(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  entries_.push_back({normal(path), false});
}

void Scope::allow_directory(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  entries_.push_back({normal(path), true});
}

bool Scope::allows(const std::filesystem::path& path) const {
  const std::filesystem::path wanted = normal(path);
  std::lock_guard lock(mutex_);
  // With no entries this is false, so a new scope allows nothing. A file entry matches only its
  // own path.
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.recursive ? is_within(e.path, wanted) : e.path == wanted;
  });
}

}  // namespace bw::app

// An exclusive advisory lock (flock) on a folder: the one way the stores of a data folder keep the
// changes of two processes on that folder apart.
#pragma once

#include <filesystem>

#include "brightwake/foundation/result.h"

namespace bw::app {

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Closing the folder's descriptor releases the lock.
  ~FolderLock();

  // Waits until no other open description of the folder holds the lock. Fails with the system's
  // reason when the folder cannot be opened or locked.
  static Result<FolderLock> take(const std::filesystem::path& folder);

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace bw::app

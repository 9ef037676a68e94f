// File-system and asset scopes: which paths the page may reach directly.
#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

namespace bw::app {

class Scope {
 public:
  void allow_file(const std::filesystem::path& path);
  // A folder and everything below it.
  void allow_directory(const std::filesystem::path& path);
  // Paths are compared in lexically normal absolute form, component by component.
  bool allows(const std::filesystem::path& path) const;

 private:
  struct Entry {
    std::filesystem::path path;
    bool recursive;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace bw::app

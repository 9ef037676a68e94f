// Managed state: one object per type, registered at start-up and kept for the life of the process.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace bw::app {

class ManagedState {
 public:
  // Registers `T`; false (and nothing changes) when a `T` is already managed.
  template <class T, class... A>
  bool manage(A&&... args) {
    std::lock_guard lock(mutex_);
    auto [it, added] = slots_.try_emplace(std::type_index(typeid(T)));
    if (added) it->second = std::make_shared<T>(std::forward<A>(args)...);
    return added;
  }

  // nullptr when `T` was never registered.
  template <class T>
  T* get() const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace bw::app

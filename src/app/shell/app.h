// The application handle that handlers receive: context, managed state, events, windows, scopes, pools.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/config/app_config.h"
#include "app/shell/managed_state.h"
#include "app/shell/scope.h"
#include "app/shell/task_pool.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::app {

struct Event {
  std::string name;
  std::string payload_json;
  // The addressed window; none for an event to every window.
  std::optional<std::string> window;
};

// Called on the emitting thread; must not call back into the App's listener table.
using EventListener = std::function<void(const Event&)>;

class App {
 public:
  explicit App(AppContext context);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }

  ManagedState& managed() { return managed_; }
  template <class T>
  T* state() const {
    return managed_.get<T>();
  }

  // A listener stands for one window of the page (label "main" for the main window).
  std::uint64_t listen(std::string window, EventListener listener);
  void unlisten(std::uint64_t id);
  void emit_all(std::string_view event, const json::Value& payload);
  void emit_to(std::string_view window, std::string_view event, const json::Value& payload);

  // Brings window "main" to the front; there is no native window here, so it is only counted.
  void focus_main_window();
  std::uint64_t focus_requests() const { return focus_requests_.load(); }

  Scope& fs_scope() { return fs_scope_; }
  Scope& asset_scope() { return asset_scope_; }

  Result<std::filesystem::path> data_dir() const;

  // Asynchronous command tasks run here.
  TaskPool& async_pool() { return async_pool_; }
  // File and session work of those tasks runs here.
  TaskPool& blocking_pool() { return blocking_pool_; }

  // Joins the pools; later tasks are not run.
  void shutdown();

 private:
  void deliver(const Event& event);

  AppContext context_;
  ManagedState managed_;
  std::mutex listeners_mutex_;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, std::pair<std::string, EventListener>> listeners_;
  std::atomic<std::uint64_t> focus_requests_{0};
  Scope fs_scope_;
  Scope asset_scope_;
  TaskPool async_pool_;
  TaskPool blocking_pool_;
};

}  // namespace bw::app

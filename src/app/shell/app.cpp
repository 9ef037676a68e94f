// The application handle.
#include "app/shell/app.h"

#include <vector>

#include "app/platform/data_dir.h"
#include "brightwake/json/writer.h"

namespace bw::app {

namespace {
// Async tasks mostly wait on the blocking pool, so they need few threads of their own.
constexpr std::size_t kAsyncThreads = 4;
constexpr std::size_t kBlockingThreads = 8;
}  // namespace

App::App(AppContext context)
    : context_(std::move(context)), async_pool_("bw-async", kAsyncThreads), blocking_pool_("bw-blocking", kBlockingThreads) {}

App::~App() { shutdown(); }

// The async pool goes first: its tasks may be waiting for work on the blocking pool, which must
// keep running until they finish.
void App::shutdown() {
  async_pool_.shutdown();
  blocking_pool_.shutdown();
}

// Ids start at 1 and are not reused, so a stale id cannot remove a newer listener.
std::uint64_t App::listen(std::string window, EventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(window), std::move(listener)));
  return id;
}

void App::unlisten(std::uint64_t id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void App::emit_all(std::string_view event, const json::Value& payload) {
  deliver(Event{std::string(event), json::to_compact(payload), std::nullopt});
}

void App::emit_to(std::string_view window, std::string_view event, const json::Value& payload) {
  deliver(Event{std::string(event), json::to_compact(payload), std::string(window)});
}

// Listeners are copied under the lock and called after it is released, so a slow one does not
// block the table. One removed meanwhile may still receive this event.
void App::deliver(const Event& event) {
  std::vector<EventListener> targets;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, entry] : listeners_) {
      // An event without a window reaches every listener; one addressed to "main" reaches only
      // those registered as "main".
      if (!event.window || entry.first == *event.window) targets.push_back(entry.second);
    }
  }
  for (const auto& listener : targets) listener(event);
}

void App::focus_main_window() { focus_requests_.fetch_add(1); }

Result<std::filesystem::path> App::data_dir() const { return resolve_app_data_dir(context_.identifier); }

}  // namespace bw::app

// Dispatch by exact name, kinds of handler and the single command thread.
#include "app/shell/dispatcher.h"

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <pthread.h>

#include "app/shell/panic_hook.h"
#include "app/shell/task_pool.h"

namespace bw::app {

namespace {

// A handler's escaping exception stands for an abnormal end; the entry turns it into its reply. An
// async command's handler is a task of the runtime, whose end is told by its number (`task`).
Reply run_handler(const CommandEntry& entry, App& app, CommandCall& call, std::optional<std::uint64_t> task) {
  // The call is taken by reference and moved on only here, so the caller must not read it
  // afterwards. Whichever branch is taken, exactly one reply comes back to be handed to the
  // responder.
  try {
    return entry.handler(app, std::move(call));
  } catch (const std::exception& e) {
    // The hook runs first, on the failing thread, and only then is the reply formed. Without a
    // task number the reason is the bare exception text, such as "disk full"; for task 7 it
    // becomes: task 7 panicked with message "disk full".
    raise_native_panic({std::string(e.what()), "command " + std::string(entry.index->name)});
    return entry.on_abnormal_end(task ? task_panicked_reason(*task, e.what()) : std::string(e.what()));
  } catch (...) {
    raise_native_panic({std::nullopt, "command " + std::string(entry.index->name)});
    return entry.on_abnormal_end(task ? task_panicked_reason(*task, std::nullopt) : std::string("unknown fault"));
  }
}

}  // namespace

bool invoke_dispatcher(const CommandTable& table, App& app, CommandCall call, const Responder& respond) {
  const CommandEntry* entry = table.find(call.command);
  if (entry == nullptr) return false;
  if (entry->index->kind != CommandKind::async) {
    respond(run_handler(*entry, app, call, std::nullopt));
    return true;
  }
  // std::function needs a copyable callable, so the call sits behind a shared_ptr. The responder
  // is captured by copy because the caller's reference may be gone when the task runs; `entry` and
  // `app` are not copied and must outlive the task.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  app.async_pool().post([entry, &app, owned, respond, task = app.async_pool().next_task_number()] {
    respond(run_handler(*entry, app, *owned, task));
  });
  return true;
}

Shell::Shell(App& app, const CommandTable& table) : app_(app), table_(table) {
  // Started in the body, once the mutex, queue and stop flag that run() uses are built.
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "bw-commands");
}

Shell::~Shell() { shutdown(); }

void Shell::submit(CommandCall call, Responder respond) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(call), std::move(respond));
  }
  wake_.notify_one();
}

Reply Shell::call(CommandCall call) {
  // A promise can only be moved while a Responder must be copyable, hence the shared_ptr. Never
  // call this from the command thread: it would wait for a reply that only that thread can
  // produce.
  auto done = std::make_shared<std::promise<Reply>>();
  auto reply = done->get_future();
  submit(std::move(call), [done](Reply r) { done->set_value(std::move(r)); });
  return reply.get();
}

void Shell::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The joinable test lets the destructor follow an explicit shutdown().
  if (thread_.joinable()) thread_.join();
}

void Shell::run() {
  for (;;) {
    std::pair<CommandCall, Responder> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means stopping_ is set, so calls still queued at shutdown
      // are answered before the thread ends.
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // Copied first, because the call is moved away on the next line and the not-found text still
    // needs its name.
    const std::string name = next.first.command;
    if (!invoke_dispatcher(table_, app_, std::move(next.first), next.second)) {
      next.second(Reply::error(command_not_found_message(name)));
    }
  }
}

}  // namespace bw::app
